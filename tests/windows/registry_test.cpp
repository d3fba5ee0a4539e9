// The store in the Windows registry: what other tools may leave in its keys,
// the raw form of stored values, access failures, the lock, and the move from
// the older registry keys.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/platform.hpp"
#include "registry_scratch.hpp"
#include "state/state.hpp"
#include "state/store_registry_win.hpp"

namespace orvalis::state {
namespace {
using common::Json;

// Paths below HKEY_CURRENT_USER. The first two are the keys of the product and shared areas; the
// OLD_ ones are where the migration takes values from. The migration test compares these pointers
// themselves, so its cases must use the constants and not equal literals.
constexpr const wchar_t* PRODUCT = L"Software\\VELDRANE\\Tessarin\\Orvalis";
constexpr const wchar_t* SHARED = L"Software\\VELDRANE\\Tessarin\\Profile";
constexpr const wchar_t* OLD_PRODUCT = L"Software\\Tessarin\\Orvalis";
constexpr const wchar_t* OLD_SHARED = L"Software\\Tessarin\\Profile";
constexpr const wchar_t* OLD_PARENT = L"Software\\Tessarin";

// The registry takes sizes in bytes, so lengths are multiplied by sizeof(wchar_t). With the
// terminator, L"17" gives 6 bytes, without it 4; c_str() guarantees that the extra NUL can be
// read.
std::vector<BYTE> text_bytes(const std::wstring& text, bool terminator = true) {
    const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
    return {p, p + (text.size() + (terminator ? 1 : 0)) * sizeof(wchar_t)};
}

// Writes a value the way another tool would, creating the key; the last `cut`
// bytes of `data` are not part of the value.
void put_raw(const wchar_t* path, const std::wstring& name, DWORD type, const std::vector<BYTE>& data,
             std::size_t cut = 0) {
    HKEY key = nullptr;
    // Opens the key if it exists and otherwise creates it with any missing parents. A failed
    // ASSERT here leaves only this helper, not the test that called it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Only the size is reduced by `cut`; the withheld bytes still follow in the buffer, where the
    // system can see them.
    EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size() - cut)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void put_sz(const wchar_t* path, const std::wstring& name, const std::wstring& text) {
    put_raw(path, name, REG_SZ, text_bytes(text));
}

void make_key(const wchar_t* path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// A key that exists but refuses reading also counts as absent here.
bool key_exists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

struct RawValue {
    DWORD type = 0;
    std::vector<BYTE> data;
};

// Returns nothing when the key cannot be opened or the value is missing, and otherwise the type
// and exact bytes, with no decoding.
std::optional<RawValue> raw_value(const wchar_t* path, const std::wstring& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    RawValue v;
    DWORD size = 0;
    std::optional<RawValue> out;
    // The first query has no buffer and only learns the size; the second fetches the data, and the
    // resize after it keeps just the bytes actually returned.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        v.data.resize(size);
        if (RegQueryValueExW(key, name.c_str(), nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS) {
            v.data.resize(size);
            out = std::move(v);
        }
    }
    RegCloseKey(key);
    return out;
}

// Takes every right on a key from everyone (its owner can still give them back).
void deny_all(const wchar_t* path) {
    // Creates the key if needed, because the open below does not.
    make_key(path);
    HKEY key = nullptr;
    // Changing the access list needs just WRITE_DAC, which is also the right an owner keeps
    // afterwards.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, WRITE_DAC, &key), ERROR_SUCCESS);
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    // A bare ACL header has no room for entries, so the list stays empty.
    ACL acl;
    InitializeAcl(&acl, sizeof acl, ACL_REVISION);
    // A present but empty list grants nobody anything. Passing a null list instead would grant
    // everyone full access.
    SetSecurityDescriptorDacl(&sd, TRUE, &acl, FALSE);
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Builds the text the store's errors are compared with from the system's own message, so the tests
// hold in whatever language the system speaks.
std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer through this argument,
    // hence the cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone,
    // as there are no arguments to fill them.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = buffer ? buffer : L"";
    LocalFree(buffer);
    while (!text.empty() && iswspace(text.back())) text.pop_back();
    if (!text.empty() && text.back() == L'.') text.pop_back();  // the program's messages go on after it
    // One UTF-16 unit takes at most 3 bytes in UTF-8 (a surrogate pair takes 4 for two units), so
    // this room is always enough; the resize then cuts it to the bytes written.
    std::string out(static_cast<std::size_t>(text.size() * 3), '\0');
    out.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                                            out.data(), static_cast<int>(out.size()), nullptr,
                                                            nullptr)));
    return out;
}

class WinRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        // Wiped before the test as well as after it: the registry outlives the process, so a run
        // that was broken off may have left values or locked keys.
        test::wipe_store_registry();
        use_backend(make_registry_backend());
    }
    void TearDown() override {
        // Switches the store to memory first, so that it no longer works on the registry when the
        // keys are removed.
        use_backend(make_memory_backend());
        test::wipe_store_registry();
    }
};

// ---- values another tool wrote --------------------------------------------

struct ForeignValue {
    const char* label;
    Area area;
    std::wstring name;
    DWORD type;
    std::vector<BYTE> data;
    Json expected;  // null: reads as the default and exports as null
    // Bytes at the end of `data` that are passed in the buffer but not counted in the value's
    // size.
    std::size_t cut = 0;
};

std::vector<BYTE> dword_bytes(DWORD v) {
    const auto* p = reinterpret_cast<const BYTE*>(&v);
    return {p, p + sizeof v};
}

TEST_F(WinRegistry, ValuesOfOtherToolsReadAsTextOnlyWhenTheyAreJsonStrings) {
    // Only REG_SZ and REG_EXPAND_SZ holding valid JSON are expected to read back; numbers, binary
    // data and multi-strings give null even where their content would parse. The multi-string is
    // L"12" with one NUL of its own plus the one text_bytes adds, which makes the double NUL that
    // ends such a list.
    const ForeignValue cases[] = {
        {"DWORD", Area::Product, L"Counter", REG_DWORD, dword_bytes(7), nullptr},
        {"QWORD", Area::Shared, L"Big", REG_QWORD, std::vector<BYTE>(8, 1), nullptr},
        {"text that is not JSON", Area::Product, L"Notes", REG_SZ, text_bytes(L"not json {"), nullptr},
        {"empty text", Area::Shared, L"Empty", REG_SZ, text_bytes(L""), nullptr},
        {"binary holding JSON", Area::Product, L"Blob", REG_BINARY, {'1', '2'}, nullptr},
        {"multi-string holding JSON", Area::Product, L"Lines", REG_MULTI_SZ, text_bytes(std::wstring(L"12\0", 3)),
         nullptr},
        {"JSON text", Area::Product, L"Quoted", REG_SZ, text_bytes(L"\"Сканер\""), "Сканер"},
        // The character after the value is not NUL (a NUL right after the given
        // size is counted in by the system), so only the size ends the text.
        {"JSON text without a terminator", Area::Shared, L"Bare", REG_SZ, text_bytes(L"[1, 2]X", false),
         Json::array({1, 2}), sizeof(wchar_t)},
        {"JSON text with an odd byte count", Area::Product, L"Odd", REG_SZ,
         [] {
             // Four bytes of L"17" and one more make 5, which is not a whole number of characters;
             // the odd byte must be ignored and the value read as 17.
             auto b = text_bytes(L"17", false);
             b.push_back(0);
             return b;
         }(),
         17},
        {"expandable text, not expanded", Area::Product, L"Expand", REG_EXPAND_SZ, text_bytes(L"\"%APPDATA%\\\\x\""),
         "%APPDATA%\\x"},
    };
    for (const auto& c : cases) {
        put_raw(c.area == Area::Shared ? SHARED : PRODUCT, c.name, c.type, c.data, c.cut);
        // Confirms that the system stored the shortened size: L"[1, 2]X" is 14 bytes, and without
        // the last character 12.
        if (c.cut) {
            ASSERT_EQ(raw_value(c.area == Area::Shared ? SHARED : PRODUCT, c.name)->data.size(),
                      c.data.size() - c.cut);
        }
    }
    // One export taken after all values are in place, so unreadable neighbours must not disturb
    // the readable ones.
    const Json snapshot = export_all();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string name(c.name.begin(), c.name.end());  // ASCII names
        const Json fallback = "fallback";
        // A value that cannot be read must behave like a missing one and give the caller's
        // default.
        const Json expected_read = c.expected.is_null() ? fallback : c.expected;
        if (c.area == Area::Shared) {
            EXPECT_EQ(get_shared(name, fallback), expected_read);
            // The areas are separate: a shared value does not show through the product's getter.
            EXPECT_TRUE(get(name).is_null());
        } else {
            EXPECT_EQ(get(name, fallback), expected_read);
        }
        const char* part = c.area == Area::Shared ? "shared" : "product";
        // Even an unreadable value is listed in the export, with null in its place, so its name is
        // not lost.
        ASSERT_TRUE(snapshot[part].contains(name)) << snapshot.dump();
        EXPECT_EQ(snapshot[part][name], c.expected);
    }
}

