// The window program's command line: the PDF files and folders to open (as
// a file manager passes them), --help and --version. Qt's own options
// (-platform, -style…) are taken by QApplication before these are read.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <string>
#include <vector>

namespace orvalis::app {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QStringList paths;  // as given (file paths or file:// URLs)
    QString error;      // for Action::Error
};

// Reads the arguments after the program's name. "--" ends the options, so
// a file whose name begins with "-" can still be opened.
CommandLine parse_command_line(const QStringList& arguments);

// Help and version texts (standard output, exit status 0).
std::string help_text();
std::string version_text();

// The given paths as the URLs a drop would carry: file:// URLs stay as they
// are, other arguments are local paths made absolute against `base`.
QList<QUrl> urls_of_paths(const QStringList& paths, const QString& base);

}  // namespace orvalis::app
