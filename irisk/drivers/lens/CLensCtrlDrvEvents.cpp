// The lens control driver's events: the 1 kHz servo tick, which starts at most one position read,
// the read's completion, which runs the sample of the loops that are on, the frame syncs, the new
// frame, the temperature read at each RV sync, thermal-shutdown detection and the motion intake.
//
// All of them run on the lens controller's task; the devices and the interrupts only signal its
// semaphores.

#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_lens.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/COisModelDrv.h"
#include "irisk/records/GVSMath.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kTraceMotionIn = 351;   // KTRACE_EVENT_MDPIN
constexpr uint32_t kTraceMotionOut = 352;  // KTRACE_EVENT_MDPOUT

// A class-2 device is triggered again while it has missed at most this many reads, a class-3
// device while it has missed fewer than this many.
constexpr uint16_t kApsOnlyRetriggers = 2;
constexpr uint16_t kCombinedRetriggers = 3;

constexpr uint8_t kFeedForwardOn = 10;  // the motion record's auxiliary status for feed-forward
constexpr uint8_t kMotionRateBit = 0x2;
constexpr uint16_t kSampleTagNormal = 1;
constexpr uint16_t kSampleTagHighMotion = 4;

// Whether a read may be issued for one loop of a combined device, counting a miss when the last
// one is still outstanding.
bool CombinedReadAllowed(uint32_t& pending, uint16_t& misses) {
  if (pending != 0) {
    ++misses;
    return misses < kCombinedRetriggers;
  }
  pending = 1;
  return true;
}

}  // namespace

// --- The servo tick and the read's completion ----------------------------------------------

int CLensCtrlDrv::TimerEvent(void* /*context*/, unsigned /*value*/) {
  switch (deviceClass) {
    case kLensDeviceOisOnly:
      if (oisMode != OisModeOff) {
        if (oisReadPending != 0) {
          ++oisReadMisses;
        } else {
          oisDevice->OisTriggerPositionRead();
          oisReadPending = 1;
        }
      }
      break;
    case kLensDeviceApsOnly:
      if (apsMode != kApsModeOff) {
        if (apsReadPending != 0) {
          ++apsReadMisses;
          if (apsReadMisses <= kApsOnlyRetriggers) {
            focusDevice->APSTriggerPositionRead();
          }
        } else {
          focusDevice->APSTriggerPositionRead();
          apsReadPending = 1;
        }
      }
      break;
    case kLensDeviceApsOis: {
      // Both loops read through the stabiliser's one position read.
      bool trigger = false;
      if (oisMode != OisModeOff) {
        trigger = CombinedReadAllowed(oisReadPending, oisReadMisses) || trigger;
      }
      if (apsMode != kApsModeOff) {
        trigger = CombinedReadAllowed(apsReadPending, apsReadMisses) || trigger;
      }
      if (trigger) {
        oisDevice->OisTriggerPositionRead();
      }
      break;
    }
    case kLensDeviceSelfSample:
      vrm::os::SemaphoreSignal(semaphores.driverEvent);
      break;
    case kLensDeviceNone:
      break;
  }
  ApsInnerLoopCheckSettle(false);
  OisInnerLoopCheckSettle();
  return 0;
}

int CLensCtrlDrv::I2CEvent(void* context, unsigned value) {
  if (oisMode != OisModeOff) {
    return I2CEventApsOis(context, value);
  }
  if (apsMode != kApsModeOff) {
    return oisDevice == nullptr ? I2CEventApsOnly(context, value) : I2CEventApsOis(context, value);
  }
  return 0;
}

// --- Frames -------------------------------------------------------------------------------

void CLensCtrlDrv::ProcessRVSync() { frameClosed = 0; }

void CLensCtrlDrv::ProcessFVSync() {
  if (frameClosed != 0) {
    return;
  }
  FrameStatisticsClose();
  frameClosed = 1;
}

void CLensCtrlDrv::NewFrame(sMetaData* frame) {
  if (lensFields != nullptr) {
    lensFields->motionWord = kMotionWordNoMotion;
    lensFields->oisStatus = 0;
  }
  if (oisModeSwitchExitPending != 0 && oisDevice != nullptr) {
    OisModeSwitchExit();
  }
  if (frame != nullptr && frame->lensControl.modeSwitchFrame != 0 && oisModeSwitchArmed != 0) {
    oisModeSwitchExitPending = 1;
  }
}

void CLensCtrlDrv::TemperatureReadout() {
  if (imageSensor == nullptr) {
    return;
  }
  // A reading that is no number keeps the last one: the loops' temperature models take it.
  const float reading = imageSensor->SensorTemperatureReadGet();
  if (!std::isfinite(reading)) {
    return;
  }
  lensTemperature = reading;
  if (lensTemperatureValid == 0 && lensTemperature > 0.0f) {
    lensTemperatureValid = 1;
  }
}

// --- Thermal shutdown ---------------------------------------------------------------------

