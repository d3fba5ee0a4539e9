// The faces label text is drawn with: the Windows fonts the templates are
// designed for, their metric twins on other systems, and the program's own
// face as the last resort.
#pragma once

#include <QRawFont>

#include <string>

namespace orvalis::devices {

struct LabelFont {
    QRawFont raw;
    int pixel_size = 0;
    bool builtin = false;  // the program's own face, used when no file loads
    std::string file;      // the file that was loaded (empty for the built-in face)
};

// size_pt (whole points) × dpi / 72 rounded half to even, at least 8 pixels. Files tried:
// bold "arialbd.ttf" then "arial.ttf", regular "arial.ttf" then
// "calibri.ttf"; each by its bare name, then in the Windows fonts folder,
// then in the system's font folders, where Liberation Sans stands in for
// Arial and Carlito for Calibri. The last resort is the program's built-in
// face (DejaVu Sans) at the same size. A bold face is never faked.
LabelFont _try_load_font(double size_pt, double dpi, bool bold);

// The program's built-in face (DejaVu Sans) at `pixel_size`.
LabelFont builtin_label_font(int pixel_size);

// The largest face a template may ask for, in pixels.
inline constexpr int MAX_FONT_PX = 2000;

}  // namespace orvalis::devices
