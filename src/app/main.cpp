// The window program: engine choice, start-up diagnostics, the launch
// telemetry task, and the main window.
//
// For scripted runs (the README's screenshot): ORVALIS_OPEN=<pdf or folder>
// processes it right after start, and ORVALIS_SCREENSHOT=<png> then saves a
// picture of the window and quits; with ORVALIS_SCREENSHOT_VIEWER=<png> it
// first opens the viewer of the run's short pages and saves its picture too;
// ORVALIS_SCREENSHOT_SCANNER=<png> and ORVALIS_SCREENSHOT_PRINT=<png> then save
// pictures of the scanner dialog and of the duplicate-print dialog.
// ORVALIS_SCREENSHOT_SETTINGS=<png> pictures the settings dialog instead.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <string>

#include "common/diagnostics.hpp"
#include "common/platform.hpp"
#include "net/telemetry_client.hpp"
#include "context/app_context.hpp"
#include "ui/chrome.hpp"
#include "ui/desktop.hpp"
#include "ui/main_window.hpp"
#include "ui/print_dialog.hpp"
#include "ui/scanner_dialog.hpp"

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

// Opens the dialog, saves its picture once it has settled, closes it, then goes on.
template <class Dialog>
void shoot_dialog(orvalis::ui::MainWindow& window, void (orvalis::ui::MainWindow::*open)(), const QString& png,
                  std::function<void()> then) {
    if (png.isEmpty()) return then();
    (window.*open)();
    QTimer::singleShot(700, &window, [&window, png, then] {
        if (auto* dialog = window.findChild<Dialog*>()) {
            dialog->grab().save(png);
            dialog->close();
        }
        then();
    });
}

// The device dialogs' pictures, then the end of a scripted run.
void shoot_dialogs_and_quit(orvalis::ui::MainWindow& window) {
    using orvalis::ui::MainWindow;
    shoot_dialog<orvalis::ui::ScannerDialog>(
        window, &MainWindow::show_scanner_dialog, qEnvironmentVariable("ORVALIS_SCREENSHOT_SCANNER"), [&window] {
            shoot_dialog<orvalis::ui::PrintDialog>(window, &MainWindow::show_print_dialog,
                                                   qEnvironmentVariable("ORVALIS_SCREENSHOT_PRINT"),
                                                   [] { QApplication::quit(); });
        });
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

    const QString open = qEnvironmentVariable("ORVALIS_OPEN");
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
                if (viewer_shot.isEmpty() || !link) return shoot_dialogs_and_quit(window);
                link->click();
                auto* wait = new QTimer(&window);
                QObject::connect(wait, &QTimer::timeout, &window, [&window, wait, viewer_shot] {
                    auto* viewer = window.findChild<QDialog*>("unread_viewer");
                    auto* busy = viewer ? viewer->findChild<QWidget*>("unread_busy") : nullptr;
                    if (!viewer || (busy && busy->isVisible())) return;
                    wait->stop();
                    QTimer::singleShot(500, viewer, [&window, viewer, viewer_shot] {
                        viewer->grab().save(viewer_shot);
                        viewer->close();
                        shoot_dialogs_and_quit(window);
                    });
                });
                wait->start(200);
            });
        });
        QTimer::singleShot(1200, poll, [poll] { poll->start(200); });
    }
    // ORVALIS_SCREENSHOT_SETTINGS=<png>: opens the settings dialog, saves its picture and quits.
    const QString settings_shot = qEnvironmentVariable("ORVALIS_SCREENSHOT_SETTINGS");
    if (!settings_shot.isEmpty()) {
        QTimer::singleShot(1000, &window, [&window, settings_shot] {
            window.show_settings_dialog();
            QTimer::singleShot(800, &window, [&window, settings_shot] {
                if (auto* dialog = window.findChild<QDialog*>("settings_dialog")) dialog->grab().save(settings_shot);
                QApplication::quit();
            });
        });
    }
    return app.exec();
}
