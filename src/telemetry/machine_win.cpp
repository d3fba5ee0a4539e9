// The machine facts of telemetry from the Win32 API.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "telemetry/machine.hpp"

namespace orvalis::telemetry::machine {
namespace {

// Returns empty input early, because WideCharToMultiByte fails on a zero length. The first call
// only measures and the second fills the string. The explicit input length means n counts no
// terminator, so the result needs no trimming.
std::string utf8_of(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

std::optional<std::uint64_t> hardware_address() {
    // Every adapter with a hardware address but the loopback, by its
    // (stable) adapter name, as on other systems.
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    // Starting from the overflow code lets the loop run its first pass. A call that finds the
    // buffer too small writes the needed size into size, and the next pass resizes to it. The list
    // can grow between two calls, so a few passes are allowed.
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (rc != NO_ERROR) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> adapters;
    // The entries are linked inside buffer itself, so buffer must stay alive and unresized during
    // this walk.
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        // The format below reads exactly six bytes, so adapters with no address or one of another
        // length are skipped.
        if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || a->PhysicalAddressLength != 6) continue;
        // Six pairs of digits, five colons and the terminator: 12 + 5 + 1 = 18.
        char text[18];
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", a->PhysicalAddress[0], a->PhysicalAddress[1],
                      a->PhysicalAddress[2], a->PhysicalAddress[3], a->PhysicalAddress[4], a->PhysicalAddress[5]);
        adapters.emplace_back(a->AdapterName ? a->AdapterName : "", text);
    }
    return pick_hardware_address(std::move(adapters));
}

std::string host_name() {
    DWORD size = 0;
    // With a null buffer the call only reports the size, terminator included. The second call sets
    // size to the length without it: for "PC-7" first 5, then 4, which is why name is resized
    // afterwards.
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    std::wstring name(size, L'\0');
    if (size == 0 || !GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size))
        throw std::runtime_error("имя компьютера не получено (ошибка Windows " + std::to_string(GetLastError()) + ")");
    name.resize(size);
    if (name.empty()) throw std::runtime_error("имя компьютера не задано");
    return utf8_of(name);
}

std::string os_description() {
    // RtlGetVersion tells the real version (GetVersionEx answers what the
    // program's manifest allows it to see).
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    // ntdll is already loaded in a Win32 process, so its handle is only looked up and needs no
    // release.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get_version =
        ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    OSVERSIONINFOW info{};
    // The structure's size must be set before the call. RtlGetVersion returns 0 for success.
    info.dwOSVersionInfoSize = sizeof info;
    if (!get_version || get_version(&info) != 0) throw std::runtime_error("версия Windows не получена");
    return "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber);
}

std::optional<ZoneOffsets> local_zone_offsets() {
    TIME_ZONE_INFORMATION zone{};
    if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return std::nullopt;
    // Biases are minutes west of UTC.
    ZoneOffsets out;
    // Negating turns minutes west into hours east. With Bias -60, StandardBias 0 and DaylightBias
    // -60 this gives 1.0 standard and 2.0 daylight.
    out.standard_hours = -static_cast<double>(zone.Bias + zone.StandardBias) / 60.0;
    // A month of 0 means the zone has no daylight-saving change, so daylight_hours stays unset.
    if (zone.DaylightDate.wMonth != 0 && zone.DaylightBias != 0)
        out.daylight_hours = -static_cast<double>(zone.Bias + zone.DaylightBias) / 60.0;
    return out;
}

}  // namespace orvalis::telemetry::machine
