/*
 * Tries Qt's own translations folder first, then the one beside the program, and stops at the
 * first that loads.
 */
#include "app/qt_translations.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace orvalis::app {

QString install_qt_translations(QCoreApplication& app, QTranslator& translator) {
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QStringList folders = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                 QDir(QCoreApplication::applicationDirPath()).filePath("translations")};
    for (const QString& folder : folders) {
        if (folder.isEmpty() || !translator.load(russian, "qtbase", "_", folder)) continue;
        // The application keeps a pointer to the translator, not a copy, so the caller must keep
        // it alive while its texts are needed.
        app.installTranslator(&translator);
        return translator.filePath();
    }
    return {};
}

}  // namespace orvalis::app
