// The register producers whose blocks this firmware does not program yet: the prediction and GMS
// configurations. Each leaves the image as the reset values and the base preset made it
// and lets the build go on; the README lists what the engine therefore does not get. A producer
// moves out of this file into its own when its block is programmed.

#include "irisk/depth/RegsUpdate.h"

namespace irisk {

int RegsUpdateImpl::ProducePredictionConfig() { return 0; }
int RegsUpdateImpl::ProduceGmsConfig() { return 0; }

}  // namespace irisk
