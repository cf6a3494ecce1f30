#include "sim/cli/fuzz.h"

#include "sim/cli/enrik/fuzz_target/enrik_fuzz.h"

namespace sim::cli {
namespace {

const RegisterFuzz kFuzz("enrik", [](Chip& chip) { return MakeEnrikFuzz(chip); });

}  // namespace
}  // namespace sim::cli
