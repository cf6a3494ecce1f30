// The flash sequence of a still capture: one or two pre-flashes at low current while the camera
// filters measure the lit scene, a delay, the main flash fired by the sensor's strobe output at
// the right line, and the strobe's cool-off. A table-driven machine whose actions write the flash
// part of the current frame's metadata, so that every filter knows the phase of its frame.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/records/capture_params.h"
#include "irisk/records/flash_metadata.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using Core = CImageCaptureCore;
using vrm::FSMMethod;
using vrm::FSMState;
using vrm::FSMTransition;

enum eFlashState : int {
  kFlashIdle = 0,
  kFlashRequested = 1,
  kFlashCooldown = 2,
  kFlashCooldownRequested = 3,
  kFlashPreflash1 = 4,
  kFlashPreflash2 = 5,
  kFlashMainDelay = 6,
  kFlashMainAE = 7,
  kFlashMainPending = 8,
  kFlashMainQueued = 9,
  kFlashMainReady = 10,
  kFlashMainArmed = 11,
  kFlashMain1 = 12,
  kFlashMain2 = 13,
};

constexpr uint32_t kFocusTimeoutMs = 4000;
constexpr uint32_t kStabilisedDelayMs = 50;  // the stabiliser needs this long before the flash
constexpr uint32_t kCoolOffMs = 200;         // when the strobe does not say how long
constexpr uint16_t kUnity = 256;
constexpr uint16_t kLevelAutomatic = 0xFFFF;
constexpr uint16_t kLevelAsIs = 0xFFFE;
constexpr uint32_t kMaxLoadLimit = 0x10000;
constexpr float kPulsePre = 1800.0f;  // µs of strobe before the exposure, by default
constexpr float kPulsePost = 2400.0f;
constexpr uint32_t kNoDuration = 0xFFFFFFFF;

// The trace points of the sequence.
constexpr uint32_t kTracePreflashStart = 331;

bool StabilisedKind(uint32_t kind) { return kind == 1 || kind == 8; }
bool SecondTemperatureLed(uint32_t type) { return type == 6 || type == 9 || type == 11; }

}  // namespace

