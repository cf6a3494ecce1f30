// The exposure filter's commands: one row per command number, the processor that picks the row,
// and the handlers of the exposure's settings, sequences and sessions (the metering, flicker and
// face commands have a file of their own). A command for a channel the filter does not serve, an
// unknown number, a record too short for its arguments and a handler's refusal all reach the
// sender as -1, and a getter then leaves its outputs alone.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "irisk/drivers/board/board_identity.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/CAEOrvak.h"
#include "irisk/exposure/CFlickerDetection.h"
#include "irisk/exposure/ae_orvak_handlers.h"
#include "irisk/exposure/ae_results.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// The record's bytes before the arguments: the channel, the run-now flag and the reserved word.
constexpr uint64_t kRecordHead = offsetof(sChannelCommand<sNoArguments>, reserved) + 4;
// PropertyWrite settles these ids in the filter itself, so it answers them even when the channel
// has no engine. Ids not named in its switch are passed on to the engine.
constexpr uint32_t kPropertyRatio = 271;
constexpr uint32_t kPropertyBiasMode = 270;
constexpr uint32_t kPropertyIntermediateGain = 273;
using ae_handlers::Args;
using ae_handlers::kRefused;

// The frequency sits in the upper sixteen bits: 0x3C is 60, and 0x3C0000 is 60 * 65536. Reset
// starts each channel from this value.
constexpr uint32_t kFlicker60 = 0x3C0000;

}  // namespace

