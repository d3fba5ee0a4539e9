// Printer output through a real spooler: a cupsd of the test's own.
#include <gtest/gtest.h>

#include <future>

#include "devices/cups_server.hpp"
#include "devices/device_test_support.hpp"
#include "devices/label_render.hpp"
#include "devices/printing.hpp"
#include "recognition/pdf_document.hpp"
#include "support/test_support.hpp"

namespace orvalis::devices {
namespace {
using namespace std::chrono_literals;
using test::CupsServer;
using test::LogCapture;

const std::string GS = "\x1d";
// The separator is a string of its own because a hex escape takes every hex digit that follows: in
// one literal, \x1d and the 93d after it would be read as a single value too large for a char.
const std::string CODE = "0104603726000023215zZ8jLM" + GS + "93dGVz";

// Every test has a spooler of its own, started before it and stopped after it.
class Printing : public ::testing::Test {
protected:
    CupsServer server;
    CupsServer& cups() { return server; }
    int job_count() { return static_cast<int>(server.jobs().size()); }
};

// QImage only borrows the pixels it is given, so copy() makes an image that outlives img, which is
// a temporary at the calls below. The stride assumes tightly packed rows, and RGB888 reads three
// bytes a pixel.
QImage to_qimage(const recognition::Image& img) {
    return QImage(img.pixels.data(), img.width, img.height, img.width * img.channels, QImage::Format_RGB888).copy();
}

// Waits for the queue's output file to hold a whole PDF.
std::string wait_output(const std::filesystem::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        // On failure file_size returns the largest uintmax_t, which passes the size test, so a
        // file that isn't there yet is ruled out by ec alone.
        if (std::filesystem::file_size(file, ec) > 0 && !ec) {
            const std::string data = test::read_file(file);
            // The file can be seen while it is still being written; the end marker tells a
            // finished PDF from a partial one.
            if (data.find("%%EOF") != std::string::npos) return data;
        }
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

TEST_F(Printing, AvailableWithoutAReason) {
    EXPECT_TRUE(is_winprint_available());
    EXPECT_EQ(get_winprint_error(), "");
}

TEST_F(Printing, ListsTheSpoolersQueuesAndItsDefault) {
    EXPECT_TRUE(list_printers().empty());
    EXPECT_EQ(get_default_printer(), "");
    cups().add_queue("Label_58");
    cups().add_queue("Office");
    const auto printers = list_printers();
    EXPECT_EQ(printers, (std::vector<std::string>{"Label_58", "Office"}));
    EXPECT_EQ(get_default_printer(), "");
    cups().set_default("Office");
    EXPECT_EQ(get_default_printer(), "Office");
}

// Follows one label the whole way: the returned message, the job the spooler recorded, the PDF it
// wrote and the pixels of that PDF. The ASSERTs stop the test where later steps would have nothing
// to work on.
TEST_F(Printing, PrintCodeSpoolsOneLabelPageWhoseSymbolReadsBack) {
    const auto out = cups().add_queue("Label_58");
    const auto [ok, message] = print_code(CODE, "Label_58");
    EXPECT_TRUE(ok) << message;
    EXPECT_EQ(message, "Отправлено на «Label_58»");
    const auto jobs = cups().jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, "Tessarin DataMatrix label");
    EXPECT_EQ(jobs[0].printer, "Label_58");
    EXPECT_TRUE(cups().wait_completed(jobs[0].id, 20s));

    const std::string pdf = wait_output(out);
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
    const recognition::PdfDocument doc(out.string());
    ASSERT_EQ(doc.page_count(), 1);
    // At the label's own resolution the page is the label's 464 × 320 pixels (58 × 40 mm).
    const QImage page = to_qimage(recognition::render_page(doc.load_page(0), 203.0 / 72.0));
    // 58 mm / 25.4 × 203 is 463.5, rounded to 464, and 40 mm gives 319.7, rounded to 320. PDF
    // units are 1/72 inch, which is why the render scale is 203 / 72.
    EXPECT_EQ(page.width(), 464);
    EXPECT_EQ(page.height(), 320);
    EXPECT_EQ(test::read_datamatrix(page), CODE);
    // Rendered back at the label's resolution, the page is the label's bitmap.
    const QImage label = render_label(CODE);
    // Counts pixels whose grey differs by more than 64 levels. Fewer than 50 of the 148,480 may do
    // so, which leaves room for rounding at edges but not for a shifted or rescaled symbol.
    int differing = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 464; ++x) differing += std::abs(qGray(page.pixel(x, y)) - qGray(label.pixel(x, y))) > 64;
    EXPECT_LT(differing, 50);
}

TEST_F(Printing, TemplateResolutionGivesThePageItsDesignedSize) {
    const auto out = cups().add_queue("Label_300");
    test::TempDir dir;
    const auto path = dir.path() / "wide.json";
    // The template's 300 dpi must reach the page size: 50.8 mm is 600 pixels at 300 dpi, and 600 ×
    // 72 / 300 is 144 points. Taken at 203 dpi, the same 600 pixels would make about 213 points.
    test::write_file(path, R"({"page": {"width_mm": 50.8, "height_mm": 25.4, "dpi": 300},
        "elements": [{"type": "datamatrix", "x_mm": 2, "y_mm": 2, "width_mm": 20, "height_mm": 20}]})");
    ASSERT_TRUE(print_code(CODE, "Label_300", path.string()).first);
    const std::string pdf = wait_output(out);
    ASSERT_FALSE(pdf.empty());
    const recognition::PdfDocument doc(out.string());
    const QImage page = to_qimage(recognition::render_page(doc.load_page(0), 1.0));
    EXPECT_EQ(page.width(), 144);  // 2 × 1 inch
    EXPECT_EQ(page.height(), 72);
    // At scale 1.0 the 20 mm symbol is only about 57 pixels wide; at 300 dpi it has about 236, so
    // the code is read from this second rendering.
    const QImage sharp = to_qimage(recognition::render_page(doc.load_page(0), 300.0 / 72.0));
    EXPECT_EQ(test::read_datamatrix(sharp), CODE);
}

