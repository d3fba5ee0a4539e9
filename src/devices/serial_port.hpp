// The scanner's view of a serial port: opened for reading only, 8 data bits,
// no parity, one stop bit, no flow control. Qt Serial Port serves it where it
// is built in (serial_port_qt.cpp); the Windows build talks to the COM port
// through the Win32 API itself (serial_port_win.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devices/scanner.hpp"

namespace orvalis::devices::serial {

class Port {
public:
    virtual ~Port() = default;

    enum class Wait {
        Data,     // bytes arrived
        Timeout,  // none within the time
        Failed,   // the port failed (unplugged, ...); error() tells why
    };
    // Waits up to `timeout_ms` for bytes; appends every byte that arrived to `out`.
    virtual Wait read(std::string& out, int timeout_ms) = 0;
    // The last failure, in the system's words.
    virtual std::string error() const = 0;
};

// Opens the port named as the system names it (COM3, ttyUSB0); nullptr with
// `error` set when it cannot be opened.
std::unique_ptr<Port> open_port(const std::string& name, int baudrate, std::string& error);

// The serial ports in the order the system enumerates them.
std::vector<scanner::PortInfo> list_ports();

}  // namespace orvalis::devices::serial
