// The focus filter's commands: one row per code, the processor that picks the row, the property
// table and the senders of the filter's own commands. An unknown code, a channel outside the
// filter's range and a record too short for its arguments are refused: the sender's Cmd returns
// -1 and nothing runs.

#include <algorithm>
#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/CAFOrvak.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// The record's bytes before the arguments: the channel, the run-now flag and the reserved word.
constexpr uint64_t kRecordHead = offsetof(sChannelCommand<sNoArguments>, reserved) + 4;

// The argument records of the filter's own commands.
struct sDirectionSpeedArgs {
  uint32_t direction;
  uint32_t speed;
};
struct sMatrixConfigArgs {
  uint16_t values[5];
};
struct sContinuousArgs {
  uint8_t enable;
  uint8_t kind;
};

template <typename T>
T& As(void* args) {
  return *static_cast<T*>(args);
}

/// Boards whose statistics carry the AF tiles, and those with the blur metric.
bool BoardHasAfTiles(uint32_t board) {
  return board == 7 || board == 8 || board == 44 || board == 45 || (board >= 80 && board <= 83) ||
         board == 90 || board == 91 || board == 95 || board == 96 ||
         (board >= 167 && board <= 170) || (board >= 172 && board <= 175) ||
         (board >= 180 && board <= 183) || (board >= 194 && board <= 196);
}
bool BoardHasBlurMetric(uint32_t board) {
  return board == 7 || board == 8 || (board >= 172 && board <= 175);
}

}  // namespace

const CAFOrvak::sCommandRow CAFOrvak::kCommands[af_orvak_cmd::kLastCode + 1] = {
    {&CAFOrvak::CmdReset, 0, false},
    {&CAFOrvak::CmdUpdateSuspend, 0, false},
    {&CAFOrvak::CmdUpdateResume, 0, false},
    {&CAFOrvak::CmdPropertyWrite, sizeof(sPropertyArgs), false},
    {&CAFOrvak::CmdPropertyRead, sizeof(sPropertyArgs), false},
    {&CAFOrvak::CmdWindowWeightSet, sizeof(sAFWindowWeightArgs), false},
    {&CAFOrvak::CmdWindowWeightGet, sizeof(sAFWindowWeightArgs), false},
    {&CAFOrvak::CmdSearchPositionSet, sizeof(sAFSearchPos), true},
    {&CAFOrvak::CmdSearchPositionGet, sizeof(sValueArgs<sAFSearchPos*>), true},
    {&CAFOrvak::CmdEarlyOutParamSet, sizeof(sAFEarlyOutParams), false},
    {&CAFOrvak::CmdEarlyOutParamGet, sizeof(sAFEarlyOutParams), false},
    {&CAFOrvak::CmdOneShot, 0, false},
    {&CAFOrvak::CmdPeakPredictionEnable, sizeof(sValueArgs<bool>), false},
    {&CAFOrvak::CmdManualPositionSet, sizeof(sAFManualPositionArgs), false},
    {&CAFOrvak::CmdFocusNowHintFWParamsSet, sizeof(sAFFocusNowHintFWParams), false},
    {&CAFOrvak::CmdFocusNowHintFWParamsGet, sizeof(sAFFocusNowHintFWParams), false},
    {&CAFOrvak::CmdNewCBAFStatsParamsSet, sizeof(sAFNewCBAFStatsParams), false},
    {&CAFOrvak::CmdNewCBAFStatsParamsGet, sizeof(sAFNewCBAFStatsParams), false},
    {&CAFOrvak::CmdNewCBAFSearchParamsSet, sizeof(sAFNewCBAFSearchParams), false},
    {&CAFOrvak::CmdNewCBAFSearchParamsGet, sizeof(sAFNewCBAFSearchParams), false},
    {&CAFOrvak::CmdZarvoParamsSet, sizeof(sAFZarvoParams), false},
    {&CAFOrvak::CmdZarvoParamsGet, sizeof(sAFZarvoParams), false},
    {&CAFOrvak::CmdFocusRangeRestrictionModeSet, sizeof(sAFFocusRangeRestrictionModeParams), false},
    {&CAFOrvak::CmdFocusRangeRestrictionModeGet, sizeof(sAFFocusRangeRestrictionModeParams), false},
    {&CAFOrvak::CmdFocusNowHintPreFlashFWGet, sizeof(sAFFocusNowHintPreFlashFWParams), false},
    {&CAFOrvak::CmdAllocateAFHistoryBuffers, sizeof(sValueArgs<uint32_t>), false},
    {&CAFOrvak::CmdFocusPosOverrideSet, sizeof(sValueArgs<uint16_t>), false},
    {&CAFOrvak::CmdPeakTrackingEnable, sizeof(sValueArgs<uint8_t>), false},
    {&CAFOrvak::CmdPeakTrackingStart, sizeof(sDirectionSpeedArgs), false},
    {&CAFOrvak::CmdFocusModeSet, sizeof(sValueArgs<uint16_t>), false},
    {&CAFOrvak::CmdFocusModeGet, sizeof(sValueArgs<uint16_t>), false},
    {&CAFOrvak::CmdMatrixModeConfigSet, sizeof(sMatrixConfigArgs), false},
    {&CAFOrvak::CmdMatrixModeConfigGet, sizeof(sMatrixConfigArgs), false},
    {&CAFOrvak::CmdMatrixModeDebugGet, sizeof(sAFMatrixDebugArgs), true},
    {&CAFOrvak::CmdScanHistoryGet, sizeof(sAFScanHistoryArgs), true},
    {&CAFOrvak::CmdContinuousFocusEnable, sizeof(sContinuousArgs), false},
    {&CAFOrvak::CmdPDAFEnable, sizeof(sValueArgs<uint8_t>), false},
    {&CAFOrvak::CmdFocusHint, 0, false},
    {&CAFOrvak::CmdFocusAndSuspendForBracket, sizeof(sValueArgs<uint8_t>), false},
    {&CAFOrvak::CmdFocusAndSuspendForBracketParams, sizeof(sValueArgs<uint32_t>), false},
    {&CAFOrvak::CmdFocusNow, sizeof(sValueArgs<const sCIspCmdOrvakChAFFocusNow*>), true},
    {&CAFOrvak::CmdFocusSlavePosGet, sizeof(sValueArgs<int32_t>), false},
    {&CAFOrvak::CmdFocusSlaveDistGet, sizeof(sValueArgs<int32_t>), false},
    {&CAFOrvak::CmdFocusMultiCamBehaviorSet, sizeof(sValueArgs<uint32_t>), false},
    {&CAFOrvak::CmdFocusPeakTrackingSpeedTableSet,
     sizeof(sValueArgs<const sFocusPeakTrackingSpeedTable*>), true},
};

