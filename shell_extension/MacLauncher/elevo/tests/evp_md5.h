/*
 * evpMd5 and evpMd5OfFile each create and feed an MD5 context, then pass it to evpMd5Text, which
 * finishes the digest, frees the context and formats each byte as two hex digits.
 */
#pragma once
// MD5 digests computed apart from the tool's own code, through OpenSSL's EVP
// interface, as 32 lower-case hexadecimal digits.
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace elevo::testing {

// Takes ownership of the context and frees it here, so callers must not touch it afterwards.
inline std::string evpMd5Text(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    std::string text;
    char hex[3];
    for (unsigned int i = 0; i < length; ++i) {
        // hex holds two digits plus the terminator; MD5's 16 bytes give 32 characters.
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

inline std::string evpMd5(const std::string& bytes) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    EVP_DigestUpdate(context, bytes.data(), bytes.size());
    return evpMd5Text(context);
}

inline std::string evpMd5OfFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    std::vector<char> block(1 << 20);
    // A final partial block fails the read but leaves gcount above zero, so it is still hashed; a
    // file that cannot be opened hashes as empty input.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        EVP_DigestUpdate(context, block.data(), static_cast<size_t>(in.gcount()));
    }
    return evpMd5Text(context);
}

}  // namespace elevo::testing