// ---- the stored form -------------------------------------------------------

TEST_F(WinRegistry, ValuesAreStoredAsUtf16TextWithTheTerminator) {
    const struct {
        Area area;
        std::string name;
        std::wstring wide_name;
        Json value;
        std::wstring stored;
    } cases[] = {
        {Area::Product, "PrintConfig", L"PrintConfig",
         Json::object({{"enabled", true}, {"printer_name", "Принтер"}}),
         L"{\"enabled\": true, \"printer_name\": \"Принтер\"}"},
        {Area::Shared, "Оператор", L"Оператор", "Иванов И. И.", L"\"Иванов И. И.\""},
        {Area::Product, "Emoji", L"Emoji", Json::array({"\U0001F600", 1.5}), L"[\"\U0001F600\", 1.5]"},
        {Area::Product, "Empty", L"Empty", "", L"\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.area == Area::Shared ? set_shared(c.name, c.value) : set(c.name, c.value);
        const auto raw = raw_value(c.area == Area::Shared ? SHARED : PRODUCT, c.wide_name);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->type, static_cast<DWORD>(REG_SZ));
        // Compares whole bytes, terminator included: the empty string is stored as two quotes and
        // a NUL, 6 bytes in all.
        EXPECT_EQ(raw->data, text_bytes(c.stored));
        EXPECT_EQ(c.area == Area::Shared ? get_shared(c.name) : get(c.name), c.value);
        // Names come back in UTF-8, so the Cyrillic one must survive the way to UTF-16 and back.
        const auto names = backend().names(c.area);
        EXPECT_NE(std::find(names.begin(), names.end(), c.name), names.end());
    }
}

TEST_F(WinRegistry, LongValueNamesAreListedWhole) {
    const std::string long_name(300, 'n');
    // 16383 characters is the longest value name the registry allows; a listing with a smaller
    // fixed buffer would miss this name or cut it.
    const std::string longest(16383, 'z');
    set(long_name, 1);
    set(longest, 2);
    set("short", 3);
    auto names = list_keys();
    // The registry promises no order of its values, so the names are sorted; by first letter that
    // puts n, s, z.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{long_name, "short", longest}));
    EXPECT_EQ(get(longest), Json(2));
}

// ---- missing keys and refused access ---------------------------------------

