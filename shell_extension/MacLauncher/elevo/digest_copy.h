#pragma once
#include <sys/types.h>

#include <optional>
#include <string>

struct CopiedDigest {
    // The MD5 digest of what was copied, as 32 lower-case hexadecimal digits;
    // none when a read or a write failed.
    std::optional<std::string> digest;
    // The copy could not be written (its file system is full, say).
    bool writeFailed = false;
};

// Copies the source's first `length` bytes (fewer when it ends before) into
// the destination in blocks of at most 1 MiB, hashing each block as it passes.
// A block of zeros is left as a hole, so that the copy of a sparse file takes
// no more room than its data.
CopiedDigest copyWithDigest(int source, int destination, off_t length);
