// Labels repeat on a sheet in rows and columns: where the symbols read on a
// page stand on such a grid, a slot of it without a symbol read is a place a
// label may stand whose symbol did not read, or none showed at all.
#pragma once

#include <vector>

#include "recognition/page_decoder.hpp"
#include "recognition/symbol_reader.hpp"

namespace orvalis::recognition {

// The grid that the symbols `read` stand on (pixels of their page), and its
// slots where none of them stands: each the square a symbol of the grid
// would fill there, a little larger. Columns and rows are the lines of the
// symbols' centres, centres within half a side of each other on one line; a
// gap of twice or three times the closest spacing holds lines of slots too.
// No grid when the symbols make none: fewer than two rows or two columns, or
// most slots empty (symbols of mixed sizes packed together, a sheet set out
// otherwise). A slot that a symbol read overlaps is not empty.
struct GridSlots {
    bool grid = false;
    std::vector<PixelBox> empty;
};
GridSlots grid_slots(const std::vector<SymbolFind>& read);

}  // namespace orvalis::recognition
