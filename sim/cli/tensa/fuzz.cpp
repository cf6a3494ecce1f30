#include "sim/cli/fuzz.h"

#include "sim/cli/tensa/fuzz_target/tensa_fuzz.h"

namespace sim::cli {
namespace {

const RegisterFuzz kFuzz("tensa", [](Chip& chip) { return MakeTensaFuzz(chip); });

}  // namespace
}  // namespace sim::cli
