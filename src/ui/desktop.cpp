#include "ui/desktop.hpp"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace orvalis::ui {
namespace {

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
        const QString path = QFileDialog::getSaveFileName(window, title, proposed, filter);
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

std::unique_ptr<Desktop> make_native_desktop() { return std::make_unique<NativeDesktop>(); }

}  // namespace orvalis::ui
