// The exposure filter: an I/O object with its own task that serves up to six camera channels. For
// every frame of a streaming channel it takes the statistics, the frame's metadata and the host
// metadata block from the capture side, decides whether the exposure loop runs on the frame, runs
// the channel's engine and posts the exposure result (an sAEMetaDataExt) to the channel's
// consumer, which turns it into sensor updates.
//
// Around the engine it keeps what spans frames or channels: a table-driven state machine per
// channel for flash and bracketing sequences, flicker detection, the lock and resume of the loop,
// the automatic hold of a master while a slave camera starts, the matching of slave cameras to
// their master's exposure, and the command set.
//
// Everything runs on the filter's task: frame intake, commands, transitions and posts. So the
// per-channel records take no lock, and one channel may read and write another's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/exposure/ae_channel.h"
#include "irisk/exposure/ae_orvak_commands.h"
#include "irisk/exposure/ae_update.h"
#include "irisk/services/roi_records.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/port/kernel.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

struct sMetaData;
struct sAEMetaData;
struct sCIspMetaDataShared;
struct sCIspMetaDataSharedAE;
struct sCIspMetaDataSharedCTMStats;
struct _FE_3A_Stats_Wexa;

inline constexpr unsigned kAEUseCases = 6;
inline constexpr unsigned kAEMaxChannels = 6;
inline constexpr unsigned kAEInputsPerChannel = 4;

/// Bracketing modes of the channel's bracketing parameters; any other value is legacy bracketing.
enum eAEBracketingMode : uint32_t {
  kAEBracketingUnified = 15,
  kAEBracketingUnified2 = 16,
  kAEBracketingMultiChannel = 17,
  kAEBracketingCountExtra = 100,  // the exposure counter advances by one more per batch
};

/// The state machine's actions; their context is the channel's sCAEDesc.
struct CAEOrvakActions;

class CAEOrvak : public CAEBase {
 public:
  /// The channel state machine's states.
  enum eAEFSMState : int {
    Idle = 0,
    Running = 1,
    Preflash1 = 2,
    Preflash1Done = 3,
    Preflash2 = 4,
    Preflash2Done = 5,
    MainFlash = 6,
    Bracketing = 7,
    BracketingTail1 = 8,
    BracketingTail2 = 9,
    ConvergeToStable = 10,
    RepeatSequence = 11,
  };

  enum eAEFSMEvent : int {
    EvStart = 0,
    EvCleanUp = 1,
    EvPreflash1Done = 2,
    EvPreflash1Frame = 3,
    EvPreflash2Done = 4,
    EvPreflash2Frame = 5,
    EvMainFlashFrame = 6,
    EvFrame = 7,
    EvBracketingStart = 8,
    EvBracketingEnd = 9,
    EvConvergeStart = 10,
    EvConvergeDone = 11,
    EvRepeatStart = 12,
    EvRepeatEnd = 13,
  };

  /// Per use case, which channels the filter serves (1) in which slots.
  static const uint8_t channelTable[kAEUseCases][kAEMaxChannels];
  static const vrm::sCFSMElem m_staAEFSMDefinition[];

  CAEOrvak(const char* name, vrm::CObject* parent, int priority, eAEMultiChUseCase useCase);
  ~CAEOrvak() override;

  int DbgLevelSet(int level) override;
  void Info() const override;
  bool ChannelInMF(uint64_t channel) const override;
  void CaptureStartInit(uint64_t /*channel*/, uint32_t /*value*/) override {}
  /// Whether the channel table marks `channel` for `useCase`.
  static bool SetupChannelUseCase(uint64_t channel, uint64_t useCase);

