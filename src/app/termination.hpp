// A request to end the program from outside — SIGTERM (a logout, a shutdown,
// `kill`) or SIGINT (Ctrl+C in the terminal that started the window) — closes
// the window as the user would: a run stops after its current page and its
// codes are saved, marked partial, before the program ends. A second such
// signal ends the program at once.
#pragma once

class QWidget;

namespace orvalis::app {

// From now on, each such signal closes `window` (on its thread). Call once.
void close_on_termination(QWidget& window);

}  // namespace orvalis::app
