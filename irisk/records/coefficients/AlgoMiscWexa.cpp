/*
 * Allocates a new generation-12 calculator on each call, which the caller must delete.
 */
#include "irisk/records/coefficients/AlgoMiscWexa.h"

namespace irisk {

AlgoMisc* CreateAlgoMisc() { return new AlgoMiscWexa; }

}  // namespace irisk
