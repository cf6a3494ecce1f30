// A channel's front-end statistics filter, generation-neutral.
//
// For every raw frame the capture core posts on input 0 it programs the statistics block of its
// unit (windows, histograms, tiles, thumbnails, local histogram, black level and shading of the
// statistics path, raw output), points the statistics DMA at a buffer, waits until the block has
// reported what it was asked for, hands the results to its consumers and releases the frame. A
// state machine on the filter's own task orders all of it:
//
//   0 created -> 1 initialised -> 3 idle <-> 4 collecting <-> 5 collecting, next frame programmed
//                2 halted <- 6 stopping <- 4,   6 <- 7 stopping with the next frame <- 5
//
// Commands (CFEStat) reach the machine as event 5: while stopped they run at once, while
// streaming at the start of the next programmed frame; in two-bank mode they run again for the
// other bank. A stop with a frame in flight is acknowledged when the frame completes, or after a
// 250 ms watchdog that resets the block. The gamma and linearisation tables (commands 33 and 59)
// keep their sender waiting until they have run; when 2 s pass with such commands waiting and
// no frame running one, they are taken off their queues and answered -1: the frames of a running
// stream may never reach the filter, and the sender, the command controller among them, would
// then wait for ever. One kernel timer serves both bounds: a stop takes it over from the waiting
// tables, and when the stop ends every table has been answered.
//
// The generation-12 filter derives from this one: it binds the block driver, registers and selects
// the interrupts, fills `expectedSet`, and collects the window statistics. Without it a frame
// expects nothing and completes as soon as it is programmed.
//
// Outputs: 0 AE, 1 AF, 2 AWB, 3 HDR, 5 LSC, 6 finger occlusion. Pool 0 gives the statistics
// buffers ("FEStatsAll", sized by ConfigGet), pool 1 the raw-output buffers.
#pragma once

#include <cstdint>

#include "irisk/abi/fe_stats.h"
#include "irisk/services/roi_records.h"
#include "irisk/stats/CFEStat.h"
#include "irisk/stats/fe_stat_windows.h"
#include "irisk/stats/stats_geometry.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/io/vrmMsg.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

class CDMADrv;
class CFEStatsDrv;
class CGOCDrv;
class CLSCDrv;
struct sMetaData;
struct sCIspMetaDataShared;

class CFEStatQuil : public CFEStat {
 public:
  static constexpr uint64_t kStackSize = 6144;
  static constexpr int kStopWatchdogMs = 250;
  /// How long a deferred command may wait for the frame that runs it; longer than any frame.
  static constexpr int kDeferredAnswerMs = 2000;
  static constexpr uint32_t kHeaderBytes = sizeof(_FE_3A_Stats_Wexa);
  static constexpr uint32_t kTileAreaOffset = 19584;
  static constexpr uint32_t kColorHistogramBytes = 16384;

  enum eOutput : uint32_t {
    kOutputAE = 0,
    kOutputAF = 1,
    kOutputAWB = 2,
    kOutputHDR = 3,
    kOutputLSC = 5,
    kOutputFOD = 6,
  };

  /// Bits of `expectedSet` and `collectedSet`.
  enum eCollected : uint32_t {
    kCollectedAE = 1u << 0,
    kCollectedAWB = 1u << 1,
    kCollectedAF = 1u << 2,
    kCollectedLTM = 1u << 3,
    kCollectedHR = 1u << 4,
    kCollectedAll = 1u << 5,
  };

  /// The frame machine's states and events.
  enum eState : int {
    kStateCreated = 0,
    kStateInitialised = 1,
    kStateHalted = 2,
    kStateIdle = 3,
    kStateCollecting = 4,
    kStateCollectingNext = 5,
    kStateStopping = 6,
    kStateStoppingNext = 7,
  };
  enum eEvent : int {
    kEventReset = 0,
    kEventMode1 = 1,
    kEventMode2 = 2,
    kEventStart = 3,
    kEventStop = 4,
    kEventCommand = 5,
    kEventTrigger = 6,
    kEventInput = 7,
    kEventProgramNext = 8,
    kEventAE = 9,
    kEventAWB = 10,
    kEventAF = 11,
    kEventLTM = 12,
    kEventHR = 13,
    kEventComplete = 14,
    kEventAllCollected = 15,
    kEventTearDown = 16,
    kEventHwReset = 17,
  };

