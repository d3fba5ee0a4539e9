/*
 * Gathers the state backend, recognition engine and deployment in one AppContext, then hands the
 * same three to their subsystems in a separate call. The deployment file is looked for in the
 * folder executable_dir returns.
 */
#include "context/app_context.hpp"

#include "common/platform.hpp"

namespace orvalis::context {

AppContext make_app_context(std::optional<recognition::Engine> engine) {
    AppContext c;
    c.store = state::make_default_backend();
    c.engine = recognition::choose_engine(engine);
    c.deployment = ecosystem::load_deployment(common::executable_dir() / ecosystem::DEPLOYMENT_FILE_NAME);
    return c;
}

void install_app_context(const AppContext& context) {
    state::use_backend(context.store);
    recognition::use_engine(context.engine);
    ecosystem::use_deployment(context.deployment);
}

}  // namespace orvalis::context
