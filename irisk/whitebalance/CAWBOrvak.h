// The white-balance filter: an I/O object with its own task that serves the camera channels of one
// camera group. For each frame of a running channel it takes the statistics block and the frame's
// metadata, has that channel's engine compute the white point, gains and colour correction, and
// posts an sAWBMetaData record on the channel's outputs: output 0 every result, output 1 the
// main-flash and one-frame results. A table-driven state machine per channel sequences ordinary
// frames, the two pre-flash phases, the main flash and bracketing.
//
// Everything runs on the filter's task: buffer intake, commands, transitions and posts. The
// exceptions are SuspendUponAEStableSet and Get, which the controller's task calls to write or read
// one byte.
#pragma once

#include <cstdint>

#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/records/awb_metadata.h"
#include "irisk/whitebalance/CAWBAFEWexa.h"
#include "irisk/whitebalance/awb_orvak_commands.h"
#include "irisk/whitebalance/fd_awb_metadata.h"
#include "vrm/fsm/CFSM.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

struct sMetaData;

/// Which channels a filter serves.
enum eAWBMultiChUseCase : uint32_t {
  kAWBUseCaseSingle = 0,  // channel 0
  kAWBUseCaseFront = 1,   // channel 2, of three created
  kAWBUseCaseSingle2 = 2,
  kAWBUseCaseDual = 3,  // channels 0 and 1
  kAWBUseCaseRear = 4,  // channels 0, 1 and 4, of five created
};
inline constexpr unsigned kAWBUseCases = 5;
inline constexpr unsigned kAWBMaxChannels = 6;
inline constexpr unsigned kAWBInputs = 2;
inline constexpr unsigned kAWBHeldBuffers = 14;

/// The channel state machine's events.
enum eAWBEvent : int {
  kAWBEventStart = 0,
  kAWBEventStop = 1,
  kAWBEventPreflash1Done = 2,  // also the transition frame after pre-flash 1
  kAWBEventPreflash1 = 3,
  kAWBEventPreflash2Done = 4,  // also the transition frame after pre-flash 2
  kAWBEventPreflash2 = 5,
  kAWBEventMainFlash = 6,
  kAWBEventNormal = 7,
  kAWBEventBracketing = 8,
  kAWBEventBracketingDone = 9,
};

enum eAWBState : int {
  kAWBStateStopped = 0,
  kAWBStateRunning = 1,
  kAWBStatePreflash1 = 2,
  kAWBStateAfterPreflash1 = 3,
  kAWBStatePreflash2 = 4,
  kAWBStateAfterPreflash2 = 5,
  kAWBStateMainFlash = 6,
  kAWBStateBracketing = 7,
};

class CAWBOrvak;

/// What the filter keeps for one active channel.
struct sAWBChannelState {
  CAWBOrvak* owner = nullptr;
  uint64_t channel = 0;
  CAWBAFEWexa* engine = nullptr;
  vrm::sFSM* fsm = nullptr;
  char fsmName[vrm::CObject::kNameSize] = {};
  // The buffers of each input for the current frame.
  vrm::CBuffer* held[kAWBInputs][kAWBHeldBuffers] = {};
  uint64_t heldCount[kAWBInputs] = {};
  uint8_t arrived[kAWBInputs] = {};
  uint8_t expectedInputs = 0;                // the connected inputs, counted at start
  sCIspMetaDataSharedAWB* shared = nullptr;  // the frame's host section, or null
  sCIspMetaDataSharedAWB savedShared{};      // as it was after the last normal frame
  sAWBBracketingParams bracketing{};         // `count` is the frames still to hold
  uint8_t preflashFramesLeft = 0;
  uint8_t preflash1Frames = 0;
  uint8_t preflash2Frames = 0;
  sBTRGB16 gainsUnderFlash{};
  uint8_t hrSuspended = 0;
  uint8_t suspendUponAEStable = 0;
  uint32_t lastFrameNumber = 0;
  uint8_t run3AFlag = 0;
  uint8_t sessionId = kNoSession;
  bool held_ = false;  // the engine step was skipped this frame
  SensorConfigAWBParams config{};
  sCIspFDProcDescr faceDescriptor{};  // the newest faces, as the engine was given them
  sCIspFDProcFaceDescr faces[kFdAWBFaces]{};

  // The state machine's actions.
  int FSMStart();
  int FSMProcess();
  int FSMInitForPreflash1();
  int FSMInitForPreflash2();
  int FSMProcessPreflash();
  int FSMBracketingInit();
  int ProcessPreflash();
  int FSMCheckAWBDone1(int);
  int FSMCheckAWBDone2(int);
  int FSMFlashInTransition();
  int FSMCalcParamsMainFlash();
  int FSMReturnToNormal();
  int FSMBracketingProcess();
};

