#include <sys/utsname.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "telemetry/machine.hpp"

namespace orvalis::telemetry::machine {
namespace fs = std::filesystem;
namespace {

utsname system_names() {
    utsname names{};
    if (uname(&names) != 0) throw std::runtime_error(std::string("uname: ") + std::strerror(errno));
    return names;
}

}  // namespace

std::optional<std::uint64_t> hardware_address() {
    // Every adapter lists its address in /sys/class/net/<name>/address; the
    // choice by name order keeps the identifier stable across starts.
    std::vector<std::pair<std::string, std::string>> adapters;
    std::error_code ec;
    for (fs::directory_iterator it("/sys/class/net", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream in(it->path() / "address");
        if (!in) continue;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        adapters.emplace_back(it->path().filename().string(), std::move(text));
    }
    return pick_hardware_address(std::move(adapters));
}

std::string host_name() {
    const std::string name = system_names().nodename;
    if (name.empty()) throw std::runtime_error("имя компьютера не задано");
    return name;
}

std::string os_description() {
    const utsname names = system_names();
    return std::string(names.sysname) + " " + names.release;
}

std::optional<ZoneOffsets> local_zone_offsets() {
    tzset();  // pick up TZ as it is now
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    if (!localtime_r(&now, &today)) return std::nullopt;

    // Probe the first of every month of this year at noon: a zone observes
    // daylight saving when any probe falls in it.
    std::optional<double> standard, daylight;
    for (int month = 0; month < 12; ++month) {
        std::tm probe{};
        probe.tm_year = today.tm_year;
        probe.tm_mon = month;
        probe.tm_mday = 1;
        probe.tm_hour = 12;
        probe.tm_isdst = -1;
        const std::time_t t = std::mktime(&probe);
        std::tm local{};
        if (t == static_cast<std::time_t>(-1) || !localtime_r(&t, &local)) continue;
        const double hours = static_cast<double>(local.tm_gmtoff) / 3600.0;
        if (local.tm_isdst > 0) {
            if (!daylight) daylight = hours;
        } else if (!standard) {
            standard = hours;
        }
    }
    if (!standard && !daylight) return std::nullopt;
    return ZoneOffsets{standard ? *standard : *daylight, daylight};
}

}  // namespace orvalis::telemetry::machine
