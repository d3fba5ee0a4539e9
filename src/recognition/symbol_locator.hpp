// Finds the places on a page image where a Data Matrix symbol may stand, so
// that a reader that returns one symbol per image can read them one by one.
#pragma once

#include <vector>

#include "recognition/image_ops.hpp"

namespace orvalis::recognition {

struct Region {
    int x = 0, y = 0, width = 0, height = 0;
};

// Dark, compact, roughly square blobs of the grey image, each widened by a
// margin for the quiet zone and clipped to the image, top to bottom.
std::vector<Region> locate_symbols(const Image& grey);

}  // namespace orvalis::recognition