  // Senders of the filter's own commands. Each waits for the command to run; the getters then
  // copy the reply back.
  int DynamicSceneMeteringConfigSet(uint64_t channel, const sCAESceneDynamicMeteringParams* params,
                                    bool applyNow);
  int DynamicSceneMeteringStart(uint64_t channel, bool applyNow);
  int DynamicSceneMeteringStop(uint64_t channel, bool applyNow);
  int TileWeightsSet(uint64_t channel, uint32_t across, uint32_t down, const uint8_t* weights,
                     bool applyNow);
  int WindowWeightSet(uint64_t channel, const uint8_t* weights, bool applyNow);
  int MeteringModeSet(uint64_t channel, MeteringMode mode, bool applyNow);
  int FDMeteringConfigSet(uint64_t channel, const sCAEFDExposureParameters* params, bool applyNow);
  /// Fills `params` with the channel's face-metering parameters.
  int FDMeteringConfigGet(uint64_t channel, sCAEFDExposureParameters* params);
  /// At most two frequencies; more are refused with -1 and nothing is posted.
  int FlickerFreqSet(uint64_t channel, eAEPhotometerDataStatus status, uint16_t count,
                     const uint32_t* frequencies, const uint16_t* first, const uint16_t* second,
                     bool applyNow, bool photometer);
  int MaxFrameRateGainLimitSet(uint64_t channel, uint32_t gain, bool applyNow);
  int MaxFrameRateGainLimitGet(uint64_t channel, uint32_t* gain);
  int TilesMatrixMetaDataEnable(uint64_t channel, uint32_t enable);
  int BinningGainLuxThresholdSet(uint64_t channel, uint32_t low, uint32_t high);
  int PseudoYWeightSet(uint64_t channel, uint16_t r, uint16_t g, uint16_t b);
  int GainConvergenceNormalizationSet(uint64_t channel, uint8_t enable);
  int GainConvergenceNormalizationGet(uint64_t channel, uint8_t* enable);
  virtual int MaxDGSet(uint64_t channel, uint32_t gain);
  virtual int AeBodyDetectionSet(uint64_t channel, uint8_t enable);
  virtual int FlickerDetectionTuningParamsConfigure(uint64_t channel,
                                                    const sAntiFlickerTuningParamters* params);
  int ContextSwitchTransitionPointSet(uint64_t channel, uint32_t point);

  // The records of a served channel, null for any other.
  sCAEDesc* Desc(uint64_t channel) const {
    return channel < kAEMaxChannels ? m_ppDesc[channel] : nullptr;
  }
  sCAERec* Rec(uint64_t channel) const {
    return channel < kAEMaxChannels ? m_ppRec[channel] : nullptr;
  }
  /// The channel's state machine state, -1 for a channel not served.
  int FSMState(uint64_t channel) const;
  uint8_t AutoSuspendMask() const { return m_autoSuspendMask; }
  uint16_t ProcessFrequency() const { return processFrequency_; }

