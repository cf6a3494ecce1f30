// The focus filter: one task that serves every camera channel of the image flow. Per channel it
// owns a contrast-focus engine and a focus state. Each frame it collects the channel's inputs (the
// frame's buffers, an optional second statistics block, the phase-detection result and the
// blur-metric output), runs the per-frame focus process and posts one focus result to the capture
// filter and the lens controller. Between frames it runs the focus commands.
//
// Pins: input = 4 x channel + k (0 the frame: statistics fallback, metadata, host block; 1 a second
// statistics block; 2 the phase-detection result; 3 the blur-metric output); outputs 2 x channel
// and 2 x channel + 1 both take the channel's result.
//
// Everything runs on the filter's task; other tasks reach it through commands and pipes only.
#pragma once

#include <cstdint>
#include <span>

#include "irisk/abi/af_channel_commands.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/sensor_tuning_records.h"
#include "irisk/focus/focus_state.h"
#include "irisk/focus/focus_types.h"
#include "vrm/port/kernel.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

struct sMetaData;
struct sAFMetaData;
struct _FE_3A_Stats_Wexa;
struct sCIspMetaDataSharedAF;
struct sCIspMetaDataSharedCBAFDebug;
struct sCIspMetaDataSharedBlurAFDebug;
struct sCIspAFScoreHistory;
struct sCIspRectNormalized;
struct sDebugOverlay_hybridAF;
struct sDebugOverlay_hybridAFCurves;
class CMotionService;

/// How cameras focus together.
enum eCAF_FOCUS_MULTICAM_BEHAVIOR : uint32_t {
  kCAFMultiCamIndependent = 0,
  kCAFMultiCamLinked = 1,
};

/// The filter's own command codes, after the 26 of CAFBase.
namespace af_orvak_cmd {
inline constexpr int32_t kFocusPosOverrideSet = 26;
inline constexpr int32_t kPeakTrackingEnable = 27;
inline constexpr int32_t kPeakTrackingStart = 28;
inline constexpr int32_t kFocusModeSet = 29;
inline constexpr int32_t kFocusModeGet = 30;
inline constexpr int32_t kMatrixModeConfigSet = 31;
inline constexpr int32_t kMatrixModeConfigGet = 32;
inline constexpr int32_t kMatrixModeDebugGet = 33;
inline constexpr int32_t kScanHistoryGet = 34;
inline constexpr int32_t kContinuousFocusEnable = 35;
inline constexpr int32_t kPDAFEnable = 36;
inline constexpr int32_t kFocusHint = 37;
inline constexpr int32_t kFocusAndSuspendForBracket = 38;
inline constexpr int32_t kFocusAndSuspendForBracketParams = 39;
inline constexpr int32_t kFocusNow = 40;
inline constexpr int32_t kFocusSlavePosGet = 41;
inline constexpr int32_t kFocusSlaveDistGet = 42;
inline constexpr int32_t kFocusMultiCamBehaviorSet = 43;
inline constexpr int32_t kFocusPeakTrackingSpeedTableSet = 44;
inline constexpr int32_t kLastCode = 44;
}  // namespace af_orvak_cmd

/// Pointers into the host's matrix-debug record, which the engine fills.
struct sAFMatrixDebugArgs {
  uint32_t* candidatePos;    // 16
  uint8_t* candidateWeight;  // 16
  uint8_t* candidateWindow;  // 16
  uint16_t* lensPos;         // 20
  uint64_t* scoreMatrix;     // 320
  uint16_t results[3];       // result position, windows, positions
};

struct sAFScanHistoryArgs {
  uint32_t* count;
  uint16_t* positions;
  sCIspAFScoreHistory* history;  // 16 records
};

class CAFOrvak : public CAFBase {
 public:
  CAFOrvak(const char* name, vrm::CObject* parent, int priority, uint64_t channelBaseNumber,
           uint64_t cafChannelTot);
  ~CAFOrvak() override;

  int DbgLevelSet(int level) override;
  void Info() const override;

