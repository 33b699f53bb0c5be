#pragma once
#include <optional>
#include <string>

// Copies every byte of the source into the destination in blocks of at most
// 1 MiB, hashing each block as it passes, and gives the MD5 digest of what was
// copied as 32 lower-case hexadecimal digits. A source of -1 copies nothing
// and gives the digest of empty input; a failed read or write gives none.
std::optional<std::string> copyWithDigest(int source, int destination);
