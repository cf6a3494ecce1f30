// The phase-detection state of one camera channel: the configured sensor, the scene of focus
// regions, the focus controller with its latest output, the focusing behaviour that the host
// asked for, the focus map, the debug record and the pixel-engine tasks in flight. Per frame it
// decides whether and what to process, prepares the pixel engine's update, and turns a finished
// update into a new output through the scene and the controller.
//
// Called only on the phase-detection filter's task.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/pdaf/controller.h"
#include "irisk/pdaf/debug_records.h"
#include "irisk/pdaf/focus_output.h"
#include "irisk/pdaf/frame_info.h"
#include "irisk/pdaf/scene.h"
#include "vrm/port/kernel.h"

namespace vrm {
class CBuffer;
}

namespace irisk {
struct sMetaData;
struct sCIspCmdOrvakChAFFocusNow;
}  // namespace irisk

namespace irisk::PDAF {

class ROIManager;

namespace PixelEngine {
class Task;
class TaskPool;
}  // namespace PixelEngine

/// What `Channel::process` did with a frame.
enum ProcessResult : int {
  kProcessFinished = 0,
  kProcessRunning = 1,
  kProcessNothing = 2,  // the filter found no pair of buffers to process
  kProcessNoRegion = 3,
  kProcessSuspended = 4,
  kProcessBypassed = 5,
  kProcessDisabled = 6,
  kProcessBusy = 7,
  kProcessNoTask = 8,
  kProcessNoRegionToUpdate = 9,
  kProcessFailed = 10,  // the update ran but its result cannot be used
};

/// The processing type "none": a frame without focus-engine windows.
inline constexpr int kTypeNone = -1;

class Channel {
 public:
  static constexpr int kSlots = 3;  // phase detection, shift map, focus map
  static constexpr int kWorkloadEntries = 256;
  static constexpr uint16_t kNoLensPosition = 9999;
  static constexpr uint32_t kFocusMapBoard = 196;

  Channel(uint64_t index, ROIManager* roiManager);
  virtual ~Channel();

  void reset();
  bool configure(const Sensor& sensor);
  void makeFrameInfo(const sMetaData& metadata, const FrameInfo::AFE* afe,
                     const FrameInfo::FPC* fpc, const FrameInfo::ShiftMap* shiftMap,
                     FrameInfo& frameInfo);
  int process(const FrameInfo& frameInfo, int type, vrm::CBuffer* const* buffers,
              PixelEngine::TaskPool& pool);
  int processFocusMap(const FrameInfo& frameInfo, int type, vrm::CBuffer* const* buffers,
                      PixelEngine::TaskPool& pool);
  bool handleSignal(vrm::Semaphore signal, bool& finished);
  void processDone(Update& update);
  void processDoneFocusMap(const Update& update);
  void getPowerParams(const FocusTuning::Power& power, const FrameInfo& frameInfo, bool local,
                      float lensDelta, int& workload, bool& corr);
  Output getOutput() const;

  void focusNow(const sCIspCmdOrvakChAFFocusNow& request);
  void focusHint();
  void stop();
  bool abortTasks();
  bool suspend(bool clearScene);
  bool resume();
  bool useShiftMap() const;
  Debug::Metadata* getDebug();
  void getTrace(size_t measurement, Trace::Channel& trace) const;

  /// The logging flags of the channel, its scene and its controller.
  void setLogging(uint32_t flags);
  /// The vertical mode of the region message and the result: the forced one, else the
  /// descriptor's focus-map mode while the map is active, else 0.
  uint16_t afeVerticalMode() const;

  uint64_t index;
  uint32_t logging = 0;
  uint32_t debugFlags = 0;
  uint8_t configured = 0;
  uint8_t suspended = 0;
  PixelEngine::Task* tasks[kSlots] = {};
  Sensor sensor = {};
  uint32_t intent = kIntentPhoto;
  ROIManager* roiManager;
  Rect regionRect = {};
  uint64_t lastShiftMapTime = 0;
  int32_t maxWorkload = 0;
  int32_t corrEnable = -1;
  int32_t weightMapEnable = 0;
  int32_t powerLevel = 0;
  uint8_t workloadHistory[kWorkloadEntries] = {};
  uint64_t workloadIndex = 0;
  int32_t workloadSum = 0;
  int32_t verticalMode = -1;
  Scene scene;
  SceneDefocus defocus[2] = {};
  int32_t histoIIROverride = -1;
  Controller controller;
  Output output = {};
  FocusingBehavior behavior = {};
  uint8_t behaviorPending = 0;
  Debug::Metadata debug = {};
  uint8_t focusMapSupported = 0;
  uint8_t focusMapActive = 0;
  FocusMap focusMap = {};
  int32_t focusMapCursor = -1;
  int32_t focusMapMaxWorkload = -1;
  int32_t focusMapCorrEnable = -1;
  int32_t focusMapMergeOverride = -1;
  uint8_t preflashFocusFlag = 0;
  uint32_t noDataCount = 0;
  uint8_t ignoreUpdates = 0;

 private:
  void LogFrame(const FrameInfo& frame, const char* label, const char* suffix) const;
  void NeutralOutput();
  void ResetBehavior();
  void FinishSlot(int slot);
  void RecordWorkload(const PixelEngine::Context& context, const Rect& chunk);
  void SetFrameRect(const sMetaData& metadata, FrameInfo& frame) const;
  void SetLensFields(const sMetaData& metadata, FrameInfo& frame);
  void SetNoiseAndMotion(const sMetaData& metadata, FrameInfo& frame) const;
  void FocusMapHeader(const Update& update, const Rect& subset);
};

}  // namespace irisk::PDAF
