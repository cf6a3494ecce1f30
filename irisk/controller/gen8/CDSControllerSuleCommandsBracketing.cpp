// The generation-8 layer's exposure-bracketing commands: each checks that the channel streams,
// sets up the focus windows of the series, hands the exposure filter its list of frames, tags the
// channel's bracketing sequence word and, when the host asks, starts the frame-history capture.

#include <algorithm>
#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/command_bytes.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/exposure/CAEOrvak.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/lens/CLensController.h"
#include "irisk/records/ae_bracketing.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using namespace command_bytes;

// Bit 31 of the message's channel word. When it is set, bits 16 to 30 are read as a mask of
// channels (see BracketingTail), and the records passed to the exposure filter carry multiCamera =
// 1.
constexpr uint32_t kGroupBit = 0x8000'0000u;
// Bits 16 and 17 of the channel's bracketing tag, written by BracketingSequenceAdvance. The log
// lines print them back as "AE" and "TM" by shifting with 16 and 17, so moving a bit means
// changing those shifts too.
constexpr uint32_t kArmedBit = 1u << 16;
constexpr uint32_t kHistoryBit = 1u << 17;
constexpr uint32_t kPropertyCaptureTag = 0x5A6;
constexpr uint32_t kLensFocusProperty = 0x522;
constexpr uint32_t kBodyDetectionSkipped = 2;  // the infrared camera has no body detection
// The unified commands build no series when they arrive on this channel. It also appears as a
// target: the dual command sends it the partner's capture types under an infrared master, and the
// multi-channel command turns its block's offsets into strobe patterns.
constexpr uint32_t kNoUnifiedChannel = 3;
// The payload's size sets this limit: six 4-byte orders starting at 0x14 end at 0x2C, exactly
// where the probe patterns begin.
constexpr uint32_t kDoubletPairs = 6;
// The colour and infrared bracketing: its master, its modes, and where the dual payload gives
// each frame's infrared pattern (its second per-bracket value).
constexpr int32_t kInfraredMaster = 2;
constexpr uint32_t kRgbIrFirstMode = 5;
constexpr uint32_t kRgbIrLastMode = 7;
// BracketRecordFill reads the partner camera's offsets from this same place, so for an infrared
// series the same bytes are read twice: once as signed offsets and once, in BracketingDualSet, as
// unsigned patterns.
constexpr uint32_t kInfraredPatterns = 0x124;

// The payloads, as offsets from the start of the message.
struct sBracketLayout {
  uint32_t windowCount;
  uint32_t windows;
  uint32_t historyFlag;
  // Start of the block handed whole to TimeMachineCapture. Its retain count lies 12 bytes in and
  // its number of frames 14 bytes in; here these two are read just for the log.
  uint32_t history;
};
// The per-bracket values fill the room before the windows. Twelve 2-byte offsets from 0x0E end at
// 0x26, the window count of the classic layout; in the manual one, twelve 4-byte times from 0x10
// end at 0x40 and twelve 2-byte gains from there end at 0x58.
constexpr sBracketLayout kClassic{0x26, 0x28, 0xF0, 0xF4};
constexpr sBracketLayout kManual{0x58, 0x5C, 0x11C, 0x120};

// Treats a value other than zero as a failure, which suits results that were joined with a bitwise
// OR and so no longer hold one particular code.
const char* Failed(int result) { return result != 0 ? "--- FAILED!!!" : ""; }
// Converts the time code to seconds for the log. The lower bound of 1 on the frequency avoids a
// division by zero when the frequency reads as 0.
double Seconds() {
  return static_cast<double>(IspTimeCodeGet()) / std::max(IspTimestampFrequency(), 1u);
}
/// The channel's bracketing mode, where all ones counts as 1.
uint32_t ModeWordOf(const sDSCChannelInfo* info) {
  return info->captureMode == ~0u ? 1 : info->captureMode;
}
// Points into the message itself and copies nothing, so the result is good only as long as the
// message buffer is.
const sCIspAFBracketCaptureRect* WindowsOf(const sCommandCall& call, uint32_t offset) {
  return reinterpret_cast<const sCIspAFBracketCaptureRect*>(MessageBytes(call) + offset);
}
/// The focus delta of bracket i of one kind, from the stored table: 0 past its count.
int16_t FocusDeltaOf(const sDSCChannelInfo* info, uint32_t kind, uint32_t i) {
  // The count check matters because BracketingFocusDeltaSetCmd copies whole tables whatever the
  // count: entries past it may hold bytes the host did not mean as deltas.
  return i < info->bracketFocusDeltaCount ? info->bracketFocusDeltas[kind][i] : 0;
}

// What each member of the classic arming takes.
enum class eBracketKind : uint8_t { kClassic, kOis, kManual, kDualManual, kDualOis, kDualParams };
// One row per command: its kind picks the mode and the payload fields that BracketRecordFill
// reads, so a new command of a known kind needs only a row here.
struct sBracketMember {
  eCIspCmdID id;
  eBracketKind kind;
  // With 1, kind 0 of the table goes to focusDeltas; with 2, kind 1 goes to partnerFocusDeltas as
  // well; with 0, both stay zero.
  uint8_t deltaKinds;  // focus deltas of this many kinds come from the table
};
// The plain classic command has to stay in the first row, since MemberOf falls back to that row
// for an id it does not find.
constexpr sBracketMember kMembers[] = {
    {CISP_CMD_CH_AE_BRACKETING_PARAMS_SET, eBracketKind::kClassic, 0},
    {CISP_CMD_CH_AE_BRACKETING_SDOF_PARAMS_SET, eBracketKind::kClassic, 1},
    {CISP_CMD_CH_AE_BRACKETING_OISPARAMS_SET, eBracketKind::kOis, 0},
    {CISP_CMD_CH_AE_BRACKETING_SDOF_OISPARAMS_SET, eBracketKind::kOis, 1},
    {CISP_CMD_CH_AE_BRACKETING_MANUAL_SET, eBracketKind::kManual, 0},
    {CISP_CMD_CH_AE_BRACKETING_SDOF_MANUAL_SET, eBracketKind::kManual, 1},
    {CISP_CMD_CH_AE_BRACKETING_DUAL_MANUAL_SET, eBracketKind::kDualManual, 0},
    {CISP_CMD_CH_AE_BRACKETING_SDOF_DUAL_MANUAL_SET, eBracketKind::kDualManual, 2},
    {CISP_CMD_CH_AE_BRACKETING_DUAL_OISPARAMS_SET, eBracketKind::kDualOis, 0},
    {CISP_CMD_CH_AE_BRACKETING_SDOF_DUAL_OISPARAMS_SET, eBracketKind::kDualOis, 2},
    {CISP_CMD_CH_AE_BRACKETING_SDOF_DUAL_PARAMS_SET, eBracketKind::kDualParams, 2},
};
// The two-camera bracketing of 0x0247: both values of each frame under the channel's own mode.
constexpr sBracketMember kDualRgb{CISP_CMD_CH_AE_BRACKETING_DUAL_PARAMS_SET,
                                  eBracketKind::kDualParams, 0};