// The sequence. A stop (event 12) returns every state to idle: also the state where the ready
// event came before the exposure was applied, which would otherwise keep every later flash out.
constexpr vrm::sCFSMElem CImageCaptureCore::icFSMDefinitionFlash[] = {
    vrm::FSMBegin("FSMFlash"),
    FSMState(kFlashIdle, "FLASH_IDLE"),
    FSMTransition(3, "frame", kFlashIdle, "FLASH_IDLE", FSMMethod<&Core::FSMFlashOffFrameDone>),
    FSMTransition(0, "request", kFlashRequested, "FLASH_REQUESTED"),
    FSMState(kFlashRequested, "FLASH_REQUESTED"),
    FSMTransition(12, "stop", kFlashIdle, "FLASH_IDLE", FSMMethod<&Core::FSMFlashReset>),
    FSMTransition(3, "frame", kFlashPreflash1, "FLASH_PREFLASH1",
                  FSMMethod<&Core::FSMFlashPreflash1Start>),
    FSMState(kFlashPreflash1, "FLASH_PREFLASH1"),
    FSMTransition(12, "stop", kFlashIdle, "FLASH_IDLE", FSMMethod<&Core::FSMFlashReset>),
    FSMTransition(5, "ae", kFlashPreflash1, "FLASH_PREFLASH1",
                  FSMMethod<&Core::FSMFlashPreflash1AEUpdate>),
    FSMTransition(7, "awb", kFlashPreflash1, "FLASH_PREFLASH1",
                  FSMMethod<&Core::FSMFlashPreflash1AWBUpdate>),
    FSMTransition(4, "focus", kFlashPreflash2, "FLASH_PREFLASH2",
                  FSMMethod<&Core::FSMFlashPreflash2Start>),
    FSMTransition(9, "measured", kFlashMainDelay, "FLASH_MAIN_DELAY",
                  FSMMethod<&Core::FSMPreflashDone>),
    FSMState(kFlashPreflash2, "FLASH_PREFLASH2"),
    FSMTransition(12, "stop", kFlashIdle, "FLASH_IDLE", FSMMethod<&Core::FSMFlashReset>),
    FSMTransition(5, "ae", kFlashPreflash2, "FLASH_PREFLASH2",
                  FSMMethod<&Core::FSMFlashPreflash2AEUpdate>),
    FSMTransition(6, "af", kFlashPreflash2, "FLASH_PREFLASH2",
                  FSMMethod<&Core::FSMFlashPreflashAFUpdate>),
    FSMTransition(10, "timer", kFlashPreflash2, "FLASH_PREFLASH2",
                  FSMMethod<&Core::FSMFlashPreflashAFTimeout>),
    FSMTransition(7, "awb", kFlashPreflash2, "FLASH_PREFLASH2",
                  FSMMethod<&Core::FSMFlashPreflash2AWBUpdate>),
    FSMTransition(9, "measured", kFlashMainDelay, "FLASH_MAIN_DELAY",
                  FSMMethod<&Core::FSMPreflashDone>),
    FSMState(kFlashMainDelay, "FLASH_MAIN_DELAY"),
    FSMTransition(12, "stop", kFlashIdle, "FLASH_IDLE", FSMMethod<&Core::FSMFlashReset>),
    FSMTransition(10, "timer", kFlashMainAE, "FLASH_MAIN_AE",
                  FSMMethod<&Core::FSMPMainflashDelayDone>),
    FSMState(kFlashMainAE, "FLASH_MAIN_AE"),
    FSMTransition(12, "stop", kFlashIdle, "FLASH_IDLE", FSMMethod<&Core::FSMFlashReset>),
    FSMTransition(5, "ae", kFlashMainPending, "FLASH_MAIN_PENDING",
                  FSMMethod<&Core::FSMPMainflashAEDone>),
    FSMState(kFlashMainPending, "FLASH_MAIN_PENDING"),
    FSMTransition(12, "stop", kFlashIdle, "FLASH_IDLE", FSMMethod<&Core::FSMFlashReset>),
    FSMTransition(8, "applied", kFlashMainQueued, "FLASH_MAIN_QUEUED"),
    FSMTransition(13, "ready", kFlashMainReady, "FLASH_MAIN_READY"),
    FSMState(kFlashMainQueued, "FLASH_MAIN_QUEUED"),
    FSMTransition(3, "frame", kFlashMainQueued, "FLASH_MAIN_QUEUED"),
    FSMTransition(12, "stop", kFlashIdle, "FLASH_IDLE", FSMMethod<&Core::FSMFlashReset>),
    FSMTransition(2, "rvsync", kFlashMainQueued, "FLASH_MAIN_QUEUED"),
    FSMTransition(13, "ready", kFlashMainArmed, "FLASH_MAIN_ARMED",
                  FSMMethod<&Core::FSMFlashMainFlashSettingApplied>),
    FSMState(kFlashMainReady, "FLASH_MAIN_READY"),
    FSMTransition(8, "applied", kFlashMainArmed, "FLASH_MAIN_ARMED",
                  FSMMethod<&Core::FSMFlashMainFlashSettingApplied>),
    FSMTransition(12, "stop", kFlashIdle, "FLASH_IDLE", FSMMethod<&Core::FSMFlashReset>),
    FSMState(kFlashMainArmed, "FLASH_MAIN_ARMED"),
    FSMTransition(12, "stop", kFlashIdle, "FLASH_IDLE", FSMMethod<&Core::FSMFlashReset>),
    FSMTransition(2, "rvsync", kFlashMain1, "FLASH_MAIN1"),
    FSMState(kFlashMain1, "FLASH_MAIN1"),
    FSMTransition(3, "frame", kFlashMain1, "FLASH_MAIN1",
                  FSMMethod<&Core::FSMFlashMainFlash1FrameDone>),
    FSMTransition(12, "stop", kFlashIdle, "FLASH_IDLE", FSMMethod<&Core::FSMFlashReset>),
    FSMTransition(11, "first", kFlashMain2, "FLASH_MAIN2",
                  FSMMethod<&Core::FSMFlashMainFlash1Done2AWB>),
    FSMState(kFlashMain2, "FLASH_MAIN2"),
    FSMTransition(3, "frame", kFlashMain2, "FLASH_MAIN2",
                  FSMMethod<&Core::FSMFlashMainFlash2FrameDone>),
    FSMTransition(12, "stop", kFlashIdle, "FLASH_IDLE", FSMMethod<&Core::FSMFlashReset>),
    FSMTransition(1, "last", kFlashCooldown, "FLASH_COOLDOWN",
                  FSMMethod<&Core::FSMFlashMainFlash2Done>),
    FSMState(kFlashCooldown, "FLASH_COOLDOWN"),
    FSMTransition(3, "frame", kFlashCooldown, "FLASH_COOLDOWN",
                  FSMMethod<&Core::FSMFlashOffFrameDone>),
    FSMTransition(10, "timer", kFlashIdle, "FLASH_IDLE", FSMMethod<&Core::FSMFlashChargeDone>),
    FSMTransition(0, "request", kFlashCooldownRequested, "FLASH_COOLDOWN_REQUESTED",
                  FSMMethod<&Core::FSMFlashWaitOnCharge>),
    FSMTransition(12, "stop", kFlashIdle, "FLASH_IDLE", FSMMethod<&Core::FSMFlashReset>),
    FSMState(kFlashCooldownRequested, "FLASH_COOLDOWN_REQUESTED"),
    FSMTransition(3, "frame", kFlashCooldownRequested, "FLASH_COOLDOWN_REQUESTED",
                  FSMMethod<&Core::FSMFlashOffFrameDone>),
    FSMTransition(12, "stop", kFlashIdle, "FLASH_IDLE", FSMMethod<&Core::FSMFlashReset>),
    FSMTransition(10, "timer", kFlashRequested, "FLASH_REQUESTED",
                  FSMMethod<&Core::FSMFlashChargeDone>),
    vrm::FSMEnd(),
};

