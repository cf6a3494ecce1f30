// The lens control driver's frame: what it owns and how it comes and goes, its life cycle with the
// channel, the small commands that go straight to the focus actuator, the property hook, the
// special functions and the field calibration's edge search.
//
// Everything here runs on the lens controller's task, except construction and destruction, which
// run on the task of the set-up and tear-down commands (the same task).

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/COisDevice.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/CApsModelDrv.h"
#include "irisk/drivers/lens/control/COisModelDrv.h"
#include "irisk/drivers/lens/lens_edge_search.h"
#include "irisk/records/GVSMath.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/services/CLensService.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {

namespace {

constexpr uint32_t kPropertyModeSwitch = 0x522;
constexpr uint32_t kPropertyOneShot = 0x523;
constexpr uint32_t kPropertyUnsupported = 0x538;
constexpr uint32_t kPropertyScript = 0x730;
constexpr uint32_t kModeSwitchDegraded = 8;
constexpr uint32_t kModeSwitchStill = 1;

enum eSpecialFunction : uint64_t {
  kSpecialForceTsd = 0,
  kSpecialEsdRecovery = 1,
  kSpecialEsBuffer = 2,
};

// The trailing parentheses zero the bytes, so a new ring starts with counts of 0, that is empty. A
// failed allocation gives null instead of throwing, and the code that fills and sends the rings
// and the statistics records tests for that.
uint8_t* AllocateZeroed(uint32_t bytes) { return new (std::nothrow) uint8_t[bytes](); }

// The edge search sleeps a tick after each filtered value, so that a long sweep leaves the lens
// task's other work its turn.
void EdgeSearchPause() { vrm::os::TaskDelay(1); }

}  // namespace

// The focus device must exist, since it is used here without a test, while the stabiliser may be
// null. The four init calls come last, when the models, the device class, the buffers and the
// script lock are in place.
CLensCtrlDrv::CLensCtrlDrv(const char* name, vrm::CObject* parent, CAutoFocusDevice* focus,
                           COisDevice* ois, CImageSensor* sensor, void* context,
                           Semaphores semaphores, uint32_t channel, uint32_t /*rate*/,
                           _sLensCtrlDrvEventHandler* handler)
    : vrm::CObject(name, parent),
      eventHandler(handler),
      focusDevice(focus),
      oisDevice(ois),
      imageSensor(sensor),
      context(static_cast<vrm::sFSM*>(context)),
      channel(channel),
      semaphores(semaphores) {
  // The device signals the driver-event semaphore when a position read completes.
  focusDevice->AsyncReadSemaphoreSet(semaphores.driverEvent);
  apsCalData = new (std::nothrow) sApsCalData();
  char childName[24];
  // Without the device's APS flag there is no focus model and apsModel stays null. The
  // stabiliser's model depends on the stabiliser alone.
  if (focusDevice->ApsFlagGet() != 0) {
    std::snprintf(childName, sizeof childName, "ApsModel%u", static_cast<unsigned>(channel));
    apsModel = new CApsModelDrv(childName, this);
  }
  if (oisDevice != nullptr) {
    std::snprintf(childName, sizeof childName, "OisModel%u", static_cast<unsigned>(channel));
    oisModel = new COisModelDrv(childName, this);
  }
  // TimerEvent switches on this class at each tick to choose which device gets the position read,
  // so it has to be set before the first tick.
  deviceClass = DeviceClassOf(focusDevice, oisDevice);
  if (CLensService::instance != nullptr) {
    CLensService::instance->SetApsRunMode(channel, kApsModeOff);
  }

  apsSampleRing = AllocateZeroed(kApsRingBytes);
  oisSampleRing = AllocateZeroed(kOisRingBytes);
  apsReducedSampleRing = AllocateZeroed(kApsReducedRingBytes);
  apsStatistics = AllocateZeroed(kApsStatisticsBytes);
  oisStatistics = AllocateZeroed(kOisStatisticsBytes);
  orientationStatistics = AllocateZeroed(kOrientationStatisticsBytes);
  lensFields = new (std::nothrow) sCIspMetaDataSharedInput();
  calibrationBuffers = new (std::nothrow) sLensCalibrationBuffers();
  // The lock is borrowed from the pool, not created here; the destructor has to give it back.
  scriptLock = vrm::CResourcePool::instance->Acquire();
  vrm::os::ResourceInit(scriptLock);

  ApsInit();
  ApsInitParameter();
  OisInit();
  OisInitParameter();
}

