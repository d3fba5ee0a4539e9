// Square symbols photographed out of focus by up to about half a module.
// Their modules run together: the reader's thresholds, local or global, no
// longer see the finder's edges or the clock tracks, and sharpening the
// pixels brings back as much noise as modules. The symbol's outline still
// shows when the blur is smoothed further, and from it its grid: each
// module's grey is then sampled at its centre and the blur taken out among
// the modules themselves, where a module's grey is its own ink and a known
// share of its neighbours'.
#pragma once

#include <functional>

#include "recognition/image_ops.hpp"

namespace orvalis::recognition {

// Reads the square symbols of `area`, blurred by a gaussian of about `sigma`
// pixels, by their module grids; `evened` is the area with the light taken
// out (flatten_light), where a desk around a photographed label is about as
// light as the label and the ink stands out from both. Each grid a symbol
// may have is drawn again clean, three pixels a module, dark on white, the
// finder at the left and the bottom, on a quiet zone of two modules, and
// handed to `read`, the likeliest first, with the symbol's centre and side
// in pixels of the area; `read` tells whether it read a code from it (only
// the reader's error correction tells which grid, if any, is the symbol). A
// square that read is not looked at again; one that did not is, as the area
// is looked at coarser. The search ends when `enough` says so.
using GridReader = std::function<bool(const Image& grid, double cx, double cy, double side)>;
void read_out_of_focus(const Image& area, const Image& evened, double sigma, const GridReader& read,
                       const std::function<bool()>& enough);

}  // namespace orvalis::recognition
