// The generation-8 layer's focus-window and focus-control commands: the statistics filter's focus
// windows, the face-driven and floating windows, a one-shot focus on one camera or a sync group,
// and the master/slave switches of the focus filters.

#include <cstring>

#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/stat_window_mapping.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "irisk/stats/CFEStat.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kFocusWindowCount = 16;
constexpr uint16_t kNoFaceWindow = 0xFFFF;
constexpr uint16_t kUnitScale = 0x1000;
constexpr uint32_t kPropertyWindowValid = 0x727;
constexpr uint32_t kPropertyGroupFocus = 0x72B;
constexpr uint32_t kPropertyApsMasterSlave = 6;
constexpr uint32_t kPropertyContrastMasterSlave = 7;
constexpr uint32_t kDrawnWindowColour = 5;
// The phase-detection filter's behaviour with the focus filters linked, and on its own.
constexpr uint32_t kPdafLinked = 6;
constexpr uint32_t kPdafIndependent = 7;

template <typename T>
T At(const sCommandCall& call, uint32_t offset) {
  T value{};
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(call.message) + offset, sizeof value);
  return value;
}

template <typename T>
void Put(const sCommandCall& call, uint32_t offset, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(call.message) + offset, &value, sizeof value);
}

uint32_t WordOf(const sCommandCall& call) { return call.Message<sCIspCmdChHeader>().channel; }
uint32_t ChannelOf(const sCommandCall& call) { return ChannelIndex(WordOf(call)); }

bool Configured(const sDSCChannelInfo* info) { return info->configNum != kNoConfiguration; }

/// The channel's table of focus windows: the one the record points at, or its own.
sCIspRectNormalized* WindowsOf(sDSCChannelInfo* info) {
  return info->afWindow != nullptr ? info->afWindow : info->afWindows;
}

void WindowStore(sDSCChannelInfo* info, uint32_t index, const sCIspRectNormalized& rect) {
  WindowsOf(info)[index] = rect;
  info->afWindowSum += static_cast<int32_t>(index);
}

}  // namespace

int CDSControllerSule::AfWindowGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  if (!Configured(info)) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  const uint32_t index = At<uint32_t>(call, 0x0C);
  if (index >= kFocusWindowCount) {
    return -1;
  }
  sBTRect rect{};
  const int result =
      suleInfo[channel].primaryStatFilter->AFWindowGet(static_cast<int>(index), &rect);
  if (info->bSecondaryStatAF != 0) {
    if (CFEStat* partner = suleInfo[StatPartnerOf(channel)].primaryStatFilter) {
      partner->AFWindowGet(static_cast<int>(index), &rect);
    }
  }
  const sCIspRect stat = {rect.x, rect.y, rect.width, rect.height};
  Put<sCIspRectNormalized>(call, 0x10, StatWindow2User(*info, stat));
  if (property8Value != 0) {
    DrawAFWindows(info, kDrawnWindowColour, true);
  }
  return result;
}

int CDSControllerSule::AfWindowSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const int32_t w = At<int32_t>(call, 0x0C);
  if (w < 0 || static_cast<uint32_t>(w) >= kFocusWindowCount) {
    return -1;
  }
  const auto index = static_cast<uint32_t>(w);
  const sCIspRectNormalized rect = At<sCIspRectNormalized>(call, 0x10);
  if (!GroupMode(WordOf(call))) {
    if (WindowParamsValidate(&rect) == 0 && Configured(info)) {
      WindowStore(info, index, rect);
    } else {
      *call.status = kCIspCmdStatusNotAccepted;
    }
    return 0;
  }
  sCIspRectNormalized mapped{};
  MapRefCamNormalizedRect2TargetCam(channel, rect, &mapped);
  if (WindowParamsValidate(&mapped) == 0 && Configured(info)) {
    if (info->afFilter != nullptr) {
      info->afFilter->PropertyWrite(channel, kPropertyWindowValid, 1, -1);
    }
    WindowStore(info, index, mapped);
  } else {
    *call.status = kCIspCmdStatusNotAccepted;
  }
  const uint32_t mask = GroupMaskOf(channel);
  for (uint32_t i = 0; i < ChannelCount(); ++i) {
    sDSCChannelInfo* member = Record(i);
    if (i == channel || (mask >> i & 1) == 0 || member->bHasFocus == 0) {
      continue;
    }
    sCIspRectNormalized theirs{};
    MapRefCamNormalizedRect2TargetCam(i, rect, &theirs);
    const bool stored = WindowParamsValidate(&theirs) == 0 && Configured(member);
    if (stored) {
      WindowStore(member, index, theirs);
    } else {
      *call.status = kCIspCmdStatusNotAccepted;
    }
    if (info->afFilter != nullptr) {
      info->afFilter->PropertyWrite(i, kPropertyWindowValid, stored ? 1 : 0, -1);
    }
  }
  return 0;
}

int CDSControllerSule::AfWindowWeightSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const int result = ProcessAFWindowWeightSet(info, reinterpret_cast<const uint8_t*>(call.message));
  if (property8Value != 0) {
    DrawAFWindows(info, kDrawnWindowColour, false);
  }
  return result;
}

