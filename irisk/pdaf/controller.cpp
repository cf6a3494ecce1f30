// The focus controller: one decision per processed frame, from the scene's two summaries to a focus
// status and lens target, with contrast focus as the fallback, the lock-when-done scan and the
// correlation flow that asks contrast focus for a directed sweep.

#include "irisk/pdaf/controller.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/arithmetic.h"
#include "irisk/records/pdaf_curves.h"
#include "vrm/log/CLogger.h"

namespace irisk::PDAF {

namespace {

using vrm::CLogger;

// The numeric values index the name table in StatusName, so both must change together. NoData is
// also the status that lets correlationFlow run its own analysis on a frame.
enum Status : int32_t {
  kStatusNA = 0,
  kStatusNoData = 1,
  kStatusTracking = 2,
  kStatusPending = 3,
  kStatusLocked = 4,
};

// ParamsFor takes the first row that matches, so within an intent the row with light threshold 35
// must stay ahead of the -1 row, or the -1 row would hide it.
constexpr Controller::Params kParams[] = {
    {0, 35, 5000, 20000, 4, 6, 0},
    {0, -1, 5000, 20000, 4, 6, 0},
    {1, 35, 10000, 20000, 4, 8, 0},
    {1, -1, 10000, 20000, 4, 8, 0},
};

// A light level of 40 with intent 0 stops at the first row and a level of 10 goes on to the
// second. A level below -1 matches no row and gets the last one, whichever intent was asked for.
const Controller::Params& ParamsFor(uint32_t intent, int lightLevel) {
  for (const Controller::Params& p : kParams) {
    if (p.intent == static_cast<int32_t>(intent) && p.minLightLevel <= lightLevel) {
      return p;
    }
  }
  return kParams[3];
}

const char* YesNo(bool b) { return b ? "YES" : "NO"; }

// The range check comes before the lookup, so a value outside the table yields a printable name
// instead of an out-of-bounds read. A new status needs a new name here and a new bound.
const char* StatusName(int32_t s) {
  constexpr const char* kNames[] = {"N/A", "NO_DATA", "TRACKING", "PENDING", "LOCKED"};
  return s >= 0 && s < 5 ? kNames[s] : "UNKNOWN";
}

const char* FlashName(unsigned f) {
  constexpr const char* kNames[] = {"OFF", "TORCH", "PREFLASH", "STROBE"};
  return f < 4 ? kNames[f] : "UNKNOWN";
}

// The order follows the kMethod values, where those from CBAF_ONESHOT up are the contrast methods.
// The comparisons that set fallbackInProgress rely on that order.
const char* MethodName(int32_t m) {
  constexpr const char* kNames[] = {"NONE", "PDAF", "CBAF_ONESHOT", "CBAF_PEAKTRACKING"};
  return m >= 0 && m < 4 ? kNames[m] : "UNKNOWN";
}

constexpr const char* kSeparator = "PDAF:CH%u ----------------------------------------------\n";

// Print takes printf-style formats, and uint64_t is plain unsigned long on some platforms, so the
// cast keeps the argument matched to %llu.
unsigned long long Ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// The timing lines of a state-log block: the in-focus duration, its start, the time, and the
// duty-cycle hold with its counters.
void LogTiming(const char* timeFormat, const char* dutyFormat, unsigned ch, uint64_t duration,
               uint64_t start, uint64_t time, bool duty, uint64_t count, uint64_t limit) {
  CLogger::Print(timeFormat, ch, "inFocusDuration", Ull(duration));
  CLogger::Print(timeFormat, ch, "inFocusStartTime", Ull(start));
  CLogger::Print(timeFormat, ch, "time", Ull(time));
  // The duty-cycle formats use %zu for both counters, hence the casts to size_t.
  CLogger::Print(dutyFormat, ch, "dutyCycle", YesNo(duty), static_cast<size_t>(count),
                 static_cast<size_t>(limit));
}

}  // namespace

// Prints just the parameter block that belongs to the current mode. A mode outside the two known
// ones prints neither a mode line nor a block.
void FocusingBehavior::print() const {
  if (focusingMode == kFocusingContinuous) {
    CLogger::Print("focusingMode            = CONTINUOUS\n");
  } else if (focusingMode == kFocusingLockWhenDone) {
    CLogger::Print("focusingMode            = LOCK_WHEN_DONE\n");
  }
  CLogger::Print("focusMethods =\n");
  constexpr const char* kLines[] = {"  [%zu] = NONE\n", "  [%zu] = PDAF\n",
                                    "  [%zu] = CBAF_ONESHOT\n", "  [%zu] = CBAF_PEAKTRACKING\n"};
  for (size_t i = 0; i < 2; ++i) {
    // The method value indexes kLines, so an entry outside 0 to 3 is skipped rather than printed.
    if (focusMethods[i] >= 0 && focusMethods[i] < 4) {
      CLogger::Print(kLines[focusMethods[i]], i);
    }
  }
  CLogger::Print("lensMotionSpeedHint     = %u\n", lensMotionSpeedHint);
  if (focusingMode == kFocusingContinuous) {
    CLogger::Print("continuousMode =\n");
    CLogger::Print("minOnTargetDurationToBeStable = %u\n",
                   continuousMode.minOnTargetDurationToBeStable);
  } else if (focusingMode == kFocusingLockWhenDone) {
    CLogger::Print("lockWhenDoneMode =\n");
    CLogger::Print("timeLimit                     = %u\n", lockWhenDoneMode.timeLimit);
    CLogger::Print("minScanCoverage               = %u\n", lockWhenDoneMode.minScanCoverage);
    CLogger::Print("minOnTargetDurationToBeStable = %u\n",
                   lockWhenDoneMode.minOnTargetDurationToBeStable);
  }
}

// The raw clear runs from debugFlags to the end of min_stable in declaration order. A member is
// zeroed here only if it is declared between those two, and it must be of a type that may be
// overwritten with zero bytes.
Controller::Controller() {
  uint8_t* first = &debugFlags;
  uint8_t* end = reinterpret_cast<uint8_t*>(&min_stable + 1);
  std::memset(first, 0, static_cast<size_t>(end - first));
  // The non-zero defaults have to follow the clear, which would otherwise wipe them.
  behaviour.focusingMode = kFocusingContinuous;
  behaviour.focusMethods[0] = kMethodPDAF;
  behaviour.focusMethods[1] = kMethodCBAFOneShot;
  behaviour.lensMotionSpeedHint = 9;
  behaviour.lockWhenDoneMode = {};
  behaviour.continuousMode.minOnTargetDurationToBeStable = 66;
  inFocusPosition = -1;
  // A negative value marks the filters as having no sample yet. FrameEnd then seeds them with the
  // first measurement instead of averaging up from a made-up start.
  filteredConfidence = filteredValidTiles = -1.0f;
  minConf = 1500;
  minValid = 4;
}

// Forgets the defocus baseline and the trigger run, so a new sweep request needs a fresh series of
// frames. The totals and the minConf and minValid thresholds are left alone, and callers set those
// themselves where needed.
void Controller::ClearCorrelationState() {
  frameCounter = triggerCount = stableCount = 0;
  std::fill(std::begin(defocusHistory), std::end(defocusHistory), 0.0f);
  std::fill(std::begin(stableHistory), std::end(stableHistory), 0.0f);
  max = min = range = max_stable = min_stable = 0;
}

// Restarts the measurements but keeps the chosen behaviour, the lock fields and the duty-cycle
// counters. A lock request that is under way therefore keeps its deadline and its remaining scan.
void Controller::reset() {
  inFocusStartTime = 0;
  forced = 0;
  ClearCorrelationState();
  totalConf = totalValid = 0;
  minConf = 1500;
  minValid = 4;
  filteredConfidence = filteredValidTiles = -1.0f;
}

// Installs a new behaviour and restarts its bookkeeping. For the lock mode the time limit runs
// from the time given here, until a lockRequest passed to run moves it.
void Controller::setFocusingBehavior(uint64_t time, const FocusingBehavior& b) {
  if ((debugFlags & 0x40) != 0) {
    b.print();
  }
  behaviour = b;
  if (b.focusingMode == kFocusingLockWhenDone) {
    lockRequestTime = time;
    const uint32_t coverage = b.lockWhenDoneMode.minScanCoverage;
    // The percentage becomes a tile count at 128 tiles for a full scan: 50 gives 64 and 100 gives
    // 128. Below 13 percent the goal is held at 16, where 12 percent would give 15. The product is
    // formed in 64 bits so that a large coverage cannot wrap.
    lockScanGoal = lockScanRemaining =
        coverage < 13 ? 16 : static_cast<int32_t>(static_cast<uint64_t>(coverage) * 128 / 100);
  } else if (b.focusingMode == kFocusingContinuous) {
    lockRequestTime = 0;
    lockScanGoal = lockScanRemaining = 0;
  }
  // LockWhenDoneUpdate only ORs into these latches, so without this clear the outcome of an
  // earlier request would decide the new one.
  lockYieldToFallback = lockDidYieldToFallback = lockCompleted = 0;
  inFocusStartTime = 0;
}

// Builds the neutral result, which is tracking with the lens position and target taken from the
// frame. Later steps change just the fields they decide, so a frame with no objection stays in
// tracking. correlationFlow calls this a second time to discard what the earlier steps wrote.
void Controller::InitOutput(const FocusTuning::Control& control, const FrameInfo& frame,
                            Output& out) {
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  out.status = kStatusTracking;
  out.frame = frame;
  out.focusPos = frame.lensPosition;
  out.focusPosGoal = frame.lensTarget;
  out.controlWord = control.controlWord;
  std::memcpy(out.passThrough, control.passThrough, sizeof out.passThrough);
  out.validTilePercent = 100;
  out.secondPercent = 100;
  out.available = 1;
  out.inFocusRoi.index = -1;
  out.inFocusRoi.regionRect = Rect{1024, 768, 2048, 1536};
}

// The order of the steps matters. begin refreshes the in-focus time, the fallback flag and the
// tile counters that update reads, and correlationFlow acts on the status that update leaves
// behind.
Output Controller::run(const FocusTuning& tuning, bool lockRequest, Intent intent,
                       const FrameInfo& frame, const SceneDefocus& primary,
                       const SceneDefocus& secondary, int tiles, uint64_t time) {
  // The channel passes intents 0 and 1; anything else is served as the photo intent.
  const uint32_t i = intent <= kIntentPhoto ? intent : kIntentPhoto;
  const Params& params = ParamsFor(i, frame.lightLevel);
  // The limited index keeps this lookup inside the per-intent arrays, and a tap region takes its
  // own set of curves.
  const FocusTuning::Control& control =
      RoiCategory(primary.type) == 1 ? tuning.tapControl[i] : tuning.control[i];

  Output out;
  InitOutput(control, frame, out);
  begin(params, control, static_cast<Intent>(i), lockRequest, frame, primary, tiles, time, out);
  update(params, static_cast<Intent>(i), frame, primary, time, out);
  correlationFlow(control, static_cast<Intent>(i), frame, primary, secondary, out);
  return out;
}

// Works out the target position and curve values, then brings the state that spans frames up to
// date: the in-focus start, the contrast-sweep flag, the duty-cycle count and the lock scan
// budget.
void Controller::begin(const Params& params, const FocusTuning::Control& control, Intent intent,
                       bool lockRequest, const FrameInfo& frame, const SceneDefocus& primary,
                       int tiles, uint64_t time, Output& out) {
  const float x = frame.curveInput();
  const float noise = frame.noiseCoefficient * frame.sensorGain * frame.gainFactor;
  const float target = static_cast<float>(frame.lensPosition) + primary.defocus;
  const float b = EstimateCurve(control.curveB, FocusTuning::kCurvePoints, x);
  // Curve A is looked up by the frame's curve input or by the noise figure, as the tuning selects.
  // A shift map or an in-focus lens replaces the result further down.
  float a = EstimateCurve(control.curveA, FocusTuning::kCurvePoints,
                          control.curveInputSelect == 0 ? x : noise);
  float tolerance = 1.0f;
  // With a shift map present the looked-up curve A value is dropped. Only the video intent also
  // widens the in-focus tolerance, from 1.0 to 1.8 once noise passes 10.
  if (frame.shiftMap.mapWidth >= 1 && frame.shiftMap.mapHeight >= 1) {
    if (intent == kIntentVideo) {
      a = x / 5.0f;
      if (noise > 10.0f) {
        tolerance = 1.8f;
      }
    } else {
      a = noise > 10.0f ? 2.8f : 2.3f;
    }
  }
  const int lens = frame.lensPosition;
  bool inFocus;
  // Inside the lens range the lens must lie within the tolerance of the target: at 100 with a
  // defocus of 0.8 it is in focus, with 1.5 it is not unless the tolerance is 1.8. A target beyond
  // an end can't be reached, so a lens already at that end counts as in focus, such as 255 with a
  // target of 267.
  if (target > 0.0f && target < 255.0f) {
    const float off = static_cast<float>(lens) - target;
    inFocus = off >= -tolerance && off <= tolerance;
  } else if (target >= 255.0f) {
    inFocus = lens == 255;
  } else {
    inFocus = lens == 0;
  }
  if (inFocus) {
    inFocusPosition = lens;
    a = x / 3.0f;
    // The start is stored on the first in-focus frame alone, so the duration covers an unbroken
    // run. Zero stands for not in focus, and a single frame off target starts the run again.
    if (inFocusStartTime == 0) {
      inFocusStartTime = time;
    }
  } else {
    inFocusStartTime = 0;
  }
  // The counters are unsigned, so a negative tile count is taken as zero instead of wrapping to a
  // huge one.
  const uint64_t t = tiles > 0 ? static_cast<uint64_t>(tiles) : 0;
  fallbackInProgress = frame.method >= kMethodCBAFOneShot;
  // During a contrast sweep the count is rewritten on each frame, so the hold is really measured
  // from the sweep's last frame. With dutyCycleScans at 2 the limit is 256; at 64 tiles a frame
  // the count goes 64, 128, 192, 256 and the hold ends at 320. Zero scans gives a limit of 0,
  // which turns the hold off.
  if (fallbackInProgress != 0) {
    dutyCycleCount = t;
    dutyCycleLimit = static_cast<uint64_t>(params.dutyCycleScans) * 128;
  } else {
    dutyCycleCount += t;
  }
  if (behaviour.focusingMode == kFocusingLockWhenDone) {
    if (lockRequest) {
      lockRequestTime = time;
    }
    const int32_t g = static_cast<int32_t>(
        static_cast<uint64_t>(behaviour.lockWhenDoneMode.minScanCoverage) * 128 / 100);
    // The goal can rise but not fall, and only the difference is added, so tiles already scanned
    // still count. Going from 64 to 96 with 20 left gives 52 left.
    if (g > lockScanGoal) {
      lockScanRemaining += g - lockScanGoal;
      lockScanGoal = g;
    }
    // Stops at zero because LockWhenDoneUpdate treats a non-zero remainder as an unfinished scan.
    // The 64-bit subtraction cannot overflow.
    lockScanRemaining = std::max<int64_t>(0, static_cast<int64_t>(lockScanRemaining) - tiles);
  }
  out.curveAValue = a;
  out.targetPosition = target;
  out.curveBFloor = control.curveBFloor;
  // The curve result is limited to the int range before the tuning's floor is applied, so the
  // published value is at least curveBFloor.
  out.curveBValue = std::max<int32_t>(base::SaturatingCast<int32_t>(b), control.curveBFloor);
}

namespace {

// The number in brackets tells the stage of a log line: 0 for the fallback call, 1 for the state
// before the mode logic has acted, 2 for the result after it.
constexpr const char* kTime1 = "PDAF:CH%u [1] %-24s = %15llu\n";
constexpr const char* kFlag1 = "PDAF:CH%u [1] %-24s = %15s\n";
constexpr const char* kNumber1 = "PDAF:CH%u [1] %-24s = %15d\n";
constexpr const char* kFlag2 = "PDAF:CH%u [2] %-24s = %15s\n";

/// Whether contrast focus must take over this frame, by confidence or by valid tiles, and the
/// thresholds that decided it; a tap or an object narrows them to its own tiles.
struct sFallbackCall {
  // The enter thresholds start a fallback. The higher abort thresholds must be exceeded before a
  // running one may end, which keeps the choice from flipping between frames.
  float confEnter;
  float confAbort;
  int32_t tilesEnter;
  int32_t tilesAbort;
  // Region category, where 1 is a tap and 2 an object. Other categories keep the thresholds from
  // the parameter row.
  unsigned category;
  bool byConfidence;
  bool byTiles;
};

// Tests confidence and valid tiles separately, and either one is enough. The abort thresholds
// count only while a contrast sweep is already running.
sFallbackCall FallbackCall(const Controller::Params& params, const SceneDefocus& primary,
                           bool inFallback) {
  sFallbackCall f{static_cast<float>(params.confidenceEnter),
                  static_cast<float>(params.confidenceAbort),
                  params.tilesEnter,
                  params.tilesAbort,
                  RoiCategory(primary.type),
                  false,
                  false};
  if (f.category == 1 || f.category == 2) {
    // A small region can't reach the full-scene tile counts, so its limits follow its own size. A
    // tap with 20 tiles enters at 5 and aborts at 10, with both confidence limits halved. With 4
    // tiles it enters at 1 and aborts at 2, with the limits cut to a quarter. An object with 48
    // tiles is capped at 10 and 20.
    const int32_t k = f.category == 1 ? primary.total / 4 : primary.total / 3;
    f.tilesEnter = std::min(k, 10);
    f.tilesAbort = 2 * f.tilesEnter;
    const float share = f.tilesEnter <= 1 ? 0.25f : 0.5f;
    f.confEnter *= share;
    f.confAbort *= share;
  }
  const auto c = static_cast<float>(primary.confidence);
  const int32_t v = primary.valid;
  // Equality counts as too low. With limits of 5000 and 20000, a confidence of 12000 does not
  // start a fallback but does keep a running one going.
  f.byConfidence = f.confEnter >= c || (f.confAbort >= c && inFallback);
  f.byTiles = v <= f.tilesEnter || (v <= f.tilesAbort && inFallback);
  return f;
}

// update calls this before it applies the fallback to the status, so the status printed here is
// still the one from InitOutput.
void LogFallbackCall(unsigned ch, const sFallbackCall& f, const SceneDefocus& primary,
                     const FrameInfo& frame, bool inFallback, bool useFallback, bool forced,
                     const Output& out) {
  CLogger::Print(kSeparator, ch);
  constexpr const char* kThreshold = "PDAF:CH%u [0] %-24s = %15d (enter:%06d, abort:%06d)\n";
  CLogger::Print(kThreshold, ch, "confidence", primary.confidence,
                 base::SaturatingCast<int32_t>(f.confEnter),
                 base::SaturatingCast<int32_t>(f.confAbort));
  CLogger::Print(kThreshold, ch, "validTiles", primary.valid, f.tilesEnter, f.tilesAbort);
  CLogger::Print("PDAF:CH%u [0] %-24s = %15.3f\n", ch, "sensorGain",
                 static_cast<double>(frame.sensorGain));
  constexpr const char* kFlag = "PDAF:CH%u [0] %-24s = %15s\n";
  CLogger::Print(kFlag, ch, "isTapToFocus", YesNo(f.category == 1));
  CLogger::Print(kFlag, ch, "isObjectFocus", YesNo(f.category == 2));
  CLogger::Print(kFlag, ch, "fallbackInProgress", YesNo(inFallback));
  CLogger::Print(kFlag, ch, "useFallback", YesNo(useFallback));
  constexpr const char* kCause = "PDAF:CH%u [0] %-24s   %15s\n";
  CLogger::Print(kCause, ch, "         confidence =>", YesNo(f.byConfidence));
  CLogger::Print(kCause, ch, "              tiles =>", YesNo(f.byTiles));
  CLogger::Print(kCause, ch, "             forced =>", YesNo(forced));
  CLogger::Print(kFlag, ch, "flashState", FlashName(frame.flashState));
  CLogger::Print(kFlag, ch, "flashFocusCanStart", YesNo(frame.flashFocusCanStart != 0));
  CLogger::Print(kFlag, ch, "status", StatusName(out.status));
  CLogger::Print(kFlag, ch, "method", MethodName(frame.method));
}

// Position and goal both become the current lens position, so the output asks for no movement.
void HoldLens(Output& out, int lens) { out.focusPos = out.focusPosGoal = lens; }

// What the status set so far means for the stable flag, the trigger and the lens.
void StatusApply(Output& out, int lens, bool handOverTrigger) {
  switch (out.status) {
    case kStatusNA:
    case kStatusNoData:
      out.focusStable = 0;
      out.forcedTrigger = handOverTrigger;
      HoldLens(out, lens);
      break;
    // Tracking keeps the lens target and the stable flag as they were set before the call.
    case kStatusTracking:
      out.forcedTrigger = 0;
      break;
    // Pending clears the flags but does not hold the lens, so the target from InitOutput stays in
    // effect.
    case kStatusPending:
      out.focusStable = out.forcedTrigger = 0;
      break;
    case kStatusLocked:
      out.focusStable = 1;
      out.forcedTrigger = 0;
      HoldLens(out, lens);
      break;
    default:
      break;
  }
}

}  // namespace

// Decides whether phase data is usable, lets the current focusing mode turn that into a status,
// then finishes the frame. The signals in out are settled in that order, and the later steps may
// override the earlier ones.
void Controller::update(const Params& params, Intent intent, const FrameInfo& frame,
                        const SceneDefocus& primary, uint64_t time, Output& out) {
  (void)intent;
  const unsigned ch = frame.camera;
  const bool log = (debugFlags & 0x40) != 0;
  const int32_t v = primary.valid;
  const int32_t total = primary.total;
  const bool inFallback = fallbackInProgress != 0;
  const sFallbackCall f = FallbackCall(params, primary, inFallback);
  // Reflects the quality of the data alone. A forced fallback still sets the status to no data but
  // leaves this flag as measured.
  out.available = !(f.byConfidence || f.byTiles);
  // A total below 2 is divided as 1, which avoids a division by zero. For 30 valid tiles of 48 the
  // result is 62, and a negative count is clamped to 0.
  const int64_t percent = static_cast<int64_t>(v) * 100 / (total >= 2 ? total : 1);
  out.validTilePercent = static_cast<uint32_t>(std::clamp<int64_t>(percent, 0, UINT32_MAX));
  const bool useFallback = f.byConfidence || f.byTiles || forced != 0;
  if (log) {
    LogFallbackCall(ch, f, primary, frame, inFallback, useFallback, forced != 0, out);
  }
  if (useFallback) {
    out.status = kStatusNoData;
  }
  const uint64_t inFocusDuration = inFocusStartTime != 0 ? time - inFocusStartTime : 0;
  // A zero limit means that no hold is armed. Equality still holds, so the release comes on the
  // first frame whose count passes the limit.
  const bool dutyCycle = dutyCycleLimit != 0 && dutyCycleCount <= dutyCycleLimit;
  if (log) {
    CLogger::Print(kSeparator, ch);
    LogTiming(kTime1, "PDAF:CH%u [1] %-24s = %15s (%03zu/%03zu)\n", ch, inFocusDuration,
              inFocusStartTime, time, dutyCycle, dutyCycleCount, dutyCycleLimit);
    CLogger::Print(kFlag1, ch, "forcedTrigger", YesNo(out.forcedTrigger != 0));
    CLogger::Print(kFlag1, ch, "focusStable", YesNo(out.focusStable != 0));
    CLogger::Print(kNumber1, ch, "focusPos", out.focusPos);
    CLogger::Print(kNumber1, ch, "focusPosGoal", out.focusPosGoal);
    CLogger::Print(kFlag1, ch, "status", StatusName(out.status));
  }
  bool dutyHeld = false;
  if (behaviour.focusingMode == kFocusingLockWhenDone) {
    LockWhenDoneUpdate(frame, useFallback, inFallback, inFocusDuration, time, out);
  } else {
    dutyHeld = UnlockedModeUpdate(frame, dutyCycle, inFocusDuration, out);
  }
  // This has to follow the mode logic, because the marginal flag depends on the final status and
  // the strobe hold must override whatever target the mode chose.
  FrameEnd(frame, primary, f.confAbort, f.tilesAbort, inFallback, out);
  if (log) {
    CLogger::Print(kFlag2, ch, "bypass", behaviour.focusMethods[0] == kMethodPDAF ? "NO" : "YES");
    LogTiming("PDAF:CH%u [2] %-24s = %15llu\n", "PDAF:CH%u [2] %-24s = %15s (%03zu/%03zu)\n", ch,
              inFocusDuration, inFocusStartTime, time, dutyHeld, dutyCycleCount, dutyCycleLimit);
    CLogger::Print(kFlag2, ch, "forcedTrigger", YesNo(out.forcedTrigger != 0));
    CLogger::Print(kFlag2, ch, "available", YesNo(out.available != 0));
    CLogger::Print(kFlag2, ch, "focusStable", YesNo(out.focusStable != 0));
    CLogger::Print("PDAF:CH%u [2] %-24s = %15d\n", ch, "focusPos", out.focusPos);
    CLogger::Print(kFlag2, ch, "status", StatusName(out.status));
    CLogger::Print(kSeparator, ch);
  }
}

// Runs one lock request through its stages: wait for enough scan coverage, then either lock once
// focus is stable or time runs out, or hand over to contrast focus. The latches carry the stage
// from frame to frame until a new behaviour is set or continuous mode clears them.
void Controller::LockWhenDoneUpdate(const FrameInfo& frame, bool useFallback, bool inFallback,
                                    uint64_t inFocusDuration, uint64_t time, Output& out) {
  const unsigned ch = frame.camera;
  const bool log = (debugFlags & 0x40) != 0;
  const int lens = frame.lensPosition;
  const FocusingBehavior::LockWhenDoneMode& m = behaviour.lockWhenDoneMode;
  out.focusStable = inFocusDuration >= m.minOnTargetDurationToBeStable;
  // This reads the yield latch before it is updated below, so a sweep counts as the answer only if
  // the handover was decided on an earlier frame.
  lockDidYieldToFallback |= lockYieldToFallback != 0 && inFallback;
  const uint64_t elapsed = time - lockRequestTime;
  const bool lockTimeout = elapsed > m.timeLimit;
  if (log) {
    CLogger::Print(kNumber1, ch, "lockTimeLimit", static_cast<int>(m.timeLimit));
    CLogger::Print(kTime1, ch, "lockRequestTime", Ull(lockRequestTime));
    CLogger::Print("PDAF:CH%u [1] %-24s = %15d (goal:%06d)\n", ch, "lockScanRemaining",
                   lockScanRemaining, lockScanGoal);
    CLogger::Print(kFlag1, ch, "lockYieldToFallback", YesNo(lockYieldToFallback != 0));
    CLogger::Print(kFlag1, ch, "lockDidYieldToFallback", YesNo(lockDidYieldToFallback != 0));
    CLogger::Print(kFlag1, ch, "lockCompleted", YesNo(lockCompleted != 0));
    CLogger::Print(kSeparator, ch);
    CLogger::Print(kFlag2, ch, "focusingMode", "LOCK_WHEN_DONE");
  }
  bool pending = false;
  if (forced == 0) {
    // A goal of 64 at 32 tiles a frame is pending on the first frame and free on the second.
    // Preflash also waits while flash focus may not start and there is no data, so that the lock
    // does not yield too early.
    pending = lockScanRemaining != 0 ||
              (frame.flashFocusCanStart == 0 && frame.flashState == kFlashPreflash &&
               out.status == kStatusNoData);
    // A timeout completes the lock whether or not focus is stable. Stability completes it only if
    // the request has not been handed to contrast focus.
    lockCompleted |= lockTimeout || (lockYieldToFallback == 0 && out.focusStable != 0);
  }
  // Must come after the completion test, so that a lock finished on this frame is not given away.
  // Once set, the latch outranks lockCompleted in the chain below.
  lockYieldToFallback |= useFallback && lockCompleted == 0 && !pending;
  // While coverage is outstanding the in-focus run is discarded, so the required time on target
  // starts after the scan.
  if (lockScanRemaining != 0) {
    inFocusStartTime = 0;
  }
  if (pending) {
    out.status = kStatusPending;
    out.focusStable = out.forcedTrigger = 0;
  } else if (lockYieldToFallback != 0) {
    out.status = kStatusNoData;
    out.focusStable = 0;
    // The trigger is repeated on successive frames until a contrast sweep has been seen running,
    // then it drops so that the sweep is not requested again.
    out.forcedTrigger = lockDidYieldToFallback == 0;
    HoldLens(out, lens);
  } else if (lockCompleted != 0) {
    out.status = kStatusLocked;
    out.focusStable = 1;
    out.forcedTrigger = 0;
    HoldLens(out, lens);
  } else {
    StatusApply(out, lens, lockDidYieldToFallback == 0);
  }
  // The duty-cycle hold belongs to the other path, and clearing it here keeps an old hold from
  // appearing after a change of mode.
  dutyCycleCount = dutyCycleLimit = 0;
  if (log) {
    CLogger::Print(kFlag2, ch, "lockYieldToFallback", YesNo(lockYieldToFallback != 0));
    CLogger::Print(kFlag2, ch, "lockCompleted", YesNo(lockCompleted != 0));
    CLogger::Print(kFlag2, ch, "lockTimeout", YesNo(lockTimeout));
  }
}

// Handles the modes without a lock and returns whether the duty-cycle hold decided the frame,
// which update uses for its log.
bool Controller::UnlockedModeUpdate(const FrameInfo& frame, bool dutyCycle,
                                    uint64_t inFocusDuration, Output& out) {
  const int lens = frame.lensPosition;
  if (behaviour.focusingMode == kFocusingContinuous) {
    out.focusStable = inFocusDuration >= behaviour.continuousMode.minOnTargetDurationToBeStable;
    lockYieldToFallback = lockDidYieldToFallback = lockCompleted = 0;
    lockRequestTime = 0;
    lockScanGoal = lockScanRemaining = 0;
    // With no data the lens is held but no trigger is raised here. In this mode the request for a
    // sweep is left to correlationFlow.
    StatusApply(out, lens, false);
    if ((debugFlags & 0x40) != 0) {
      CLogger::Print(kSeparator, frame.camera);
      CLogger::Print(kFlag2, frame.camera, "focusingMode", "CONTINUOUS");
    }
  }
  // Once the count has passed the limit both values are cleared, so the hold stays off until
  // another contrast sweep sets a new limit.
  if (!dutyCycle) {
    dutyCycleCount = dutyCycleLimit = 0;
    return false;
  }
  // The hold overrides even good phase data: the lens stays put, no data is reported and the
  // in-focus run starts over.
  inFocusStartTime = 0;
  out.status = kStatusNoData;
  out.focusStable = 0;
  HoldLens(out, lens);
  return true;
}

void Controller::FrameEnd(const FrameInfo& frame, const SceneDefocus& primary, float confAbort,
                          int32_t tilesAbort, bool inFallback, Output& out) {
  const int32_t c = primary.confidence;
  const int32_t v = primary.valid;
  if (frame.flashState == kFlashStrobe) {
    HoldLens(out, frame.lensPosition);
  }
  if (inFallback) {
    inFocusPosition = frame.lensPosition;
  }
  // Each new sample weighs one sixteenth: a filtered 8000 followed by 4800 becomes 7800. The first
  // sample is taken as it is.
  filteredConfidence = filteredConfidence < 0.0f
                           ? static_cast<float>(c)
                           : (15.0f * filteredConfidence + static_cast<float>(c)) / 16.0f;
  filteredValidTiles = filteredValidTiles < 0.0f
                           ? static_cast<float>(v)
                           : (15.0f * filteredValidTiles + static_cast<float>(v)) / 16.0f;
  const int32_t cMargin = base::SaturatingCast<int32_t>(static_cast<double>(confAbort) * 1.1);
  const int32_t vMargin = base::SaturatingCast<int32_t>(static_cast<double>(tilesAbort) * 1.25);
  // Flags tracking that is close to losing its data without a sudden fall. With an abort
  // confidence of 20000 the margin is 22000, so 21000 qualifies if the filtered value is at most
  // 7333 higher. The tile count must pass the same kind of test, and the filters already include
  // this frame.
  out.marginalConfidence =
      out.status == kStatusTracking && c <= cMargin && v <= vMargin &&
      cMargin / 3 >= base::SaturatingCast<int32_t>(filteredConfidence - static_cast<float>(c)) &&
      vMargin / 3 >= base::SaturatingCast<int32_t>(filteredValidTiles - static_cast<float>(v));
}

// Watches the secondary summary while phase focus has no data. It learns a defocus baseline with
// the lens held, and when the defocus moves away from it and stays there, it requests a contrast
// sweep in that direction.
void Controller::correlationFlow(const FocusTuning::Control& control, Intent intent,
                                 const FrameInfo& frame, const SceneDefocus& primary,
                                 const SceneDefocus& secondary, Output& out) {
  const unsigned ch = frame.camera;
  const bool log = (debugFlags & 0x80) != 0;
  const float d = secondary.defocus;
  const int32_t c = secondary.confidence;
  const int32_t v = secondary.valid;
  const int p = frame.lensPosition;
  const bool video = intent == kIntentVideo;

  const bool notNoData = out.status != kStatusNoData;
  const bool tap = primary.type == kRoiTap;
  const bool preflash = frame.flashState == kFlashPreflash;
  if (notNoData || tap || preflash) {
    if (log) {
      CLogger::Print(
          "PDAF:CH%u:Corr [0] bypassed  (flow != NO_DATA) = %s isTapToFocus = %s isPreFlash = "
          "%s\n",
          ch, notNoData ? "Y" : "N", tap ? "Y" : "N", preflash ? "Y" : "N");
    }
    // A bypassed frame breaks the series, so the baseline is learned again from the start. The
    // confidence limits also go back to their normal values for the intent.
    ClearCorrelationState();
    totalConf = c;
    totalValid = v;
    minConf = video ? 2250 : 1500;
    minValid = video ? 6 : 4;
    return;
  }

  // InitOutput wipes the whole result, so the curve value computed by begin is saved and put back.
  const float curveA = out.curveAValue;
  InitOutput(control, frame, out);
  out.curveAValue = curveA;
  out.status = kStatusNoData;
  out.focusPos = out.focusPosGoal = p;
  out.targetPosition = static_cast<float>(p);
  out.curveBFloor = out.curveBValue = 0;
  out.controlWord = 0xFFFF;
  std::memset(out.passThrough, 0, sizeof out.passThrough);
  // These fields describe the current frame's comparison. They stay zero until the baseline is
  // complete.
  max = min = range = max_stable = min_stable = 0;
  if (log) {
    CLogger::Print("PDAF:CH%u:Corr [0] running  defocus = %f focusPos = %d focusMethod = %d\n", ch,
                   static_cast<double>(d), p, frame.method);
    CLogger::Print(
        "PDAF:CH%u:Corr [0] running  totalConf = %d totalValid = %d total = %d minConf = %d "
        "minValid = %d corrhisto = %d\n",
        ch, c, v, secondary.total, minConf, minValid, secondary.corrhisto);
  }

  fallbackInProgress = frame.method >= kMethodCBAFOneShot;
  if (fallbackInProgress != 0) {
    if (log) {
      CLogger::Print("PDAF:CH%u:Corr [1] contrast sweep in progress\n", ch);
    }
    // The lens moves during a sweep, which makes the learned baseline useless. The totals are not
    // refreshed here, so the check at the end uses those of the last measured frame.
    ClearCorrelationState();
  } else {
    totalConf = c;
    totalValid = v;
    // Frames 0 to 4 fill the baseline, which then stays fixed until the state is cleared. The
    // comparison below skips slot 0, so the first sample has no influence.
    if (frameCounter < 5) {
      triggerCount = stableCount = 0;
      std::fill(std::begin(stableHistory), std::end(stableHistory), 0.0f);
      defocusHistory[frameCounter] = d;
    } else {
      float hi = -255.0f;
      float lo = 255.0f;
      for (int k = 1; k <= 4; ++k) {
        hi = std::max(hi, defocusHistory[k]);
        lo = std::min(lo, defocusHistory[k]);
      }
      float hiStable = -255.0f;
      float loStable = 255.0f;
      for (int k = 0; k < 4; ++k) {
        hiStable = std::max(hiStable, stableHistory[k]);
        loStable = std::min(loStable, stableHistory[k]);
      }
      // The new sample is stored after the extremes are taken, so it is compared with the four
      // before it. Slots not yet written hold 0 and take part in the comparison until frame 9.
      stableHistory[stableCount] = d;
      stableCount = (stableCount + 1) % 4;
      // The defocus change needed grows with the lens position: 12 at 45 or below, 18 at 120.
      int band = p > 150 ? 20 : p > 100 ? 18 : p > 65 ? 16 : p > 45 ? 14 : 12;
      if (video) {
        const int l = frame.lightLevel;
        // In video, low light widens the band. Level 6 gives a factor of 3.4, so 18 becomes 61,
        // and from level 10 on the factor is 1.
        const double light = l < 6 ? 4.0 : (l <= 9 ? 7.0 - 3.0 * l / 5.0 : 1.0);
        band = static_cast<int>(band * light);
      }
      max = base::SaturatingCast<int32_t>(hi);
      min = base::SaturatingCast<int32_t>(lo);
      range = band;
      max_stable = base::SaturatingCast<int32_t>(hiStable);
      min_stable = base::SaturatingCast<int32_t>(loStable);

      const float r = static_cast<float>(band);
      const bool up = d > hi + r;
      // The defocus must leave the baseline by more than the band yet stay within 15 of the recent
      // samples, which rejects single spikes. With a baseline of 2 to 6 and a band of 12, it has
      // to be above 18 or below -10.
      const bool met = (up || d < lo - r) && c >= minConf && v >= minValid &&
                       d < hiStable + 15.0f && d > loStable - 15.0f && secondary.corrhisto != 0;
      // The conditions must hold on consecutive frames, as one miss returns the count to zero.
      triggerCount = met ? triggerCount + 1 : 0;
      if (log) {
        CLogger::Print(
            "PDAF:CH%u:Corr [1] defocus = %f max = %f min = %f range = %d triggerCount = %d "
            "counter = %d\n",
            ch, static_cast<double>(d), static_cast<double>(hi), static_cast<double>(lo), band,
            triggerCount, frameCounter);
        CLogger::Print(
            "PDAF:CH%u:Corr [1] totalConf = %d totalValid = %d total = %d minConf = %d minValid = "
            "%d\n",
            ch, c, v, secondary.total, minConf, minValid);
        CLogger::Print("PDAF:CH%u:Corr [1] max_stable = %f min_stable = %f stableCount = %d\n", ch,
                       static_cast<double>(hiStable), static_cast<double>(loStable), stableCount);
      }
      // The counter is tested before it is incremented, so the earliest request comes on the
      // twelfth frame after a clear, even if five matching frames were seen by frame 9.
      if (triggerCount >= 5 && frameCounter >= 11) {
        BuildSweep(p, up, out);
        out.forcedTrigger = 1;
        if (log) {
          LogSweep(ch, intent, out);
        }
      }
    }
    ++frameCounter;
    out.focusStable = 0;
    out.status = kStatusNoData;
    out.focusPosGoal = p;
  }

  // The limits work as a hysteresis. In photo, 1600 passes the normal 1500, but after a dip to
  // 1400 the limit becomes 2500 and 1600 no longer passes. A sweep built on this frame has already
  // met the same limits, so it is kept.
  if (totalConf >= minConf && totalValid >= minValid) {
    out.muteFocusHint = 1;
    minConf = video ? 2250 : 1500;
    minValid = video ? 6 : 4;
    if (log) {
      CLogger::Print(
          "PDAF:CH%u:Corr [3] enough confident, muteFocusHint = true, searchPosCount = %d\n", ch,
          out.searchPosCount);
    }
  } else {
    ClearCorrelationState();
    minConf = video ? 3750 : 2500;
    minValid = video ? 9 : 6;
    out.muteFocusHint = 0;
    out.searchPosCount = 0;
    std::memset(out.searchPositions, 0, sizeof out.searchPositions);
    if (log) {
      CLogger::Print(
          "PDAF:CH%u:Corr [3] not confident, muteFocusHint = false, searchPosCount = 0\n", ch);
    }
  }
}

// Lists lens positions in steps of 20, closing with the end of the range. From 100 the upward list
// is 100, 120 and so on to 240, then 255, nine in total; the downward list is 100, 80, 60, 40, 20,
// 0.
void Controller::BuildSweep(int p, bool up, Output& out) {
  int n = 0;
  auto add = [&](int position) {
    // Positions beyond the array's capacity are dropped, which would include the closing end
    // point, so the step and the capacity have to fit together.
    if (n < Output::kSearchPositions) {
      out.searchPositions[n++] = static_cast<uint8_t>(position);
    }
  };
  if (p >= 20 && p <= 235) {
    if (up) {
      // The loop stops short of 255 so that the end point is added once, even from 235, where the
      // next step lands exactly on it.
      for (int q = p; q <= 254; q += 20) {
        add(q);
      }
      add(255);
    } else {
      for (int q = p; q > 0; q -= 20) {
        add(q);
      }
      add(0);
    }
  } else if (p < 20) {
    for (int q = 0; q <= 240; q += 20) {
      add(q);
    }
    add(255);
  } else {
    for (int q = 255; q >= 15; q -= 20) {
      add(q);
    }
    add(0);
  }
  out.searchPosCount = static_cast<int16_t>(n);
}

// Prints rows of five, and the last row carries the closing bracket. Nine positions give one full
// row and a row of four; with ten, the second full row closes the list and the switch prints
// nothing.
void Controller::LogSweep(unsigned ch, Intent intent, const Output& out) {
  const int n = out.searchPosCount;
  const uint8_t* q = out.searchPositions;
  CLogger::Print("PDAF:CH%u:Corr [2] triggering contrast AF, intent = %d pos[%d] = [\n", ch,
                 static_cast<int>(intent), n);
  int k = 0;
  for (; k + 5 <= n; k += 5) {
    CLogger::Print("PDAF:CH%u:Corr [2]  %3d, %3d, %3d, %3d, %3d%s\n", ch, q[k], q[k + 1], q[k + 2],
                   q[k + 3], q[k + 4], k + 5 == n ? " ]" : "");
  }
  switch (n - k) {
    case 1:
      CLogger::Print("PDAF:CH%u:Corr [2]  %3d ]\n", ch, q[k]);
      break;
    case 2:
      CLogger::Print("PDAF:CH%u:Corr [2]  %3d, %3d ]\n", ch, q[k], q[k + 1]);
      break;
    case 3:
      CLogger::Print("PDAF:CH%u:Corr [2]  %3d, %3d, %3d ]\n", ch, q[k], q[k + 1], q[k + 2]);
      break;
    case 4:
      CLogger::Print("PDAF:CH%u:Corr [2]  %3d, %3d, %3d, %3d ]\n", ch, q[k], q[k + 1], q[k + 2],
                     q[k + 3]);
      break;
    default:
      break;
  }
}

}  // namespace irisk::PDAF
