/*
 * Settles the engine from a forced choice, the environment or the default, logs it, and keeps the
 * program-wide value in one atomic. Choosing alone does not change that value; it has to be stored
 * as well, and until then readers get the default.
 */
#include "recognition/engine.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

#include "common/diagnostics.hpp"
#include "recognition/symbol_reader.hpp"

namespace orvalis::recognition {
namespace {
std::atomic<Engine> g_engine{Engine::Zxing};
}

std::string_view engine_name(Engine engine) {
    switch (engine) {
        case Engine::Zxing: return "zxing";
        case Engine::Dmtx: return "dmtx";
        case Engine::None: return "none";
    }
    // Reached only by a value outside the enumeration.
    return "none";
}

std::string_view reading_engine_name(Engine engine) {
    if (engine == Engine::Zxing && symbol_reader_name() != "zxing-cpp") return "located+dmtx";
    return engine_name(engine);
}

// Compares with the names engine_name gives, exactly and in lower case: "ZXING" is not recognised.
std::optional<Engine> engine_from_name(std::string_view name) {
    for (Engine e : {Engine::Zxing, Engine::Dmtx, Engine::None})
        if (engine_name(e) == name) return e;
    return std::nullopt;
}

Engine choose_engine(std::optional<Engine> forced) {
    Engine choice = Engine::Zxing;
    // A forced engine wins without the environment being read; an empty variable counts as unset.
    if (forced) {
        choice = *forced;
    } else if (const char* env = std::getenv("ORVALIS_ENGINE"); env && *env) {
        if (auto e = engine_from_name(env)) {
            choice = *e;
        } else {
            // The choice keeps its initial zxing here, so a mistyped variable does not stop the
            // program.
            common::diag(common::Tag::Warn, std::string("ORVALIS_ENGINE=") + env + " не распознан (zxing|dmtx|none), используется zxing");
        }
    }
    std::string line = "Движок распознавания: " + std::string(reading_engine_name(choice));
    // Builds without zxing-cpp read the located symbols with libdmtx.
    if (choice == Engine::Zxing && symbol_reader_name() != "zxing-cpp")
        line += " (zxing-cpp нет в этой сборке: найденные символы читает libdmtx)";
    common::diag(common::Tag::Info, line);
    return choice;
}

void use_engine(Engine engine) { g_engine.store(engine); }

Engine current_engine() { return g_engine.load(); }

Engine select_engine(std::optional<Engine> forced) {
    const Engine e = choose_engine(forced);
    use_engine(e);
    return e;
}

}  // namespace orvalis::recognition
