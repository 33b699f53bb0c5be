#include "digest_copy.h"

#include <openssl/md5.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr size_t kBlockSize = 1 << 20;

// Next block into the buffer: its length, 0 at the end, -1 on a read error.
ssize_t readBlock(int fd, std::vector<unsigned char>& buffer) {
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool writeAll(int fd, const unsigned char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> copyWithDigest(int source, int destination) {
    std::vector<unsigned char> buffer(kBlockSize);
    unsigned char digest[MD5_DIGEST_LENGTH];
    // The published digests are MD5; OpenSSL 3 deprecates its MD5_* calls in
    // favour of EVP, which would hash the same bytes the same way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    MD5_CTX context;
    MD5_Init(&context);
    if (source >= 0) {
        ssize_t length;
        while ((length = readBlock(source, buffer)) > 0) {
            if (!writeAll(destination, buffer.data(), static_cast<size_t>(length))) {
                return std::nullopt;
            }
            MD5_Update(&context, buffer.data(), static_cast<size_t>(length));
        }
        if (length < 0) return std::nullopt;
    }
    MD5_Final(digest, &context);
#pragma GCC diagnostic pop

    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : digest) {
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 0xF];
    }
    return text;
}
