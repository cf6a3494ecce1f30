// The host's focus windows and their weights, the focus part of a bracketed capture, the
// time-machine capture and the release of the general-processing buffers.

#include <algorithm>
#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/stat_window_mapping.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/focus/focus_state.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "irisk/stats/CFEStat.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kWeightsAt = 12;
constexpr uint32_t kFocusNowBytes = 44;
constexpr uint32_t kFocusNowSourceAt = 20;
constexpr uint32_t kFocusNowContinuousAt = 24;
constexpr uint32_t kFocusNowModeAt = 32;
constexpr uint32_t kFaceDetectionWindows = 2;
constexpr uint32_t kPropertyCaptureTag = 0x5A6;
constexpr uint32_t kMaxTimeMachineFrames = 8;
constexpr uint32_t kGroupBit = 1u << 31;
// Frame rates (whole frames per second) up to which the focus windows wait for the phase-detection
// filter.
constexpr uint32_t kSlowFrameRate = 118;
// The overlay's colours of a switched-off window, and of the first and the last window.
constexpr _eColor kWindowOffColour = 3;
constexpr _eColor kFirstWindowColour = 4;
constexpr _eColor kLastWindowColour = 1;

template <typename T>
T At(const uint8_t* bytes, uint32_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

}  // namespace

int CDSControllerSule::ProcessAFWindowWeightSet(sDSCChannelInfo* info, const uint8_t* payload) {
  const auto channel = static_cast<uint32_t>(info->channel);
  const uint8_t* weights = payload + kWeightsAt;
  const int s =
      info->afFilter != nullptr ? info->afFilter->WindowWeightSet(channel, weights, true) : -1;
  sCFEStatAFWindowsSet set{};
  set.mode = info->afWindowsPending;
  for (uint32_t i = 0; i < kFocusWindows; ++i) {
    info->bAfWindowEnable[i] = weights[i];
    const sCIspRectNormalized* n = info->afWindow != nullptr ? &info->afWindow[i] : nullptr;
    const bool present = n != nullptr && n->width != 0 && n->height != 0;
    if (present) {
      set.rect[i] = MapNormalizedRawRect2Stat(*info, *n);
      Print("[%s] CH = 0x%x   AF Window Set [#%d: %u, %u, %u, %u] %s\n\n", Name(), channel, i,
            set.rect[i].x, set.rect[i].y, set.rect[i].width, set.rect[i].height,
            s != 0 ? "--- FAILED!!!" : "");
    }
    set.enable[i] = weights[i] != 0 && present ? 1 : 0;
  }
  CFEStat* stat = suleInfo[channel].primaryStatFilter;
  if (stat == nullptr) {
    VRM_ERROR("%s [ch %u]: no statistics filter for the focus windows\n", Name(), channel);
    return -1;
  }
  const int result = stat->AFWindowsSet(&set, true);
  info->afWindowsPending = 0;
  // The phase-detection filter takes the same windows where it runs: without waiting when the
  // camera is fast or many channels are active.
  if (pdaf != nullptr && pdaf->isEnabled(channel) && info->afWindow != nullptr) {
    sCIspRectNormalized windows[kFocusWindows];
    uint8_t enables[kFocusWindows];
    std::copy_n(info->afWindow, kFocusWindows, windows);
    std::copy_n(weights, kFocusWindows, enables);
    const bool wait = (info->maxFrameRate >> 8) <= kSlowFrameRate && activeChCnt < 3;
    return pdaf->setUserDefinedROI(channel, windows, enables, wait ? 1 : 0);
  }
  return s != 0 ? s : result;
}

int CDSControllerSule::ProcessFocusNow(sDSCChannelInfo* info, uint8_t* payload) {
  const auto channel = static_cast<uint32_t>(info->channel);
  auto* focus = imageFlow != nullptr ? static_cast<CAFOrvak*>(imageFlow->AFGet(channel)) : nullptr;
  if (focus == nullptr) {
    return 1;
  }
  if (At<uint32_t>(payload, kFocusNowModeAt) == 2) {
    const uint32_t one = 1;
    std::memcpy(payload + kFocusNowModeAt, &one, sizeof one);
  }
  std::memcpy(info->afFocusNow, payload, kFocusNowBytes);
  const bool faces = At<uint32_t>(payload, kFocusNowSourceAt) == kFaceDetectionWindows;
  if (CFEStat* stat = suleInfo[channel].primaryStatFilter) {
    stat->AF4FDEnableSet(faces, true);
  }
  if (info->bSecondaryStatAF != 0) {
    if (CFEStat* partner = suleInfo[StatPartnerOf(channel)].primaryStatFilter) {
      partner->AF4FDEnableSet(faces, true);
    }
  }
  // Continuous focus of the kind the request names; the boards of the last family know one kind.
  sCIspCmdOrvakChAFContinuousFocusEnable continuous{};
  continuous.header.channel = channel;
  continuous.enable = 1;
  const uint32_t board = BoardIdentityGet().board;
  if (board >= 172 && board <= 175) {
    const uint32_t one = 1;
    std::memcpy(payload + kFocusNowContinuousAt, &one, sizeof one);
  }
  // A kind other than 1 or 2 is taken as 1.
  continuous.kind = At<uint32_t>(payload, kFocusNowContinuousAt) == 2 ? 2 : 1;
  focus->ContinuousFocusEnable(channel, &continuous);
  sCIspCmdOrvakChAFFocusNow request;
  std::memcpy(&request, payload, sizeof request);
  if (pdaf != nullptr) {
    pdaf->focusNow(channel, request);
  }
  return focus->FocusNow(channel, &request);
}

