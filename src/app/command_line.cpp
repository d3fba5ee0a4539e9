/*
 * Turns the program's arguments into an action with paths, and those paths into URLs. Parsing is
 * one pass that touches neither the disk nor the display, so it can run before the application
 * object exists. Paths stay as typed until urls_of_paths resolves them against a base folder.
 */
#include "app/command_line.hpp"

#include <QDir>

#include "ecosystem/ecosystem.hpp"

namespace orvalis::app {

CommandLine parse_command_line(const QStringList& arguments) {
    CommandLine c;
    bool options_ended = false;
    for (const QString& a : arguments) {
        if (options_ended) {
            // After "--" even "--help" is a path.
            if (!a.isEmpty()) c.paths << a;
        } else if (a == "--") {
            options_ended = true;
        } else if (a == "-h" || a == "--help") {
            // Help and version win over everything else on the line.
            return {CommandLine::Action::Help, {}, {}};
        } else if (a == "--version") {
            // Returns a fresh result, dropping any paths or error gathered so far.
            return {CommandLine::Action::Version, {}, {}};
        } else if (a.startsWith('-') && a.size() > 1) {
            // Only the first unknown option is reported, but the loop goes on so that a later
            // --help still wins: "-x -y" names -x, while "-x --help" gives Help. A lone "-" fails
            // the length test above and becomes a path.
            if (c.action != CommandLine::Action::Error) c.error = "Неизвестный параметр: " + a;
            c.action = CommandLine::Action::Error;
        } else if (!a.isEmpty()) {
            c.paths << a;
        }
    }
    if (c.action == CommandLine::Action::Error) c.paths.clear();
    return c;
}

std::string help_text() {
    return std::string("Использование: orvalis [ПУТЬ...]\n") +
           "Orvalis " + ecosystem::PRODUCT_VERSION +
           ": коды DataMatrix «Честный ЗНАК» из PDF-файлов этикеток.\n"
           "\n"
           "Открывает окно программы. Каждый ПУТЬ — PDF-файл или папка с PDF-файлами; они\n"
           "обрабатываются так же, как перетащенные в окно: один PDF — как PDF, папка — как\n"
           "папка, несколько PDF — вместе, как папка. Если окно Orvalis уже открыто, пути\n"
           "передаются ему, а новое окно не открывается.\n"
           "\n"
           "Параметры:\n"
           "  -h, --help       показать справку и выйти\n"
           "      --version    показать версию и выйти\n"
           "\n"
           "Распознавание без окна, сравнение файлов кодов и резервная копия настроек:\n"
           "orvalis-cli --help.\n";
}

std::string version_text() { return std::string("orvalis ") + ecosystem::PRODUCT_VERSION + "\n"; }

QList<QUrl> urls_of_paths(const QStringList& paths, const QString& base) {
    QList<QUrl> urls;
    for (const QString& p : paths) {
        if (p.startsWith("file://", Qt::CaseInsensitive)) {
            const QUrl url(p);
            // Malformed file URLs are dropped, so the result can be shorter than the input.
            if (url.isValid() && url.isLocalFile()) urls << url;
            continue;
        }
        // ":/…" names Qt's built-in resources, never a file of the user: it is
        // taken as relative, like any other name that is not an absolute path.
        const bool absolute = QDir::isAbsolutePath(p) && !p.startsWith(':');
        // With base "/home/u", "../a.pdf" becomes "/home/a.pdf" and ":/a.pdf" becomes
        // "/home/u/:/a.pdf".
        urls << QUrl::fromLocalFile(QDir::cleanPath(absolute ? p : base + "/" + p));
    }
    return urls;
}

}  // namespace orvalis::app
