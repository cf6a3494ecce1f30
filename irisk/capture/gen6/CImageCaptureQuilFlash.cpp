// The flash sequence of a still capture ("FSMFlash"): one or two pre-flashes while the exposure,
// white-balance and (optionally) focus filters measure the lit scene, a delay, the main flash on
// the frame that the sensor's strobe output lights, and the strobe's cool-down. Every action
// writes the phase of its frame into the flash part of the current metadata record, which is how
// the filters downstream know what the frame was lit with.
//
// A stop ends the sequence from every state, and puts back what the sequence changed: the strobe
// leaves its pre-flash, the sensor's flash request goes down, the photometer rail comes back on
// and the stabilisation leaves its flash mode.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_fsm_rows.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/records/flash_metadata.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

using Q = CImageCaptureQuil;

namespace {

using quil::Go;

// FlashState hands these numbers out, and FlashRequest accepts a new flash in kOff and kCoolDown
// alone. A request during the cool-down waits in kCoolDownRequested until the timer expires, so
// the strobe gets its rest before the next pre-flash. kMainApplied and kMainReady are the two
// halves of a join: the applied settings and the ready exposure may come in either order, and both
// paths end in kMainSettings with the same action.
enum eFlashState : int {
  kOff = 0,
  kRequested = 1,
  kCoolDown = 2,
  kCoolDownRequested = 3,
  kPreflash1 = 4,
  kPreflash2 = 5,
  kMainDelay = 6,
  kMainAEWait = 7,
  kMainAEReceived = 8,
  kMainApplied = 9,
  kMainReady = 10,
  kMainSettings = 11,
  kMainFrame1 = 12,
  kMainFrame2 = 13,
};

// Some events mean different things in different states: kEvAEResult completes the first
// pre-flash, the second one or the wait for the main exposure, and kEvTimer ends both the delay
// before the main flash and the cool-down. kEvSecondPreflash, kEvPreflashFinished,
// kEvFirstMainFrameDone and kEvMainFinished are posted by the actions themselves to move the
// machine on.
enum eFlashEvent : int {
  kEvRequest = 0,
  kEvMainFinished = 1,
  kEvReadoutSync = 2,
  kEvFrameSync = 3,
  kEvSecondPreflash = 4,
  kEvAEResult = 5,
  kEvFocusResult = 6,
  kEvWhiteBalanceResult = 7,
  kEvSettingsApplied = 8,
  kEvPreflashFinished = 9,
  kEvTimer = 10,
  kEvFirstMainFrameDone = 11,
  kEvAbort = 12,
  kEvMainExposureReady = 13,
};

constexpr uint16_t kUnity = 256;
// A requested main level of this value selects the strobe's own maximum; any other level is set as
// it comes.
constexpr uint16_t kCurrentMaximum = 0xFFFF;
constexpr uint32_t kNoDuration = 0xFFFFFFFF;
constexpr uint32_t kCoolDownMs = 200;        // when the strobe gives no duration
constexpr uint32_t kStabilisedDelayMs = 50;  // the stabiliser's settling before the main flash
constexpr uint32_t kOisModeAfterFlash = 4;   // the stored stabilisation mode once it is back
// Inclusive: a load of 0x10000 passes the check and becomes 0x100 after the shift by 8, which
// still fits the 16-bit argument.
constexpr uint32_t kMaxLoadLimit = 0x10000;
constexpr float kPulseLeadUs = 1800.0f;  // the strobe pulse opens this long before the exposure
constexpr float kPulseTailUs = 2400.0f;  // and closes this long after the readout
constexpr int kFourFrameStrobe = 4;      // strobes held high this long use the request line

// The trace points of the sequence, one per action.
constexpr uint32_t kTracePreflashDefault = 331;
constexpr uint32_t kTracePreflash1Start = 332;
constexpr uint32_t kTracePreflash1AE = 333;
constexpr uint32_t kTracePreflash2AE = 334;
constexpr uint32_t kTracePreflashAF = 335;
constexpr uint32_t kTracePreflash1AWB = 336;
constexpr uint32_t kTracePreflash2AWB = 337;
constexpr uint32_t kTracePreflash2Start = 338;
constexpr uint32_t kTracePreflashDone = 339;
constexpr uint32_t kTraceStrobeStandby = 340;
constexpr uint32_t kTraceMainDelayDone = 341;
constexpr uint32_t kTraceMainAE = 343;
constexpr uint32_t kTraceMainSettings = 344;
constexpr uint32_t kTraceMainFrame1 = 345;
constexpr uint32_t kTraceMainFrame1Done = 346;
constexpr uint32_t kTraceMainLitFrame = 347;
constexpr uint32_t kTraceMainFinished = 348;
constexpr uint32_t kTraceMainDone = 349;
constexpr uint32_t kTraceCoolDown = 350;

// The flash kinds for which FSMPreflashDone switches the stabiliser and stretches the delay.
// kOisModeAfterFlash (4) is not among them, so a kind restored by FlashRestore does not count as
// stabilised.
bool StabilisedMode(uint32_t mode) { return mode == 1 || mode == 8; }
// LED types whose colour temperature is the second entry of the capture record; the other types
// use the first.
bool SecondTemperatureLed(uint32_t type) { return type == 6 || type == 9 || type == 11; }

}  // namespace

