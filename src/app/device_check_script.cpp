/*
 * Walks the scanner dialog through one connection and one scan, appending every step to a text
 * file that a test can follow. A one-shot timer on the window's event loop opens the dialog, finds
 * its widgets by object name, picks the port and clicks connect. A repeating timer then watches
 * the scan table until a row appears or the time runs out. Every ending goes through `finish`,
 * which writes the "end:" line and quits the program.
 */
#include "app/device_check_script.hpp"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>

#include "ui/main_window.hpp"
#include "ui/scanner_dialog.hpp"

namespace orvalis::app {
namespace {

constexpr int DEFAULT_SECONDS = 60;

// Appends one line to the report at once, so that the test can follow it.
void report(const QString& path, const QString& line) {
    // The file is opened and closed for each line, so a line is flushed before the next step
    // begins.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write((line + "\n").toUtf8());
}

QString cell(const QTableWidget& table, int row, int column) {
    const QTableWidgetItem* item = table.item(row, column);
    return item ? item->text() : QString();
}

}  // namespace

void start_device_check(ui::MainWindow& window) {
    const QString path = qEnvironmentVariable("ORVALIS_DEVICE_CHECK");
    const QString port = qEnvironmentVariable("ORVALIS_DEVICE_CHECK_PORT");
    if (path.isEmpty() || port.isEmpty()) return;
    bool given = false;
    const int seconds = qEnvironmentVariableIntValue("ORVALIS_DEVICE_CHECK_SECONDS", &given);
    // A value of 5 gives 5000 ms; unset, non-numeric, zero or negative values give 60000 ms.
    const int limit_ms = (given && seconds > 0 ? seconds : DEFAULT_SECONDS) * 1000;

    QTimer::singleShot(1000, &window, [&window, path, port, limit_ms] {
        const auto finish = [path](const QString& how) {
            report(path, "end: " + how);
            QApplication::quit();
        };
        window.show_scanner_dialog();
        auto* dialog = window.findChild<ui::ScannerDialog*>();
        auto* ports = dialog ? dialog->findChild<QComboBox*>("scanner_port") : nullptr;
        auto* connect = dialog ? dialog->findChild<QPushButton*>("scanner_connect") : nullptr;
        if (!ports || !connect) return finish("no scanner dialog");

        QStringList listed;
        // This is the row in the combo box, not the position in `listed`: with a placeholder in
        // row 0, the first port has index 1.
        int index = -1;
        for (int i = 0; i < ports->count(); ++i) {
            const QString key = ports->itemData(i).toString();
            if (key.isEmpty()) continue;  // a placeholder row, not a port
            listed << key;
            if (key == port) index = i;
        }
        report(path, "ports: " + listed.join("; "));
        if (index < 0) {
            report(path, "not listed: " + port);
            return finish("not listed");
        }
        ports->setCurrentIndex(index);
        report(path, "picked: " + dialog->selected_port());
        // Connected before the click, so that a status shown during the click is reported too.
        QObject::connect(dialog, &ui::ScannerDialog::statusShown, dialog,
                         [path](const QString& text) { report(path, "status: " + text); });
        connect->click();

        auto* poll = new QTimer(&window);
        QElapsedTimer clock;
        clock.start();
        QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, clock, path, limit_ms, finish] {
            const auto* table = window.findChild<QTableWidget*>("scan_table");
            const bool scanned = table && table->rowCount() > 0;
            // The table is looked at before the clock, so a scan found on the tick that reaches
            // the limit still counts.
            if (!scanned && clock.elapsed() < limit_ms) return;
            poll->stop();
            if (!scanned) return finish("timed out");
            // The newest scan is the top row.
            report(path, "scan: " + cell(*table, 0, 1) + " | " + cell(*table, 0, 2));
            finish("scanned");
        });
        poll->start(100);
    });
}

}  // namespace orvalis::app
