// The cost of a host command, on the framework alone and through irisk's command controller, and
// of a streamed frame: the IMX248's, with its loops running, and the placeholder sensor's, which
// carries no statistics and runs no loop.

#include "sim/cli/scenario.h"
#include "sim/host/irisk/command_cost.h"
#include "sim/host/irisk/frame_cost.h"

namespace sim::cli {
namespace {

double MeasureCommand(Chip& chip) { return static_cast<double>(MedianCommandCost(chip)); }
double MeasureConfigGet(Chip& chip) { return static_cast<double>(MedianConfigGetCost(chip)); }
double MeasureFrame(Chip& chip) { return static_cast<double>(MedianImx248FrameCost(chip)); }
double MeasurePlaceholderFrame(Chip& chip) { return static_cast<double>(MedianFrameCost(chip)); }

const RegisterBenchmark kCommand("vrm.command", MeasureCommand);
const RegisterBenchmark kConfigGet("irisk.command", MeasureConfigGet);
const RegisterBenchmark kFrame("irisk.frame", MeasureFrame);
const RegisterBenchmark kPlaceholderFrame("irisk.frame.placeholder", MeasurePlaceholderFrame);

}  // namespace
}  // namespace sim::cli
