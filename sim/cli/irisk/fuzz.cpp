/*
 * Registers irisk's fuzz target with a factory that builds it on the given chip.
 */
#include "sim/cli/fuzz.h"

#include "sim/cli/irisk/fuzz_target/irisk_fuzz.h"

namespace sim::cli {
namespace {

const RegisterFuzz kFuzz("irisk", [](Chip& chip) { return MakeIriskFuzz(chip); });

}  // namespace
}  // namespace sim::cli
