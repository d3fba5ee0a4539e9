// The Windows backend of the store: REG_SZ values under HKEY_CURRENT_USER.
#pragma once

#include <memory>

#include "state/state.hpp"

namespace orvalis::state {

// Product area: HKCU\Software\VELDRANE\Tessarin\Orvalis; shared profile:
// HKCU\Software\VELDRANE\Tessarin\Profile. Each value holds the stored JSON
// text form as UTF-16 REG_SZ data.
std::unique_ptr<Backend> make_registry_backend();

}  // namespace orvalis::state
