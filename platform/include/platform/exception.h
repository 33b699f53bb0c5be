#pragma once
// The platform's one exception type. Every entry point (JNI native, plug-in
// entry, thread loop) stops it, and any other C++ exception, at its boundary.
#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    Exception(std::string name, const std::string& reason)
        : std::runtime_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

}  // namespace platform
