// The scripted run the README's pictures are made with (scripts/screenshot),
// set up from the environment:
//
// ORVALIS_OPEN=<pdf or folder> processes it right after start, and
// ORVALIS_SCREENSHOT=<png> then saves a picture of the window and quits; with
// ORVALIS_SCREENSHOT_VIEWER=<png> it first opens the viewer of the run's short
// pages and saves its picture too; ORVALIS_SCREENSHOT_SCANNER=<png> and
// ORVALIS_SCREENSHOT_PRINT=<png> then save pictures of the scanner dialog and
// of the duplicate-print dialog. ORVALIS_SCREENSHOT_SETTINGS=<png> pictures
// the settings dialog instead. ORVALIS_SCREENSHOT_SCAN_PANEL=<png> saves a
// picture of the scan panel once ORVALIS_SCREENSHOT_SCANS scans (5 by
// default) have come, and quits.
#pragma once

namespace orvalis::ui {
class MainWindow;
}

namespace orvalis::app {

// Schedules on `window`'s event loop what the variables above ask for;
// nothing when none is set.
void start_screenshot_script(ui::MainWindow& window);

}  // namespace orvalis::app