  /// Slots of a frame's buffer list.
  enum eFrameBuffer : unsigned {
    kBufferRaw = 0,
    kBufferMetaData = 1,
    kBufferHostMetaData = 2,
    kBufferUnused = 3,
    kBufferShading = 4,
    kBufferRawTarget = 5,  // the host-directed raw output of input mode 5
    kBufferRawOutput = 6,
    kBufferPassed = 7,  // handed on in the main message
  };

  CFEStatQuil(const char* name, vrm::CObject* parent, int priority, uint32_t commandDepth,
              uint64_t channel, uint64_t inputs, uint64_t outputs, uint64_t pools);
  ~CFEStatQuil() override;

  void Info() const override;
  void DMAInfo() override;

  /// How a command is taken: answered at once, or queued for the frame machine; some keep their
  /// sender waiting until their work is done.
  enum class ePath : uint8_t { kRefused, kNow, kNowDeferred, kQueued, kQueuedDeferred };
  using Handler = int (CFEStatQuil::*)(void* payload);
  struct sCommandRow {
    int32_t number;
    ePath path;
    uint16_t payloadBytes;  // what the handler reads
    Handler handler;
  };
  static const sCommandRow kCommandRows[kFEStatCmdCount];
  /// Where a deferred command's handle travels in its queue entry, after the payload.
  static constexpr uint64_t kDeferredHandleOffset = kCommandPayload - sizeof(vrm::sDeferredCmd);

  int State() const { return vrm::CFSM::Get(fsm_); }
  const _FE_3A_Stats_Wexa& Header() const { return *header_; }
  uint32_t StatsBufferBytes() const { return statsBufferBytes_; }
  uint32_t ExpectedSet() const { return expectedSet; }
  uint32_t FrameCounter() const { return frameCounter_; }

 protected:
  /// The frame being measured, or the one programmed after it.
  struct sProcessingFrameDescr {
    vrm::CMsgQueue::sEntry* entry;  // the frame's buffers and payload; null for none
    uint32_t inputMode;
    uint32_t bankFlag;          // 1 when the frame's bank is not 0
    vrm::CBuffer* statsBuffer;  // taken from pool 0, or null
    vrm::CBuffer* rawOutput;    // the raw-output buffer, or null
    uint8_t* statsAddress;      // where this frame's statistics go; null for none
    uint32_t statsRoom;         // bytes there
    void* rawTargetPlane;       // host-directed thumbnails or local histogram (input mode 5)
    uint32_t rawTargetRoom;
    bool rawTargetThumbnails;
    bool rawTargetLocalHist;
    uint32_t rawOutputType;  // the host's raw-output descriptor
    uint32_t rawOutputEnable;
  };

  /// Runs the construction that needs the subclass's drivers: call from the subclass constructor.
  void Initialization();

  // The block and its sub-drivers, set by the subclass; the base only uses them.
  CFEStatsDrv* statsDrv_ = nullptr;
  CDMADrv* rawDma_ = nullptr;
  CDMADrv* outDma_ = nullptr;
  CGOCDrv* blc_ = nullptr;
  CGOCDrv* iblc_ = nullptr;
  CGOCDrv* afIblc_ = nullptr;
  CLSCDrv* lsc_ = nullptr;
  void* pdp_ = nullptr;
  uint32_t pipeIndex = 0;  // 0 or 1: interrupt sources, data sources and destinations

