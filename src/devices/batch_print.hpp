// Labels of many codes printed in one go (a codes CSV sent to the label
// printer, orvalis-cli print): the template is read once, each code's label is
// drawn once and sent as one job per copy, one label after another on the
// calling thread. Nothing but the failures is kept, so a batch of any length
// takes the memory of one label.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace orvalis::devices {

struct BatchPrintOptions {
    std::string printer;
    std::string template_path;  // load_template: empty or unreadable gives the built-in template
    int copies = 1;             // labels of each code, at least 1
};

// One label tried: copy `copy` (from 1) of the code at `index` (from 0) of the batch.
struct BatchLabelResult {
    std::size_t index = 0;
    std::string code;
    int copy = 1;
    bool ok = false;
    // The spooler's answer (print_image: "Отправлено на «…»", "Ошибка печати: …"),
    // or why the code has no label ("пустой код — этикетка не создана").
    std::string message;
};

struct BatchPrintSummary {
    std::size_t labels_total = 0;  // codes × copies
    std::size_t printed = 0;       // accepted by the spooler
    std::size_t failed = 0;
    // `stop` ended the batch with labels left untried (they are not failures).
    bool stopped = false;
    std::vector<BatchLabelResult> failures;  // in the order tried

    std::size_t not_tried() const { return labels_total - printed - failed; }
};

// Called after every label tried, with the number of labels tried so far and
// the batch's total.
using BatchProgress = std::function<void(const BatchLabelResult& label, std::size_t done, std::size_t total)>;

// Prints `options.copies` labels of each code, in order: each label its own
// job, sent through print_image within PRINT_JOB_TIME_LIMIT, with `stop` (may
// be null) as the job's cancel flag. A code whose label cannot be drawn (an
// empty code, one too long for a symbol) fails each of its copies with the
// reason, and the batch goes on. Once `stop` is set no further label is
// tried: the one in hand is cut short ("печать прервана", a failure) and the
// summary says it stopped.
//
// The template is tried on a sample code before anything is sent: a template
// that cannot be used throws (TemplateError with its reason), as does a
// program without a QGuiApplication (std::runtime_error); copies below 1
// throw std::invalid_argument. `progress` (may be empty) is called on the
// calling thread; an exception from it ends the batch and goes to the caller.
// Uses no shared state of its own: batches may run on several threads at once.
BatchPrintSummary print_batch(const std::vector<std::string>& codes, const BatchPrintOptions& options,
                              const std::atomic<bool>* stop = nullptr, const BatchProgress& progress = {});

}  // namespace orvalis::devices
