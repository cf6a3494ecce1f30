// The AD5844's focus write path: the code to the open-loop drive register or to the closed inner
// loop's target, with the anti-ringing control that follows the size of each step (the model's).

#include <cstdlib>

#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/actuators/CAutoFocusAD5844.h"
#include "irisk/drivers/actuators/CAutoFocusAD5844Registers.h"
#include "vrm/log/report.h"

namespace irisk {

namespace reg = ad5844::reg;

uint32_t CAutoFocusAD5844::ApsDACWrite(int16_t code, bool force) {
  bool pending = false;
  const uint16_t arc = UpdateARCControl(lastFocusCode, code, arcValue);
  uint16_t previousArc = arcValue;
  if (arc != arcValue) {
    if (Queue(reg::kArc, arc) == 0) {
      pending = true;
      previousArc = arcValue;
      arcValue = arc;
    } else {
      VRM_ERROR("%s: %s: ARC control %u I2C enqueue fail", Name(), "ApsDACWrite",
                static_cast<unsigned>(arc));
    }
  }
  bool wrote6 = false;
  const bool changed = code != lastFocusCode || force;
  if (apsLoopClosed != 0) {
    if (register6Flag != 0) {
      if (Queue(reg::kFocusDrive, static_cast<uint16_t>(afPwmMode << 11)) == 0) {
        pending = true;
        wrote6 = true;
      } else {
        VRM_ERROR("%s: %s: PWMMode %u I2C enqueue fail", Name(), "ApsDACWrite",
                  static_cast<unsigned>(afPwmMode));
      }
    }
    if (changed) {
      if (const uint32_t status = Queue(reg::kFocusTarget, static_cast<uint16_t>(code & 0x7FF));
          status != 0) {
        VRM_ERROR("%s: %s: AF_POS I2C enqueue fail, dac %u", Name(), "ApsDACWrite",
                  static_cast<unsigned>(code));
        arcValue = previousArc;
        return status;
      }
      pending = true;
    }
  } else if (register6Flag != 0 || changed) {
    if (const uint32_t status =
            Queue(reg::kFocusDrive, static_cast<uint16_t>(afPwmMode << 11 | (code & 0x7FF)));
        status != 0) {
      VRM_ERROR("%s: %s: AF_CODE I2C enqueue fail, dac %u PWMMode %u", Name(), "ApsDACWrite",
                static_cast<unsigned>(code), static_cast<unsigned>(afPwmMode));
      arcValue = previousArc;
      return status;
    }
    pending = true;
    wrote6 = true;
  }
  if (!pending) {
    return 0;
  }
  if (const uint32_t status = Send(); status != 0) {
    VRM_ERROR("%s: %s [%.2f ms]: I2C trigger fail! INNER %s, %8.8d afDAC 0x%03x\n", Name(),
              "ApsDACWrite", ad5844::Milliseconds(), apsLoopClosed != 0 ? "CLOSE" : "OPEN",
              static_cast<int>(ad5844::Signed11(code)), static_cast<unsigned>(code & 0x7FF));
    // The ringing-control value is kept only once the chip has it, so the next call sends it
    // again.
    arcValue = previousArc;
    return status;
  }
  register6Flag = wrote6 ? 1 : 0;
  lastFocusCode = code;
  return 0;
}

}  // namespace irisk
