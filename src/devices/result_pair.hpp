// The answer of the device operations that the user sees: whether it
// worked, and the message to show or log unchanged.
#pragma once

#include <string>
#include <utility>

namespace orvalis::devices {

using ResultPair = std::pair<bool, std::string>;

}  // namespace orvalis::devices
