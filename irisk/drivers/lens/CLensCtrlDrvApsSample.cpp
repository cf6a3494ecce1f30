// The per-sample handlers of the focus loop, run when a position read completes: one for a focus
// actuator with its own position sensor, one for a stabiliser that also carries the focus sensor.
// The second reads both loops' sensors in one go, watches for a thermal shutdown of the chip and
// then steps the focus loop before the stabiliser's.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/services/CLensService.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {

namespace {

constexpr float kLowestLensTemperature = 1.0f;
constexpr uint64_t kMotionGapUs = 30000;

bool ServoStepMode(eLCAbsolutePositionSystemMode m) {
  return m == kApsModeClosedLoop || m == kApsModeRaw || m == kApsModeDistance ||
         m == kApsModeRawAlternate || m == kApsModeGcol || m == kApsModeVelocityLimited ||
         m == kApsModeDacVelocity;
}

}  // namespace

void CLensCtrlDrv::ApsTemperatureUpdate() {
  apsLensTemperature = std::max(apsLensTemperature, kLowestLensTemperature);
  if (apsExternalTemperature == 0) {
    const float reading = focusDevice->GetLensTemperture();
    // A reading that is no number keeps the one before.
    if (std::isfinite(reading)) {
      apsLensTemperature = reading;
    }
  }
  ApsUpdateTemperatureDisturbanceEst(apsLensTemperature);
  focusDevice->SensorTemperatureSet(apsFilteredTemperature);
}

int CLensCtrlDrv::I2CEventApsOnly(void*, unsigned) {
  if (focusDevice == nullptr) {
    return 0;
  }
  const bool aps = ApsPresent();
  const bool gcol = GcolPresent();
  const uint64_t now = IspTimeCodeGet();
  const eLCAbsolutePositionSystemMode mode = apsMode;
  if (scriptStore != nullptr && scriptRunning != 0) {
    RunAFTestScript();
  }
  ApsTemperatureUpdate();

  int16_t w = 0;
  int16_t e = 0;
  int word = 0;
  if (aps) {
    focusDevice->ApsGetRawSensorMeasurement(&w, &e, &word, false);
  }

  if (ServoStepMode(mode) && (aps || gcol)) {
    int oisX = 0;
    int oisY = 0;
    float neighbourCurrent = 0.0f;
    int16_t b1 = 0;
    int16_t b2 = 0;
    float correction = 0.0f;
    if (CLensService* service = CLensService::instance) {
      // The stabiliser of camera 0 sits beside this actuator: its position and its coil drives
      // bend the field that this sensor reads.
      const uint64_t count = service->GetLenXYCount(0);
      _sLenPositionXY xy{};
      if (count != 0 && service->GetLenXYByIndex(0, count - 1, &xy) == 0) {
        oisX = base::SaturatingCast<int>(xy.x * 256.0f);
        oisY = base::SaturatingCast<int>(xy.y * 256.0f);
      }
      vrm::os::ResourceLock(service->Lock());
      const auto& ring = service->NeighbourRing(0);
      if (!ring.Empty() && ring.IsReadable(ring.Newest())) {
        const sLensNeighbourRecord& record = ring.At(ring.Newest());
        neighbourCurrent = record.afCurrent;
        b1 = record.driveB1;
        b2 = record.driveB2;
        correction = record.correction;
      }
      vrm::os::ResourceUnlock(service->Lock());
    }
    focusDevice->ApsNeighbourCorrectionSet(correction);
    focusDevice->APSSetB1B2(b1, b2);
    RunAps(mode, oisX, oisY, neighbourCurrent, w, e, now, nullptr, 0, 0);
  }
  apsReadPending = 0;
  return 0;
}

