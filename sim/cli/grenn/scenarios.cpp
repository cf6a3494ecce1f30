// fwsim grenn.

#include "sim/cli/ulmex/ulmex_scenarios.h"
#include "sim/host/grenn/grenn_host.h"

namespace sim::cli {
namespace {

const RegisterImage kImage("grenn", "GPU", "boot");
// The shared ulmex scenarios are instantiated here with grenn's own board and host types.
const RegisterUlmexScenarios<GrennBoard, GrennHost> kBootAndCrash("grenn");

}  // namespace
}  // namespace sim::cli