int CAFOrvak::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) {
  if (type > static_cast<uint64_t>(af_orvak_cmd::kLastCode) || length < kRecordHead ||
      std::max(length, room) < kRecordHead + kCommands[type].argumentBytes) {
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return -1;
  }
  auto* head = static_cast<sChannelCommand<sNoArguments>*>(record);
  // The channel is absolute; one outside the filter's range reaches no focus state.
  if (head->channel - channelBaseNumber >= cafChannelTot) {
    VRM_ERROR("%s: command %llu for channel %llu, outside %llu..%llu\n", Name(),
              static_cast<unsigned long long>(type), static_cast<unsigned long long>(head->channel),
              static_cast<unsigned long long>(channelBaseNumber),
              static_cast<unsigned long long>(channelBaseNumber + cafChannelTot - 1));
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return -1;
  }
  // A command that refers to its sender's memory must run before the sender returns.
  const bool now = head->applyNow != 0 || kCommands[type].pointer;
  return CmdRunOrDefer(type, length, room, record, now, &RunQueued);
}

void CAFOrvak::RunQueued(void* filter, uint64_t type, uint64_t, void* record) {
  auto* self = static_cast<CAFOrvak*>(static_cast<vrm::CIOObject*>(filter));
  auto* head = static_cast<sChannelCommand<sNoArguments>*>(record);
  sCAFCameraFocusState& s = self->states_[head->channel - self->channelBaseNumber];
  (self->*kCommands[type].handler)(s, static_cast<uint8_t*>(record) + kRecordHead);
}

#define ENGINE (*s.engine)