TEST_F(WinRegistry, MissingKeysReadAsNothing) {
    // Calls the backend directly, below the store's functions, to see what each operation does
    // when its key is absent.
    auto b = make_registry_backend();
    for (Area area : {Area::Product, Area::Shared}) {
        EXPECT_FALSE(b->read(area, "PrintConfig"));
        EXPECT_TRUE(b->names(area).empty());
        EXPECT_NO_THROW(b->erase(area, "PrintConfig"));
    }
    // Reading, listing and erasing must not create the keys as a side effect.
    EXPECT_FALSE(key_exists(PRODUCT));
    EXPECT_FALSE(key_exists(SHARED));

    b->write(Area::Shared, "A", "1");  // creates the key
    EXPECT_EQ(b->read(Area::Shared, "A"), std::optional<std::string>("1"));
    b->erase(Area::Shared, "A");
    EXPECT_FALSE(raw_value(SHARED, L"A"));
    EXPECT_TRUE(b->names(Area::Shared).empty());
}

TEST_F(WinRegistry, AKeyThatCannotBeOpenedFailsWithTheSystemText) {
    const std::string denied = system_text(ERROR_ACCESS_DENIED);
    // An empty text would make the comparisons below prove nothing.
    ASSERT_FALSE(denied.empty());
    auto b = make_registry_backend();
    for (const auto& [area, path] : {std::pair{Area::Product, PRODUCT}, std::pair{Area::Shared, SHARED}}) {
        // The value goes in before the key is locked, so the empty read below comes from the
        // refused access and not from a missing value.
        put_sz(path, L"A", L"1");
        deny_all(path);
        // Reading and erasing treat a locked key like a missing one, while listing and writing
        // below must throw, since the caller would otherwise take an incomplete list or a lost
        // value for success.
        EXPECT_FALSE(b->read(area, "A"));
        EXPECT_NO_THROW(b->erase(area, "A"));
        try {
            b->names(area);
            ADD_FAILURE() << "names() of a locked key did not throw";
        } catch (const StoreError& e) {
            EXPECT_EQ(std::string(e.what()), denied);
        }
        try {
            b->write(area, "B", "2");
            ADD_FAILURE() << "write() into a locked key did not throw";
        } catch (const StoreError& e) {
            EXPECT_EQ(std::string(e.what()), denied);
        }
    }
    test::wipe_store_registry();
    for (const wchar_t* old_path : {OLD_PRODUCT, OLD_SHARED}) {
        SCOPED_TRACE(std::string(old_path, old_path + wcslen(old_path)));
        // Clears the key locked in the previous round, so that each old key is tested as the only
        // cause of the failure.
        test::wipe_store_registry();
        put_sz(old_path, L"ScannerConfig", L"{}");
        deny_all(old_path);
        try {
            migrate_legacy_registry();
            ADD_FAILURE() << "migration from a locked key did not throw";
        } catch (const StoreError& e) {
            EXPECT_EQ(std::string(e.what()), denied);
        }
    }
}

// ---- the lock --------------------------------------------------------------

TEST_F(WinRegistry, LockMakesOtherHoldersWait) {
    // Each call makes a backend of its own, so the exclusion has to come from the system and not
    // from a shared object.
    auto held = make_registry_backend()->lock();
    ASSERT_NE(held.get(), nullptr);
    std::atomic<bool> taken{false};
    std::thread other([&] {
        auto lock = make_registry_backend()->lock();
        taken = true;
    });
    // Gives the other thread time to reach the lock; if the lock did not hold, `taken` would
    // normally be set by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(taken);
    // Released before the join, because the other thread is itself waiting for this lock.
    held.reset();
    other.join();
    EXPECT_TRUE(taken);
}

TEST_F(WinRegistry, LockLeftByAnEndedThreadIsTaken) {
    void* leaked = nullptr;
    // release() detaches the handle from its owner, so the thread ends without unlocking. The
    // handle stays open, which keeps the system object alive for the next thread to meet in its
    // abandoned state.
    std::thread([&] { leaked = make_registry_backend()->lock().release(); }).join();
    ASSERT_NE(leaked, nullptr);
    std::atomic<int> outcome{0};  // 1 taken, 2 failed
    std::thread taker([&] {
        try {
            auto lock = make_registry_backend()->lock();
            outcome = lock ? 1 : 2;
        } catch (const StoreError&) {
            // An exception leaving a thread's function would end the whole process, so the failure
            // is passed out as a number.
            outcome = 2;
        }
    });
    taker.join();
    EXPECT_EQ(outcome, 1);
    CloseHandle(leaked);
}

