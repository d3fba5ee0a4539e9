/*
 * Takes pictures of the window and its dialogs as environment variables ask, then quits. Each step
 * waits on a timer of the window's event loop and starts the next from its callback, because
 * painting and processing need that loop to keep running. The main picture leads on to the viewer,
 * then the scanner, print, journal and export dialogs. The scan panel and settings pictures are
 * separate branches that quit by themselves, so when several are asked for, the first to finish
 * ends the run.
 */
#include "app/screenshot_script.hpp"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <functional>

#include "ui/journal_dialog.hpp"
#include "ui/main_window.hpp"
#include "ui/print_dialog.hpp"
#include "ui/scan_panel.hpp"
#include "ui/scanner_dialog.hpp"

namespace orvalis::app {
namespace {

// Opens the dialog, saves its picture once it has settled, closes it, then goes on.
template <class Dialog>
void shoot_dialog(ui::MainWindow& window, void (ui::MainWindow::*open)(), const QString& png,
                  std::function<void()> then) {
    // Without a file name the dialog is never opened and the chain moves straight on.
    if (png.isEmpty()) return then();
    (window.*open)();
    // The timer starts only after `open` returns, so `open` must not block until the dialog is
    // closed.
    QTimer::singleShot(700, &window, [&window, png, then] {
        if (auto* dialog = window.findChild<Dialog*>()) {
            dialog->grab().save(png);
            dialog->close();
        }
        // Runs even when no dialog was found, so the chain still reaches its quit.
        then();
    });
}

// The export's save dialog (a modal one: its picture is taken from a timer
// set before it opens), then `then`.
void shoot_export_dialog(ui::MainWindow& window, const QString& png, std::function<void()> then) {
    auto* button = window.findChild<QPushButton*>("btn_export");
    if (png.isEmpty() || !button) return then();
    // The click below runs the modal dialog's own event loop, and this timer fires inside it. Set
    // after the click, it would start only once the dialog had been closed by hand.
    QTimer::singleShot(1200, &window, [png] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible()) continue;
            dialog->grab().save(png);
            // Rejecting ends the modal loop without choosing a file, which lets click() return.
            dialog->reject();
        }
    });
    button->click();  // returns once the dialog is closed
    then();
}

// The dialogs' pictures, then the end of a scripted run.
void shoot_dialogs_and_quit(ui::MainWindow& window) {
    using ui::MainWindow;
    // The steps are nested, so the tail of the chain is built first: journal, export, quit. It is
    // captured by value below, since this function has returned by the time the timers fire.
    const auto last = [&window] {
        shoot_dialog<ui::JournalDialog>(window, &MainWindow::show_journal, qEnvironmentVariable("ORVALIS_SCREENSHOT_JOURNAL"),
                                        [&window] {
                                            shoot_export_dialog(window, qEnvironmentVariable("ORVALIS_SCREENSHOT_EXPORT"),
                                                                [] { QApplication::quit(); });
                                        });
    };
    shoot_dialog<ui::ScannerDialog>(
        window, &MainWindow::show_scanner_dialog, qEnvironmentVariable("ORVALIS_SCREENSHOT_SCANNER"), [&window, last] {
            shoot_dialog<ui::PrintDialog>(window, &MainWindow::show_print_dialog,
                                          qEnvironmentVariable("ORVALIS_SCREENSHOT_PRINT"), last);
        });
}

}  // namespace

void start_screenshot_script(ui::MainWindow& window) {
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
            // An idle window counts as finished, whether the run has ended or none was asked for.
            if (window.running()) return;
            poll->stop();
            QTimer::singleShot(800, &window, [&window, shot] {
                window.grab().save(shot);
                const QString viewer_shot = qEnvironmentVariable("ORVALIS_SCREENSHOT_VIEWER");
                auto* link = window.findChild<QPushButton*>("show_unread");
                // With no viewer picture wanted, or no link to click, the dialogs come next.
                if (viewer_shot.isEmpty() || !link) return shoot_dialogs_and_quit(window);
                link->click();
                auto* wait = new QTimer(&window);
                QObject::connect(wait, &QTimer::timeout, &window, [&window, wait, viewer_shot] {
                    auto* viewer = window.findChild<QDialog*>("unread_viewer");
                    auto* busy = viewer ? viewer->findChild<QWidget*>("unread_busy") : nullptr;
                    // Looks again on the next tick until the viewer exists and its busy widget is
                    // hidden; a viewer without such a widget counts as ready.
                    if (!viewer || (busy && busy->isVisible())) return;
                    wait->stop();
                    // The viewer is the timer's context object, so the callback is dropped if the
                    // viewer is destroyed during the wait.
                    QTimer::singleShot(500, viewer, [&window, viewer, viewer_shot] {
                        viewer->grab().save(viewer_shot);
                        viewer->close();
                        shoot_dialogs_and_quit(window);
                    });
                });
                wait->start(200);
            });
        });
        // The first look comes at about 1400 ms (1200 + 200), well after the opening at 300 ms.
        // Polling from the start could find the window idle before processing had begun and
        // picture it empty.
        QTimer::singleShot(1200, poll, [poll] { poll->start(200); });
    }
    // ORVALIS_SCREENSHOT_SCAN_PANEL=<png>: once ORVALIS_SCREENSHOT_SCANS scans
    // (5 by default) have come, saves a picture of the scan panel and quits.
    const QString panel_shot = qEnvironmentVariable("ORVALIS_SCREENSHOT_SCAN_PANEL");
    if (!panel_shot.isEmpty()) {
        bool given = false;
        const int wanted = qEnvironmentVariableIntValue("ORVALIS_SCREENSHOT_SCANS", &given);
        auto* poll = new QTimer(&window);
        // An unset or non-numeric count gives 5. With 3, the picture is taken once the table holds
        // at least three rows, so scans arriving between two ticks do no harm.
        QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, panel_shot, n = given ? wanted : 5] {
            const auto* table = window.findChild<QTableWidget*>("scan_table");
            if (!table || table->rowCount() < n) return;
            poll->stop();
            // Stopping the poll first keeps this from being scheduled twice; the pause gives the
            // newest row time to be painted.
            QTimer::singleShot(600, &window, [&window, panel_shot] {
                window.scan_panel().grab().save(panel_shot);
                QApplication::quit();
            });
        });
        poll->start(200);
    }
    // ORVALIS_SCREENSHOT_SETTINGS=<png>: opens the settings dialog, saves its picture and quits.
    const QString settings_shot = qEnvironmentVariable("ORVALIS_SCREENSHOT_SETTINGS");
    if (!settings_shot.isEmpty()) {
        QTimer::singleShot(1000, &window, [&window, settings_shot] {
            window.show_settings_dialog();
            // As with the other dialogs, the picture waits for the dialog to be laid out and
            // painted. The program quits even if the dialog is not found.
            QTimer::singleShot(800, &window, [&window, settings_shot] {
                if (auto* dialog = window.findChild<QDialog*>("settings_dialog")) dialog->grab().save(settings_shot);
                QApplication::quit();
            });
        });
    }
}

}  // namespace orvalis::app