int CLensCtrlDrv::I2CEventApsOis(void*, unsigned) {
  if (oisDevice == nullptr || focusDevice == nullptr) {
    return 0;
  }
  CLensService* service = CLensService::instance;
  const bool aps = ApsPresent();
  const uint64_t now = IspTimeCodeGet();
  if (scriptStore != nullptr && scriptRunning != 0) {
    RunAFTestScript();
  }

  // A motion link that went quiet: the stabiliser stops following stale motion.
  if (oisLastMotionTime != 0 && now > oisLastMotionTime &&
      ClockToMicroSecondConvert(static_cast<uint32_t>(
          std::min<uint64_t>(now - oisLastMotionTime, UINT32_MAX))) > kMotionGapUs) {
    OisNoMotionHandling();
  }

  sOisSampleReadings r{};
  oisDevice->OisGetPosition(&r.position[0], &r.position[1], false);
  oisDevice->OisGetRawActuatorValue(&r.drive[0], &r.drive[1]);
  oisDevice->OisGetRawSensorMeasurement(&r.hall[0], &r.hall[1], false, &r.apsW, &r.apsE);
  if (!aps) {
    r.apsW = 0;
    r.apsE = 0;
  }
  oisDevice->OisGetLastPositionWoFudge(&r.positionWithoutFudge[0], &r.positionWithoutFudge[1]);
  oisRawSample[0] = static_cast<uint16_t>(r.hall[0]);
  oisRawSample[1] = static_cast<uint16_t>(r.hall[1]);
  oisRawSample[2] = static_cast<uint16_t>(r.drive[0]);
  oisRawSample[3] = static_cast<uint16_t>(r.drive[1]);
  if (aps) {
    apsW = r.apsW;
    apsE = r.apsE;
  }

  if (service != nullptr && channel < CLensService::kTemperatureRings) {
    const auto& ring = service->TemperatureRing(channel);
    if (!ring.Empty() && ring.IsReadable(ring.Newest()) &&
        std::isfinite(ring.At(ring.Newest()).temperature)) {
      apsLensTemperature = ring.At(ring.Newest()).temperature;
    }
  }
  ApsTemperatureUpdate();

  if (forcedTsd != 0 || (safeModeCount == 0 && DetectTSDEvent() != 0)) {
    vrm::CLogger::Print("%s: %s TSD condition detected, forcing backup modes! Occurance %u\n",
                        Name(), "I2CEventApsOis", static_cast<unsigned>(safeModeCount + 1));
    focusDevice->ThermalShutdownEnableSet(false);
    ApsInnerLoopSet(false);
    apsStatus |= kApsStatusThermalShutdown;
    ApsOffsetForceBackupMode(true);
    ApsBackupBump();
    OisEnterSafeState();
    // The stabiliser's reading of this sample is the shutdown's: it goes on from the last good one.
    r.position[0] = oisSafeMode.target[0];
    r.position[1] = oisSafeMode.target[1];
    focusDevice->ControlRegSet();
    focusDevice->Start();
    tsdEvent = 1;
    forcedTsd = 0;
    ++safeModeCount;
  }

  oisPosition[0] = r.position[0];
  oisPosition[1] = r.position[1];
  const eLCAbsolutePositionSystemMode mode = apsMode;
  if (ServoStepMode(mode)) {
    if (aps) {
      RunAps(mode, r.positionWithoutFudge[0], r.positionWithoutFudge[1], 0.0f, r.apsW, r.apsE, now,
             service, r.drive[0], r.drive[1]);
      ApsServoLogSecondTarget(mode);
    }
    apsReadPending = 0;
  }

  OisSampleStep(r, now);
  return 0;
}

// In the open-loop modes the log shows what the lens follows, the second target.
void CLensCtrlDrv::ApsServoLogSecondTarget(eLCAbsolutePositionSystemMode mode) {
  if ((mode != kApsModeGcol && mode != kApsModeVelocityLimited) || apsMetaDataEnable == 0 ||
      apsSampleRing == nullptr) {
    return;
  }
  const auto* head = reinterpret_cast<const sApsSampleLogHead*>(apsSampleRing);
  if (head->count == 0) {
    return;
  }
  auto* records = reinterpret_cast<sApsServoLogRecord*>(apsSampleRing + sizeof(sApsSampleLogHead));
  records[head->count - 1].target = apsSecondTarget;
}

}  // namespace irisk