// An id outside the table is treated as the plain classic command and raises no error. The
// dual-parameter command is not in the table, so its code passes kDualRgb directly; a lookup would
// make it classic and drop the partner's offsets.
const sBracketMember& MemberOf(eCIspCmdID id) {
  for (const sBracketMember& member : kMembers) {
    if (member.id == id) {
      return member;
    }
  }
  return kMembers[0];
}

/// Fills the exposure filter's record of a member of the classic arming.
void BracketRecordFill(const sCommandCall& call, const sDSCChannelInfo* info,
                       const sBracketMember& member, uint32_t n, sAEBracketingParams* record) {
  // The two manual kinds carry an integration time and a gain for each frame. The other kinds
  // carry offsets, plus limits for the whole series.
  const bool manual =
      member.kind == eBracketKind::kManual || member.kind == eBracketKind::kDualManual;
  // The stabiliser and dual manual kinds have fixed modes. The rest, the one-camera manual kind
  // included, run in the mode stored on the channel, with all ones read as 1.
  switch (member.kind) {
    case eBracketKind::kOis:
      record->mode = 3;
      break;
    case eBracketKind::kDualManual:
      record->mode = 9;
      break;
    case eBracketKind::kDualOis:
      record->mode = 8;
      break;
    default:
      record->mode = ModeWordOf(info);
      break;
  }
  record->multiCamera = static_cast<uint8_t>(WordOf(call) >> 31);
  // Set for the one-camera manual kind alone; a dual manual series is told apart by its mode 9.
  record->manual = member.kind == eBracketKind::kManual ? 1 : 0;
  record->count = static_cast<uint8_t>(n);
  // A manual series leaves the limits and the bias as they were, which is zero because the callers
  // pass a value-initialised record.
  if (!manual) {
    record->maxIntegrationTime = At<uint32_t>(call, 0xE8);
    record->maxGain = At<uint16_t>(call, 0xEC);
    const bool biased =
        member.kind == eBracketKind::kClassic || member.kind == eBracketKind::kDualParams;
    // The stabiliser kinds get a bias of 0 here, whatever the message holds at 0xEE.
    record->bias = biased ? At<uint16_t>(call, 0xEE) : 0;
  }
  const bool dualClassic =
      member.kind == eBracketKind::kDualOis || member.kind == eBracketKind::kDualParams;
  // Nothing in this loop checks i against the record's arrays, so callers must have refused an n
  // above kBracketFrames beforehand.
  for (uint32_t i = 0; i < n; ++i) {
    if (manual) {
      record->perBracket.integrationTimes[i] = At<uint32_t>(call, 0x10 + 4 * i);
      record->gains[i] = At<uint16_t>(call, 0x40 + 2 * i);
    } else {
      record->perBracket.offsets.first[i] = At<int16_t>(call, 0x0E + 2 * i);
      if (dualClassic) {
        // Second set of offsets, for the partner camera. Frame 3, for example, takes its first
        // value from 0x14 and its partner value from 0x12A.
        record->perBracket.offsets.partner[i] = At<int16_t>(call, 0x124 + 2 * i);
      }
    }
    // The partner's times start at 0x150 and its gains at 0x180, again leaving room for twelve
    // 4-byte times in between.
    if (member.kind == eBracketKind::kDualManual) {
      record->partnerIntegrationTimes[i] = At<uint32_t>(call, 0x150 + 4 * i);
      record->partnerGains[i] = At<uint16_t>(call, 0x180 + 2 * i);
    }
    if (member.deltaKinds >= 1) {
      record->focusDeltas[i] = FocusDeltaOf(info, 0, i);
    }
    if (member.deltaKinds >= 2) {
      record->partnerFocusDeltas[i] = FocusDeltaOf(info, 1, i);
    }
  }
}

}  // namespace

// Bits 0 to 3 count the series and wrap after 15, bits 4 to 15 are cleared, bits 16 and 17 are set
// afresh, and the bits above are kept. A tag of 0x7000F, armed without history, becomes 0x50000:
// the count wraps to 0, the history bit drops and bit 18 survives.
void CDSControllerSule::BracketingSequenceAdvance(sDSCChannelInfo* info, bool armed, bool history) {
  const uint32_t old = info->bracketingTag;
  info->bracketingTag =
      (old & ~0x3FFFFu) | ((old + 1) & 0xF) | (armed ? kArmedBit : 0) | (history ? kHistoryBit : 0);
}