// The combined sample has just read both sensors into the driver; a chip in thermal shutdown
// reads them all as zero, and only then is it asked.
int CLensCtrlDrv::DetectTSDEvent() {
  const float temperature = focusDevice != nullptr ? focusDevice->GetLensTemperture() : 25.0f;
  const int16_t readings[4] = {apsE, apsW, static_cast<int16_t>(oisRawSample[0]),
                               static_cast<int16_t>(oisRawSample[1])};
  bool shutdown = false;
  if (tsdDebug != 0) {
    std::memcpy(tsdRecord.values, readings, sizeof readings);
    tsdRecord.temperature = temperature;
    shutdown = tsdPreviousSeen != 0 && focusDevice != nullptr &&
               focusDevice->GetThermalShutdownStatus(&tsdRecord) != 0;
  } else if (tsdPreviousSeen != 0) {
    const bool oisZero = readings[2] == 0 && readings[3] == 0;
    const bool apsZero = !ApsPresent() || (readings[0] == 0 && readings[1] == 0);
    shutdown = oisZero && apsZero && focusDevice != nullptr &&
               (focusDevice->GetThermalShutdownStatus(nullptr) & 1) != 0;
  }
  if (shutdown) {
    vrm::CLogger::Print("%s: %s ************** TSD ************** All sensors zero\n", Name(),
                        "DetectTSDEvent");
    return 1;
  }
  std::memcpy(tsdRecord.previous, readings, sizeof readings);
  tsdRecord.previousTemperature = temperature;
  tsdPreviousSeen = 1;
  return 0;
}

// --- Motion -------------------------------------------------------------------------------

void CLensCtrlDrv::MotionDataProcess(const sMotionDataMeta* record, bool aps, bool ois) {
  if (record == nullptr) {
    vrm::CLogger::Print("%s: invalid NULL pMotionData\n", "MotionDataProcess");
    return;
  }
  TraceEventMark(kTraceMotionIn);
  if (aps) {
    ApsMotionDataProcess(record);
  }
  if (ois) {
    OisMotionDataProcess(record);
  }
  if (record->kind == kMotionSampleConverted) {
    MotionGravityAndRates(*record);
  }
  MotionSampleStore(*record);
  ++motionSampleCount;
  if (lensFields != nullptr) {
    uint32_t& motion = lensFields->motionWord;
    motion &= ~kMotionWordNoMotion;
    if (record->kind == kMotionSampleConverted) {
      if (record->sampleTag == kSampleTagNormal) {
        motion |= kMotionWordTagNormal;
      } else if (record->sampleTag == kSampleTagHighMotion) {
        motion |= kMotionWordTagNormal | kMotionWordTagHighMotion;
      }
    }
  }
  TraceEventMark(kTraceMotionOut);
}

// Gravity for the focus sag compensation, and the stabiliser model's feed-forward and motion-rate
// switches when the link's record says they changed.
void CLensCtrlDrv::MotionGravityAndRates(const sMotionDataMeta& record) {
  if (focusDevice != nullptr && context != nullptr) {
    // The capture side applies gravity only while its machine rests in state 0, and the closed
    // focus loops take it from their own model.
    const bool closedLoop = apsMode == kApsModeClosedLoop || apsMode == kApsModeDistance ||
                            apsMode == kApsModeGcol || apsMode == kApsModeVelocityLimited;
    const bool allow = vrm::CFSM::Get(context) == 0 && !closedLoop;
    focusDevice->UpdateZGravity(record.gravity.z, allow);
  }
  if (record.auxStatus != lastFeedForward) {
    lastFeedForward = record.auxStatus;
    if (oisModel != nullptr) {
      oisModel->SetUseVUVOverride(record.auxStatus == kFeedForwardOn);
    }
  }
  const uint8_t rate = (record.accelerationFlag & kMotionRateBit) != 0 ? 1 : 0;
  if (rate != lastMotionRateBit) {
    lastMotionRateBit = rate;
    if (oisModel != nullptr) {
      oisModel->SetMotionDataRate(rate);
    }
  }
}

// The record into the stabiliser's sample ring for the host's motion section, with the three
// adaptive-bandwidth workers' bandwidths as its companion. A full ring drops it.
void CLensCtrlDrv::MotionSampleStore(const sMotionDataMeta& record) {
  if (oisMetaDataEnable == 0 || oisSampleRing == nullptr) {
    return;
  }
  auto* counts = reinterpret_cast<uint16_t*>(oisSampleRing);
  uint16_t& motionCount = counts[2];
  if (motionCount >= kOisRingMotionSamples) {
    return;
  }
  uint8_t* motion = oisSampleRing + 8 + kOisRingSamples * kOisSampleBytes;
  uint8_t* companions = motion + kOisRingMotionSamples * kOisMotionSampleBytes;
  MotionMetaDataUpdate(&record, reinterpret_cast<sCVerIziredDataSample*>(
                                    motion + motionCount * kOisMotionSampleBytes));
  if (oisDevice != nullptr) {
    auto* companion =
        reinterpret_cast<int32_t*>(companions + motionCount * kOisMotionCompanionBytes);
    std::memset(companion, 0, kOisMotionCompanionBytes);
    for (int axis = 0; axis < 3; ++axis) {
      const ABWC_AxisWorker* worker =
          oisBandwidthWorkers != nullptr ? oisBandwidthWorkers->axis[axis] : nullptr;
      companion[axis] =
          worker != nullptr ? base::SaturatingCast<int32_t>(worker->bandwidth * 256.0f) : 0;
    }
  }
  ++motionCount;
}

}  // namespace irisk
