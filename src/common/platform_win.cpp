// The running system's folders on Windows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <io.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/platform.hpp"

namespace orvalis::common {
namespace fs = std::filesystem;
namespace {

// An environment variable's value; empty when it is unset or empty.
std::wstring environment(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value ? std::wstring(value) : std::wstring();
}

// A known folder's path; empty when the system does not know it.
fs::path known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    fs::path out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) out = path;
    CoTaskMemFree(path);
    return out;
}

}  // namespace

fs::path executable_dir() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            std::error_code ec;
            return fs::current_path(ec);
        }
        if (n < buffer.size()) {  // otherwise the path was cut: try a larger buffer
            buffer.resize(n);
            return fs::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
}

fs::path config_dir() {
    if (const std::wstring appdata = environment(L"APPDATA"); !appdata.empty()) return appdata;
    if (fs::path roaming = known_folder(FOLDERID_RoamingAppData); !roaming.empty()) return roaming;
    return home_dir() / "AppData" / "Roaming";
}

fs::path data_dir() { return config_dir(); }

fs::path home_dir() {
    if (const std::wstring profile = environment(L"USERPROFILE"); !profile.empty()) return profile;
    const std::wstring drive = environment(L"HOMEDRIVE"), path = environment(L"HOMEPATH");
    if (!drive.empty() && !path.empty()) return drive + path;
    if (fs::path profile = known_folder(FOLDERID_Profile); !profile.empty()) return profile;
    std::error_code ec;
    return fs::current_path(ec);
}

bool local_time(std::time_t t, std::tm& out) { return localtime_s(&out, &t) == 0; }

// The Windows heap keeps large blocks by itself.
void keep_large_blocks_on_heap() {}

// A heap that grows as needed and keeps its first 2 MB, about what a page of
// a document takes, so that it does not give memory back to the system and
// ask for it again with every page; without one (the system refused it) the
// C runtime's.
PrivateHeap::PrivateHeap() : handle_(HeapCreate(0, 2 << 20, 0)) {}
PrivateHeap::~PrivateHeap() {
    if (handle_) HeapDestroy(handle_);
}
void* PrivateHeap::allocate(std::size_t size) {
    return handle_ ? HeapAlloc(handle_, 0, size ? size : 1) : std::malloc(size);
}
void* PrivateHeap::reallocate(void* block, std::size_t size) {
    if (!handle_) return std::realloc(block, size);
    if (!block) return allocate(size);
    return HeapReAlloc(handle_, 0, block, size ? size : 1);
}
void PrivateHeap::release(void* block) {
    if (!handle_)
        std::free(block);
    else if (block)
        HeapFree(handle_, 0, block);
}

int usable_cores() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::popcount(static_cast<std::uintptr_t>(process));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::uintmax_t pdf_bytes_kept_in_memory() { return std::uintmax_t{256} << 20; }

void use_utf8_console() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

void fail_writes_past_size_limit() {}

bool is_terminal(int fd) { return _isatty(fd) != 0; }

std::string windows_error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n > 0 && buffer) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        text.assign(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
        if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), bytes, nullptr, nullptr);
    }
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty()) text = "ошибка Windows " + std::to_string(code);
    return text;
}

const char* windowless_qt_platform() { return ""; }

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace orvalis::common
