// The store: every value the program keeps between runs, as JSON, in two
// areas — the product area (this program's own) and the shared profile (read
// by the vendor's other programs too).
//
// Backends, chosen once at first use:
//  - Windows: the registry under HKEY_CURRENT_USER (REG_SZ values holding the
//    stored JSON text form).
//  - elsewhere: two files, $XDG_CONFIG_HOME (or ~/.config, or $ORVALIS_STATE_DIR)
//    /VELDRANE/Tessarin/Orvalis.json and Profile.json, each a JSON object of
//    value name → the value's JSON text; written atomically under a lock shared
//    by all processes of the user.
//  - ORVALIS_STATE=memory: two maps that live as long as the process (tests).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/json_text.hpp"

namespace orvalis::state {

using common::Json;

inline constexpr const char* REG_PATH = "Software\\VELDRANE\\Tessarin\\Orvalis";
inline constexpr const char* SHARED_REG_PATH = "Software\\VELDRANE\\Tessarin\\Profile";
inline constexpr const char* LEGACY_REG_PATHS[2] = {"Software\\Tessarin\\Orvalis", "Software\\Tessarin\\Profile"};
inline constexpr const char* LEGACY_REG_PARENT = "Software\\Tessarin";

enum class Area { Product, Shared };

// A failure of the storage itself, with the system's text.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where values live. Implementations exist per platform; every call opens,
// reads or writes, and closes (nothing is cached).
class Backend {
public:
    virtual ~Backend() = default;
    // The value's stored text; nullopt when the area or value is missing or
    // the value is not text (e.g. a DWORD written by another tool).
    virtual std::optional<std::string> read(Area area, const std::string& name) = 0;
    // Stores the text, creating the area when missing. Throws StoreError.
    virtual void write(Area area, const std::string& name, const std::string& text) = 0;
    // Removes the value; missing values and failures are ignored.
    virtual void erase(Area area, const std::string& name) = 0;
    // Value names in enumeration order; empty when the area does not exist.
    // Throws StoreError when the area exists but cannot be read.
    virtual std::vector<std::string> names(Area area) = 0;
    // Holds the store's cross-process lock until the returned object is
    // destroyed (nothing where the platform makes single writes atomic and no
    // other process shares the store).
    virtual std::unique_ptr<void, void (*)(void*)> lock() = 0;
    // Moves the values of the older registry locations into the two areas
    // (see migrate_legacy_registry); 0 where there is no registry.
    virtual int migrate_legacy_registry() { return 0; }
};

// The backend in use (chosen on first call from the platform and the
// environment). Tests may replace it.
Backend& backend();
void use_backend(std::shared_ptr<Backend> b);
std::unique_ptr<Backend> make_memory_backend();
// The platform's own store: the registry on Windows, files elsewhere (one
// source file per platform).
std::unique_ptr<Backend> make_system_backend();
// The store this system uses: the registry on Windows, files elsewhere, the
// memory maps when ORVALIS_STATE=memory.
std::unique_ptr<Backend> make_default_backend();

// Serialises a read–change–write of stored values against other threads and
// processes. Re-entrant within a thread.
class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    std::unique_lock<std::recursive_mutex> thread_lock_;
    std::unique_ptr<void, void (*)(void*)> process_lock_;
};

Json get(const std::string& key, const Json& default_value = nullptr);
void set(const std::string& key, const Json& value);
void delete_key(const std::string& key);
// Reads the value as a whole number (absent, null, false, 0 → 0; a fraction
// is cut), adds `delta`, stores and returns the sum. Throws StoreError for
// an object, an array or a text that is not a whole number.
long long increment(const std::string& key, long long delta = 1);
Json get_shared(const std::string& key, const Json& default_value = nullptr);
void set_shared(const std::string& key, const Json& value);
std::vector<std::string> list_keys();

// {"product": {...}, "shared": {...}}; unreadable values are null.
Json export_all();
// Writes a snapshot back; returns (product names written, shared names
// written). Names starting with "_" are skipped. Throws StoreError when the
// blob is not an object or a member is neither an object nor empty.
std::pair<int, int> import_all(const Json& blob);

// Moves values from the older registry locations (Windows; 0 elsewhere).
int migrate_legacy_registry();
// Moves the older JSON files (and ".telemetry" beside the program) into the
// store, after running migrate_legacy_registry. Returns the files taken over.
int purge_legacy_files();

}  // namespace orvalis::state