// clang-format off
const vrm::sCFSMElem CImageCaptureQuil::icFSMDefinitionFlash[] = {
    vrm::FSMBegin("FSMFlash"),
    vrm::FSMState(kOff, "Off"),
    Go<&Q::FSMFlashOffFrameDone>(kEvFrameSync, kOff),
    Go(kEvRequest, kRequested),
    vrm::FSMState(kRequested, "Requested"),
    Go<&Q::FSMFlashAbort>(kEvAbort, kOff),
    Go<&Q::FSMFlashPreflash1Start>(kEvFrameSync, kPreflash1),
    vrm::FSMState(kPreflash1, "Preflash1"),
    Go<&Q::FSMFlashAbort>(kEvAbort, kOff),
    Go<&Q::FSMFlashPreflash1AEUpdate>(kEvAEResult, kPreflash1),
    Go<&Q::FSMFlashPreflash1AWBUpdate>(kEvWhiteBalanceResult, kPreflash1),
    Go<&Q::FSMFlashPreflash2Start>(kEvSecondPreflash, kPreflash2),
    Go<&Q::FSMPreflashDone>(kEvPreflashFinished, kMainDelay),
    vrm::FSMState(kPreflash2, "Preflash2"),
    Go<&Q::FSMFlashAbort>(kEvAbort, kOff),
    Go<&Q::FSMFlashPreflash2AEUpdate>(kEvAEResult, kPreflash2),
    Go<&Q::FSMFlashPreflashAFUpdate>(kEvFocusResult, kPreflash2),
    Go<&Q::FSMFlashPreflash2AWBUpdate>(kEvWhiteBalanceResult, kPreflash2),
    Go<&Q::FSMPreflashDone>(kEvPreflashFinished, kMainDelay),
    vrm::FSMState(kMainDelay, "MainDelay"),
    Go<&Q::FSMFlashAbort>(kEvAbort, kOff),
    Go<&Q::FSMPMainflashDelayDone>(kEvTimer, kMainAEWait),
    vrm::FSMState(kMainAEWait, "MainAEWait"),
    Go<&Q::FSMFlashAbort>(kEvAbort, kOff),
    Go<&Q::FSMPMainflashAEDone>(kEvAEResult, kMainAEReceived),
    vrm::FSMState(kMainAEReceived, "MainAEReceived"),
    Go<&Q::FSMFlashAbort>(kEvAbort, kOff),
    Go(kEvSettingsApplied, kMainApplied),
    Go(kEvMainExposureReady, kMainReady),
    vrm::FSMState(kMainApplied, "MainApplied"),
    Go(kEvFrameSync, kMainApplied),
    Go<&Q::FSMFlashAbort>(kEvAbort, kOff),
    Go(kEvReadoutSync, kMainApplied),
    Go<&Q::FSMFlashMainFlashSettingApplied>(kEvMainExposureReady, kMainSettings),
    // A stop here too: without it the machine would wait for the settings of a stream that has
    // ended, and fire the main flash at the next start.
    vrm::FSMState(kMainReady, "MainReady"),
    Go<&Q::FSMFlashMainFlashSettingApplied>(kEvSettingsApplied, kMainSettings),
    Go<&Q::FSMFlashAbort>(kEvAbort, kOff),
    vrm::FSMState(kMainSettings, "MainSettings"),
    Go<&Q::FSMFlashAbort>(kEvAbort, kOff),
    Go(kEvReadoutSync, kMainFrame1),
    vrm::FSMState(kMainFrame1, "MainFrame1"),
    Go<&Q::FSMFlashMainFlash1FrameDone>(kEvFrameSync, kMainFrame1),
    Go<&Q::FSMFlashAbort>(kEvAbort, kOff),
    Go<&Q::FSMFlashMainFlash1Done2AWB>(kEvFirstMainFrameDone, kMainFrame2),
    vrm::FSMState(kMainFrame2, "MainFrame2"),
    Go<&Q::FSMFlashMainFlash2FrameDone>(kEvFrameSync, kMainFrame2),
    Go<&Q::FSMFlashAbort>(kEvAbort, kOff),
    Go<&Q::FSMFlashMainFlash2Done>(kEvMainFinished, kCoolDown),
    vrm::FSMState(kCoolDown, "CoolDown"),
    Go<&Q::FSMFlashOffFrameDone>(kEvFrameSync, kCoolDown),
    Go(kEvTimer, kOff),
    Go(kEvRequest, kCoolDownRequested),
    Go<&Q::FSMFlashAbort>(kEvAbort, kOff),
    vrm::FSMState(kCoolDownRequested, "CoolDownRequested"),
    Go<&Q::FSMFlashOffFrameDone>(kEvFrameSync, kCoolDownRequested),
    Go<&Q::FSMFlashAbort>(kEvAbort, kOff),
    Go(kEvTimer, kRequested),
    vrm::FSMEnd(),
};
// clang-format on

