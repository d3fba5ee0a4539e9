// libdmtx over a grey view: the page decoder's second opinion on pages and
// the single-symbol reader of builds without zxing-cpp.
#pragma once

#include <vector>

#include "recognition/symbol_reader.hpp"

namespace orvalis::recognition {

// Up to `limit` symbols of the view, in the order libdmtx finds them, with
// every FNC1 as the group separator. `timeout_ms` < 0: no time limit.
// `shrink` > 1 samples every shrink-th pixel (large symbols read as well, faster).
std::vector<SymbolFind> dmtx_scan(const GreyView& view, int limit, int timeout_ms, int shrink = 1);

}  // namespace orvalis::recognition
