// The reading engine: zxing-cpp (preferred), libdmtx (fallback) or none.
#pragma once

#include <optional>
#include <string_view>

namespace orvalis::recognition {

enum class Engine { Zxing, Dmtx, None };

// "zxing", "dmtx" or "none".
std::string_view engine_name(Engine engine);
std::optional<Engine> engine_from_name(std::string_view name);

// What really reads with that engine, for the log: "zxing", "dmtx" or "none";
// in a build without zxing-cpp the located symbols of "zxing" are read by
// libdmtx, and the name says so ("located+dmtx").
std::string_view reading_engine_name(Engine engine);

// The engine a program starts with, and its console line. Both readers are
// linked in, so the choice is "zxing" unless `forced` (or, when `forced` is
// empty, the environment variable ORVALIS_ENGINE) names another.
Engine choose_engine(std::optional<Engine> forced = std::nullopt);

// The engine of the program's context, which the page decoder reads.
void use_engine(Engine engine);
Engine current_engine();

// choose_engine, then use_engine.
Engine select_engine(std::optional<Engine> forced = std::nullopt);

}  // namespace orvalis::recognition