// Shared body of the arming commands that need no method of their own; the command id selects the
// layout and the record's contents. A stopped channel or an empty series is reported through the
// call's status with a return of 0, too many brackets through a return of -1, and other failures
// through the joined results.
int CDSControllerSule::BracketingClassicCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  const uint32_t channel = ChannelIndex(word);
  sDSCChannelInfo* info = Record(word);
  const sBracketMember& member = MemberOf(call.Id());
  const bool manual = member.kind == eBracketKind::kManual;
  const sBracketLayout& at = manual ? kManual : kClassic;
  // Only the low byte counts: 0x0103 means three brackets, and 0x0100 means none and is refused as
  // empty.
  const uint32_t n = At<uint16_t>(call, 0x0C) & 0xFF;
  const bool history = At<uint8_t>(call, at.historyFlag) != 0;
  const auto windows = At<uint16_t>(call, at.windowCount);
  const auto retain = At<uint16_t>(call, at.history + 12);
  const auto frames = At<uint16_t>(call, at.history + 14);
  // Read before the tag moves on, so the manual log line shows the bits left by the previous
  // series. The other log lines read the tag again at the end.
  const uint32_t before = info->bracketingTag;
  if (manual) {
    Print(
        "[%s] CH = 0x%x AE Bracketing Set [#%d, mode %d],%s TM [%d retain %d num %d] AE %u, TM "
        "%u\n",
        Name(), channel, n, static_cast<int>(info->captureMode), "", history ? 1 : 0, retain,
        frames, before >> 16 & 1, before >> 17 & 1);
  } else {
    vrm::CLogger::Log(
        "[%s: %.6f] Set AF for bracketing. isStreaming %d paramsCount %d TimeCapture %d \n", Name(),
        Seconds(), info->bStarted, n, history ? 1 : 0);
  }
  int result = 0;
  // Zeroed up front, since the log lines at the end print its fields even when the command was
  // refused and nothing was filled in.
  sAEBracketingParams record{};
  if (info->bStarted == 0 || n == 0) {
    *call.status = kCIspCmdStatusFailed;
  } else if (n > kBracketFrames) {
    VRM_ERROR("%s: %u brackets, of %u\n", Name(), n, kBracketFrames);
    result = -1;
  } else {
    // The focus windows are set before the exposure filter gets its frames. The answer is kept
    // aside because a manual series does not report it.
    const int helper = BracketingCaptureFocusHelper(windows, WindowsOf(call, at.windows), info,
                                                    (WordOf(call) & kGroupBit) != 0);
    // The tag moves before the exposure filter is asked, so the count goes up even if the filter
    // then returns an error. Refused commands do not reach this line and leave the tag alone.
    BracketingSequenceAdvance(info, true, history);
    BracketRecordFill(call, info, member, n, &record);
    if (manual) {
      for (uint32_t i = 0; i < n; ++i) {
        Print(" Bracketing [#%d, Exposure %d, Gain 0x%x]\n", i,
              record.perBracket.integrationTimes[i], record.gains[i]);
      }
    } else {
      vrm::CLogger::Log("[%s: %.6f] Set AF for Bracketing Done\n", Name(), Seconds());
    }
    result = info->aeFilter->BracketingParamsSet(channel, &record, true);
    // The history capture starts after the filter has been given the series, and it is tried even
    // if the filter returned an error. The OR keeps the result nonzero if either of them failed.
    if (history) {
      result |= TimeMachineCapture(info, word, MessageBytes(call) + at.history);
    }
    if (!manual) {
      result |= helper;
    }
  }
  // Read after the branches: it shows the new count and bits for an accepted series, and the old
  // ones for a refused command.
  const uint32_t tag = info->bracketingTag;
  if (member.kind == eBracketKind::kOis) {
    Print(
        "[%s] CH = 0x%x   OIS AE Bracketing Set [count #%d, mode %d, MaxInt %d, maxGain 0x%x], "
        "afWin #%d %s TM brackets [en %d retain %d numFrames %d] AE %u, TM %u\n",
        Name(), word, n, record.mode, record.maxIntegrationTime, record.maxGain, windows,
        Failed(result), history ? 1 : 0, retain, frames, tag >> 16 & 1, tag >> 17 & 1);
  } else if (member.kind == eBracketKind::kDualParams) {
    Print(
        "[%s] CH = 0x%x %zu AE DUAL Bracketing Set [count #%d, mode %d, GB 0x%x, MaxInt %d, "
        "maxGain 0x%x], afWin #%dTM %d [%d %d] %s\n",
        Name(), word, static_cast<size_t>(CSystemConfigurator::MasterChannelGet(channel)), n,
        record.mode, record.bias, record.maxIntegrationTime, record.maxGain, windows,
        history ? 1 : 0, retain, frames, Failed(result));
  } else if (!manual) {
    Print(
        "[%s] CH = 0x%x AE Bracketing Set [count #%d, mode %d, GB 0x%x, MaxInt %d, maxGain "
        "0x%x]\n",
        Name(), word, n, record.mode, record.bias, record.maxIntegrationTime, record.maxGain);
    Print("\t\t afWin #%d\n", windows);
    Print("\t\t TM brackets [en %d retain %d numFrames %d] AE %u, TM %u, %s\n", history ? 1 : 0,
          retain, frames, tag >> 16 & 1, tag >> 17 & 1, Failed(result));
  }
  return result;
}

// Needs no code of its own, because BracketingClassicCmd recognises the manual layout by the
// command id and not by the method through which it was entered.
int CDSControllerSule::BracketingManualCmd(const sCommandCall& call) {
  return BracketingClassicCmd(call);
}

// Uses the manual layout for the first camera and adds the partner's times and gains from further
// on in the message. Unlike the classic body it returns as soon as a check fails, before the focus
// windows, the tag or the filter are touched.
int CDSControllerSule::BracketingDualManualCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  const uint32_t channel = ChannelIndex(word);
  sDSCChannelInfo* info = Record(word);
  const uint32_t n = At<uint16_t>(call, 0x0C) & 0xFF;
  Print("[%s] CH = 0x%x   AE Dual Manual Bracketing Set [#%d, mode %d], %s\n", Name(), channel, n,
        static_cast<int>(info->captureMode), "");
  if (info->bStarted == 0 || n == 0) {
    *call.status = kCIspCmdStatusFailed;
    return 0;
  }
  if (n > kBracketFrames) {
    VRM_ERROR("%s: %u brackets, of %u\n", Name(), n, kBracketFrames);
    return -1;
  }
  const bool history = At<uint8_t>(call, kManual.historyFlag) != 0;
  // The focus helper's answer is not this command's.
  BracketingCaptureFocusHelper(At<uint16_t>(call, kManual.windowCount),
                               WindowsOf(call, kManual.windows), info,
                               (WordOf(call) & kGroupBit) != 0);
  BracketingSequenceAdvance(info, true, history);
  sAEBracketingParams record{};
  // The looked-up row is of the dual manual kind, or its variant with two kinds of focus deltas;
  // both give mode 9 and fill the partner arrays printed below.
  BracketRecordFill(call, info, MemberOf(call.Id()), n, &record);
  for (uint32_t i = 0; i < n; ++i) {
    Print(" Dual Manual Bracketing [#%d, M Exp %d, M Gain 0x%x, S Exp %d, S Gain 0x%x]\n", i,
          record.perBracket.integrationTimes[i], record.gains[i], record.partnerIntegrationTimes[i],
          record.partnerGains[i]);
  }
  // The return value joins the exposure filter's answer with that of the history capture, if one
  // was asked for.
  int result = info->aeFilter->BracketingParamsSet(channel, &record, true);
  if (history) {
    result |= TimeMachineCapture(info, word, MessageBytes(call) + kManual.history);
  }
  return result;
}