// What came from a pool goes back to that pool and the rest is deleted. Each std::exchange clears
// the member before the object goes, so nothing called during the teardown finds a dangling
// pointer. Buffers whose allocation failed are null, which delete accepts.
CLensCtrlDrv::~CLensCtrlDrv() {
  if (oisDevice != nullptr) {
    if (oisBandwidthWorkers != nullptr) {
      cleanAdaptiveBandwidthControllerWorkers(oisBandwidthWorkers);
      delete std::exchange(oisBandwidthWorkers, nullptr);
    }
    // The timer is stopped before its return, since a running one could still fire after the pool
    // has handed it to another user.
    if (oisSettleAlarm != 0 && vrm::CTimerPool::instance != nullptr) {
      vrm::os::TimerStop(oisSettleAlarm);
      vrm::CTimerPool::instance->Return(std::exchange(oisSettleAlarm, 0));
    }
    if (oisInnerLoopFsm != nullptr && vrm::CFSM::instance != nullptr) {
      vrm::CFSM::instance->Delete(std::exchange(oisInnerLoopFsm, nullptr));
    }
  }
  if (apsInnerLoopFsm != nullptr && vrm::CFSM::instance != nullptr) {
    vrm::CFSM::instance->Delete(std::exchange(apsInnerLoopFsm, nullptr));
  }
  // The script goes while its lock still belongs to the driver; the lock returns to the pool
  // further down.
  AFTestScriptRelease();
  delete std::exchange(apsModel, nullptr);
  delete std::exchange(oisModel, nullptr);
  delete std::exchange(apsCalData, nullptr);
  vrm::CResourcePool::instance->Return(scriptLock);
  delete[] apsSampleRing;
  delete[] oisSampleRing;
  delete[] apsReducedSampleRing;
  delete[] apsStatistics;
  delete[] oisStatistics;
  delete[] orientationStatistics;
  delete lensFields;
  delete calibrationBuffers;
}

// The stabiliser decides first: if it carries the APS flag the pair is combined, even when it also
// samples by itself, and the focus device is not asked. Without a stabiliser the focus device
// decides and must not be null. For example, no stabiliser and a focus device with neither flag
// gives kLensDeviceNone, for which TimerEvent starts no read.
eLensDeviceClass CLensCtrlDrv::DeviceClassOf(const CAutoFocusDevice* focus, const COisDevice* ois) {
  if (ois != nullptr) {
    if (ois->ApsFlagGet() != 0) {
      return kLensDeviceApsOis;
    }
    return ois->SelfSamplingFlagGet() != 0 ? kLensDeviceSelfSample : kLensDeviceOisOnly;
  }
  if (focus->ApsFlagGet() != 0) {
    return kLensDeviceApsOnly;
  }
  return focus->SelfSamplingFlagGet() != 0 ? kLensDeviceSelfSample : kLensDeviceNone;
}

// --- Life cycle ---------------------------------------------------------------------------

int CLensCtrlDrv::Start(bool resume) {
  // A resume keeps the log words, the totals and the safe-mode count of the run before it; a fresh
  // start counts from 0.
  if (!resume) {
    frameClosed = 0;
    metaLogCollect = 0;
    oisLogWord = 0;
    oisSampleTotal = 0;
    apsLogWord = 0;
    apsSampleTotal = 0;
    safeModeCount = 0;
  }
  if (focusDevice != nullptr) {
    // The actuator is reset and running before its loop starts.
    focusDevice->Reset();
    focusDevice->Start();
    ApsStart(resume);
  }
  if (oisDevice != nullptr) {
    OisStart(resume);
  }
  return 0;
}

int CLensCtrlDrv::Stop() {
  if (oisDevice != nullptr) {
    OisStop();
  }
  if (focusDevice != nullptr) {
    ApsStop();
    // This test has to come before the count is cleared below, or thermal shutdown would not be
    // enabled again after a spell in safe mode.
    if (safeModeCount != 0) {
      focusDevice->ThermalShutdownEnableSet(true);
    }
  }
  safeModeCount = 0;
  tsdEvent = 0;
  forcedTsd = 0;
  metaLogCollect = 0;
  return 0;
}

// The restart is a fresh one, so the log counters start again too. Stop must run first, while
// safeModeCount still tells it to enable thermal shutdown again.
int CLensCtrlDrv::RecoverFromSafeMode() {
  Stop();
  vrm::CLogger::Print("%s ch  recovering\n", Name());
  return Start(false);
}

// Unlike Stop, this leaves the devices alone and only turns both modes off and restores the loops'
// parameters. With the modes off, TimerEvent triggers no position read and I2CEvent returns 0 for
// a read that completes late.
int CLensCtrlDrv::Suspend() {
  oisMode = OisModeOff;
  if (CLensService::instance != nullptr) {
    CLensService::instance->SetApsRunMode(channel, kApsModeOff);
  }
  apsMode = kApsModeOff;
  if (focusDevice != nullptr) {
    ApsInitParameter();
  }
  if (oisDevice != nullptr) {
    OisInitParameter();
  }
  apsLastSampleTime = 0;
  oisLastSampleTime = 0;
  return 0;
}

