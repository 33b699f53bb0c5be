// The memory that handling a large batch takes, counted by replacing the
// global allocation functions of this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "counting_server.h"
#include "event_mapping.h"
#include "folder_registry.h"

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

// Each block carries its size in front of it.
constexpr std::size_t kPrefix = alignof(std::max_align_t);

void* allocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kPrefix));
    if (!block) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t now = liveBytes += size;
    for (std::size_t peak = peakBytes; now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
    }
    return block + kPrefix;
}

void release(void* pointer) {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - kPrefix;
    liveBytes -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;

TEST(EventMappingMemory, ABatchIsHandledInLessThanItsOwnSizeAgain) {
    constexpr int kEvents = 200000;
    std::string encoded;
    {
        Array events;
        for (int i = 0; i < kEvents; ++i) {
            const auto path = platform::ascii("/home/user/W/d" + std::to_string(i / 100) +
                                              "/s/f" + std::to_string(i % 100));
            events.push_back(Dictionary{{u"type", Value(u"FSE_CREATE_FILE")},
                                        {u"path", Value(path)},
                                        {u"vnode_type", Value(u"VREG")}});
        }
        Dictionary userInfo;
        userInfo.emplace(u"events", Value(std::move(events)));
        encoded = platform::encodePayload(Value(std::move(userInfo)));
    }
    dirsentry::FolderRegistry registry;
    registry.addFolder(u"/home/user/W", 1);
    dirsentry::CountingServer server;
    dirsentry::EventMapping mapping(registry, server, [](std::u16string_view) {});

    const std::size_t before = liveBytes;
    peakBytes = before;
    platform::PayloadReader reader(encoded);
    mapping.receiveEvents(&reader);
    const std::size_t added = peakBytes - before;

    EXPECT_EQ(server.relayed, static_cast<std::size_t>(kEvents));
    // The batch's own bytes are held once; handling it adds at most as much again.
    EXPECT_LE(added, encoded.size()) << "batch of " << encoded.size() << " bytes";
}

}  // namespace