// Uses the classic layout with a second set of offsets for the partner camera, in fixed mode 8. In
// contrast to the dual manual command, a failure of the focus helper does count in the result.
int CDSControllerSule::BracketingDualOisCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  const uint32_t channel = ChannelIndex(word);
  sDSCChannelInfo* info = Record(word);
  const uint32_t n = At<uint16_t>(call, 0x0C) & 0xFF;
  if (info->bStarted == 0 || n == 0) {
    *call.status = kCIspCmdStatusFailed;
    return 0;
  }
  if (n > kBracketFrames) {
    VRM_ERROR("%s: %u brackets, of %u\n", Name(), n, kBracketFrames);
    return -1;
  }
  const bool history = At<uint8_t>(call, kClassic.historyFlag) != 0;
  const auto windows = At<uint16_t>(call, kClassic.windowCount);
  const int helper = BracketingCaptureFocusHelper(windows, WindowsOf(call, kClassic.windows), info,
                                                  (WordOf(call) & kGroupBit) != 0);
  BracketingSequenceAdvance(info, true, history);
  sAEBracketingParams record{};
  BracketRecordFill(call, info, MemberOf(call.Id()), n, &record);
  const int32_t master = CSystemConfigurator::MasterChannelGet(channel);
  for (uint32_t i = 0; i < n; ++i) {
    // Printed before the exposure filter is called, so the failure text at the end tells of the
    // focus helper alone. The offsets are shown as unsigned: -1 appears as 65535.
    Print(
        "[%s] CH = %x %x Dual OIS AE Bracketing Set [count #%d, mode %d, type [%u, %u], MaxInt "
        "%d, maxGain 0x%x], afWin #%dTM %d [%d %d] %s\n",
        Name(), word, master, n, 8, static_cast<uint16_t>(record.perBracket.offsets.first[i]),
        static_cast<uint16_t>(record.perBracket.offsets.partner[i]), record.maxIntegrationTime,
        record.maxGain, windows, history ? 1 : 0, At<uint16_t>(call, kClassic.history + 12),
        At<uint16_t>(call, kClassic.history + 14), Failed(helper));
  }
  vrm::CLogger::Log("[%s: %.6f] Set AF for Bracketing Done\n", Name(), Seconds());
  // The bitwise OR does not short-circuit: the filter gets the series even when the focus helper
  // failed.
  int result = helper | info->aeFilter->BracketingParamsSet(channel, &record, true);
  if (history) {
    result |= TimeMachineCapture(info, word, MessageBytes(call) + kClassic.history);
  }
  return result;
}

// The channel's master camera decides the route, not the command id: master 2 leads to the colour
// and infrared series, any other to the two-camera one.
int CDSControllerSule::BracketingDualParamsCmd(const sCommandCall& call) {
  const int32_t master = CSystemConfigurator::MasterChannelGet(ChannelIndex(WordOf(call)));
  return master == kInfraredMaster ? BracketingDualRGBIRParamSet(call)
                                   : BracketingDualRGBParamSet(call);
}

int CDSControllerSule::BracketingDualRGBParamSet(const sCommandCall& call) {
  return BracketingDualSet(call, false);
}

int CDSControllerSule::BracketingDualRGBIRParamSet(const sCommandCall& call) {
  return BracketingDualSet(call, true);
}

// Common body of the two dual-parameter routes. A refusal for a stopped channel or an empty series
// sets the status to not accepted, where the classic commands set it to failed, and the closing
// log line is printed in both cases.
int CDSControllerSule::BracketingDualSet(const sCommandCall& call, bool infrared) {
  const uint32_t word = WordOf(call);
  const uint32_t channel = ChannelIndex(word);
  const int32_t master = CSystemConfigurator::MasterChannelGet(channel);
  sDSCChannelInfo* info = Record(word);
  const uint32_t n = At<uint16_t>(call, 0x0C) & 0xFF;
  const bool history = At<uint8_t>(call, kClassic.historyFlag) != 0;
  const auto windows = At<uint16_t>(call, kClassic.windowCount);
  sAEBracketingParams record{};
  int result = 0;
  if (info->bStarted == 0 || n == 0) {
    *call.status = kCIspCmdStatusNotAccepted;
  } else if (n > kBracketFrames) {
    VRM_ERROR("%s: %u brackets, of %u\n", Name(), n, kBracketFrames);
    result = -1;
  } else {
    // Both cameras' values of each frame; the focus helper's answer is not the command's. With
    // the infrared camera as master there are no focus windows to set, the series runs in one of
    // the infrared modes (the channel's own by default), and each frame has its infrared pattern.
    if (!infrared) {
      BracketingCaptureFocusHelper(windows, WindowsOf(call, kClassic.windows), info,
                                   (word & kGroupBit) != 0);
    }
    // The calls below keep the classic order: the tag first, then the record, the exposure filter
    // and last the history capture.
    BracketingSequenceAdvance(info, true, history);
    // The row is passed by hand since the table has none for this command; it brings the partner's
    // offsets but no focus deltas.
    BracketRecordFill(call, info, kDualRgb, n, &record);
    if (infrared) {
      const uint32_t mode = ModeWordOf(info);
      // This has to follow BracketRecordFill, which writes the channel's mode unchecked. Modes 5,
      // 6 and 7 pass through; a mode such as 1 or 9 becomes 7.
      record.mode = mode >= kRgbIrFirstMode && mode <= kRgbIrLastMode ? mode : kRgbIrLastMode;
      record.flag = 1;
      for (uint32_t i = 0; i < n; ++i) {
        // Read as unsigned, so 0xFFFF is passed on as 65535.0 and not as -1. A float holds all
        // 16-bit values exactly, so nothing is lost in the conversion.
        const uint16_t pattern = At<uint16_t>(call, kInfraredPatterns + 2 * i);
        record.projection.infraredValues[i] = static_cast<float>(pattern);
        Print("[%s] CH = 0x%x:RGB+IR BKT mode %d: IR pat[%i] = %d\n", Name(), word, record.mode,
              static_cast<int>(i), pattern);
      }
    }
    result = info->aeFilter->BracketingParamsSet(channel, &record, true);
    if (history) {
      result |= TimeMachineCapture(info, word, MessageBytes(call) + kClassic.history);
    }
  }
  Print(
      "[%s] CH = 0x%x %zu AE %s Bracketing Set [count #%d, mode %d, GB 0x%x, MaxInt %d, "
      "maxGain 0x%x], afWin #%dTM %d [%d %d] %s\n",
      Name(), word, static_cast<size_t>(master), infrared ? "RGB+IR" : "DUAL", n, record.mode,
      record.bias, record.maxIntegrationTime, record.maxGain, windows, history ? 1 : 0,
      At<uint16_t>(call, kClassic.history + 12), At<uint16_t>(call, kClassic.history + 14),
      Failed(result));
  return result;
}

