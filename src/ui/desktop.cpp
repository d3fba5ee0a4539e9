#include "ui/desktop.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvalis::ui {
namespace {

// "json" of "Tessarin backup (*.json)": the extension of the filter's first pattern.
QString first_suffix(const QString& filter) {
    // Takes the letters and digits after the first "(*.": "(*.pdf *.PDF)" gives "pdf", and "(*)"
    // gives nothing.
    static const QRegularExpression pattern(R"(\(\*\.([A-Za-z0-9]+))");
    const auto match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

class NativeDesktop : public Desktop {
public:
    std::optional<QString> choose_pdf(QWidget* window) override {
        const QString path =
            QFileDialog::getOpenFileName(window, "Выберите PDF с маркировкой", QString(), "PDF файлы (*.pdf *.PDF)");
        // Qt answers a cancelled dialog with an empty string.
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    }
    std::optional<QString> choose_folder(QWidget* window) override {
        const QString path = QFileDialog::getExistingDirectory(window, "Выберите папку с PDF файлами");
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    }
    QStringList choose_csv_files(QWidget* window) override {
        return QFileDialog::getOpenFileNames(window, "Выберите 2+ CSV файла для сравнения", QString(),
                                             "CSV файлы (*.csv)");
    }
    std::optional<QString> choose_save_file(QWidget* window, const QString& title, const QString& proposed,
                                            const QString& filter) override {
        QFileDialog dialog(window, title, proposed, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        const QString suffix = first_suffix(filter);
        // Applied by the dialog when the typed name has no extension: "label" under "PNG (*.png)"
        // becomes "label.png".
        if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first();
    }
    std::optional<SaveChoice> choose_save_format(QWidget* window, const QString& title, const QString& proposed,
                                                 const QStringList& formats, int format) override {
        QFileDialog dialog(window, title, proposed);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(formats);
        // An index outside the list leaves the dialog on its own first choice.
        if (format >= 0 && format < formats.size()) dialog.selectNameFilter(formats[format]);
        // The extension follows the format chosen.
        const auto follow = [&dialog](const QString& filter) { dialog.setDefaultSuffix(first_suffix(filter)); };
        // filterSelected reports only later changes by the user, so the filter shown at first is
        // applied by hand.
        follow(dialog.selectedNameFilter());
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, follow);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        // indexOf gives -1 for a filter not in the list; max turns that into 0, the first format.
        return SaveChoice{dialog.selectedFiles().first(), std::max(0, static_cast<int>(formats.indexOf(dialog.selectedNameFilter())))};
    }
    std::optional<QString> choose_open_file(QWidget* window, const QString& title, const QString& filter) override {
        const QString path = QFileDialog::getOpenFileName(window, title, QString(), filter);
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    }
    bool confirm(QWidget* window, const QString& title, const QString& question, const QString& accept) override {
        QMessageBox box(QMessageBox::Question, title, question, QMessageBox::NoButton, window);
        QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
        // Cancel is the default button, so a stray Enter does not accept.
        box.setDefaultButton(box.addButton("Отмена", QMessageBox::RejectRole));
        box.exec();
        // Compared by pointer: closing the box without pressing the accept button gives false too.
        return box.clickedButton() == yes;
    }
    bool open_url(const QString& url, QString* error) override {
        if (QDesktopServices::openUrl(QUrl(url))) return true;
        if (error) *error = "система не открыла ссылку";
        return false;
    }
    bool open_path(const QString& path, QString* error) override {
        // fromLocalFile keeps characters such as # and % as part of the path, where QUrl(path)
        // would parse them.
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return true;
        if (error) *error = "система не открыла " + path;
        return false;
    }
};

}  // namespace

std::optional<QString> Desktop::choose_open_file(QWidget*, const QString&, const QString&) { return std::nullopt; }

bool Desktop::confirm(QWidget*, const QString&, const QString&, const QString&) { return false; }

void Desktop::play_scan_sound(bool ok) {
#ifdef _WIN32
    MessageBeep(ok ? MB_OK : MB_ICONHAND);
#else
    QApplication::beep();
    if (!ok) QTimer::singleShot(180, qApp, [] { QApplication::beep(); });
#endif
}

std::optional<SaveChoice> Desktop::choose_save_format(QWidget* window, const QString& title, const QString& proposed,
                                                      const QStringList& formats, int format) {
    QStringList ordered = formats;
    // Only the copy is reordered, so the indexes returned below still count in formats.
    if (format > 0 && format < ordered.size()) ordered.move(format, 0);  // the first filter is the one offered
    const std::optional<QString> path = choose_save_file(window, title, proposed, ordered.join(";;"));
    if (!path) return std::nullopt;
    // The format asked for, unless the name's extension is another's.
    const auto named_by = [&](int i) {
        // value(i) gives an empty string for an index out of range, which then names no format.
        const QString suffix = first_suffix(formats.value(i));
        return !suffix.isEmpty() && path->endsWith("." + suffix, Qt::CaseInsensitive);
    };
    // The format asked for is tried first, so it wins over another one with the same extension.
    // With formats PNG and PDF and format 1, "a.png" fails here and the loop returns 0.
    if (named_by(format)) return SaveChoice{*path, format};
    for (int i = 0; i < formats.size(); ++i)
        if (named_by(i)) return SaveChoice{*path, i};
    return SaveChoice{*path, format};
}

std::unique_ptr<Desktop> make_native_desktop() { return std::make_unique<NativeDesktop>(); }

}  // namespace orvalis::ui