int CDSControllerSule::BracketingCaptureFocusHelper(uint32_t count,
                                                    const sCIspAFBracketCaptureRect* rects,
                                                    sDSCChannelInfo* info, bool multiChannel) {
  if (info->rawReprocessMode == 2) {
    return 0;
  }
  if (count > kFocusWindows) {
    VRM_ERROR("%s: %u bracketing focus windows, of %u\n", Name(), count, kFocusWindows);
    return -1;
  }
  for (uint32_t k = 0; k < count; ++k) {
    if (rects[k].window >= kFocusWindows) {
      VRM_ERROR("%s: bracketing focus window %u, of %u\n", Name(), rects[k].window, kFocusWindows);
      return -1;
    }
  }
  const auto channel = static_cast<uint32_t>(info->channel);
  // The focus filter suspends itself for the bracket; with two synchronised cameras it waits for
  // the other one when that one takes every frame.
  const bool synchronised = bMultiCamSyncActive != 0;
  const sDSCChannelInfo* other = SlotInfo(1 - SlotOf(channel));
  const bool wait = multiChannel && synchronised && other != nullptr && other->skipRatio == 1;
  int result = 0;
  if (auto* focus =
          imageFlow != nullptr ? static_cast<CAFOrvak*>(imageFlow->AFGet(channel)) : nullptr) {
    result = focus->FocusAndSuspendForBracket(channel, wait ? 1 : 0);
  }
  if (info->bracketingFocusMode == 1 || info->bracketingFocusMode == 8) {
    const uint32_t m = synchronised
                           ? static_cast<uint32_t>(CSystemConfigurator::MasterChannelGet(channel))
                           : channel;
    LensFocusPositionSend(info, multiChannel ? 0x3 : 1u << (m & 7));
  }
  CFEStat* stats[2] = {
      suleInfo[channel].primaryStatFilter,
      info->bSecondaryStatAF != 0 ? suleInfo[StatPartnerOf(channel)].primaryStatFilter : nullptr};
  for (CFEStat* stat : stats) {
    if (stat == nullptr) {
      continue;
    }
    for (uint32_t k = 0; k < count; ++k) {
      const sBTRect rect = StatWindowMap(*info, rects[k].rect);
      result |= stat->AFWindow4BracketCaptureSet(static_cast<int>(rects[k].window), &rect, true);
    }
    result |= stat->AFWindow4BracketCaptureConfigured(true);
  }
  return result;
}

int CDSControllerSule::TimeMachineCapture(sDSCChannelInfo* info, uint32_t channelWord,
                                          const uint8_t* capture) {
  const auto retain = At<uint16_t>(capture, 12);
  const auto n = At<uint16_t>(capture, 14);
  const auto selection = At<uint16_t>(capture, 16);
  const auto stamp = At<uint64_t>(capture, 20);
  const auto request = At<uint16_t>(capture, 28);
  if (n > kMaxTimeMachineFrames) {
    VRM_ERROR("%s: a time-machine capture of %u frames, of %u\n", Name(), n, kMaxTimeMachineFrames);
    return -1;
  }
  vrm::CLogger::Print(
      "TM Capture: ch:0x%x num:%u retain:%u fstype:%u ts:%u mode:%u bktag:0x%x "
      "rqtype:%u\n",
      channelWord, n, retain, selection, static_cast<uint32_t>(stamp), info->captureMode,
      info->bracketingTag, request);
  for (uint32_t i = 0; i < n; ++i) {
    vrm::CLogger::Print("-- frameIdx[%d]:%u frameType[%d]:%u\n", i, capture[30 + 2 * i], i,
                        capture[31 + 2 * i]);
  }
  const auto channel = static_cast<uint32_t>(info->channel);
  // The capture filter's answer is not the capture's: the snapshot's is.
  if (info->icFilter != nullptr) {
    info->icFilter->PropertyWrite(channel, kPropertyCaptureTag, channelWord >> 16 & 0x7FFF);
  }
  if (timeMachine == nullptr) {
    VRM_ERROR("%s [ch %u]: no frame history for the time-machine capture\n", Name(), channel);
    return -1;
  }
  sTimeMachineSnapShot snapshot{};
  snapshot.retain = retain;
  snapshot.count = n;
  snapshot.selectionType = selection;
  snapshot.presentationTime = stamp;
  snapshot.bracketingMode = info->captureMode;
  snapshot.captureTag = info->bracketingTag;
  snapshot.listMode = request;
  for (uint32_t i = 0; i < n; ++i) {
    snapshot.queueIndices[i] = static_cast<int8_t>(capture[30 + 2 * i]);
    snapshot.frameTypes[i] = capture[31 + 2 * i];
  }
  snapshot.channelMask = channelWord >> 16 & 0x7FFF;
  // A group's capture goes to the channels its word names; a single camera's to its master.
  uint32_t target = channelWord;
  if ((channelWord & kGroupBit) == 0) {
    const int32_t master = CSystemConfigurator::MasterChannelGet(channel);
    target = master >= 0 ? static_cast<uint32_t>(master) : channel;
  }
  return timeMachine->SnapShot(target, &snapshot);
}