// Command supplies only the size of the arguments, Handler only the function, and the two names
// may differ, as in the AGCGet row. A row whose arguments carry a pointer into the sender's memory
// needs now set, because that memory may be gone by the time a queued record is run.
#define ROW(Command, Handler, now) \
  { &CAEOrvak::Cmd##Handler, sizeof(ae_cmd::Command::Arguments), now }
// With zero argument bytes, a record that holds just the head passes the size check in
// CmdProcessor.
#define ROW_NONE(Handler, now) \
  { &CAEOrvak::Cmd##Handler, 0, now }
// Keeps the place of a number without a handler. CmdProcessor sees the null handler and treats the
// number as unknown.
#define NO_ROW \
  { nullptr, 0, false }

// The position in the table is the command number: Reset is 0, ConvergenceSpeedGet is 7, and the
// two empty rows after it make StabilityToUnstableSet 10. Inserting or dropping a row shifts all
// later commands to the wrong handler without a compile error, so a number that falls out of use
// must leave a NO_ROW behind.
const CAEOrvak::sCommandRow CAEOrvak::kCommands[kAELastCommand + 1] = {
    ROW_NONE(Reset, false),
    ROW_NONE(UpdateSuspend, true),  // may keep its sender waiting for the lock
    ROW_NONE(UpdateResume, false),
    ROW(PropertyWrite, PropertyWrite, false),
    ROW(PropertyRead, PropertyRead, false),
    ROW(ProcessFreqSet, ProcessFreqSet, false),
    ROW(ConvergenceSpeedSet, ConvergenceSpeedSet, false),
    ROW(ConvergenceSpeedGet, ConvergenceSpeedGet, false),
    NO_ROW,
    NO_ROW,  // 8, 9
    ROW(StabilityToUnstableSet, StabilityToUnstableSet, false),
    ROW(StabilityToUnstableGet, StabilityToUnstableGet, false),
    ROW(StabilityToStableSet, StabilityToStableSet, false),
    ROW(StabilityToStableGet, StabilityToStableGet, false),
    ROW(OutlierClipCountSet, OutlierClipCountSet, false),
    ROW(OutlierClipCountGet, OutlierClipCountGet, false),
    ROW(ExposureBiasSet, ExposureBiasSet, false),
    ROW(ExposureBiasGet, ExposureBiasGet, false),
    ROW(PreFrameSet, PreFrameSet, false),
    ROW(PreFrameGet, PreFrameGet, false),
    ROW(MaxIntegrationTimeSet, MaxIntegrationTimeSet, false),
    ROW(MaxIntegrationTimeGet, MaxIntegrationTimeGet, false),
    ROW(GainCapSet, GainCapSet, false),
    ROW(GainCapGet, GainCapGet, false),
    NO_ROW,  // 24: the base's AGC setter
    ROW(AGCGet, AGcGet, false),
    ROW(InitialEITSet, InitialEITSet, false),
    ROW(TargetBrightnessSet, TargetBrightnessSet, false),
    ROW(ConvSpeedSet, ConvSpeedSet, false),
    ROW(VirtualFrameSizeSet, VirtualFrameSizeSet, false),
    ROW(AGCsSet, AGCsSet, false),
    ROW(VirtualFrameOffsetsSet, VirtualFrameOffsetsSet, false),
    ROW(MinimumEITSet, MinimumEITSet, false),
    ROW(FlickerDetectionDataSet, FlickerDetectionDataSet, false),
    ROW(MainFlashParamsSet, MainFlashParamsSet, false),
    ROW_NONE(Configure, false),
    ROW(EITBoundariesSet, EITBoundariesSet, false),
    ROW(EITBoundariesUpdate, EITBoundariesUpdate, false),
    ROW(ControlParamGet, ControlParamGet, true),
    ROW(LuxCalcParamsSet, LuxCalcParamsSet, false),
    ROW(BracketingParamsSet, BracketingParamsSet, true),
    ROW(TargetBrightnessGet, TargetBrightnessGet, false),
    ROW(ManualFlashExposureSet, ManualFlashExposureSet, false),
    ROW(MainFlashParamsGet, MainFlashParamsGet, false),
    ROW(ContextSwitchConfig, ContextSwitchConfig, false),
    ROW(ConvergeAndSaveAEParams, ConvergeSaveAEParam, true),  // may keep its sender waiting
    ROW(IntegrationTimeSet, IntegrationTimeSet, false),
    ROW(GainSet, GainSet, false),
    ROW(ManualModeSet, ManualModeSet, false),
    ROW(GainCapMinSet, GainCapMinSet, false),
    ROW(GainCapMinGet, GainCapMinGet, false),
    ROW(GainCapInIntegrationSet, GainCapInIntegrationSet, false),
    ROW(GainCapInIntegrationGet, GainCapInIntegrationGet, false),
    ROW(GainCapMinOffExpTimeSet, GainCapOffExpTimeSet, false),
    ROW(GainCapMinOffExpTimeGet, GainCapOffExpTimeGet, false),
    ROW(OperationModeSet, OperationModeSet, false),
    ROW(OperationModeGet, OperationModeGet, false),
    ROW(PanoAELimitSet, PanoAELimitSet, false),
    ROW(EVMinusMinMaxSet, EVMinusMinMaxSet, false),
    ROW(EVMinusMinMaxGet, EVMinusMinMaxGet, false),
    ROW(ExpGainTableSet, ExpGainTableSet, true),
    ROW(ExpGainTableGet, ExpGainTableGet, true),
    NO_ROW,
    NO_ROW,
    NO_ROW,
    NO_ROW,  // 62-65: the infrared filter's
    ROW(StableGet, StableGet, false),
    ROW(SlowSyncFlashSet, SlowSyncFlashSet, false),
    ROW(SlowSyncFlashGet, SlowSyncFlashGet, false),
    ROW(StageDetectEnableSet, StageDetectEnableSet, false),
    ROW(StageDetectEnableGet, StageDetectEnableGet, false),
    ROW(FdaeWeightMultiplierSet, FdaeWeightMultiplierSet, false),
    NO_ROW,  // 72: the infrared filter's
    ROW(UnifiedBracketingParamsSet, UnifiedBracketingParamsSet, true),
    ROW(ConfigurationInfoSet, ConfigurationInfoSet, false),
    ROW(MultiCamSessionSet, MultiCamSessionSet, false),
    ROW(MultiChUnifiedBracketingParamsSet, MultiChUnifiedBracketingParamsSet, true),
    ROW(UpdateSuspendAutoResume, SuspendAutoResume, true),  // may keep its sender waiting
    ROW(suspendMaskGet, autoSuspendMaskGet, false),
    ROW(ManualExposureGainSet, ExposureGainSet, false),
    ROW(DynamicSceneMeteringConfigSet, DynamicSceneMeteringConfigSet, false),
    ROW_NONE(DynamicSceneMeteringStart, false),
    ROW_NONE(DynamicSceneMeteringStop, false),
    ROW(TileWeightsSet, TileWeightsSet, true),
    ROW(MeteringModeSet, MeteringModeSet, false),
    ROW(WindowWeightSet, WindowWeightSet, false),
    ROW(FlickerFreqSet, FlickerFreqSet, false),
    ROW(MaxFrameRateGainLimitSet, MaxFrameRateGainLimitSet, false),
    ROW(MaxFrameRateGainLimitGet, MaxFrameRateGainLimitGet, false),
    ROW(TilesMatrixMetaDataEnable, TilesMatrixMetaDataEnable, false),
    ROW(BinningGainLuxThresholdSet, BinningGainLuxThresholdSet, false),
    ROW(PseudoYWeightSet, PseudoYWeightSet, false),
    ROW(FDMeteringConfigSet, FDMeteringConfigSet, false),
    ROW(FDMeteringConfigGet, FDMeteringConfigGet, true),  // fills the sender's record
    ROW(GainConvergenceNormalizationSet, GainConvergenceNormalizationSet, false),
    ROW(GainConvergenceNormalizationGet, GainConvergenceNormalizationGet, false),
    ROW(MaxDGSet, MaxDGSet, false),
    ROW(FlickerDetecionTuningParamsSet, FlickerDetecionTuningParamsSet, false),
    ROW(ContextSwitchTransitionPointSet, ContextSwitchTransitionPointSet, false),
    ROW(AeBodytectionSet, AeBodytectionSet, false),
};

#undef ROW
#undef ROW_NONE
#undef NO_ROW

// Checks run from the cheapest to the most specific: the head must be there before its channel is
// read, the channel must have a record before the type is looked up, and the type must have a row
// before its argument size is known. The handlers rely on this and use the channel's record and
// their arguments without checking them again.
int CAEOrvak::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) {
  // A refusal reaches a waiting sender as the status of its command.
  auto refuse = [this]() {
    CmdAcknowledge(CmdDeferringRequest(), kRefused);
    return kRefused;
  };
  if (length < kRecordHead) {
    return refuse();
  }
  auto* head = static_cast<sChannelCommand<sNoArguments>*>(record);
  // The top bit of a 32-bit channel word is not part of the channel number and is dropped before
  // the comparison.
  const uint64_t asked = head->channel & 0x7FFFFFFF;
  // A channel past the end is moved to the last one instead of being refused: with two channels, a
  // command for channel 5 goes to channel 1 and is logged.
  const uint64_t channel = std::min<uint64_t>(channels_ - 1, asked);
  if (channel != asked) {
    vrm::CLogger::Log("%s: command %zu for channel %zu goes to channel %zu\n", Name(),
                      static_cast<size_t>(type), static_cast<size_t>(asked),
                      static_cast<size_t>(channel));
  }
  // The corrected number is written back because RunQueued later reads the channel from the record
  // and does no clamping of its own.
  head->channel = channel;
  if (Rec(channel) == nullptr) {
    VRM_ERROR("%s: command (%zu) send to wrong channel %zu\n", Name(), static_cast<size_t>(type),
              static_cast<size_t>(channel));
    return refuse();
  }
  // The bound is tested first, since the second half of the condition indexes the table with type.
  if (type > static_cast<uint64_t>(kAELastCommand) || kCommands[type].handler == nullptr) {
    VRM_ERROR("%s: Unknown command (%zu)", Name(), static_cast<size_t>(type));
    return refuse();
  }
  // A getter's sender may pass the bare head as length and offer the space for the answer as room,
  // so the larger of the two counts. For eight argument bytes, a length of kRecordHead with a room
  // of kRecordHead + 8 is accepted.
  if (std::max(length, room) < kRecordHead + kCommands[type].argumentBytes) {
    return refuse();
  }
  // A command that refers to its sender's memory, or may keep its sender waiting, runs now.
  if (head->applyNow != 0 || kCommands[type].now) {
    if ((this->*kCommands[type].handler)(channel, record) != 0) {
      return refuse();
    }
    // Success is returned without an acknowledgement here, which leaves a handler such as
    // ConvergeSaveAEParam free to take the waiting request and have it answered later.
    return 0;
  }
  return CmdRunOrDefer(type, length, room, record, false, &RunQueued);
}

// Runs a record that CmdProcessor has already checked for size, type and channel. The channel's
// record is looked up once more because time has passed since that check.
void CAEOrvak::RunQueued(void* filter, uint64_t type, uint64_t, void* record) {
  // Its sender has been answered already: a refusal here only leaves things as they were.
  auto* self = static_cast<CAEOrvak*>(static_cast<vrm::CIOObject*>(filter));
  const uint64_t channel = static_cast<sChannelCommand<sNoArguments>*>(record)->channel;
  if (self->Rec(channel) != nullptr) {
    (self->*kCommands[type].handler)(channel, record);
  }
}

// Brings the channel back to its starting values: stopped, unlocked, in no session, with no output
// and no frame held. It succeeds without an engine too, so a channel can be reset before one is
// attached.
HANDLER(Reset) {
  sCAEDesc& d = DESC;
  sCAERec& r = REC;
  d.flashParams[0] = 2;
  d.flashParams[1] = 6;
  d.flashParams[2] = 2;
  d.flashParams[3] = 6;
  d.preflashRef = 0x100;
  d.preflashRef2 = 256;
  d.flickerFreq = kFlicker60;
  d.lastFrameValid = 1;
  d.stableMinFrames = 0;
  d.stableMaxFrames = 0;
  d.bktIndex = 0;
  d.bktBatchEnd = 0;
  ReleaseFrame(d);
  d.waitBktLast = 0;
  d.fullUpdateNext = 0;
  d.photometerFlickerFreq = 0;
  d.hostFlickerFreq = 0;
  d.intermediateGainEnable = 0;
  d.configInfo = 0;
  d.updatePending = 0;
  r.stopped = 1;
  r.locked = 0;
  // Leaving the session also takes the channel out of the group whose readout offsets
  // SetReadoutOffsets works out together.
  r.sessionId = kNoSession;
  r.pOutMeta = nullptr;
  r.hasOutput = 0;
  if (r.pOutBuf != nullptr) {
    // The field is emptied before the buffer is released, so it never points at a buffer already
    // given back, and a second Reset finds null and releases nothing twice.
    std::exchange(r.pOutBuf, nullptr)->Release();
  }
  // A zero clock marks the timing as not set. SetReadoutOffsets passes over such a channel until
  // EITBoundariesSet gives it a clock again.
  r.sensor.pixelClock = 0;
  if (r.pEngine != nullptr) {
    r.pEngine->Initialize();
  }
  return 0;
}

HANDLER(UpdateSuspend) { return UpdateSuspendHelper(this, channel); }

HANDLER(UpdateResume) {
  Resume(channel);
  return 0;
}

// The filter's own properties return before the engine is asked for. Only the ids left over need
// an engine and are refused without one.
HANDLER(PropertyWrite) {
  const sPropertyArgs& a = Args<ae_cmd::PropertyWrite>(record);
  sCAERec& r = REC;
  switch (a.id) {
    case kPropertyIntermediateGain:
      DESC.intermediateGainEnable = a.value != 0;
      return 0;
    case kPropertyRatio: {
      // The value is a fraction with eight binary places: 256 is 1.0 and 384 is 1.5.
      const float ratio = static_cast<float>(a.value) / 256.0f;
      // Channel 0 is the reference and stays at 1.0 whatever is sent. A value of 384 sent to
      // channel 0 therefore lands as 1.5 on channel 1, while 256 leaves channel 1 with the ratio
      // it had.
      if (channel == 0) {
        r.sensor.nominalRatio = 1.0f;
        r.sensor.effectiveRatio = 1.0f;
        if (a.value != 256 && m_ppRec[1] != nullptr) {
          m_ppRec[1]->sensor.nominalRatio = ratio;
          m_ppRec[1]->sensor.effectiveRatio = ratio;
        }
      } else {
        r.sensor.nominalRatio = ratio;
        r.sensor.effectiveRatio = ratio;
      }
      return 0;
    }
    case kPropertyBiasMode:
      r.biasMode = a.value != 0;
      return 0;
    case kAEPropertyStreamParked:
      r.parked = a.value != 0;
      return 0;
    default:
      break;
  }
  ENGINE_OR_REFUSE;
  e.PropertyWrite(a.id, a.value);
  return 0;
}

// The bias mode lives in the channel's record, so it can be read without an engine. The value
// comes back as 0 or 1, since PropertyWrite stores only whether it was nonzero.
HANDLER(PropertyRead) {
  sPropertyArgs& a = Args<ae_cmd::PropertyRead>(record);
  if (a.id == kPropertyBiasMode) {
    a.value = REC.biasMode;
    return 0;
  }
  ENGINE_OR_REFUSE;
  e.PropertyRead(a.id, &a.value);
  return 0;
}

// The value belongs to the whole filter, not to the channel the command names.
HANDLER(ProcessFreqSet) {
  processFrequency_ = Args<ae_cmd::ProcessFreqSet>(record).value;
  return 0;
}

HANDLER(ConvergenceSpeedSet) {
  ENGINE_OR_REFUSE;
  const sAEConvergenceSpeedArgs& a = Args<ae_cmd::ConvergenceSpeedSet>(record);
  e.gainConvSpeedL2S = a.gainConvSpeedL2S;
  e.gainConvSpeedS2L = a.gainConvSpeedS2L;
  // Both speeds are packed in one word, L2S in the low byte and S2L in the high one: 0x10 and 0x20
  // give 0x2010. It must be updated together with the two fields above, or the saved pair no
  // longer matches them.
  e.savedGainConvSpeeds = static_cast<uint16_t>(a.gainConvSpeedL2S | a.gainConvSpeedS2L << 8);
  return 0;
}

HANDLER(ConvergenceSpeedGet) {
  ENGINE_OR_REFUSE;
  sAEConvergenceSpeedArgs& a = Args<ae_cmd::ConvergenceSpeedGet>(record);
  a.gainConvSpeedL2S = e.gainConvSpeedL2S;
  a.gainConvSpeedS2L = e.gainConvSpeedS2L;
  return 0;
}

// The engine's plain setters and getters of one value.
#define SET_PTR(Name, Command, Call)              \
  HANDLER(Name) {                                 \
    ENGINE_OR_REFUSE;                             \
    e.Call(&Args<ae_cmd::Command>(record).value); \
    return 0;                                     \
  }
// The expansion is the same as that of SET_PTR. The separate name shows the direction: here the
// engine writes through the pointer, straight into the sender's record.
#define GET_PTR(Name, Command, Call)              \
  HANDLER(Name) {                                 \
    ENGINE_OR_REFUSE;                             \
    e.Call(&Args<ae_cmd::Command>(record).value); \
    return 0;                                     \
  }
// For engine calls that take the value itself and not its address.
#define SET_VAL(Name, Command, Call)             \
  HANDLER(Name) {                                \
    ENGINE_OR_REFUSE;                            \
    e.Call(Args<ae_cmd::Command>(record).value); \
    return 0;                                    \
  }

// In each line the first name must match the handler in kCommands, the second picks the type of
// the arguments, and the third is the engine's method. The first two differ where the row's names
// do, as with GainCapOffExpTimeSet and GainCapMinOffExpTimeSet.
SET_PTR(StabilityToUnstableSet, StabilityToUnstableSet, SetStabilityToUnstable)
GET_PTR(StabilityToUnstableGet, StabilityToUnstableGet, GetStabilityToUnstable)
SET_PTR(StabilityToStableSet, StabilityToStableSet, SetStabilityToStable)
GET_PTR(StabilityToStableGet, StabilityToStableGet, GetStabilityToStable)
SET_PTR(OutlierClipCountSet, OutlierClipCountSet, SetOutlierClipCount)
GET_PTR(OutlierClipCountGet, OutlierClipCountGet, GetOutlierClipCount)
GET_PTR(ExposureBiasGet, ExposureBiasGet, GetExposureBias)
SET_PTR(PreFrameSet, PreFrameSet, SetPreFrame)
GET_PTR(PreFrameGet, PreFrameGet, GetPreFrame)
SET_PTR(MaxIntegrationTimeSet, MaxIntegrationTimeSet, SetMaxIntegrationTime)
GET_PTR(MaxIntegrationTimeGet, MaxIntegrationTimeGet, GetMaxIntegrationTime)
SET_PTR(GainCapSet, GainCapSet, SetGainCap)
GET_PTR(GainCapGet, GainCapGet, GetGainCap)
GET_PTR(AGcGet, AGCGet, GetAGC)
SET_VAL(InitialEITSet, InitialEITSet, SetInitialEIT)
SET_VAL(TargetBrightnessSet, TargetBrightnessSet, SetTargetBrightness)
GET_PTR(TargetBrightnessGet, TargetBrightnessGet, GetTargetBrightness)
SET_VAL(MinimumEITSet, MinimumEITSet, SetMinimumEIT)
SET_VAL(ContextSwitchConfig, ContextSwitchConfig, ConfigureContextSwitch)
SET_VAL(GainSet, GainSet, SetGain)
SET_VAL(ManualModeSet, ManualModeSet, SetManualMode)
GET_PTR(GainCapMinGet, GainCapMinGet, GetGainCapMin)
SET_PTR(GainCapInIntegrationSet, GainCapInIntegrationSet, SetMaxGainCapInIntegration)
SET_PTR(GainCapOffExpTimeSet, GainCapMinOffExpTimeSet, SetMinEITwGainCapInMicroSec)
SET_VAL(SlowSyncFlashSet, SlowSyncFlashSet, SetSlowSyncFlash)
SET_PTR(MaxFrameRateGainLimitSet, MaxFrameRateGainLimitSet, SetMaxFrameRateGainLimit)
GET_PTR(MaxFrameRateGainLimitGet, MaxFrameRateGainLimitGet, GetMaxFrameRateGainLimit)
SET_VAL(TilesMatrixMetaDataEnable, TilesMatrixMetaDataEnable, EnableTilesMatrixMetaData)
SET_VAL(GainConvergenceNormalizationSet, GainConvergenceNormalizationSet,
        SetGainConvergenceNormalization)
GET_PTR(GainConvergenceNormalizationGet, GainConvergenceNormalizationGet,
        GetGainConvergenceNormalization)
SET_VAL(ContextSwitchTransitionPointSet, ContextSwitchTransitionPointSet,
        SetContextSwitchTransitionPoint)

#undef SET_PTR
#undef GET_PTR
#undef SET_VAL

HANDLER(ExposureBiasSet) {
  ENGINE_OR_REFUSE;
  const sAEExposureBiasArgs& a = Args<ae_cmd::ExposureBiasSet>(record);
  e.SetExposureBias(a.bias, a.aux, REC.locked != 0);
  // Kept because ConvergeSaveAEParam later puts the bias back to 256 and has to pass the same aux
  // value along.
  DESC.biasAux = a.aux;
  // While a channel is marked for automatic suspension the bias still reaches the engine, but it
  // is not flagged as pending.
  if (m_autoSuspendMask == 0) {
    DESC.expBiasPending = 1;
  }
  return 0;
}

// Returning 0 keeps senders of this command from seeing a refusal, although nothing is changed.
HANDLER(ConvSpeedSet) {
  vrm::CLogger::Log("%s: ch %zu convergence speeds taken, not used\n", Name(),
                    static_cast<size_t>(channel));
  return 0;
}

// All four words go to the engine, and the first three are also copied to the saved parameters.
// Those copies must follow the engine, so that a later restore does not bring back an older frame
// size.
HANDLER(VirtualFrameSizeSet) {
  ENGINE_OR_REFUSE;
  const sAEFourWordsArgs& a = Args<ae_cmd::VirtualFrameSizeSet>(record);
  e.SetVirtualFrameSize(a.words[0], a.words[1], a.words[2], a.words[3]);
  sCAERec& r = REC;
  r.savedParams.virtFrmHeight = a.words[0];
  r.savedParams.maxVirtFrmHeight = a.words[1];
  r.savedParams.vFrameSize = a.words[2];
  // Only a locked channel is marked for restoring. Unlocked, the copies are merely kept up to
  // date.
  if (r.locked != 0) {
    r.savedParams.restore = 1;
  }
  return 0;
}

HANDLER(AGCsSet) {
  ENGINE_OR_REFUSE;
  const auto& a = Args<ae_cmd::AGCsSet>(record);
  e.SetAGCs(a.first, a.second);
  return 0;
}

HANDLER(VirtualFrameOffsetsSet) {
  ENGINE_OR_REFUSE;
  const auto& a = Args<ae_cmd::VirtualFrameOffsetsSet>(record);
  e.SetVirtualFrameOffsets(a.first, a.second);
  return 0;
}

HANDLER(FlickerDetectionDataSet) {
  ENGINE_OR_REFUSE;
  const auto& a = Args<ae_cmd::FlickerDetectionDataSet>(record);
  e.SetFlickerDetectionData(a.first, a.second);
  return 0;
}

HANDLER(MainFlashParamsSet) {
  // The preflash phases' frame counts are the filter's.
  const sAEMainFlashParams& a = Args<ae_cmd::MainFlashParamsSet>(record);
  for (unsigned k = 0; k < 4; ++k) {
    DESC.flashParams[k] = a.preflashFrames[k];
  }
  // The counts above are kept even without an engine, and the command still succeeds.
  if (REC.pEngine != nullptr) {
    REC.pEngine->SetMainFlashParamsSet(&a);
  }
  return 0;
}

// The engine fills the record first and the filter's frame counts are written over it afterwards.
// In the other order the engine's copy could replace the counts that the filter works with.
// Without an engine only the four counts are written.
HANDLER(MainFlashParamsGet) {
  sAEMainFlashParams& a = Args<ae_cmd::MainFlashParamsGet>(record);
  if (REC.pEngine != nullptr) {
    REC.pEngine->GetMainFlashParams(&a);
  }
  for (unsigned k = 0; k < 4; ++k) {
    // The counts are held in a wider type than the record offers. A count of 300 is reported as
    // 255, where a bare cast would turn it into 44.
    a.preflashFrames[k] = static_cast<uint8_t>(std::min<uint32_t>(DESC.flashParams[k], 0xFF));
  }
  return 0;
}

HANDLER(Configure) {
  ENGINE_OR_REFUSE;
  e.Configure();
  return 0;
}

// Works out the readout offset, in lines, for the channel and for the cameras that share its
// session, and hands it to their engines. The group uses one common factor, chosen by its smallest
// readoutSelect, while clock, line length and alignment are each camera's own. With selects of
// 8000 and 7000 the minimum is 7000, so both cameras use 0.016086.
void CAEOrvak::SetReadoutOffsets(uint64_t channel) {
  sCAERec& r = REC;
  uint32_t m = r.sensor.readoutSelect & 0xFFFF;
  // A camera without a clock is left out, even the channel itself, and its previous offset stays.
  // The test for kNoSession is needed because cameras without a session share that value and would
  // otherwise count as one group.
  auto inGroup = [&](uint64_t j) {
    const sCAERec* o = m_ppRec[j];
    return o != nullptr && o->sensor.pixelClock != 0 &&
           (j == channel || (r.sessionId != kNoSession && o->sessionId == r.sessionId));
  };
  if (r.sessionId != kNoSession) {
    for (uint64_t j = 0; j < channels_; ++j) {
      if (j != channel && inGroup(j)) {
        m = std::min<uint32_t>(m, m_ppRec[j]->sensor.readoutSelect & 0xFFFF);
      }
    }
  }
  // The calling channel's readoutEnable decides for the whole group: if it is zero, the factor and
  // so the offsets of all cameras in the group become zero.
  const float factor = r.sensor.readoutEnable == 0 ? 0.0f : (m >= 7936 ? 0.0078f : 0.016086f);
  for (uint64_t j = 0; j < channels_; ++j) {
    if (!inGroup(j)) {
      continue;
    }
    sCAERec& o = *m_ppRec[j];
    // For a select of 8000, a clock of 600000000 and a line length of 6000 this is 0.0078 *
    // 600000000 / 6000, about 780 lines. A zero line length gives zero instead of a division by
    // zero.
    const float lines = o.sensor.lineLength != 0
                            ? factor * static_cast<float>(o.sensor.pixelClock) / o.sensor.lineLength
                            : 0.0f;
    // Converting a float outside the range of the integer is undefined, hence the clamp before the
    // cast. The limit also leaves room for the rounding below: 1.0e9 plus the largest int32_t
    // still fits in 32 bits.
    uint32_t offset = static_cast<uint32_t>(std::clamp(lines, 0.0f, 1.0e9f));
    const int32_t align = o.sensor.readoutAlign;
    // Without a positive alignment the offset is zero, which also keeps the division below from
    // dividing by zero.
    if (align <= 0) {
      offset = 0;
    } else {
      const uint32_t a = static_cast<uint32_t>(align);
      // Rounds up to a multiple of the alignment: about 780 lines with an alignment of 16 become
      // 784, and an offset that is already a multiple stays as it is.
      offset = (offset + a - 1) / a * a;
    }
    o.sensor.readoutOffset = offset;
    if (o.pEngine != nullptr) {
      o.pEngine->SetFixedSifrRDOffset(offset);
    }
  }
}

HANDLER(EITBoundariesSet) {
  ENGINE_OR_REFUSE;
  const sAEEITBoundariesArgs& a = Args<ae_cmd::EITBoundariesSet>(record);
  // The configuration number is checked before anything is written, so a refusal leaves the
  // previous timing whole.
  if (a.configuration >= kAESensorConfigs) {
    return kRefused;
  }
  const sEITParams& p = a.params;
  SensorConfigParams& s = REC.sensor;
  s.isPrimary = channel == 0;
  s.readoutSelect = p.readoutSelect;
  s.lineLength = static_cast<uint16_t>(p.lineLength);
  s.frameLength = p.frameLength;
  s.readoutEnable = p.readoutEnable;
  s.splitPDContext = p.splitPD;
  s.splitPDLineLength = static_cast<uint16_t>(p.splitPDLineLength);
  s.pixelClock = p.pixelClock;
  s.frameGranularity = static_cast<uint8_t>(p.frameGranularity);
  s.flagB = static_cast<uint8_t>(p.flagB);
  s.readoutAlign = p.readoutAlign;
  s.valueA = static_cast<int16_t>(p.valueA);
  s.valueB = p.valueB;
  s.valueC = p.valueC;
  const float clock = static_cast<float>(p.pixelClock);
  // Times are in microseconds: a line length of 6000 at a clock of 600000000 gives 10 us a line,
  // and 3000 such lines make a frame of 30000 us. A zero clock gives zero times. The length used
  // is the stored 16-bit one, not the wider argument.
  s.lineTimeUs = p.pixelClock != 0 ? static_cast<float>(s.lineLength) * 1.0e6f / clock : 0.0f;
  s.frameTimeUs = s.lineTimeUs * static_cast<float>(s.frameLength);
  s.lineTime4Us = 4.0f * s.lineTimeUs;
  if (s.splitPDContext != 0 && p.pixelClock != 0) {
    s.splitPDLineTimeUs = static_cast<float>(s.splitPDLineLength) * 1.0e6f / clock;
    s.splitPDFrameTimeUs = s.lineTimeUs * static_cast<float>(s.frameLength);
    s.splitPDLineTime4Us = 4.0f * s.splitPDLineTimeUs;
  } else {
    // Cleared so that the times of an earlier configuration with a split context do not live on in
    // the record.
    s.splitPDLineTimeUs = 0;
    s.splitPDFrameTimeUs = 0;
    s.splitPDLineTime4Us = 0;
  }
  e.SetEITBoundaries(a.configuration, &p);
  // Has to come after the record is filled, since it reads the clock, line length, select and
  // alignment from there. It may also change the offsets of other cameras in the session.
  SetReadoutOffsets(channel);
  return 0;
}

// Makes a configuration stored earlier by EITBoundariesSet the one in use. A number for which the
// engine has no boundaries is refused before the detector is touched.
HANDLER(EITBoundariesUpdate) {
  ENGINE_OR_REFUSE;
  const uint32_t configuration = Args<ae_cmd::EITBoundariesUpdate>(record).value;
  const sEITParams* p = e.GetEITBoundaries(configuration);
  if (p == nullptr) {
    return kRefused;
  }
  // The parameters are viewed as 32-bit words, copied with memcpy because reading the structure
  // through another pointer type would break the aliasing rules. Words 9 and 1 are picked by
  // position, so a change to the field order of sEITParams changes what the detector receives.
  uint32_t words[sizeof(sEITParams) / 4];
  std::memcpy(words, p, sizeof words);
  if (DESC.pFlicker != nullptr) {
    DESC.pFlicker->Config(words[9], words[1]);
  }
  return e.UpdateEITBoundaries(configuration) ? 0 : kRefused;
}

HANDLER(ControlParamGet) {
  ENGINE_OR_REFUSE;
  sAEControlParam* out = Args<ae_cmd::ControlParamGet>(record).value;
  if (out == nullptr) {
    return kRefused;
  }
  e.GetControlParam(out);
  // Written after the engine's call, because the flicker frequency reported is the filter's and
  // must not be overwritten by the engine's data.
  out->flickerFreq = DESC.flickerFreq;
  return 0;
}

HANDLER(LuxCalcParamsSet) {
  ENGINE_OR_REFUSE;
  e.SetLuxCalcParams(&Args<ae_cmd::LuxCalcParamsSet>(record));
  return 0;
}

// Collects a bracketing request from separate tables into the channel's record and starts the
// state machine on it. Outside the Running state, or with no frames asked for, the request is
// dropped and still answered with 0.
HANDLER(BracketingParamsSet) {
  const sAEBracketingArgs& a = Args<ae_cmd::BracketingParamsSet>(record);
  if (FSMState(channel) != Running || a.count == 0) {
    return 0;
  }
  // The request's tables and the result hold twelve frames: a longer run has no exposures for
  // its later frames, so it is refused rather than bracketed with what lies past the tables.
  if (a.count > kBracketFrames || a.perBracket == nullptr || a.focusDeltas == nullptr ||
      (a.flag != 0 && a.projection == nullptr)) {
    return kRefused;
  }
  sCAERec& r = REC;
  sAEBracketingParams& p = r.bkt.legacy;
  // Clears what an earlier request left, notably its projection table, which is not copied again
  // when the flag is zero.
  p = {};
  r.bkt.mode = a.mode;
  p.mode = a.mode;
  // Two values share one word: flags of 0x0103 give multiCamera 3 and manual 1.
  p.multiCamera = static_cast<uint8_t>(a.flags & 0xFF);
  p.manual = static_cast<uint8_t>(a.flags >> 8);
  p.flag = a.flag;
  p.maxIntegrationTime = a.maxIntegrationTime;
  // The low half is the gain and the high half the bias: 0x01000200 gives a maxGain of 512 and a
  // bias of 256.
  p.maxGain = static_cast<uint16_t>(a.gainAndBias & 0xFFFF);
  p.bias = static_cast<uint16_t>(a.gainAndBias >> 16);
  p.count = a.count;
  auto* bytes = reinterpret_cast<uint8_t*>(&p);
  // The tables are copied at full size whatever the count: 16 bytes for each of twelve frames
  // here, then 4 and 8 bytes a frame. A sender that brackets three frames must still supply tables
  // of twelve.
  std::memcpy(bytes + offsetof(sAEBracketingParams, perBracket), a.perBracket, 192);
  std::memcpy(bytes + offsetof(sAEBracketingParams, focusDeltas), a.focusDeltas, 48);
  if (a.flag != 0) {
    std::memcpy(bytes + offsetof(sAEBracketingParams, projection), a.projection, 96);
  }
  // Posted last, so that the request is complete before the state machine is told to start.
  vrm::CFSM::PostCallback(r.pFSM, EvBracketingStart);
  return 0;
}

HANDLER(UnifiedBracketingParamsSet) {
  const sAEUnifiedBracketingParams* p = Args<ae_cmd::UnifiedBracketingParamsSet>(record).value;
  if (p == nullptr) {
    return kRefused;
  }
  if (FSMState(channel) != Running || p->count == 0) {
    return 0;
  }
  if (p->count > kBracketFrames) {
    return kRefused;
  }
  sCAERec& r = REC;
  r.bkt.mode = p->mode;
  // The whole structure is copied, so the sender's memory is not needed once the command returns.
  r.bkt.unified = *p;
  vrm::CFSM::PostCallback(r.pFSM, EvBracketingStart);
  return 0;
}

HANDLER(MultiChUnifiedBracketingParamsSet) {
  const sAEMultiChUnifiedBracketingParams* p =
      Args<ae_cmd::MultiChUnifiedBracketingParamsSet>(record).value;
  if (p == nullptr) {
    return kRefused;
  }
  // Read once, so that the state in the log is the one the decision was based on.
  const int state = FSMState(channel);
  if (state != Running || p->count == 0 || p->channelCount == 0) {
    VRM_ERROR("%s: BKT not processed, AE state %d cnts %d %d.", Name(), state, p->count,
              p->channelCount);
    return 0;
  }
  // The result's 24 slots hold every camera's frames, at most three cameras and twelve frames;
  // and every camera named must be served.
  if (p->channelCount > kBracketChannels || p->count > kBracketFrames ||
      p->channelCount * p->count > 2 * kAEBracketSlots) {
    return kRefused;
  }
  // The count has been bounded above, so the loop stays within the blocks. One camera without a
  // record refuses the whole request before anything is stored.
  for (unsigned k = 0; k < p->channelCount; ++k) {
    if (Rec(p->blocks[k].channel) == nullptr) {
      return kRefused;
    }
  }
  sCAERec& r = REC;
  r.bkt.mode = p->mode;
  r.bkt.multiChannel = *p;
  vrm::CFSM::PostCallback(r.pFSM, EvBracketingStart);
  return 0;
}

HANDLER(ManualFlashExposureSet) {
  // Kept in the channel's record whether or not there is an engine to pass it to.
  REC.manualFlash = Args<ae_cmd::ManualFlashExposureSet>(record);
  if (REC.pEngine != nullptr) {
    REC.pEngine->SetManualFlashExposure(&REC.manualFlash);
  }
  return 0;
}

// Saves the exposure found without bias. If the channel is locked, biased or asked to be fast, it
// first has to converge again, and the sender's answer is put off until then; otherwise the
// parameters are stored at once.
HANDLER(ConvergeSaveAEParam) {
  ENGINE_OR_REFUSE;
  sCAEDesc& d = DESC;
  sCAERec& r = REC;
  const bool fast = Args<ae_cmd::ConvergeAndSaveAEParams>(record).value;
  uint16_t bias = 256;
  e.GetExposureBias(&bias);
  e.StoreAEParamsAmbient();
  // A bias of 256 is the neutral one. An unlocked channel with a bias of 384 converges first; with
  // 256 and no fast request it goes straight to the store below, as does a channel that is stopped
  // or not Running.
  if (r.stopped == 0 && FSMState(channel) == Running && (r.locked != 0 || fast || bias != 256)) {
    e.SetExposureBiasInternal(256, d.biasAux, r.locked != 0);
    e.fastConvergence = 1;
    d.stableMinFrames = 0;
    d.stableMaxFrames = fast ? 0 : 4;
    // Takes over the waiting sender's request, so the 0 returned below does not mean that the
    // convergence is finished. The request is stored and the timeout armed before the event is
    // posted, so both are in place when the state machine acts.
    d.convergeAck = CmdDeferringRequest();
    ArmLockTimeout();
    vrm::CFSM::PostCallback(r.pFSM, EvConvergeStart);
    return 0;
  }
  e.StoreAEParamsWithFlashOff();
  return 0;
}

HANDLER(IntegrationTimeSet) {
  ENGINE_OR_REFUSE;
  // The engine is also told whether the channel is stopped.
  e.SetIntegrationTime(Args<ae_cmd::IntegrationTimeSet>(record).value, REC.stopped != 0);
  return 0;
}

HANDLER(GainCapMinSet) {
  ENGINE_OR_REFUSE;
  e.SetGainCapMin(channel, &Args<ae_cmd::GainCapMinSet>(record).value);
  return 0;
}

HANDLER(GainCapInIntegrationGet) {
  ENGINE_OR_REFUSE;
  Args<ae_cmd::GainCapInIntegrationGet>(record).value = e.maxGainCapInIntegration;
  return 0;
}

HANDLER(GainCapOffExpTimeGet) {
  ENGINE_OR_REFUSE;
  Args<ae_cmd::GainCapMinOffExpTimeGet>(record).value = e.minEITwGainCapInMicroSec;
  return 0;
}

// The mode is kept both in the channel's record and in the engine, and the two must change
// together. The exposure in force at the switch becomes the new mode's reference, and an update is
// forced.
HANDLER(OperationModeSet) {
  ENGINE_OR_REFUSE;
  const eAEMode mode = Args<ae_cmd::OperationModeSet>(record).value;
  REC.operationMode = static_cast<uint32_t>(mode);
  e.aeMode = static_cast<uint32_t>(mode);
  e.forceUpdate = 1;
  e.aeModeReferenceEIT = e.currentEIT();
  return 0;
}

HANDLER(OperationModeGet) {
  ENGINE_OR_REFUSE;
  Args<ae_cmd::OperationModeGet>(record).value = static_cast<eAEMode>(e.aeMode);
  return 0;
}

HANDLER(PanoAELimitSet) {
  ENGINE_OR_REFUSE;
  const auto& a = Args<ae_cmd::PanoAELimitSet>(record);
  // The first value is the upper limit and the second the lower one.
  e.aeModeEVHigh = a.first;
  e.aeModeEVLow = a.second;
  return 0;
}

HANDLER(EVMinusMinMaxSet) {
  ENGINE_OR_REFUSE;
  const auto& a = Args<ae_cmd::EVMinusMinMaxSet>(record);
  e.EVMinusMinMaxSet(a.first, a.second);
  return 0;
}

HANDLER(EVMinusMinMaxGet) {
  ENGINE_OR_REFUSE;
  auto& a = Args<ae_cmd::EVMinusMinMaxGet>(record);
  e.EVMinusMinMaxGet(&a.first, &a.second);
  return 0;
}

HANDLER(ExpGainTableSet) {
  ENGINE_OR_REFUSE;
  const sAEExpGainTableArgs& a = Args<ae_cmd::ExpGainTableSet>(record);
  // The cast to unsigned lets one comparison catch negative types as well: -1 becomes 4294967295.
  // A count of zero may come with a null pointer, since no entry is then read.
  if (static_cast<uint32_t>(a.type) >= kAEExpGainTableTypes || a.count > kAEExpGainEntries ||
      (a.count != 0 && a.entries == nullptr)) {
    return kRefused;
  }
  e.ExposureGainTableSet(channel, a.type, a.count, a.entries, a.source);
  return 0;
}

HANDLER(ExpGainTableGet) {
  ENGINE_OR_REFUSE;
  sAEExpGainTableArgs& a = Args<ae_cmd::ExpGainTableGet>(record);
  if (static_cast<uint32_t>(a.type) >= kAEExpGainTableTypes || a.entries == nullptr) {
    return kRefused;
  }
  // Count and source come back in the record, but the entries are written to the sender's own
  // memory, which is why this row runs at once.
  e.ExposureGainTableGet(a.type, &a.count, a.entries, &a.source);
  return 0;
}

HANDLER(StableGet) {
  ENGINE_OR_REFUSE;
  auto& a = Args<ae_cmd::StableGet>(record);
  bool stable = false;
  bool over = false;
  bool under = false;
  e.GetStability(stable, over, under);
  a.first = stable;
  // The record gives under before over, while the engine's call takes them the other way round.
  a.second = under;
  a.third = over;
  return 0;
}

HANDLER(SlowSyncFlashGet) {
  ENGINE_OR_REFUSE;
  Args<ae_cmd::SlowSyncFlashGet>(record).value = e.GetSlowSyncFlash();
  return 0;
}

HANDLER(StageDetectEnableSet) {
  ENGINE_OR_REFUSE;
  e.StageDetectEnableSet(Args<ae_cmd::StageDetectEnableSet>(record).value != 0);
  return 0;
}

HANDLER(StageDetectEnableGet) {
  ENGINE_OR_REFUSE;
  Args<ae_cmd::StageDetectEnableGet>(record).value = e.StageDetectEnableGet() ? 1 : 0;
  return 0;
}

HANDLER(ConfigurationInfoSet) {
  ENGINE_OR_REFUSE;
  const sAEConfigurationInfoArgs& a = Args<ae_cmd::ConfigurationInfoSet>(record);
  // Blanking goes to the engine, while the flag stays with the filter until it is set again or
  // Reset clears it.
  e.SetSensorBlanking(a.blanking, 0);
  DESC.configInfo = a.flag;
  return 0;
}

// Sets the sessions of all the filter's cameras at once, so the channel in the head plays no part.
// The loop ends at the smaller of the channel count and the slots in the record, and channels
// without a record are passed over.
HANDLER(MultiCamSessionSet) {
  const sMultiCamSessionArgs& a = Args<ae_cmd::MultiCamSessionSet>(record);
  for (uint64_t j = 0; j < channels_ && j < kMultiCamSessionSlots; ++j) {
    if (m_ppRec[j] == nullptr) {
      continue;
    }
    m_ppRec[j]->sessionId = a.sessions[j];
    if (a.sessions[j] == kNoSession) {
      // A camera taken out of its session also loses its clock and so drops out of
      // SetReadoutOffsets until its boundaries are set anew.
      m_ppRec[j]->sensor.pixelClock = 0;
    }
  }
  return 0;
}

// Suspends the master and marks the slave in the mask. The cameras come from the arguments, not
// from the head's channel, so they need the checks that CmdProcessor made only for the head.
HANDLER(SuspendAutoResume) {
  const sAESuspendAutoResumeArgs& a = Args<ae_cmd::UpdateSuspendAutoResume>(record);
  vrm::CLogger::Log("%s:CmdSuspendAutoResume: autoSuspendMask 0x%x, masterCh %zu, slave %zu\n",
                    Name(), m_autoSuspendMask, static_cast<size_t>(a.master),
                    static_cast<size_t>(a.slave));
  // Both must be cameras of this filter, and two of them.
  if (a.master == a.slave || Rec(a.master) == nullptr || Rec(a.slave) == nullptr) {
    return kRefused;
  }
  m_masterCh = static_cast<uint8_t>(a.master);
  // Each slave has its own bit, added to those already set: slave 2 turns a mask of 0x2 into 0x6.
  // Master and mask are set before the suspension begins, so that they already hold while it runs.
  m_autoSuspendMask = static_cast<uint8_t>(m_autoSuspendMask | 1u << a.slave);
  return UpdateSuspendHelper(this, a.master);
}

HANDLER(autoSuspendMaskGet) {
  Args<ae_cmd::suspendMaskGet>(record).value = m_autoSuspendMask;
  return 0;
}

HANDLER(ExposureGainSet) {
  // Outside the Running state the values are dropped, and the sender still gets 0.
  if (FSMState(channel) != Running) {
    return 0;
  }
  const CAEManualExposureGainSet& a = Args<ae_cmd::ManualExposureGainSet>(record);
  // Stops the build if the arguments outgrow the space in the record, which the copy below would
  // otherwise overrun.
  static_assert(sizeof a <= sizeof REC.manual);
  std::memcpy(REC.manual, &a, sizeof a);
  // Raised only after the copy, so the flag never announces values that are not there yet.
  REC.manualPending = 1;
  return 0;
}

#undef HANDLER
#undef REC
#undef DESC
#undef ENGINE_OR_REFUSE

}  // namespace irisk