  int BindInput(uint64_t channel, uint64_t port, uint64_t input, vrm::CPipe* pipe) override;
  int BindOutput(uint64_t channel, uint64_t port, uint64_t output, vrm::CPipe* pipe) override;
  int BindBufferPool(uint64_t channel, uint64_t port, uint64_t index,
                     vrm::CBufferPool* pool) override;
  /// The channel is absolute.
  int ChannelStart(uint64_t channel) override;
  int ChannelStop(uint64_t channel, int timeout = vrm::kForever) override;

  // The senders of the filter's own commands; each waits for the filter. A channel outside the
  // filter's range is refused with -1.
  int FocusPosOverride(uint64_t channel, uint16_t position, bool now);
  int PeakTrackingEnable(uint64_t channel, bool enable, bool now);
  int PeakTrackingStart(uint64_t channel, uint32_t direction, uint32_t speed, bool now);
  int FocusModeSet(uint64_t channel, uint16_t mode, bool now);
  int FocusModeGet(uint64_t channel, uint16_t* mode, bool now);
  // The host's messages, header included.
  int MatrixModeConfigSet(uint64_t channel, const sCIspCmdOrvakChAFMatrixModeConfigSet* record,
                          bool now);
  int MatrixModeConfigGet(uint64_t channel, sCIspCmdOrvakChAFMatrixModeConfigGet* record, bool now);
  int MatrixModeDebugGet(uint64_t channel, sCIspCmdOrvakChAFMatrixModeDebugGet* record, bool now);
  int ScanHistoryGet(uint64_t channel, uint32_t* count, uint16_t* positions,
                     sCIspAFScoreHistory* history);
  int ContinuousFocusEnable(uint64_t channel, const sCIspCmdOrvakChAFContinuousFocusEnable* record);
  int PDAFEnable(uint64_t channel, bool enable);
  int FocusHint(uint64_t channel);
  /// Returns when the focus and its suspension are done, or the channel stops.
  int FocusAndSuspendForBracket(uint64_t channel, uint8_t waitForSlave);
  int FocusAndSuspendForBracketParams(uint64_t first, uint32_t limitUs);
  int FocusNow(uint64_t channel, const sCIspCmdOrvakChAFFocusNow* record);
  int FocusSlavePosGet(uint64_t channel, int32_t* value);
  int FocusSlaveDistGet(uint64_t channel, int32_t* value);
  int FocusMultiCamBehaviorSet(uint64_t channel, eCAF_FOCUS_MULTICAM_BEHAVIOR behaviour);
  int FocusPeakTrackingSpeedTableSet(uint64_t channel, const sFocusPeakTrackingSpeedTable* table);

  static constexpr uint32_t kMatrixDebugRecordBytes = sizeof(sCIspCmdOrvakChAFMatrixModeDebugGet);

  // What tests and the debug agent read; only the filter's task writes it.
  sCAFCameraFocusState* State(uint64_t relative) const {
    return relative < cafChannelTot ? &states_[relative] : nullptr;
  }
  uint64_t ChannelBase() const { return channelBaseNumber; }
  uint64_t ChannelTotal() const { return cafChannelTot; }

  // Filter-wide settings.
  uint64_t channelBaseNumber;
  uint64_t cafChannelTot;
  uint8_t bUpdateSuspended = 0;
  uint8_t masterDoneForSlave = 0;
  uint8_t slaveSearchActive = 0;
  uint8_t flashFocusPending = 0;
  uint8_t independentCameras = 0;
  uint32_t slaveStartFrames = 0;
  struct {
    uint8_t request = 0;
    uint8_t active = 0;
  } cafStartHold;  // holds back a continuous-focus start
  uint32_t focusRangeRestrictionMode = 0;
  uint8_t focusNowHintEnable = 0;
  uint8_t NST = 0, NSE = 0, NPT = 0, NJE = 0, NTE = 0, AFT = 0, BE = 0;
  uint8_t BMRTE = 0, DFBE = 0;
  uint8_t zarvoEnable = 0;
  uint8_t hintProfileFlag = 0;
  uint8_t masterSettleFlags[2] = {};
  uint8_t masterSlaveApsFocusEnable = 1;
  uint8_t masterSlaveContrastFocusEnable = 1;
  uint8_t multiCamFocusEnable = 0;
  uint32_t multiCamBehavior = kCAFMultiCamLinked;
  uint32_t reportBusy = 1;
  uint8_t recordFocusRoi = 0;
  uint32_t totActiveCh = 0;
  uint8_t focusAndSuspend = 0;
  uint8_t focusSuspended = 0;
  uint8_t bktWait4Slave = 0;
  uint64_t suspendTime = 0;
  uint32_t suspendTimeout = 10000000;
  uint64_t focusAndSuspendTime = 0;
  uint32_t bracketWaitLimit = 500000;
  uint32_t bracketMaxWait = 3900000;
  uint8_t bMultiCamFlash = 0;
  uint8_t lowLightSearchEnable = 0;
  uint32_t debugWord = 0;
  static constexpr unsigned kAFDebugBits = 22;
  uint8_t debugFlag[kAFDebugBits] = {};  // one a bit of the debug word; bit 16 stays 0
  sCAFDbgPrint dbgPrint = {};            // the engine's share of them
  uint8_t overlayFlagSet = 0;
  uint64_t master3ACamCh = 0;
  uint64_t masterPreviewCamCh = 0;
  uint8_t channel1Flag[8] = {};  // property 1831, a flag only stored and read back

