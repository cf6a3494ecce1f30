/*
 * Makes every AlgoMisc the program asks for a new AlgoMiscWexa.
 */
#include "irisk/algo/AlgoMiscWexa.h"

namespace irisk {

AlgoMisc* CreateAlgoMisc() { return new AlgoMiscWexa; }

}  // namespace irisk