void CDSControllerSule::DrawAFWindows(const sDSCChannelInfo* info, uint32_t colour,
                                      bool fromStatistics) {
  CROIService* roi = CROIService::instance;
  CProcWindowService* windows = CProcWindowService::instance;
  if (roi == nullptr || windows == nullptr) {
    return;
  }
  const auto channel = static_cast<uint8_t>(info->channel);
  // The windows are drawn over the preview's output.
  struct sTarget {
    eProcWindowDomain domain;
    eProcWindowSize size;
  };
  const sTarget target =
      info->previewScaler == 0   ? sTarget{PROC_WINDOW_DOMAIN_SCL0, PROC_WINDOW_SIZE_SCL0}
      : info->previewScaler == 1 ? sTarget{PROC_WINDOW_DOMAIN_SCL1, PROC_WINDOW_SIZE_SCL1}
                                 : sTarget{PROC_WINDOW_DOMAIN_YCC0, PROC_WINDOW_SIZE_YCC0};
  sRectSize size{};
  windows->ProcWindowOutputSizeGet(channel, target.size, &size, 0);
  sRectSize sensor{};
  windows->ProcWindowOutputSizeGet(channel, PROC_WINDOW_SIZE_SENSOR, &sensor, 0);
  CFEStat* stat = suleInfo[channel].primaryStatFilter;
  sROIDisplayNode node{};
  node.timeStamp = IspTimeCodeGet();
  node.count = kFocusWindows;
  const auto thousandths = [](uint32_t value, uint32_t extent) {
    return static_cast<float>(static_cast<uint32_t>(static_cast<float>(value) * 1000.0f /
                                                    static_cast<float>(extent))) /
           1000.0f;
  };
  for (uint32_t i = 0; i < kFocusWindows; ++i) {
    sBTRect in{};
    if (fromStatistics) {
      if (stat != nullptr) {
        stat->AFWindowGet(static_cast<int>(i), &in);
      }
    } else if (info->afWindow != nullptr) {
      const sCIspRectNormalized& n = info->afWindow[i];
      const auto scaled = [](uint16_t value, uint32_t extent) {
        return static_cast<uint32_t>(static_cast<float>(value) * static_cast<float>(extent) /
                                     1000.0f);
      };
      in = {scaled(n.x, sensor.width), scaled(n.y, sensor.height), scaled(n.width, sensor.width),
            scaled(n.height, sensor.height)};
    }
    sBTRect out{};
    windows->MapAbsoluteRect(channel, PROC_WINDOW_DOMAIN_SENSOR, target.domain, &in, &out, 0, false,
                             true, true);
    sROIDisplayItem& item = node.items[i];
    if (size.width != 0 && size.height != 0) {
      item.x = thousandths(out.x, size.width);
      item.y = thousandths(out.y, size.height);
      item.width = thousandths(out.width, size.width);
      item.height = thousandths(out.height, size.height);
    }
    if (info->bAfWindowEnable[i] == 0) {
      item.colour = kWindowOffColour;
    } else {
      item.colour = i == 0                   ? kFirstWindowColour
                    : i == kFocusWindows - 1 ? kLastWindowColour
                                             : static_cast<_eColor>(colour);
    }
  }
  roi->DisplaySetNode(channel, DISPLAY_ID_AF_WINDOWS, node);
}

void CDSControllerSule::ReleaseGeneralProcessBuffers(sDSCChannelInfo* info) {
  // In the order of their positions in the record.
  for (uint32_t k : {2u, 0u, 1u, 3u, 4u, 5u, 6u, 7u}) {
    if (void* held = info->generalProcessBuffers[k]) {
      static_cast<vrm::CBuffer*>(held)->Release();
      info->generalProcessBuffers[k] = nullptr;
    }
  }
}

}  // namespace irisk