 protected:
  void Started() override;
  void Stopped() override;
  void ChannelStarted(uint64_t channel) override;
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) override;
  /// The lock's time-out: a lock that no frame has taken by then is answered with -1.
  int SignalProcessor(vrm::Semaphore signal) override;

  virtual bool RunProcess(uint64_t channel, const sMetaData* meta, bool ignoreLock, bool forceSkip,
                          uint32_t stillType);
  virtual void ProcessRepeatSequence(uint64_t /*channel*/, sMetaData* /*meta*/,
                                     sCIspMetaDataSharedAE* /*hostAE*/,
                                     sCIspMetaDataShared* /*host*/) {}
  virtual void ProcessFDInput(uint64_t channel, sMetaData* meta);
  virtual bool RequestOutputBuffer(uint64_t channel);
  /// A zero-filled output of `bytes` for the channel's frame.
  bool RequestOutputBufferOf(uint64_t channel, size_t bytes);
  virtual void CounterReset(sCAERec* rec);
  virtual void PostExposureControlProcess(uint64_t /*channel*/, sMetaData* /*meta*/,
                                          sCIspMetaDataShared* /*host*/, bool /*skipped*/) {}
  virtual void PreExposureControlProcess(uint64_t /*channel*/, sAEMetaData* /*ae*/) {}

  /// One frame of the channel; see the state machine's actions for the flags.
  void Process(uint64_t channel, bool& skipped, bool ignoreLock, bool forceSkip,
               bool forceConverge);
  void ProcessMatchingSlave(uint64_t channel, const sMetaData* meta);
  void ProcessMatchingSlaveBracketing(uint64_t channel, const sMetaData* meta, uint32_t mode);
  void ProcessMatchingLegacyBracketing(uint64_t channel, const sMetaData* meta);
  void ProcessMatchingMultiChBracketing(uint64_t channel, const sMetaData* meta);
  /// The output whose bracketed frames the slaves are matched to, with its slave count cleared;
  /// null when the frame or the channel takes no matching.
  sAEMetaDataExt* BracketMatchingOutput(uint64_t channel, const sMetaData* meta) const;
  uint64_t FindDefaultSlaveChannel(uint64_t channel) const;
  uint32_t EstimateSceneBrightness(uint64_t channel);
  void Restore(uint64_t channel, bool withFlash);
  /// Locks the channel's exposure; returns -1 when it cannot be locked now.
  static int UpdateSuspendHelper(CAEOrvak* filter, uint64_t channel);
  void ResumeMaster();
  /// Takes the lock time-out's timer and signal; a filter that spawns its own task passes the
  /// signal to it, as the base does for its own.
  vrm::Semaphore LockTimeoutAcquire();
  /// Bounds the wait of a lock or a converge-and-save that waits for a frame; each frame that a
  /// converge counts starts the bound again.
  void ArmLockTimeout();
  /// Ends the channel's lock; a held exposure comes back as a full update.
  void Resume(uint64_t channel);
  void ChannelCleanUp(uint64_t channel);

  // The frame's buffers, each null when the frame does not bring it or it is too short.
  sMetaData* FrameMeta(const sCAEDesc& d) const;
  const _FE_3A_Stats_Wexa* FrameStats(const sCAEDesc& d, size_t* length) const;
  sCIspMetaDataShared* FrameHost(const sCAEDesc& d, unsigned index, size_t* length) const;
  sCIspMetaDataSharedAE* HostExposure(const sCAEDesc& d, unsigned index) const;
  sCIspMetaDataSharedCTMStats* HostToneStats(const sCAEDesc& d) const;
  void PostOutput(uint64_t channel);
  void ClearOneShot(sAEMetaDataExt& out) const;

  sCAEDesc* m_ppDesc[kAEMaxChannels] = {};
  sCAERec* m_ppRec[kAEMaxChannels] = {};
  eAEMultiChUseCase m_eUseCase;
  uint8_t m_autoSuspendMask = 0;
  uint8_t m_masterCh = 0;
  uint32_t m_syncTag = 0;
  uint32_t m_autoSuspendedCnt = 0;
  _sROIInfoNode faceNode_ = {};     // the face record being read for a frame
  vrm::Semaphore lockTimeout_ = 0;  // signalled by lockTimer_
  vrm::Timer lockTimer_ = 0;        // 0 without the kernel's timer pool

 private:
  friend struct CAEOrvakActions;

  /// One command: its handler and what the record must hold.
  struct sCommandRow {
    int (CAEOrvak::*handler)(uint64_t channel, void* record);
    uint32_t argumentBytes;
    bool now;  // refers to the sender's memory, or may defer its answer: always runs at once
  };
  static const sCommandRow kCommands[kAELastCommand + 1];
  static void RunQueued(void* filter, uint64_t type, uint64_t length, void* record);
  static uint64_t SlotCount(eAEMultiChUseCase useCase);

  void ReleaseFrame(sCAEDesc& d);
  void ProcessPreflash(uint64_t channel);
  /// Counts a preflash or converge phase down; true once it has lasted its least frames and
  /// either the exposure is stable or the phase's most frames are used.
  bool CountDownToStable(sCAEDesc& d);
  void ProcessBracketing(uint64_t channel, uint32_t mode);
  void BracketingSkipOutput(uint64_t channel, const sMetaData* meta);
  void ProcessMultiChBracketing(uint64_t channel, const sMetaData* meta, bool* sharedPair);
  /// The frame count of the channel's bracketing request in force.
  static uint32_t BracketFrames(const sCAERec& r);
  void SetReadoutOffsets(uint64_t channel);
  /// The channel's exposure ratio corrected by its lens's newest focal lengths.
  void UpdateEffectiveRatio(uint64_t channel);
  void ClearExpBiasPending(uint64_t channel);
  /// A frame's statistics and host sections, each null when the frame does not bring it, and
  /// its thumbnails as the motion samples.
  struct sFrameSources {
    const _FE_3A_Stats_Wexa* stats = nullptr;
    size_t statsLength = 0;
    const uint16_t* motion = nullptr;
    uint32_t mode = 3;
    sCIspMetaDataSharedAE* hostAE = nullptr;
    sCIspMetaDataSharedAE* refAE = nullptr;
    sCIspMetaDataSharedCTMStats* ctm = nullptr;
    sCIspMetaDataShared* host = nullptr;
    size_t hostLength = 0;
  };
  /// The frame's sources, with the host's exposure section told whether the exposure is locked.
  sFrameSources FrameSources(sCAEDesc& d, bool locked) const;
  /// The frame's request and the exposure it was taken with, into the channel and its engine.
  void TakeFrameExposure(uint64_t channel, sMetaData* meta, sAEMetaDataExt* out,
                         const sFrameSources& src);
  /// A lock that waited for a frame takes effect and is answered.
  void TakePendingLock(uint64_t channel);
  /// The flicker frequency of the frame: its rows' profile, the photometer's or the host's.
  void MeasureFlicker(sCAEDesc& d, sMetaData* meta, const sFrameSources& src);
  /// The exposure run of a frame that the filter processes.
  void RunExposure(uint64_t channel, sMetaData* meta, sAEMetaDataExt* out, const sFrameSources& src,
                   bool ignoreLock, bool forceConverge);
  /// The output's update number; a bracket's entries take one each.
  void NumberOutputUpdate(sCAERec& r, sAEMetaDataExt* out);
  void SkipExposure(uint64_t channel, sMetaData* meta, sAEMetaDataExt* out,
                    const sFrameSources& src, bool valid);
  /// An invalid frame's exposure from a running camera of its session.
  void BorrowSessionExposure(uint64_t channel, sAEMetaDataExt* out, sCIspMetaDataSharedAE* hostAE);
  bool SlaveCandidate(uint64_t channel, uint64_t j) const;

  // The command handlers.
