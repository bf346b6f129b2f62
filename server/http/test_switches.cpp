/*
 * Turns switch name and value pairs into SwitchSettings and spells them back out, and holds a
 * running server's settings behind one mutex. Every TestSwitches method takes that mutex, so a
 * Replace from the control request and readers on connection threads each see whole settings.
 * TakePutCut uses up a limited count under the same lock. WaitReplyDelay sleeps on a condition
 * variable with the lock released, so Stop can wake every waiter.
 */
#include "server/http/test_switches.h"

#include <chrono>
#include <limits>

#include "protocol/header_values.h"

namespace vlm::server {
namespace {

// Passed to ParseDecimal as the largest accepted value, so a delay of up to 2147483647 ms can be
// set.
constexpr int64_t kMaxSwitchValue = std::numeric_limits<int32_t>::max();

// -1 (off) or a number.
std::optional<int64_t> ParseSwitchNumber(std::string_view value, bool allowOff) {
    // "-1" is matched as exact text, and only for the switches that allow off; every other value
    // goes to ParseDecimal.
    if (allowOff && value == "-1") return -1;
    return ParseDecimal(value, kMaxSwitchValue);
}

}  // namespace

bool SetSwitch(SwitchSettings& settings, std::string_view name, std::string_view value) {
    if (name == "connection-close") {
        // Only the exact texts "0" and "1" are accepted.
        if (value != "0" && value != "1") return false;
        settings.connectionClose = value == "1";
        return true;
    }
    if (name == "delay-file") {
        // Any text is taken, and an empty value turns the filter off so that every reply is
        // delayed again.
        settings.delayFile = value;
        return true;
    }
    // The numeric switches share one path, and the field is written only after parsing succeeds,
    // so a bad value leaves the old setting in place.
    int64_t* field = nullptr;
    bool allowOff = false;
    if (name == "cut-put-after") {
        field = &settings.cutPutAfter;
        allowOff = true;
    } else if (name == "cut-put-count") {
        field = &settings.cutPutCount;
        allowOff = true;
    } else if (name == "delay-ms") {
        field = &settings.delayMs;
    } else if (name == "interim-continue") {
        field = &settings.interimContinues;
    } else {
        return false;
    }
    const auto number = ParseSwitchNumber(value, allowOff);
    if (!number) return false;
    *field = *number;
    return true;
}

bool IsFlagSwitch(std::string_view name) { return name == "connection-close"; }

std::string DescribeSwitches(const SwitchSettings& settings) {
    return "cut-put-after=" + std::to_string(settings.cutPutAfter) +
           " cut-put-count=" + std::to_string(settings.cutPutCount) +
           " delay-ms=" + std::to_string(settings.delayMs) + " delay-file=" + settings.delayFile +
           " interim-continue=" + std::to_string(settings.interimContinues) +
           " connection-close=" + (settings.connectionClose ? "1" : "0");
}

SwitchSettings TestSwitches::Current() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return settings_;
}

void TestSwitches::Replace(const SwitchSettings& settings) {
    const std::lock_guard<std::mutex> hold(mutex_);
    settings_ = settings;
}

// With cutPutAfter 1000 and cutPutCount 2, a 5000-byte body gets 1000 twice, and after that gets
// nullopt. A body of exactly 1000 bytes never gets a cut. A count of -1 is never decremented.
std::optional<int64_t> TestSwitches::TakePutCut(int64_t bodyLength) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (settings_.cutPutAfter < 0 || settings_.cutPutAfter >= bodyLength ||
        settings_.cutPutCount == 0) {
        return std::nullopt;
    }
    if (settings_.cutPutCount > 0) --settings_.cutPutCount;
    return settings_.cutPutAfter;
}

void TestSwitches::WaitReplyDelay(std::string_view query) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!settings_.delayFile.empty() && query != settings_.delayFile) return;
    const auto delay = std::chrono::milliseconds(settings_.delayMs);
    // The delay is read once, so a Replace during the wait does not change it. Because the
    // predicate is checked before sleeping, a wait that starts after Stop returns at once.
    stopped_.wait_for(lock, delay, [&] { return stopping_; });
}

void TestSwitches::Stop() {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        // Set under the lock, so a waiter cannot check the predicate, miss the change and then
        // sleep through the notify.
        stopping_ = true;
    }
    stopped_.notify_all();
}

}  // namespace vlm::server