TEST_F(Printing, EmptyPrinterNameNeverReachesTheSpooler) {
    cups().add_queue("Label_58");
    const int before = job_count();
    EXPECT_EQ(print_image(render_label(CODE), ""), (ResultPair{false, "Принтер не выбран"}));
    EXPECT_EQ(print_code(CODE, ""), (ResultPair{false, "Принтер не выбран"}));
    EXPECT_EQ(job_count(), before);
}

TEST_F(Printing, UnknownPrinterGivesTheSpoolersTextAndLeavesNoJob) {
    cups().add_queue("Label_58");
    const auto [ok, message] = print_code(CODE, "No_Such_Printer");
    EXPECT_FALSE(ok);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The spooler's own text isn't fixed, only that some follows.
    EXPECT_EQ(message.rfind("Ошибка печати: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Ошибка печати: ").size());
    EXPECT_EQ(job_count(), 0);
}

TEST_F(Printing, PrinterRemovedBetweenListingAndPrintingIsAnError) {
    cups().add_queue("Gone_Soon");
    ASSERT_EQ(list_printers(), std::vector<std::string>{"Gone_Soon"});
    cups().remove_queue("Gone_Soon");
    const auto [ok, message] = print_code(CODE, "Gone_Soon");
    EXPECT_FALSE(ok);
    EXPECT_EQ(message.rfind("Ошибка печати: ", 0), 0u) << message;
    // The program goes on: the next print to a real queue works.
    cups().add_queue("Label_58");
    EXPECT_TRUE(print_code(CODE, "Label_58").first);
}

TEST_F(Printing, MissingTemplateFilePrintsTheBuiltInLabelAfterItsLogLine) {
    const auto out = cups().add_queue("Label_58");
    LogCapture log;
    // A template that can't be opened is no failure: print_code still returns true, and the
    // 464-pixel width below is that of the built-in 58 mm label.
    const auto [ok, message] = print_code(CODE, "Label_58", "/nonexistent/template.json");
    EXPECT_TRUE(ok) << message;
    EXPECT_TRUE(log.has_line_starting("[PRINT] Не загрузить шаблон /nonexistent/template.json: "));
    ASSERT_FALSE(wait_output(out).empty());
    const recognition::PdfDocument doc(out.string());
    EXPECT_EQ(recognition::render_page(doc.load_page(0), 203.0 / 72.0).width, 464);
}

