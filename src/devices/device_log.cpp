/*
 * Hands each line to a replaceable sink, or to standard output while none is set. One mutex covers
 * both, so a sink must not call log_line or set_log_sink itself.
 */
#include "devices/device_log.hpp"

#include <iostream>
#include <mutex>

namespace orvalis::devices {
namespace {

struct LogTarget {
    std::mutex mutex;
    LogSink sink;
};

LogTarget& target() {
    static LogTarget t;
    return t;
}

}  // namespace

void log_line(const std::string& line) {
    LogTarget& t = target();
    std::lock_guard lock(t.mutex);
    if (t.sink) {
        t.sink(line);
    } else {
        std::cout << line << std::endl;
    }
}

void set_log_sink(LogSink sink) {
    LogTarget& t = target();
    std::lock_guard lock(t.mutex);
    t.sink = std::move(sink);
}

}  // namespace orvalis::devices
