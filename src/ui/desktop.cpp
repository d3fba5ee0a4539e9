#include "ui/desktop.hpp"

#include <QDesktopServices>
#include <QFileDialog>
#include <QRegularExpression>
#include <QUrl>

namespace orvalis::ui {
namespace {

// "json" of "Tessarin backup (*.json)": the extension of the filter's first pattern.
QString first_suffix(const QString& filter) {
    static const QRegularExpression pattern(R"(\(\*\.([A-Za-z0-9]+))");
    const auto match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

class NativeDesktop : public Desktop {
public:
    std::optional<QString> choose_pdf(QWidget* window) override {
        const QString path =
            QFileDialog::getOpenFileName(window, "Выберите PDF с маркировкой", QString(), "PDF файлы (*.pdf *.PDF)");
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
        if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first();
    }
    std::optional<QString> choose_open_file(QWidget* window, const QString& title, const QString& filter) override {
        const QString path = QFileDialog::getOpenFileName(window, title, QString(), filter);
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    }
    bool open_url(const QString& url, QString* error) override {
        if (QDesktopServices::openUrl(QUrl(url))) return true;
        if (error) *error = "система не открыла ссылку";
        return false;
    }
    bool open_path(const QString& path, QString* error) override {
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return true;
        if (error) *error = "система не открыла " + path;
        return false;
    }
};

}  // namespace

std::optional<QString> Desktop::choose_open_file(QWidget*, const QString&, const QString&) { return std::nullopt; }

std::unique_ptr<Desktop> make_native_desktop() { return std::make_unique<NativeDesktop>(); }

}  // namespace orvalis::ui
