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

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "devices/result_pair.hpp"

namespace orvalis::devices {

inline constexpr const char* PRINT_JOB_NAME = "Tessarin DataMatrix label";

// How long one label may take from the moment it was asked for, and how long
// the spooler may take to list its printers.
inline constexpr std::chrono::seconds PRINT_JOB_TIME_LIMIT{30};
inline constexpr std::chrono::seconds PRINTER_LIST_TIME_LIMIT{5};

// What ends a print early: its deadline, or `cancel` set from another thread
// (the program is closing). Every wait for the spooler ends at the first of
// the two, so a print server that accepts and never answers holds nobody up
// for longer than the limit.
struct PrintLimit {
    std::chrono::steady_clock::time_point deadline;
    std::chrono::milliseconds span{0};  // the limit as given, for the message
    const std::atomic<bool>* cancel = nullptr;

    static PrintLimit after(std::chrono::milliseconds span, const std::atomic<bool>* cancel = nullptr) {
        return {std::chrono::steady_clock::now() + span, span, cancel};
    }
    bool cancelled() const { return cancel && cancel->load(); }
    bool expired() const { return std::chrono::steady_clock::now() >= deadline; }
    // "печать прервана" or "сервер печати не ответил за {N} с" (N the limit
    // in whole seconds, at least 1).
    std::string reason() const;
};

// Whether the system's printing could be set up (fixed for the whole run),
// and the reason when it could not (empty otherwise).
bool is_winprint_available();
std::string get_winprint_error();

// Printer names in the order the spooler gives them; empty (after
// "[PRINT] Не удалось получить список принтеров: {error}") when the spooler
// cannot be asked or does not answer within PRINTER_LIST_TIME_LIMIT.
std::vector<std::string> list_printers();
// The user's default printer, or empty when there is none or it cannot be
// told (within PRINTER_LIST_TIME_LIMIT).
std::string get_default_printer();

// (true, "Отправлено на «{printer}»") once the spooler has accepted the job;
// (false, "Принтер не выбран") for an empty name, without asking the spooler;
// (false, "Ошибка печати: {error}") with the system's text for any failure
// from opening the printer to ending the document, with limit.reason() as the
// error when the limit ended it, or had ended before it started (nothing is then
// sent).
ResultPair print_image(const QImage& label, const std::string& printer_name,
                       const PrintLimit& limit = PrintLimit::after(PRINT_JOB_TIME_LIMIT));

// Loads the template (load_template: an empty path or an unreadable file
// gives the built-in one), renders the label and prints it. Rendering comes
// first, so an empty printer name still costs a rendering. A template value
// of the wrong kind throws TemplateError instead of giving a pair.
ResultPair print_code(const std::string& code, const std::string& printer_name, const std::string& template_path = "",
                      const PrintLimit& limit = PrintLimit::after(PRINT_JOB_TIME_LIMIT));

}  // namespace orvalis::devices
