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

#include <functional>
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

// An area whose storage exists but cannot be read (no permission, a folder in
// place of the file, a damaged file that could not be set aside). Such an
// area is never written over: every write to it fails with this error.
class UnreadableError : public StoreError {
public:
    using StoreError::StoreError;
};

// One change of a batch: the value's new stored text, or nullopt to remove it.
using Change = std::pair<std::string, std::optional<std::string>>;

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
    // Every value of the area in enumeration order, read in one go (nullopt
    // for a value that is not text). Empty when the area does not exist;
    // throws StoreError when it exists but cannot be read.
    virtual std::vector<std::pair<std::string, std::optional<std::string>>> read_all(Area area);
    // Applies the changes in order as one write: all of them, or on failure
    // none (the area stays as it was). New names are appended in order.
    // Throws StoreError.
    virtual void apply(Area area, const std::vector<Change>& changes);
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

// A problem of the storage that the user must hear of, not only the
// diagnostics output: a damaged file set aside, an area that cannot be read
// (and is therefore left untouched), writes that fail.
struct StoreProblem {
    enum class Kind { SetAside, Unreadable, NotWritable };
    Kind kind;
    Area area;
    std::string message;  // for the user, in Russian
};
using ProblemHandler = std::function<void(const StoreProblem&)>;

// The program's receiver of store problems (the window shows them); an empty
// handler removes it. Problems met while no handler is set are kept (the
// last few) and handed to the next handler at once. The handler is called on
// the thread that met the problem, and must not use the store.
void set_problem_handler(ProblemHandler handler);
// Reports a problem. An area that cannot be read or written is reported once,
// until it works again; returns whether this report was new.
bool report_problem(const StoreProblem& problem);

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

// {"product": {...}, "shared": {...}}; values that are not JSON text are
// null. Throws StoreError when an area exists but cannot be read, so that a
// backup never silently misses what the store holds.
Json export_all();
// Writes a snapshot back; returns (product names written, shared names
// written). Names starting with "_" are skipped. The whole snapshot is
// checked first, then each area is written once: all names or none (when
// the shared profile cannot be written, the product area is put back as it
// was). Throws StoreError when the blob is not an object, a member is
// neither an object nor empty, or the store refuses the writes.
std::pair<int, int> import_all(const Json& blob);

// Moves values from the older registry locations (Windows; 0 elsewhere).
int migrate_legacy_registry();
// Moves the older JSON files (and ".telemetry" beside the program) into the
// store, after running migrate_legacy_registry. Returns the files taken over.
int purge_legacy_files();

}  // namespace orvalis::state
