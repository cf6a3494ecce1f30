/*
 * Registers a dravo fuzz target, made for the chip it is given.
 */
#include "sim/cli/fuzz.h"

#include "sim/cli/dravo/fuzz_target/dravo_fuzz.h"

namespace sim::cli {
namespace {

const RegisterFuzz kFuzz("dravo", [](Chip& chip) { return MakeDravoFuzz(chip); });

}  // namespace
}  // namespace sim::cli