int CImageCaptureQuil::FlashRequest(const sCICFlashParam& param) {
  // A missing machine reads as -1, which matches neither accepted state, so the request is refused
  // before anything is stored.
  const int state = fsmFlash_ != nullptr ? vrm::CFSM::Get(fsmFlash_) : -1;
  if (state != kOff && state != kCoolDown) {
    return -1;
  }
  // Stored before the event is posted, because the actions that follow read their settings from
  // this copy and not from the caller's structure.
  flashParam_ = param;
  flashRunning_ = true;
  if (strobe_ != nullptr) {
    const uint32_t load = param.strobeMaxLoad;
    if (load > kMaxLoadLimit) {
      // A load over the limit is reported and otherwise passed over: the strobe keeps its earlier
      // limit and the flash still goes ahead.
      vrm::CLogger::Print("CIC_CMD_DO_FLASH: camStrobeMaxLoad > 0x10000\n");
    } else if (load != strobeMaxLoad_) {
      // The limit is sent when it differs from the last one sent. The driver gets the load without
      // its low 8 bits, for example 0x8000 as 0x80.
      vrm::CLogger::Print("CIC_CMD_DO_FLASH: camStrobeMaxLoad : 0x%08x\n", load);
      strobeMaxLoad_ = load;
      strobe_->LEDMainFlashCurrentLimitSet(1, static_cast<uint16_t>(load >> 8));
    }
  }
  vrm::CFSM::PostCallback(fsmFlash_, kEvRequest);
  return 0;
}

int CImageCaptureQuil::FlashState() const {
  return fsmFlash_ != nullptr ? vrm::CFSM::Get(fsmFlash_) : -1;
}

// The wait flag is renewed by each result, with or without a finished pre-flash, and before the
// event is posted, since FSMPMainflashAEDone reads it when it handles that event.
void CImageCaptureQuil::FlashAEResult(const sAEMetaDataExt& result) {
  // The wait for a context switch is only meaningful while that machine exists to end it.
  mainFlashAEWait_ = ContextSwitchAwaited(result.contextRequest) ||
                     (fsmContexts_ != nullptr && quadraFullResMode_ == 1);
  // Results that are not marked as done leave the sequence where it is; the state at the time of
  // the event decides which step a marked one completes.
  if (result.preflashDone != 0) {
    SecondaryPost(fsmFlash_, kEvAEResult);
  }
}

// Null while there is no current metadata record. The actions then skip their bookkeeping but
// still drive the strobe, the timer and the machine.
sFlashMetaData* CImageCaptureQuil::FlashRecord() const {
  return meta_ != nullptr ? &meta_->flash : nullptr;
}

