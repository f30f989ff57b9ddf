/*
 * Keeps one process-wide log whose write stamps each message with the local time, appends the line
 * to a buffer and flushes it unless hold is on; every step runs under the public mutex, and
 * flushLocked expects it held.
 */
#include "server/Log.h"

#include <cstring>
#include <ctime>

namespace qserver {

Log& Log::instance() {
    static Log log;
    return log;
}

void Log::write(std::string_view message) {
    const std::time_t now = std::time(nullptr);
    std::lock_guard<std::mutex> lock(mutex);
    if (!out) return;
    // The stamp changes once a second; it is formatted only then.
    if (now != stampTime_) {
        std::tm local{};
        if (!localtime_r(&now, &local) || std::strftime(stamp_, sizeof stamp_, "%H:%M:%S", &local) == 0) {
            std::strcpy(stamp_, "00:00:00");
        }
        stampTime_ = now;
    }
    pending_.push_back('[');
    pending_.append(stamp_);
    pending_.append("] ");
    pending_.append(message);
    pending_.push_back('\n');
    // Held lines are still written once 64 KiB gather, so a long hold cannot grow the buffer
    // without end.
    if (!held_ || pending_.size() >= (64u << 10)) flushLocked();
}

void Log::hold(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    held_ = on;
    if (!on) flushLocked();
}

void Log::flushLocked() {
    if (pending_.empty()) return;
    if (out) {
        std::fwrite(pending_.data(), 1, pending_.size(), out);
        std::fflush(out);
    }
    pending_.clear();
    if (pending_.capacity() > (1u << 20)) pending_.shrink_to_fit();
}

}  // namespace qserver
