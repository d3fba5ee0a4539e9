// The store off Windows: one JSON file per area in `folder`
// (Orvalis.json for the product area, Profile.json for the shared profile),
// each an object of value name → the value's JSON text.
#pragma once

#include <filesystem>
#include <memory>

#include "state/state.hpp"

namespace orvalis::state {

std::unique_ptr<Backend> make_file_backend(const std::filesystem::path& folder);

// $ORVALIS_STATE_DIR, else the user's configuration folder, + VELDRANE/Tessarin.
std::filesystem::path default_store_folder();

}  // namespace orvalis::state
