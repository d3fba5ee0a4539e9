// Which runs the paths a user gives make, on the command line and in the window.
#include <gtest/gtest.h>

#include "runs/run_plan.hpp"
#include "support/test_support.hpp"

namespace orvalis::runs {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// labels/ (b.pdf, a.PDF, notes.txt, inner/c.pdf), more/ (d.pdf), empty/,
// one.pdf, two.Pdf, notes.txt.
class Paths : public ::testing::Test {
protected:
    // Every file gets the same PDF header, notes.txt included, so the plans can tell files apart
    // by name alone. create_directories also makes the parent, which is how "labels/inner" brings
    // labels/ with it.
    void SetUp() override {
        for (const char* folder : {"labels/inner", "more", "empty"}) fs::create_directories(dir_.path() / folder);
        for (const char* name : {"labels/b.pdf", "labels/a.PDF", "labels/notes.txt", "labels/inner/c.pdf",
                                 "more/d.pdf", "one.pdf", "two.Pdf", "notes.txt"})
            test::write_file(dir_.path() / name, "%PDF-1.4\n");
    }
    // Expected paths are built as strings from the same base folder that the plan is given,
    // because the tests compare paths character by character.
    std::string at(const std::string& name) const { return (dir_.path() / name).string(); }

    TempDir dir_;
};

// The list of PDFs is compared in order, so a plan with the right files in another order does not
// count as the same.
bool same(const PlannedRun& a, const PlannedRun& b) { return a.kind == b.kind && a.path == b.path && a.pdfs == b.pdfs; }

// Text for failure messages only. An absent run is printed as "nothing", which lets the window
// test print both sides without checking them first.
std::string shown(const std::optional<PlannedRun>& run) {
    if (!run) return "nothing";
    std::string s = (run->kind == RunKind::Pdf ? "Pdf " : "Folder ") + run->path + " [";
    for (const auto& p : run->pdfs) s += p + " ";
    return s + "]";
}

TEST_F(Paths, CommandLineMakesARunOfEachPathAndRefusesMissingOnes) {
    // Five paths go in and four runs come out, in the order given: the missing gone.pdf moves to
    // the refused list and leaves no gap among the runs.
    const RunPlan plan = plan_runs({at("labels"), at("one.pdf"), at("notes.txt"), at("gone.pdf"), at("empty")});
    // The folder's run lists a.PDF before b.pdf, so the extension's case does not matter. It
    // leaves out notes.txt and inner/c.pdf: other files are skipped and subfolders are not
    // entered.
    const std::vector<PlannedRun> expected = {
        {RunKind::Folder, at("labels"), {at("labels/a.PDF"), at("labels/b.pdf")}},
        {RunKind::Pdf, at("one.pdf"), {at("one.pdf")}},
        {RunKind::Pdf, at("notes.txt"), {at("notes.txt")}},  // fails with its reason when read
        {RunKind::Folder, at("empty"), {}},
    };
    // The loop below indexes plan.runs by the expected size, so a differing size has to end the
    // test here.
    ASSERT_EQ(plan.runs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(same(plan.runs[i], expected[i])) << i << ": " << shown(plan.runs[i]);
    ASSERT_EQ(plan.refused.size(), 1u);
    EXPECT_EQ(plan.refused[0].path, at("gone.pdf"));
    EXPECT_EQ(plan.refused[0].reason, "путь не найден");
    // Two PDFs from labels/, one for one.pdf, one for notes.txt (a path named directly counts
    // whatever its extension) and none for empty/: 2 + 1 + 1 + 0 = 4.
    EXPECT_EQ(plan.pdf_count(), 4);
}

TEST_F(Paths, NothingGivenIsAnEmptyPlan) {
    const RunPlan plan = plan_runs({});
    EXPECT_TRUE(plan.runs.empty());
    EXPECT_TRUE(plan.refused.empty());
    EXPECT_EQ(plan.pdf_count(), 0);
}

// However many paths are handed over, the window gets at most one run. Unlike on the command line,
// a file without a PDF extension is refused here, and a folder without PDFs is refused when
// something else can be read.
TEST_F(Paths, WhatIsHandedToTheWindow) {
    using Refused = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* name;
        std::vector<std::string> handed;
        // Empty when nothing handed over can be run; the reasons are then in `refused`, except
        // when nothing was handed over at all.
        std::optional<PlannedRun> run;
        Refused refused;
    } cases[] = {
        {"a folder", {at("labels")}, PlannedRun{RunKind::Folder, at("labels"), {at("labels/a.PDF"), at("labels/b.pdf")}}, {}},
        {"a folder without PDFs", {at("empty")}, PlannedRun{RunKind::Folder, at("empty"), {}}, {}},
        {"one PDF", {at("one.pdf")}, PlannedRun{RunKind::Pdf, at("one.pdf"), {at("one.pdf")}}, {}},
        {"a PDF in another case", {at("two.Pdf")}, PlannedRun{RunKind::Pdf, at("two.Pdf"), {at("two.Pdf")}}, {}},
        {"several PDFs, in the order handed, named after the first one's folder",
         {at("two.Pdf"), at("more/d.pdf"), at("one.pdf")},
         PlannedRun{RunKind::Folder, dir_.path().string(), {at("two.Pdf"), at("more/d.pdf"), at("one.pdf")}}, {}},
        {"a PDF among other files", {at("notes.txt"), at("one.pdf")},
         PlannedRun{RunKind::Pdf, at("one.pdf"), {at("one.pdf")}}, {{at("notes.txt"), "не PDF и не папка"}}},
        {"a folder beside PDFs: all of them, named after the folder", {at("one.pdf"), at("more"), at("two.Pdf")},
         PlannedRun{RunKind::Folder, at("more"), {at("one.pdf"), at("more/d.pdf"), at("two.Pdf")}}, {}},
        {"two folders, and a PDF of one of them given again", {at("labels"), at("labels/b.pdf"), at("more")},
         PlannedRun{RunKind::Folder, at("labels"), {at("labels/a.PDF"), at("labels/b.pdf"), at("more/d.pdf")}}, {}},
        {"a folder without PDFs beside one with", {at("empty"), at("more")},
         PlannedRun{RunKind::Folder, at("empty"), {at("more/d.pdf")}}, {{at("empty"), "в папке нет PDF файлов"}}},
        {"a path with a trailing slash and a dot", {at("more") + "/./"},
         PlannedRun{RunKind::Folder, at("more"), {at("more/d.pdf")}}, {}},
        {"only other files", {at("notes.txt"), at("labels/notes.txt")}, std::nullopt,
         {{at("notes.txt"), "не PDF и не папка"}, {at("labels/notes.txt"), "не PDF и не папка"}}},
        {"a missing PDF", {at("gone.pdf")}, std::nullopt, {{at("gone.pdf"), "путь не найден"}}},
        {"nothing", {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowPlan plan = plan_window_run(c.handed);
        // Stops this test when just one side has a run, because the comparison below dereferences
        // both.
        ASSERT_EQ(plan.run.has_value(), c.run.has_value()) << shown(plan.run);
        if (plan.run) {
            EXPECT_TRUE(same(*plan.run, *c.run)) << shown(plan.run) << " instead of " << shown(c.run);
        }
        // Copied into plain pairs so that the whole list, its order included, can be compared and
        // printed by the test library.
        Refused refused;
        for (const auto& r : plan.refused) refused.emplace_back(r.path, r.reason);
        EXPECT_EQ(refused, c.refused);
    }
}

}  // namespace
}  // namespace orvalis::runs
