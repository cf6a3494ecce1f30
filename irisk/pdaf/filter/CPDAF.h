// The phase-detection filter: turns each frame's phase-detection data into focus results for up to
// six camera channels. Per frame it receives the metadata with the DMA buffers that the
// phase-detection hardware filled, has the channel start a pixel-engine update on a task of its
// pool, and posts the channel's result to the focus filter once the update is complete. Updates
// that run on the host complete later, through one of the filter's semaphores.
//
// Pins: per channel one input port of three sub-inputs (0 focus-pixel correction and focus-engine
// pairs, 1 focus-engine data, 2 the shift map) and one output port of two sub-outputs (0 the
// results to the focus filter, 1 the region message to the focus-engine processing filter).
//
// The controller and the flow reach it only through the proxies, which post to its task; every
// handler runs there.
#pragma once

#include <cstdint>

#include "irisk/pdaf/debug_records.h"
#include "irisk/pdaf/filter/channel.h"
#include "irisk/pdaf/filter/task_pool.h"
#include "irisk/pdaf/roi_manager.h"
#include "irisk/services/roi_records.h"
#include "vrm/io/CMultiFilter.h"

namespace irisk {

struct sCIspRectNormalized;
struct sMetaData;

/// The multi-camera behaviours, as the filter keeps them (the property's values are these - 1).
enum PDAFMultiCamBehavior : uint32_t {
  kMultiCamUnset = 0,
  kMultiCamMasterOnly = 1,
  kMultiCamWideOnly = 2,
  kMultiCamTeleOnly = 3,
  kMultiCamNone = 4,
  kMultiCamAny = 5,
  kMultiCamAll = 6,
  kMultiCamWideMaster = 7,
};

class CPDAF : public vrm::CMultiFilter {
 public:
  static constexpr uint64_t kChannels = 6;
  static constexpr uint64_t kSubInputs = 3;
  static constexpr uint64_t kSubOutputs = 2;
  static constexpr uint64_t kTasks = 3;
  static constexpr uint64_t kStackBytes = 8192;
  static constexpr uint32_t kWindows = 16;

  enum eCommand : int32_t {
    kCmdPropertyWrite = 0,
    kCmdPropertyRead = 1,
    kCmdRPCSetupChanged = 2,
    kCmdSetMultiCamBehavior = 3,
    kCmdConfigure = 4,
    kCmdSetUserDefinedROI = 5,
    kCmdSetVisibleRect = 6,
    kCmdFocusHint = 7,
    kCmdFocusNow = 8,
    kCmdControl = 9,
    kCmdSetDebug = 10,
  };

  /// The property codes.
  enum eProperty : uint32_t {
    kPropProtocol = 1920,
    kPropReserved = 1921,
    kPropEngineImpl = 1922,
    kPropLogging = 1923,
    kPropMultiCamBehavior = 1924,
    kPropMaxWorkload = 1925,
    kPropRecordedROIs = 1926,
    kPropCorrEnable = 1927,
    kPropHistoIIROverride = 1928,
    kPropTraces = 1929,
    kPropIgnoreUpdates = 1930,
    kPropAFEVerticalMode = 1931,
    kPropFocusMapMaxWorkload = 1932,
    kPropFocusMapCorrEnable = 1933,
    kPropFocusMapMergeMethod = 1934,
    kPropTest = 1935,
    kPropObjectCategory = 1936,
    kPropIntent = 1937,
    kPropWeightMapEnable = 1938,
  };

  CPDAF(const char* name, vrm::CObject* parent, int priority, uint64_t channels);
  ~CPDAF() override;

  // The proxies. Each refuses (-1) a channel of 6 or more without posting; those that wait return
  // when the filter's task has taken the command.
  int PropertyWrite(uint64_t channel, uint32_t property, uint32_t value, int timeout);
  /// No property is readable: -1, with `value` set to 0.
  int PropertyRead(uint64_t channel, uint32_t property, uint32_t* value);
  int rpcSetupChanged();
  int setMultiCamBehavior(uint32_t behaviour);
  int configure(uint64_t channel, const PDAF::Sensor& sensor);
  int setUserDefinedROI(uint64_t channel, const sCIspRectNormalized (&rects)[kWindows],
                        const uint8_t (&weights)[kWindows], uint32_t wait);
  int setVisibleRect(uint64_t channel, const sCIspRectNormalized& rect, uint32_t wait);
  int focusHint(uint64_t channel);
  int focusNow(uint64_t channel, const sCIspCmdOrvakChAFFocusNow& request);
  int control(uint64_t channel, uint64_t size, const uint8_t* data);
  int setDebug(uint64_t channel, uint32_t bits, bool set);
  /// Called on the filter object directly.
  bool isEnabled(uint64_t channel) const;

  int DbgLevelSet(int level) override;

  /// The filter's own settings, as the commands and properties left them.
  struct sSettings {
    uint32_t logging;
    uint32_t multiCamBehavior;
    uint32_t multiCamOverride;
    uint32_t recordedROIs;
    int32_t histoIIROverride;
    uint32_t traceFlags[kChannels];
    uint32_t debugFlags[kChannels];
    uint8_t intent;
    int8_t objectCategoryStates[4];
    uint64_t focusHintActive;
    uint64_t focusHintCount[kChannels];
    PDAF::Rect visibleRects[kChannels];
    PDAF::Rect userROIs[kChannels];
    uint8_t userROITypes[kChannels];
  };

