// What a program settles once at start and hands down: where settings and
// counters are kept, which reader decodes the symbols, and the deployment's
// hosts, links and keys. Each program's main builds one; tests build their
// own. The free functions that name these things (state::get, current_engine,
// ecosystem::deployment) read the context a program installed.
#pragma once

#include <memory>
#include <optional>

#include "ecosystem/ecosystem.hpp"
#include "recognition/engine.hpp"
#include "state/state.hpp"

namespace orvalis::context {

struct AppContext {
    std::shared_ptr<state::Backend> store;
    recognition::Engine engine = recognition::Engine::Zxing;
    ecosystem::Deployment deployment;
};

// From the environment (ORVALIS_STATE, ORVALIS_STATE_DIR, ORVALIS_ENGINE
// unless `engine` is given, the deployment variables) and the deployment file
// beside the executable. The engine's line goes to the diagnostics sink.
AppContext make_app_context(std::optional<recognition::Engine> engine = std::nullopt);

// Makes `context` the program's, for the rest of the process. Called once at
// start, before any other thread.
void install_app_context(const AppContext& context);

}  // namespace orvalis::context
