// The window program's command line.
#include <gtest/gtest.h>

#include <QDir>

#include "app/command_line.hpp"

namespace orvalis::app {
namespace {

using Action = CommandLine::Action;

// One command line and what it must parse to; paths is empty for every action but Run, even when a
// path was given.
struct LineCase {
    const char* what;
    QStringList arguments;
    Action action;
    QStringList paths;
};

// Help must win over a bad option that stands before it, so parsing cannot stop at the first
// error. After -- even -h is a path.
TEST(WindowCommandLine, ReadsPathsHelpVersionAndRefusesUnknownOptions) {
    const std::vector<LineCase> cases = {
        {"nothing", {}, Action::Run, {}},
        {"one PDF", {"a.pdf"}, Action::Run, {"a.pdf"}},
        {"files and a folder, as a file manager passes them", {"/x/a.pdf", "/x/b.pdf", "/y"}, Action::Run,
         {"/x/a.pdf", "/x/b.pdf", "/y"}},
        {"help", {"--help"}, Action::Help, {}},
        {"short help after a path", {"a.pdf", "-h"}, Action::Help, {}},
        {"version", {"--version"}, Action::Version, {}},
        {"help wins over an unknown option before it", {"--bogus", "--help"}, Action::Help, {}},
        {"unknown option", {"a.pdf", "--bogus"}, Action::Error, {}},
        {"a lone dash is a name", {"-"}, Action::Run, {"-"}},
        {"after -- everything is a path", {"--", "-h", "--version", "-x.pdf"}, Action::Run,
         {"-h", "--version", "-x.pdf"}},
        {"empty arguments are skipped", {"", "a.pdf", ""}, Action::Run, {"a.pdf"}},
    };
    for (const auto& c : cases) {
        const CommandLine line = parse_command_line(c.arguments);
        EXPECT_EQ(line.action, c.action) << c.what;
        EXPECT_EQ(line.paths, c.paths) << c.what;
        // The error text is filled exactly when the action is Error.
        EXPECT_EQ(line.error.isEmpty(), c.action != Action::Error) << c.what;
    }
    // Of two unknown options, the first is the one named.
    EXPECT_EQ(parse_command_line({"--bogus", "--worse"}).error, "Неизвестный параметр: --bogus");
}

// Relative paths are resolved against base, so ../b.pdf becomes /home/u/b.pdf, and the %20 of a
// file URL becomes a space. A name starting with :/ would mean a built-in resource to Qt, so it
// must come out as a path under base.
TEST(WindowCommandLine, PathsBecomeTheUrlsOfADrop) {
    const QString base = "/home/u/docs";
    const QList<QUrl> urls = urls_of_paths(
        {"a.pdf", "../b.pdf", "/abs/c.pdf", "file:///abs/d%20e.pdf", "sub/./f.PDF", ":/orvalis/assets/logo.png"}, base);
    const QStringList expected = {"/home/u/docs/a.pdf", "/home/u/b.pdf",    "/abs/c.pdf",
                                  "/abs/d e.pdf",       "/home/u/docs/sub/f.PDF", "/home/u/docs/:/orvalis/assets/logo.png"};
    // Must stop the test on a mismatch, because the loop indexes expected by the positions of
    // urls.
    ASSERT_EQ(urls.size(), expected.size());
    for (qsizetype i = 0; i < urls.size(); ++i) {
        EXPECT_TRUE(urls[i].isLocalFile()) << i;
        EXPECT_EQ(urls[i].toLocalFile(), expected[i]) << i;
    }
}

TEST(WindowCommandLine, HelpAndVersionNameTheProgram) {
    // Compared whole, so a new version number has to be changed here too.
    EXPECT_EQ(version_text(), "orvalis 8.4\n");
    const std::string help = help_text();
    // With start position 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(help.rfind("Использование: orvalis [ПУТЬ...]\n", 0), 0u) << help;
    for (const char* part : {"--help", "--version", "orvalis-cli --help"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace orvalis::app
