// The store in the Windows registry: every value is a REG_SZ under
// HKEY_CURRENT_USER holding the value's stored JSON text form in UTF-16.
// Every call opens the key it needs, does its work and closes it again.
#include "state/store_registry_win.hpp"

#include "common/diagnostics.hpp"
#include "common/platform.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string_view>

namespace orvalis::state {
namespace {

constexpr const wchar_t* MUTEX_NAME = L"Local\\VELDRANE.Tessarin.Orvalis.Store";
// The longest value name the registry allows, in UTF-16 units, plus the terminator.
constexpr DWORD MAX_VALUE_NAME = 16384;

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

[[noreturn]] void fail(DWORD code) { throw StoreError(common::windows_error_text(code)); }

bool is_absent(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

// An open registry key, closed when it goes out of scope.
class Key {
public:
    Key() = default;
    ~Key() {
        if (handle_) RegCloseKey(handle_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    LSTATUS open(const std::wstring& path, REGSAM access) {
        return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &handle_);
    }
    LSTATUS create(const std::wstring& path, REGSAM access) {
        return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                               &handle_, nullptr);
    }
    HKEY get() const { return handle_; }

private:
    HKEY handle_ = nullptr;
};

std::wstring area_path(Area area) { return widen(area == Area::Shared ? SHARED_REG_PATH : REG_PATH); }

// The text of a REG_SZ (or REG_EXPAND_SZ, not expanded) value; nullopt for a
// missing value, another type or a failure. The text ends at the first NUL
// and need not have one.
std::optional<std::string> read_text(HKEY key, const std::wstring& name) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
        if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
        std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        const LSTATUS status =
            RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got);
        if (status == ERROR_MORE_DATA) continue;  // the value grew in between
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
        buffer.resize(got / sizeof(wchar_t));
        if (const auto nul = buffer.find(L'\0'); nul != std::wstring::npos) buffer.resize(nul);
        return narrow(buffer);
    }
    return std::nullopt;
}

// The value names of an open key from index 0 upward; the names gathered so
// far when enumeration stops early.
std::vector<std::wstring> value_names(HKEY key) {
    std::vector<std::wstring> names;
    std::wstring buffer(MAX_VALUE_NAME, L'\0');
    for (DWORD index = 0;; ++index) {
        DWORD length = MAX_VALUE_NAME;
        const LSTATUS status =
            RegEnumValueW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS, or a failure
        names.emplace_back(buffer.data(), length);
    }
    return names;
}

// Moves the values of one older key into an area, each only where the area
// lacks it and only when it holds JSON text. Throws StoreError when the old
// key exists but cannot be read.
int move_legacy_values(const char* old_path, Area area) {
    Key key;
    const LSTATUS status = key.open(widen(old_path), KEY_READ);
    if (is_absent(status)) return 0;
    if (status != ERROR_SUCCESS) fail(static_cast<DWORD>(status));
    int moved = 0;
    for (const auto& wide_name : value_names(key.get())) {
        const std::string name = narrow(wide_name);
        const bool shared = area == Area::Shared;
        if (!(shared ? get_shared(name) : get(name)).is_null()) continue;
        const auto text = read_text(key.get(), wide_name);
        if (!text) continue;
        auto value = common::parse_json(*text);
        if (!value) continue;
        shared ? set_shared(name, *value) : set(name, *value);
        ++moved;
    }
    return moved;
}

class RegistryBackend : public Backend {
public:
    std::optional<std::string> read(Area area, const std::string& name) override {
        Key key;
        if (key.open(area_path(area), KEY_READ) != ERROR_SUCCESS) return std::nullopt;
        return read_text(key.get(), widen(name));
    }

    void write(Area area, const std::string& name, const std::string& text) override {
        Key key;
        if (const LSTATUS status = key.create(area_path(area), KEY_SET_VALUE); status != ERROR_SUCCESS)
            fail(static_cast<DWORD>(status));
        const std::wstring data = widen(text);
        const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));  // with the terminator
        if (const LSTATUS status = RegSetValueExW(key.get(), widen(name).c_str(), 0, REG_SZ,
                                                  reinterpret_cast<const BYTE*>(data.c_str()), bytes);
            status != ERROR_SUCCESS)
            fail(static_cast<DWORD>(status));
    }

    void erase(Area area, const std::string& name) override {
        Key key;
        if (key.open(area_path(area), KEY_SET_VALUE) != ERROR_SUCCESS) return;
        RegDeleteValueW(key.get(), widen(name).c_str());
    }

    std::vector<std::string> names(Area area) override {
        Key key;
        const LSTATUS status = key.open(area_path(area), KEY_READ);
        if (is_absent(status)) return {};
        if (status != ERROR_SUCCESS) fail(static_cast<DWORD>(status));
        std::vector<std::string> out;
        for (const auto& name : value_names(key.get())) out.push_back(narrow(name));
        return out;
    }

    std::unique_ptr<void, void (*)(void*)> lock() override {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, MUTEX_NAME);
        if (!mutex) fail(GetLastError());
        const DWORD waited = WaitForSingleObject(mutex, INFINITE);
        // WAIT_ABANDONED: the previous owner ended without releasing; the
        // mutex is ours all the same.
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            const DWORD error = waited == WAIT_FAILED ? GetLastError() : ERROR_INVALID_HANDLE;
            CloseHandle(mutex);
            fail(error);
        }
        return {mutex, [](void* held) {
                    ReleaseMutex(held);
                    CloseHandle(held);
                }};
    }

    // Values of Software\Tessarin\Orvalis and \Profile go to the product area
    // and the shared profile where those lack them; after a move the old keys
    // and, when nothing else is left in it, Software\Tessarin are removed.
    int migrate_legacy_registry() override {
        int count = move_legacy_values(LEGACY_REG_PATHS[0], Area::Product);
        count += move_legacy_values(LEGACY_REG_PATHS[1], Area::Shared);
        if (count == 0) return 0;
        for (const char* old_path : LEGACY_REG_PATHS) RegDeleteKeyW(HKEY_CURRENT_USER, widen(old_path).c_str());
        const std::wstring parent = widen(LEGACY_REG_PARENT);
        {
            Key key;
            DWORD subkeys = 0;
            if (key.open(parent, KEY_READ) == ERROR_SUCCESS &&
                RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                subkeys > 0)
                return count;
        }
        RegDeleteKeyW(HKEY_CURRENT_USER, parent.c_str());
        common::diag(common::Tag::State, "Реестр мигрирован в VELDRANE\\Tessarin: " + std::to_string(count) + " ключей");
        return count;
    }
};

}  // namespace

std::unique_ptr<Backend> make_registry_backend() { return std::make_unique<RegistryBackend>(); }

std::unique_ptr<Backend> make_system_backend() { return make_registry_backend(); }

}  // namespace orvalis::state
