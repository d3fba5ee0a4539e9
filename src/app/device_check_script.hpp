// A scripted check of the scanner path through the window, as a user takes it,
// for the Windows package's tests under Wine (where no test can reach into the
// window), set up from the environment:
//
// ORVALIS_DEVICE_CHECK=<text file> with ORVALIS_DEVICE_CHECK_PORT=<port>
// opens the scanner dialog, picks the port from its list, presses
// «Подключить» and waits for the first scan to reach the scan panel, then
// quits. Each step appends a line to the file as it happens:
//   ports: <every port the dialog lists, "; " between them>
//   picked: <port>            (or "not listed: <port>", and the check ends)
//   status: <each status line the dialog shows>
//   scan: <code with ␝ for a group separator> | <status words>
//   end: <"scanned" or "timed out">
// so that the test sends its code once "status: Подключено" is there.
// ORVALIS_DEVICE_CHECK_SECONDS bounds the wait (60 by default).
#pragma once

namespace orvalis::ui {
class MainWindow;
}

namespace orvalis::app {

// Schedules the check on `window`'s event loop; nothing when it is not asked for.
void start_device_check(ui::MainWindow& window);

}  // namespace orvalis::app