// The delay before the main flash and the cool-down share this timer, so a start replaces whatever
// was running. Times above INT32_MAX are clamped, as the conversion to int could otherwise turn
// them negative.
void CImageCaptureQuil::FlashTimerStart(uint32_t ms) {
  vrm::os::TimerStop(secondTimer_);
  vrm::os::TimerStart(secondTimer_, static_cast<int>(std::min<uint32_t>(ms, INT32_MAX)), 0,
                      signals_[kQuilSignalFlash]);
}

// Asks the strobe for the light it gives at this current and leaves the answer in the record
// twice: as LED values with their calibration, and packed into the four white-point entries.
void CImageCaptureQuil::FlashWhitePoint(uint32_t current) {
  sFlashMetaData* flash = FlashRecord();
  if (flash == nullptr || strobe_ == nullptr) {
    return;
  }
  eFlashLEDType type{};
  strobe_->GetWhitePointProjector(current, &flash->ledValue[0], &flash->ledValue[1], &type,
                                  &flash->ledCalibration);
  flash->ledType = type;
  // The first two entries take the bit patterns of the LED values, with no numeric conversion; the
  // type and the calibration flag below are ordinary assignments.
  std::memcpy(&flash->whitePoint[0], &flash->ledValue[0], sizeof(float));
  std::memcpy(&flash->whitePoint[1], &flash->ledValue[1], sizeof(float));
  flash->whitePoint[2] = type;
  flash->whitePoint[3] = flash->ledCalibration.valid;
}

// Strobe set-up shared by both pre-flashes: FSMFlashPreflash1Start calls it for the first,
// FSMFlashPreflashAFUpdate for the second once the focus is done.
void CImageCaptureQuil::FSMFlashPreflashCommon() {
  sFlashMetaData* flash = FlashRecord();
  if (flash == nullptr) {
    return;
  }
  // Without a strobe the ratio equals the unity reference beside it, so a reader of the record
  // sees a flash that changes nothing instead of stale values.
  if (strobe_ == nullptr) {
    flash->flashRatio = kUnity;
    flash->unity = kUnity;
    return;
  }
  const uint32_t* temperature = meta_->captureCore.colourTemperature;
  strobe_->SetCCT(
      static_cast<uint16_t>(SecondTemperatureLed(strobe_->GetLEDType()) ? temperature[1]
                                                                        : temperature[0]),
      meta_->ae.exposureTimeUs);
  // The conversion needs both the lens position and the sensor's clock, so it is left out when
  // either device is missing.
  if (focus_ != nullptr && sensor_ != nullptr) {
    const uint32_t clock = sensor_->MainClockGet();
    strobe_->Fp2Cpre(static_cast<uint8_t>(focus_->CurrentPositionGet() & 0xFF),
                     flashParam_.preflash[0] / 4, meta_->ae.exposureClocks, clock / 15, kUnity,
                     static_cast<uint16_t>((flashParam_.preflash[1] / 4) & 0xFFFF), clock);
  }
  const uint32_t mainCurrent = strobe_->GetCStrMax();
  // Although the pre-flash is about to light, the recorded white point is the one at the main
  // flash's maximum current.
  FlashWhitePoint(mainCurrent);
  flash->unity = kUnity;
  // A zero in either value asks for the default, the strobe's own maximum pre-flash current. The
  // flag tells FSMFlashAbort that there is a light to put out.
  if (flashParam_.preflash[0] == 0 || flashParam_.preflash[1] == 0) {
    TraceEventMark(kTracePreflashDefault);
    preflashTime_ = IspTimeCodeGet();
    strobe_->SetPreFlash(strobe_->GetCPreMax());
    flashPreflashLit_ = true;
  }
  // The ratio compares the two maxima, pre-flash against main flash, and stands beside the unity
  // value that it is measured by.
  flash->flashRatio = strobe_->gStrLookup(strobe_->GetCPreMax(), mainCurrent);
}