  // The focus regions, search positions and acceptable bands of one channel.
  void ComputeFocusRoi(const _FE_3A_Stats_Wexa* stats, const sMetaData* meta,
                       sCAFCameraFocusState* state);
  void UpdatePyrAFWin(const _FE_3A_Stats_Wexa* stats, const sMetaData* meta,
                      sCIspMetaDataSharedAF* sharedAf, sCAFCameraFocusState* state);
  bool RecordFocusRoi(uint64_t channel, uint32_t frameNumber, const sCIspRectNormalized* rects);
  /// Hands the debug overlay this frame's hybrid-focus record: the host's sixteen rectangles
  /// (thousandths of the frame; shown for the master preview camera only), the objects and the
  /// windows' curves from the debug sections, and the filter's state. False without the
  /// processing-window service.
  bool prepareHybridAfDebugOverlay(uint64_t channel, uint32_t frameNumber,
                                   const sCIspRectNormalized* hostRects, const sMetaData* meta,
                                   const sAFMetaData* afMeta, const sCAFCameraFocusState* state,
                                   const sCIspMetaDataSharedAF* sharedAf,
                                   const sCIspMetaDataSharedCBAFDebug* cbafDebug,
                                   const sCIspMetaDataSharedBlurAFDebug* blurAfDebug,
                                   const _FE_3A_Stats_Wexa* stats);
  void getDefaultFocusScanRange(sCAFCameraFocusState* state, bool newStats);
  void setupSearchPositions(uint64_t channel, uint64_t master3ACam, const sMetaData* meta,
                            sCAFCameraFocusState* state, const _FE_3A_Stats_Wexa* stats,
                            const _FE_3A_Stats_Wexa* prevStats, bool newStats);
  void computeAFSearchPositions(uint64_t channel, sCAFCameraFocusState* state);
  void computeNewStatsAFSearchPositions(uint64_t channel, uint64_t master3ACam,
                                        const sMetaData* meta, sCAFCameraFocusState* state,
                                        const _FE_3A_Stats_Wexa* stats,
                                        const _FE_3A_Stats_Wexa* prevStats);
  void SetAcceptableFocusBands(const sAFMetaData* afMeta, sCAFCameraFocusState* state,
                               uint64_t channel);
  void SetAcceptableFocusBandsV3(const sAFMetaData* afMeta, sCAFCameraFocusState* state,
                                 uint64_t channel);

  // The focus-hint detector of one channel.
  int ChannelInitFocusHintParams(uint64_t channel);
  void ResetFocusHintParams(sCAFCameraFocusState* state);
  /// Copies the detector's working data into the host's debug sections; nothing without `sharedAf`.
  void UpdateFocusHintHostMetaData(sCIspMetaDataSharedAF* sharedAf,
                                   sCIspMetaDataSharedCBAFDebug* cbafDebug,
                                   sCIspMetaDataSharedBlurAFDebug* blurAfDebug,
                                   const sCAFCameraFocusState* state);
  /// Evaluates one frame: `focusHint` is 1 and a search is prepared when the hint fires.
  void GetFocusHint(uint64_t channel, uint64_t master3ACam, const sMetaData* meta,
                    sCIspMetaDataSharedAF* sharedAf, sCIspMetaDataSharedCBAFDebug* cbafDebug,
                    sCAFCameraFocusState* state, const _FE_3A_Stats_Wexa* stats,
                    const _FE_3A_Stats_Wexa* prevStats, bool newStats);