  // The framework's handlers.
  void SetupExecute() override;
  void TearDownExecute() override;
  void Started() override;
  void Stopped() override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore signal) override;

  // The hooks of a generation; empty here unless said.
  virtual void MetaDataProcess(sProcessingFrameDescr* descr);
  virtual void MetaDataProcessAFBayerYFilter(sProcessingFrameDescr*) {}
  virtual void InterruptsRegister() {}
  virtual void InterruptsUnregister() {}
  virtual void InterruptsMask();
  virtual void InterruptsUnmask();
  virtual void UpdateMiscStatDMASize();
  virtual void StatHdrBufferFill();
  virtual void StatInterruptSelect() {}
  virtual void AEStatsProcess() {}
  virtual void AFStatsProcess() {}
  virtual void AWBStatsProcess() {}
  virtual void LTMStatsProcess();
  virtual void HDRStatsProcess();
  virtual void Reset();
  virtual void HwReset();
  virtual void ConfigAWBWindow4FD();
  virtual void ConfigAFTile(sMetaData*) {}
  virtual void ConfigAFTile(sBTRegion*, bool) {}
  virtual void ConfigDenseAFTile(const sBTRegion&, uint32_t /*yLimit*/) {}
  virtual void MapAFRoi2DenseAFTileGrid() {}
  virtual void DecimationProcess(sProcessingFrameDescr*) {}
  virtual void SetDefaultPreISPCrop(uint32_t, uint32_t, uint32_t, uint32_t) {}
  virtual void InputProcessPDP(sMetaData*, void*) {}
  virtual void UpdateHostMetaAFWindow(sProcessingFrameDescr*) {}
  virtual void ConfigRTDMAs(sProcessingFrameDescr*) {}
  virtual void AssignStatDrv(uint32_t) {}
  virtual void RegDump();

  // The frame road.
  void InputProcessCommon(sProcessingFrameDescr* descr);
  void CommandProcess();
  void FlushCommandQueues();
  void OutputPrepare();
  void BuffRefFree(vrm::CMsgQueue::sEntry* entry);
  /// The semaphore, metadata and host metadata of a programmed frame; null where it has none.
  static sMetaData* MetaDataOf(const sProcessingFrameDescr* descr);
  static vrm::CBuffer* BufferOf(const sProcessingFrameDescr* descr, unsigned slot);
  /// Whether the frame comes from memory through the raw-input DMA: its input mode is 1.
  static bool MemoryInputRequested(const sMetaData* metadata);
  /// Whether the channel belongs to a synchronised group of cameras.
  bool SyncedChannel() const;
  /// Posts a prepared message on `output`, without waiting; a full pipe loses it with a warning.
  void Post(eOutput output, const vrm::vrmMsg& message);
  /// Marks a trace point in the time profiler and on the host's back channel.
  static void Trace(uint32_t id);
  /// Refuses the command being handled: its sender gets -1.
  void Refuse();
  /// Answers a colour-histogram capture that still waits with -1; its target is not written.
  void ColorHistCaptureCancel();

  // The windows of this filter (face-driven, floating, bracket).
  void ConfigAFWindow(uint32_t index, const sBTRect& rect);
  void UpdateAFWindow(const sBTRect& rect, uint32_t index);
  void ConfigAF4Floating(const sBTRect& rect);
  void UpdateAFFD(const sMetaData* metadata);
  void ConfigAFWindow4FD(const sMetaData* metadata);
  /// Applies or restores the bracket-capture AF windows; true while they replace the others.
  bool ConfigAFWindow4BracketCapture(const sMetaData* metadata);
  void ValidateFloatingWindow();
  void ConfigAWBWindow(uint32_t index, const sBTRect& rect);
  void ProcessAWBFDInput(const sMetaData* metadata);
  void DrawAFWindows(const sMetaData* metadata);
  /// The AF tile region in statistics pixels; false when it has no width or height.
  bool GetAdjustedPreISPCropInput(uint32_t* x, uint32_t* y, uint32_t* w, uint32_t* h) const;
  /// A window of the block (statistics pixels) in input pixels.
  sBTRect ReadBackAF(uint32_t index) const;
  sBTRect ReadBackAWBAE(uint32_t index) const;
  void DenseAFFieldsClear();
  bool DenseAFSuppressed() const;
  void DenseAFZoomStep();
  void ThumbnailZoomStep(const sBTRect& region, uint16_t blockX, uint16_t blockY);
  void AFWindowEnableApply(uint32_t index, bool enable);
  void CropScaleWindowApply(uint16_t first, uint16_t second, const sBTRect& rect);
  void TileIntervalApply(uint16_t x, uint16_t y);
  sBTRect FloatingRectOfFrame(const sMetaData* metadata) const;
  /// The main face of `channel` at the frame's time, in fractions of the frame; a zero rectangle
  /// when there is none. False when nothing is on record for the frame.
  bool MainFace(uint64_t channel, const sMetaData* metadata, sFloatRect* face);
  static float FieldOfViewFactor(uint64_t source, uint64_t own, const sMetaData* metadata);
  void DenseAFCentreRecord(uint32_t x, uint32_t y, uint32_t w, uint32_t h);

  // Components (commands 15, 16) and the region rule.
  sBTRegion RegionConvert(const sBTRect& rect) const;
  void ComponentRegionApply(uint32_t component, const sBTRect& rect);
  void ComponentEnableApply(uint32_t component, bool enable);

  // The layout of the statistics buffer and the colour set-up of each frame.
  void StatHdrTileOffsetUpdate();
  void UpdateLocalHistogram();
  void RawOutputSetup(sProcessingFrameDescr* descr, sMetaData* metadata);
  void LensShadingSetup(sProcessingFrameDescr* descr);
  void MemoryInputSetup(sProcessingFrameDescr* descr, sMetaData* metadata);
  void ShadingGridProgram(uint32_t intervalX, uint32_t intervalY, uint32_t originX,
                          uint32_t originY, uint32_t spacingX, uint32_t spacingY,
                          eFEFirstPixelType firstPixel);
  static sCIspMetaDataShared* HostMetaDataOf(const sProcessingFrameDescr* descr);
  void HostMetaDataProcess(sProcessingFrameDescr* descr);
  void StatsBufferTake(sProcessingFrameDescr* descr);
  /// Whether `bytes` at `offset` lie inside the frame's statistics memory.
  static bool StatsAreaFits(const sProcessingFrameDescr* descr, uint32_t offset, uint32_t bytes);
  void StatisticsProgram(sProcessingFrameDescr* descr, sMetaData* metadata,
                         eFEFirstPixelType firstPixel);
  void RouteUnit(const sProcessingFrameDescr* descr);
  void InverseBlackLevelSetup(sMetaData* metadata, uint32_t* factor);
  void LumaWeightsSetup(const sMetaData* metadata);
  /// False for another channel's frame that keeps this channel's matrices.
  bool LinearisationSetup(const sMetaData* metadata, bool processingOff);
  void ColourMatricesSetup(const sMetaData* metadata, uint32_t matrixGain, uint32_t f, int32_t v,
                           int32_t u);
  int InverseBlackLevel(CGOCDrv* block, void* payload);

  // State.
  _FE_3A_Stats_Wexa* header_ = nullptr;
  sCFEStatAFWindowsSet* afWindowsWork_ = nullptr;
  sProcessingFrameDescr* current_ = nullptr;
  sProcessingFrameDescr* next_ = nullptr;
  vrm::sFSM* fsm_ = nullptr;
  vrm::CMsgQueue reapplyQueue_;
  vrm::Semaphore statSemaphore_[8] = {};  // 2 AE, 3 AWB, 4 AF, 5 LTM, 6 HR, 7 all; 0, 1 spare
  vrm::Semaphore timeoutSemaphore_ = 0;
  vrm::Timer watchdog_ = 0;  // the stop's bound while stopWatched_, else the deferred commands'
  bool stopWatched_ = false;
  vrm::Semaphore deferredTimeout_ = 0;  // signalled by watchdog_ when deferred commands wait
  uint32_t deferredWaiting_ = 0;        // deferred commands queued and not yet answered
  vrm::sDeferredCmd stopCommand_;

  uint32_t expectedSet = 0;
  uint32_t collectedSet = 0;
  uint8_t hold_ = 0;
  uint8_t secondHalf_ = 0;
  uint64_t collectedCount_[5] = {};  // AE, AF, AWB, LTM, HR
  uint64_t expectedCount_[5] = {};
  uint32_t frameCounter_ = 0;
  uint32_t filterMode_ = kStreamingOtf;
  uint32_t bankOpMode = 0;
  uint32_t statsBufferBytes_ = 0;
  uint32_t fpnsBytes_ = 0;

  // Geometry: input size, pre-ISP crop, statistics scales, decimation shifts and crop limits.
  sFEStatGeometry geometry_;

  // The windows as last set, in input pixels.
  sBTRect aeAwbRect_[kFEStatAeAwbWindows + 1] = {};
  sBTRect afRect_[kFEStatAfWindows] = {};
  sBTRect bracketRect_[kFEStatAfWindows] = {};
  struct sSavedWindow {
    bool enable;
    sBTRect rect;
  };
  sSavedWindow savedAF_[kFEStatAfWindows] = {};
  bool bracketConfigured_ = false;
  bool bracketRestorePending_ = false;
  uint32_t afWindowsMode_ = 105;
  sBTRect afTileRegion_ = {};
  bool denseFace_ = false;

  // Face-driven AF and AWB, and the floating AF window.
  uint16_t faceAfIndex_ = 0xFFFF;
  uint16_t faceScale_ = 4096;  // 4.12
  bool faceAfEnable_ = false;
  bool faceEnableChanged_ = false;
  sBTRect defaultFaceWindow_ = {};
  sBTRect currentFaceWindow_ = {};
  sCIspRectNormalized facePerMille_ = {};
  bool faceSizeFlag_ = false;
  float faceDiagonal_ = 0;
  bool faceSourceOverride_ = false;
  uint64_t faceSourceChannel_ = 0;
  bool cropScaleConfigured_ = false;
  uint16_t cropScaleValue_[2] = {};
  sBTRect cropScaleRect_ = {};
  uint16_t floatIndex_ = 0xFFFF;
  sBTRect floatRect_ = {};
  sBTRect floatRectSaved_ = {};
  sBTRect faceAwbRect_ = {};

  // Settings kept for the frames.
  int32_t rawOutputSource_ = 7;
  uint32_t rawOutputDestination_ = 0;
  bool colorHistPending_ = false;
  uint32_t* colorHistTarget_ = nullptr;
  vrm::sDeferredCmd colorHistCommand_;
  sCFEStatsOutConfig outConfig_ = kFEStatsOutConfigDefault;
  int16_t afHorzCoefficients_[4][4] = {};
  int16_t ccmCoefficients_[9] = {};
  int16_t csc2Coefficients_[9] = {};
  int16_t lumaWeights_[3] = {};
  uint32_t blcGain_[kFEStatColourChannels] = {};
  uint32_t blcBlackLevel_[kFEStatColourChannels][2] = {};
  sCLSCConfig lscConfig_ = {};
  uint32_t shadingGrid_[6] = {};
  uint16_t tileInterval_[2] = {};  // x, y as command 20 or 79 gave them
  uint16_t thumbnailFactor_[2] = {};
  uint16_t localHistBlock_[2] = {};
  uint8_t decimationFactor_[2] = {};
  // Per register bank 0 and 1: the next frame on it converts every window and region again.
  bool decimationChanged_[2] = {};
  bool preScaleChanged_[2] = {};
  bool localHistMetaData_ = false;
  bool rawAvgMode_ = false;
  sCFEStatFPNSConfig fpnsConfig_ = {};
  sBTRect fpnsRect_ = {};
  sBTRect componentRect_[kFEStatComponentCount] = {};
  uint8_t pdpInfo_[40] = {};

  // Frame flags.
  bool firstFrameAfterStart_ = false;
  bool stoppedFlag_ = true;
  bool metaSwitchChanged_ = false;
  int metaSwitch_ = -1;  // the previous frame's switch byte; -1 before the first
  uint8_t copiedMetaBytes_[2] = {};
  bool video60_ = false;

  // The messages of the current frame.
  vrm::vrmMsg mainMessage_ = {};
  vrm::vrmMsg awbMessage_ = {};
  vrm::vrmMsg lscMessage_ = {};
  vrm::vrmMsg fodMessage_ = {};
  uint64_t outputCounter_ = 0;

  // Work records, too large for the task's stack.
  _sROIInfoNode roiNode_ = {};
  sROIDisplayNode displayNode_ = {};
  bool faceLookupFound_ = false;
  uint32_t slinTable_[kFEStatSlinEntries] = {};

 private:
  static const vrm::sCFSMElem statsFSMDefinition[];

  // The command handlers, one per command.
  int CmdReset(void* payload);
  int CmdModeSet(void* payload);
  int CmdAEWindowSet(void* payload);
  int CmdAEWindowGet(void* payload);
  int CmdAEWindowEnable(void* payload);
  int CmdAFWindowSet(void* payload);
  int CmdAFWindowGet(void* payload);
  int CmdAFWindowEnable(void* payload);
  int CmdAFWindowsSet(void* payload);
  int CmdAWBWindowSet(void* payload);
  int CmdAWBWindowGet(void* payload);
  int CmdAWBWindowEnable(void* payload);
  int CmdDPRConfig(void* payload);
  int CmdComponentEnable(void* payload);
  int CmdComponentRegionSet(void* payload);
  int CmdComponentRegionGet(void* payload);
  int CmdAWBAEPixelFilterSel(void* payload);
  int CmdTilePixelFilterSel(void* payload);
  int CmdTileIntervalSet(void* payload);
  int CmdConfigGet(void* payload);
  int CmdLSCConfig(void* payload);
  int CmdPixelFilterConfig(void* payload);
  int CmdBLCConfig(void* payload);
  int CmdIBLCConfig(void* payload);
  int CmdAFIBLCConfig(void* payload);
  int CmdCSCConfigSet(void* payload);
  int CmdCSCConfigGet(void* payload);
  int CmdCSC2ConfigSet(void* payload);
  int CmdCSC2ConfigGet(void* payload);
  int CmdColorHistConfigSet(void* payload);
  int CmdColorHistConfigGet(void* payload);
  int CmdCSCGammaSet(void* payload);
  int CmdHist0ConfigSet(void* payload);
  int CmdHist0ConfigGet(void* payload);
  int CmdHist1ConfigSet(void* payload);
  int CmdHist1ConfigGet(void* payload);
  int CmdStatRawOutputConfig(void* payload);
  int CmdInputSizeConfig(void* payload);
  int CmdColorHistCapture(void* payload);
  int CmdAF4FDWindowSet(void* payload);
  int CmdCropScaleWindowSet(void* payload);
  int CmdAF2DFilterCoefSet(void* payload);
  int CmdAF2DFilterCoefGet(void* payload);
  int CmdStatInDMAGo(void* payload);
  int CmdThumbnailConfigSet(void* payload);
  int CmdThumbnailDownsampleSet(void* payload);
  int CmdLocalhistConfigSet(void* payload);
  int CmdModeGet(void* payload);
  int CmdAFHorzFiltCoefSet(void* payload);
  int CmdAFHorzFiltEnableSet(void* payload);
  int CmdAFHorzFiltSumModeSet(void* payload);
  int CmdAFHorzFiltThdSet(void* payload);
  int CmdAFWindow4BracketCaptureSet(void* payload);
  int CmdFPNSConfigSet(void* payload);
  int CmdFPNSSizeSet(void* payload);
  int CmdRegisterBankOpModeSet(void* payload);
  int CmdLocalHistMetaDataEnable(void* payload);
  int CmdSlinMemSet(void* payload);
  int CmdAFFloatingWindowSet(void* payload);
  int CmdStatsOutputConfig(void* payload);
  int CmdDecimationConfig(void* payload);
  int CmdAF4FDEnableSet(void* payload);
  int CmdDecimationClipPreserveSet(void* payload);
  int CmdAFBayerYSumModeSet(void* payload);
  int CmdAFSumEnableSet(void* payload);
  int CmdAFSum2EnableSet(void* payload);
  int CmdAFCountValidPixEnableSet(void* payload);
  int CmdAFCamYSumModeSet(void* payload);
  int CmdAFCamYOutputFunctionSet(void* payload);
  int CmdAFBayerYOutputFunctionSet(void* payload);
  int CmdAFWindow4BracketCaptureConfigured(void* payload);
  int CmdPDPInfoSet(void* payload);
  int CmdStatZoomUpdate(void* payload);
  int CmdRawAvgModeEnable(void* payload);
  int CmdAF4FDSourceSet(void* payload);
  int CmdAF4FDSourceGet(void* payload);
  int CmdPreScaleSet(void* payload);
  int CmdTileSetup(void* payload);
  int CmdAFTileSetup(void* payload);

  // Actions of the machine.
  int EventReset();
  int EventHwReset();
  int EventStart();
  int EventStopping();
  int EventStop();
  int EventStopInReady();
  int EventBufferDropped();
  int EventCmd();
  int EventCmdStopped();
  int EventInputQueue();
  int InputProcess();
  int InputProcessNext();
  int EventAE();
  int EventAWB();
  int EventAF();
  int EventLTM();
  int EventHR();
  int EventStoppingStat(uint32_t bit);
  int EventStoppingAE();
  int EventStoppingAWB();
  int EventStoppingAF();
  int EventStoppingLTM();
  int EventStoppingHR();
  int EventAllStatCollected();
  int ProcessCompleted();
  int ProcessCompletedToNext();
  int Ready(int repeat);
  int WaitForStats(int repeat);
  static void CmdRejected(void* context, int result);

  /// Runs one queued command; `last` when no other bank will run it, which answers a deferred one.
  int CommandRun(vrm::CMsgQueue::sEntry* entry, bool last);
  /// Gives a queued command back to the pool, answering a deferred one with `status` first.
  void CommandDrop(vrm::CMsgQueue::sEntry* entry, int status) {
    CommandDrop(entry, status, commandPool_);
  }
  void CommandDrop(vrm::CMsgQueue::sEntry* entry, int status, vrm::CPool& pool);
  /// Counts a deferred command in, and starts the bound when it is the only one waiting.
  void DeferredWaitBegin();
  /// Answers a queued command's sender, when it waits, with `status`; the bound starts again for
  /// those still waiting, or stops when none is.
  void DeferredAnswer(vrm::CMsgQueue::sEntry* entry, int status);
  /// Starts the deferred commands' bound afresh while any waits, unless a stop holds the timer.
  void DeferredBoundRestart();
  /// At the bound: the deferred commands still queued are dropped and answered.
  void DeferredExpire();
  /// Drops the deferred commands of `queue` with `status`, keeping the others in their order.
  void DeferredDrop(vrm::CMsgQueue& queue, int status);
  /// Moves the commands at the head of the input queue to the apply queue.
  void MoveInputCommands();
  static void CommandCallback(void* user, uint64_t number, uint64_t length, void* payload);
  void PostEvent(int event, vrm::CFSM::Callback callback = nullptr);
  void StartSource(const sProcessingFrameDescr* descr);
  void PayloadSemaphores(const sProcessingFrameDescr* descr, vrm::Semaphore* programmed,
                         vrm::Semaphore* unprogrammed) const;

  vrm::CMsgQueue::sEntry* pendingCommand_ = nullptr;  // of event 5, until the machine takes it
  char fsmName_[48] = {};
};

}  // namespace irisk