int CDSControllerSule::AfFdConfigCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelOf(call);
  const uint16_t window = At<uint16_t>(call, 0x0C);
  uint16_t scale = At<uint16_t>(call, 0x0E);
  if (scale == 0) {
    scale = kUnitScale;
    Put<uint16_t>(call, 0x0E, scale);
  }
  CFEStat* stat = suleInfo[channel].primaryStatFilter;
  stat->AF4FDEnableSet(window != kNoFaceWindow, true);
  int r = stat->AF4FDWindowSet(window, scale, true);
  if (Record(WordOf(call))->bSecondaryStatAF != 0) {
    if (CFEStat* partner = suleInfo[StatPartnerOf(channel)].primaryStatFilter) {
      r |= partner->AF4FDWindowSet(window, scale, true);
    }
  }
  Record(WordOf(call))->afFdWindow = window;
  Print("[%s] CH = 0x%x   AF FD Config [win %u] [scale %d]\n", Name(), WordOf(call), window, scale);
  return r;
}

int CDSControllerSule::AfFloatingConfigCmd(const sCommandCall& call) {
  const uint32_t channel = ChannelOf(call);
  const uint16_t mask = At<uint16_t>(call, 0x0C);
  int r = suleInfo[channel].primaryStatFilter->AFFloatingWindowSet(mask, true);
  if (Record(WordOf(call))->bSecondaryStatAF != 0) {
    if (CFEStat* partner = suleInfo[StatPartnerOf(channel)].primaryStatFilter) {
      r |= partner->AFFloatingWindowSet(mask, true);
    }
  }
  Print("[%s] CH = 0x%x   AF Floating Config [mask %u]\n", Name(), WordOf(call), mask);
  return r;
}

int CDSControllerSule::AfFocusNowCmd(const sCommandCall& call) {
  const uint32_t word = WordOf(call);
  const uint32_t channel = ChannelOf(call);
  const uint32_t m = (word & 0x8000'0000u) != 0 ? 1 : bMultiCamSyncActive != 0 ? property9Value : 0;
  auto* const payload = reinterpret_cast<uint8_t*>(call.message);
  const auto focus = [&](uint32_t c) {
    sDSCChannelInfo* info = Record(c);
    if (info == nullptr || info->bHasFocus == 0) {
      return;
    }
    if (!Configured(info)) {
      *call.status = kCIspCmdStatusNotAccepted;
      return;
    }
    if (info->afFilter != nullptr) {
      info->afFilter->PropertyWrite(c, kPropertyGroupFocus, m, -1);
    }
    ProcessFocusNow(info, payload);
  };
  focus(channel);
  if (GroupMode(word)) {
    const uint32_t mask = GroupMaskOf(channel);
    for (uint32_t i = 0; i < ChannelCount(); ++i) {
      if (i != channel && (mask >> i & 1) != 0) {
        focus(i);
      }
    }
  }
  return 0;
}

int CDSControllerSule::AfApsMasterSlaveCmd(const sCommandCall& call) {
  Record(WordOf(call))
      ->afFilter->PropertyWrite(WordOf(call), kPropertyApsMasterSlave, At<uint8_t>(call, 0x0C), -1);
  return 0;
}

int CDSControllerSule::AfContrastMasterSlaveCmd(const sCommandCall& call) {
  const uint8_t enable = At<uint8_t>(call, 0x0C);
  property7Value = enable;
  Record(WordOf(call))
      ->afFilter->PropertyWrite(ChannelOf(call), kPropertyContrastMasterSlave, enable, -1);
  return 0;
}

// The slave camera's focus position and object distance, and how the focus filters of a group
// work together, are the channel's focus filter's.
CAFOrvak* CDSControllerSule::FocusOf(const sCommandCall& call) const {
  CAFBase* focus = imageFlow->AFGet(ChannelOf(call));
  if (focus == nullptr) {
    CommandTargetMissing(*this, eCommandTarget::kFocus, call);
  }
  return static_cast<CAFOrvak*>(focus);
}

int CDSControllerSule::FocusSlaveGetCmd(const sCommandCall& call) {
  CAFOrvak* focus = FocusOf(call);
  if (focus == nullptr) {
    return -1;
  }
  int32_t value = 0;
  const int result = call.Id() == CISP_CMD_ORVAK_CH_FOCUS_SLAVE_POS_GET
                         ? focus->FocusSlavePosGet(WordOf(call), &value)
                         : focus->FocusSlaveDistGet(WordOf(call), &value);
  if (result == 0) {
    Put<int32_t>(call, 0x0C, value);
  }
  return result;
}

int CDSControllerSule::FocusMultiCamBehaviorSetCmd(const sCommandCall& call) {
  CAFOrvak* focus = FocusOf(call);
  if (focus == nullptr) {
    return -1;
  }
  const uint32_t behaviour = At<uint32_t>(call, 0x0C);
  const int result = focus->FocusMultiCamBehaviorSet(WordOf(call), behaviour == 1 || behaviour == 2
                                                                       ? kCAFMultiCamLinked
                                                                       : kCAFMultiCamIndependent);
  if (pdaf != nullptr) {
    pdaf->setMultiCamBehavior(behaviour == 1 ? kPdafLinked : kPdafIndependent);
  }
  return result;
}

}  // namespace irisk