// Stores the deltas on the channel and arms nothing. The commands with focus deltas read them when
// they fill their record, so this one has to come first, and the table stays in use until it is
// replaced. It does not ask whether the channel streams.
int CDSControllerSule::BracketingFocusDeltaSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  // Too large a count is cut to kBracketFrames here, while the classic and dual arming commands
  // refuse one.
  const auto n = std::min<uint16_t>(At<uint16_t>(call, 0x0C), kBracketFrames);
  info->bracketFocusDeltaCount = n;
  // Copies the full table for each kind, whatever the count. The first kind has the 24 bytes from
  // 0x0E up to 0x26, where the second begins.
  std::memcpy(info->bracketFocusDeltas[0], MessageBytes(call) + 0x0E,
              sizeof info->bracketFocusDeltas[0]);
  std::memcpy(info->bracketFocusDeltas[1], MessageBytes(call) + 0x26,
              sizeof info->bracketFocusDeltas[1]);
  for (uint32_t i = 0; i < n; ++i) {
    Print("[%s] CH = 0x%x AE Bracketing focus delta Set #%u [%d, %d]\n", Name(), WordOf(call), i,
          info->bracketFocusDeltas[0][i], info->bracketFocusDeltas[1][i]);
  }
  return 0;
}

// Passes the wait time on just as the message gives it, whereas the unified commands multiply
// theirs by 1000 first. A channel without a focus filter has nothing to wait for and still answers
// 0.
int CDSControllerSule::BracketingWaitForFocusCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelIndex(WordOf(call));
  // The cast is unchecked: it relies on the channel's focus filter being a CAFOrvak.
  if (auto* focus = static_cast<CAFOrvak*>(imageFlow->AFGet(channel))) {
    focus->FocusAndSuspendForBracketParams(channel, At<uint32_t>(call, 0x10));
  }
  return 0;
}

// The skipped channel answers 0 without its record being looked up, so a host may send the command
// to all channels alike.
int CDSControllerSule::BodyDetectionCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelIndex(WordOf(call));
  if (channel == kBodyDetectionSkipped) {
    return 0;
  }
  auto* ae = static_cast<CAEOrvak*>(Record(WordOf(call))->aeFilter);
  return ae->AeBodyDetectionSet(channel, At<uint8_t>(call, 0x0C));
}

// Arms a projector series straight on the exposure filter: no focus windows, no change to the
// bracketing tag and no history capture. Only a stopped channel sets the failed status; zero pairs
// is a valid request.
int CDSControllerSule::QeltDoubletBracketingSetCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  sDSCChannelInfo* info = Record(word);
  const auto pairs = At<uint16_t>(call, 0x0C);
  const auto round = At<uint16_t>(call, 0x0E);
  const auto profile = At<uint16_t>(call, 0x10);
  Print(
      "[%s] CH = 0x%x  Qelt-Projector Doublet Bracketing Set #%d, rnd %d, powerProfile %d(%d), "
      "%s\n",
      Name(), word, pairs, round, profile, At<uint16_t>(call, 0x12), "");
  if (info->bStarted == 0) {
    *call.status = kCIspCmdStatusFailed;
    return 0;
  }
  // Has to come before the loop, which writes into the record by pair index without a check of its
  // own.
  if (pairs > kDoubletPairs) {
    VRM_ERROR("%s: %u doublet pairs, of %u\n", Name(), pairs, kDoubletPairs);
    return -1;
  }
  sAEBracketingParams record{};
  record.mode = 11;
  record.multiCamera = static_cast<uint8_t>(word >> 31);
  // A pair makes two frames, so 6 pairs give a count of 12. With no pairs listed the count is 10
  // and the pair arrays stay zero.
  record.count = static_cast<uint8_t>(pairs == 0 ? 10 : 2 * pairs);
  auto& ir = record.projection.infrared;
  ir.doubletOrder = static_cast<int16_t>(round);
  ir.patternProfile = profile;
  for (uint32_t i = 0; i < pairs; ++i) {
    const auto order = At<uint32_t>(call, 0x14 + 4 * i);
    const auto probe = At<uint32_t>(call, 0x2C + 4 * i);
    // Just the low 16 bits of the order and the probe pattern reach the record, while the log line
    // below prints the full 32-bit values.
    ir.probeFlags[i] = static_cast<int16_t>(order);
    ir.probeIds[i] = static_cast<uint16_t>(probe);
    Print(" ---- pair[%i] order %d, probePattern %d\n", i, order, probe);
  }
  return info->aeFilter->BracketingParamsSet(ChannelIndex(word), &record, true);
}

}  // namespace irisk

