// Qt's own texts in Russian: the standard buttons of message boxes and
// dialogs, Qt's file chooser, the context menus of text fields and of
// selectable text.
#pragma once

#include <QString>

class QCoreApplication;
class QTranslator;

namespace orvalis::app {

// Loads qtbase_ru.qm from Qt's translations folder (or from "translations"
// beside the program) into `translator` and installs it. Returns the file
// loaded, or an empty string when there is none.
QString install_qt_translations(QCoreApplication& app, QTranslator& translator);

}  // namespace orvalis::app
