#include "digest_copy.h"

#include <openssl/md5.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

constexpr size_t kBlockSize = 1 << 20;

// Next block of at most `wanted` bytes into the buffer: its length, 0 at the
// end, -1 on a read error.
ssize_t readBlock(int fd, std::vector<unsigned char>& buffer, size_t wanted) {
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), wanted);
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

bool isHole(const unsigned char* bytes, size_t length) {
    return std::all_of(bytes, bytes + length, [](unsigned char byte) { return byte == 0; });
}

// Writes the block, or skips over it when it holds only zeros.
bool writeBlock(int fd, const unsigned char* bytes, size_t length) {
    if (isHole(bytes, length)) return lseek(fd, static_cast<off_t>(length), SEEK_CUR) >= 0;
    return writeAll(fd, bytes, length);
}

std::string hexText(const unsigned char* bytes, size_t length) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += kHexDigits[bytes[i] >> 4];
        text += kHexDigits[bytes[i] & 0xF];
    }
    return text;
}

}  // namespace

CopiedDigest copyWithDigest(int source, int destination, off_t length) {
    std::vector<unsigned char> buffer(kBlockSize);
    unsigned char digest[MD5_DIGEST_LENGTH];
    // The published digests are MD5; OpenSSL 3 deprecates its MD5_* calls in
    // favour of EVP, which would hash the same bytes the same way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    MD5_CTX context;
    MD5_Init(&context);
    off_t copied = 0;
    while (copied < length) {
        const size_t wanted = std::min(kBlockSize, static_cast<size_t>(length - copied));
        const ssize_t read = readBlock(source, buffer, wanted);
        if (read < 0) return {};
        if (read == 0) break;
        if (!writeBlock(destination, buffer.data(), static_cast<size_t>(read))) {
            return {std::nullopt, true};
        }
        MD5_Update(&context, buffer.data(), static_cast<size_t>(read));
        copied += read;
    }
    MD5_Final(digest, &context);
#pragma GCC diagnostic pop
    // A copy that ends in a hole gets its full length.
    if (ftruncate(destination, copied) != 0) return {std::nullopt, true};
    return {hexText(digest, sizeof digest)};
}
