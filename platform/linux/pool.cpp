#include "platform/pool.h"

#include "platform/exception.h"

namespace platform {
namespace {
thread_local Pool* tInnermost = nullptr;
thread_local int tDepth = 0;
}  // namespace

Pool::Pool() : outer_(tInnermost) {
    tInnermost = this;
    ++tDepth;
}

Pool::~Pool() {
    // Objects are released while this pool is still the innermost one, so a
    // destructor that autoreleases lands here, not in the outer pool.
    while (!objects_.empty()) {
        auto released = std::move(objects_);
        released.clear();
    }
    tInnermost = outer_;
    --tDepth;
}

int Pool::depth() { return tDepth; }

Pool& Pool::innermost() {
    if (!tInnermost) throw Exception("NSInternalInconsistencyException", "no pool in place");
    return *tInnermost;
}

}  // namespace platform
