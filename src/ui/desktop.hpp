// What the window asks of the desktop — native file dialogs, opening links,
// folders and files — behind one interface, so tests can stand in for it.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QWidget;

namespace orvalis::ui {

// A file chosen in a save dialog that offers several formats: the path and the
// index of the format (name filter) chosen.
struct SaveChoice {
    QString path;
    int format = 0;
};

class Desktop {
public:
    virtual ~Desktop() = default;
    // Native dialogs, parented to `window` (which keeps them on top of it).
    virtual std::optional<QString> choose_pdf(QWidget* window) = 0;
    virtual std::optional<QString> choose_folder(QWidget* window) = 0;
    virtual QStringList choose_csv_files(QWidget* window) = 0;
    // The native save dialog: `title`, the proposed path (folder and name)
    // and a file-type filter ("PNG (*.png)"); nullopt when cancelled. A name
    // typed without an extension gets the filter's (".png").
    virtual std::optional<QString> choose_save_file(QWidget* window, const QString& title, const QString& proposed,
                                                    const QString& filter) = 0;
    // The save dialog of a file of one of several `formats` (name filters,
    // "Книга Excel (*.xlsx)"), `format` chosen at first; nullopt when
    // cancelled. By default the plain save dialog with all the filters, the
    // format told by the extension of the name chosen.
    virtual std::optional<SaveChoice> choose_save_format(QWidget* window, const QString& title, const QString& proposed,
                                                         const QStringList& formats, int format);
    // The native open dialog for one file: `title` and a file-type filter
    // ("Tessarin backup (*.json)"); nullopt when cancelled. A desktop without
    // such a dialog answers as if the user cancelled.
    virtual std::optional<QString> choose_open_file(QWidget* window, const QString& title, const QString& filter);
    // Asks `question` under `title`, with `accept` and «Отмена» as the
    // answers; true when accepted. A desktop that cannot ask answers «Отмена».
    virtual bool confirm(QWidget* window, const QString& title, const QString& question, const QString& accept);
    // Opens a URL in the default browser, or a folder or file with its
    // application. Returns false with the reason in `error` on failure.
    virtual bool open_url(const QString& url, QString* error) = 0;
    virtual bool open_path(const QString& path, QString* error) = 0;
    // The sound of a scan: good news or a problem. By default the system's
    // sounds (Windows: its "OK" and "error" sounds; elsewhere one bell, or
    // two for a problem). A desktop without sound plays none.
    virtual void play_scan_sound(bool ok);
};

// The real desktop: Qt's native dialogs and QDesktopServices. The program's
// main makes one and hands it to the window; tests hand in their own.
std::unique_ptr<Desktop> make_native_desktop();

}  // namespace orvalis::ui