// Unlike a missing file, a template that loads but holds a bad value throws TemplateError instead
// of returning a false pair, so callers have to catch it.
TEST_F(Printing, BrokenTemplateValueFailsBeforeTheSpooler) {
    cups().add_queue("Label_58");
    test::TempDir dir;
    const auto path = dir.path() / "bad.json";
    test::write_file(path, R"({"elements": [{"type": "text", "content": "x", "color": "blue"}]})");
    EXPECT_THROW(print_code(CODE, "Label_58", path.string()), TemplateError);
    EXPECT_THROW(print_code(CODE, "", path.string()), TemplateError);  // rendering comes first
    EXPECT_EQ(job_count(), 0);
}

TEST_F(Printing, TwoThreadsPrintAtOnce) {
    cups().add_queue("Label_58");
    // launch::async forces a thread of its own for each call; the default policy could defer both
    // to get() and run them one after the other.
    auto a = std::async(std::launch::async, [] { return print_code(CODE, "Label_58"); });
    auto b = std::async(std::launch::async, [] { return print_code("0104600000000001", "Label_58"); });
    EXPECT_TRUE(a.get().first);
    EXPECT_TRUE(b.get().first);
    EXPECT_EQ(job_count(), 2);
}

TEST_F(Printing, UnreachableSpoolerGivesEmptyListsAndAnErrorPair) {
    test::TempDir dir;
    // The fixture's spooler still runs; pointing the variable at a socket path that doesn't exist
    // is what makes it unreachable for the new thread.
    test::ScopedEnv env("CUPS_SERVER", (dir.path() / "no.sock").c_str());
    LogCapture log;
    // A new thread reads CUPS_SERVER afresh.
    auto result = std::async(std::launch::async, [] {
        return std::make_tuple(list_printers(), get_default_printer(), print_code(CODE, "Label_58"));
    }).get();
    EXPECT_TRUE(std::get<0>(result).empty());
    EXPECT_EQ(std::get<1>(result), "");
    EXPECT_FALSE(std::get<2>(result).first);
    EXPECT_EQ(std::get<2>(result).second.rfind("Ошибка печати: ", 0), 0u) << std::get<2>(result).second;
    EXPECT_TRUE(log.has_line_starting("[PRINT] Не удалось получить список принтеров: "));
}

// A print server that takes the connection and never answers: every print
// ends at its limit, or at once when it is cancelled, with the reason.
TEST(PrintLimits, ASilentPrintServerHoldsAPrintOnlyUntilItsLimitOrItsCancel) {
    test::SilentPrintServer silent;
    // Written here and read by the printing thread through the pointer in PrintLimit, so it must
    // be atomic and outlive the print.
    std::atomic<bool> cancel{false};
    // The last row's limit is negative, already over when the print starts; its text still says 1
    // s, not -1.
    const struct {
        const char* what;
        PrintLimit limit;
        bool cancel_soon;
        std::string message;
    } cases[] = {
        {"the limit passes", PrintLimit::after(1s), false, "Ошибка печати: сервер печати не ответил за 1 с"},
        {"cancelled while waiting", PrintLimit::after(60s, &cancel), true, "Ошибка печати: печать прервана"},
        {"the limit passed before the print", PrintLimit::after(-1s), false,
         "Ошибка печати: сервер печати не ответил за 1 с"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cancel = false;
        const auto start = std::chrono::steady_clock::now();
        auto print = std::async(std::launch::async, [&] { return print_code(CODE, "Label_58", "", c.limit); });
        if (c.cancel_soon) {
            // The pause lets the print get as far as waiting for the server, so that the cancel
            // interrupts a wait under way.
            std::this_thread::sleep_for(300ms);
            cancel = true;
        }
        // The bounded wait comes before get(), which would block without a limit. 20 s is well
        // under the 60 s of the cancelled row, so that row passes only if the flag ends the print.
        ASSERT_EQ(print.wait_for(20s), std::future_status::ready) << "the print never ended";
        EXPECT_EQ(print.get(), (ResultPair{false, c.message}));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }
    // Listing the printers gives up the same way, with its log line.
    LogCapture log;
    // No limit is passed here, so the listing's own 5 s applies, as the expected log line shows.
    auto listed = std::async(std::launch::async, [] { return list_printers(); });
    ASSERT_EQ(listed.wait_for(20s), std::future_status::ready) << "the listing never ended";
    EXPECT_TRUE(listed.get().empty());
    EXPECT_TRUE(log.has_line_starting("[PRINT] Не удалось получить список принтеров: сервер печати не ответил за 5 с"))
        << log.lines().size();
}

}  // namespace
}  // namespace orvalis::devices
