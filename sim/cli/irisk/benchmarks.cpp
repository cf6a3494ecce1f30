// The cost of a host command on the framework.

#include "sim/cli/scenario.h"
#include "sim/host/irisk/command_cost.h"

namespace sim::cli {
namespace {

double MeasureCommand(Chip& chip) { return static_cast<double>(MedianCommandCost(chip)); }

const RegisterBenchmark kCommand("vrm.command", MeasureCommand);

}  // namespace
}  // namespace sim::cli
