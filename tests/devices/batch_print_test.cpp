// Labels of many codes through a real spooler (a cupsd of the test's own):
// one job per copy in order, a queue that goes away, a stop, a template that
// cannot be used.
#include <gtest/gtest.h>

#include <future>

#include "devices/batch_print.hpp"
#include "devices/cups_server.hpp"
#include "devices/device_test_support.hpp"
#include "devices/label_render.hpp"
#include "devices/printing.hpp"
#include "support/test_support.hpp"

namespace orvalis::devices {
namespace {
using namespace std::chrono_literals;
using test::CupsServer;

const std::string GS = "\x1d";
const std::vector<std::string> CODES = {"0104603726000023215zZ8jLM" + GS + "93dGVz", "0104600000000001",
                                        "0104607000100000215" + GS + "93Zx9/"};

// One progress call as the batch made it.
struct Call {
    std::size_t index;
    int copy;
    bool ok;
    std::size_t done, total;
    bool operator==(const Call&) const = default;
};

// The calls of a batch of `codes` × `copies` in which every label is printed.
std::vector<Call> all_printed(std::size_t codes, int copies, std::size_t first = 0) {
    std::vector<Call> calls;
    for (std::size_t i = 0; i < codes; ++i)
        for (int c = 1; c <= copies; ++c)
            calls.push_back({i, c, true, calls.size() + 1 + first, codes * copies});
    return calls;
}

class BatchPrint : public ::testing::Test {
protected:
    CupsServer cups;
    std::filesystem::path out = cups.add_queue("Label_58");
    std::vector<Call> calls;

