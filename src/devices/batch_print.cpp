/*
 * Prints a batch of codes one label at a time and tallies the outcome. The template is loaded and
 * tried first, then each code is drawn once and its image, or the reason it has none, serves all
 * its copies. Both outcomes pass through the same counting, failure list and progress call.
 */
#include "devices/batch_print.hpp"

#include <QImage>

#include <stdexcept>

#include "common/json_text.hpp"
#include "devices/label_render.hpp"
#include "devices/label_template.hpp"
#include "devices/printing.hpp"

namespace orvalis::devices {
namespace {

// A marking code with every kind of part a template may show: drawn once
// before the batch, it meets every value of the template that any code would.
const std::string SAMPLE_CODE = "0104600000000001215AbCdE\x1d" "93dGVz";

}  // namespace

BatchPrintSummary print_batch(const std::vector<std::string>& codes, const BatchPrintOptions& options,
                              const std::atomic<bool>* stop, const BatchProgress& progress) {
    if (options.copies < 1)
        throw std::invalid_argument("число копий должно быть не меньше 1, а не " + std::to_string(options.copies));
    const common::Json label_template = load_template(options.template_path);
    (void)render_label(SAMPLE_CODE, label_template);

    BatchPrintSummary summary;
    const auto copies = static_cast<std::size_t>(options.copies);
    summary.labels_total = codes.size() * copies;
    const auto stopped = [stop] { return stop && stop->load(); };

    // One object is reused for every label, so each field is set again per copy, and a failure is
    // stored as a copy of it.
    BatchLabelResult result;
    for (std::size_t i = 0; i < codes.size() && !summary.stopped; ++i) {
        if (stopped()) {
            summary.stopped = true;
            break;
        }
        QImage label;
        std::string refusal;
        // A drawing error is kept as text instead of leaving the loop, so one bad code costs only
        // its own copies.
        try {
            label = render_label(codes[i], label_template);
        } catch (const TemplateError& e) {
            refusal = std::string("Ошибка шаблона: ") + e.what();
        } catch (const std::exception& e) {
            refusal = e.what();
        }
        for (int copy = 1; copy <= options.copies; ++copy) {
            // Copy 1 was covered by the test at the top of the outer loop. This break leaves only
            // the inner loop; the outer condition then sees `stopped`. With 3 codes of 2 copies, a
            // stop noticed here on the second code leaves 3 labels tried and 3 not tried.
            if (copy > 1 && stopped()) {
                summary.stopped = true;
                break;
            }
            result.index = i;
            result.code = codes[i];
            result.copy = copy;
            if (refusal.empty()) {
                auto [ok, message] = print_image(label, options.printer, PrintLimit::after(PRINT_JOB_TIME_LIMIT, stop));
                result.ok = ok;
                result.message = std::move(message);
            } else {
                result.ok = false;
                result.message = refusal;
            }
            if (result.ok) {
                ++summary.printed;
            } else {
                ++summary.failed;
                summary.failures.push_back(result);
            }
            // The counters have already moved, so the count passed includes this label.
            if (progress) progress(result, summary.printed + summary.failed, summary.labels_total);
        }
    }
    return summary;
}

}  // namespace orvalis::devices