// Starts the first pre-flash on a frame sync after the request. The photometer rail goes off
// before the strobe is set up, and the exposure phase is opened; the white-balance phase waits for
// the exposure result.
int CImageCaptureQuil::FSMFlashPreflash1Start() {
  TraceEventMark(kTracePreflash1Start);
  if (CPowerSupply* power = CPowerSupply::instance) {
    power->TurnOffPower(0, kRailPhotometer);
    // Set only when a supply was there to switch, so that FlashRestore turns on a rail that this
    // sequence turned off and no other.
    flashRailOff_ = true;
  }
  FSMFlashPreflashCommon();
  if (flashParam_.focusWithPreflash != 0 && focus_ != nullptr) {
    flashAFDone_ = false;
  }
  if (sFlashMetaData* flash = FlashRecord()) {
    flash->level = 0;
    flash->aePhase = kFlashPhasePreflash1;
    flash->strobePhase = kFlashPhasePreflash1;
    flash->preflashOn = 1;
    flash->requestByte = flashParam_.option;
  }
  return 0;
}

// The exposure has measured the lit scene, so its phase moves to "after" and the white balance
// takes its turn on the same pre-flash. The second pre-flash repeats this hand-over with its own
// phases.
int CImageCaptureQuil::FSMFlashPreflash1AEUpdate() {
  TraceEventMark(kTracePreflash1AE);
  if (sFlashMetaData* flash = FlashRecord()) {
    flash->aePhase = kFlashPhaseAfterPreflash1;
    flash->awbPhase = kFlashPhasePreflash1;
  }
  return 0;
}

int CImageCaptureQuil::FSMFlashPreflash1AWBUpdate() {
  TraceEventMark(kTracePreflash1AWB);
  if (sFlashMetaData* flash = FlashRecord()) {
    flash->awbPhase = kFlashPhaseAfterPreflash1;
    flash->wbReceived = 0;
  }
  // The second pre-flash exists for focusing. With focusWithPreflash set and a focus device
  // present the machine goes on to kPreflash2; if either is missing it goes straight to
  // kMainDelay.
  const bool focus = flashParam_.focusWithPreflash != 0 && focus_ != nullptr;
  vrm::CFSM::PostCallback(fsmFlash_, focus ? kEvSecondPreflash : kEvPreflashFinished);
  return 0;
}

// Lights nothing yet. It clears the focus-done flag, so that an earlier completion does not count,
// and the set-up follows in FSMFlashPreflashAFUpdate.
int CImageCaptureQuil::FSMFlashPreflash2Start() {
  TraceEventMark(kTracePreflash2Start);
  flashAFDone_ = false;
  if (sFlashMetaData* flash = FlashRecord()) {
    flash->preflash2Flags = 1;
    flash->afFlashState = 0;
  }
  return 0;
}

int CImageCaptureQuil::FSMFlashPreflash2AEUpdate() {
  TraceEventMark(kTracePreflash2AE);
  if (sFlashMetaData* flash = FlashRecord()) {
    flash->aePhase = kFlashPhaseAfterPreflash2;
    flash->awbPhase = kFlashPhasePreflash2;
  }
  return 0;
}

int CImageCaptureQuil::FSMFlashPreflashAFUpdate() {
  // Focus results keep coming while the lens searches, and those before the search is done are
  // ignored. The flag is cleared further down, so one completion sets up the second pre-flash
  // once.
  if (!flashAFDone_) {
    return 0;
  }
  TraceEventMark(kTracePreflashAF);
  FSMFlashPreflashCommon();
  flashAFDone_ = false;
  if (sFlashMetaData* flash = FlashRecord()) {
    flash->aePhase = kFlashPhasePreflash2;
    flash->strobePhase = kFlashPhasePreflash2;
  }
  return 0;
}

int CImageCaptureQuil::FSMFlashPreflash2AWBUpdate() {
  TraceEventMark(kTracePreflash2AWB);
  if (sFlashMetaData* flash = FlashRecord()) {
    flash->awbPhase = kFlashPhaseAfterPreflash2;
    flash->wbReceived = 0;
  }
  vrm::CFSM::PostCallback(fsmFlash_, kEvPreflashFinished);
  return 0;
}

// Both pre-flash states end here. The strobe goes to standby first, and the timer starts last, so
// the delay counts from the moment the light is out and the stabiliser has been told to switch.
int CImageCaptureQuil::FSMPreflashDone() {
  TraceEventMark(kTracePreflashDone);
  if (strobe_ != nullptr) {
    TraceEventMark(kTraceStrobeStandby);
    strobe_->Standby(true);
    flashPreflashLit_ = false;
    preflashOffTime_ = IspTimeCodeGet();
  }
  if (sFlashMetaData* flash = FlashRecord()) {
    flash->strobePhase = 0;
  }
  uint32_t delay = flashParam_.preflashToMainDelay;
  if (StabilisedMode(flashParam_.kind) && ois_ != nullptr) {
    TriggerOisModeSwitchEnter(flashParam_.kind);
    flashOisSwitched_ = true;
    // The stabiliser's settling is a lower bound, not an addition: a requested delay of 20 ms
    // becomes 50, and one of 80 stays 80.
    delay = std::max(delay, kStabilisedDelayMs);
  }
  FlashTimerStart(delay);
  return 0;
}

