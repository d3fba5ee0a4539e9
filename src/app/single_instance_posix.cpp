#include <QDir>
#include <QStandardPaths>

#include "app/single_instance.hpp"

namespace orvalis::app {

QString instance_server_name() {
    // Qt checks that the runtime folder belongs to the user and is closed to others.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir.isEmpty() ? QString() : QDir(dir).filePath("orvalis-window");
}

}  // namespace orvalis::app
