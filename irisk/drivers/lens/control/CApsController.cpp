/*
 * Supplies the defaults of a controller without inner loop or feed-forward; run leaves the
 * caller's feedForward value untouched.
 */
#include "irisk/drivers/lens/control/CApsController.h"

namespace irisk {

void CApsController::getInnerLoopParam(sInnerLoopParams* out) const {
  if (out != nullptr) {
    out->enable = 0;
  }
}

float CApsController::run(float reference, float measurement, float* /*feedForward*/) {
  return run(reference, measurement);
}

}  // namespace irisk