int CImageCaptureQuil::FSMPMainflashDelayDone() {
  TraceEventMark(kTraceMainDelayDone);
  // Set before the main flash has really fired. It makes the next frame handled by
  // FSMFlashOffFrameDone put back the rail and the stabilisation.
  flashFired_ = true;
  if (sFlashMetaData* flash = FlashRecord()) {
    // From here the exposure works for the main flash; its next finished result takes the machine
    // out of kMainAEWait.
    flash->aePhase = kFlashPhaseMainFlash;
  }
  return 0;
}

int CImageCaptureQuil::FSMPMainflashAEDone() {
  TraceEventMark(kTraceMainAE);
  // While a context switch is awaited the exposure is not ready, and the machine stays in its
  // state until kEvMainExposureReady is posted from elsewhere.
  if (!mainFlashAEWait_) {
    vrm::CFSM::PostCallback(fsmFlash_, kEvMainExposureReady);
  }
  return 0;
}

// Prepares the sensor's strobe output in one of three ways: a request line held high, a pulse
// placed by the flash-on window, or a pulse derived from exposure and readout.
void CImageCaptureQuil::FlashOutConfigure() {
  if (sensor_ == nullptr) {
    return;
  }
  if (CStrobeDriver::strobe_hi_period_frames == kFourFrameStrobe) {
    // The line stays up until FSMFlashMainFlash2Done or an abort lowers it; flashOutRaised_ tells
    // the abort that it has to.
    sensor_->FlashOutRequest(true);
    flashOutRaised_ = true;
    return;
  }
  const int64_t readout = meta_ != nullptr ? meta_->captureCore.readoutTime : 0;
  float start = -kPulseLeadUs;
  float width = 0.0f;
  if (flashOnWindow_) {
    const int64_t exposure = flashOnExposure_;
    const int64_t margin = flashOnMargin_;
    const int64_t onTime = flashOnTime_;
    // The check reports and does not stop the flash. With exposure 10000, margin 500, readout 8000
    // and on-time 2000 the sum is 10500, so the error is logged and the pulse still starts at
    // 7500.
    if (exposure < margin + readout + onTime) {
      VRM_ERROR_AT(DbgLevel(), "%s: FlashOn(%d) too long,  exposure(%d), readout %u margin %d",
                   Name(), static_cast<int>(onTime), static_cast<int>(exposure),
                   static_cast<unsigned>(readout), static_cast<int>(margin));
    }
    // Signed: a window that must open before the exposure does so, not at a wrapped time.
    start = static_cast<float>(exposure - margin - onTime);
    width = static_cast<float>(onTime);
  } else {
    const int64_t exposure = meta_ != nullptr ? meta_->ae.exposureTimeUs : 0;
    width = static_cast<float>(exposure + readout) + kPulseTailUs;
  }
  sensor_->FlashOutPulseConfig(start, width);
  sensor_->FlashOutTrigger();
}

// Runs once the settings are applied and the exposure is ready, in whichever order they came. It
// sets the strobe's current first and the sensor's output last, because that output is what fires
// the strobe.
int CImageCaptureQuil::FSMFlashMainFlashSettingApplied() {
  TraceEventMark(kTraceMainSettings);
  if (sFlashMetaData* flash = FlashRecord()) {
    flash->strobePhase = kFlashPhaseMainFlash;
  }
  if (strobe_ == nullptr) {
    return 0;
  }
  uint32_t current = strobe_->GetCStrMax();
  const uint16_t requested = flashParam_.mainStrobeLevel;
  const auto adjustment = static_cast<uint16_t>(flashParam_.strobeMaxLoad & 0xFFFF);
  // The load's low 16 bits serve as the adjustment, and 0 means none: a load of 0x10000 leaves the
  // maximum as it is, while 0x8000 is handed to AdjustMainFlash.
  if (requested == kCurrentMaximum) {
    if (adjustment != 0) {
      current = strobe_->AdjustMainFlash(adjustment, current);
    }
  } else {
    current = requested;
  }
  strobe_->SetStrobe(current);
  // From here until standby the strobe waits for the sensor's pulse, so an abort has to disarm it.
  flashMainArmed_ = true;
  uint32_t first = 0;
  uint32_t second = 0;
  strobe_->LEDConvertStrobeRegisterToCurrents(strobe_->GetCStrMax(), &first, &second);
  strobe_->StrobeCurrentSet(static_cast<uint16_t>(first), static_cast<uint16_t>(second));
  // Kept until FSMFlashMainFlash1Done2AWB, which writes them into the record once the first
  // main-flash frame has passed.
  mainFlashCurrents_[0] = first;
  mainFlashCurrents_[1] = second;
  FlashWhitePoint(strobe_->GetCStrMax());
  FlashOutConfigure();
  return 0;
}

