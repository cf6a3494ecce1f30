/*
 * Registers the lumo fuzzer under its name, built with default options.
 */
#include "sim/cli/fuzz.h"

#include "sim/cli/lumo/fuzz_target/lumo_fuzz.h"

namespace sim::cli {
namespace {

const RegisterFuzz kFuzz("lumo", [](Chip& chip) { return MakeLumoFuzz(chip); });

}  // namespace
}  // namespace sim::cli
