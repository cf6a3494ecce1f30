/*
 * Runs phase detection for one camera channel, from deciding whether a frame is processed to
 * publishing a new output. process() picks a region and chunk, fills an update in a pooled task
 * and starts it. The task either completes at once or stays in its slot until handleSignal() sees
 * its semaphore. On both paths processDone() feeds the update to the scene and then the
 * controller, whose result becomes the stored output. That output also steers later frames: its
 * lens distance, the averaged workload and the run of no-data results choose the next chunk size
 * and whether correlation runs.
 */
#include "irisk/pdaf/filter/channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/focus/focus_state.h"
#include "irisk/pdaf/engine/update_setup.h"
#include "irisk/pdaf/filter/pdaf_clock.h"
#include "irisk/pdaf/filter/task_pool.h"
#include "irisk/pdaf/region.h"
#include "irisk/pdaf/roi_manager.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf/sensor_unit.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"

namespace irisk::PDAF {
namespace {

using PixelEngine::Task;
using vrm::CLogger;

constexpr int kSlotPD = 0;
constexpr int kSlotShiftMap = 1;
constexpr int kSlotFocusMap = 2;
constexpr uint64_t kShiftMapHoldMs = 500;
constexpr uint32_t kLogFrames = 0x2;
constexpr uint32_t kLogScene = 0x4;
constexpr uint32_t kLogVisible = 0x400;
constexpr Rect kNeutralRegion{1024, 768, 2048, 1536};
constexpr uint32_t kMinOnTargetMs = 66;

bool Empty(const Rect& r) { return r.width < 1 || r.height < 1; }

}  // namespace

// The ROI manager may be null here and in reset(). It is held as a plain pointer and not deleted
// by the channel.
Channel::Channel(uint64_t i, ROIManager* manager) : index(i), roiManager(manager) {
  if (roiManager != nullptr) {
    roiManager->channel = index;
  }
  const vrm::CEnvironment* environment = vrm::CEnvironment::instance;
  focusMapSupported = environment != nullptr && environment->PlatformId() == kFocusMapBoard;
  reset();
}

Channel::~Channel() = default;

void Channel::LogFrame(const FrameInfo& frame, const char* label, const char* suffix) const {
  if ((logging & kLogFrames) == 0) {
    return;
  }
  CLogger::Print("PDAF:CH%d %-10s #%08lld %s\n", frame.camera, label,
                 static_cast<long long>(frame.frameIndex), suffix);
}

// The controller keeps only the low eight bits, so a flag such as kLogVisible (0x400) never
// reaches it. The separate debugFlags member is not touched.
void Channel::setLogging(uint32_t flags) {
  logging = flags;
  scene.debugFlags = flags;
  controller.debugFlags = static_cast<uint8_t>(flags);
}

void Channel::NeutralOutput() {
  output = Output{};
  output.frame.camera = static_cast<uint8_t>(index);
  output.focusPos = kNoLensPosition;
  output.controlWord = 0xFFFF;
  output.inFocusRoi = InFocusRoi{};
  output.inFocusRoi.index = -1;
  output.inFocusRoi.regionRect = kNeutralRegion;
}

// Clears behaviorPending because reset(), the caller, hands this behaviour to the controller
// itself.
void Channel::ResetBehavior() {
  behavior = FocusingBehavior{};
  behavior.focusingMode = kFocusingContinuous;
  behavior.focusMethods[0] = kMethodPDAF;
  behavior.focusMethods[1] = kMethodCBAFOneShot;
  behavior.lensMotionSpeedHint = 9;
  behavior.continuousMode.minOnTargetDurationToBeStable = kMinOnTargetMs;
  behaviorPending = 0;
}

// Returns the channel to its unconfigured state, so configure() has to follow before frames are
// processed. The suspended flag and the overrides maxWorkload, corrEnable and verticalMode keep
// their values. A task that does not release at once stays in its slot and can still finish later.
void Channel::reset() {
  abortTasks();
  configured = 0;
  sensor = Sensor{};
  regionRect = Rect{};
  lastShiftMapTime = 0;
  std::memset(workloadHistory, 0, sizeof workloadHistory);
  workloadIndex = 0;
  workloadSum = 0;
  intent = kIntentPhoto;
  scene.clear();
  NeutralOutput();
  ResetBehavior();
  controller.reset();
  controller.setFocusingBehavior(0, behavior);
  if (roiManager != nullptr) {
    roiManager->intent = intent;
    // Replaces the low four bits with 0111 and leaves the higher ones alone: 0x1F becomes 0x17.
    roiManager->enabledKinds = (roiManager->enabledKinds & ~0xFu) | 0x7u;
  }
  debug.format = 0;
  focusMapActive = 0;
  focusMap = FocusMap{};
  focusMapCursor = -1;
  preflashFocusFlag = 0;
  ignoreUpdates = 0;
}

bool Channel::configure(const Sensor& s) {
  sensor = s;
  if (s.descr != nullptr && s.unit != nullptr) {
    if (logging & kLogFrames) {
      s.descr->log(index);
      s.unit->log(index);
    }
    configured = 1;
    return true;
  }
  CLogger::Print("PDAF:CH%zu %-10s Not found!\n", static_cast<size_t>(index), "SENSOR");
  // The description just taken has no descriptor or no calibration: a channel that was
  // configured before must not go on processing frames with it.
  configured = 0;
  return false;
}

// Later steps overrule earlier ones: power level, then the local limit, then the forced
// maxWorkload and corrEnable. workload and corr are in-out values. With tuning disabled they keep
// what the caller passed, and a corr that is already true can be cleared only by corrEnable.
void Channel::getPowerParams(const FocusTuning::Power& power, const FrameInfo& frame, bool local,
                             float lensDelta, int& workload, bool& corr) {
  if (power.enable != 0) {
    const int n = std::clamp<int>(power.levelCount, 1, FocusTuning::kPowerLevels);
    int level = 0;
    // Picks the first level whose limit covers the lens distance, or the last level if none does.
    // With limits 10, 20 and 40, a distance of 25 gives level 2. A following 15 would give level 1
    // but is held at 2, and 8 skips this branch and returns to level 0.
    if (lensDelta > power.levels[0].maxLensDelta) {
      level = n - 1;
      for (int i = 1; i < n; ++i) {
        if (lensDelta <= power.levels[i].maxLensDelta) {
          level = i;
          break;
        }
      }
      // The level falls back only once the delta is within level 0 again.
      if (level < powerLevel) {
        level = powerLevel < n ? powerLevel : n - 1;
      }
    }
    // workloadSum / 256 is the mean over the history ring. A mean above the threshold forces level
    // 1 whatever the lens distance chose; with a single level the index below is clamped back to
    // 0.
    if (power.workloadThreshold < workloadSum / 256) {
      level = 1;
    }
    powerLevel = level;
    const FocusTuning::PowerLevel* chosen = &power.levels[std::min(level, n - 1)];
    // Only the two lowest levels can be replaced for noisy or dark frames. Storing -1 as the power
    // level also drops the hysteresis, since no new level is below it.
    if (level <= 1) {
      const float noise = frame.noiseCoefficient * frame.sensorGain * frame.gainFactor;
      const bool noisy = power.noiseThreshold != 0.0f && noise >= power.noiseThreshold;
      const bool dark = power.count != 0 && frame.curveWord <= power.count;
      if (noisy || dark) {
        chosen = &power.override;
        powerLevel = -1;
      }
    }
    workload = chosen->workload;
    if (!corr) {
      corr = chosen->correlation != 0;
    }
  }
  if (local) {
    workload = 1;
  }
  // Comes after the local limit, so a forced workload of 1 or more wins there too.
  if (maxWorkload >= 1) {
    workload = maxWorkload;
  }
  if (corrEnable >= 0) {
    corr = corrEnable != 0;
  }
}

// Call this only once the update has been read: the update lives in the task, which is reset here.
// Emptying the slot lets process() start the next job of that kind.
void Channel::FinishSlot(int slot) {
  Task* task = tasks[slot];
  if (task != nullptr) {
    task->setState(Task::Finalized);
    task->reset();
  }
  tasks[slot] = nullptr;
}

// Starts at most one job per slot and reports the outcome as a ProcessResult. The checks run from
// cheap to costly, and a pool task is taken only once a region is known, so the early returns have
// nothing to release.
int Channel::process(const FrameInfo& frame, int type, vrm::CBuffer* const* buffers,
                     PixelEngine::TaskPool& pool) {
  int slot;
  Rect region;
  Rect visible;
  unsigned roiType;
  bool noData = false;
  if (type >= 0 && type < static_cast<int>(PixelEngine::kInputShiftMap)) {
    slot = kSlotPD;
    region = frame.afe.afRect;
    roiType = static_cast<unsigned>(frame.afe.roiType);
    visible = frame.afe.statsRect;
    // True after three no-data results in a row; it then requests correlation through corr below.
    noData = noDataCount > 2;
  } else if (type == static_cast<int>(PixelEngine::kInputShiftMap)) {
    slot = kSlotShiftMap;
    region = visible = frame.activeRect;
    roiType = 0;
  } else {
    LogFrame(frame, "DMARECV", "(skip, empty dmas)");
    return kProcessNoRegion;
  }
  if (Empty(region)) {
    LogFrame(frame, "DMARECV", "(skip, empty dmas)");
    return kProcessNoRegion;
  }
  if (suspended) {
    LogFrame(frame, "DMARECV", "(SUSPENDED)");
    return kProcessSuspended;
  }
  if (frame.pdafEnable == 0 || configured == 0) {
    // With no measurement running, goal and target follow the actual lens position, so the output
    // asks for no movement.
    output.focusPos = frame.lensPosition;
    output.focusPosGoal = frame.lensPosition;
    output.targetPosition = static_cast<float>(frame.lensPosition);
    LogFrame(frame, "DMARECV", frame.pdafEnable == 0 ? "(BYPASSED)" : "(DISABLED)");
    return frame.pdafEnable == 0 ? kProcessBypassed : kProcessDisabled;
  }
  // A phase-detection job does not block a shift-map job, because each has its own slot.
  if (tasks[slot] != nullptr) {
    LogFrame(frame, "DMARECV", "(skip, other task in progress)");
    return kProcessBusy;
  }
  if (logging & kLogVisible) {
    const Rect& v = roiManager->visibleRect;
    CLogger::Print("PDAF:CH%zu VISIBLE    [ %4d x %4d @ (%+5d, %+5d) ]\n",
                   static_cast<size_t>(index), v.width, v.height, v.x, v.y);
  }
  const Intent in = static_cast<Intent>(intent);
  Rect outRect{};
  // Any non-zero window mode selects the tuning's second window record: it has only two.
  scene.setRegions(sensor, in, roiType != 0 ? 1 : 0, visible, *roiManager, outRect);
  // While the focus map is active, the whole visible rectangle replaces the region limit chosen by
  // the scene.
  if (focusMapActive) {
    outRect = visible;
  }
  regionRect = outRect;
  Region* r = scene.getNextRegionToUpdate(regionRect);
  if (r == nullptr) {
    LogFrame(frame, "DMARECV", "(skip, no region)");
    return kProcessNoRegionToUpdate;
  }
  Task* task = pool.getTask(static_cast<uint32_t>(index), frame.frameIndex);
  if (task == nullptr) {
    LogFrame(frame, "DMARECV", "(skip, no task available in pool)");
    return kProcessNoTask;
  }
  tasks[slot] = task;
  Update& u = *task->header();
  // Clears the full kUpdateBytes so that nothing from the memory's earlier use shows up in fields
  // that are not set below.
  std::memset(&u, 0, PixelEngine::TaskPool::kUpdateBytes);

  const FocusTuning& tuning = sensor.descr->tuning;
  Rect chunk;
  bool corr = noData;
  if (slot == kSlotPD) {
    CRPCClient* client = pool.getRPC(false);
    const bool local = client == nullptr || pool.protocol == PixelEngine::kProtocolLocal;
    // kNoLensPosition (9999) is a marker, not a position. Subtracting from it would look like a
    // huge lens distance and select a high power level.
    const float lensDelta =
        output.focusPos == kNoLensPosition
            ? 0.0f
            : std::fabs(static_cast<float>(output.focusPos) - output.targetPosition);
    int workload = 0;
    getPowerParams(tuning.power[std::min<uint32_t>(intent, 1)], frame, local, lensDelta, workload,
                   corr);
    chunk = r->getNextChunk(tuning.engine, workload);
  } else {
    // A shift map is handled as one chunk covering every tile of the region, without power levels
    // or correlation.
    chunk = Rect{0, 0, r->tileCount.x, r->tileCount.y};
    corr = false;
  }
  // These fields must be filled before UpdateSetup, which gets the chunk and region only through
  // u.
  u.tileRect = chunk;
  u.frameInfo = frame;
  u.regionIndex = static_cast<uint32_t>(r->index);
  u.regionRect = r->tiled;
  u.tilePixels[0] = r->tileSize.x;
  u.tilePixels[1] = r->tileSize.y;
  u.regionTiles = r->tileCount;
  u.sensorRect = r->getSensorRectForTiles(chunk);
  if (!UpdateSetup(sensor, static_cast<unsigned>(type), static_cast<RoiType>(r->type), corr, 0,
                   roiManager->miniMap, u)) {
    // The chunk cannot make a job (nothing covered, or beyond the engine's arrays).
    task->reset();
    tasks[slot] = nullptr;
    LogFrame(frame, "DMARECV", "(skip, empty dmas)");
    return kProcessNoRegion;
  }
  if (chunk.width != r->tileCount.x || chunk.height != r->tileCount.y) {
    r->setGainErrorsOutsideRect(chunk, ContextOf(u).output.flare);
  }
  // A false return means the job is still running. The task then stays in its slot, and
  // handleSignal() completes it.
  if (!task->process(static_cast<uint32_t>(type), buffers)) {
    return kProcessRunning;
  }
  if (task->error != 0) {
    // The job could not run on its planes, or the host failed it: nothing of it is used.
    LogFrame(frame, "DMARECV", "(skip, update failed)");
    task->reset();
    tasks[slot] = nullptr;
    return kProcessFailed;
  }
  processDone(u);
  FinishSlot(slot);
  return kProcessFinished;
}

// Keeps workloadSum equal to the sum of the ring by adding the new entry and subtracting the one
// it overwrites. Correlation counts tiles twice and a shift map counts nothing. For example, 8 x 6
// tiles with correlation give 96, stored as (96 + 7) / 8 = 12. Entries stop at 255, so the mean
// fits in a byte. Slots not yet written count as zero, which keeps the mean low at first.
void Channel::RecordWorkload(const PixelEngine::Context& c, const Rect& chunk) {
  const int factor = c.correlationEnable != 0 ? 2 : c.shiftMapEnable == 0 ? 1 : 0;
  const int tiles = chunk.width * chunk.height * factor;
  if (tiles == 0) {
    return;
  }
  const uint8_t entry = static_cast<uint8_t>(std::min((tiles + 7) / 8, 255));
  workloadSum += entry - workloadHistory[workloadIndex];
  workloadHistory[workloadIndex] = entry;
  workloadIndex = (workloadIndex + 1) % kWorkloadEntries;
}

void Channel::processDone(Update& u) {
  const PixelEngine::Context& c = ContextOf(u);
  const FrameInfo& frame = u.frameInfo;
  const uint64_t now = NowMs();
  bool used;
  if (c.inputType == PixelEngine::kInputShiftMap) {
    used = true;
    lastShiftMapTime = now;
  } else if (c.inputType < PixelEngine::kInputShiftMap) {
    // Recent shift-map results take precedence over phase detection on frames that carry the
    // shift-map flag. The workload is still recorded below, because the engine has done the work.
    used = !(frame.shiftMapFlag != 0 && useShiftMap());
  } else {
    used = false;
  }
  RecordWorkload(c, u.tileRect);
  // An update that was in flight when the channel lost its sensor description has nothing to be
  // read against.
  if (!used || sensor.descr == nullptr) {
    return;
  }
  const FocusTuning& tuning = sensor.descr->tuning;
  const Intent in = static_cast<Intent>(intent);
  // The scene has to be updated first: the defocus values and the in-focus region read below come
  // from it.
  scene.update(tuning, in, u, weightMapEnable >= 0, ignoreUpdates != 0);
  if (logging & kLogScene) {
    scene.info(index);
  }
  defocus[0] = scene.sceneInfo[0].defocus[2];
  defocus[1] = scene.sceneInfo[1].defocus[2];
  const int tiles = u.tileRect.width * u.tileRect.height;
  // The assignment replaces the whole output, so the fields filled in here have to be set after
  // it.
  output =
      controller.run(tuning, behaviorPending != 0, in, frame, defocus[0], defocus[1], tiles, now);
  output.tileCount = static_cast<uint32_t>(tiles);
  output.frameShiftMap = frame.shiftMapFlag;
  output.pdResult = c.shiftMapEnable == 0;
  output.correlationResult = c.correlationEnable != 0;
  output.shiftMapResult = c.shiftMapEnable != 0;
  output.averageWorkload = static_cast<uint8_t>(workloadSum / 256);
  output.inFocusRoi = scene.inFocusRoi;
  // Without a usable result the in-focus rectangles would be stale, so they are cleared;
  // regionRect stays.
  if (output.status == kStatusNotAvailable || output.status == kStatusNoData ||
      output.status == kStatusPending) {
    output.inFocusRoi.inFocusRect = Rect{};
    output.inFocusRoi.third = Rect{};
    output.inFocusRoi.index = -1;
  }
  // Stops at 3, which is enough for the "> 2" test in process(). Any other status starts the count
  // again.
  noDataCount = output.status == kStatusNoData ? std::min<uint32_t>(noDataCount + 1, 3) : 0;
  behaviorPending = 0;
  if (debugFlags & 0x1) {
    Debug::Metadata::Save(sensor, frame, scene, roiManager, &controller, &output, debug);
  } else {
    debug.format = 0;
  }
}

// Returns true when a task in one of the slots recognised the signal, and stops at that slot.
// finished is set only if a result was processed. A task that was released without a result just
// frees its slot, and one that is neither done nor released stays there.
bool Channel::handleSignal(vrm::Semaphore signal, bool& finished) {
  finished = false;
  for (int slot = 0; slot < kSlots; ++slot) {
    Task* task = tasks[slot];
    bool ok = false;
    bool released = false;
    if (task == nullptr || !task->handleSignal(signal, ok, released)) {
      continue;
    }
    if (ok) {
      Update& u = *task->header();
      if (slot == kSlotFocusMap) {
        processDoneFocusMap(u);
      } else {
        processDone(u);
      }
      FinishSlot(slot);
      finished = true;
    } else if (released) {
      tasks[slot] = nullptr;
    }
    return true;
  }
  return false;
}

void Channel::focusNow(const sCIspCmdOrvakChAFFocusNow& request) {
  // This filter reads the focus-now record its own way: +12 enables phase detection, +13 asks
  // for lock-when-done, +24 picks the contrast method and +36 carries the lens speed hint.
  if (request.mode >= 0 && request.mode <= 2) {
    intent = request.mode == 0 ? kIntentPhoto : kIntentVideo;
  }
  FocusingBehavior b{};
  const bool lock = request.waitForFocus != 0;
  b.focusingMode = lock ? kFocusingLockWhenDone : kFocusingContinuous;
  const int32_t method = request.continuousStart == 1   ? kMethodCBAFOneShot
                         : request.continuousStart == 2 ? kMethodCBAFPeakTracking
                                                        : kMethodNone;
  // Zero selects the contrast method alone; otherwise phase detection goes first and the contrast
  // method second.
  if (request.endWithWait == 0) {
    b.focusMethods[0] = method;
    b.focusMethods[1] = kMethodNone;
  } else {
    b.focusMethods[0] = kMethodPDAF;
    b.focusMethods[1] = method;
  }
  b.lensMotionSpeedHint = static_cast<uint8_t>(request.reserved3);
  if (lock) {
    b.lockWhenDoneMode = {request.timeLimitMs, 100, kMinOnTargetMs};
  } else {
    b.lockWhenDoneMode = {kMinOnTargetMs, 0, 0};
  }
  behavior = b;
  // An unconfigured channel only stores the behaviour; the controller is not told.
  if (configured) {
    roiManager->intent = intent;
    controller.setFocusingBehavior(NowMs(), behavior);
    behaviorPending = 1;
  } else {
    behaviorPending = 0;
  }
}

// Makes the next controller run see the behaviour as pending again, without changing it.
void Channel::focusHint() { behaviorPending = 1; }

// Unlike abortTasks(), this empties each slot without waiting for the task to report its release.
void Channel::stop() {
  for (Task*& task : tasks) {
    if (task != nullptr) {
      task->kill();
      task = nullptr;
    }
  }
}

// Returns true if no slot holds a task afterwards. A task that is not released yet keeps its slot,
// so handleSignal() can still find it and process() reports busy until then.
bool Channel::abortTasks() {
  bool all = true;
  for (Task*& task : tasks) {
    if (task == nullptr) {
      continue;
    }
    bool released = false;
    task->abort(released);
    if (released) {
      task = nullptr;
    } else {
      all = false;
    }
  }
  return all;
}

// The scene is cleared only on the change from running to suspended, so a repeated call leaves it
// alone. The return value tells whether this call made that change.
bool Channel::suspend(bool clearScene) {
  const bool wasRunning = suspended == 0;
  suspended = 1;
  abortTasks();
  if (wasRunning && configured && clearScene) {
    scene.clear();
  }
  return wasRunning;
}

bool Channel::resume() { return std::exchange(suspended, uint8_t{0}) != 0; }

// With a shift map finished at 1000 ms this holds up to 1499 ms and fails at 1500. A time of 0
// means there was none, and a timestamp ahead of the clock is rejected before the unsigned
// subtraction could wrap.
bool Channel::useShiftMap() const {
  const uint64_t now = NowMs();
  return lastShiftMapTime != 0 && lastShiftMapTime <= now &&
         now - lastShiftMapTime < kShiftMapHoldMs;
}

// The pointer refers to the channel's own record, which later updates overwrite.
Debug::Metadata* Channel::getDebug() {
  return (debugFlags & 0x1) != 0 && configured && !suspended ? &debug : nullptr;
}

void Channel::getTrace(size_t measurement, Trace::Channel& trace) const {
  Trace::Channel::Set(&sensor, roiManager, &scene, &controller, &output.frame, &output, measurement,
                      trace);
}

uint16_t Channel::afeVerticalMode() const {
  if (verticalMode >= 0) {
    return static_cast<uint16_t>(verticalMode);
  }
  if (focusMapActive && sensor.descr != nullptr) {
    return static_cast<uint16_t>(sensor.descr->tuning.focusMapMode);
  }
  return 0;
}

// Works on a copy. While suspended, the caller sees neutral lens values, but the stored output
// remains and shows again after resume().
Output Channel::getOutput() const {
  Output out = output;
  if (!configured || suspended) {
    const InFocusRoi own = output.inFocusRoi;
    out = Output{};
    out.frame.camera = static_cast<uint8_t>(index);
    out.curveAValue = -1.0f;
    out.focusPos = kNoLensPosition;
    out.focusPosGoal = kNoLensPosition;
    out.controlWord = 0xFFFF;
    out.inFocusRoi = own;
    if (!configured) {
      out.inFocusRoi.type = 0;
      out.inFocusRoi.regionRect = kNeutralRegion;
    }
    out.inFocusRoi.inFocusRect = Rect{};
    out.inFocusRoi.third = Rect{};
  }
  // The rectangles in thousandths of the sensor window.
  const Rect& w = sensor.window;
  // The lower bound of 1 prevents a division by zero for an empty window, and 64-bit arithmetic
  // keeps the multiplication by 1000 from overflowing. With a window at x = 100 and 4000 wide, a
  // rectangle at x = 1100 and 2000 wide becomes x = 250, width = 500. Positions are limited only
  // from below and sizes only from above.
  const int64_t w0 = w.width < 2 ? 1 : w.width;
  const int64_t h0 = w.height < 2 ? 1 : w.height;
  auto thousandths = [&](Rect& r) {
    r.x = static_cast<int32_t>(std::max<int64_t>(0, (int64_t{r.x} - w.x) * 1000 / w0));
    r.y = static_cast<int32_t>(std::max<int64_t>(0, (int64_t{r.y} - w.y) * 1000 / h0));
    r.width = static_cast<int32_t>(std::min<int64_t>(1000, int64_t{r.width} * 1000 / w0));
    r.height = static_cast<int32_t>(std::min<int64_t>(1000, int64_t{r.height} * 1000 / h0));
  };
  thousandths(out.inFocusRoi.regionRect);
  thousandths(out.inFocusRoi.inFocusRect);
  thousandths(out.inFocusRoi.third);
  // Callers get -1 here whatever index processDone() stored.
  out.inFocusRoi.index = -1;
  return out;
}

}  // namespace irisk::PDAF
