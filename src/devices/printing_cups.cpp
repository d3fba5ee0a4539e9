// Printing through CUPS: the label goes to the spooler as a one-page PDF
// whose page has exactly the label's size at its resolution and holds the
// bitmap losslessly. Every answer of libcups is checked (Qt's CUPS engine
// ignores the result of the submission, so a vanished printer would look
// like a success there).
#include "devices/printing.hpp"

#include <cups/cups.h>
#include <zlib.h>

#include <charconv>
#include <stdexcept>

#include "common/diagnostics.hpp"
#include "devices/label_render.hpp"

namespace orvalis::devices {
namespace {

std::string last_error() {
    const char* text = cupsLastErrorString();
    return text && *text ? text : "код " + std::to_string(static_cast<int>(cupsLastError()));
}

bool ipp_ok(ipp_status_t status) { return status <= IPP_STATUS_OK_EVENTS_COMPLETE; }

std::string number(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    return std::string(buf, r.ptr);
}

// A PDF of one page of width × height pixels at `dpi`, the bitmap drawn over
// all of it (8-bit RGB, deflated).
std::string label_pdf(const QImage& label) {
    const QImage rgb = label.convertToFormat(QImage::Format_RGB888);
    const double dpi = label_dpi(label);
    const double w = rgb.width() * 72.0 / dpi, h = rgb.height() * 72.0 / dpi;

    std::string raw;
    raw.reserve(static_cast<std::size_t>(rgb.width()) * rgb.height() * 3);
    for (int y = 0; y < rgb.height(); ++y)
        raw.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), static_cast<std::size_t>(rgb.width()) * 3);
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("не удалось сжать изображение этикетки");
    packed.resize(packed_size);

    const std::string content = "q " + number(w) + " 0 0 " + number(h) + " 0 0 cm /Im0 Do Q\n";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(w) + " " + number(h) +
            "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(rgb.width()) + " /Height " +
            std::to_string(rgb.height()) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
            std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        std::string("<< /Title (") + PRINT_JOB_NAME + ") /Producer (Orvalis) >>",
    };
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        std::string o = std::to_string(off);
        pdf += std::string(10 - o.size(), '0') + o + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace

bool is_winprint_available() { return true; }  // libcups is linked into the program
std::string get_winprint_error() { return {}; }

std::vector<std::string> list_printers() {
    std::vector<std::string> names;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    if (count == 0 && !ipp_ok(cupsLastError()) && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
        common::diag(common::Tag::Print, "Не удалось получить список принтеров: " + last_error());
        return names;
    }
    for (int i = 0; i < count; ++i) {
        if (!dests[i].instance) names.emplace_back(dests[i].name);
    }
    cupsFreeDests(count, dests);
    return names;
}

std::string get_default_printer() {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest) return {};
    std::string name = dest->name ? dest->name : "";
    cupsFreeDests(1, dest);
    return name;
}

ResultPair print_image(const QImage& label, const std::string& printer_name) {
    if (!is_winprint_available())
        return {false, "Модуль печати (CUPS) не загружен: " + get_winprint_error()};
    if (printer_name.empty()) return {false, "Принтер не выбран"};
    if (label.isNull()) return {false, "Ошибка печати: пустое изображение этикетки"};

    std::string pdf;
    try {
        pdf = label_pdf(label);
    } catch (const std::exception& e) {
        return {false, std::string("Ошибка печати: ") + e.what()};
    }
    const char* printer = printer_name.c_str();
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, printer, PRINT_JOB_NAME, 0, nullptr);
    if (job <= 0) return {false, "Ошибка печати: " + last_error()};
    const auto fail = [&](std::string error) -> ResultPair {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, printer, job, 0);
        return {false, "Ошибка печати: " + error};
    };
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer, job, PRINT_JOB_NAME, CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE)
        return fail(last_error());
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data(), pdf.size()) !=
        HTTP_STATUS_CONTINUE) {
        cupsFinishDocument(CUPS_HTTP_DEFAULT, printer);
        return fail(last_error());
    }
    if (!ipp_ok(cupsFinishDocument(CUPS_HTTP_DEFAULT, printer))) return fail(last_error());
    return {true, "Отправлено на «" + printer_name + "»"};
}

}  // namespace orvalis::devices
