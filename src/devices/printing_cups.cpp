// Printing through CUPS: the label goes to the spooler as a one-page PDF
// whose page has exactly the label's size at its resolution and holds the
// bitmap losslessly. Every answer of libcups is checked (Qt's CUPS engine
// ignores the result of the submission, so a vanished printer would look
// like a success there). Every call goes over a connection of its own whose
// waits end at the call's limit (libcups' default connection waits for an
// answer as long as the server keeps the connection open).
#include "devices/printing.hpp"

#include <cups/cups.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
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

// A connection to the configured server whose every wait asks the limit
// whether to go on.
class Connection {
public:
    explicit Connection(const PrintLimit& limit) : limit_(limit) {
        using namespace std::chrono;
        const auto left = duration_cast<milliseconds>(limit.deadline - steady_clock::now()).count();
        if (left <= 0 || limit.cancelled()) return;
        int never = 0;
        errno = 0;
        http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             static_cast<int>(std::min<long long>(left, 600'000)), &never);
        if (http_)
            httpSetTimeout(http_, WAIT_STEP_SEC, &Connection::keep_waiting, this);
        else
            connect_error_ = std::string("нет связи с сервером печати ") + cupsServer() +
                             (errno ? std::string(": ") + std::strerror(errno) : std::string());
    }
    ~Connection() {
        if (http_) httpClose(http_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    http_t* http() const { return http_; }
    // The limit ended a wait (or the connection was never tried).
    bool cut_short() const { return cut_short_ || (!http_ && (limit_.cancelled() || limit_.expired())); }
    // The reason of the last failure: the limit's, the connection's or the spooler's own.
    std::string failure() const {
        if (cut_short()) return limit_.reason();
        return http_ ? last_error() : connect_error_;
    }

private:
    static constexpr double WAIT_STEP_SEC = 0.2;

    static int keep_waiting(http_t*, void* self) {
        auto* c = static_cast<Connection*>(self);
        if (c->limit_.cancelled() || c->limit_.expired()) {
            c->cut_short_ = true;
            return 0;
        }
        return 1;
    }

    PrintLimit limit_;
    http_t* http_ = nullptr;
    bool cut_short_ = false;
    std::string connect_error_;
};

// The job that the document goes into, asked for over `http` (cupsCreateJob
// would first look the printer up over libcups' default connection, which
// waits without a limit); 0 when refused, with the spooler's error.
int create_job(http_t* http, const char* printer) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     printer);
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, PRINT_JOB_NAME);
    const std::string resource = std::string("/printers/") + printer;
    ipp_t* response = cupsDoRequest(http, request, resource.c_str());  // frees the request
    int job = 0;
    if (response && ipp_ok(cupsLastError())) {
        if (ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) job = ippGetInteger(id, 0);
    }
    ippDelete(response);
    return job;
}

}  // namespace

bool is_winprint_available() { return true; }  // libcups is linked into the program
std::string get_winprint_error() { return {}; }

std::vector<std::string> list_printers() {
    std::vector<std::string> names;
    const Connection connection(PrintLimit::after(PRINTER_LIST_TIME_LIMIT));
    cups_dest_t* dests = nullptr;
    const int count = connection.http() ? cupsGetDests2(connection.http(), &dests) : 0;
    if (!connection.http() || connection.cut_short() ||
        (count == 0 && !ipp_ok(cupsLastError()) && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)) {
        if (count > 0) cupsFreeDests(count, dests);
        common::diag(common::Tag::Print, "Не удалось получить список принтеров: " + connection.failure());
        return names;
    }
    for (int i = 0; i < count; ++i) {
        if (!dests[i].instance) names.emplace_back(dests[i].name);
    }
    cupsFreeDests(count, dests);
    return names;
}

std::string get_default_printer() {
    const Connection connection(PrintLimit::after(PRINTER_LIST_TIME_LIMIT));
    if (!connection.http()) return {};
    cups_dest_t* dest = cupsGetNamedDest(connection.http(), nullptr, nullptr);
    if (!dest) return {};
    std::string name = dest->name ? dest->name : "";
    cupsFreeDests(1, dest);
    return name;
}

ResultPair print_image(const QImage& label, const std::string& printer_name, const PrintLimit& limit) {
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
    const Connection connection(limit);
    http_t* http = connection.http();
    if (!http) return {false, "Ошибка печати: " + connection.failure()};
    const char* printer = printer_name.c_str();
    const int job = create_job(http, printer);
    if (job <= 0) return {false, "Ошибка печати: " + connection.failure()};
    const auto fail = [&]() -> ResultPair {
        const std::string error = "Ошибка печати: " + connection.failure();
        // The job is withdrawn over a connection of its own: this one may
        // be in the middle of a request the limit cut off.
        const Connection cleanup(PrintLimit::after(std::chrono::seconds(2)));
        if (cleanup.http()) cupsCancelJob2(cleanup.http(), printer, job, 0);
        return {false, error};
    };
    if (cupsStartDocument(http, printer, job, PRINT_JOB_NAME, CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE)
        return fail();
    if (cupsWriteRequestData(http, pdf.data(), pdf.size()) != HTTP_STATUS_CONTINUE) {
        if (!connection.cut_short()) cupsFinishDocument(http, printer);
        return fail();
    }
    if (!ipp_ok(cupsFinishDocument(http, printer)) || connection.cut_short()) return fail();
    return {true, "Отправлено на «" + printer_name + "»"};
}

}  // namespace orvalis::devices