void CImageCaptureCore::FlashMachineCreate() {
  if (flashFsm_ == nullptr) {
    flashFsm_ = MachineCreate(icFSMDefinitionFlash, flashFsmName_, "FSMFlashCore", kFlashIdle);
  }
}

void CImageCaptureCore::FlashMachineDelete() {
  FlashTimerStop();
  MachineDelete(&flashFsm_);
}

int CImageCaptureCore::FlashState() const { return MachineState(flashFsm_); }

void CImageCaptureCore::FlashEvent(int event) { MachineEvent(flashFsm_, event); }

void CImageCaptureCore::FlashTimerStart(uint32_t ms) {
  vrm::os::TimerStop(generalTimer_);
  vrm::os::TimerStart(generalTimer_, static_cast<int>(std::min<uint32_t>(ms, INT32_MAX)), 0,
                      Signal(kSignalFlashDelay));
}

void CImageCaptureCore::FlashTimerStop() { vrm::os::TimerStop(generalTimer_); }

int CImageCaptureCore::FlashRequest(const sCICFlashParam& param) {
  const int state = FlashState();
  if (state != kFlashIdle && state != kFlashCooldown) {
    return -1;
  }
  mainFlashAESkip_ = false;
  flashParam_ = param;
  flashSequence_ = true;
  if (auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe])) {
    const uint32_t load = param.strobeMaxLoad;
    if (load > kMaxLoadLimit) {
      vrm::CLogger::Print("CIC_CMD_DO_FLASH: camStrobeMaxLoad > 0x10000\n");
    } else if (load != strobeMaxLoad_) {
      vrm::CLogger::Print("CIC_CMD_DO_FLASH: camStrobeMaxLoad : 0x%08x\n", load);
      strobeMaxLoad_ = load;
      strobe->LEDMainFlashCurrentLimitSet(1, static_cast<uint16_t>((load >> 8) & 0xFFFF));
    }
  }
  vrm::CLogger::Print("%s:CIC_CMD_DO_FLASH start at %s\n", Name(), vrm::CFSM::GetLabel(flashFsm_));
  FlashEvent(0);
  return 0;
}

