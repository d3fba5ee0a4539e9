// Fonts and painting (labels, pictures of pages) need a QGuiApplication. The
// command-line tool never shows a window, so it uses a platform that needs
// none (common::windowless_qt_platform) unless the user chose one.
#pragma once

#include <QGuiApplication>

#include <memory>

#include "common/platform.hpp"

namespace orvalis::cli {

class GuiApp {
public:
    GuiApp() {
        const char* windowless = common::windowless_qt_platform();
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && *windowless) qputenv("QT_QPA_PLATFORM", windowless);
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }

private:
    int argc_ = 1;
    char name_[12] = "orvalis-cli";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

}  // namespace orvalis::cli