// --- Commands that go to the focus actuator -----------------------------------------------

void CLensCtrlDrv::PWMModeset(int8_t a, int8_t b) {
  if (focusDevice != nullptr) {
    focusDevice->SetPWM(a, b);
  }
}

int CLensCtrlDrv::EnableAFRingingControlSet(uint8_t enable) {
  return focusDevice != nullptr ? focusDevice->EnableAFRingingControlSet(enable) : 1;
}

// Without an actuator the result is 1 and *enable keeps its old value.
int CLensCtrlDrv::EnableAFRingingControlGet(uint8_t* enable) {
  return focusDevice != nullptr ? focusDevice->EnableAFRingingControlGet(enable) : 1;
}

// The result is in hundredths of the device's unit: a reading of 25.0 gives 2500. Without an
// actuator the result is 1 and *temperature is not written.
int CLensCtrlDrv::LensTemperatureGet(int32_t* temperature) {
  if (focusDevice == nullptr) {
    return 1;
  }
  // A device that reads no number reports nothing new: the conversion saturates instead of
  // leaving the value undefined.
  *temperature = base::SaturatingCast<int32_t>(focusDevice->GetLensTemperture() * 100.0f);
  return 0;
}

// Packs three drives into 16-bit fields: stabiliser axis 0 lowest, axis 1 next, then focus, with
// the top 16 bits 0. The casts to uint16_t stop a negative drive from spreading its sign into the
// fields above: drives 1 and -1 with focus 2 give 0x2FFFF0001.
uint64_t CLensCtrlDrv::getCurret() const {
  return uint64_t{static_cast<uint16_t>(lastOisDrive[0])} |
         uint64_t{static_cast<uint16_t>(lastOisDrive[1])} << 16 |
         uint64_t{static_cast<uint16_t>(lastFocusDrive)} << 32;
}

// --- The property hook and the special functions -------------------------------------------

int CLensCtrlDrv::PropertyAccess(uint32_t property, uint32_t type, bool write) {
  // The value to set arrives in `type`. Unknown properties, and reads of the two stabiliser
  // properties, do nothing and return 0; the script's result alone is passed through.
  switch (property) {
    case kPropertyModeSwitch:
      if (oisModel != nullptr && write) {
        if (type == kModeSwitchDegraded) {
          OisModeSwitchEnter(kModeSwitchDegraded);
        } else if (type == kModeSwitchStill) {
          OisModeSwitchEnter(kModeSwitchStill);
        }
      }
      return 0;
    case kPropertyOneShot:
      if (oisModel != nullptr && write) {
        // This leaves a request and does not move the lens here; `type` is not looked at.
        oisRecentreRequest = 1;
      }
      return 0;
    case kPropertyUnsupported:
      VRM_ERROR_AT(debugLevel, "Property not supported: 0x%x\n", property);
      return 0;
    case kPropertyScript:
      return AFTestScriptControl(type, write);
    default:
      return 0;
  }
}

uint64_t CLensCtrlDrv::SpecialFn(uint64_t type, uint64_t a, uint64_t b, uint64_t c) {
  // The two switches take effect just for a and b of 0 and c of 0 or 1. So (1, 0, 0, 1) turns ESD
  // recovery on, while (1, 0, 0, 2) changes nothing and still returns 0.
  const bool onOff = a == 0 && b == 0 && (c == 0 || c == 1);
  switch (type) {
    case kSpecialForceTsd:
      // The other arguments are ignored here. The flag stays set until Stop clears it, if nothing
      // else does so first.
      forcedTsd = 1;
      break;
    case kSpecialEsdRecovery:
      if (onOff) {
        oisEsdRecovery = static_cast<uint8_t>(c);
        vrm::CLogger::Print(c != 0 ? "%s: %s ESD Recovery Mode is Enabled. \n"
                                   : "%s: %s ESD Recovery Mode is Disabled. \n",
                            Name(), "SpecialFn");
      }
      break;
    case kSpecialEsBuffer:
      if (onOff) {
        // OisFrameClose reads the model's detection counters just while this is on.
        oisEsBufferEnable = static_cast<uint8_t>(c);
        vrm::CLogger::Print(c != 0 ? "%s: %s Dynamic Electrostatic Buffer is Enabled. \n"
                                   : "%s: %s Dynamic Electrostatic Buffer is Disabled. \n",
                            Name(), "SpecialFn");
      }
      break;
    default:
      break;
  }
  return 0;
}

void CLensCtrlDrv::Info() const { vrm::CObject::Info(); }

int CLensCtrlDrv::Convolution(float* values, int count, float scale) {
  return LensEdgeSearch(values, count, scale, &EdgeSearchPause);
}

}  // namespace irisk
