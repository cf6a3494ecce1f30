// The AD5844's focus write path: the code to the open-loop drive register or to the closed inner
// loop's target, with the anti-ringing control that follows the size of each step.

#include <cstdlib>

#include "irisk/drivers/actuators/CAutoFocusAD5844.h"
#include "irisk/drivers/actuators/CAutoFocusAD5844Registers.h"
#include "irisk/drivers/buses/CSMBusController.h"
#include "vrm/log/report.h"

namespace irisk {

namespace reg = ad5844::reg;

uint16_t CAutoFocusAD5844::UpdateARCControl(int16_t lastCode, int16_t newCode, uint16_t value) {
  if (arcActive == 0) {
    return value;
  }
  if (arcRearm != 0) {
    arcRearm = 0;
    return value >= 0x100 ? arcTiming : value;
  }
  const int d = std::abs(newCode - lastCode);
  const uint16_t wanted = d <= 3 ? 1 : (d <= 7 ? 2 : 3);
  if ((value >> 8) == wanted) {
    return value;
  }
  return static_cast<uint16_t>(arcTiming | wanted << 8);
}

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

int CAutoFocusAD5844::FocusARCControlSet(uint32_t value) {
  arcValue = static_cast<uint16_t>(value);
  return 0;
}

int CAutoFocusAD5844::ARCModeSet(uint32_t mode) {
  if (ringingControlEnabled == 0 || arcActive == 0) {
    return 0;
  }
  arcMode = mode <= 1 ? 1 : 3;
  arcValue = static_cast<uint16_t>(arcTiming | (mode <= 1 ? 0x100 : 0x300));
  Queue(reg::kArc, arcValue);
  return static_cast<int>(Send());
}

int CAutoFocusAD5844::ARCOnOff(bool on) {
  if (ringingControlEnabled == 0) {
    arcMode = 0;
    arcValue = 0;
    arcActive = 0;
  } else if (on) {
    if (arcActive == 0) {
      arcMode = 1;
      arcValue = static_cast<uint16_t>(arcTiming | 0x100);
    }
    arcActive = 1;
  } else {
    if (arcActive != 0) {
      arcMode = 0;
      arcValue = 0;
    }
    arcActive = 0;
  }
  arcRequested = on ? 1 : 0;
  if (PowerStateGet() != 2) {
    return 0;
  }
  Queue(reg::kArc, arcValue);
  return static_cast<int>(Send());
}

int CAutoFocusAD5844::EnableAFRingingControlSet(uint8_t enable) {
  ringingControlEnabled = enable != 0 ? 1 : 0;
  return ARCOnOff(arcRequested != 0);
}

int CAutoFocusAD5844::EnableAFRingingControlGet(uint8_t* out) {
  *out = ringingControlEnabled;
  return 0;
}

}  // namespace irisk