void CAFOrvak::CmdReset(sCAFCameraFocusState& s, void* args) {
  (void)args;
  ChannelResetState(s.channel);
}
void CAFOrvak::CmdUpdateSuspend(sCAFCameraFocusState& s, void* args) {
  (void)args;
  (void)s;
  bUpdateSuspended = 1;
}
void CAFOrvak::CmdUpdateResume(sCAFCameraFocusState& s, void* args) {
  (void)args;
  (void)s;
  bUpdateSuspended = 0;
}
void CAFOrvak::CmdWindowWeightSet(sCAFCameraFocusState& s, void* args) {
  ENGINE.SetWindowWeight(As<sAFWindowWeightArgs>(args).weights);
}
void CAFOrvak::CmdWindowWeightGet(sCAFCameraFocusState& s, void* args) {
  ENGINE.GetWindowWeight(As<sAFWindowWeightArgs>(args).weights);
}
void CAFOrvak::CmdSearchPositionSet(sCAFCameraFocusState& s, void* args) {
  const sAFSearchPos& a = As<sAFSearchPos>(args);
  if (!ENGINE.CanSetOneShotSearchPositions()) {
    vrm::CLogger::Print(
        "CAFOrvak::CmdSearchPositionSet: Setting pos array while scanning! ch=%zu\n",
        static_cast<size_t>(s.channel));
    return;
  }
  if (a.positions == nullptr || !ENGINE.SetSearchPosition(a.positions, a.count)) {
    VRM_ERROR("%s: %u search positions refused (at most %u)\n", Name(), a.count,
              kFocusScanPositions);
    CmdAcknowledge(CmdDeferringRequest(), -1);
  }
}
void CAFOrvak::CmdSearchPositionGet(sCAFCameraFocusState& s, void* args) {
  sAFSearchPos* out = As<sValueArgs<sAFSearchPos*>>(args).value;
  if (out != nullptr && out->positions != nullptr) {
    ENGINE.GetSearchPosition(out->positions, out->count);
  }
}
void CAFOrvak::CmdEarlyOutParamSet(sCAFCameraFocusState& s, void* args) {
  const uint8_t* v = As<sAFEarlyOutParams>(args).values;
  ENGINE.SetEarlyOutParam(&v[0], &v[1], &v[2], &v[3]);
}
void CAFOrvak::CmdEarlyOutParamGet(sCAFCameraFocusState& s, void* args) {
  uint8_t* v = As<sAFEarlyOutParams>(args).values;
  ENGINE.GetEarlyOutParam(&v[0], &v[1], &v[2], &v[3]);
}
void CAFOrvak::CmdOneShot(sCAFCameraFocusState& s, void* args) {
  (void)args;
  if (s.pdafRequested != 0) {
    if (s.oneShotDeferral != 0) {
      s.focusRequest = 1;
    } else {
      ENGINE.SingleAF(false, NST != 0, NSE != 0, NJE != 0);
    }
    if (s.keepContinuousAfterOneShot != 0) {
      ENGINE.EnableContinuousFocus(s.cafEnabled != 0);
      return;
    }
  } else {
    ENGINE.SingleAF(false, NST != 0, NSE != 0, NJE != 0);
  }
  s.cafEnabled = 0;
  ENGINE.EnableContinuousFocus(false);
}
void CAFOrvak::CmdPeakPredictionEnable(sCAFCameraFocusState& s, void* args) {
  ENGINE.PeakPredictionEnable(As<sValueArgs<bool>>(args).value);
}
void CAFOrvak::CmdManualPositionSet(sCAFCameraFocusState& s, void* args) {
  const sAFManualPositionArgs& a = As<sAFManualPositionArgs>(args);
  s.manualPositionActive = 1;
  s.cafEnabled = 0;
  ENGINE.EnableContinuousFocus(false);
  ENGINE.ManualPositionSet(a.value, a.position, NST != 0);
}
void CAFOrvak::CmdFocusNowHintFWParamsSet(sCAFCameraFocusState& s, void* args) {
  (void)s;
  focusNowHintEnable = As<sAFFocusNowHintFWParams>(args).enable;
}
void CAFOrvak::CmdFocusNowHintFWParamsGet(sCAFCameraFocusState& s, void* args) {
  (void)s;
  As<sAFFocusNowHintFWParams>(args).enable = focusNowHintEnable;
}
void CAFOrvak::CmdNewCBAFStatsParamsSet(sCAFCameraFocusState& s, void* args) {
  (void)s;
  const uint8_t v = As<sAFNewCBAFStatsParams>(args).enable;
  NST = NSE = NPT = NJE = NTE = v;
  const uint32_t board = BoardIdentityGet().board;
  AFT = BoardHasAfTiles(board) ? v : 0;
  BE = BoardHasBlurMetric(board) ? v : 0;
}
void CAFOrvak::CmdNewCBAFStatsParamsGet(sCAFCameraFocusState& s, void* args) {
  (void)s;
  As<sAFNewCBAFStatsParams>(args).enable = NST;
}
void CAFOrvak::CmdNewCBAFSearchParamsSet(sCAFCameraFocusState& s, void* args) {
  (void)s;
  const sAFNewCBAFSearchParams& a = As<sAFNewCBAFSearchParams>(args);
  NSE = a.searchEnable;
  NPT = a.peakTracking;
  NJE = a.jumpEnable;
  NTE = a.trackingEnable;
  AFT = a.aft;
}
void CAFOrvak::CmdNewCBAFSearchParamsGet(sCAFCameraFocusState& s, void* args) {
  (void)s;
  As<sAFNewCBAFSearchParams>(args) = {NSE, NPT, NJE, NTE, AFT};
}
void CAFOrvak::CmdZarvoParamsSet(sCAFCameraFocusState& s, void* args) {
  (void)s;
  zarvoEnable = As<sAFZarvoParams>(args).enable;
}
void CAFOrvak::CmdZarvoParamsGet(sCAFCameraFocusState& s, void* args) {
  (void)s;
  As<sAFZarvoParams>(args).enable = zarvoEnable;
}
void CAFOrvak::CmdFocusRangeRestrictionModeSet(sCAFCameraFocusState& s, void* args) {
  (void)s;
  focusRangeRestrictionMode = As<sAFFocusRangeRestrictionModeParams>(args).mode;
}
void CAFOrvak::CmdFocusRangeRestrictionModeGet(sCAFCameraFocusState& s, void* args) {
  (void)s;
  As<sAFFocusRangeRestrictionModeParams>(args).mode =
      static_cast<uint8_t>(focusRangeRestrictionMode & 0xFF);
}
void CAFOrvak::CmdFocusNowHintPreFlashFWGet(sCAFCameraFocusState& s, void* args) {
  sAFFocusNowHintPreFlashFWParams& a = As<sAFFocusNowHintPreFlashFWParams>(args);
  bMultiCamFlash = a.multiCameraFlash;
  sCAFCameraFocusState& partner = Partner(s);
  const uint32_t status = s.pdafResult.status;
  const uint16_t score = s.pdafResult.validTilePercent;
  uint8_t hint;
  if (status <= 1 || score <= 65) {
    hint = 1;
  } else if (bMultiCamFlash != 0 && partner.cafStartedOneShot != 0) {
    hint = 1;
  } else {
    hint = s.cafStartedOneShot;
  }
  if (s.focusNowRecord.waitForFocus != 0 || s.historyBufferCount == 0) {
    hint = 0;
  }
  s.pdafHintFlag = hint;
  partner.pdafHintFlag = hint;
  a.hint = hint;
}
void CAFOrvak::CmdAllocateAFHistoryBuffers(sCAFCameraFocusState& s, void* args) {
  const uint32_t count = As<sValueArgs<uint32_t>>(args).value;
  s.historyBufferCount = count;
  ENGINE.AllocateAFHistoryBuffers(count);
}
void CAFOrvak::CmdFocusPosOverrideSet(sCAFCameraFocusState& s, void* args) {
  ENGINE.FocusPosOverride(As<sValueArgs<uint16_t>>(args).value);
}
void CAFOrvak::CmdPeakTrackingEnable(sCAFCameraFocusState& s, void* args) {
  // Taken and not used: peak tracking starts by its own command.
  (void)s;
  (void)args;
}
void CAFOrvak::CmdPeakTrackingStart(sCAFCameraFocusState& s, void* args) {
  const sDirectionSpeedArgs& a = As<sDirectionSpeedArgs>(args);
  s.peakTrackingDirection = a.direction;
  s.peakTrackingSpeed = a.speed;
  s.cafEnabled = 0;
  ENGINE.EnableContinuousFocus(false);
  ENGINE.PeakTrackingAFStart(kPeakTrackingType0, NST != 0);
}
void CAFOrvak::CmdFocusModeSet(sCAFCameraFocusState& s, void* args) {
  ENGINE.FocusModeSet(As<sValueArgs<uint16_t>>(args).value);
}
void CAFOrvak::CmdFocusModeGet(sCAFCameraFocusState& s, void* args) {
  ENGINE.FocusModeGet(&As<sValueArgs<uint16_t>>(args).value);
}
void CAFOrvak::CmdMatrixModeConfigSet(sCAFCameraFocusState& s, void* args) {
  const uint16_t* v = As<sMatrixConfigArgs>(args).values;
  ENGINE.MatrixModeConfigSet(v[0], v[1], v[2], v[3], v[4]);
}
void CAFOrvak::CmdMatrixModeConfigGet(sCAFCameraFocusState& s, void* args) {
  uint16_t* v = As<sMatrixConfigArgs>(args).values;
  ENGINE.MatrixModeConfigGet(&v[0], &v[1], &v[2], &v[3], &v[4]);
}
void CAFOrvak::CmdMatrixModeDebugGet(sCAFCameraFocusState& s, void* args) {
  sAFMatrixDebugArgs& a = As<sAFMatrixDebugArgs>(args);
  if (a.candidatePos == nullptr || a.candidateWeight == nullptr || a.candidateWindow == nullptr ||
      a.lensPos == nullptr || a.scoreMatrix == nullptr) {
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return;
  }
  ENGINE.MatrixModeDebugGet(a.candidatePos, a.candidateWeight, a.candidateWindow, a.lensPos,
                            a.scoreMatrix, &a.results[0], &a.results[1], &a.results[2]);
}
void CAFOrvak::CmdScanHistoryGet(sCAFCameraFocusState& s, void* args) {
  const sAFScanHistoryArgs& a = As<sAFScanHistoryArgs>(args);
  if (a.count == nullptr || a.positions == nullptr || a.history == nullptr) {
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return;
  }
  ENGINE.ScanHistoryGet(a.count, a.positions, a.history);
}
void CAFOrvak::CmdContinuousFocusEnable(sCAFCameraFocusState& s, void* args) {
  const sContinuousArgs& a = As<sContinuousArgs>(args);
  s.cafRequested = s.cafEnabled = a.enable != 0 ? 1 : 0;
  ENGINE.EnableContinuousFocus(s.cafEnabled != 0);
  s.cafKind = a.kind;
  s.peakTrackingSpeed = 3;
}
void CAFOrvak::CmdPDAFEnable(sCAFCameraFocusState& s, void* args) {
  s.pdafRequested = As<sValueArgs<uint8_t>>(args).value;
}
void CAFOrvak::CmdFocusHint(sCAFCameraFocusState& s, void* args) {
  (void)args;
  s.focusRequest = s.pdafHintFlag == 0 ? 1 : 0;
  if (multiCamBehavior == kCAFMultiCamLinked) {
    sCAFCameraFocusState& partner = Partner(s);
    if (&partner != &s) {
      partner.focusRequest = partner.pdafHintFlag == 0 ? 1 : 0;
    }
  }
}
void CAFOrvak::CmdFocusAndSuspendForBracket(sCAFCameraFocusState& s, void* args) {
  (void)s;
  // One caller waits at a time: an earlier one can no longer be answered by its suspension.
  ReleaseBracketWait(-1);
  focusAndSuspend = 1;
  focusSuspended = 0;
  bktWait4Slave = As<sValueArgs<uint8_t>>(args).value;
  focusAndSuspendTime = IspTimeCodeGet();
  bracketWait_ = CmdDeferringRequest();
  bracketWaiting_ = bracketWait_.IsEmpty() ? 0 : 1;
  if (bracketWaiting_ != 0) {
    ArmBracketTimeout();
  }
}
void CAFOrvak::CmdFocusAndSuspendForBracketParams(sCAFCameraFocusState& s, void* args) {
  (void)s;
  bracketWaitLimit = As<sValueArgs<uint32_t>>(args).value;
}
void CAFOrvak::CmdFocusNow(sCAFCameraFocusState& s, void* args) {
  const sCIspCmdOrvakChAFFocusNow* record =
      As<sValueArgs<const sCIspCmdOrvakChAFFocusNow*>>(args).value;
  if (record == nullptr) {
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return;
  }
  const uint64_t now = IspTimeCodeGet();
  s.focusNowPending = 1;
  s.focusNowRecord = *record;
  s.focusNowIdDone = s.focusNowId;
  s.focusNowId = record->requestId;
  s.focusNowTime = now;
  s.focusNowMarkerA = s.focusNowMarkerB = 0;
  if (focusNowHintEnable != 0) {
    s.focusRequest = 1;
    s.focusHint = 0;
    s.pdafListAccumulating = 0;
  }
  sCAFCameraFocusState& partner = Partner(s);
  if (&partner == &s) {
    return;
  }
  partner.focusNowPending = multiCamBehavior == kCAFMultiCamLinked ? 1 : 0;
  partner.focusNowRecord = *record;
  partner.focusNowId = s.focusNowId;
  partner.focusNowIdDone = s.focusNowIdDone;
  partner.focusNowTime = s.focusNowTime;
  partner.focusNowMarkerA = s.focusNowMarkerA;
  partner.focusNowMarkerB = s.focusNowMarkerB;
  if (focusNowHintEnable != 0) {
    partner.focusRequest = 1;
    partner.focusHint = 0;
    partner.pdafListAccumulating = 0;
  }
}
void CAFOrvak::CmdFocusSlavePosGet(sCAFCameraFocusState& s, void* args) {
  As<sValueArgs<int32_t>>(args).value = s.slaveFocusPosition;
}
void CAFOrvak::CmdFocusSlaveDistGet(sCAFCameraFocusState& s, void* args) {
  As<sValueArgs<int32_t>>(args).value = s.slaveObjectDistance;
}
void CAFOrvak::CmdFocusMultiCamBehaviorSet(sCAFCameraFocusState& s, void* args) {
  (void)s;
  multiCamBehavior = As<sValueArgs<uint32_t>>(args).value;
  independentCameras = multiCamBehavior == kCAFMultiCamIndependent ? 1 : 0;
}
void CAFOrvak::CmdFocusPeakTrackingSpeedTableSet(sCAFCameraFocusState& s, void* args) {
  const sFocusPeakTrackingSpeedTable* table =
      As<sValueArgs<const sFocusPeakTrackingSpeedTable*>>(args).value;
  if (table == nullptr) {
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return;
  }
  // The engine keeps a copy: the sender's table lives in a message that goes back to the host.
  ENGINE.SetPeakTrackingSpeedTable(table);
}

