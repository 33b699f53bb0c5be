#pragma once
// A pool is a scope guard that owns the objects handed to it while it is the
// innermost pool of its thread, and releases them when the scope ends, on
// every exit path.
#include <memory>
#include <vector>

namespace platform {

class Pool {
public:
    Pool();
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Keeps the object alive until the innermost pool of this thread ends.
    // Throws platform::Exception when the thread has no pool.
    template <typename T>
    static T* autorelease(std::shared_ptr<T> object) {
        T* raw = object.get();
        innermost().objects_.push_back(std::move(object));
        return raw;
    }

    // Number of pools open on the calling thread.
    static int depth();

private:
    static Pool& innermost();

    std::vector<std::shared_ptr<const void>> objects_;
    Pool* outer_;
};

}  // namespace platform