TEST_F(WinRegistry, IncrementsFromSeveralProcessesAreAllCounted) {
    // Three processes adding 150 each must reach 450; two that read the same old count would lose
    // an increment and end lower.
    constexpr int processes = 3, each = 150;
    const std::wstring counter = (common::executable_dir() / "store_win_counter.exe").wstring();
    SetEnvironmentVariableW(L"ORVALIS_STATE", nullptr);  // the children use the registry
    std::vector<PROCESS_INFORMATION> children;
    for (int i = 0; i < processes; ++i) {
        // The path is quoted because it may contain spaces. CreateProcessW may write into the
        // command line, so it gets a modifiable string made anew for each child.
        std::wstring command = L"\"" + counter + L"\" Hits " + std::to_wstring(each);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        ASSERT_TRUE(CreateProcessW(counter.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &child))
            << GetLastError();
        children.push_back(child);
    }
    for (const auto& child : children) {
        // Waits at most two minutes for each child, so one that hangs fails the test instead of
        // blocking it.
        EXPECT_EQ(WaitForSingleObject(child.hProcess, 120000), WAIT_OBJECT_0);
        // Starts as a failure, so a call that cannot fetch the exit code does not pass for
        // success.
        DWORD code = 1;
        GetExitCodeProcess(child.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    EXPECT_EQ(get("Hits"), Json(processes * each));
}

// ---- the move from the older keys ------------------------------------------

struct OldValue {
    const wchar_t* path;
    std::wstring name;
    std::wstring text;      // REG_SZ data
    bool as_dword = false;  // a REG_DWORD instead
};

struct Expected {
    Area area;
    std::string name;
    Json value;  // null: absent
};

// `present` fills the new areas beforehand and `other_keys` adds empty keys below the old parent.
// `count` is the expected return value, and the two flags say whether the old keys and their
// parent exist afterwards. `line` is the exact console output.
struct MigrationCase {
    const char* label;
    std::vector<OldValue> old_values;
    std::vector<std::pair<Area, std::pair<std::string, Json>>> present;  // in the new areas beforehand
    std::vector<const wchar_t*> other_keys;                             // more keys under the old ones
    int count;
    std::vector<Expected> after;
    bool old_keys_stay;
    bool parent_stays;
    std::string line;
};

// GoogleTest finds this function by its argument's type and prints the label instead of the raw
// bytes of the struct.
void PrintTo(const MigrationCase& c, std::ostream* os) { *os << '"' << c.label << '"'; }

const std::string MOVED_1 = "[STATE] Реестр мигрирован в VELDRANE\\Tessarin: 1 ключей\n";

std::vector<MigrationCase> migration_cases() {
    // Differs from the old PrintConfig, whose `enabled` is true, so an overwrite by the older
    // value would be noticed.
    const Json new_print = Json::object({{"enabled", false}, {"printer_name", "Новый"}});
    const Json scanner = Json::object({{"port", "COM3"}, {"baud", 9600}});
    // Across the cases the line is expected only when something moved and the old parent key is
    // gone; if the parent stays, the values still move and are counted, but silently. When nothing
    // moves, the old keys stay untouched. When at least one value moves, the old keys go, together
    // with the values that were skipped.
    return {
        {"a missing value moves, a present one stays",
         {{OLD_PRODUCT, L"PrintConfig", L"{\"enabled\": true}"},
          {OLD_PRODUCT, L"ScannerConfig", L"{\"port\": \"COM3\", \"baud\": 9600}"}},
         {{Area::Product, {"PrintConfig", new_print}}},
         {},
         1,
         {{Area::Product, "PrintConfig", new_print}, {Area::Product, "ScannerConfig", scanner}},
         false,
         false,
         MOVED_1},
        {"the parent stays while it holds another key, and nothing is printed",
         {{OLD_PRODUCT, L"PrintConfig", L"{\"enabled\": true}"},
          {OLD_PRODUCT, L"ScannerConfig", L"{\"port\": \"COM3\", \"baud\": 9600}"}},
         {{Area::Product, {"PrintConfig", new_print}}},
         {L"Software\\Tessarin\\Other"},
         1,
         {{Area::Product, "PrintConfig", new_print}, {Area::Product, "ScannerConfig", scanner}},
         false,
         true,
         ""},
        {"every name already present: nothing moves and the old keys stay",
         {{OLD_PRODUCT, L"PrintConfig", L"{\"enabled\": true}"}, {OLD_SHARED, L"hwid", L"\"old\""}},
         {{Area::Product, {"PrintConfig", new_print}}, {Area::Shared, {"hwid", "new"}}},
         {},
         0,
         {{Area::Product, "PrintConfig", new_print}, {Area::Shared, "hwid", "new"}},
         true,
         true,
         ""},
        {"nothing old", {}, {}, {}, 0, {}, false, false, ""},
        {"both areas move, each into its own",
         {{OLD_PRODUCT, L"Telemetry", L"{\"launches\": 3}"}, {OLD_SHARED, L"Оператор", L"\"Иванов\""},
          {OLD_SHARED, L"hwid", L"\"0123\""}},
         {{Area::Product, {"hwid", "product's own"}}},
         {},
         3,
         {{Area::Product, "Telemetry", Json::object({{"launches", 3}})},
          {Area::Shared, "Оператор", "Иванов"},
          {Area::Shared, "hwid", "0123"},
          {Area::Product, "hwid", "product's own"},
          {Area::Shared, "Telemetry", nullptr},
          {Area::Product, "Оператор", nullptr}},
         false,
         false,
         "[STATE] Реестр мигрирован в VELDRANE\\Tessarin: 3 ключей\n"},
        {"values that are not JSON text are skipped; alone they move nothing",
         {{OLD_PRODUCT, L"Notes", L"not json"}, {OLD_PRODUCT, L"Counter", L"", true}},
         {},
         {},
         0,
         {{Area::Product, "Notes", nullptr}, {Area::Product, "Counter", nullptr}},
         true,
         true,
         ""},
        {"values that are not JSON text are skipped beside one that moves",
         {{OLD_PRODUCT, L"Notes", L"not json"}, {OLD_PRODUCT, L"Counter", L"", true}, {OLD_SHARED, L"A", L"[1]"}},
         {},
         {},
         1,
         {{Area::Product, "Notes", nullptr}, {Area::Product, "Counter", nullptr}, {Area::Shared, "A", Json::array({1})}},
         false,
         false,
         MOVED_1},
        {"an old key that cannot be removed keeps the parent, silently",
         {{OLD_PRODUCT, L"ScannerConfig", L"{\"port\": \"COM3\", \"baud\": 9600}"}},
         {},
         {L"Software\\Tessarin\\Orvalis\\Sub"},
         1,
         {{Area::Product, "ScannerConfig", scanner}},
         true,
         true,
         ""},
    };
}

class WinRegistryMigration : public WinRegistry, public ::testing::WithParamInterface<MigrationCase> {};

TEST_P(WinRegistryMigration, MovesOldValues) {
    const MigrationCase& c = GetParam();
    for (const auto& v : c.old_values) {
        if (v.as_dword)
            put_raw(v.path, v.name, REG_DWORD, dword_bytes(5));
        else
            put_sz(v.path, v.name, v.text);
    }
    // The newer values are written through the store itself and must be in place before the
    // migration, which is not to replace them.
    for (const auto& [area, value] : c.present)
        area == Area::Shared ? set_shared(value.first, value.second) : set(value.first, value.second);
    for (const wchar_t* path : c.other_keys) make_key(path);
    const bool had_old = !c.old_values.empty();

    ::testing::internal::CaptureStdout();
    // No migration returns -1, so a run that threw also fails the count check.
    int count = -1;
    // Catching here lets the test reach the end of the output capture, which would otherwise stay
    // switched on.
    try {
        count = migrate_legacy_registry();
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(count, c.count);
    EXPECT_EQ(out, c.line);
    for (const auto& e : c.after) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.area == Area::Shared ? get_shared(e.name) : get(e.name), e.value);
    }
    bool old_product = false, old_shared = false;
    // Compares pointers, not text. The conditional picks one of the two flags as the target of the
    // assignment.
    for (const auto& v : c.old_values) (v.path == OLD_PRODUCT ? old_product : old_shared) = true;
    if (had_old && c.old_keys_stay) {
        // Only the old keys in which this case put values can exist.
        EXPECT_EQ(key_exists(OLD_PRODUCT), old_product);
        EXPECT_EQ(key_exists(OLD_SHARED), old_shared);
        for (const auto& v : c.old_values) EXPECT_TRUE(raw_value(v.path, v.name));
    } else if (had_old) {
        EXPECT_FALSE(key_exists(OLD_SHARED));
        // An old key with a key of its own inside cannot be removed; every
        // case that removes it has none.
        EXPECT_FALSE(key_exists(OLD_PRODUCT));
    }
    EXPECT_EQ(key_exists(OLD_PARENT), c.parent_stays);
    for (const wchar_t* path : c.other_keys) EXPECT_TRUE(key_exists(path));

    // A second run finds nothing more to move.
    if (c.count > 0 && !c.old_keys_stay) {
        ::testing::internal::CaptureStdout();
        // With the old keys gone, the repeat must count 0 and print nothing.
        EXPECT_EQ(migrate_legacy_registry(), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
}

// The labels contain spaces and punctuation, which GoogleTest does not allow in test names, so the
// cases are named by position: case0, case1 and so on.
INSTANTIATE_TEST_SUITE_P(Cases, WinRegistryMigration, ::testing::ValuesIn(migration_cases()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// ---- the system's folders --------------------------------------------------

TEST(WinRegistryPlatform, FoldersComeFromTheEnvironmentAndTheSystem) {
    namespace fs = std::filesystem;
    EXPECT_TRUE(fs::exists(common::executable_dir() / "store_win_test.exe")) << common::executable_dir();

    // Copied into strings because the pointers from _wgetenv may stop being valid once the
    // variables are changed below; the copies also serve to restore them.
    const std::wstring appdata = _wgetenv(L"APPDATA") ? _wgetenv(L"APPDATA") : L"";
    const std::wstring profile = _wgetenv(L"USERPROFILE") ? _wgetenv(L"USERPROFILE") : L"";
    ASSERT_FALSE(appdata.empty());
    ASSERT_FALSE(profile.empty());
    EXPECT_EQ(common::config_dir(), fs::path(appdata));
    EXPECT_EQ(common::home_dir(), fs::path(profile));

    // Cyrillic paths show that the variables are read as wide text and not through the code page.
    const std::wstring other = L"C:\\Профиль\\Данные";
    _wputenv_s(L"APPDATA", other.c_str());
    _wputenv_s(L"USERPROFILE", L"C:\\Пользователь");
    EXPECT_EQ(common::config_dir(), fs::path(other));
    EXPECT_EQ(common::home_dir(), fs::path(L"C:\\Пользователь"));

    // Without the variables the system's own folders answer.
    _wputenv_s(L"APPDATA", L"");
    _wputenv_s(L"USERPROFILE", L"");
    EXPECT_EQ(common::config_dir(), fs::path(appdata));
    EXPECT_FALSE(common::home_dir().empty());
    // The environment belongs to the whole process, so later tests need the original values back.
    _wputenv_s(L"APPDATA", appdata.c_str());
    _wputenv_s(L"USERPROFILE", profile.c_str());
}

}  // namespace
}  // namespace orvalis::state
