// The window program: engine choice, start-up diagnostics, the launch
// telemetry task, and the main window.
//
// `orvalis [PATH...]` opens the PDF files and folders given as if they were
// dropped on the window; when the user's window is already open, the paths
// go to it and this start ends (app/single_instance.hpp). The pictures
// (assets/logo.ico, assets/logo.png) are built into the program, so the
// window looks the same wherever it is started from.
//
// The scripted run the README's pictures are made with lives in
// app/screenshot_script.hpp, the scripted check of the scanner path in
// app/device_check_script.hpp.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <iostream>
#include <string>

#include "common/diagnostics.hpp"
#include "app/command_line.hpp"
#include "app/device_check_script.hpp"
#include "app/qt_translations.hpp"
#include "app/screenshot_script.hpp"
#include "app/path_notes.hpp"
#include "app/single_instance.hpp"
#include "app/termination.hpp"
#include "app/window_place.hpp"
#include "common/platform.hpp"
#include "net/telemetry_client.hpp"
#include "context/app_context.hpp"
#include "ui/chrome.hpp"
#include "ui/desktop.hpp"
#include "ui/main_window.hpp"
#include "ui/style.hpp"

using orvalis::common::Tag;

namespace {

const char* truth(bool b) { return b ? "True" : "False"; }

// The pictures built into the program (see CMakeLists.txt).
const QString BUILT_IN_ASSETS = ":/orvalis/assets";

QStringList built_in_assets() {
    return QDir(BUILT_IN_ASSETS).entryList(QDir::Files, QDir::Name);
}

std::string quoted_list(const QStringList& names) {
    std::string list;
    for (int i = 0; i < names.size(); ++i) list += (i ? ", '" : "'") + names[i].toStdString() + "'";
    return "[" + list + "]";
}

void print_diagnostics() {
    using orvalis::common::diag;
    const std::string rule(80, '=');
    const QString cwd = QDir::currentPath();
    const QString program = QCoreApplication::applicationDirPath();
    const QFileInfo assets(cwd + "/assets");
    diag(Tag::None, "");
    diag(Tag::None, rule);
    diag(Tag::Debug, "Application startup diagnostics");
    diag(Tag::None, rule);
    diag(Tag::Debug, "Working directory: " + cwd.toStdString());
    diag(Tag::Debug, "Script location: " + program.toStdString());
    // Packaged: the pictures travel inside the program itself.
    const QStringList built_in = built_in_assets();
    diag(Tag::Debug, std::string("Packaged executable: ") + truth(!built_in.isEmpty()));
    if (!built_in.isEmpty())
        diag(Tag::Debug, "Built-in assets: " + BUILT_IN_ASSETS.toStdString() + " " + quoted_list(built_in));
    diag(Tag::Debug, std::string("Assets folder exists: ") + truth(assets.isDir()));
    if (assets.isDir()) {
        const QStringList names =
            QDir(assets.filePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        diag(Tag::Debug, "Files in assets/: " + quoted_list(names));
    }
    const QString alternative = program + "/assets";
    diag(Tag::Debug, "Alternative assets path: " + alternative.toStdString());
    diag(Tag::Debug, std::string("Alternative path exists: ") + truth(QFileInfo(alternative).isDir()));
    const QFileInfo icon(cwd + "/assets/logo.ico");
    diag(Tag::Debug, std::string("Icon file exists at 'assets/logo.ico': ") + truth(icon.exists()));
    if (icon.exists()) diag(Tag::Debug, "Icon file size: " + std::to_string(icon.size()) + " bytes");
    diag(Tag::None, rule);
    diag(Tag::None, "");
}

void set_window_icon(QWidget& window) {
    const QStringList candidates = {orvalis::ui::resource_path("assets/logo.ico"), "assets/logo.ico",
                                    QCoreApplication::applicationDirPath() + "/assets/logo.ico"};
    for (const auto& c : candidates) {
        if (!QFileInfo::exists(c)) continue;
        window.setWindowIcon(QIcon(c));
        orvalis::common::diag(Tag::Debug, "Using icon: " + c.toStdString());
        return;
    }
    orvalis::common::diag(Tag::Debug, "No icon found in candidates: " + quoted_list(candidates));
}

QStringList local_paths(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) paths << url.toLocalFile();
    return paths;
}

// Opens what a later start handed over, exactly as a drop would.
void open_handed_paths(orvalis::ui::MainWindow& window, orvalis::app::PathNotes& notes, const QStringList& paths) {
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
    if (paths.isEmpty()) return;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    notes.name_unusable(urls);
    if (window.running()) {
        window.show_snack("Идёт обработка: дождитесь её окончания и откройте файлы снова",
                          orvalis::ui::color(orvalis::ecosystem::STATUS_WARNING));
        return;
    }
    window.open_dropped(urls);
}

}  // namespace