// The property table.
namespace {
enum eAFProperty : uint32_t {
  kPropApsFocus = 6,
  kPropContrastFocus = 7,
  kPropCafMode = 1793,
  kPropPeakTrackingSpeed = 1794,
  kPropPdafRequested = 1795,
  kPropPdafStepArg = 1805,
  kPropAbortDistance = 1806,
  kPropFocusAndSuspend = 1809,
  kPropFocusSuspendEnd = 1810,
  kPropInfo = 1812,
  kPropOneShotDeferral = 1816,
  kPropKeepContinuous = 1817,
  kPropChannelFlag = 1831,
  kPropSlavePosition = 1833,
  kPropSlaveDistance = 1834,
  kPropMultiCamFocus = 1835,
  kPropMultiCamBehavior = 1842,
  kPropReportBusy = 1843,
  kPropRecordRoi = 1844,
  kPropStartHold = 1846,
  kPropAnyOneShot = 1847,
  kPropIndependent = 1848,
  kPropNST = 1849,
  kPropPreFlashHint = 1856,
  kPropFocusNowHint = 1857,
  kPropRangeRestriction = 1858,
  kPropNSE = 1859,  // to 1864: NSE, NPT, NJE, NTE, AFT, BE
  kPropHintProfile = 1865,
  kPropLowLight = 1866,
  kPropDebugWord = 1869,
  kPropZarvo = 1888,
};
}  // namespace

