// Serial (COM) ports through the Win32 API.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "common/platform.hpp"
#include "devices/serial_port.hpp"

namespace orvalis::devices::serial {
namespace {

// Converts in two calls: the first only measures, the second fills. `length` counts wchar_t units
// without a terminator, so none ends up in the result. If the measuring call fails, n is 0 and the
// result is empty.
std::string utf8_of(const wchar_t* text, int length) {
    // The API rejects a length of 0 and reads -1 as "up to the terminator", so neither may reach
    // it.
    if (length <= 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

// The reverse of utf8_of, with the same measure-then-fill scheme.
std::wstring wide_of(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

class ComPort : public Port {
public:
    explicit ComPort(HANDLE handle) : handle_(handle) {}
    ~ComPort() override { CloseHandle(handle_); }
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    bool configure(int baudrate) {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        // The driver's present settings are read first, so the members not assigned below keep
        // valid values. DCBlength has to be set before the call.
        if (!GetCommState(handle_, &dcb)) return fail();
        dcb.BaudRate = static_cast<DWORD>(baudrate);
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        // Windows supports binary mode only, so this must be TRUE.
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;  // scanners powered from the line want it up
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fNull = FALSE;
        // With TRUE, a line error would block further reads until ClearCommError is called.
        dcb.fAbortOnError = FALSE;
        if (!SetCommState(handle_, &dcb)) return fail();
        // Drops bytes that came in before the new settings took effect, since they may have been
        // read at another speed.
        PurgeComm(handle_, PURGE_RXCLEAR);
        return true;
    }

    Wait read(std::string& out, int timeout_ms) override {
        // Returns as soon as any byte is there; waits up to the time-out for the first.
        if (timeout_ms != timeout_ms_) {
            // Time-outs belong to the handle and stay in force, so they are set again only when
            // the caller's value changes.
            COMMTIMEOUTS t{};
            // MAXDWORD in both of these members, with a constant above zero and below MAXDWORD, is
            // the documented way to ask for the behaviour described above. That is why a time-out
            // of 0 is raised to 1 ms.
            t.ReadIntervalTimeout = MAXDWORD;
            t.ReadTotalTimeoutMultiplier = MAXDWORD;
            t.ReadTotalTimeoutConstant = static_cast<DWORD>(std::max(timeout_ms, 1));
            // The comma runs fail() first, so the error text is stored before Failed is returned.
            // timeout_ms_ is not yet updated, so the next call tries to set the time-outs again.
            if (!SetCommTimeouts(handle_, &t)) return fail(), Wait::Failed;
            timeout_ms_ = timeout_ms;
        }
        char buffer[4096];
        DWORD n = 0;
        if (!ReadFile(handle_, buffer, sizeof buffer, &n, nullptr)) return fail(), Wait::Failed;
        // A successful read of zero bytes is how the expired time-out shows itself.
        if (n == 0) return Wait::Timeout;
        out.append(buffer, n);
        // What else is already waiting comes along.
        COMSTAT stat{};
        DWORD errors = 0;
        while (ClearCommError(handle_, &errors, &stat) && stat.cbInQue > 0) {
            // Asks for no more than is already queued, so this read need not wait. With 5000 bytes
            // queued and no more arriving, the passes take 4096 and then 904.
            const DWORD want = std::min<DWORD>(stat.cbInQue, sizeof buffer);
            // A failure here only ends the loop: bytes have already been received, so the call
            // still reports Data.
            if (!ReadFile(handle_, buffer, want, &n, nullptr) || n == 0) break;
            out.append(buffer, n);
        }
        return Wait::Data;
    }

    std::string error() const override { return error_; }

    bool fail() {
        error_ = common::windows_error_text(GetLastError());
        return false;
    }

private:
    HANDLE handle_;
    int timeout_ms_ = -1;
    std::string error_;
};

}  // namespace

std::unique_ptr<Port> open_port(const std::string& name, int baudrate, std::string& error) {
    // The device namespace reaches COM10 and above too.
    const std::wstring path = L"\\\\.\\" + wide_of(name);
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = common::windows_error_text(GetLastError());
        return nullptr;
    }
    auto port = std::make_unique<ComPort>(h);
    if (!port->configure(baudrate)) {
        error = port->error();
        return nullptr;
    }
    return port;
}

std::vector<scanner::PortInfo> list_ports() {
    // Every serial device the system runs lists its port name under SERIALCOMM.
    std::vector<scanner::PortInfo> ports;
    HKEY key = nullptr;
    // If the key cannot be opened, the result is an empty list, not an error.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        wchar_t value_name[256];
        // Both lengths are in-out arguments that the call overwrites, so they are set afresh on
        // each pass. This one counts characters, data_bytes counts bytes.
        DWORD name_len = 256;
        wchar_t data[256];
        DWORD data_bytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key, i, value_name, &name_len, nullptr, &type, reinterpret_cast<BYTE*>(data),
                                      &data_bytes);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
        // The stored size usually includes the terminator, but the registry does not guarantee
        // one, so trailing zeros are counted off. "COM3" with its terminator is 10 bytes, which
        // makes 5 characters and then 4.
        int chars = static_cast<int>(data_bytes / sizeof(wchar_t));
        while (chars > 0 && data[chars - 1] == L'\0') --chars;
        scanner::PortInfo p;
        p.port = utf8_of(data, chars);
        if (p.port.empty()) continue;
        p.description = p.port;
        ports.push_back(std::move(p));
    }
    RegCloseKey(key);
    // COM2 before COM10.
    std::stable_sort(ports.begin(), ports.end(), [](const scanner::PortInfo& a, const scanner::PortInfo& b) {
        // Shorter names go first and equal lengths compare as text. Plain text order would put
        // COM10 before COM9; here 4 characters come before 5.
        return a.port.size() != b.port.size() ? a.port.size() < b.port.size() : a.port < b.port;
    });
    return ports;
}

}  // namespace orvalis::devices::serial