  // What the tests and the trace read back; written only on the filter's task.
  sSettings SettingsGet() const;
  const PDAF::Channel* ChannelGet(uint64_t channel) const {
    return channel < kChannels ? channels[channel] : nullptr;
  }
  const PDAF::ROIManager& RoiManagerGet(uint64_t channel) const { return roiManagers[channel]; }
  const PDAF::PixelEngine::TaskPool& TaskPoolGet() const { return taskPool; }

 protected:
  void Started() override;
  void Stopped() override;
  void ChannelStarted(uint64_t channel) override;
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t size,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore signal) override;

 private:
  struct sChannelArgs;
  struct sPropertyArgs;
  struct sBehaviorArgs;
  struct sConfigureArgs;
  struct sUserROIArgs;
  struct sVisibleRectArgs;
  struct sFocusNowArgs;
  struct sDebugArgs;

  // The command handlers, one for each command type, and the row that copies a handler's record
  // out of the command before running it.
  using Handler = void (CPDAF::*)(const void* arguments);
  template <typename Args, void (CPDAF::*Run)(const Args&)>
  void Take(const void* arguments);
  void CmdPropertyWrite(const sPropertyArgs& a);
  void CmdPropertyRead(const sPropertyArgs& a);
  void CmdRPCSetupChanged(const sChannelArgs& a);
  void CmdSetMultiCamBehavior(const sBehaviorArgs& a);
  void CmdConfigure(const sConfigureArgs& a);
  void CmdSetUserDefinedROI(const sUserROIArgs& a);
  void CmdSetVisibleRect(const sVisibleRectArgs& a);
  void CmdFocusHint(const sChannelArgs& a);
  void CmdFocusNow(const sFocusNowArgs& a);
  void CmdControl(const sChannelArgs& a);
  void CmdSetDebug(const sDebugArgs& a);

  // Properties.
  void ChannelProperty(uint64_t channel, uint32_t property, int32_t value);
  void ObjectCategory(uint32_t value);
  void ApplyObjectCategories(PDAF::ROIManager& manager) const;
  void Intent(uint32_t value);
  void LoggingSet(uint32_t value);
  int Post(int32_t type, const void* arguments, size_t length, int timeout);

  // The per-frame flow.
  PDAF::Channel* ChannelMake(uint64_t channel);
  uint32_t Behavior() const;
  void Frame(uint64_t channel, uint64_t sub, uint64_t count, vrm::CBuffer** buffers);
  void PostRegionMessage(uint64_t channel);
  void PostOutputs(uint64_t channel);
  void OutLine(uint64_t channel, int result, const sMetaData* metadata);

  // Preparation.
  void prepareChannel(const sMetaData& metadata, uint64_t channel);
  void applyMultiCamBehavior(uint64_t channel, const sMetaData& metadata);
  void fetchObjects(uint32_t frame, uint64_t channel, const uint32_t* cameras, const float* scales,
                    int count, const PDAF::Rect& window, PDAF::Vector2 binning,
                    PDAF::ROIManager& manager);
  PDAF::Rect mapObjectRect(uint32_t kind, uint32_t entry, uint32_t camera, uint32_t sourceWidth,
                           uint32_t sourceHeight, const float* rect, uint64_t channel,
                           uint32_t destinationWidth, uint32_t destinationHeight, float scale,
                           PDAF::Vector2 binning, const PDAF::Rect& window) const;

  // Output.
  void postOutputToCAF(uint64_t channel, bool forced, const PDAF::Output& output);
  void postOutputMultiCam();
  void publishFocusRects(uint64_t channel, uint32_t frameIndex, const PDAF::InFocusRoi& roi,
                         uint32_t flags);
  void printOutputLine(const char* label, uint64_t channel, const PDAF::Output& output, bool flag,
                       const sMetaData* metadata) const;
  void printTraces(uint64_t channel, uint32_t traceFlags);

  uint8_t supported = 0;
  uint32_t logging = 0;
  uint32_t debugFlags[kChannels] = {};
  uint32_t traceFlags[kChannels] = {};
  uint32_t multiCamBehavior = kMultiCamMasterOnly;
  uint32_t multiCamOverride = kMultiCamUnset;
  uint32_t recordedROIs = 0;
  int32_t histoIIROverride = -1;
  PDAF::PixelEngine::TaskPool taskPool;
  vrm::Semaphore taskSemaphores[kChannels] = {};
  uint64_t taskCount = 0;
  uint8_t flashMode = 0;
  uint64_t focusHintActive = ~uint64_t{0};
  uint64_t focusHintCount[kChannels] = {};
  PDAF::ROIManager roiManagers[kChannels];
  PDAF::Channel* channels[kChannels] = {};
  PDAF::Rect visibleRects[kChannels] = {};
  PDAF::Rect userROIs[kChannels] = {};
  uint8_t userROITypes[kChannels] = {};
  uint8_t intent = 0xFF;
  int8_t objectCategoryStates[4] = {};
  PDAF::ROIManager::Roi objects[PDAF::ROIManager::kMaxObjects] = {};
  _sROIInfoNode roiInfoNode = {};
  sROISaliencyNode saliencyNode = {};
  PDAF::FrameInfo frameInfo = {};
  PDAF::Trace::Channel* trace = nullptr;
  vrm::Resource resource = 0;
  uint64_t outputSequence = 0;
  int debugLevel = 0;
};

}  // namespace irisk