/// The channel's output side.
struct sAWBChannelOutput {
  uint8_t suspended = 0;
  sAWBMetaData* payload = nullptr;
  vrm::CBuffer* current = nullptr;
  vrm::CBuffer* retained = nullptr;  // the last normal frame's, posted again after a flash
};

class CAWBOrvak : public CAWBBase {
 public:
  CAWBOrvak(const char* name, vrm::CObject* parent, int priority, eAWBMultiChUseCase useCase);
  ~CAWBOrvak() override;

  int DbgLevelSet(int level) override;
  void Info() const override;
  bool ChannelInMF(uint64_t channel) const override;
  int ChannelStart(uint64_t channel) override { return CAWBBase::ChannelStart(channel); }
  int ChannelStop(uint64_t channel, int timeout = vrm::kForever) override {
    return CAWBBase::ChannelStop(channel, timeout);
  }

  /// Puts the master camera's matched entry for the camera of `meta` into that frame's metadata,
  /// for the camera's own white balance to apply. Runs on algorithm control's task over a record
  /// that the master's white balance posted; false when the master has no entry for the camera.
  static bool SetStatsSlaveCameraAWBSetting(sMetaData* meta, const sAWBMetaData* master);

  /// Written and read directly, from the controller's task.
  int SuspendUponAEStableSet(uint64_t channel, uint8_t value);
  int SuspendUponAEStableGet(uint64_t channel, uint8_t* value) const;

  // The senders of the filter's own commands; each runs at once on the filter's task and waits.
  int SensorCalBiasSet(uint64_t channel, const uint16_t values[4]);
  int SchemeSet(uint64_t channel, eAWBScheme scheme);
  int SchemeGet(uint64_t channel, eAWBScheme* scheme);
  int HistogramWeightSet(uint64_t channel, uint8_t count,
                         const sCIspCmdOrvakChAWBHistogramWeightEntry* entries);
  int CSCConfigUpdate(uint64_t channel, const sFEStatCSCConfig* config);
  int CSC2ConfigUpdate(uint64_t channel, const void* config);
  int ColorHistConfigUpdate(uint64_t channel, const sFEStatColorHistConfig* config);
  int ProjectionPointSet(uint64_t channel, uint32_t count,
                         const sCIspCmdOrvakChAWBProjectionPointEntry* entries);
  int DaylightProjectionPointSet(uint64_t channel, uint32_t count,
                                 const sCIspCmdOrvakChAWBProjectionPointEntry* entries);
  int HistogramXToCCTLutSet(uint64_t channel, uint32_t count,
                            const sCIspCmdOrvakChAWBHistogramXToCCTLutEntry* entries);
  int CCM2DCoefficientSet(uint64_t channel, const int16_t* const coef[6]);
  int PreCCMGainGet(uint64_t channel, uint32_t* r, uint32_t* g, uint32_t* b);
  int CCMGet(uint64_t channel, int32_t ccm[9]);
  int TemporalCoherenceFilterSet(uint64_t channel, bool enable);
  int PostTintParamSet(uint64_t channel, uint32_t count,
                       const sCIspCmdOrvakChAWBPostTintParamEntry* entries);
  int MixLightingXLocSet(uint64_t channel, const uint16_t values[3]);
  int MixLightingCCMSet(uint64_t channel, const int16_t values[9]);
  int TileStatsYThresholdSet(uint64_t channel, const uint16_t values[2]);
  int RatioSpace2ndGainThresholdSet(uint64_t channel, const uint16_t values[2]);
  int HistogramTrimFilterVSet(uint64_t channel, const uint16_t values[13]);
  int HistogramTrimFilterHSet(uint64_t channel, const uint16_t values[3]);
  int HistogramTrimScaleProfileSet(uint64_t channel, const uint16_t* profile);
  int SensorClockFreqSet(uint64_t channel, uint32_t hz);
  int CCMLuxClipSet(uint64_t channel, uint16_t lux);
  int CCMDesatThresholdSet(uint64_t channel, uint16_t a, uint16_t b, uint16_t c);
  int PFMixThresholdSet(uint64_t channel, uint16_t a, uint16_t b);
  int FDAWBEnableSet(uint64_t channel, bool enable);
  int SkinToWhiteLutSet(uint64_t channel, uint32_t count,
                        const sCIspCmdOrvakChAWBSkinToWhiteLUTEntry* entries);
  int CalibrationMatrixGet(uint64_t channel, uint32_t* k1, uint32_t* k2, int32_t m1[9],
                           int32_t m2[9]);
  int LowLightWPBlendingSet(uint64_t channel, uint32_t count, const uint32_t* x, const uint32_t* y);
  int UnlockWPEnableSet(uint64_t channel, bool enable);
  int FlashProjectionConfigSet(uint64_t channel,
                               const sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry* entry);
  int RgbColorspaceSet(uint64_t channel, eAWBColorspace cs);
  int RgbColorspaceGet(uint64_t channel, eAWBColorspace* cs);
  int SlaveCameraColorMatchingModelSet(
      uint64_t channel, const sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry* entry);
  int SlaveCameraListColorMatchingModelSet(
      uint64_t channel, uint32_t count,
      const sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry* entries);
  /// Taken and not used: the engine has no place for another camera's colour configuration.
  int SlaveCameraColorConfigSet(uint64_t channel,
                                const sCIspCmdOrvakChAWBSlaveCameraColorConfigSetEntry* entry);
  int SensorCalBiasChannelSet(uint64_t channel, const uint16_t values[4]);
  int SetFileVersionUpdate(uint64_t channel, uint32_t first, uint32_t second);
  int SpatialCCMEnableSet(uint64_t channel, bool enable);
  int FlickerAWBEnableSet(uint64_t channel, bool enable);
  int SnowSceneProjectionPointSet(uint64_t channel, uint32_t count,
                                  const sCIspCmdOrvakChAWBProjectionPointEntry* entries);
  int MultiSensorColorCalAbsSet(uint64_t channel, const uint16_t values[4]);
  int StableGet(uint64_t channel, uint8_t* stable);
  int SensorCalIdealChannelSet(uint64_t channel, const uint16_t values[4]);
  int CCMStrengthTuningTableSet(uint64_t channel, uint32_t count, const uint32_t* x,
                                const uint32_t* y);
  int CCMDesatForSkinEnableSet(uint64_t channel, bool enable, uint16_t value);
  /// The flicker detector's report: its status, two values, their count and three more words.
  int FlickerDetectionResultSet(uint64_t channel, uint32_t status, const int32_t* values,
                                int32_t count, uint32_t first, uint32_t second, uint32_t third);

