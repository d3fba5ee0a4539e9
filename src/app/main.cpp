// The window program: engine choice, start-up diagnostics, the launch
// telemetry task, and the main window.
//
// For scripted runs (the README's screenshot): ORVALIS_OPEN=<pdf or folder>
// processes it right after start, and ORVALIS_SCREENSHOT=<png> then saves a
// picture of the window and quits.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <iostream>

#include "common/platform.hpp"
#include "net/telemetry_client.hpp"
#include "recognition/engine.hpp"
#include "ui/chrome.hpp"
#include "ui/main_window.hpp"

namespace {

const char* truth(bool b) { return b ? "True" : "False"; }

void print_diagnostics() {
    const std::string rule(80, '=');
    const QString cwd = QDir::currentPath();
    const QString program = QCoreApplication::applicationDirPath();
    const QFileInfo assets(cwd + "/assets");
    std::cout << "\n" << rule << "\n[DEBUG] Application startup diagnostics\n" << rule << "\n";
    std::cout << "[DEBUG] Working directory: " << cwd.toStdString() << "\n";
    std::cout << "[DEBUG] Script location: " << program.toStdString() << "\n";
    std::cout << "[DEBUG] Packaged executable: False\n";
    std::cout << "[DEBUG] Assets folder exists: " << truth(assets.isDir()) << "\n";
    if (assets.isDir()) {
        QStringList names = QDir(assets.filePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        std::string list;
        for (int i = 0; i < names.size(); ++i) list += (i ? ", '" : "'") + names[i].toStdString() + "'";
        std::cout << "[DEBUG] Files in assets/: [" << list << "]\n";
    }
    const QString alternative = program + "/assets";
    std::cout << "[DEBUG] Alternative assets path: " << alternative.toStdString() << "\n";
    std::cout << "[DEBUG] Alternative path exists: " << truth(QFileInfo(alternative).isDir()) << "\n";
    const QFileInfo icon(cwd + "/assets/logo.ico");
    std::cout << "[DEBUG] Icon file exists at 'assets/logo.ico': " << truth(icon.exists()) << "\n";
    if (icon.exists()) std::cout << "[DEBUG] Icon file size: " << icon.size() << " bytes\n";
    std::cout << rule << "\n" << std::endl;
}

void set_window_icon(QWidget& window) {
    const QStringList candidates = {orvalis::ui::resource_path("assets/logo.ico"), "assets/logo.ico",
                                    QCoreApplication::applicationDirPath() + "/assets/logo.ico"};
    for (const auto& c : candidates) {
        if (!QFileInfo::exists(c)) continue;
        window.setWindowIcon(QIcon(c));
        std::cout << "[DEBUG] Using icon: " << c.toStdString() << std::endl;
        return;
    }
    std::string list;
    for (int i = 0; i < candidates.size(); ++i) list += (i ? ", '" : "'") + candidates[i].toStdString() + "'";
    std::cout << "[DEBUG] No icon found in candidates: [" << list << "]" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    orvalis::recognition::select_engine();
    QApplication app(argc, argv);
    print_diagnostics();

    orvalis::net::TelemetryClient telemetry;
    QTimer::singleShot(0, &telemetry, [&telemetry] { telemetry.send_launch_telemetry_background(); });

    orvalis::ui::MainWindow window(&telemetry);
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
                QApplication::quit();
            });
        });
        QTimer::singleShot(1200, poll, [poll] { poll->start(200); });
    }
    return app.exec();
}
