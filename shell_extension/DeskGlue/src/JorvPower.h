#pragma once
// The process-wide holder of the no-idle-sleep power assertion: at most one is
// held at a time, however often the server blocks or unblocks idle sleep.
#include <mutex>

#include "platform/power.h"

class JorvPower {
  public:
    // The one holder, made on first use and kept until the process ends.
    static JorvPower& sharedPower();

    void blockIdleSleep();
    void unblockIdleSleep();
    void updateActivity();

  private:
    JorvPower() = default;

    // The server calls from several threads; the test of the id and its
    // change must not interleave.
    std::mutex lock_;
    platform::power::AssertionId idleSleepAssertionID = 0;
};