#define AE_HANDLER(name) int Cmd##name(uint64_t channel, void* record)
  AE_HANDLER(Reset);
  AE_HANDLER(UpdateSuspend);
  AE_HANDLER(UpdateResume);
  AE_HANDLER(PropertyWrite);
  AE_HANDLER(PropertyRead);
  AE_HANDLER(ProcessFreqSet);
  AE_HANDLER(ConvergenceSpeedSet);
  AE_HANDLER(ConvergenceSpeedGet);
  AE_HANDLER(StabilityToUnstableSet);
  AE_HANDLER(StabilityToUnstableGet);
  AE_HANDLER(StabilityToStableSet);
  AE_HANDLER(StabilityToStableGet);
  AE_HANDLER(OutlierClipCountSet);
  AE_HANDLER(OutlierClipCountGet);
  AE_HANDLER(ExposureBiasSet);
  AE_HANDLER(ExposureBiasGet);
  AE_HANDLER(PreFrameSet);
  AE_HANDLER(PreFrameGet);
  AE_HANDLER(MaxIntegrationTimeSet);
  AE_HANDLER(MaxIntegrationTimeGet);
  AE_HANDLER(GainCapSet);
  AE_HANDLER(GainCapGet);
  AE_HANDLER(AGcGet);
  AE_HANDLER(InitialEITSet);
  AE_HANDLER(TargetBrightnessSet);
  AE_HANDLER(ConvSpeedSet);
  AE_HANDLER(VirtualFrameSizeSet);
  AE_HANDLER(AGCsSet);
  AE_HANDLER(VirtualFrameOffsetsSet);
  AE_HANDLER(MinimumEITSet);
  AE_HANDLER(FlickerDetectionDataSet);
  AE_HANDLER(MainFlashParamsSet);
  AE_HANDLER(Configure);
  AE_HANDLER(EITBoundariesSet);
  AE_HANDLER(EITBoundariesUpdate);
  AE_HANDLER(ControlParamGet);
  AE_HANDLER(LuxCalcParamsSet);
  AE_HANDLER(BracketingParamsSet);
  AE_HANDLER(TargetBrightnessGet);
  AE_HANDLER(ManualFlashExposureSet);
  AE_HANDLER(MainFlashParamsGet);
  AE_HANDLER(ContextSwitchConfig);
  AE_HANDLER(ConvergeSaveAEParam);
  AE_HANDLER(IntegrationTimeSet);
  AE_HANDLER(GainSet);
  AE_HANDLER(ManualModeSet);
  AE_HANDLER(GainCapMinSet);
  AE_HANDLER(GainCapMinGet);
  AE_HANDLER(GainCapInIntegrationSet);
  AE_HANDLER(GainCapInIntegrationGet);
  AE_HANDLER(GainCapOffExpTimeSet);
  AE_HANDLER(GainCapOffExpTimeGet);
  AE_HANDLER(OperationModeSet);
  AE_HANDLER(OperationModeGet);
  AE_HANDLER(PanoAELimitSet);
  AE_HANDLER(EVMinusMinMaxSet);
  AE_HANDLER(EVMinusMinMaxGet);
  AE_HANDLER(ExpGainTableSet);
  AE_HANDLER(ExpGainTableGet);
  AE_HANDLER(StableGet);
  AE_HANDLER(SlowSyncFlashSet);
  AE_HANDLER(SlowSyncFlashGet);
  AE_HANDLER(StageDetectEnableSet);
  AE_HANDLER(StageDetectEnableGet);
  AE_HANDLER(UnifiedBracketingParamsSet);
  AE_HANDLER(ConfigurationInfoSet);
  AE_HANDLER(MultiCamSessionSet);
  AE_HANDLER(MultiChUnifiedBracketingParamsSet);
  AE_HANDLER(SuspendAutoResume);
  AE_HANDLER(autoSuspendMaskGet);
  AE_HANDLER(ExposureGainSet);
  AE_HANDLER(DynamicSceneMeteringConfigSet);
  AE_HANDLER(DynamicSceneMeteringStart);
  AE_HANDLER(DynamicSceneMeteringStop);
  AE_HANDLER(TileWeightsSet);
  AE_HANDLER(MeteringModeSet);
  AE_HANDLER(WindowWeightSet);
  AE_HANDLER(FlickerFreqSet);
  AE_HANDLER(MaxFrameRateGainLimitSet);
  AE_HANDLER(MaxFrameRateGainLimitGet);
  AE_HANDLER(TilesMatrixMetaDataEnable);
  AE_HANDLER(BinningGainLuxThresholdSet);
  AE_HANDLER(PseudoYWeightSet);
  AE_HANDLER(FdaeWeightMultiplierSet);
  AE_HANDLER(FDMeteringConfigSet);
  AE_HANDLER(FDMeteringConfigGet);
  AE_HANDLER(GainConvergenceNormalizationSet);
  AE_HANDLER(GainConvergenceNormalizationGet);
  AE_HANDLER(MaxDGSet);
  AE_HANDLER(FlickerDetecionTuningParamsSet);
  AE_HANDLER(ContextSwitchTransitionPointSet);
  AE_HANDLER(AeBodytectionSet);
#undef AE_HANDLER
};

}  // namespace irisk
