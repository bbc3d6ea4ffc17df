// Not built yet: the agent instruction texts.
#include "commands/agent_texts.hpp"

namespace telmoro::commands {

Status run_prime() { return fail("`telmoro prime` is not available yet"); }
Status run_onboard() { return fail("`telmoro onboard` is not available yet"); }

}  // namespace telmoro::commands