int main(int argc, char** argv) {
    using orvalis::app::CommandLine;
    // Help and version need no display: answered before anything starts.
    {
        QStringList raw;
        for (int i = 1; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
        const CommandLine early = orvalis::app::parse_command_line(raw);
        if (early.action == CommandLine::Action::Help) return std::cout << orvalis::app::help_text(), 0;
        if (early.action == CommandLine::Action::Version) return std::cout << orvalis::app::version_text(), 0;
    }

    orvalis::common::fail_writes_past_size_limit();
    const auto context = orvalis::context::make_app_context();
    orvalis::context::install_app_context(context);
    // Under Wine (8.0) Qt's GDI font engine reads past the font metrics Wine
    // gives and crashes at the first text; its FreeType engine draws the same
    // fonts. Windows itself keeps the default engine.
    if (orvalis::common::running_under_wine() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "windows:fontengine=freetype");
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(ORVALIS_APP_ID);

    // Qt has taken its own options (-platform, -style…) out of the arguments.
    const CommandLine command_line = orvalis::app::parse_command_line(app.arguments().mid(1));
    if (command_line.action == CommandLine::Action::Error) {
        std::cerr << orvalis::common::terminal_text(2, command_line.error.toStdString()) << "\nСправка: orvalis --help\n";
        return 2;
    }
    const QList<QUrl> start_urls = orvalis::app::urls_of_paths(command_line.paths, QDir::currentPath());

    // The user's window already open takes the paths; this start ends.
    auto claim = orvalis::app::claim_instance(orvalis::app::instance_server_name(), local_paths(start_urls));
    using Role = orvalis::app::InstanceClaim::Role;
    if (claim.role == Role::HandedOver) return 0;
    if (claim.role == Role::TooLong) {
        std::cerr << "Не удалось передать пути открытому окну Orvalis: " << orvalis::common::terminal_text(2, claim.problem.toStdString()) << "\n";
        return 2;
    }

    QTranslator qt_russian;
    const QString translations = orvalis::app::install_qt_translations(app, qt_russian);
    print_diagnostics();
    if (translations.isEmpty())
        orvalis::common::diag(Tag::Warn, "Переводы Qt (qtbase_ru.qm) не найдены: стандартные окна Qt будут на английском");
    if (claim.role == Role::Alone)
        orvalis::common::diag(Tag::Warn, "Окна Orvalis открываются независимо друг от друга: " + claim.problem.toStdString());

    const auto& d = context.deployment;
    orvalis::net::TelemetryClient telemetry(d.TELEMETRY_API_URL, d.TELEMETRY_SIGNING_SECRET, d.PUBLIC_IP_URL);
    QTimer::singleShot(0, &telemetry, [&telemetry] { telemetry.send_launch_telemetry_background(); });

    const auto desktop = orvalis::ui::make_native_desktop();
    orvalis::ui::MainWindow window(*desktop, &telemetry);
    set_window_icon(window);
    // The title bar's height is known only once shown: a usual one is allowed for.
    constexpr int TITLE_BAR = 40;
    orvalis::app::show_window_in_place(window, TITLE_BAR);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window,
                     [&window] { orvalis::app::save_window_place(window); });
    orvalis::app::close_on_termination(window);

    // Paths from the command line or from a later start that the window will
    // pass over (it opens PDF files and folders only) are named.
    orvalis::app::PathNotes notes;
    if (claim.server) {
        QObject::connect(claim.server.get(), &orvalis::app::InstanceServer::openRequested, &window,
                         [&window, &notes](const QStringList& paths) { open_handed_paths(window, notes, paths); });
    }
    if (!start_urls.isEmpty()) {
        notes.name_unusable(start_urls);
        QTimer::singleShot(0, &window, [&window, start_urls] { window.open_dropped(start_urls); });
    }

    orvalis::app::start_screenshot_script(window);
    orvalis::app::start_device_check(window);
    return app.exec();
}
