// The machine identifier (hwid) and the machine description sent with events.
#include <openssl/rand.h>

#include <cstdio>
#include <random>
#include <stdexcept>

#include "common/platform.hpp"
#include "common/utf8.hpp"
#include "ecosystem/ecosystem.hpp"
#include "state/state.hpp"
#include "telemetry/log.hpp"
#include "telemetry/machine.hpp"
#include "telemetry/security.hpp"
#include "telemetry/telemetry.hpp"

namespace orvalis::telemetry {
namespace {

// Takes the last component of the home folder's path: "/home/user/" gives "user". The trailing
// slashes must go first, or the part after the last one would be empty. A bare "/" leaves nothing
// and throws.
std::string user_folder_name() {
    const std::u8string generic = common::home_dir().generic_u8string();
    std::string path(generic.begin(), generic.end());
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) throw std::runtime_error("не удалось определить папку пользователя");
    return common::decode_utf8_lossy(name);
}

// A fresh version-4 UUID in its canonical 36-character lower-case form.
std::string random_uuid_text() {
    unsigned char b[16];
    // The system's random device fills the bytes only when OpenSSL reports that it could not.
    if (RAND_bytes(b, sizeof b) != 1) {
        std::random_device rd;
        for (auto& byte : b) byte = static_cast<unsigned char>(rd());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // 36 characters and the terminating NUL.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// Throws when the address, the host name or the user folder cannot be found; generate_hwid catches
// this and falls back to a random UUID.
std::string machine_source_text() {
    const auto mac = machine::hardware_address();
    if (!mac) throw std::runtime_error("сетевой адрес (MAC) не найден");
    return hwid_source_text(*mac, common::decode_utf8_lossy(machine::host_name()), user_folder_name());
}


}  // namespace

// Keeps the first 16 hexadecimal digits, 64 bits, of the digest. generate_hwid accepts a stored
// identifier only at this length, so the two must change together.
std::string derive_hwid(std::string_view source_text) { return sha256_hex(source_text).substr(0, 16); }

// The address is written in decimal: 0x02FC00000001 with host "pc" and user "user" gives
// "3281355014145:pc:user". Changing this format changes the identifier of every machine that has
// none stored.
std::string hwid_source_text(std::uint64_t mac, const std::string& host, const std::string& user) {
    return std::to_string(mac) + ":" + host + ":" + user;
}

// A stored identifier of 16 characters wins over a new derivation, so a later change of adapter,
// host name or user folder does not alter it. A stored value of another type or length is derived
// anew and overwritten.
std::string generate_hwid() {
    const state::Transaction tx;  // another process may be deriving it too
    const Json stored = state::get_shared(K_SHARED_HWID);
    if (stored.is_string()) {
        const auto& text = stored.get_ref<const std::string&>();
        if (common::code_point_count(text) == 16) return text;
    }
    std::string hwid;
    try {
        hwid = derive_hwid(machine_source_text());
    } catch (const std::exception& e) {
        log_debug(std::string("[TELEMETRY] machine identifier from a random UUID: ") + e.what());
        // Hashed like the regular source text, so the fallback has the same 16-digit form and
        // passes the length check on the next call.
        hwid = derive_hwid(random_uuid_text());
    }
    try {
        state::set_shared(K_SHARED_HWID, hwid);
    } catch (const std::exception&) {
        // Not stored: the next start derives it again.
    }
    return hwid;
}

// Reports the compiler the program was built with. Clang is tested first because it defines
// __GNUC__ as well. For MSVC, an _MSC_VER of 1938 gives "19.38" before the build number.
std::string runtime_version() {
#if defined(__clang__)
    return std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
           std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
    return std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." + std::to_string(__GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
    return std::to_string(_MSC_VER / 100) + "." + std::to_string(_MSC_VER % 100) + "." +
           std::to_string(_MSC_FULL_VER % 100000);
#else
    return "0";
#endif
}

// Returns either the full description or an object with "error" alone. A failure at any step
// discards the fields gathered so far, and no std::exception reaches the caller from the
// gathering.
Json get_machine_info() {
    try {
        Json info = Json::object();
        const std::string hwid = generate_hwid();
        info["hwid"] = hwid;
        info["hwid_hash"] = encrypt_telemetry(hwid);
        info["machine"] = common::decode_utf8_lossy(machine::host_name());
        info["os"] = common::decode_utf8_lossy(machine::os_description());
        info["username"] = user_folder_name();
        info["runtime_version"] = runtime_version();
        return info;
    } catch (const std::exception& e) {
        Json failed = Json::object();
        failed["error"] = common::decode_utf8_lossy(e.what());
        return failed;
    }
}


}  // namespace orvalis::telemetry
