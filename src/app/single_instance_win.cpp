#include <QtGlobal>

#include "app/single_instance.hpp"

namespace orvalis::app {

QString instance_server_name() {
    // Named pipes live in one namespace per machine; the name carries the user's.
    const QString user = qEnvironmentVariable("USERNAME");
    return user.isEmpty() ? QString() : "orvalis-window-" + user;
}

}  // namespace orvalis::app
