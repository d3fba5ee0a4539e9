// A desktop for the window's tests: every dialog answered as cancelled,
// every link and folder "opened". Tests derive from it and answer what
// they look at.
#pragma once

#include "ui/desktop.hpp"

namespace orvalis::ui {

class NoDesktop : public Desktop {
public:
    std::optional<QString> choose_pdf(QWidget*) override { return std::nullopt; }
    std::optional<QString> choose_folder(QWidget*) override { return std::nullopt; }
    QStringList choose_csv_files(QWidget*) override { return {}; }
    std::optional<QString> choose_save_file(QWidget*, const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    bool open_url(const QString&, QString*) override { return true; }
    bool open_path(const QString&, QString*) override { return true; }
    void play_scan_sound(bool) override {}
};

}  // namespace orvalis::ui