    // A progress callback that records each call, then does `then` (may be empty).
    BatchProgress record(std::function<void(const BatchLabelResult&)> then = {}) {
        return [this, then](const BatchLabelResult& r, std::size_t done, std::size_t total) {
            calls.push_back({r.index, r.copy, r.ok, done, total});
            if (then) then(r);
        };
    }
};

TEST_F(BatchPrint, EachCopyOfEachCodeIsAJobOfItsOwnInOrder) {
    std::vector<std::optional<std::string>> printed;
    const BatchPrintSummary summary =
        print_batch(CODES, {"Label_58", "", 2}, nullptr, record([&](const BatchLabelResult& r) {
                        EXPECT_EQ(r.code, CODES[r.index]);
                        EXPECT_EQ(r.message, "Отправлено на «Label_58»");
                        // The job is there when its label is reported, and it holds that label.
                        EXPECT_EQ(cups.jobs().size(), calls.size());
                        printed.push_back(test::newest_printed_label(cups, out));
                    }));
    EXPECT_EQ(calls, all_printed(3, 2));
    EXPECT_EQ(printed, (std::vector<std::optional<std::string>>{CODES[0], CODES[0], CODES[1], CODES[1], CODES[2],
                                                                CODES[2]}));
    EXPECT_EQ(summary.labels_total, 6u);
    EXPECT_EQ(summary.printed, 6u);
    EXPECT_EQ(summary.failed, 0u);
    EXPECT_FALSE(summary.stopped);
    EXPECT_TRUE(summary.failures.empty());
    for (const auto& job : cups.jobs()) {
        EXPECT_EQ(job.printer, "Label_58");
        EXPECT_EQ(job.title, PRINT_JOB_NAME);
    }
}

// The queue removed after the third label (the second code's first copy):
// every later label fails with what the spooler says of the queue now.
TEST_F(BatchPrint, AQueueRemovedHalfwayFailsTheRestWithTheSpoolersReason) {
    std::vector<test::SpooledJob> jobs_before_removal;
    const BatchPrintSummary summary = print_batch(CODES, {"Label_58", "", 2}, nullptr, record([&](const BatchLabelResult&) {
                                                      if (calls.size() != 3) return;
                                                      jobs_before_removal = cups.jobs();
                                                      cups.remove_queue("Label_58");
                                                  }));
    const std::string reason = print_image(render_label(CODES[0]), "Label_58").second;
    ASSERT_EQ(reason.rfind("Ошибка печати: ", 0), 0u) << reason;
    std::vector<Call> expected = all_printed(3, 2);
    for (std::size_t i = 3; i < expected.size(); ++i) expected[i].ok = false;
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(summary.printed, 3u);
    EXPECT_EQ(summary.failed, 3u);
    EXPECT_FALSE(summary.stopped);
    EXPECT_EQ(summary.not_tried(), 0u);
    ASSERT_EQ(summary.failures.size(), 3u);
    const std::pair<std::size_t, int> failed[] = {{1, 2}, {2, 1}, {2, 2}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(summary.failures[i].index, failed[i].first);
        EXPECT_EQ(summary.failures[i].copy, failed[i].second);
        EXPECT_EQ(summary.failures[i].code, CODES[failed[i].first]);
        EXPECT_FALSE(summary.failures[i].ok);
        EXPECT_EQ(summary.failures[i].message, reason);
    }
    // The spooler drops a removed queue's jobs; none came after the three.
    ASSERT_EQ(jobs_before_removal.size(), 3u);
    int newest = 0;
    for (const auto& job : jobs_before_removal) newest = std::max(newest, job.id);
    for (const auto& job : cups.jobs()) EXPECT_LE(job.id, newest);
}

// A stop set after `after` labels (before the batch when 0): nothing more is
// tried, and the summary says so unless nothing was left.
TEST_F(BatchPrint, AStopEndsTheBatchBeforeTheNextLabel) {
    const struct {
        std::size_t after;
        bool stopped;
    } cases[] = {{0, true}, {1, true}, {2, true}, {5, true}, {6, false}};
    std::size_t jobs_before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        calls.clear();
        std::atomic<bool> stop{c.after == 0};
        const BatchPrintSummary summary = print_batch(CODES, {"Label_58", "", 2}, &stop, record([&](const BatchLabelResult&) {
                                                          if (calls.size() == c.after) stop = true;
                                                      }));
        std::vector<Call> expected = all_printed(3, 2);
        expected.resize(c.after);
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(summary.printed, c.after);
        EXPECT_EQ(summary.failed, 0u);
        EXPECT_EQ(summary.not_tried(), 6 - c.after);
        EXPECT_EQ(summary.stopped, c.stopped);
        EXPECT_EQ(cups.jobs().size(), jobs_before + c.after);
        jobs_before = cups.jobs().size();
    }
}

// A code that has no label fails each of its copies with the reason, and
// the codes after it print.
TEST_F(BatchPrint, ACodeWithoutALabelFailsItsCopiesAndTheBatchGoesOn) {
    const std::vector<std::string> codes = {CODES[0], "", CODES[1]};
    std::string reason;
    try {
        render_label("");
    } catch (const std::invalid_argument& e) {
        reason = e.what();
    }
    ASSERT_FALSE(reason.empty());
    const BatchPrintSummary summary = print_batch(codes, {"Label_58", "", 2}, nullptr, record());
    std::vector<Call> expected = all_printed(3, 2);
    expected[2].ok = expected[3].ok = false;
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(summary.printed, 4u);
    EXPECT_EQ(summary.failed, 2u);
    ASSERT_EQ(summary.failures.size(), 2u);
    for (const auto& f : summary.failures) {
        EXPECT_EQ(f.index, 1u);
        EXPECT_EQ(f.message, reason);
    }
    EXPECT_EQ(cups.jobs().size(), 4u);
}

// A template that cannot be used is told before any job, whether or not
// the code is what brings its fault to light; so is a count of copies
// below 1.
TEST_F(BatchPrint, WhatCannotWorkIsRefusedBeforeAnyJob) {
    test::TempDir dir;
    const char* templates[] = {
        R"({"elements": [{"type": "text", "content": "x", "color": "blue"}]})",
        R"({"elements": [{"type": "text", "source": "code_short", "size_pt": "big"}]})",
        R"({"page": {"dpi": 0}})",
    };
    for (const char* text : templates) {
        SCOPED_TRACE(text);
        const auto path = dir.path() / "bad.json";
        test::write_file(path, text);
        EXPECT_THROW(print_batch(CODES, {"Label_58", path.string(), 1}, nullptr, record()), TemplateError);
    }
    for (int copies : {0, -1}) EXPECT_THROW(print_batch(CODES, {"Label_58", "", copies}, nullptr, record()), std::invalid_argument);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(cups.jobs().size(), 0u);
}

// The window runs a batch on a worker thread and stops it from its own: a
// print server that never answers holds the label in hand only until the
// stop, which cuts it short; no later label is tried.
TEST(BatchPrintStop, AStopFromAnotherThreadCutsTheLabelInHandShort) {
    test::SilentPrintServer silent;
    std::atomic<bool> stop{false};
    std::vector<BatchLabelResult> reported;
    auto batch = std::async(std::launch::async, [&] {
        return print_batch(CODES, {"Label_58", "", 2}, &stop,
                           [&](const BatchLabelResult& r, std::size_t, std::size_t) { reported.push_back(r); });
    });
    ASSERT_TRUE(silent.wait_client(20s));
    stop = true;
    ASSERT_EQ(batch.wait_for(20s), std::future_status::ready) << "the batch never ended";
    const BatchPrintSummary summary = batch.get();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].index, 0u);
    EXPECT_EQ(reported[0].copy, 1);
    EXPECT_FALSE(reported[0].ok);
    EXPECT_EQ(reported[0].message, "Ошибка печати: печать прервана");
    EXPECT_EQ(summary.printed, 0u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.not_tried(), 5u);
    EXPECT_TRUE(summary.stopped);
}

}  // namespace
}  // namespace orvalis::devices