void CAFOrvak::CmdPropertyWrite(sCAFCameraFocusState& s, void* args) {
  const sPropertyArgs& a = As<sPropertyArgs>(args);
  const uint32_t v = a.value;
  const uint8_t flag = v != 0 ? 1 : 0;
  uint8_t* const searchFlags[6] = {&NSE, &NPT, &NJE, &NTE, &AFT, &BE};
  switch (a.id) {
    case kPropApsFocus:
      masterSlaveApsFocusEnable = flag;
      break;
    case kPropContrastFocus:
      masterSlaveContrastFocusEnable = flag;
      break;
    case kPropCafMode:
      if (v == 0) {
        s.cafRequested = s.cafEnabled = 0;
        s.cafKind = 0;
      } else if (v <= 3) {
        s.cafRequested = s.cafEnabled = 1;
        s.cafKind = static_cast<uint8_t>(v - 1);
      }
      s.peakTrackingSpeed = 3;
      ENGINE.EnableContinuousFocus(s.cafEnabled != 0);
      break;
    case kPropPeakTrackingSpeed:
      s.peakTrackingSpeed = v;
      break;
    case kPropPdafRequested:
      s.pdafRequested = flag;
      break;
    case kPropPdafStepArg:
      s.pdafStepArg = static_cast<uint16_t>(v);
      break;
    case kPropAbortDistance:
      s.peakTrackingAbortDistance = static_cast<uint16_t>(v);
      break;
    case kPropFocusAndSuspend:
      focusAndSuspend = 1;
      focusSuspended = 0;
      focusAndSuspendTime = IspTimeCodeGet();
      break;
    case kPropFocusSuspendEnd:
      focusAndSuspend = focusSuspended = 0;
      break;
    case kPropInfo:
      Info();
      break;
    case kPropOneShotDeferral:
      s.oneShotDeferral = flag;
      break;
    case kPropKeepContinuous:
      s.keepContinuousAfterOneShot = flag;
      break;
    case kPropChannelFlag:
      if (s.channel < std::size(channel1Flag)) {
        channel1Flag[s.channel] = flag;
      }
      break;
    case kPropMultiCamFocus:
      multiCamFocusEnable = flag;
      break;
    case kPropMultiCamBehavior:
      multiCamBehavior = v;
      independentCameras = v == 0 ? 1 : 0;
      break;
    case kPropReportBusy:
      reportBusy = v;
      break;
    case kPropRecordRoi:
      recordFocusRoi = flag;
      break;
    case kPropStartHold:
      cafStartHold.request = flag;
      break;
    case kPropIndependent:
      independentCameras = flag;
      break;
    case kPropNST:
      NST = flag;
      break;
    case kPropPreFlashHint:
      s.pdafHintFlag = flag;
      break;
    case kPropFocusNowHint:
      focusNowHintEnable = flag;
      break;
    case kPropRangeRestriction:
      focusRangeRestrictionMode = v;
      break;
    case kPropHintProfile:
      hintProfileFlag = flag;
      break;
    case kPropLowLight:
      lowLightSearchEnable = flag;
      break;
    case kPropDebugWord: {
      debugWord = v;
      for (unsigned b = 0; b < kAFDebugBits; ++b) {
        // Bit 16 is not a debug flag.
        debugFlag[b] = b != 16 && (v >> b & 1) != 0 ? 1 : 0;
      }
      for (unsigned b = 0; b < kFocusDebugPrintFlags; ++b) {
        dbgPrint.flag[b] = debugFlag[b];
      }
      break;
    }
    case kPropZarvo:
      zarvoEnable = flag;
      vrm::CLogger::Print("CAFOrvak::CmdPropertyWrite zarvoEnable=[%d]\n", zarvoEnable);
      break;
    default:
      if (a.id >= kPropNSE && a.id < kPropNSE + 6) {
        *searchFlags[a.id - kPropNSE] = flag;
      }
      break;
  }
}

