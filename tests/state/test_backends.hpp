// The store backends the portable store tests run against; each platform's
// test support provides the list (memory and files here, the registry on Windows).
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "state/state.hpp"

namespace orvalis::test {

struct StoreBackendCase {
    std::string name;
    // Makes a fresh, empty backend for one test (and wipes what an earlier
    // test left, where the storage outlives the object).
    std::function<std::unique_ptr<state::Backend>()> make;
};

std::vector<StoreBackendCase> store_backends();

inline void PrintTo(const StoreBackendCase& c, std::ostream* os) { *os << c.name; }

}  // namespace orvalis::test
