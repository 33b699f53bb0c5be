/*
 * Holds at most one no-idle-sleep assertion. blockIdleSleep creates one only while the id is 0,
 * and unblockIdleSleep releases it and sets the id back to 0, both under lock_.
 */
#include "JorvPower.h"

JorvPower& JorvPower::sharedPower() {
    static JorvPower* const gInstance = new JorvPower;
    return *gInstance;
}

void JorvPower::blockIdleSleep() {
    const std::lock_guard hold(lock_);
    if (idleSleepAssertionID != 0) return;
    // A refused assertion leaves the id as it was: 0, nothing held.
    platform::power::createAssertion(platform::power::kNoIdleSleepAssertion,
                                     platform::power::kAssertionLevelOn, idleSleepAssertionID);
}

void JorvPower::unblockIdleSleep() {
    const std::lock_guard hold(lock_);
    if (idleSleepAssertionID == 0) return;
    platform::power::releaseAssertion(idleSleepAssertionID);
    idleSleepAssertionID = 0;
}

// No lock is needed here because this touches no member state.
void JorvPower::updateActivity() {
    platform::power::updateSystemActivity(platform::power::kNetworkActivity);
}
