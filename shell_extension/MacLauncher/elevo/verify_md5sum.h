#pragma once
#include <optional>
#include <string>

// The MD5 digest of every byte of the file, as 32 lower-case hexadecimal
// digits. A file that cannot be opened hashes as empty input; nothing when a
// read fails.
std::optional<std::string> md5DigestText(const char* path);

// 1 when the file's digest text equals the expected text exactly (case
// included), else 0. No path, no expected text or a read error never match.
int verify_md5sum(const char* imagePath, const std::optional<std::string>& expected);
