/*
 * Turns each server call into one text line, in call order, so tests compare a whole trace as a
 * vector of strings.
 */
#pragma once
// A server that records every call, in order, as one readable trace.
#include <functional>
#include <string>
#include <vector>

#include "event_mapping.h"
#include "platform/string.h"

namespace dirsentry {

// A null value prints as null and any present value prints quoted, so an empty path shows as ""
// and stays distinct from null.
inline std::string traceText(const platform::MaybeString& s) {
    return s ? "\"" + platform::toUtf8(*s) + "\"" : "null";
}

class RecordingServer : public ServerCallbacks {
  public:
    void relayOp(Operation op, FolderID folder, const platform::MaybeString& path,
                 const platform::MaybeString& secondPath) override {
        trace.push_back("relay(" + std::to_string(op) + ", " + std::to_string(folder) + ", " +
                        traceText(path) + ", " + traceText(secondPath) + ")");
        // The hook runs after the line is recorded, so a test can change the registry between one
        // relay and the next event.
        if (onRelay) onRelay();
    }
    void forceScanForDir(FolderID folder) override {
        trace.push_back("scan(" + std::to_string(folder) + ")");
    }
    void fullScan() override { trace.push_back("fullScan"); }

    std::vector<std::string> trace;
    std::function<void()> onRelay;
};

}  // namespace dirsentry
