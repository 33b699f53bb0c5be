#pragma once
// A server that only counts the calls it gets: for runs too large to record.
#include <cstddef>

#include "event_mapping.h"

namespace dirsentry {

class CountingServer : public ServerCallbacks {
  public:
    void relayOp(Operation, FolderID, const platform::MaybeString&,
                 const platform::MaybeString&) override {
        ++relayed;
    }
    void forceScanForDir(FolderID) override { ++scans; }
    void fullScan() override { ++scans; }

    std::size_t calls() const { return relayed + scans; }

    std::size_t relayed = 0;
    std::size_t scans = 0;
};

}  // namespace dirsentry