void CImageCaptureCore::SignalFlashAWBDone(bool done) {
  flashAWBDone_ = flashAWBDone_ || done;
  if (done) {
    FlashEvent(7);
  }
}

void CImageCaptureCore::SignalFlashAFDone(bool done) {
  flashAFDone_ = flashAFDone_ || done;
  FlashEvent(6);
}

void CImageCaptureCore::LensFlashNotify(uint32_t second) {
  if (!StabilisedKind(flashParam_.kind) || ois_ == nullptr || !streaming_ ||
      Output(kOutputLens) == nullptr) {
    return;
  }
  const uint32_t words[2] = {flashParam_.kind, second};
  if (Deliver(kOutputLens, vrm::vrmMsg::Data(words, sizeof words), vrm::kNoWait) != 0) {
    VRM_WARNING_AT(DbgLevel(), "%s: Not able to send message to LensController!\n", Name());
  }
}

void CImageCaptureCore::FlashWhitePoint(CStrobeDriver* strobe, uint32_t level) {
  if (meta_ == nullptr) {
    return;
  }
  sFlashMetaData& flash = meta_->flash;
  eFlashLEDType type{};
  strobe->GetWhitePointProjector(level, &flash.ledValue[0], &flash.ledValue[1], &type,
                                 &flash.ledCalibration);
  flash.ledType = type;
}

void CImageCaptureCore::FSMFlashPreflashCommon() {
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  if (meta_ == nullptr) {
    return;
  }
  sFlashMetaData& flash = meta_->flash;
  if (strobe == nullptr) {
    flash.flashRatio = kUnity;
    flash.unity = kUnity;
    return;
  }
  const uint32_t* temperature = meta_->captureCore.colourTemperature;
  strobe->SetCCT(static_cast<uint16_t>(SecondTemperatureLed(strobe->GetLEDType()) ? temperature[1]
                                                                                  : temperature[0]),
                 temperature[1]);
  CImageSensor* sensor = Sensor();
  auto* focus = static_cast<CAutoFocusDevice*>(devices_[kDeviceFocusActuator]);
  if (focus != nullptr && sensor != nullptr) {
    const uint32_t lineRate = sensor->MainClockGet();
    strobe->Fp2Cpre(static_cast<uint8_t>(focus->CurrentPositionGet()),
                    flashBlock_.preflashInput[0] / 4, meta_->ae.exposureClocks, lineRate / 15,
                    kUnity, static_cast<uint16_t>((flashBlock_.preflashInput[1] / 4) & 0xFFFF),
                    lineRate);
  }
  const uint32_t strongest = strobe->GetCStrMax();
  flash.unity = kUnity;
  FlashWhitePoint(strobe, strongest);
  if (flashParam_.preflash[0] == 0 || flashParam_.preflash[1] == 0) {
    TraceEventMark(kTracePreflashStart);
    preflashStart_ = IspTimeCodeGet();
    strobe->SetPreFlash(strobe->GetCPreMax());
  }
  flash.flashRatio = strobe->gStrLookup(strobe->GetCPreMax(), strongest);
  flashAFDone_ = false;
}

int CImageCaptureCore::FSMFlashOffFrameDone() {
  if (meta_ != nullptr) {
    meta_->flash.frameCount = 0;
    meta_->flash.mainFlashFrame = 0;
    meta_->flash.flashOption = 0;
  }
  if (mainFlashPending_) {
    LensFlashNotify(0);
    flashParam_.kind = 4;
  }
  mainFlashPending_ = false;
  return 0;
}

