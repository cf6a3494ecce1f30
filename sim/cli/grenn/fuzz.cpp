#include "sim/cli/fuzz.h"

#include "sim/cli/grenn/fuzz_target/grenn_fuzz.h"

namespace sim::cli {
namespace {

const RegisterFuzz kFuzz("grenn", [](Chip& chip) { return MakeGrennFuzz(chip); });

}  // namespace
}  // namespace sim::cli