int CImageCaptureQuil::FSMFlashMainFlash1FrameDone() {
  TraceEventMark(kTraceMainFrame1);
  vrm::CFSM::PostCallback(fsmFlash_, kEvFirstMainFrameDone);
  return 0;
}

int CImageCaptureQuil::FSMFlashMainFlash1Done2AWB() {
  TraceEventMark(kTraceMainFrame1Done);
  const int period = CStrobeDriver::strobe_hi_period_frames;
  // Frames still to come after the first one: a period of 4 gives 3, and a period of 0 or 1 gives
  // 0, so the next frame sync finishes the flash.
  mainFlashCounter_ = static_cast<uint16_t>(std::max(period - 1, 0));
  if (sFlashMetaData* flash = FlashRecord()) {
    flash->mainValue1 = mainFlashCurrents_[0];
    flash->mainValue2 = mainFlashCurrents_[1];
    flash->awbPhase = kFlashPhaseMainFlash;
    flash->tag = flashParam_.mainFlash;
    ++flash->frameCount;
    // With a period of 2 the counter starts at 1 and never reads 2 in FSMFlashMainFlash2FrameDone,
    // so the lit frame has to be marked here.
    if (period == 2) {
      flash->mainFlashFrame = 1;
      if (quadraFullResMode_ == 1) {
        stillRequestState_ = 1;
      }
    }
  }
  return 0;
}

// Counts the frames of the strobe period down. With a period of 4 the counter goes 3, 2, 1, 0: the
// frame that finds 2 is marked as the lit one, and the frame that finds 1 posts the end.
int CImageCaptureQuil::FSMFlashMainFlash2FrameDone() {
  const uint16_t was = mainFlashCounter_;
  if (mainFlashCounter_ > 0) {
    --mainFlashCounter_;
  }
  sFlashMetaData* flash = FlashRecord();
  if (was == 2 && flash != nullptr) {
    TraceEventMark(kTraceMainLitFrame);
    // Both pre-flash white-balance actions set wbReceived to 0, so a 0 here means that no result
    // has been noted since. It is logged and the capture continues.
    if (flash->wbReceived == 0 && quadraFullResMode_ != 1) {
      VRM_ERROR_AT(DbgLevel(), "%s Missing AWB for the flash image. ", Name());
    }
    flash->aePhase = kFlashPhaseNone;
    flash->wbReceived = 0;
    flash->tag = flashParam_.mainFlash;
    flash->mainFlashFrame = 1;
    if (quadraFullResMode_ == 1) {
      stillRequestState_ = 1;
    }
  }
  if (mainFlashCounter_ != 0 && was != 1) {
    if (flash != nullptr) {
      ++flash->frameCount;
    }
    return 0;
  }
  TraceEventMark(kTraceMainFinished);
  vrm::CFSM::PostCallback(fsmFlash_, kEvMainFinished);
  return 0;
}

// Common end of a finished and an aborted flash. The running flag drops even without a record,
// since it does not depend on one.
void CImageCaptureQuil::FlashRecordEnd() {
  if (sFlashMetaData* flash = FlashRecord()) {
    flash->level = 0;
    flash->mainFlashFrame = 0;
    flash->aePhase = flash->awbPhase = flash->strobePhase = kFlashPhaseNone;
    flash->preflashOn = 0;
    flash->tag = 0;
  }
  flashRunning_ = false;
}

