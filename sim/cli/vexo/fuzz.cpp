#include "sim/cli/fuzz.h"

#include "sim/cli/vexo/fuzz_target/vexo_fuzz.h"

namespace sim::cli {
namespace {

const RegisterFuzz kFuzz("vexo", [](Chip& chip) { return MakeVexoFuzz(chip); });

}  // namespace
}  // namespace sim::cli
