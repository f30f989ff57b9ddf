#pragma once
// The process log: one stamped line per event on standard error.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace qserver {

class Log {
public:
    static Log& instance();
    // Writes "[HH:MM:SS] " and the message as one line, then flushes; while
    // lines are held, keeps it for the next flush instead.
    void write(std::string_view message);
    // While on, lines gather in memory (written out once 64 KiB have
    // gathered); turning it off writes them out. The standard-input loop
    // holds lines while more requests are already waiting, so that a burst
    // of requests does not cost two writes each.
    void hold(bool on);

    std::mutex mutex;
    // Where lines go; null drops them (tests and the fuzz target redirect it).
    std::FILE* out = stderr;

private:
    Log() = default;
    void flushLocked();

    std::int64_t stampTime_ = -1;  // the second that stamp_ shows
    char stamp_[16] = {};
    bool held_ = false;
    std::string pending_;  // held lines
};

}  // namespace qserver