namespace irisk {
namespace {

// Modes the unified commands put in their records and, through BracketingTail, in the channel's
// captureMode.
constexpr uint32_t kUnifiedMode = 15;
constexpr uint32_t kDualUnifiedMode = 16;
constexpr uint32_t kMultiUnifiedMode = 17;
constexpr uint32_t kUnifiedBracketBytes = 8;

/// One bracket of a unified payload.
struct sUnifiedBracket {
  // Normally a ratio, but in the partner block of a dual series with master 2 this field holds the
  // value from which the projector's strobe pattern is made.
  int16_t exposureRatio;
  int16_t secondRatio;
  uint8_t exposureType;
  uint8_t secondRatioMode;
  uint8_t captureType;
  uint8_t reserved;
};
// Brackets are found by stepping 8 bytes through the payload and copied whole, so padding or an
// added field would shift all that follow the first.
static_assert(sizeof(sUnifiedBracket) == kUnifiedBracketBytes);

// set is the byte offset of a block in the message: bracket 2 of the block at 0xD4 is read from
// 0xE4. The copy avoids any demand on the message's alignment. The index is not checked, so
// callers limit it first.
sUnifiedBracket UnifiedBracketAt(const sCommandCall& call, uint32_t set, uint32_t i) {
  sUnifiedBracket b{};
  std::memcpy(&b, MessageBytes(call) + set + kUnifiedBracketBytes * i, sizeof b);
  return b;
}

// Turns the payload's array of brackets into the record's separate arrays, one per field. n must
// already be capped at kBracketFrames.
void OwnBlockFill(const sCommandCall& call, uint32_t set, uint32_t n,
                  sAEUnifiedBracketingParams* record) {
  for (uint32_t i = 0; i < n; ++i) {
    const sUnifiedBracket b = UnifiedBracketAt(call, set, i);
    record->exposureTypes[i] = b.exposureType;
    record->captureTypes[i] = b.captureType;
    record->secondRatioModes[i] = b.secondRatioMode;
    record->exposureRatios[i] = b.exposureRatio;
    record->secondRatios[i] = b.secondRatio;
  }
}

}  // namespace

// The lens drivers of the channels in the mask take the channel's bracketing focus mode: 1 and 8
// switch their stabiliser to the still mode for the series.
int CDSControllerSule::LensFocusPositionSend(const sDSCChannelInfo* info, uint32_t mask) {
  // A missing image flow and a missing lens controller are handled alike: a log entry and a return
  // of 0, so an absent lens does not fail the series.
  CLensController* lens = imageFlow != nullptr ? imageFlow->LensControllerGet() : nullptr;
  if (lens == nullptr) {
    VRM_ERROR_AT(DbgLevel(), "%s: no lens controller for property 0x%x (mask 0x%x, %u)\n", Name(),
                 kLensFocusProperty, mask, info->bracketingFocusMode);
    return 0;
  }
  // Mask bits at or above kChannels are ignored, as are channels without a driver.
  for (uint64_t channel = 0; channel < CLensController::kChannels; ++channel) {
    if ((mask >> channel & 1) != 0) {
      if (CLensCtrlDrv* driver = lens->Driver(channel)) {
        driver->PropertyAccess(kLensFocusProperty, info->bracketingFocusMode, true);
      }
    }
  }
  return 0;
}

// Last step shared by the unified commands, run on a streaming channel even if no series was
// built. The tag's count then still moves on, but with the armed bit cleared, so a reader of the
// tag can tell the two cases apart.
void CDSControllerSule::BracketingTail(const sCommandCall& call, sDSCChannelInfo* info,
                                       uint32_t mode, bool built, uint32_t frames) {
  const uint32_t word = WordOf(call);
  const uint32_t channel = ChannelIndex(word);
  // The value stays on the channel, and ModeWordOf takes the mode of a later classic series from
  // this same field.
  info->captureMode = mode;
  BracketingSequenceAdvance(info, built, frames != 0);
  // For a group the mask comes out of the word itself: 0x80030000 gives 0x3, channels 0 and 1.
  // Without the group bit it is the command's own channel, so channel 1 gives 0x2.
  const uint32_t mask = (word & kGroupBit) != 0 ? (word >> 16 & 0x7FFF) : 1u << channel;
  if (info->icFilter != nullptr) {
    info->icFilter->PropertyWrite(channel, kPropertyCaptureTag, mask);
  }
}

// One camera's series in the compact format of 8 bytes per bracket. A count above the limit is cut
// and not refused, and an empty series is no error: it skips the filters but still runs the tail.
int CDSControllerSule::UnifiedBracketingCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  const uint32_t channel = ChannelIndex(word);
  sDSCChannelInfo* info = Record(word);
  const uint32_t n = std::min<uint32_t>(At<uint16_t>(call, 0x0C), kBracketFrames);
  const auto timeout = At<int32_t>(call, 0x10);
  const auto retain = At<uint16_t>(call, 0x140);
  const auto frames = At<uint16_t>(call, 0x142);
  // With camera sync active it is the master's lens that must move, not that of the channel
  // addressed. The value is range-checked only where the mask is built.
  const uint32_t lens = bMultiCamSyncActive != 0
                            ? static_cast<uint32_t>(CSystemConfigurator::MasterChannelGet(channel))
                            : channel;
  sAEUnifiedBracketingParams record{};
  record.mode = kUnifiedMode;
  int result = 0;
  if (info->bStarted == 0) {
    *call.status = kCIspCmdStatusFailed;
  } else {
    const bool built = n != 0 && channel != kNoUnifiedChannel;
    if (built) {
      record.multiCamera = static_cast<uint8_t>(word >> 31);
      record.count = static_cast<uint8_t>(n);
      OwnBlockFill(call, 0xD4, n, &record);
      // A positive timeout means focus first: the wait is set up, scaled by 1000 (500 becomes
      // 500000), and then the windows. With zero or less, the lens is just sent to the channel's
      // bracketing focus mode.
      if (timeout > 0) {
        if (auto* focus = static_cast<CAFOrvak*>(imageFlow->AFGet(channel))) {
          focus->FocusAndSuspendForBracketParams(channel, static_cast<uint32_t>(timeout) * 1000);
        }
        result |= BracketingCaptureFocusHelper(At<uint16_t>(call, 0x0E), WindowsOf(call, 0x14),
                                               info, (WordOf(call) & kGroupBit) != 0);
      } else {
        // A group moves the lenses of channels 0 and 1. Otherwise the range check guards the
        // shift: a master of -1 becomes 0xFFFFFFFF here, fails the comparison and yields an empty
        // mask.
        LensFocusPositionSend(info, (word & kGroupBit) != 0 ? 0x3
                                    : lens < ChannelCount() ? 1u << lens
                                                            : 0);
      }
      // A missing filter counts as -1, and the capture types are still sent to the other filter
      // afterwards, so one failure does not stop the remaining steps.
      result |= info->aeFilter != nullptr
                    ? info->aeFilter->UnifiedBracketingParamsSet(channel, &record, true)
                    : -1;
      result |= info->icFilter != nullptr
                    ? info->icFilter->UBCaptureFramePropertySet(channel, record.captureTypes,
                                                                nullptr, static_cast<uint8_t>(n))
                    : -1;
    }
    BracketingTail(call, info, kUnifiedMode, built, frames);
    // A group command starts the capture even with zero frames, while the tag's history bit
    // depends on the frame count alone. The history block at 0x134 holds the retain and frame
    // counts logged below, at 0x140 and 0x142.
    if (frames != 0 || (word & kGroupBit) != 0) {
      result |= TimeMachineCapture(info, word, MessageBytes(call) + 0x134);
    }
  }
  Print(
      "[%s] CH = 0x%x UB Set [count #%d, mode %d] %sTM brackets [retain %d numFrames %d] af "
      "%d\n",
      Name(), word, n, record.mode, Failed(result), retain, frames, timeout);
  // Prints nothing for a refused or empty series, since the record's count is then still zero.
  for (uint32_t i = 0; i < record.count; ++i) {
    Print("  -- UB AeParam[%d] = eR 0x%x, sfR 0x%x, eTp %d, cTp %d, sfRM %d\n", i,
          static_cast<uint16_t>(record.exposureRatios[i]),
          static_cast<uint16_t>(record.secondRatios[i]), record.exposureTypes[i],
          record.captureTypes[i], record.secondRatioModes[i]);
  }
  return result;
}