// A stop may come while the pre-flash is lit or the main flash is armed or firing: the strobe goes
// back to standby and the sensor's strobe request comes down, so that nothing stays lit.
int CImageCaptureCore::FSMFlashReset() {
  FlashTimerStop();
  if (flashSequence_) {
    if (auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe])) {
      strobe->Standby(true);
    }
  }
  if (CImageSensor* sensor = Sensor(); sensor != nullptr && flashOutRaised_) {
    sensor->FlashOutRequest(false);
  }
  flashOutRaised_ = false;
  return 0;
}

int CImageCaptureCore::FSMFlashChargeDone() {
  FlashTimerStop();
  return 0;
}

int CImageCaptureCore::FSMFlashPreflash1Start() {
  TraceEventMark(332);
  FSMFlashPreflashCommon();
  if (flashParam_.focusWithPreflash != 0 && devices_[kDeviceFocusActuator] != nullptr) {
    flashAFDone_ = false;
  }
  if (meta_ != nullptr) {
    sFlashMetaData& flash = meta_->flash;
    flash.frameCount = 0;
    flash.strobePhase = kFlashPhasePreflash1;
    flash.aePhase = kFlashPhasePreflash1;
    flash.preflashOn = 1;
    flash.flashOption = flashParam_.option;
  }
  return 0;
}

int CImageCaptureCore::FSMFlashPreflash1AEUpdate() {
  TraceEventMark(333);
  if (meta_ != nullptr) {
    meta_->flash.aePhase = kFlashPhaseAfterPreflash1;
    meta_->flash.awbPhase = kFlashPhasePreflash1;
  }
  return 0;
}

int CImageCaptureCore::FSMFlashPreflash1AWBUpdate() {
  TraceEventMark(336);
  if (meta_ != nullptr) {
    meta_->flash.awbPhase = kFlashPhaseAfterPreflash1;
    meta_->flash.wbReceived = 0;
  }
  if (flashParam_.focusWithPreflash != 0 && devices_[kDeviceFocusActuator] != nullptr) {
    FlashEvent(4);
    FlashTimerStart(kFocusTimeoutMs);
  } else {
    FlashEvent(9);
  }
  return 0;
}

int CImageCaptureCore::FSMFlashPreflash2Start() {
  TraceEventMark(338);
  flashAFDone_ = false;
  if (meta_ != nullptr) {
    meta_->flash.preflash2Flags = 1;
  }
  return 0;
}

int CImageCaptureCore::FSMFlashPreflash2AEUpdate() {
  TraceEventMark(334);
  if (meta_ != nullptr) {
    meta_->flash.aePhase = kFlashPhaseAfterPreflash2;
    meta_->flash.awbPhase = kFlashPhasePreflash2;
  }
  return 0;
}

int CImageCaptureCore::FSMFlashPreflashAFUpdate() {
  FlashTimerStop();
  if (flashAFDone_) {
    TraceEventMark(335);
    FSMFlashPreflashCommon();
    flashAFDone_ = false;
    if (meta_ != nullptr) {
      meta_->flash.aePhase = kFlashPhasePreflash2;
      meta_->flash.strobePhase = kFlashPhasePreflash2;
    }
  }
  return 0;
}

int CImageCaptureCore::FSMFlashPreflashAFTimeout() {
  VRM_WARNING_AT(DbgLevel(), "%s:CIC_CMD_DO_FLASH: Flash focus timeout!\n", Name());
  flashAFDone_ = true;
  return FSMFlashPreflashAFUpdate();
}

int CImageCaptureCore::FSMFlashPreflash2AWBUpdate() {
  TraceEventMark(337);
  if (meta_ != nullptr) {
    meta_->flash.awbPhase = kFlashPhaseAfterPreflash2;
    meta_->flash.wbReceived = 0;
  }
  FlashEvent(9);
  return 0;
}