  /// Per use case, 1 for each channel that it runs.
  static const uint8_t channelTable[kAWBUseCases][kAWBMaxChannels];
  static const vrm::sCFSMElem m_staAWBFSMDefinition[];
  static const sSlaveCameraColorConfig slaveCameraColorConfigDefault;

  /// The channel's state, or null for one that the use case leaves inactive.
  sAWBChannelState* State(uint64_t channel) const {
    return channel < channels_ ? state_[channel] : nullptr;
  }

 protected:
  void Started() override;
  void Stopped() override;
  void ChannelStarted(uint64_t channel) override;
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) override;

 private:
  friend struct sAWBChannelState;

  /// One command: its handler and what the record must hold.
  struct sCommandRow {
    int (CAWBOrvak::*handler)(uint64_t channel, void* record);
    uint32_t argumentBytes;
    bool pointer;  // refers to the sender's memory: always runs at once
  };
  static const sCommandRow kCommands[awb_cmd::kLastCode + 1];
  static void RunQueued(void* filter, uint64_t type, uint64_t length, void* record);
  void Refuse(int status = -1);
  /// The active channels' states: every one for a filter-wide command.
  template <typename Function>
  void ForEachActive(Function function);

  bool RequestOutputBuffer(uint64_t channel);
  void ChannelCleanUp(uint64_t channel);
  void ReleaseHeld(sAWBChannelState& s, unsigned input);
  sMetaData* FrameMeta(const sAWBChannelState& s) const;
  std::span<uint8_t> HostBlock(const sAWBChannelState& s) const;
  /// The scene classifier's fresh result for the frame's camera, as a hint to the engine.
  void SceneHint(sAWBChannelState& s, const sMetaData& meta);
  /// The newest faces of the frame's camera, in pixels of the face detector's frame, to the engine.
  void ProcessFDInput(sAWBChannelState& s, const sMetaData& meta);
  void TakeStatistics(sAWBChannelState& s);
  void Process(sAWBChannelState& s);
  void Results(sAWBChannelState& s, sMetaData& meta);
  /// For each other camera of the channel's session, the gains that render this channel's white
  /// point, into the channel's result and the host's slave list.
  void ProcessMatchingSlaveCameraAWBParam(uint64_t channel, sAWBMetaData* out,
                                          sCIspMetaDataSharedAWB* shared);
  void BuildOutputMessage(vrm::CBuffer* buffer);
  void Post(uint64_t channel, eCAWBOutput output);

  // The command handlers.
  int CmdReset(uint64_t channel, void* record);
  int CmdUpdateSuspend(uint64_t channel, void* record);
  int CmdUpdateResume(uint64_t channel, void* record);
  int CmdPropertyWrite(uint64_t channel, void* record);
  int CmdPropertyRead(uint64_t channel, void* record);
  int CmdManualCCTSet(uint64_t channel, void* record);
  int CmdCurrentCCTGet(uint64_t channel, void* record);
  int CmdManualCCTRangeGet(uint64_t channel, void* record);
  int CmdManualWBGainSet(uint64_t channel, void* record);
  int CmdManualColorCalGainSet(uint64_t channel, void* record);
  int CmdPreflashRunCntSet(uint64_t channel, void* record);
  int CmdGainsUnderFlashSet(uint64_t channel, void* record);
  int CmdGainBiasSet(uint64_t channel, void* record);
  int CmdHRParamSet(uint64_t channel, void* record);
  int CmdCSC2ConfigUpdate(uint64_t channel, void* record);
  int CmdSlaveCameraColorConfigSet(uint64_t channel, void* record);
  int CmdBracketingParamsSet(uint64_t channel, void* record);
  int CmdManual2ndGainSet(uint64_t channel, void* record);
  int CmdCurrent2ndGainGet(uint64_t channel, void* record);
  int CmdHRUpdateSuspend(uint64_t channel, void* record);
  int CmdHRUpdateResume(uint64_t channel, void* record);
  int CmdMultiCamSessionSet(uint64_t channel, void* record);
  int CmdSensorCalBiasSet(uint64_t channel, void* record);
  int CmdSchemeSet(uint64_t channel, void* record);
  int CmdSchemeGet(uint64_t channel, void* record);
  int CmdHistogramWeightSet(uint64_t channel, void* record);
  int CmdCSCConfigUpdate(uint64_t channel, void* record);
  int CmdColorHistConfigUpdate(uint64_t channel, void* record);
  int CmdProjectionPointSet(uint64_t channel, void* record);
  int CmdDaylightProjectionPointSet(uint64_t channel, void* record);
  int CmdHistogramXToCCTLutSet(uint64_t channel, void* record);
  int CmdCCM2DCoefficientSet(uint64_t channel, void* record);
  int CmdPreCCMGainGet(uint64_t channel, void* record);
  int CmdCCMGet(uint64_t channel, void* record);
  int CmdTemporalCoherenceFilterSet(uint64_t channel, void* record);
  int CmdPostTintParamSet(uint64_t channel, void* record);
  int CmdMixLightingXLocSet(uint64_t channel, void* record);
  int CmdMixLightingCCMSet(uint64_t channel, void* record);
  int CmdTileStatsYThresholdSet(uint64_t channel, void* record);
  int CmdRatioSpace2ndGainThresholdSet(uint64_t channel, void* record);
  int CmdHistogramTrimFilterVSet(uint64_t channel, void* record);
  int CmdHistogramTrimFilterHSet(uint64_t channel, void* record);
  int CmdHistogramTrimScaleProfileSet(uint64_t channel, void* record);
  int CmdSensorClockFreqSet(uint64_t channel, void* record);
  int CmdCCMLuxClipSet(uint64_t channel, void* record);
  int CmdCCMDesatThresholdSet(uint64_t channel, void* record);
  int CmdPFMixThresholdSet(uint64_t channel, void* record);
  int CmdFDAWBEnableSet(uint64_t channel, void* record);
  int CmdSkinToWhiteLutSet(uint64_t channel, void* record);
  int CmdCalibrationMatrixGet(uint64_t channel, void* record);
  int CmdLowLightWPBlendingSet(uint64_t channel, void* record);
  int CmdUnlockWPEnableSet(uint64_t channel, void* record);
  int CmdFlashProjectionConfigSet(uint64_t channel, void* record);
  int CmdRgbColorspaceSet(uint64_t channel, void* record);
  int CmdRgbColorspaceGet(uint64_t channel, void* record);
  int CmdSlaveCameraColorMatchingModelSet(uint64_t channel, void* record);
  int CmdSlaveCameraListColorMatchingModelSet(uint64_t channel, void* record);
  int CmdSensorCalBiasChannelSet(uint64_t channel, void* record);
  int CmdFlickerDetectionResultSet(uint64_t channel, void* record);
  int CmdSetFileVersionUpdate(uint64_t channel, void* record);
  int CmdSpatialCCMEnableSet(uint64_t channel, void* record);
  int CmdFlickerAWBEnableSet(uint64_t channel, void* record);
  int CmdSnowSceneProjectionPointSet(uint64_t channel, void* record);
  int CmdMultiSensorColorCalAbsSet(uint64_t channel, void* record);
  int CmdStableGet(uint64_t channel, void* record);
  int CmdSensorCalIdealChannelSet(uint64_t channel, void* record);
  int CmdCCMStrengthTuningTableSet(uint64_t channel, void* record);
  int CmdCCMDesatForSkinEnableSet(uint64_t channel, void* record);

  const eAWBMultiChUseCase useCase_;
  sAWBChannelState* state_[kAWBMaxChannels] = {};
  sAWBChannelOutput* output_[kAWBMaxChannels] = {};
  uint32_t lastSequence_ = 0;  // 24 bits, filter-wide
  int status_ = 0;             // a handler's refusal, reported to its sender
};

}  // namespace irisk