// Both outputs must already hold the channel itself on entry, because they are left as they are
// when camera sync is off. With sync on, m becomes the master and w the statistics master if that
// mode is enabled, otherwise the same as m.
int CDSControllerSule::BracketMastersOf(uint32_t ch, uint32_t* m, uint32_t* w) const {
  if (bMultiCamSyncActive != 0) {
    *m = static_cast<uint32_t>(CSystemConfigurator::MasterChannelGet(ch));
    const CSystemConfigurator* configurator = CSystemConfigurator::instance;
    *w = configurator != nullptr && configurator->StatsMasterModeGet() != 0
             ? static_cast<uint32_t>(configurator->StatsMasterGet())
             : *m;
  }
  // A master outside the channels would reach past the records: refused.
  if (*m >= ChannelCount() || *w >= ChannelCount()) {
    VRM_ERROR("%s: bracketing with master %u, statistics master %u\n", Name(), *m, *w);
    return -1;
  }
  return 0;
}

// Two blocks of brackets, one for the camera itself and one for its partner, go into a single
// exposure record, while the capture types go to the image filters of the cameras involved. Bad
// masters end the command with -1 before the streaming check and without setting a status.
int CDSControllerSule::DualUnifiedBracketingCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  const uint32_t ch = ChannelIndex(word);
  sDSCChannelInfo* info = Record(word);
  uint32_t m = ch;
  uint32_t w = ch;
  if (BracketMastersOf(ch, &m, &w) != 0) {
    return -1;
  }
  // The two blocks trade places when the statistics master is not the master: with m = 0 and w = 1
  // the own block is read from 0x134 and the partner's from 0xD4. With master 2 they keep their
  // places whatever w is.
  const bool swapped = w != m && m != 2;
  const uint32_t own = swapped ? 0x134 : 0xD4;
  const uint32_t partner = swapped ? 0xD4 : 0x134;
  const uint32_t n = At<uint16_t>(call, 0x0C);
  const auto timeout = At<int32_t>(call, 0x10);
  const auto retain = At<uint16_t>(call, 0x1A0);
  const auto frames = At<uint16_t>(call, 0x1A2);
  sAEUnifiedBracketingParams record{};
  record.mode = kDualUnifiedMode;
  int result = 0;
  if (info->bStarted == 0) {
    *call.status = kCIspCmdStatusFailed;
  } else {
    const bool built = n != 0 && ch != kNoUnifiedChannel;
    if (built) {
      // Capped before the cast: 256 brackets cast directly to 8 bits would become 0. n itself
      // stays uncut and is what the log line prints.
      const auto count = static_cast<uint8_t>(std::min<uint32_t>(n, kBracketFrames));
      record.multiCamera = static_cast<uint8_t>(word >> 31);
      record.partnerIsInfrared = m == 2 ? 1 : 0;
      record.count = count;
      OwnBlockFill(call, own, count, &record);
      int rp = 0;
      // With an infrared master the partner is the projector: it repeats the own block's capture
      // types, and of its own block only the first field is used, as the source of the strobe
      // pattern.
      if (m == 2) {
        for (uint32_t i = 0; i < count; ++i) {
          record.partnerCaptureTypes[i] = record.captureTypes[i];
          record.partnerStrobePatterns[i] = ProjectorStrobePattern(
              static_cast<uint16_t>(UnifiedBracketAt(call, partner, i).exposureRatio));
        }
        const sDSCChannelInfo* depth = ChannelInfoGet(kNoUnifiedChannel);
        rp = depth != nullptr && depth->icFilter != nullptr
                 ? depth->icFilter->UBCaptureFramePropertySet(
                       kNoUnifiedChannel, record.partnerCaptureTypes, nullptr, count)
                 : -1;
      } else {
        for (uint32_t i = 0; i < count; ++i) {
          const sUnifiedBracket b = UnifiedBracketAt(call, partner, i);
          record.partnerExposureTypes[i] = b.exposureType;
          record.partnerCaptureTypes[i] = b.captureType;
          record.partnerSecondRatioModes[i] = b.secondRatioMode;
          record.partnerExposureRatios[i] = b.exposureRatio;
          record.partnerSecondRatios[i] = b.secondRatio;
        }
        // The partner's capture types go to the members of the master's group except the master,
        // which gets the own block's types further down. A mask of 0x3 with m = 0 reaches channel
        // 1 only.
        const uint32_t mask = GroupMaskOf(m);
        for (uint32_t i = 0; i < ChannelCount(); ++i) {
          const sDSCChannelInfo* member = ChannelInfoGet(i);
          if (i == m || (mask >> i & 1) == 0) {
            continue;
          }
          rp |= member != nullptr && member->icFilter != nullptr
                    ? member->icFilter->UBCaptureFramePropertySet(i, record.partnerCaptureTypes,
                                                                  nullptr, count)
                    : -1;
        }
      }
      if (timeout >= 1) {
        if (auto* focus = static_cast<CAFOrvak*>(imageFlow->AFGet(ch))) {
          focus->FocusAndSuspendForBracketParams(ch, static_cast<uint32_t>(timeout) * 1000);
        }
        result |= BracketingCaptureFocusHelper(At<uint16_t>(call, 0x0E), WindowsOf(call, 0x14),
                                               info, (WordOf(call) & kGroupBit) != 0);
      } else {
        result |= rp;
        // The shift relies on BracketMastersOf having refused a master outside the channels.
        LensFocusPositionSend(info, (word & kGroupBit) != 0 && ch < 2 ? 0x3 : 1u << m);
      }
      // The record is filed under the statistics master w and not under the channel of the
      // command, whereas the own capture types below go to the master m.
      result |= info->aeFilter != nullptr
                    ? info->aeFilter->UnifiedBracketingParamsSet(w, &record, true)
                    : -1;
      const sDSCChannelInfo* master = ChannelInfoGet(m);
      result |=
          master != nullptr && master->icFilter != nullptr
              ? master->icFilter->UBCaptureFramePropertySet(m, record.captureTypes, nullptr, count)
              : -1;
    }
    BracketingTail(call, info, kDualUnifiedMode, built, frames);
    if (frames != 0 || (word & kGroupBit) != 0) {
      // Both blocks of twelve 8-byte brackets end here: 0x134 plus 0x60 is 0x194, where the
      // history block starts.
      result |= TimeMachineCapture(info, word, MessageBytes(call) + 0x194);
    }
  }
  Print(
      "[%s] CH = 0x%x UB Set [count #%d, mode %d] %sTM brackets [retain %d numFrames %d] af "
      "%d\n",
      Name(), word, n, record.mode, Failed(result), retain, frames, timeout);
  for (uint32_t i = 0; n != 0 && i < record.count; ++i) {
    Print("  -- DUAL UB AeMaster[%d] = eR %d, sfeR %d, eTyp %d, cTyp %d, sfevMd %d\n", i,
          record.exposureRatios[i], record.secondRatios[i], record.exposureTypes[i],
          record.captureTypes[i], record.secondRatioModes[i]);
    Print("  -- DUAL UB Ae Slave[%d] = eR %d, sfeR %d, eTyp %d, cTyp %d, sferMd %d, p %d\n", i,
          record.partnerExposureRatios[i], record.partnerSecondRatios[i],
          record.partnerExposureTypes[i], record.partnerCaptureTypes[i],
          record.partnerSecondRatioModes[i], record.partnerStrobePatterns[i]);
  }
  return result;
}

