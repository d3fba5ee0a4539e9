// The window program: engine choice, start-up diagnostics, the launch
// telemetry task, and the main window.
//
// For scripted runs (the README's screenshot): ORVALIS_OPEN=<pdf or folder>
// processes it right after start, and ORVALIS_SCREENSHOT=<png> then saves a
// picture of the window and quits; with ORVALIS_SCREENSHOT_VIEWER=<png> it
// first opens the viewer of the run's short pages and saves its picture too.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <string>

#include "common/diagnostics.hpp"
#include "common/platform.hpp"
#include "net/telemetry_client.hpp"
#include "context/app_context.hpp"
#include "ui/chrome.hpp"
#include "ui/desktop.hpp"
#include "ui/main_window.hpp"

namespace {

const char* truth(bool b) { return b ? "True" : "False"; }

void print_diagnostics() {
    using orvalis::common::diag;
    const std::string rule(80, '=');
    const QString cwd = QDir::currentPath();
    const QString program = QCoreApplication::applicationDirPath();
    const QFileInfo assets(cwd + "/assets");
    diag({}, "");
    diag({}, rule);
    diag("DEBUG", "Application startup diagnostics");
    diag({}, rule);
    diag("DEBUG", "Working directory: " + cwd.toStdString());
    diag("DEBUG", "Script location: " + program.toStdString());
    diag("DEBUG", "Packaged executable: False");
    diag("DEBUG", std::string("Assets folder exists: ") + truth(assets.isDir()));
    if (assets.isDir()) {
        QStringList names = QDir(assets.filePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        std::string list;
        for (int i = 0; i < names.size(); ++i) list += (i ? ", '" : "'") + names[i].toStdString() + "'";
        diag("DEBUG", "Files in assets/: [" + list + "]");
    }
    const QString alternative = program + "/assets";
    diag("DEBUG", "Alternative assets path: " + alternative.toStdString());
    diag("DEBUG", std::string("Alternative path exists: ") + truth(QFileInfo(alternative).isDir()));
    const QFileInfo icon(cwd + "/assets/logo.ico");
    diag("DEBUG", std::string("Icon file exists at 'assets/logo.ico': ") + truth(icon.exists()));
    if (icon.exists()) diag("DEBUG", "Icon file size: " + std::to_string(icon.size()) + " bytes");
    diag({}, rule);
    diag({}, "");
}

void set_window_icon(QWidget& window) {
    const QStringList candidates = {orvalis::ui::resource_path("assets/logo.ico"), "assets/logo.ico",
                                    QCoreApplication::applicationDirPath() + "/assets/logo.ico"};
    for (const auto& c : candidates) {
        if (!QFileInfo::exists(c)) continue;
        window.setWindowIcon(QIcon(c));
        orvalis::common::diag("DEBUG", "Using icon: " + c.toStdString());
        return;
    }
    std::string list;
    for (int i = 0; i < candidates.size(); ++i) list += (i ? ", '" : "'") + candidates[i].toStdString() + "'";
    orvalis::common::diag("DEBUG", "No icon found in candidates: [" + list + "]");
}

}  // namespace

int main(int argc, char** argv) {
    const auto context = orvalis::context::make_app_context();
    orvalis::context::install_app_context(context);
    QApplication app(argc, argv);
    print_diagnostics();

    const auto& d = context.deployment;
    orvalis::net::TelemetryClient telemetry(d.TELEMETRY_API_URL, d.TELEMETRY_SIGNING_SECRET, d.PUBLIC_IP_URL);
    QTimer::singleShot(0, &telemetry, [&telemetry] { telemetry.send_launch_telemetry_background(); });

    const auto desktop = orvalis::ui::make_native_desktop();
    orvalis::ui::MainWindow window(*desktop, &telemetry);
    set_window_icon(window);
    if (QScreen* screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - window.rect().center());
    }
    window.show();

    // A PDF or folder given on the command line ("Open with" in the file
    // manager) is processed as if chosen in the window.
    const QStringList args = QCoreApplication::arguments();
    const QString open = args.size() > 1 ? args.at(1) : qEnvironmentVariable("ORVALIS_OPEN");
    const QString shot = qEnvironmentVariable("ORVALIS_SCREENSHOT");
    if (!open.isEmpty()) {
        QTimer::singleShot(300, &window, [&window, open] {
            QFileInfo(open).isDir() ? window.process_folder(open) : window.process_pdf(open);
        });
    }
    if (!shot.isEmpty()) {
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, shot] {
            if (window.running()) return;
            poll->stop();
            QTimer::singleShot(800, &window, [&window, shot] {
                window.grab().save(shot);
                const QString viewer_shot = qEnvironmentVariable("ORVALIS_SCREENSHOT_VIEWER");
                auto* link = window.findChild<QPushButton*>("show_unread");
                if (viewer_shot.isEmpty() || !link) return QApplication::quit();
                link->click();
                auto* wait = new QTimer(&window);
                QObject::connect(wait, &QTimer::timeout, &window, [&window, wait, viewer_shot] {
                    auto* viewer = window.findChild<QDialog*>("unread_viewer");
                    auto* busy = viewer ? viewer->findChild<QWidget*>("unread_busy") : nullptr;
                    if (!viewer || (busy && busy->isVisible())) return;
                    wait->stop();
                    QTimer::singleShot(500, viewer, [viewer, viewer_shot] {
                        viewer->grab().save(viewer_shot);
                        QApplication::quit();
                    });
                });
                wait->start(200);
            });
        });
        QTimer::singleShot(1200, poll, [poll] { poll->start(200); });
    }
    return app.exec();
}