void CAFOrvak::CmdPropertyRead(sCAFCameraFocusState& s, void* args) {
  sPropertyArgs& a = As<sPropertyArgs>(args);
  const uint8_t searchFlags[6] = {NSE, NPT, NJE, NTE, AFT, BE};
  switch (a.id) {
    case kPropCafMode:
      a.value = s.cafEnabled;
      break;
    case kPropPeakTrackingSpeed:
      a.value = s.peakTrackingSpeed;
      break;
    case kPropPdafRequested:
      a.value = s.pdafActive;
      break;
    case kPropPdafStepArg:
      a.value = s.pdafStepArg;
      break;
    case kPropAbortDistance:
      a.value = s.peakTrackingAbortDistance;
      break;
    case kPropFocusAndSuspend:
      a.value = focusAndSuspend;
      break;
    case kPropFocusSuspendEnd:
      a.value = focusSuspended;
      break;
    case kPropInfo:
      Info();
      break;
    case kPropOneShotDeferral:
      a.value = s.oneShotDeferral;
      break;
    case kPropKeepContinuous:
      a.value = s.keepContinuousAfterOneShot;
      break;
    case kPropChannelFlag:
      a.value = s.channel < std::size(channel1Flag) ? channel1Flag[s.channel] : 0;
      break;
    case kPropSlavePosition:
      a.value = static_cast<uint32_t>(s.slaveFocusPosition);
      vrm::CLogger::Print("slaveFocusPosition %f mm (0x%08x)\n\n", s.slaveFocusPosition / 256.0,
                          a.value);
      break;
    case kPropSlaveDistance:
      a.value = static_cast<uint32_t>(s.slaveObjectDistance);
      vrm::CLogger::Print("slaveObjectDistance %f cm (0x%08x)\n\n", s.slaveObjectDistance / 256.0,
                          a.value);
      break;
    case kPropMultiCamFocus:
      a.value = multiCamFocusEnable;
      break;
    case kPropMultiCamBehavior:
      a.value = multiCamBehavior;
      break;
    case kPropReportBusy:
      a.value = reportBusy;
      break;
    case kPropRecordRoi:
      a.value = recordFocusRoi;
      break;
    case kPropAnyOneShot: {
      uint32_t any = 0;
      for (uint64_t i = 0; i < cafChannelTot; ++i) {
        any |= states_[i].started != 0 && states_[i].cafStartedOneShot != 0 ? 1 : 0;
      }
      a.value = any;
      break;
    }
    case kPropIndependent:
      a.value = independentCameras;
      break;
    case kPropNST:
      a.value = NST;
      break;
    case kPropPreFlashHint:
      a.value = s.pdafHintFlag;
      break;
    case kPropFocusNowHint:
      a.value = focusNowHintEnable;
      break;
    case kPropRangeRestriction:
      a.value = focusRangeRestrictionMode;
      break;
    case kPropHintProfile:
      a.value = hintProfileFlag;
      break;
    case kPropLowLight:
      a.value = lowLightSearchEnable;
      break;
    case kPropDebugWord:
      a.value = debugWord;
      break;
    case kPropZarvo:
      a.value = zarvoEnable;
      break;
    default:
      if (a.id >= kPropNSE && a.id < kPropNSE + 6) {
        a.value = searchFlags[a.id - kPropNSE];
      }
      break;
  }
}