// One block of frames per channel, up to kBracketChannels of them, goes to the exposure filter as
// a single record. The four results are gathered apart and joined at the end, so a failure in one
// step does not keep the later ones from running.
int CDSControllerSule::MultiUnifiedBracketingCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  const uint32_t ch = ChannelIndex(word);
  sDSCChannelInfo* info = Record(word);
  uint32_t m = ch;
  uint32_t w = ch;
  if (BracketMastersOf(ch, &m, &w) != 0) {
    return -1;
  }
  const uint32_t k = At<uint16_t>(call, 0x0C);
  const uint32_t n = At<uint16_t>(call, 0x0E);
  const auto timeout = At<int32_t>(call, 0x14);
  const auto frames = At<uint16_t>(call, 0x4E2);
  sAEMultiChUnifiedBracketingParams record{};
  record.mode = kMultiUnifiedMode;
  int r1 = 0;
  int r2 = 0;
  int r3 = 0;
  int r4 = 0;
  if (info->bStarted == 0) {
    *call.status = kCIspCmdStatusFailed;
  } else {
    if (k != 0 && n != 0 && ch != kNoUnifiedChannel) {
      // The capped channel count also sets the size of the copy below, which keeps it within the
      // record's blocks.
      record.channelCount = static_cast<uint16_t>(std::min(k, kBracketChannels));
      record.count = static_cast<uint16_t>(std::min(n, kBracketFrames));
      record.multiCamera = static_cast<uint8_t>(word >> 31);
      // The blocks are copied as raw bytes, so the record's block type must match the message
      // layout exactly; a change to its fields would misread the payload.
      std::memcpy(record.blocks, MessageBytes(call) + 0xD8,
                  record.channelCount * sizeof record.blocks[0]);
      for (uint32_t j = 0; j < record.channelCount; ++j) {
        sAEChannelBracketBlock& block = record.blocks[j];
        // Only the blocks of channel 3 have their offsets replaced by strobe patterns, in place.
        // This has to happen before the record reaches the exposure filter, and it covers the
        // block's whole frame array, not just the frames in use.
        if (block.channel != kNoUnifiedChannel) {
          continue;
        }
        for (sAEChannelBracket& frame : block.frames) {
          frame.offset =
              static_cast<int16_t>(ProjectorStrobePattern(static_cast<uint16_t>(frame.offset)));
        }
      }
      vrm::CLogger::Log(
          "[%s: %.6f] Set AF and LensControler for bracketing. afTimeOutInMillisec %u\n", Name(),
          Seconds(), static_cast<uint32_t>(timeout));
      if (timeout >= 1) {
        if (auto* focus = static_cast<CAFOrvak*>(imageFlow->AFGet(ch))) {
          focus->FocusAndSuspendForBracketParams(ch, static_cast<uint32_t>(timeout) * 1000);
        }
        r1 = BracketingCaptureFocusHelper(At<uint16_t>(call, 0x10), WindowsOf(call, 0x18), info,
                                          (WordOf(call) & kGroupBit) != 0);
      } else {
        LensFocusPositionSend(info, (word & kGroupBit) != 0 && ch < 2 ? 0x3 : 1u << m);
      }
      vrm::CLogger::Log("[%s: %.6f] Set AF and LensControler Done\n", Name(), Seconds());
      r2 = info->aeFilter != nullptr
               ? info->aeFilter->MultiChUnifiedBracketingParamsSet(w, &record, true)
               : -1;
    }
    // The record's count is nonzero only if channels and frames were given and the command's
    // channel is not 3, so it serves as the "built" flag.
    BracketingTail(call, info, kMultiUnifiedMode, record.count != 0, frames);
    if (frames != 0 || (word & kGroupBit) != 0) {
      r3 = TimeMachineCapture(info, word, MessageBytes(call) + 0x4D4);
    }
  }
  // Shows the first three results; the fourth is gathered in the loop that follows.
  Print("[%s] CH = 0x%x MUB AEParams Set [ch# %d, count #%d, mode %d] %s af %d\n", Name(), word,
        record.channelCount, record.count, record.mode, Failed(r1 | r2 | r3), timeout);
  // More than logging: this loop also collects the capture types and white-balance values of each
  // block and sends them to that channel's image filter, so it must stay even if the prints go. It
  // runs after the tail and the history capture.
  for (uint32_t j = 0; j < record.channelCount; ++j) {
    const sAEChannelBracketBlock& block = record.blocks[j];
    Print("- ch %d:\n", block.channel);
    // Declared inside the loop so that a channel starts from zeros and does not inherit values
    // from the block before it.
    uint8_t captureTypes[kBracketFrames] = {};
    sAWBReflowParam reflow[kBracketFrames] = {};
    for (uint32_t i = 0; i < record.count; ++i) {
      const sAEChannelBracket& f = block.frames[i];
      Print("-- ev/pat 0x%x, 0x%x, tp %d,%d,ctp %d,SR %d,g %f,eT %d,f %d,gL %f, rf %u, sawb %u\n",
            static_cast<uint16_t>(f.offset), static_cast<uint16_t>(f.sifrOffset), f.tableKind,
            f.useSifrOffset, f.patternTag, f.settle, static_cast<double>(f.gain), f.exposureTime,
            f.alignToFlicker, static_cast<double>(f.gainLimit), f.reflow, f.sawb);
      captureTypes[i] = f.patternTag;
      reflow[i] = {f.reflow, f.sawb};
    }
    const sDSCChannelInfo* target = ChannelInfoGet(block.channel);
    // The channel number comes from the message, hence the range check. A block for an unknown
    // channel, or one without a filter, adds -1 to the result and the remaining blocks are still
    // sent.
    r4 |= block.channel < ChannelCount() && target != nullptr && target->icFilter != nullptr
              ? target->icFilter->UBCaptureFramePropertySet(block.channel, captureTypes, reflow,
                                                            static_cast<uint8_t>(record.count))
              : -1;
  }
  return r1 | r2 | r3 | r4;
}

}  // namespace irisk
