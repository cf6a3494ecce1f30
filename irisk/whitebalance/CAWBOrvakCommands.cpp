// The white-balance filter's commands: one row per command number, the processor that picks the
// row, and the senders of the filter's own commands. A command for a channel that the use case
// leaves inactive, an unknown number, a record too short for its arguments and a handler's
// refusal all reach the sender as its status, and a getter then leaves its outputs alone.

#include <algorithm>
#include <cstring>

#include "base/bounds.h"
#include "irisk/whitebalance/CAWBOrvak.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// The record's bytes before the arguments: the channel, the run-now flag and the reserved word.
constexpr uint64_t kRecordHead = offsetof(sChannelCommand<sNoArguments>, reserved) + 4;

// The reference points into the record itself, not at a copy. A handler that answers a getter
// therefore writes its result through it, in place. Nothing is measured here: CmdProcessor has
// already compared the record's size with the row's argumentBytes before a handler runs.
template <typename Command>
typename Command::Arguments& Args(void* record) {
  return ArgumentsOf<Command>(record);
}

}  // namespace

// The command's name gives the argument size and the handler's name is pasted onto Cmd, so the two
// may differ. `pointer` must be true when the arguments hold an address in the sender's memory,
// because such a record cannot wait in a queue after the sender has gone on.
#define ROW(Command, Handler, pointer) \
  { &CAWBOrvak::Cmd##Handler, sizeof(awb_cmd::Command::Arguments), pointer }
// With zero argument bytes, a record that holds just the head is long enough.
#define ROW_NONE(Handler) \
  { &CAWBOrvak::Cmd##Handler, 0, false }
// The null handler is what CmdProcessor tests for, so a number without a command is refused, not
// called.
#define NO_ROW \
  { nullptr, 0, false }

// A row's position is its command number: ManualCCTSet must stay at index 6, right after the empty
// row for 5. A row added or dropped in the middle shifts all that follow it, and commands would
// then reach the wrong handlers with the wrong size check. Gaps in the numbering therefore need
// their NO_ROW entries.
const CAWBOrvak::sCommandRow CAWBOrvak::kCommands[awb_cmd::kLastCode + 1] = {
    ROW_NONE(Reset),
    ROW_NONE(UpdateSuspend),
    ROW_NONE(UpdateResume),
    ROW(PropertyWrite, PropertyWrite, false),
    ROW(PropertyRead, PropertyRead, false),
    NO_ROW,  // 5: the processing frequency, which this filter does not take
    ROW(ManualCCTSet, ManualCCTSet, false),
    ROW(CurrentCCTGet, CurrentCCTGet, false),
    ROW(ManualCCTRangeGet, ManualCCTRangeGet, false),
    ROW(ManualWBGainSet, ManualWBGainSet, false),
    ROW(ManualColorCalGainSet, ManualColorCalGainSet, false),
    NO_ROW,
    NO_ROW,
    NO_ROW,
    NO_ROW,
    NO_ROW,
    NO_ROW,
    NO_ROW,
    NO_ROW,  // 11-18
    ROW(PreflashRunCntSet, PreflashRunCntSet, false),
    ROW(GainsUnderFlashSet, GainsUnderFlashSet, false),
    ROW_NONE(GainBiasSet),  // nothing uses the gain bias
    ROW(BracketingParamsSet, BracketingParamsSet, false),
    NO_ROW,  // 23
    ROW(Manual2ndGainSet, Manual2ndGainSet, false),
    ROW(Current2ndGainGet, Current2ndGainGet, false),
    ROW_NONE(HRUpdateSuspend),
    ROW_NONE(HRUpdateResume),
    ROW_NONE(HRParamSet),  // nothing uses the HR parameters
    ROW(MultiCamSessionSet, MultiCamSessionSet, false),
    ROW(SensorCalBiasSet, SensorCalBiasSet, false),
    ROW(SchemeSet, SchemeSet, false),
    ROW(SchemeGet, SchemeGet, false),
    ROW(HistogramWeightSet, HistogramWeightSet, true),
    ROW(CSCConfigUpdate, CSCConfigUpdate, false),
    ROW(CSC2ConfigUpdate, CSC2ConfigUpdate, false),  // taken and not used
    ROW(ColorHistConfigUpdate, ColorHistConfigUpdate, false),
    ROW(ProjectionPointSet, ProjectionPointSet, true),
    ROW(DaylightProjectionPointSet, DaylightProjectionPointSet, true),
    ROW(HistogramXToCCTLutSet, HistogramXToCCTLutSet, true),
    ROW(CCM2DCoefficientSet, CCM2DCoefficientSet, true),
    ROW(PreCCMGainGet, PreCCMGainGet, false),
    ROW(CCMGet, CCMGet, false),
    ROW(TemporalCoherenceFilterSet, TemporalCoherenceFilterSet, false),
    ROW(PostTintParamSet, PostTintParamSet, true),
    ROW(MixLightingXLocSet, MixLightingXLocSet, false),
    ROW(MixLightingCCMSet, MixLightingCCMSet, false),
    ROW(TileStatsYThresholdSet, TileStatsYThresholdSet, false),
    ROW(RatioSpace2ndGainThresholdSet, RatioSpace2ndGainThresholdSet, false),
    ROW(HistogramTrimFilterVSet, HistogramTrimFilterVSet, false),
    ROW(HistogramTrimFilterHSet, HistogramTrimFilterHSet, false),
    ROW(HistogramTrimScaleProfileSet, HistogramTrimScaleProfileSet, true),
    ROW(SensorClockFreqSet, SensorClockFreqSet, false),
    ROW(CCMLuxClipSet, CCMLuxClipSet, false),
    ROW(CCMDesatThresholdSet, CCMDesatThresholdSet, false),
    ROW(PFMixThresholdSet, PFMixThresholdSet, false),
    ROW(FDAWBEnableSet, FDAWBEnableSet, false),
    ROW(SkinToWhiteLutSet, SkinToWhiteLutSet, true),
    ROW(CalibrationMatrixGet, CalibrationMatrixGet, false),
    ROW(LowLightWPBlendingSet, LowLightWPBlendingSet, false),
    ROW(UnlockWPEnableSet, UnlockWPEnableSet, false),
    ROW(FlashProjectionConfigSet, FlashProjectionConfigSet, true),
    ROW(RgbColorspaceSet, RgbColorspaceSet, false),
    ROW(RgbColorspaceGet, RgbColorspaceGet, false),
    ROW(SlaveCameraColorMatchingModelSet, SlaveCameraColorMatchingModelSet, true),
    ROW(SlaveCameraListColorMatchingModelSet, SlaveCameraListColorMatchingModelSet, true),
    ROW(SlaveCameraColorConfigSet, SlaveCameraColorConfigSet, true),  // the engine takes none
    ROW(SensorCalBiasChannelSet, SensorCalBiasChannelSet, false),
    ROW(FlickerDetectionResultSet, FlickerDetectionResultSet, false),
    ROW(SetFileVersionUpdate, SetFileVersionUpdate, false),
    ROW(SpatialCCMEnableSet, SpatialCCMEnableSet, false),
    ROW(FlickerAWBEnableSet, FlickerAWBEnableSet, false),
    ROW(SnowSceneProjectionPointSet, SnowSceneProjectionPointSet, true),
    ROW(MultiSensorColorCalAbsSet, MultiSensorColorCalAbsSet, false),
    ROW(StableGet, StableGet, false),
    ROW(SensorCalIdealChannelSet, SensorCalIdealChannelSet, false),
    ROW(CCMStrengthTuningTableSet, CCMStrengthTuningTableSet, false),
    ROW(CCMDesatForSkinEnableSet, CCMDesatForSkinEnableSet, false),
};

#undef ROW
#undef ROW_NONE
#undef NO_ROW

// Answers the request that is being handled with a failure status. CmdProcessor uses it for
// records that never reach a handler, and RunQueued uses it for a handler's own refusal.
void CAWBOrvak::Refuse(int status) { CmdAcknowledge(CmdDeferringRequest(), status); }

// Checks a record in stages, each one making the next possible: the head must be present before
// the channel is read, the channel must be active before a handler may use its state, and the
// number must be in the table before its row is looked up. What passes goes on to CmdRunOrDefer
// with RunQueued as the function that carries it out.
int CAWBOrvak::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) {
  // The channel and the run-now flag lie in the head, so a shorter record cannot even be
  // addressed.
  if (length < kRecordHead) {
    Refuse();
    return -1;
  }
  auto* head = static_cast<sChannelCommand<sNoArguments>*>(record);
  const uint64_t received = head->channel;
  // The mask drops bit 31 and everything above it, and the minimum then keeps the index within the
  // channels created. With five channels, 0x80000001 becomes 1, while 9 becomes 4.
  const uint64_t channel = std::min<uint64_t>(channels_ - 1, received & 0x7FFFFFFF);
  // The reduced number is written back because RunQueued takes the channel from the record again,
  // possibly later, and uses it as an index without another check.
  head->channel = channel;
  // This is the guard for all handlers: they dereference state_[channel] directly, so a channel
  // without state must not get past this point. The log shows both the reduced number and the one
  // received.
  if (State(channel) == nullptr) {
    VRM_ERROR("%s: command (%zu) send to wrong channel %zu, original %zu\n", Name(),
              static_cast<size_t>(type), static_cast<size_t>(channel),
              static_cast<size_t>(received));
    Refuse();
    return -1;
  }
  // The range test comes first because the later tests index kCommands with the number. The size
  // test takes the larger of the bytes sent and the room available, so a getter may send less than
  // its full arguments as long as the answer fits in the record.
  if (type > static_cast<uint64_t>(awb_cmd::kLastCode) || kCommands[type].handler == nullptr ||
      std::max(length, room) < kRecordHead + kCommands[type].argumentBytes) {
    Refuse();
    return -1;
  }
  // A command that refers to its sender's memory must run before the sender returns.
  const bool now = head->applyNow != 0 || kCommands[type].pointer;
  // The handler is not called directly: RunQueued goes along, so a command that runs now and one
  // that was put off take the same path to their handler and report a refusal in the same way.
  return CmdRunOrDefer(type, length, room, record, now, &RunQueued);
}

// Carries out a record that CmdProcessor has accepted. It is static so that it can be passed as a
// plain function, and the filter comes back as a void pointer. It repeats none of the checks, so
// it must not be given a record that skipped CmdProcessor.
void CAWBOrvak::RunQueued(void* filter, uint64_t type, uint64_t, void* record) {
  // The void pointer is first turned back into a CIOObject and only then into the derived class.
  // Going straight to CAWBOrvak would give a wrong address if the base did not lie at the start of
  // the object.
  auto* self = static_cast<CAWBOrvak*>(static_cast<vrm::CIOObject*>(filter));
  const uint64_t channel = static_cast<sChannelCommand<sNoArguments>*>(record)->channel;
  const int status = (self->*kCommands[type].handler)(channel, record);
  // Only a refusal is acknowledged here; a handler that returns 0 causes no answer from this
  // function.
  if (status != 0) {
    self->Refuse(status);
  }
}

// Walks all six slots, not just the created channels, and skips the empty ones, so the function it
// calls can use the state without a null test. The template is defined in this source file and is
// used by the handlers below it.
template <typename Function>
void CAWBOrvak::ForEachActive(Function function) {
  for (sAWBChannelState* s : state_) {
    if (s != nullptr) {
      function(*s);
    }
  }
}

namespace {
constexpr int kRefused = -1;
// Turns the engine's yes or no into the handlers' convention, where 0 means done and anything else
// makes RunQueued refuse the command.
int Status(bool accepted) { return accepted ? 0 : kRefused; }
}  // namespace

// Both shorthands rely on a parameter named `channel` in the handler that uses them, and on
// CmdProcessor having made sure that the channel has state. They are undefined again after the
// last handler.
#define ENGINE (*state_[channel]->engine)
#define STATE (*state_[channel])

// Resets the engine alone. What the filter keeps for the channel, such as its configuration copy,
// pre-flash counts and bracketing parameters, stays as it was.
int CAWBOrvak::CmdReset(uint64_t channel, void* record) {
  (void)record;
  ENGINE.MinimalReset();
  return 0;
}
// Suspension is recorded in two places, the engine and the channel's output side. CmdUpdateResume
// has to undo both, so a change to one handler needs its counterpart in the other.
int CAWBOrvak::CmdUpdateSuspend(uint64_t channel, void* record) {
  (void)record;
  ENGINE.Suspend(true);
  output_[channel]->suspended = 1;
  return 0;
}
int CAWBOrvak::CmdUpdateResume(uint64_t channel, void* record) {
  (void)record;
  ENGINE.Suspend(false);
  output_[channel]->suspended = 0;
  return 0;
}
int CAWBOrvak::CmdPropertyWrite(uint64_t channel, void* record) {
  const sPropertyArgs& a = Args<awb_cmd::PropertyWrite>(record);
  ENGINE.PropertyWrite(a.id, a.value);
  return 0;
}
// The same argument block carries the question and the answer: the id is read from it and the
// engine puts the value beside it, which is why the reference is not const here as it is for the
// write.
int CAWBOrvak::CmdPropertyRead(uint64_t channel, void* record) {
  sPropertyArgs& a = Args<awb_cmd::PropertyRead>(record);
  ENGINE.PropertyRead(a.id, &a.value);
  return 0;
}
int CAWBOrvak::CmdManualCCTSet(uint64_t channel, void* record) {
  const sCAWBManualCCT& a = Args<awb_cmd::ManualCCTSet>(record);
  ENGINE.SetManualCCT(a.kelvin, a.tag);
  return 0;
}
int CAWBOrvak::CmdCurrentCCTGet(uint64_t channel, void* record) {
  Args<awb_cmd::CurrentCCTGet>(record).value = ENGINE.cct;
  return 0;
}
// The range is a static property of the engine class and does not depend on the channel, though
// the command must still name an active one to get this far.
int CAWBOrvak::CmdManualCCTRangeGet(uint64_t channel, void* record) {
  auto& a = Args<awb_cmd::ManualCCTRangeGet>(record);
  CAWBAFE::GetManualCCTRange(&a.first, &a.second);
  (void)channel;
  return 0;
}
// The three gains are narrowed to 16 bits for the engine; `extra` is passed on unchanged.
int CAWBOrvak::CmdManualWBGainSet(uint64_t channel, void* record) {
  const sCAWBManualWBGain& a = Args<awb_cmd::ManualWBGainSet>(record);
  ENGINE.SetManualWBGain(static_cast<uint16_t>(a.r), static_cast<uint16_t>(a.g),
                         static_cast<uint16_t>(a.b), a.extra);
  return 0;
}
int CAWBOrvak::CmdManualColorCalGainSet(uint64_t channel, void* record) {
  const sCAWBManualColorCalGain& a = Args<awb_cmd::ManualColorCalGainSet>(record);
  ENGINE.SetManualColorCalGain(static_cast<uint16_t>(a.r), static_cast<uint16_t>(a.b));
  return 0;
}
// Stores the lengths of the two pre-flash phases for the state machine. preflashFramesLeft is not
// touched, so a countdown that is already under way keeps its present value.
int CAWBOrvak::CmdPreflashRunCntSet(uint64_t channel, void* record) {
  const sAWBPreflashRunCntArgs& a = Args<awb_cmd::PreflashRunCntSet>(record);
  STATE.preflash1Frames = a.phase1Frames;
  STATE.preflash2Frames = a.phase2Frames;
  return 0;
}
// The gains are only kept in the channel's state here; the engine is not told about them by this
// command.
int CAWBOrvak::CmdGainsUnderFlashSet(uint64_t channel, void* record) {
  STATE.gainsUnderFlash = Args<awb_cmd::GainsUnderFlashSet>(record);
  return 0;
}
// Four commands are taken and change nothing: the gain bias, the HR parameters, the second
// colour-space configuration and another camera's colour configuration.
int CAWBOrvak::CmdGainBiasSet(uint64_t, void*) { return 0; }
int CAWBOrvak::CmdHRParamSet(uint64_t, void*) { return 0; }
int CAWBOrvak::CmdCSC2ConfigUpdate(uint64_t, void*) { return 0; }
int CAWBOrvak::CmdSlaveCameraColorConfigSet(uint64_t, void*) { return 0; }
// Starts bracketing by keeping the parameters and posting an event to the channel's state machine.
// `count` serves as the countdown of frames still to hold, so replacing it in the bracketing state
// would restart a sequence in progress. A request that arrives then, or one for zero frames, is
// answered with success and ignored.
int CAWBOrvak::CmdBracketingParamsSet(uint64_t channel, void* record) {
  const sAWBBracketingParams& a = Args<awb_cmd::BracketingParamsSet>(record);
  sAWBChannelState& s = STATE;
  if ((s.fsm != nullptr && vrm::CFSM::Get(s.fsm) == kAWBStateBracketing) || a.count == 0) {
    return 0;  // nothing changes while bracketing, nor for no frames
  }
  // The parameters are stored before the event is posted, so that an action which the event sets
  // off finds the new ones.
  s.bracketing = a;
  // Without a state machine the parameters are still kept, but no event is posted.
  if (s.fsm != nullptr) {
    vrm::CFSM::PostCallback(s.fsm, kAWBEventBracketing);
  }
  return 0;
}
int CAWBOrvak::CmdManual2ndGainSet(uint64_t channel, void* record) {
  const sCAWBManual2ndGain& a = Args<awb_cmd::Manual2ndGainSet>(record);
  ENGINE.SetManual2ndGain(a.enable != 0, a.gains);
  return 0;
}
int CAWBOrvak::CmdCurrent2ndGainGet(uint64_t channel, void* record) {
  auto& a = Args<awb_cmd::Current2ndGainGet>(record);
  ENGINE.Get2ndGain(&a.first, &a.second, &a.third);
  return 0;
}
// Sets a flag in the channel's state and nothing else; unlike CmdUpdateSuspend it touches neither
// the engine nor the output side.
int CAWBOrvak::CmdHRUpdateSuspend(uint64_t channel, void* record) {
  (void)record;
  STATE.hrSuspended = 1;
  return 0;
}
int CAWBOrvak::CmdHRUpdateResume(uint64_t channel, void* record) {
  (void)record;
  STATE.hrSuspended = 0;
  return 0;
}
// One record carries the sessions of the whole group. Each active state picks its entry by its own
// channel number, so the channel named in the command does not matter beyond having to be active.
// Entries for inactive channels are ignored.
int CAWBOrvak::CmdMultiCamSessionSet(uint64_t channel, void* record) {
  (void)channel;
  const sMultiCamSessionArgs& a = Args<awb_cmd::MultiCamSessionSet>(record);
  ForEachActive([&](sAWBChannelState& s) { s.sessionId = a.sessions[s.channel]; });
  return 0;
}
// The bias goes to this channel's engine and into the channel's configuration, so the two stay in
// step. CmdSensorCalBiasChannelSet is the variant that tells all active engines about one channel.
int CAWBOrvak::CmdSensorCalBiasSet(uint64_t channel, void* record) {
  const sAWBFourValuesArgs& a = Args<awb_cmd::SensorCalBiasSet>(record);
  ENGINE.SensorCalBiasSet(a.value[0], a.value[1], a.value[2], a.value[3]);
  std::copy(a.value, a.value + 4, STATE.config.calibrationBias);
  return 0;
}
int CAWBOrvak::CmdSchemeSet(uint64_t channel, void* record) {
  ENGINE.SetScheme(static_cast<eAWBScheme>(Args<awb_cmd::SchemeSet>(record).value));
  return 0;
}
// The engine fills a variable of the enum type, and the value is then stored in the record, from
// which the sender's SchemeGet casts it back.
int CAWBOrvak::CmdSchemeGet(uint64_t channel, void* record) {
  eAWBScheme scheme{};
  ENGINE.GetScheme(&scheme);
  Args<awb_cmd::SchemeGet>(record).value = scheme;
  return 0;
}
// The record holds just a count and an address; the entries still lie in the sender's memory. That
// is valid because the row is marked `pointer`, which makes the command run while the sender
// waits.
int CAWBOrvak::CmdHistogramWeightSet(uint64_t channel, void* record) {
  const auto& a = Args<awb_cmd::HistogramWeightSet>(record);
  return Status(ENGINE.SetHistogramWeight(a.count, a.entries));
}
int CAWBOrvak::CmdCSCConfigUpdate(uint64_t channel, void* record) {
  const sFEStatCSCConfig& a = Args<awb_cmd::CSCConfigUpdate>(record);
  // The engine decides first. When it refuses, the function leaves before the channel's copy is
  // changed, so the copy does not describe a mapping that the engine turned down.
  if (!ENGINE.UpdateCSCConfig(a)) {
    return kRefused;
  }
  // The other cameras of the group see this camera's mapping through the channel's copy.
  sSlaveCameraColorConfig& c = STATE.config.colorConfig;
  // The two matrices are copied as raw bytes, the second from right behind the first. This needs
  // both to stand at the very start of sFEStatCSCConfig, in this order, without a gap and with the
  // same element layout as in the colour configuration. A field added before or between them would
  // shift the values with no error from the compiler.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&a);
  std::memcpy(c.cscMatrix1, bytes, sizeof c.cscMatrix1);
  std::memcpy(c.cscMatrix2, bytes + sizeof c.cscMatrix1, sizeof c.cscMatrix2);
  c.chromaOffset[0] = static_cast<uint16_t>(a.chromaOffset[0]);
  c.chromaOffset[1] = static_cast<uint16_t>(a.chromaOffset[1]);
  return 0;
}
int CAWBOrvak::CmdColorHistConfigUpdate(uint64_t channel, void* record) {
  const sFEStatColorHistConfig& a = Args<awb_cmd::ColorHistConfigUpdate>(record);
  if (!ENGINE.UpdateColorHistConfig(a)) {
    return kRefused;
  }
  // Of the histogram configuration, just the two scales are kept in the channel's copy; the engine
  // has received the whole structure.
  STATE.config.colorConfig.xScale = a.xScale;
  STATE.config.colorConfig.yScale = a.yScale;
  return 0;
}
// The engine judges the list first, and only an accepted one is copied into the channel's colour
// configuration. The order must stay this way, because the copy trusts the count and the address
// that came with the command.
int CAWBOrvak::CmdProjectionPointSet(uint64_t channel, void* record) {
  const auto& a = Args<awb_cmd::ProjectionPointSet>(record);
  if (!ENGINE.SetProjectionPoint(a.count, a.entries)) {
    return kRefused;
  }
  std::copy(a.entries, a.entries + a.count, STATE.config.colorConfig.projectionPoint);
  return 0;
}
// Unlike the ordinary projection points, the daylight ones are not copied to the channel's colour
// configuration; the engine alone holds them.
int CAWBOrvak::CmdDaylightProjectionPointSet(uint64_t channel, void* record) {
  const auto& a = Args<awb_cmd::DaylightProjectionPointSet>(record);
  return Status(ENGINE.SetDaylightProjectionPoint(a.count, a.entries));
}
// Follows the same order as CmdProjectionPointSet: the engine's verdict first, then the copy for
// the colour configuration.
int CAWBOrvak::CmdHistogramXToCCTLutSet(uint64_t channel, void* record) {
  const auto& a = Args<awb_cmd::HistogramXToCCTLutSet>(record);
  if (!ENGINE.SetHistogramXToCCTLut(a.count, a.entries)) {
    return kRefused;
  }
  std::copy(a.entries, a.entries + a.count, STATE.config.colorConfig.xToCCTLut);
  return 0;
}
int CAWBOrvak::CmdCCM2DCoefficientSet(uint64_t channel, void* record) {
  const auto& a = Args<awb_cmd::CCM2DCoefficientSet>(record);
  // All six tables are required. A single null among them refuses the whole command before the
  // engine sees any, so a partly updated set cannot arise.
  if (std::any_of(std::begin(a.coef), std::end(a.coef), [](const int16_t* p) { return !p; })) {
    return kRefused;
  }
  ENGINE.SetCCM2DCoefficient(a.coef[0], a.coef[1], a.coef[2], a.coef[3], a.coef[4], a.coef[5]);
  // Each of the six addresses stands for nine coefficients, 54 values in all. They are copied out
  // now because the tables belong to the sender.
  for (unsigned t = 0; t < 6; ++t) {
    std::copy(a.coef[t], a.coef[t] + 9, STATE.config.colorConfig.ccm2DCoef[t]);
  }
  return 0;
}
int CAWBOrvak::CmdPreCCMGainGet(uint64_t channel, void* record) {
  auto& a = Args<awb_cmd::PreCCMGainGet>(record);
  ENGINE.GetPreCCMGain(&a.first, &a.second, &a.third);
  return 0;
}
// The engine writes its matrix straight into the record, and the sender's CCMGet copies the nine
// values out once the command has succeeded.
int CAWBOrvak::CmdCCMGet(uint64_t channel, void* record) {
  ENGINE.GetCCM(Args<awb_cmd::CCMGet>(record).ccm);
  return 0;
}
// Any nonzero byte counts as on, as it does for the other enable commands.
int CAWBOrvak::CmdTemporalCoherenceFilterSet(uint64_t channel, void* record) {
  ENGINE.SetTemporalCoherenceFilter(Args<awb_cmd::TemporalCoherenceFilterSet>(record).value != 0);
  return 0;
}
int CAWBOrvak::CmdPostTintParamSet(uint64_t channel, void* record) {
  const auto& a = Args<awb_cmd::PostTintParamSet>(record);
  return Status(ENGINE.SetPostTintParam(a.count, a.entries));
}
// The values of this table command lie in the record itself, not behind an address. Its row is
// therefore not marked `pointer`, and the command may be put off.
int CAWBOrvak::CmdMixLightingXLocSet(uint64_t channel, void* record) {
  ENGINE.SetMixLightingXLoc(Args<awb_cmd::MixLightingXLocSet>(record).value);
  return 0;
}
int CAWBOrvak::CmdMixLightingCCMSet(uint64_t channel, void* record) {
  ENGINE.SetMixLightingCCM(Args<awb_cmd::MixLightingCCMSet>(record).value);
  return 0;
}
int CAWBOrvak::CmdTileStatsYThresholdSet(uint64_t channel, void* record) {
  ENGINE.SetTileStatsYThreshold(Args<awb_cmd::TileStatsYThresholdSet>(record).value);
  return 0;
}
int CAWBOrvak::CmdRatioSpace2ndGainThresholdSet(uint64_t channel, void* record) {
  ENGINE.SetRatioSpace2ndGainThreshold(Args<awb_cmd::RatioSpace2ndGainThresholdSet>(record).value);
  return 0;
}
int CAWBOrvak::CmdHistogramTrimFilterVSet(uint64_t channel, void* record) {
  ENGINE.SetHistogramTrimFilterV(Args<awb_cmd::HistogramTrimFilterVSet>(record).value);
  return 0;
}
int CAWBOrvak::CmdHistogramTrimFilterHSet(uint64_t channel, void* record) {
  ENGINE.SetHistogramTrimFilterH(Args<awb_cmd::HistogramTrimFilterHSet>(record).value);
  return 0;
}
// The record carries an address but no length, so the null test is all that can be checked here;
// the sender must supply a full profile.
int CAWBOrvak::CmdHistogramTrimScaleProfileSet(uint64_t channel, void* record) {
  const uint16_t* profile = Args<awb_cmd::HistogramTrimScaleProfileSet>(record).profile;
  if (profile == nullptr) {
    return kRefused;
  }
  ENGINE.SetHistogramTrimScaleProfile(profile);
  return 0;
}
int CAWBOrvak::CmdSensorClockFreqSet(uint64_t channel, void* record) {
  ENGINE.SetSensorClockFreq(Args<awb_cmd::SensorClockFreqSet>(record).value);
  return 0;
}
// The clip is set in the engine and in the colour configuration, which must both change together.
int CAWBOrvak::CmdCCMLuxClipSet(uint64_t channel, void* record) {
  const uint16_t lux = Args<awb_cmd::CCMLuxClipSet>(record).value;
  ENGINE.SetCCMLuxClip(lux);
  STATE.config.colorConfig.ccmLuxClip = lux;
  return 0;
}
int CAWBOrvak::CmdCCMDesatThresholdSet(uint64_t channel, void* record) {
  const auto& v = Args<awb_cmd::CCMDesatThresholdSet>(record).value;
  ENGINE.SetCCMDesatThreshold(v[0], v[1], v[2]);
  return 0;
}
int CAWBOrvak::CmdPFMixThresholdSet(uint64_t channel, void* record) {
  const auto& v = Args<awb_cmd::PFMixThresholdSet>(record).value;
  ENGINE.SetPFMixThreshold(v[0], v[1]);
  return 0;
}
int CAWBOrvak::CmdFDAWBEnableSet(uint64_t channel, void* record) {
  ENGINE.SetFDAWBEnable(Args<awb_cmd::FDAWBEnableSet>(record).value != 0);
  return 0;
}
int CAWBOrvak::CmdSkinToWhiteLutSet(uint64_t channel, void* record) {
  const auto& a = Args<awb_cmd::SkinToWhiteLutSet>(record);
  return Status(ENGINE.SetSkinToWhiteLut(a.count, a.entries));
}
// The two temperatures and the two matrices are filled in place in one record, so the sender gets
// all four from the same moment.
int CAWBOrvak::CmdCalibrationMatrixGet(uint64_t channel, void* record) {
  auto& a = Args<awb_cmd::CalibrationMatrixGet>(record);
  ENGINE.GetCalibrationMatrix(&a.kelvin1, &a.kelvin2, a.matrix1, a.matrix2);
  return 0;
}
// CurveArgs has copied the points into the record, so this command holds no address of the
// sender's and needs no `pointer` mark.
int CAWBOrvak::CmdLowLightWPBlendingSet(uint64_t channel, void* record) {
  const sTuningCurvePoint& a = Args<awb_cmd::LowLightWPBlendingSet>(record);
  return Status(ENGINE.SetLowLightWPBlending(a.count, a.x, a.y));
}
int CAWBOrvak::CmdUnlockWPEnableSet(uint64_t channel, void* record) {
  ENGINE.SetUnlockWPEnable(Args<awb_cmd::UnlockWPEnableSet>(record).value != 0);
  return 0;
}
int CAWBOrvak::CmdFlashProjectionConfigSet(uint64_t channel, void* record) {
  const auto* entry = Args<awb_cmd::FlashProjectionConfigSet>(record).entry;
  if (entry == nullptr) {
    return kRefused;
  }
  ENGINE.SetFlashProjectionConfig(*entry);
  return 0;
}
// The engine can turn down a colour space, and its answer becomes the command's status.
int CAWBOrvak::CmdRgbColorspaceSet(uint64_t channel, void* record) {
  return Status(ENGINE.SetRgbColorspace(
      static_cast<eAWBColorspace>(Args<awb_cmd::RgbColorspaceSet>(record).value)));
}
int CAWBOrvak::CmdRgbColorspaceGet(uint64_t channel, void* record) {
  eAWBColorspace cs{};
  ENGINE.GetRgbColorspace(&cs);
  Args<awb_cmd::RgbColorspaceGet>(record).value = cs;
  return 0;
}
// This model must have at least one entry, while the list command below also takes an empty list.
int CAWBOrvak::CmdSlaveCameraColorMatchingModelSet(uint64_t channel, void* record) {
  const auto* entry = Args<awb_cmd::SlaveCameraColorMatchingModelSet>(record).entry;
  // The single model's entries are read up to its count; more than the record holds is refused.
  if (entry == nullptr || !base::CountWithin(entry->count, 1, kAWBColorMatchingEntries)) {
    return kRefused;
  }
  ENGINE.SetSlaveCameraColorMatchingModel(entry);
  return 0;
}
int CAWBOrvak::CmdSlaveCameraListColorMatchingModelSet(uint64_t channel, void* record) {
  const auto& a = Args<awb_cmd::SlaveCameraListColorMatchingModelSet>(record);
  // An empty list is allowed and may come without an address: count 0 with null passes on to the
  // engine, count 1 with null is refused.
  if (a.count > kAWBColorMatchingEntries || (a.count != 0 && a.entries == nullptr)) {
    return kRefused;
  }
  ENGINE.SetSlaveCameraListColorMatchingModel(a.count, a.entries);
  return 0;
}
// Tells every active engine about one channel's calibration. With channels 0, 1 and 4 active, a
// command for channel 4 calls three engines, each with 4 as the channel that the values belong to.
int CAWBOrvak::CmdSensorCalBiasChannelSet(uint64_t channel, void* record) {
  const uint16_t* v = Args<awb_cmd::SensorCalBiasChannelSet>(record).value;
  bool accepted = true;
  ForEachActive([&](sAWBChannelState& s) {
    // The &= has the engine call on its right side, so the call is made even after an earlier
    // refusal. One refusal fails the command, although other engines may have taken the values.
    accepted &=
        s.engine->SensorCalBiasChannelSet(static_cast<uint32_t>(channel), v[0], v[1], v[2], v[3]);
  });
  return Status(accepted);
}
int CAWBOrvak::CmdFlickerDetectionResultSet(uint64_t channel, void* record) {
  const sAWBFlickerDetectionArgs& a = Args<awb_cmd::FlickerDetectionResultSet>(record);
  ENGINE.SetFlickerDetectionResult(a.status, a.value[0], a.value[1], a.count, a.extra);
  return 0;
}
// The version is kept for the named channel only, but announced to all active engines. The
// narrowing to 8 bits loses nothing, since the channel is an index into six slots.
int CAWBOrvak::CmdSetFileVersionUpdate(uint64_t channel, void* record) {
  const auto& a = Args<awb_cmd::SetFileVersionUpdate>(record);
  STATE.config.setFileVersion[0] = a.first;
  STATE.config.setFileVersion[1] = a.second;
  bool accepted = true;
  ForEachActive([&](sAWBChannelState& s) {
    accepted &= s.engine->SetFileVersionUpdate(static_cast<uint8_t>(channel), a.first, a.second);
  });
  return Status(accepted);
}
int CAWBOrvak::CmdSpatialCCMEnableSet(uint64_t channel, void* record) {
  ENGINE.SetSpatialCCMEnable(Args<awb_cmd::SpatialCCMEnableSet>(record).value != 0);
  return 0;
}
int CAWBOrvak::CmdFlickerAWBEnableSet(uint64_t channel, void* record) {
  ENGINE.SetFlickerAWBEnable(Args<awb_cmd::FlickerAWBEnableSet>(record).value != 0);
  return 0;
}
// Like the daylight points, these go to the engine alone and leave the colour configuration as it
// is.
int CAWBOrvak::CmdSnowSceneProjectionPointSet(uint64_t channel, void* record) {
  const auto& a = Args<awb_cmd::SnowSceneProjectionPointSet>(record);
  return Status(ENGINE.SetSnowSceneProjectionPoint(a.count, a.entries));
}
// The named channel's own engine is the only one told, unlike with the ideal calibration below.
// The configuration copy is made before the engine answers, so it does not depend on the outcome.
int CAWBOrvak::CmdMultiSensorColorCalAbsSet(uint64_t channel, void* record) {
  const uint16_t* v = Args<awb_cmd::MultiSensorColorCalAbsSet>(record).value;
  std::copy(v, v + 4, STATE.config.absoluteCalibration);
  return Status(
      ENGINE.MultiSensorColorCalAbsSet(static_cast<uint32_t>(channel), v[0], v[1], v[2], v[3]));
}
// The engine reports through a bool reference, and the record then receives 0 or 1.
int CAWBOrvak::CmdStableGet(uint64_t channel, void* record) {
  bool stable = false;
  ENGINE.GetStability(stable);
  Args<awb_cmd::StableGet>(record).value = stable;
  return 0;
}
// Keeps the values in the named channel's configuration and passes them to all active engines,
// with the channel number to say whose they are. As in CmdSensorCalBiasChannelSet, a refusal does
// not stop the round.
int CAWBOrvak::CmdSensorCalIdealChannelSet(uint64_t channel, void* record) {
  const uint16_t* v = Args<awb_cmd::SensorCalIdealChannelSet>(record).value;
  std::copy(v, v + 4, STATE.config.idealCalibration);
  bool accepted = true;
  ForEachActive([&](sAWBChannelState& s) {
    accepted &=
        s.engine->SensorCalIdealChannelSet(static_cast<uint32_t>(channel), v[0], v[1], v[2], v[3]);
  });
  return Status(accepted);
}
int CAWBOrvak::CmdCCMStrengthTuningTableSet(uint64_t channel, void* record) {
  const sTuningCurvePoint& a = Args<awb_cmd::CCMStrengthTuningTableSet>(record);
  return Status(ENGINE.SetCCMStrengthTuningTable(a.count, a.x, a.y));
}
int CAWBOrvak::CmdCCMDesatForSkinEnableSet(uint64_t channel, void* record) {
  const sAWBDesatForSkinArgs& a = Args<awb_cmd::CCMDesatForSkinEnableSet>(record);
  ENGINE.SetCCMDesatForSkinEnable(a.enable != 0, a.value);
  return 0;
}

#undef ENGINE
#undef STATE

// The senders. Every one runs its command at once and waits for it.

namespace {

// Copies a caller's array into a record of its own. The length is not known from the pointer, so N
// must match both the caller's array and the command's argument type; exactly N values are read.
template <typename T, size_t N>
sAWBTableArgs<T, N> Table(const T* values) {
  sAWBTableArgs<T, N> args{};
  std::copy(values, values + N, args.value);
  return args;
}

// Does the same for the commands with four 16-bit values, which share one argument type.
sAWBFourValuesArgs Four(const uint16_t values[4]) {
  sAWBFourValuesArgs args{};
  std::copy(values, values + 4, args.value);
  return args;
}

/// A tuning curve copied into the message: at most 8 points fit, and fewer than 2 is no curve.
bool CurveArgs(uint32_t count, const uint32_t* x, const uint32_t* y, sTuningCurvePoint* args) {
  // Both limits and both addresses are checked before the first copy. On false nothing in `args`
  // has changed, and the senders return -1 without posting.
  if (!base::CountWithin(count, 2, kAWBTuningCurvePoints) || x == nullptr || y == nullptr) {
    return false;
  }
  args->count = count;
  std::copy(x, x + count, args->x);
  std::copy(y, y + count, args->y);
  return true;
}

}  // namespace

// The values are copied, so the caller's array is not referred to by the command.
int CAWBOrvak::SensorCalBiasSet(uint64_t channel, const uint16_t values[4]) {
  sAWBFourValuesArgs args = Four(values);
  return post<awb_cmd::SensorCalBiasSet>(channel, true, &args);
}
int CAWBOrvak::SchemeSet(uint64_t channel, eAWBScheme scheme) {
  return postArgs<awb_cmd::SchemeSet>(channel, true, static_cast<uint32_t>(scheme));
}
int CAWBOrvak::SchemeGet(uint64_t channel, eAWBScheme* scheme) {
  uint32_t value = 0;
  // The answer arrives in a local variable of the record's width, and the caller's enum is set
  // from it only when the command succeeded.
  const int result = postGet<awb_cmd::SchemeGet>(channel, &value);
  if (result == 0) {
    *scheme = static_cast<eAWBScheme>(value);
  }
  return result;
}
// The entries are not copied, only their address is sent. They must stay valid until this call
// returns, which is enough because it waits for the command.
int CAWBOrvak::HistogramWeightSet(uint64_t channel, uint8_t count,
                                  const sCIspCmdOrvakChAWBHistogramWeightEntry* entries) {
  return postArgs<awb_cmd::HistogramWeightSet>(channel, true, count, entries);
}
// The structure is copied whole before posting, so `config` must point to a real one; null is not
// handled.
int CAWBOrvak::CSCConfigUpdate(uint64_t channel, const sFEStatCSCConfig* config) {
  sFEStatCSCConfig args = *config;
  return post<awb_cmd::CSCConfigUpdate>(channel, true, &args);
}
int CAWBOrvak::CSC2ConfigUpdate(uint64_t channel, const void* config) {
  sAWBCSC2ConfigArgs args{};
  // The number of bytes comes from the argument type, not from the caller, so `config` must point
  // to at least that many readable bytes.
  std::memcpy(args.config, config, sizeof args.config);
  return post<awb_cmd::CSC2ConfigUpdate>(channel, true, &args);
}
int CAWBOrvak::ColorHistConfigUpdate(uint64_t channel, const sFEStatColorHistConfig* config) {
  sFEStatColorHistConfig args = *config;
  return post<awb_cmd::ColorHistConfigUpdate>(channel, true, &args);
}
int CAWBOrvak::ProjectionPointSet(uint64_t channel, uint32_t count,
                                  const sCIspCmdOrvakChAWBProjectionPointEntry* entries) {
  return postArgs<awb_cmd::ProjectionPointSet>(channel, true, count, entries);
}
int CAWBOrvak::DaylightProjectionPointSet(uint64_t channel, uint32_t count,
                                          const sCIspCmdOrvakChAWBProjectionPointEntry* entries) {
  return postArgs<awb_cmd::DaylightProjectionPointSet>(channel, true, count, entries);
}
int CAWBOrvak::HistogramXToCCTLutSet(uint64_t channel, uint32_t count,
                                     const sCIspCmdOrvakChAWBHistogramXToCCTLutEntry* entries) {
  return postArgs<awb_cmd::HistogramXToCCTLutSet>(channel, true, count, entries);
}
// Copies the six addresses, not the coefficients behind them. The handler reads the tables while
// this call waits, and refuses the set if one address is null.
int CAWBOrvak::CCM2DCoefficientSet(uint64_t channel, const int16_t* const coef[6]) {
  sAWBCCM2DCoefficientArgs args{};
  std::copy(coef, coef + 6, args.coef);
  return post<awb_cmd::CCM2DCoefficientSet>(channel, true, &args);
}
int CAWBOrvak::PreCCMGainGet(uint64_t channel, uint32_t* r, uint32_t* g, uint32_t* b) {
  // The record starts zeroed and the engine's three gains come back in it, in the order r, g, b.
  sThreeValuesArgs<uint32_t> args{};
  const int result = post<awb_cmd::PreCCMGainGet>(channel, true, &args);
  if (result == 0) {
    *r = args.first;
    *g = args.second;
    *b = args.third;
  }
  return result;
}
int CAWBOrvak::CCMGet(uint64_t channel, int32_t ccm[9]) {
  sAWBCCMArgs args{};
  const int result = post<awb_cmd::CCMGet>(channel, true, &args);
  if (result == 0) {
    std::copy(args.ccm, args.ccm + 9, ccm);
  }
  return result;
}
int CAWBOrvak::TemporalCoherenceFilterSet(uint64_t channel, bool enable) {
  // The braces turn the bool into exactly 0 or 1, which the handler compares with zero.
  return postArgs<awb_cmd::TemporalCoherenceFilterSet>(channel, true, uint8_t{enable});
}
int CAWBOrvak::PostTintParamSet(uint64_t channel, uint32_t count,
                                const sCIspCmdOrvakChAWBPostTintParamEntry* entries) {
  return postArgs<awb_cmd::PostTintParamSet>(channel, true, count, entries);
}
int CAWBOrvak::MixLightingXLocSet(uint64_t channel, const uint16_t values[3]) {
  auto args = Table<uint16_t, 3>(values);
  return post<awb_cmd::MixLightingXLocSet>(channel, true, &args);
}
// The element type matters here: these are signed values, where the other tables sent through
// Table are unsigned.
int CAWBOrvak::MixLightingCCMSet(uint64_t channel, const int16_t values[9]) {
  auto args = Table<int16_t, 9>(values);
  return post<awb_cmd::MixLightingCCMSet>(channel, true, &args);
}
int CAWBOrvak::TileStatsYThresholdSet(uint64_t channel, const uint16_t values[2]) {
  auto args = Table<uint16_t, 2>(values);
  return post<awb_cmd::TileStatsYThresholdSet>(channel, true, &args);
}
int CAWBOrvak::RatioSpace2ndGainThresholdSet(uint64_t channel, const uint16_t values[2]) {
  auto args = Table<uint16_t, 2>(values);
  return post<awb_cmd::RatioSpace2ndGainThresholdSet>(channel, true, &args);
}
int CAWBOrvak::HistogramTrimFilterVSet(uint64_t channel, const uint16_t values[13]) {
  auto args = Table<uint16_t, 13>(values);
  return post<awb_cmd::HistogramTrimFilterVSet>(channel, true, &args);
}
int CAWBOrvak::HistogramTrimFilterHSet(uint64_t channel, const uint16_t values[3]) {
  auto args = Table<uint16_t, 3>(values);
  return post<awb_cmd::HistogramTrimFilterHSet>(channel, true, &args);
}
int CAWBOrvak::HistogramTrimScaleProfileSet(uint64_t channel, const uint16_t* profile) {
  // Sends the address alone. The handler refuses null, so no test is needed before posting.
  return postArgs<awb_cmd::HistogramTrimScaleProfileSet>(channel, true, profile);
}
int CAWBOrvak::SensorClockFreqSet(uint64_t channel, uint32_t hz) {
  return postArgs<awb_cmd::SensorClockFreqSet>(channel, true, hz);
}
int CAWBOrvak::CCMLuxClipSet(uint64_t channel, uint16_t lux) {
  return postArgs<awb_cmd::CCMLuxClipSet>(channel, true, lux);
}
// The three thresholds travel as one table, and the handler takes them out by position, so their
// order here must match v[0] to v[2] there.
int CAWBOrvak::CCMDesatThresholdSet(uint64_t channel, uint16_t a, uint16_t b, uint16_t c) {
  const uint16_t values[3] = {a, b, c};
  auto args = Table<uint16_t, 3>(values);
  return post<awb_cmd::CCMDesatThresholdSet>(channel, true, &args);
}
int CAWBOrvak::PFMixThresholdSet(uint64_t channel, uint16_t a, uint16_t b) {
  const uint16_t values[2] = {a, b};
  auto args = Table<uint16_t, 2>(values);
  return post<awb_cmd::PFMixThresholdSet>(channel, true, &args);
}
int CAWBOrvak::FDAWBEnableSet(uint64_t channel, bool enable) {
  return postArgs<awb_cmd::FDAWBEnableSet>(channel, true, uint8_t{enable});
}
int CAWBOrvak::SkinToWhiteLutSet(uint64_t channel, uint32_t count,
                                 const sCIspCmdOrvakChAWBSkinToWhiteLUTEntry* entries) {
  return postArgs<awb_cmd::SkinToWhiteLutSet>(channel, true, count, entries);
}
// All four outputs must be valid: on success the two temperatures and both nine-value matrices are
// written.
int CAWBOrvak::CalibrationMatrixGet(uint64_t channel, uint32_t* k1, uint32_t* k2, int32_t m1[9],
                                    int32_t m2[9]) {
  sAWBCalibrationMatrixArgs args{};
  const int result = post<awb_cmd::CalibrationMatrixGet>(channel, true, &args);
  if (result == 0) {
    *k1 = args.kelvin1;
    *k2 = args.kelvin2;
    std::copy(args.matrix1, args.matrix1 + 9, m1);
    std::copy(args.matrix2, args.matrix2 + 9, m2);
  }
  return result;
}
int CAWBOrvak::LowLightWPBlendingSet(uint64_t channel, uint32_t count, const uint32_t* x,
                                     const uint32_t* y) {
  sTuningCurvePoint args{};
  // A curve of 1 point or of 9 fails here and no command is posted, so the -1 then comes from this
  // test and not from the filter's task.
  if (!CurveArgs(count, x, y, &args)) {
    return -1;
  }
  return post<awb_cmd::LowLightWPBlendingSet>(channel, true, &args);
}
int CAWBOrvak::UnlockWPEnableSet(uint64_t channel, bool enable) {
  return postArgs<awb_cmd::UnlockWPEnableSet>(channel, true, uint8_t{enable});
}
int CAWBOrvak::FlashProjectionConfigSet(
    uint64_t channel, const sCIspCmdOrvakChAWBFlashProjectionConfigSetEntry* entry) {
  return postArgs<awb_cmd::FlashProjectionConfigSet>(channel, true, entry);
}
int CAWBOrvak::RgbColorspaceSet(uint64_t channel, eAWBColorspace cs) {
  return postArgs<awb_cmd::RgbColorspaceSet>(channel, true, static_cast<uint32_t>(cs));
}
int CAWBOrvak::RgbColorspaceGet(uint64_t channel, eAWBColorspace* cs) {
  uint32_t value = 0;
  const int result = postGet<awb_cmd::RgbColorspaceGet>(channel, &value);
  if (result == 0) {
    *cs = static_cast<eAWBColorspace>(value);
  }
  return result;
}
int CAWBOrvak::SlaveCameraColorMatchingModelSet(
    uint64_t channel, const sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry* entry) {
  // A null entry is not caught here but in the handler, which refuses it; the caller sees the
  // failure as the returned status.
  return postArgs<awb_cmd::SlaveCameraColorMatchingModelSet>(channel, true, entry);
}
int CAWBOrvak::SlaveCameraListColorMatchingModelSet(
    uint64_t channel, uint32_t count,
    const sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry* entries) {
  return postArgs<awb_cmd::SlaveCameraListColorMatchingModelSet>(channel, true, count, entries);
}
// The call is accepted and answered like any other, but its handler returns 0 without reading the
// entry.
int CAWBOrvak::SlaveCameraColorConfigSet(
    uint64_t channel, const sCIspCmdOrvakChAWBSlaveCameraColorConfigSetEntry* entry) {
  return postArgs<awb_cmd::SlaveCameraColorConfigSet>(channel, true, entry);
}
int CAWBOrvak::SensorCalBiasChannelSet(uint64_t channel, const uint16_t values[4]) {
  sAWBFourValuesArgs args = Four(values);
  return post<awb_cmd::SensorCalBiasChannelSet>(channel, true, &args);
}
int CAWBOrvak::SetFileVersionUpdate(uint64_t channel, uint32_t first, uint32_t second) {
  return postArgs<awb_cmd::SetFileVersionUpdate>(channel, true, first, second);
}
int CAWBOrvak::SpatialCCMEnableSet(uint64_t channel, bool enable) {
  return postArgs<awb_cmd::SpatialCCMEnableSet>(channel, true, uint8_t{enable});
}
int CAWBOrvak::FlickerAWBEnableSet(uint64_t channel, bool enable) {
  return postArgs<awb_cmd::FlickerAWBEnableSet>(channel, true, uint8_t{enable});
}
int CAWBOrvak::SnowSceneProjectionPointSet(uint64_t channel, uint32_t count,
                                           const sCIspCmdOrvakChAWBProjectionPointEntry* entries) {
  return postArgs<awb_cmd::SnowSceneProjectionPointSet>(channel, true, count, entries);
}
int CAWBOrvak::MultiSensorColorCalAbsSet(uint64_t channel, const uint16_t values[4]) {
  sAWBFourValuesArgs args = Four(values);
  return post<awb_cmd::MultiSensorColorCalAbsSet>(channel, true, &args);
}
// Needs no cast as SchemeGet does, so the caller's byte is handed to postGet directly.
int CAWBOrvak::StableGet(uint64_t channel, uint8_t* stable) {
  return postGet<awb_cmd::StableGet>(channel, stable);
}
int CAWBOrvak::SensorCalIdealChannelSet(uint64_t channel, const uint16_t values[4]) {
  sAWBFourValuesArgs args = Four(values);
  return post<awb_cmd::SensorCalIdealChannelSet>(channel, true, &args);
}
int CAWBOrvak::CCMStrengthTuningTableSet(uint64_t channel, uint32_t count, const uint32_t* x,
                                         const uint32_t* y) {
  sTuningCurvePoint args{};
  // The same limits apply as for the low-light curve, since both commands share one argument type.
  if (!CurveArgs(count, x, y, &args)) {
    return -1;
  }
  return post<awb_cmd::CCMStrengthTuningTableSet>(channel, true, &args);
}
int CAWBOrvak::CCMDesatForSkinEnableSet(uint64_t channel, bool enable, uint16_t value) {
  // The fields are filled by position, first the flag and then the value, so this line depends on
  // their order in sAWBDesatForSkinArgs.
  sAWBDesatForSkinArgs args{uint8_t{enable}, value};
  return post<awb_cmd::CCMDesatForSkinEnableSet>(channel, true, &args);
}

// Two values are read from `values` whatever `count` says, so the array must hold at least two.
// The count is passed on for the engine to interpret.
int CAWBOrvak::FlickerDetectionResultSet(uint64_t channel, uint32_t status, const int32_t* values,
                                         int32_t count, uint32_t first, uint32_t second,
                                         uint32_t third) {
  // Filled by position: the status, the pair of values, the count, then the three further words,
  // which the handler passes on together as `extra`.
  sAWBFlickerDetectionArgs args{status, {values[0], values[1]}, count, {first, second, third}};
  return post<awb_cmd::FlickerDetectionResultSet>(channel, true, &args);
}

}  // namespace irisk