  /// The later generations: the object window tracked over seven frames, widened bands, and
  /// sustained motion that makes every window count as triggered; the third generation judges the
  /// windows by their blur measures.
  void GetFocusHintV2(uint64_t channel, uint64_t master3ACam, const sMetaData* meta,
                      sCIspMetaDataSharedAF* sharedAf, sCIspMetaDataSharedCBAFDebug* cbafDebug,
                      sCAFCameraFocusState* state, const _FE_3A_Stats_Wexa* stats,
                      const _FE_3A_Stats_Wexa* prevStats, bool newStats);
  void GetFocusHintV3(uint64_t channel, uint64_t master3ACam, const sMetaData* meta,
                      sCIspMetaDataSharedAF* sharedAf, sCIspMetaDataSharedCBAFDebug* cbafDebug,
                      sCAFCameraFocusState* state, const _FE_3A_Stats_Wexa* stats,
                      const _FE_3A_Stats_Wexa* prevStats, bool newStats);
  /// Retune the detector's thresholds to the frame; each returns the sensor tuning's answer to
  /// the gain-cap query (-1 without tuning parameters).
  int UpdateFocusHintTuningV1(uint64_t channel, const sMetaData* meta, sCAFCameraFocusState* state);
  int UpdateFocusHintTuningV3(uint64_t channel, const sMetaData* meta, sCAFCameraFocusState* state);

  /// One entry of the new-statistics search table: the step base, the step scale and the lens
  /// model's knee and slope. The sensor's tuning holds one for each statistics configuration.
  struct sNewStatsSearchEntry {
    int16_t stepBase;
    float stepScale;
    uint32_t knee;
    float slope;
  };
  /// The entry used when no sensor tuning is registered.
  static const sNewStatsSearchEntry kNeutralSearchEntry;

  /// The following camera's search list around `position` (0 to 255): positions 16 apart,
  /// reaching toward the capture side's search bounds, at most 13, each within 0 to 255. The
  /// bounds and range are 24.8 values; an empty range gives no list (0).
  static uint16_t BuildSlaveSearchList(int32_t position, int32_t upper, int32_t lower,
                                       int32_t rangeMin, int32_t rangeMax, uint8_t* list);

