#pragma once
// A C stream that is closed when it goes out of scope.
#include <cstdio>
#include <memory>

namespace platform {

struct FileStreamCloser {
    void operator()(std::FILE* stream) const noexcept { std::fclose(stream); }
};
using FileStream = std::unique_ptr<std::FILE, FileStreamCloser>;

}  // namespace platform