int CImageCaptureCore::FSMPreflashDone() {
  TraceEventMark(339);
  if (auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe])) {
    TraceEventMark(340);
    strobe->Standby(true);
    preflashEnd_ = IspTimeCodeGet();
  }
  if (meta_ != nullptr) {
    meta_->flash.strobePhase = 0;
  }
  uint32_t delay = flashParam_.preflashToMainDelay;
  if (StabilisedKind(flashParam_.kind) && ois_ != nullptr) {
    LensFlashNotify(1);
    delay = std::max(delay, kStabilisedDelayMs);
  }
  FlashTimerStart(delay);
  return 0;
}

int CImageCaptureCore::FSMPMainflashDelayDone() {
  TraceEventMark(341);
  mainFlashPending_ = true;
  TraceEventMark(342);
  if (meta_ != nullptr) {
    meta_->flash.aePhase = kFlashPhaseMainFlash;
  }
  FlashTimerStop();
  return 0;
}

int CImageCaptureCore::FSMPMainflashAEDone() {
  if (!mainFlashAESkip_) {
    FlashEvent(13);
  }
  TraceEventMark(343);
  return 0;
}

int CImageCaptureCore::FSMFlashMainFlashSettingApplied() {
  TraceEventMark(344);
  if (meta_ != nullptr) {
    meta_->flash.strobePhase = kFlashPhaseMainFlash;
  }
  auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe]);
  if (strobe == nullptr) {
    return 0;
  }
  const uint32_t strongest = strobe->GetCStrMax();
  uint32_t level = flashParam_.mainStrobeLevel;
  if (level == kLevelAutomatic) {
    const auto limit = static_cast<uint16_t>(flashBlock_.loadLimit & 0xFFFF);
    level = limit != 0 ? strobe->AdjustMainFlash(limit, strongest) : strongest;
  }
  strobe->SetStrobe(level);
  const uint32_t applied = strobe->GetCStrMax();
  uint32_t first = 0;
  uint32_t second = 0;
  strobe->LEDConvertStrobeRegisterToCurrents(applied, &first, &second);
  strobe->StrobeCurrentSet(static_cast<uint16_t>(first), static_cast<uint16_t>(second));
  FlashWhitePoint(strobe, applied);
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr) {
    return 0;
  }
  if (CStrobeDriver::strobe_hi_period_frames == 4) {
    sensor->FlashOutRequest(true);
    flashOutRaised_ = true;
    return 0;
  }
  const int64_t readout = meta_ != nullptr ? meta_->captureCore.readoutTime : 0;
  const int64_t exposure = flashBlock_.exposure;
  const int64_t flashOn = flashBlock_.flashOn;
  const int64_t margin = flashBlock_.margin;
  float start = 0.0f;
  float width = 0.0f;
  if (flashBlock_.externalTiming != 0) {
    if (readout + margin + flashOn > exposure) {
      VRM_ERROR_AT(DbgLevel(), "%s: FlashOn(%d) too long,  exposure(%d), readout %u margin %d",
                   Name(), static_cast<int>(flashOn), static_cast<int>(exposure),
                   static_cast<unsigned>(readout), static_cast<int>(margin));
    }
    // Signed: a flash that must start before the exposure does so, not at a wrapped time.
    start = static_cast<float>(exposure - margin - flashOn);
    width = static_cast<float>(flashOn);
  } else {
    float pre = kPulsePre;
    float post = kPulsePost;
    sExternalFlashParams external = {};
    strobe->GetExtFlashParams(&external);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&external);
    if (bytes[1] == 1) {
      const auto recordPre = static_cast<float>(external.onLatency);
      const auto recordPost = static_cast<float>(external.offLatency);
      if (external.optionType == 1) {
        pre = std::max(recordPre, kPulsePre);
        post = std::max(recordPost, kPulsePost);
      } else if (external.optionType == 0) {
        pre = external.onLatency != 0 ? recordPre : kPulsePre;
        post = external.offLatency != 0 ? recordPost : kPulsePost;
      }
    }
    start = -pre;
    width = post + static_cast<float>(exposure + readout);
  }
  sensor->FlashOutPulseConfig(start, width);
  sensor->FlashOutTrigger();
  return 0;
}