void CImageCaptureQuil::FlashPrepareRelease() {
  if (!prepareAckPending_) {
    return;
  }
  // Cleared before the acknowledgement, so a prepare command that was held back for the flash is
  // answered once, even if both ending paths come through here.
  prepareAckPending_ = false;
  if (!prepareCommand_.IsEmpty()) {
    CmdAcknowledge(prepareCommand_, 0);
    prepareCommand_ = {};
  }
}

// Ends the main flash: the strobe rests, the held-back command is answered, the request line drops
// and the record is closed. The photometer rail and the stabilisation come back later, at the next
// frame sync, through FSMFlashOffFrameDone.
int CImageCaptureQuil::FSMFlashMainFlash2Done() {
  TraceEventMark(kTraceMainDone);
  if (strobe_ != nullptr) {
    strobe_->Standby(true);
    flashMainArmed_ = false;
    uint32_t a = 0;
    uint32_t b = 0;
    strobe_->DurationGet(&a, &b);
    // Must be read before FlashRecordEnd below sets it to 0, as the cool-down is proportional to
    // it.
    const uint32_t level = meta_ != nullptr ? meta_->flash.level : 0;
    uint64_t coolDown = kCoolDownMs;
    // A frame rate or duration of 0 keeps the fixed cool-down rather than none at all.
    if (a != kNoDuration && frameRate_ != 0 && b != 0) {
      // With level 100, frame rate 7680 and b 1000 this is 2560000000 / 7680000 = 333 ms. The
      // 64-bit product matters: level 200 would already overflow 32 bits.
      coolDown = uint64_t{level} * 25600000 / (uint64_t{frameRate_} * b);
    }
    FlashTimerStart(static_cast<uint32_t>(std::min<uint64_t>(coolDown, INT32_MAX)));
  } else {
    // With no strobe to cool, the timer's event is posted at once and the machine goes on without
    // waiting.
    vrm::CFSM::PostCallback(fsmFlash_, kEvTimer);
  }
  FlashPrepareRelease();
  if (sensor_ != nullptr) {
    sensor_->FlashOutRequest(false);
    flashOutRaised_ = false;
  }
  if (quadraFullResMode_ == 1) {
    stillRequestState_ = 3;
  }
  FlashRecordEnd();
  TraceEventMark(kTraceCoolDown);
  return 0;
}

// Undoes what the sequence changed outside the strobe. Each part depends on the flag set when the
// change was made, so a call with nothing changed, or a second call, does nothing to the devices.
void CImageCaptureQuil::FlashRestore() {
  if (flashOisSwitched_) {
    TriggerOisModeSwitchExit();
    flashOisSwitched_ = false;
    flashParam_.kind = kOisModeAfterFlash;
  }
  if (flashRailOff_) {
    if (CPowerSupply* power = CPowerSupply::instance) {
      power->TurnOnPower(0, kRailPhotometer);
    }
    flashRailOff_ = false;
  }
  flashFired_ = false;
}

// Runs on frame syncs in the off and cool-down states. The first one after a fired flash restores
// the devices; on later ones flashFired_ is down and just the record fields are cleared.
int CImageCaptureQuil::FSMFlashOffFrameDone() {
  if (sFlashMetaData* flash = FlashRecord()) {
    flash->level = 0;
    flash->mainFlashFrame = 0;
    flash->requestByte = 0;
  }
  if (flashFired_) {
    FlashRestore();
  }
  return 0;
}

// One action serves the abort from every state that takes it, because it looks at the flags and
// not at the state. The timer stops first, so a delay or cool-down still running does not expire
// into the ended sequence.
int CImageCaptureQuil::FSMFlashAbort() {
  vrm::os::TimerStop(secondTimer_);
  // An armed main flash would still fire at the sensor's next strobe pulse.
  if ((flashPreflashLit_ || flashMainArmed_) && strobe_ != nullptr) {
    strobe_->Standby(true);
  }
  flashPreflashLit_ = false;
  flashMainArmed_ = false;
  if (flashOutRaised_ && sensor_ != nullptr) {
    sensor_->FlashOutRequest(false);
  }
  flashOutRaised_ = false;
  flashAFDone_ = false;
  mainFlashCounter_ = 0;
  FlashRestore();
  FlashRecordEnd();
  FlashPrepareRelease();
  return 0;
}

}  // namespace irisk
