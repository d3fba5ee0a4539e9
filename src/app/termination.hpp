// A request to end the program from outside — SIGTERM (a shutdown, `kill`),
// SIGHUP (a logout, the terminal that started the window closed) or SIGINT
// (Ctrl+C in that terminal) — closes the window as the user would: a run
// stops after its current page and its codes are saved, marked partial,
// before the program ends. A second Ctrl+C ends the program at once; the
// termination signals only ever close the window.
#pragma once

class QWidget;

namespace orvalis::app {

// From now on, each such signal closes `window` (on its thread). Call once.
void close_on_termination(QWidget& window);

}  // namespace orvalis::app