int CImageCaptureCore::FSMFlashMainFlash1FrameDone() {
  updates_->UpdateQueueSize();
  TraceEventMark(345);
  FlashEvent(11);
  return 0;
}

int CImageCaptureCore::FSMFlashMainFlash1Done2AWB() {
  TraceEventMark(346);
  mainFlashCountdown_ =
      static_cast<uint16_t>(std::max<int32_t>(CStrobeDriver::strobe_hi_period_frames - 1, 0));
  if (meta_ != nullptr) {
    sFlashMetaData& flash = meta_->flash;
    flash.mainValue1 = flashBlock_.mainCurrent[0];
    flash.mainValue2 = flashBlock_.mainCurrent[1];
    flash.awbPhase = kFlashPhaseMainFlash;
    flash.tag = flashParam_.mainFlash;
    ++flash.frameCount;
    if (mainFlashCountdown_ == 1) {
      flash.mainFlashFrame = 1;
    }
  }
  return 0;
}

int CImageCaptureCore::FSMFlashMainFlash2FrameDone() {
  if (mainFlashCountdown_ > 0) {
    --mainFlashCountdown_;
  }
  if (mainFlashCountdown_ == 1 && meta_ != nullptr) {
    sFlashMetaData& flash = meta_->flash;
    if (!flashAWBDone_ && !IsReplaying()) {
      VRM_ERROR_AT(DbgLevel(), "%s Missing AWB for the flash image. ", Name());
    }
    TraceEventMark(347);
    flash.aePhase = kFlashPhaseNone;
    flash.wbReceived = 0;
    flash.tag = flashParam_.mainFlash;
    flash.mainFlashFrame = 1;
  }
  if (mainFlashCountdown_ != 0) {
    if (meta_ != nullptr) {
      ++meta_->flash.frameCount;
    }
  } else {
    TraceEventMark(348);
    FlashEvent(1);
  }
  return 0;
}

int CImageCaptureCore::FSMFlashMainFlash2Done() {
  TraceEventMark(349);
  const uint32_t frames = meta_ != nullptr ? meta_->flash.frameCount : 0;
  if (auto* strobe = static_cast<CStrobeDriver*>(devices_[kDeviceStrobe])) {
    strobe->Standby(true);
    uint32_t a = 0;
    uint32_t b = 0;
    strobe->DurationGet(&a, &b);
    const uint64_t coolOff = a == kNoDuration ? kCoolOffMs
                                              : base::DivideOrZero(uint64_t{frames} * 25600000,
                                                                   uint64_t{b} * maxFrameRate_);
    FlashTimerStart(static_cast<uint32_t>(std::min<uint64_t>(coolOff, INT32_MAX)));
  } else {
    FlashEvent(10);
  }
  if (CImageSensor* sensor = Sensor()) {
    sensor->FlashOutRequest(false);
  }
  flashOutRaised_ = false;
  if (meta_ != nullptr) {
    sFlashMetaData& flash = meta_->flash;
    flash.mainFlashFrame = 0;
    flash.frameCount = 0;
    flash.aePhase = kFlashPhaseNone;
    flash.awbPhase = kFlashPhaseNone;
    flash.strobePhase = kFlashPhaseNone;
    flash.preflashOn = 0;
    flash.flashOption = 0;
    flash.tag = 0;
  }
  flashSequence_ = false;
  TraceEventMark(350);
  return 0;
}

int CImageCaptureCore::FSMFlashWaitOnCharge() {
  vrm::CLogger::Print("%s:CIC_CMD_DO_FLASH: Waiting for strobe cool off. Expect delay.\n", Name());
  return 0;
}

}  // namespace irisk
