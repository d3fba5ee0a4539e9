// The reading engine: zxing-cpp (preferred), libdmtx (fallback) or none.
#pragma once

#include <optional>
#include <string_view>

namespace orvalis::recognition {

enum class Engine { Zxing, Dmtx, None };

// "zxing", "dmtx" or "none".
std::string_view engine_name(Engine engine);
std::optional<Engine> engine_from_name(std::string_view name);

// Chooses the engine once at start-up and prints its console lines. Both
// readers are linked in, so the choice is "zxing" unless `forced` (or, when
// `forced` is empty, the environment variable ORVALIS_ENGINE) names another.
Engine select_engine(std::optional<Engine> forced = std::nullopt);

// The engine chosen by select_engine ("zxing" before any selection).
Engine current_engine();

}  // namespace orvalis::recognition
