// Facts of the running system that differ by platform (one source file per
// platform implements them).
#pragma once

#include <filesystem>
#include <string>

namespace orvalis::common {

// The folder of the running executable.
std::filesystem::path executable_dir();

// The user's configuration folder: %APPDATA% on Windows; $XDG_CONFIG_HOME or
// ~/.config elsewhere.
std::filesystem::path config_dir();

// The current user's home (profile) folder.
std::filesystem::path home_dir();

}  // namespace orvalis::common
