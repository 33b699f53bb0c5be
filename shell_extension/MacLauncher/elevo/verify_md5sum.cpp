#include "verify_md5sum.h"

#include <fcntl.h>
#include <openssl/md5.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr size_t kBlockSize = 1 << 20;

struct File {
    int fd;
    explicit File(const char* path) : fd(open(path, O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd >= 0) close(fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

// Next block into the buffer: its length, 0 at the end, -1 on a read error.
ssize_t readBlock(int fd, std::vector<unsigned char>& buffer) {
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace

std::optional<std::string> md5DigestText(const char* path) {
    const File file(path);
    std::vector<unsigned char> buffer(kBlockSize);
    unsigned char digest[MD5_DIGEST_LENGTH];
    // The published digests are MD5; OpenSSL 3 deprecates its MD5_* calls in
    // favour of EVP, which would hash the same bytes the same way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    MD5_CTX context;
    MD5_Init(&context);
    if (file.fd >= 0) {
        ssize_t length;
        while ((length = readBlock(file.fd, buffer)) > 0) {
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

int verify_md5sum(const char* imagePath, const std::optional<std::string>& expected) {
    if (!imagePath) return 0;
    const std::optional<std::string> actual = md5DigestText(imagePath);
    return actual && expected && *actual == *expected ? 1 : 0;
}