 protected:
  void Started() override;
  void Stopped() override;
  void ChannelStarted(uint64_t channel) override;
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) override;
  /// The bracket's time-out: a focus-and-suspend that no frame completed is answered with -1.
  int SignalProcessor(vrm::Semaphore signal) override;

 private:
  using Handler = void (CAFOrvak::*)(sCAFCameraFocusState& s, void* args);
  struct sCommandRow {
    Handler handler;
    uint32_t argumentBytes;
    bool pointer;  // refers to the sender's memory: always runs at once
  };
  static const sCommandRow kCommands[af_orvak_cmd::kLastCode + 1];
  static void RunQueued(void* filter, uint64_t type, uint64_t length, void* record);
  template <typename Args>
  int SendOwn(int32_t code, uint64_t channel, bool now, Args* args);
  int SendOwn(int32_t code, uint64_t channel, bool now);

  // Life of a channel.
  void ChannelResetState(uint64_t relative);
  void InitChannelDefaults(sCAFCameraFocusState& s);
  void ResetFilterSettings();
  void TakeOrientation(sCAFCameraFocusState& s);
  void CAFOrvakChannelBufferRelease(sCAFCameraFocusState& s, unsigned slot);
  sCAFCameraFocusState& Partner(const sCAFCameraFocusState& s) const;
  bool OutputBound(uint64_t relative) const;
  void PostResult(uint64_t relative);

  // The frame.
  struct sFrame;
  void CAFProcess(uint64_t relative);
  bool GatherFrame(sCAFCameraFocusState& s, sFrame& f);
  void FrameSetUp(sCAFCameraFocusState& s, sFrame& f);
  void Panning(sCAFCameraFocusState& s, sFrame& f);
  void SearchFlagsOut(sFrame& f);
  void LowLight(sCAFCameraFocusState& s, sFrame& f);
  void FocusHints(sCAFCameraFocusState& s, sFrame& f);
  void HintRequestDecision(sCAFCameraFocusState& s, sFrame& f);
  void NoDataTimer(sCAFCameraFocusState& s, sFrame& f);
  void ContinuousFocusStart(sCAFCameraFocusState& s, sFrame& f);
  void MethodStep(sCAFCameraFocusState& s, sFrame& f);
  /// Asks the lens for the step just taken: a move to the reported position when a method ran,
  /// else to stay where it is, so that the lens hands the counter back either way.
  static void LensRequest(sAFMetaData& o, bool move);
  void Outputs(sCAFCameraFocusState& s, sFrame& f);
  void FocusNowCompletion(sCAFCameraFocusState& s, sFrame& f);
  void HostMetaData(sCAFCameraFocusState& s, sFrame& f);
  void Replan(sCAFCameraFocusState& s, sFrame& f, bool trimmed);
  void ResetHintParameters(sCAFCameraFocusState& s);
  void Disarm(sCAFCameraFocusState& s);
  void MarkBands(sCAFCameraFocusState& s, int64_t low);
  void HintMotion(sCAFCameraFocusState& s, const sMetaData& meta);
  static float MotionExtreme(const sCAFCameraFocusState& s, unsigned frames, bool largest);
  bool HintEvaluation(sCAFCameraFocusState& s, const sMetaData& meta, uint32_t objectSize,
                      uint16_t object);
  void FireFocusHint(sCAFCameraFocusState& s, uint64_t master3ACam, const sMetaData* meta,
                     const _FE_3A_Stats_Wexa* stats, const _FE_3A_Stats_Wexa* prevStats,
                     bool newStats);
  void ReleaseBracketWait(int status);
  void ArmBracketTimeout();

  // Across cameras: roles, the slave's search, hand-overs, flash, bracketing and busy reports.
  sCAFCameraFocusState& MasterPartner() const;
  void MasterRoles(sCAFCameraFocusState& s, const sMetaData& meta);
  bool MasterSlaveFlags() const;
  /// A camera that takes its focus from the master this frame.
  bool Follows(const sCAFCameraFocusState& s, const sMetaData& meta) const;
  bool MayStartContinuous(const sMetaData& meta) const;
  /// The master camera of linked cameras, which hands its focus on.
  bool LeadingMaster(const sMetaData& meta) const;
  void TakeSlaveValues(sCAFCameraFocusState& s, const sMetaData& meta);
  void SlaveSearchStart(sCAFCameraFocusState& s, const sMetaData& meta);
  void SlaveSearchDone(sCAFCameraFocusState& s, sAFMetaData& o);
  void SlaveStep(sCAFCameraFocusState& s, sMetaData& meta, sAFMetaData& o,
                 sCIspMetaDataSharedAF* hostAF, bool handshake);
  void MasterFocusFinished(sCAFCameraFocusState& s, const sMetaData& meta);
  void MasterPdafStepDone(sCAFCameraFocusState& s, const sMetaData& meta, const sAFMetaData& o);
  void PassFocusRect(const sCAFCameraFocusState& s, const sMetaData& meta);
  void HintHandOver(sCAFCameraFocusState& s);
  void StartFlashFocus(sCAFCameraFocusState& c, bool first);
  void FlashFocusRequests(sCAFCameraFocusState& s, const sMetaData& meta);
  void FlashCompletion(sCAFCameraFocusState& s, const sMetaData& meta, sAFMetaData& o);
  void BracketSuspension(sCAFCameraFocusState& s, const sMetaData& meta);
  void BusyReports(const sCAFCameraFocusState& s, sAFMetaData& o) const;

  // Steps that the detector generations share.
  struct sHintWindows {
    uint16_t roi = kFocusNoIndex;     // the focus region's window, left out
    uint16_t object = kFocusNoIndex;  // the object's window
    uint32_t objectSize = 0;          // packed width and height; 0 for no object window
  };
  sHintWindows HintWindows(sCAFCameraFocusState& s, const _FE_3A_Stats_Wexa* stats) const;
  static void HintGains(sCAFCameraFocusState& s, const sMetaData& meta);
  static void HintShiftAndMean(sCAFCameraFocusState& s, bool shift, bool mean, bool blur);
  bool HintSettled(const sMetaData& meta) const;
  void HintArm(sCAFCameraFocusState& s, const sMetaData* meta, uint64_t channel, bool blur);
  static void HintHoldStart(sCAFCameraFocusState& s);
  /// True while a focus-now hold keeps the detector quiet.
  static bool HintHoldWaits(sCAFCameraFocusState& s);
  /// Whether a mean moved by at most `pct` percent of the previous one, times `d`.
  static bool HintStable(double now, double prev, double pct, double d);
  void GetFocusHintTracked(uint64_t channel, uint64_t master3ACam, const sMetaData* meta,
                           sCAFCameraFocusState* state, const _FE_3A_Stats_Wexa* stats,
                           const _FE_3A_Stats_Wexa* prevStats, bool newStats, bool blur);
  void HintTrackObject(sCAFCameraFocusState& s, const sMetaData& meta,
                       const _FE_3A_Stats_Wexa* stats, const sHintWindows& h);
  /// The weighted evaluation of the later generations; true when the hint fires.
  bool HintEvaluationTracked(sCAFCameraFocusState& s, const sMetaData& meta, bool blur);
  bool HintBlurTrigger(sCAFCameraFocusState& s, uint32_t i, bool strict);
  int QueryGainCap(const sMetaData* meta, uint32_t* cap) const;
  static float HintZoomRatio(const sMetaData* meta);

  // The debug overlay.
  void DebugOverlay(const sCAFCameraFocusState& s, const sMetaData& meta, const sAFMetaData& o,
                    const sCIspMetaDataSharedAF* sharedAf,
                    const sCIspMetaDataSharedCBAFDebug* cbafDebug,
                    const sCIspMetaDataSharedBlurAFDebug* blurAfDebug,
                    const _FE_3A_Stats_Wexa* stats);
  void OverlayObjectRects(uint64_t channel, const sMetaData* meta,
                          const sCIspMetaDataSharedCBAFDebug* cbafDebug,
                          const _FE_3A_Stats_Wexa* stats, const sRectSize& s2,
                          sDebugOverlay_hybridAF& r) const;
  void OverlayCurves(const sCIspMetaDataSharedCBAFDebug* cbafDebug,
                     const sCIspMetaDataSharedBlurAFDebug* blurAfDebug, sDebugOverlay_hybridAF& r,
                     sDebugOverlay_hybridAFCurves& c) const;
  /// A host rectangle (thousandths of size `s0`) as fractions of the display size `s2`; an empty
  /// mapping takes `lastGood` shrunk by 10 pixels a side. False when nothing remains.
  bool MapHostRect(uint64_t channel, const sCIspRectNormalized& r, const sRectSize& s0,
                   const sRectSize& s2, sBTRect& lastGood, sFloatRect* out) const;

  // Geometry helpers of the regions.
  bool StatsToImage(const _FE_3A_Stats_Wexa* stats, const sMetaData* meta, int32_t x, int32_t y,
                    uint32_t w, uint32_t h, uint64_t channel, uint32_t frame, sBTRect* out) const;
  /// StatsToImage of every AF window of the statistics, mapped in one pass; zeros when they
  /// cannot be mapped.
  void AfWindowsToImage(const _FE_3A_Stats_Wexa* stats, const sMetaData* meta, uint64_t channel,
                        uint32_t frame, sBTRect (&out)[kFocusRegionWindows]) const;
  void TrimToTargets(uint8_t* list, uint32_t* count, uint32_t low, uint32_t high) const;

  // The command handlers.
  void CmdReset(sCAFCameraFocusState& s, void* args);
  void CmdUpdateSuspend(sCAFCameraFocusState& s, void* args);
  void CmdUpdateResume(sCAFCameraFocusState& s, void* args);
  void CmdPropertyWrite(sCAFCameraFocusState& s, void* args);
  void CmdPropertyRead(sCAFCameraFocusState& s, void* args);
  void CmdWindowWeightSet(sCAFCameraFocusState& s, void* args);
  void CmdWindowWeightGet(sCAFCameraFocusState& s, void* args);
  void CmdSearchPositionSet(sCAFCameraFocusState& s, void* args);
  void CmdSearchPositionGet(sCAFCameraFocusState& s, void* args);
  void CmdEarlyOutParamSet(sCAFCameraFocusState& s, void* args);
  void CmdEarlyOutParamGet(sCAFCameraFocusState& s, void* args);
  void CmdOneShot(sCAFCameraFocusState& s, void* args);
  void CmdPeakPredictionEnable(sCAFCameraFocusState& s, void* args);
  void CmdManualPositionSet(sCAFCameraFocusState& s, void* args);
  void CmdFocusNowHintFWParamsSet(sCAFCameraFocusState& s, void* args);
  void CmdFocusNowHintFWParamsGet(sCAFCameraFocusState& s, void* args);
  void CmdNewCBAFStatsParamsSet(sCAFCameraFocusState& s, void* args);
  void CmdNewCBAFStatsParamsGet(sCAFCameraFocusState& s, void* args);
  void CmdNewCBAFSearchParamsSet(sCAFCameraFocusState& s, void* args);
  void CmdNewCBAFSearchParamsGet(sCAFCameraFocusState& s, void* args);
  void CmdZarvoParamsSet(sCAFCameraFocusState& s, void* args);
  void CmdZarvoParamsGet(sCAFCameraFocusState& s, void* args);
  void CmdFocusRangeRestrictionModeSet(sCAFCameraFocusState& s, void* args);
  void CmdFocusRangeRestrictionModeGet(sCAFCameraFocusState& s, void* args);
  void CmdFocusNowHintPreFlashFWGet(sCAFCameraFocusState& s, void* args);
  void CmdAllocateAFHistoryBuffers(sCAFCameraFocusState& s, void* args);
  void CmdFocusPosOverrideSet(sCAFCameraFocusState& s, void* args);
  void CmdPeakTrackingEnable(sCAFCameraFocusState& s, void* args);
  void CmdPeakTrackingStart(sCAFCameraFocusState& s, void* args);
  void CmdFocusModeSet(sCAFCameraFocusState& s, void* args);
  void CmdFocusModeGet(sCAFCameraFocusState& s, void* args);
  void CmdMatrixModeConfigSet(sCAFCameraFocusState& s, void* args);
  void CmdMatrixModeConfigGet(sCAFCameraFocusState& s, void* args);
  void CmdMatrixModeDebugGet(sCAFCameraFocusState& s, void* args);
  void CmdScanHistoryGet(sCAFCameraFocusState& s, void* args);
  void CmdContinuousFocusEnable(sCAFCameraFocusState& s, void* args);
  void CmdPDAFEnable(sCAFCameraFocusState& s, void* args);
  void CmdFocusHint(sCAFCameraFocusState& s, void* args);
  void CmdFocusAndSuspendForBracket(sCAFCameraFocusState& s, void* args);
  void CmdFocusAndSuspendForBracketParams(sCAFCameraFocusState& s, void* args);
  void CmdFocusNow(sCAFCameraFocusState& s, void* args);
  void CmdFocusSlavePosGet(sCAFCameraFocusState& s, void* args);
  void CmdFocusSlaveDistGet(sCAFCameraFocusState& s, void* args);
  void CmdFocusMultiCamBehaviorSet(sCAFCameraFocusState& s, void* args);
  void CmdFocusPeakTrackingSpeedTableSet(sCAFCameraFocusState& s, void* args);

  sCAFCameraFocusState* states_ = nullptr;
  CMotionService* motion_ = nullptr;
  vrm::sDeferredCmd bracketWait_{};  // the deferred focus-and-suspend, answered once
  uint8_t bracketWaiting_ = 0;
  vrm::Semaphore bracketTimeout_ = 0;  // signalled by bracketTimer_
  vrm::Timer bracketTimer_ = 0;        // 0 without the kernel's timer pool
  uint64_t outputSequence_ = 0;
  sDebugOverlay_hybridAF* overlayRecord_ = nullptr;  // made on first use
  sDebugOverlay_hybridAFCurves* overlayCurves_ = nullptr;
};

}  // namespace irisk
