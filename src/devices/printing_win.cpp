// Printing on Windows: Qt's print support drives the printer's GDI device.
#include "devices/printing.hpp"

#include <windows.h>

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "common/platform.hpp"

namespace orvalis::devices {
namespace {

// "Ошибка печати: " and the system's own words for what the spooler or the
// printer's driver last failed with, `otherwise` when it left no code.
std::string print_failure(DWORD code, const char* otherwise) {
    return std::string("Ошибка печати: ") + (code != ERROR_SUCCESS ? common::windows_error_text(code) : otherwise);
}

}  // namespace

bool is_winprint_available() { return true; }  // Qt Print Support is linked into the program
std::string get_winprint_error() { return {}; }

std::vector<std::string> list_printers() {
    std::vector<std::string> names;
    for (const QString& n : QPrinterInfo::availablePrinterNames()) names.push_back(n.toStdString());
    return names;
}

std::string get_default_printer() { return QPrinterInfo::defaultPrinterName().toStdString(); }

// The spooler's calls of GDI cannot be cut short: the limit is checked before
// the job starts (a label that waited past it is not printed late).
ResultPair print_image(const QImage& label, const std::string& printer_name, const PrintLimit& limit) {
    if (!is_winprint_available())
        return {false, "Модуль печати Windows не загружен: " + get_winprint_error()};
    if (printer_name.empty()) return {false, "Принтер не выбран"};
    if (limit.cancelled() || limit.expired()) return {false, "Ошибка печати: " + limit.reason()};
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(printer_name));
    if (info.isNull()) return {false, "Ошибка печати: принтер «" + printer_name + "» не найден"};

    // The printer's default settings at its own resolution: one bitmap pixel
    // per device pixel from the top-left corner of the printable area.
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(PRINT_JOB_NAME);
    printer.setFullPage(false);
    QPainter painter;
    SetLastError(ERROR_SUCCESS);
    if (!painter.begin(&printer)) return {false, print_failure(GetLastError(), "не удалось начать документ")};
    painter.drawImage(QPoint(0, 0), label);
    SetLastError(ERROR_SUCCESS);
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return {false, print_failure(GetLastError(), "принтер сообщил об ошибке")};
    return {true, "Отправлено на «" + printer_name + "»"};
}

}  // namespace orvalis::devices