#undef ENGINE

// The senders.

template <typename Args>
int CAFOrvak::SendOwn(int32_t code, uint64_t channel, bool now, Args* args) {
  return post(code, channel, now, args);
}

int CAFOrvak::SendOwn(int32_t code, uint64_t channel, bool now) { return post(code, channel, now); }

int CAFOrvak::FocusPosOverride(uint64_t channel, uint16_t position, bool now) {
  sValueArgs<uint16_t> a{position};
  return SendOwn(af_orvak_cmd::kFocusPosOverrideSet, channel, now, &a);
}
int CAFOrvak::PeakTrackingEnable(uint64_t channel, bool enable, bool now) {
  sValueArgs<uint8_t> a{static_cast<uint8_t>(enable ? 1 : 0)};
  return SendOwn(af_orvak_cmd::kPeakTrackingEnable, channel, now, &a);
}
int CAFOrvak::PeakTrackingStart(uint64_t channel, uint32_t direction, uint32_t speed, bool now) {
  sDirectionSpeedArgs a{direction, speed};
  return SendOwn(af_orvak_cmd::kPeakTrackingStart, channel, now, &a);
}
int CAFOrvak::FocusModeSet(uint64_t channel, uint16_t mode, bool now) {
  sValueArgs<uint16_t> a{mode};
  return SendOwn(af_orvak_cmd::kFocusModeSet, channel, now, &a);
}
int CAFOrvak::FocusModeGet(uint64_t channel, uint16_t* mode, bool now) {
  sValueArgs<uint16_t> a{0};
  const int result = SendOwn(af_orvak_cmd::kFocusModeGet, channel, now, &a);
  if (result == 0) {
    *mode = a.value;
  }
  return result;
}
int CAFOrvak::MatrixModeConfigSet(uint64_t channel,
                                  const sCIspCmdOrvakChAFMatrixModeConfigSet* record, bool now) {
  sMatrixConfigArgs a{};
  std::memcpy(a.values, record->values, sizeof a.values);
  return SendOwn(af_orvak_cmd::kMatrixModeConfigSet, channel, now, &a);
}
int CAFOrvak::MatrixModeConfigGet(uint64_t channel, sCIspCmdOrvakChAFMatrixModeConfigGet* record,
                                  bool now) {
  sMatrixConfigArgs a{};
  const int result = SendOwn(af_orvak_cmd::kMatrixModeConfigGet, channel, now, &a);
  if (result == 0) {
    std::memcpy(record->values, a.values, sizeof a.values);
  }
  return result;
}
int CAFOrvak::MatrixModeDebugGet(uint64_t channel, sCIspCmdOrvakChAFMatrixModeDebugGet* record,
                                 bool now) {
  // The engine writes through the pointers; the host's record is only byte-aligned.
  sAFMatrixDebugArgs a{};
  alignas(8) uint32_t candidatePos[16];
  alignas(8) uint16_t lensPos[20];
  alignas(8) uint64_t scores[320];
  uint8_t weights[16];
  uint8_t windows[16];
  a.candidatePos = candidatePos;
  a.candidateWeight = weights;
  a.candidateWindow = windows;
  a.lensPos = lensPos;
  a.scoreMatrix = scores;
  const int result = SendOwn(af_orvak_cmd::kMatrixModeDebugGet, channel, true, &a);
  (void)now;
  if (result == 0) {
    std::memcpy(record->candidatePosition, candidatePos, sizeof candidatePos);
    std::memcpy(record->candidateWeight, weights, sizeof weights);
    std::memcpy(record->candidateWindow, windows, sizeof windows);
    std::memcpy(record->lensPosition, lensPos, sizeof lensPos);
    std::memcpy(record->scores, scores, sizeof scores);
    std::memcpy(record->results, a.results, sizeof a.results);
  }
  return result;
}
int CAFOrvak::ScanHistoryGet(uint64_t channel, uint32_t* count, uint16_t* positions,
                             sCIspAFScoreHistory* history) {
  sAFScanHistoryArgs a{count, positions, history};
  return SendOwn(af_orvak_cmd::kScanHistoryGet, channel, true, &a);
}
int CAFOrvak::ContinuousFocusEnable(uint64_t channel,
                                    const sCIspCmdOrvakChAFContinuousFocusEnable* record) {
  const uint8_t kind = record->kind == 1 ? 1 : record->kind == 2 ? 2 : 0;
  sContinuousArgs a{record->enable, kind};
  return SendOwn(af_orvak_cmd::kContinuousFocusEnable, channel, true, &a);
}
int CAFOrvak::PDAFEnable(uint64_t channel, bool enable) {
  sValueArgs<uint8_t> a{static_cast<uint8_t>(enable ? 1 : 0)};
  return SendOwn(af_orvak_cmd::kPDAFEnable, channel, true, &a);
}
int CAFOrvak::FocusHint(uint64_t channel) {
  return SendOwn(af_orvak_cmd::kFocusHint, channel, true);
}
int CAFOrvak::FocusAndSuspendForBracket(uint64_t channel, uint8_t waitForSlave) {
  sValueArgs<uint8_t> a{waitForSlave};
  return SendOwn(af_orvak_cmd::kFocusAndSuspendForBracket, channel, true, &a);
}
int CAFOrvak::FocusAndSuspendForBracketParams(uint64_t first, uint32_t limitUs) {
  sValueArgs<uint32_t> a{limitUs};
  return SendOwn(af_orvak_cmd::kFocusAndSuspendForBracketParams, first, true, &a);
}
int CAFOrvak::FocusNow(uint64_t channel, const sCIspCmdOrvakChAFFocusNow* record) {
  sValueArgs<const sCIspCmdOrvakChAFFocusNow*> a{record};
  return SendOwn(af_orvak_cmd::kFocusNow, channel, true, &a);
}
int CAFOrvak::FocusSlavePosGet(uint64_t channel, int32_t* value) {
  sValueArgs<int32_t> a{0};
  const int result = SendOwn(af_orvak_cmd::kFocusSlavePosGet, channel, true, &a);
  if (result == 0) {
    *value = a.value;
  }
  return result;
}
int CAFOrvak::FocusSlaveDistGet(uint64_t channel, int32_t* value) {
  sValueArgs<int32_t> a{0};
  const int result = SendOwn(af_orvak_cmd::kFocusSlaveDistGet, channel, true, &a);
  if (result == 0) {
    *value = a.value;
  }
  return result;
}
int CAFOrvak::FocusMultiCamBehaviorSet(uint64_t channel, eCAF_FOCUS_MULTICAM_BEHAVIOR behaviour) {
  sValueArgs<uint32_t> a{behaviour};
  return SendOwn(af_orvak_cmd::kFocusMultiCamBehaviorSet, channel, true, &a);
}
int CAFOrvak::FocusPeakTrackingSpeedTableSet(uint64_t channel,
                                             const sFocusPeakTrackingSpeedTable* table) {
  sValueArgs<const sFocusPeakTrackingSpeedTable*> a{table};
  return SendOwn(af_orvak_cmd::kFocusPeakTrackingSpeedTableSet, channel, true, &a);
}

}  // namespace irisk
