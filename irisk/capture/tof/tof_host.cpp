// The sequencer's properties: the bias loop's control word and set-points, the internal frame
// sync, the laser's intensity scale, the sensor's PLL and the two switches of the sequence.

#include "irisk/capture/tof/tof_host.h"

#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/CTOFSensor.h"

namespace irisk::tof {

bool PropertyAccess(CTofSequencer& tof, uint32_t id, uint32_t value, bool write, uint32_t* out) {
  CTOFSensor* sensor = tof.links.sensor;
  CStrobeDriver* laser = tof.links.projector;
  *out = 0;
  switch (id) {
    case 0x5D0:  // the bias debug word: bit 0 holds a hand-set bias
      if (write) {
        tof.biasDebugWord = value;
      }
      *out = tof.biasDebugWord;
      return true;
    case 0x5D1:
      if (write && sensor != nullptr) {
        sTofCalData calibration = {};
        const bool calibrated = value == 0 && sensor->TofCalDataGet(&calibration) == 0;
        tof.bias.SetVSet(calibrated ? calibration.vsetCode : value);
      }
      return true;
    case 0x5D2:
      // Micro-volts of a negative bias, given and read back as a positive count.
      if (write) {
        tof.biasDebugWord |= 1;
        tof.bias.SetVSPAD(static_cast<float>(static_cast<int32_t>(value)) / -1000000.0f);
      }
      *out = static_cast<uint32_t>(static_cast<int32_t>(tof.bias.vspad * -1000000.0f));
      return true;
    case 0x5D3:
      if (write) {
        tof.TofSetInternalFSync(value);
      }
      *out = tof.TofGetInternalFSync();
      return true;
    case 0x5D4:
      if (write) {
        tof.TofSetInternalFSyncFPS(value);
      }
      *out = tof.TofGetInternalFSyncFPS();
      return true;
    case 0x5D5:
      if (write && laser != nullptr) {
        laser->TofSetLaserIntensityScale(static_cast<float>(value) / 1000.0f);
      }
      return true;
    case 0x5D6:
      if (write && sensor != nullptr) {
        sensor->TofPllVtMpySet(static_cast<uint16_t>(value & 0xFFFF), true);
      }
      return true;
    case 0x5D8:
      if (write) {
        tof.TofUseFrameConfigLaserIntensity(value != 0);
      }
      return true;
    case 0x5D9:
      if (write) {
        tof.TofUseFrameSequenceTbc(value != 0);
      }
      return true;
    default:
      return false;
  }
}

void LaserWatchdogStandby(CStrobeDriver* strobe) {
  constexpr uint32_t kLaserKind = 12;
  constexpr uint32_t kLaserStandby = 6;  // the laser's torch command that puts it to standby
  if (strobe != nullptr && strobe->GetLEDType() == kLaserKind &&
      (strobe->WDTExpired() || strobe->StopOwed())) {
    strobe->LEDTorchControl(kLaserStandby);
  }
}

}  // namespace irisk::tof
