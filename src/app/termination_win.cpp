#include <QWidget>

#include "app/termination.hpp"

namespace orvalis::app {

// Windows ends a window program through its window messages (the session's
// end closes the window the usual way), not through signals.
void close_on_termination(QWidget&) {}

}  // namespace orvalis::app
