// The store backends the portable store tests run against on Windows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "registry_scratch.hpp"
#include "state/store_registry_win.hpp"
#include "state/test_backends.hpp"

namespace orvalis::test {
namespace {

// Lets everyone do anything with a key again (a test may have denied all).
void allow_all(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, WRITE_DAC, &key) != ERROR_SUCCESS) return;
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);
    RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd);
    RegCloseKey(key);
}

}  // namespace

void wipe_store_registry() {
    for (const wchar_t* path : {L"Software\\VELDRANE\\Tessarin", L"Software\\VELDRANE\\Tessarin\\Orvalis",
                                L"Software\\VELDRANE\\Tessarin\\Profile", L"Software\\Tessarin",
                                L"Software\\Tessarin\\Orvalis", L"Software\\Tessarin\\Profile"})
        allow_all(path);
    for (const wchar_t* tree : {L"Software\\VELDRANE\\Tessarin", L"Software\\Tessarin"}) {
        RegDeleteTreeW(HKEY_CURRENT_USER, tree);
        RegDeleteKeyW(HKEY_CURRENT_USER, tree);
    }
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VELDRANE");  // fails while other keys remain in it
}

std::vector<StoreBackendCase> store_backends() {
    return {
        {"memory", [] { return state::make_memory_backend(); }},
        {"registry",
         [] {
             wipe_store_registry();
             return state::make_registry_backend();
         }},
    };
}

}  // namespace orvalis::test
