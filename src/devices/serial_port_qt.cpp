// Serial ports through Qt Serial Port.
#include <QSerialPort>
#include <QSerialPortInfo>

#include "devices/serial_port.hpp"

namespace orvalis::devices::serial {
namespace {

// One receive-only port over QSerialPort. The constructor only stores the settings; open() applies
// them and must succeed before read() is of use. The line runs at 8 data bits, no parity, one stop
// bit and no flow control.
class QtPort : public Port {
public:
    QtPort(const std::string& name, int baudrate) {
        serial_.setPortName(QString::fromStdString(name));
        serial_.setBaudRate(baudrate);
        serial_.setDataBits(QSerialPort::Data8);
        serial_.setParity(QSerialPort::NoParity);
        serial_.setStopBits(QSerialPort::OneStop);
        serial_.setFlowControl(QSerialPort::NoFlowControl);
    }
    ~QtPort() override { serial_.close(); }

    bool open() { return serial_.open(QIODevice::ReadOnly); }

    Wait read(std::string& out, int timeout_ms) override {
        // An error left from an earlier call would otherwise be taken for the result of this wait.
        serial_.clearError();
        const bool ready = serial_.waitForReadyRead(timeout_ms);
        const QByteArray data = serial_.readAll();
        // Appends and never clears, so a caller can gather one code over several reads.
        out.append(data.constData(), static_cast<std::size_t>(data.size()));
        if (ready) return Wait::Data;
        const auto e = serial_.error();
        // A quiet line is normal: only an error other than the time-out counts as a failed port.
        return e == QSerialPort::NoError || e == QSerialPort::TimeoutError ? Wait::Timeout : Wait::Failed;
    }

    std::string error() const override { return serial_.errorString().toStdString(); }

private:
    QSerialPort serial_;
};

}  // namespace

std::unique_ptr<Port> open_port(const std::string& name, int baudrate, std::string& error) {
    auto port = std::make_unique<QtPort>(name, baudrate);
    if (!port->open()) {
        // The text is copied out here because the port, and its error with it, is destroyed on
        // return.
        error = port->error();
        return nullptr;
    }
    return port;
}

std::vector<scanner::PortInfo> list_ports() {
    std::vector<scanner::PortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        scanner::PortInfo p;
        p.port = info.portName().toStdString();
        // Without a description the port name stands in, so the field is not left blank for a
        // named port.
        p.description = info.description().isEmpty() ? p.port : info.description().toStdString();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            // Each identifier is padded to four hex digits: 0x1a2b and 0x3c give "USB
            // VID:PID=1A2B:003C". toUpper() runs before the serial number is added, so that keeps
            // its own case.
            p.hwid = QStringLiteral("USB VID:PID=%1:%2")
                         .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                         .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                         .toUpper()
                         .toStdString();
            if (!info.serialNumber().isEmpty()) p.hwid += " SER=" + info.serialNumber().toStdString();
        }
        ports.push_back(std::move(p));
    }
    return ports;
}

}  // namespace orvalis::devices::serial
