// Printer output: the printers of the machine, and one label bitmap printed
// as one page of a job named "Tessarin DataMatrix label".
//
// On Windows the bitmap goes through Qt's print support to the printer's GDI
// device, one bitmap pixel per device pixel at the top left of the printable
// area. Elsewhere the bitmap becomes one PDF page whose resolution is the
// label's dpi (so the page has the label's designed size), handed to CUPS,
// whose every answer is checked.
#pragma once

#include <QImage>

#include <string>
#include <vector>

#include "devices/result_pair.hpp"

namespace orvalis::devices {

inline constexpr const char* PRINT_JOB_NAME = "Tessarin DataMatrix label";

// Whether the system's printing could be set up (fixed for the whole run),
// and the reason when it could not (empty otherwise).
bool is_winprint_available();
std::string get_winprint_error();

// Printer names in the order the spooler gives them; empty (after
// "[PRINT] Не удалось получить список принтеров: {error}") when the spooler
// cannot be asked.
std::vector<std::string> list_printers();
// The user's default printer, or empty when there is none or it cannot be told.
std::string get_default_printer();

// (true, "Отправлено на «{printer}»") once the spooler has accepted the job;
// (false, "Принтер не выбран") for an empty name, without asking the spooler;
// (false, "Ошибка печати: {error}") with the system's text for any failure
// from opening the printer to ending the document.
ResultPair print_image(const QImage& label, const std::string& printer_name);

// Loads the template (load_template: an empty path or an unreadable file
// gives the built-in one), renders the label and prints it. Rendering comes
// first, so an empty printer name still costs a rendering. A template value
// of the wrong kind throws TemplateError instead of giving a pair.
ResultPair print_code(const std::string& code, const std::string& printer_name, const std::string& template_path = "");

}  // namespace orvalis::devices
