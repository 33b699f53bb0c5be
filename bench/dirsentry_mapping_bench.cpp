// Events per second through the event mapping alone (no JVM, no monitor), for
// events inside and outside the watched folders, with 10 and 10,000 folders.
#include <chrono>
#include <cstdio>
#include <string>

#include "counting_server.h"
#include "event_mapping.h"
#include "folder_registry.h"
#include "platform/string.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::String;
using platform::Value;

// Builds the path of folder i, e.g. i = 3 gives "/home/user/Pictures/album3"; the same function
// names the registered folders and prefixes the inside events, so every inside path starts with a
// registered folder.
String folderPath(int i) {
    return platform::ascii("/home/user/Pictures/album" + std::to_string(i));
}

Value createEvent(const String& path) {
    return Value(Dictionary{{u"type", Value(String(u"FSE_CREATE_FILE"))},
                            {u"path", Value(path)},
                            {u"vnode_type", Value(String(u"VREG"))}});
}

void run(int folders, bool inside) {
    dirsentry::FolderRegistry registry;
    // Registers folders 0 to folders-1, each with its own index as the second argument.
    for (int i = 0; i < folders; ++i) registry.addFolder(folderPath(i), i);
    dirsentry::CountingServer server;
    // The third argument is a callback on a u16string_view that does nothing here, so any work
    // behind it adds no time.
    dirsentry::EventMapping mapping(registry, server, [](std::u16string_view) {});

    constexpr int kBatch = 10000;
    Array events;
    // Inside events go round the folders by i % folders: with 10 folders each gets 1,000 of the
    // 10,000 events, with 10,000 folders each gets one. Outside events all share one unregistered
    // prefix.
    for (int i = 0; i < kBatch; ++i) {
        const auto name = platform::ascii("/2026/12/photo" + std::to_string(i) + ".jpg");
        events.push_back(createEvent(inside
                                         ? folderPath(i % folders) + name
                                         : platform::ascii("/var/lib/cache/app/objects") + name));
    }
    // Encoded once, before the clock starts, so encoding is not timed.
    const std::string batch =
        platform::encodePayload(Value(Dictionary{{u"events", Value(std::move(events))}}));

    constexpr int kRounds = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        // A new reader is made for each round over the same encoded bytes.
        platform::PayloadReader reader(batch);
        mapping.receiveEvents(&reader);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // 10,000 events times 50 rounds is 500,000 events; over 0.5 s that prints 1,000,000 events/s.
    // The call-back count covers all 50 rounds together.
    const double perSecond = kBatch * kRounds / elapsed.count();
    std::printf("%6d folders, events %-7s: %10.0f events/s (%zu call-backs)\n", folders,
                inside ? "inside" : "outside", perSecond, server.calls());
}

}  // namespace

int main() {
    for (int folders : {10, 10000}) {
        run(folders, true);
        run(folders, false);
    }
}
