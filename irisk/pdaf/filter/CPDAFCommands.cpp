// The phase-detection filter's proxies, its command processor and its properties.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/abi/rect.h"
#include "irisk/focus/focus_state.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

using PDAF::Rect;
using vrm::CLogger;

// Tested against the logging word, which kPropLogging replaces as a whole. With this bit set,
// setUserDefinedROI prints a line for each window, the ignored ones too.
constexpr uint32_t kLogWindows = 0x8;
constexpr uint32_t kCategories = 4;
// This bit outranks the rest of the state byte: 0x80 and 0x81 both force off, 0x01 to 0x7F force
// on, and 0 is automatic.
constexpr uint8_t kStateForcedOff = 0x80;

const char* StateName(uint8_t state) {
  return state == 0 ? "AUTO" : (state & kStateForcedOff) != 0 ? "FORCED_OFF" : "FORCED_ON";
}

}  // namespace

// Every argument record starts with the channel (where the command has one) and the flag byte 1.
struct CPDAF::sChannelArgs {
  uint64_t channel;
  uint8_t flag;
};
struct CPDAF::sPropertyArgs {
  uint64_t channel;
  uint8_t flag;
  uint32_t property;
  uint32_t value;
};
struct CPDAF::sBehaviorArgs {
  uint8_t flag;
  uint32_t behaviour;
};
struct CPDAF::sConfigureArgs {
  uint64_t channel;
  uint8_t flag;
  // Take fills the record with memcpy, so Sensor has to stay trivially copyable. Its descr travels
  // as a bare pointer: what it points to is not copied and must outlive the channel's use of it.
  PDAF::Sensor sensor;
};
struct CPDAF::sUserROIArgs {
  uint64_t channel;
  uint8_t flag;
  int32_t rect[4];
  // Either kRoiTap or kRoiDefault, worked out from the weights in setUserDefinedROI.
  // prepareChannel later uses it to decide which of the manager's two rectangles receives the
  // area.
  uint8_t type;
};
struct CPDAF::sVisibleRectArgs {
  uint64_t channel;
  uint8_t flag;
  int32_t rect[4];
};
struct CPDAF::sFocusNowArgs {
  uint64_t channel;
  uint8_t flag;
  sCIspCmdOrvakChAFFocusNow request;
};
struct CPDAF::sDebugArgs {
  uint64_t channel;
  uint8_t flag;
  uint32_t bits;
  uint8_t set;
};

// The common end of the proxies: wraps an argument record in a command and hands it to Cmd. The
// counter gives successive commands different numbers and advances whether or not Cmd succeeds.
int CPDAF::Post(int32_t type, const void* arguments, size_t length, int timeout) {
  vrm::sCIOObjectCmd command = vrm::sCIOObjectCmd::Make(type, arguments, length, commandsIssued_++);
  return Cmd(&command, timeout);
}

int CPDAF::PropertyWrite(uint64_t channel, uint32_t property, uint32_t value, int timeout) {
  // The handlers index their per-channel arrays with this number and do not check it again, so a
  // proxy has to refuse a channel out of range before it posts.
  if (channel >= kChannels) {
    return -1;
  }
  const sPropertyArgs a{channel, 1, property, value};
  return Post(kCmdPropertyWrite, &a, sizeof a, timeout);
}

// The command is still sent and waited for, but its handler answers nothing. The value therefore
// stays at the 0 written first, and the result is -1 whatever Post returned.
int CPDAF::PropertyRead(uint64_t channel, uint32_t property, uint32_t* value) {
  if (value != nullptr) {
    *value = 0;
  }
  if (channel >= kChannels) {
    return -1;
  }
  const sPropertyArgs a{channel, 1, property, 0};
  Post(kCmdPropertyRead, &a, sizeof a, vrm::kForever);
  return -1;
}

int CPDAF::rpcSetupChanged() {
  // Channel 0 is a filler here: the handler ignores its record and goes through the whole channel
  // table.
  const sChannelArgs a{0, 1};
  return Post(kCmdRPCSetupChanged, &a, sizeof a, vrm::kForever);
}

int CPDAF::setMultiCamBehavior(uint32_t behaviour) {
  const sBehaviorArgs a{1, behaviour};
  return Post(kCmdSetMultiCamBehavior, &a, sizeof a, vrm::kForever);
}

int CPDAF::configure(uint64_t channel, const PDAF::Sensor& sensor) {
  if (channel >= kChannels) {
    return -1;
  }
  const sConfigureArgs a{channel, 1, sensor};
  return Post(kCmdConfigure, &a, sizeof a, vrm::kForever);
}

// Reduces the weighted windows to one rectangle that encloses them, in thousandths of the frame,
// and sends that. The individual weights do not reach the handler; they decide only which windows
// count and the type.
int CPDAF::setUserDefinedROI(uint64_t channel, const sCIspRectNormalized (&rects)[kWindows],
                             const uint8_t (&weights)[kWindows], uint32_t wait) {
  if (channel >= kChannels) {
    return -1;
  }
  sUserROIArgs a{channel, 1, {}, PDAF::kRoiDefault};
  Rect u{};
  bool any = false;
  uint32_t weighted = 0;
  for (uint32_t i = 0; i < kWindows; ++i) {
    const Rect r{rects[i].x, rects[i].y, rects[i].width, rects[i].height};
    // Counted before the empty windows are skipped, so a weighted window with no area still
    // influences the type chosen below.
    weighted += weights[i] != 0;
    if (logging & kLogWindows) {
      CLogger::Print("PDAF:CH%zu AFWIN%02zu    [ %4d x %4d @ (%+5d, %+5d) ] WEIGHT = %d\n",
                     static_cast<size_t>(channel), static_cast<size_t>(i), r.width, r.height, r.x,
                     r.y, weights[i]);
    }
    // An empty window must not join the union: one left at (0, 0) would pull the corner to the
    // origin. If no window remains, the rectangle sent is all zero, which prepareChannel treats as
    // no area.
    if (r.width == 0 || r.height == 0 || weights[i] == 0) {
      continue;
    }
    if (!any) {
      u = r;
      any = true;
    } else {
      // The union is built from corners, since widths cannot be merged directly. {100, 100, 200,
      // 200} with {250, 50, 100, 100} gives corners (100, 50) and (350, 300), so {100, 50, 250,
      // 250}.
      const int32_t x0 = std::min(u.x, r.x);
      const int32_t y0 = std::min(u.y, r.y);
      const int32_t x1 = std::max(u.x + u.width, r.x + r.width);
      const int32_t y1 = std::max(u.y + u.height, r.y + r.height);
      u = Rect{x0, y0, x1 - x0, y1 - y0};
    }
  }
  a.rect[0] = u.x;
  a.rect[1] = u.y;
  a.rect[2] = u.width;
  a.rect[3] = u.height;
  // Exactly one weighted window, or a weight on all of them, counts as a tap. Anything between,
  // and no weight at all, is the default area.
  a.type = weighted == 1 || weighted == kWindows ? PDAF::kRoiTap : PDAF::kRoiDefault;
  // Bit 0 of wait alone decides between waiting for the command and posting it with a timeout of
  // 0; the other bits are ignored.
  return Post(kCmdSetUserDefinedROI, &a, sizeof a, (wait & 1) != 0 ? vrm::kForever : 0);
}

int CPDAF::setVisibleRect(uint64_t channel, const sCIspRectNormalized& rect, uint32_t wait) {
  if (channel >= kChannels) {
    return -1;
  }
  const sVisibleRectArgs a{channel, 1, {rect.x, rect.y, rect.width, rect.height}};
  return Post(kCmdSetVisibleRect, &a, sizeof a, (wait & 1) != 0 ? vrm::kForever : 0);
}

int CPDAF::focusHint(uint64_t channel) {
  if (channel >= kChannels) {
    return -1;
  }
  const sChannelArgs a{channel, 1};
  // Posted with a timeout of 0, as focusNow and control are, so a hint does not hold up its caller
  // the way the configuring proxies do.
  return Post(kCmdFocusHint, &a, sizeof a, 0);
}

int CPDAF::focusNow(uint64_t channel, const sCIspCmdOrvakChAFFocusNow& request) {
  if (channel >= kChannels) {
    return -1;
  }
  const sFocusNowArgs a{channel, 1, request};
  return Post(kCmdFocusNow, &a, sizeof a, 0);
}

// The size and data are dropped here; the record carries just the channel, and its handler does
// nothing with that.
int CPDAF::control(uint64_t channel, uint64_t /*size*/, const uint8_t* /*data*/) {
  if (channel >= kChannels) {
    return -1;
  }
  const sChannelArgs a{channel, 1};
  return Post(kCmdControl, &a, sizeof a, 0);
}

int CPDAF::setDebug(uint64_t channel, uint32_t bits, bool set) {
  if (channel >= kChannels) {
    return -1;
  }
  const sDebugArgs a{channel, 1, bits, static_cast<uint8_t>(set ? 1 : 0)};
  return Post(kCmdSetDebug, &a, sizeof a, vrm::kForever);
}

// Gives handlers with different record types one common signature, so that they fit in a single
// table. The record type and the handler are fixed at compile time for each entry.
template <typename Args, void (CPDAF::*Run)(const Args&)>
void CPDAF::Take(const void* arguments) {
  Args a;
  // Copying avoids any demand on the alignment of the argument pointer. The command's length is
  // not consulted, so at least sizeof(Args) bytes must be readable there.
  std::memcpy(&a, arguments, sizeof a);
  (this->*Run)(a);
}

// The type is used directly as an index into the table, so a command's number and the position of
// its entry must agree.
int CPDAF::CmdProcessor(uint64_t type, uint64_t /*length*/, uint64_t /*room*/, void* arguments) {
  // One handler a command type, in the order of the types. Each takes its record by copy, and
  // nothing a handler finds is answered: every known command gets 0.
  static constexpr Handler kHandlers[] = {
      &CPDAF::Take<sPropertyArgs, &CPDAF::CmdPropertyWrite>,
      &CPDAF::Take<sPropertyArgs, &CPDAF::CmdPropertyRead>,
      &CPDAF::Take<sChannelArgs, &CPDAF::CmdRPCSetupChanged>,
      &CPDAF::Take<sBehaviorArgs, &CPDAF::CmdSetMultiCamBehavior>,
      &CPDAF::Take<sConfigureArgs, &CPDAF::CmdConfigure>,
      &CPDAF::Take<sUserROIArgs, &CPDAF::CmdSetUserDefinedROI>,
      &CPDAF::Take<sVisibleRectArgs, &CPDAF::CmdSetVisibleRect>,
      &CPDAF::Take<sChannelArgs, &CPDAF::CmdFocusHint>,
      &CPDAF::Take<sFocusNowArgs, &CPDAF::CmdFocusNow>,
      &CPDAF::Take<sChannelArgs, &CPDAF::CmdControl>,
      &CPDAF::Take<sDebugArgs, &CPDAF::CmdSetDebug>,
  };
  // Catches an entry forgotten after a new last command. It cannot notice two swapped entries,
  // which would compile and read one command's record as another's when their types differ.
  static_assert(std::size(kHandlers) == kCmdSetDebug + 1);
  if (type >= std::size(kHandlers)) {
    return -1;
  }
  (this->*kHandlers[type])(arguments);
  return 0;
}

// No property is readable: the record goes back as it came.
void CPDAF::CmdPropertyRead(const sPropertyArgs& /*a*/) {}

void CPDAF::CmdRPCSetupChanged(const sChannelArgs& /*a*/) {
  // A link that is present leaves running tasks alone; the abort below is for the case where none
  // is returned.
  if (taskPool.getRPC(true) != nullptr) {
    return;
  }
  // No host link: nothing may wait for an answer that will not come.
  for (PDAF::Channel* c : channels) {
    if (c != nullptr) {
      c->abortTasks();
    }
  }
}

void CPDAF::CmdSetMultiCamBehavior(const sBehaviorArgs& a) { multiCamBehavior = a.behaviour; }

void CPDAF::CmdSetUserDefinedROI(const sUserROIArgs& a) {
  // Kept in thousandths as received. The conversion to sensor pixels waits for prepareChannel,
  // because it depends on the sensor configured at that time.
  userROIs[a.channel] = Rect{a.rect[0], a.rect[1], a.rect[2], a.rect[3]};
  userROITypes[a.channel] = a.type;
}

void CPDAF::CmdSetVisibleRect(const sVisibleRectArgs& a) {
  visibleRects[a.channel] = Rect{a.rect[0], a.rect[1], a.rect[2], a.rect[3]};
}

// The host's control data has no meaning for this filter.
void CPDAF::CmdControl(const sChannelArgs& /*a*/) {}

// Configures the channel and then posts its output at once, so the focus filter gets a result for
// the new setup before a frame has been processed. When the filter is not supported the
// configuring is skipped, but the output still goes out.
void CPDAF::CmdConfigure(const sConfigureArgs& a) {
  PDAF::Channel& c = *ChannelMake(a.channel);
  if (supported) {
    c.configure(a.sensor);
  }
  // Clears the mark that postOutputMultiCam sets when the master channel has lost its data, so it
  // does not carry over into the new configuration.
  c.controller.forced = 0;
  const PDAF::Output out = c.getOutput();
  postOutputToCAF(a.channel, false, out);
  if (recordedROIs != 0) {
    publishFocusRects(a.channel, static_cast<uint32_t>(out.frame.frameIndex), out.inFocusRoi,
                      recordedROIs);
  }
}

// Counts repeated hints for a channel. The count starts at 0 on the first hint and grows from the
// second, so three hints give 2, the least that makes postOutputMultiCam force channel 1. That
// method also ends the run when the channel's output is no longer stable tracking.
void CPDAF::CmdFocusHint(const sChannelArgs& a) {
  const uint64_t channel = a.channel;
  if (channels[channel] != nullptr) {
    channels[channel]->focusHint();
  }
  const uint64_t bit = uint64_t{1} << channel;
  if (focusHintActive & bit) {
    // Held at 9, so a long run of hints cannot grow the count without limit.
    focusHintCount[channel] = std::min<uint64_t>(focusHintCount[channel] + 1, 9);
  } else {
    focusHintCount[channel] = 0;
    focusHintActive |= bit;
  }
}

// Applies the request to the ROI manager first and then to the channel, if there is one. The
// properties set for object categories and intent are laid over the request's own choices.
void CPDAF::CmdFocusNow(const sFocusNowArgs& a) {
  PDAF::ROIManager& manager = roiManagers[a.channel];
  const sCIspCmdOrvakChAFFocusNow& r = a.request;
  // Mode 0 is photo, 1 and 2 are video; any other mode leaves the manager's intent as it was.
  if (r.mode >= 0 && r.mode <= 2) {
    manager.intent = r.mode == 0 ? PDAF::kIntentPhoto : PDAF::kIntentVideo;
  }
  // +20 of the record: two or more switches the object kinds on.
  manager.enabledKinds = (manager.enabledKinds & ~0xFu) | (r.reserved1 >= 2 ? 0x7u : 0u);
  // Must follow the line above, which rewrites the low four bits. With reserved1 = 2, category 0
  // forced off and category 3 forced on, the bits go from 0x7 to 0x6 to 0xE.
  ApplyObjectCategories(manager);
  PDAF::Channel* c = channels[a.channel];
  if (c != nullptr) {
    c->focusNow(r);
  }
  // An intent set by property has the last word, so it is written after the request and after the
  // channel's focusNow. 0xFF means that none is set.
  if (intent != 0xFF) {
    manager.intent = intent;
    if (c != nullptr) {
      c->intent = intent;
    }
  }
}

// The filter keeps its own copy of the flags, so the bits are remembered even while the channel
// does not exist. With 0x5 stored, clearing 0x1 leaves 0x4.
void CPDAF::CmdSetDebug(const sDebugArgs& a) {
  debugFlags[a.channel] =
      a.set != 0 ? debugFlags[a.channel] | a.bits : debugFlags[a.channel] & ~a.bits;
  if (channels[a.channel] != nullptr) {
    channels[a.channel]->debugFlags = debugFlags[a.channel];
  }
}

void CPDAF::LoggingSet(uint32_t value) {
  logging = value;
  taskPool.logging = value;
  for (PDAF::Channel* c : channels) {
    if (c != nullptr) {
      c->setLogging(value);
    }
  }
}

// Only forced categories touch their bit. A category on automatic keeps the bit it has, so
// releasing a forced one shows no effect until the next focusNow rewrites the bits.
void CPDAF::ApplyObjectCategories(PDAF::ROIManager& manager) const {
  for (uint32_t k = 0; k < kCategories; ++k) {
    if (objectCategoryStates[k] < 0) {
      manager.enabledKinds &= ~(1u << k);
    } else if (objectCategoryStates[k] > 0) {
      manager.enabledKinds |= 1u << k;
    }
  }
}

// The low byte is the state and the next byte a signed category. 0x0180 forces category 1 off;
// 0xFF01 has category -1 and forces all four on.
void CPDAF::ObjectCategory(uint32_t value) {
  const uint8_t state = static_cast<uint8_t>(value);
  const int8_t category = static_cast<int8_t>(value >> 8);
  // The stored state: 0 automatic, negative forced off, positive forced on.
  const int8_t stored = state == 0 ? 0 : (state & kStateForcedOff) != 0 ? -1 : 1;
  if (category < 0) {
    CLogger::Print("PDAF: enableObjectCategory(state=%s)\n", StateName(state));
    std::fill(std::begin(objectCategoryStates), std::end(objectCategoryStates), stored);
  } else {
    CLogger::Print("PDAF: enableObjectCategory(cat=%d, state=%s)\n", category, StateName(state));
    // A category of 4 or more is logged but not stored, which keeps the index within the array.
    if (static_cast<uint32_t>(category) < kCategories) {
      objectCategoryStates[category] = stored;
    }
  }
  for (PDAF::ROIManager& m : roiManagers) {
    ApplyObjectCategories(m);
  }
}

// Only the low byte counts: 1 is video and 2 is photo, a different numbering from the mode of a
// focusNow request.
void CPDAF::Intent(uint32_t value) {
  const uint8_t low = static_cast<uint8_t>(value);
  if (low != 1 && low != 2) {
    CLogger::Print("PDAF: setIntent(auto)\n");
    // Going back to automatic just lifts the override. The managers and channels keep their
    // present intent until something else sets it.
    intent = 0xFF;
    return;
  }
  CLogger::Print(low == 1 ? "PDAF: setIntent(VIDEO)\n" : "PDAF: setIntent(PHOTO)\n");
  intent = low == 1 ? PDAF::kIntentVideo : PDAF::kIntentPhoto;
  for (PDAF::ROIManager& m : roiManagers) {
    m.intent = intent;
  }
  for (PDAF::Channel* c : channels) {
    if (c != nullptr) {
      c->intent = intent;
    }
  }
}

// Most properties belong to the whole filter and ignore the channel. Traces use it, and a property
// not listed here goes on to ChannelProperty with it.
void CPDAF::CmdPropertyWrite(const sPropertyArgs& a) {
  const uint32_t v = a.value;
  const int32_t s = static_cast<int32_t>(v);
  switch (a.property) {
    case kPropProtocol: {
      constexpr const char* kLines[] = {"PDAF: protocol(LOCAL)\n",
                                        "PDAF: protocol(REMOTE_BLOCKING)\n",
                                        "PDAF: protocol(REMOTE_NON_BLOCKING)\n"};
      // The check also guards the table of lines, which has three entries.
      if (v > 2) {
        CLogger::Print("PDAF: protocol(value=0x%08X) ignored\n", v);
        return;
      }
      CLogger::Print("%s", kLines[v]);
      taskPool.protocol = v;
      return;
    }
    case kPropReserved:
      return;
    case kPropEngineImpl:
      if (v > 1) {
        CLogger::Print("PDAF: engineImpl(value=0x%08X) ignored\n", v);
        return;
      }
      CLogger::Print(v == 0 ? "PDAF: engineImpl(SCALAR)\n" : "PDAF: engineImpl(NEON64)\n");
      taskPool.engineImpl = v;
      return;
    case kPropLogging:
      CLogger::Print("PDAF: logging(0x%08X)\n", v);
      LoggingSet(v);
      return;
    case kPropMultiCamBehavior: {
      constexpr const char* kLines[] = {
          "PDAF: multiCamBehavior(UNSET)\n",     "PDAF: multiCamBehavior(MASTER_ONLY)\n",
          "PDAF: multiCamBehavior(WIDE_ONLY)\n", "PDAF: multiCamBehavior(TELE_ONLY)\n",
          "PDAF: multiCamBehavior(NONE)\n",      "PDAF: multiCamBehavior(ANY)\n",
          "PDAF: multiCamBehavior(ALL)\n",       "PDAF.multiCamBehavior(WIDE_MASTER)\n"};
      // Read as signed, so 0xFFFFFFFF is -1. The range -1 to 6 moves up by one to 0 to 7, which
      // fits both the table and the stored override: -1 becomes 0 (UNSET) and 6 becomes 7.
      if (s < -1 || s > 6) {
        CLogger::Print("PDAF: multiCamBehavior(value=0x%08X) ignored\n", v);
        return;
      }
      CLogger::Print("%s", kLines[s + 1]);
      multiCamOverride = static_cast<uint32_t>(s + 1);
      return;
    }
    case kPropRecordedROIs:
      CLogger::Print("PDAF: recordedROIs(0x%08X)\n", v);
      // Any non-zero value turns publishing on, but publishFocusRects adds rectangles only when
      // bit 0 is set; a value of 2 publishes nodes without entries.
      recordedROIs = v;
      return;
    case kPropHistoIIROverride:
      CLogger::Print("PDAF: histoIIRoverride(%d)\n", s);
      // Reaches a channel at its next prepareChannel, which copies it before the frame is
      // processed.
      histoIIROverride = s;
      return;
    case kPropTraces:
      CLogger::Print("PDAF: traces(ch=%zu, 0x%08X)\n", static_cast<size_t>(a.channel), v);
      traceFlags[a.channel] = v;
      return;
    case kPropTest:
      CLogger::Print("PDAF: setTest(value=%d)\n", s);
      // A variable of the namespace and not of this filter, so the value holds for everything that
      // reads it, whatever channel was named.
      PDAF::test = v;
      return;
    case kPropObjectCategory:
      ObjectCategory(v);
      return;
    case kPropIntent:
      Intent(v);
      return;
    default:
      ChannelProperty(a.channel, a.property, s);
      return;
  }
}

// These values live in the channel alone. If the channel does not exist the request is logged and
// lost, unlike the debug flags, which the filter remembers itself.
void CPDAF::ChannelProperty(uint64_t channel, uint32_t property, int32_t v) {
  const size_t ch = static_cast<size_t>(channel);
  PDAF::Channel* c = channels[channel];
  switch (property) {
    case kPropMaxWorkload:
      CLogger::Print("PDAF: setMaxWorkload(ch=%zu, workload=%d)\n", ch, v);
      if (c != nullptr) {
        c->maxWorkload = v;
      }
      return;
    case kPropCorrEnable:
      CLogger::Print("PDAF: setCorrEnable(ch=%zu, value=%d)\n", ch, v);
      if (c != nullptr) {
        c->corrEnable = v;
      }
      return;
    case kPropIgnoreUpdates:
      CLogger::Print("PDAF: setIgnoreUpdates(ch=%zu, %s)\n", ch, v != 0 ? "YES" : "NO");
      if (c != nullptr) {
        c->ignoreUpdates = v != 0;
      }
      return;
    case kPropAFEVerticalMode:
      CLogger::Print("PDAF: setAFEVerticalMode(ch=%zu, verticalMode=%d)\n", ch, v);
      if (c != nullptr) {
        c->verticalMode = v;
      }
      return;
    case kPropFocusMapMaxWorkload:
      CLogger::Print("PDAF: setFocusMapMaxWorkload(ch=%zu, workload=%d)\n", ch, v);
      if (c != nullptr) {
        c->focusMapMaxWorkload = v;
      }
      return;
    case kPropFocusMapCorrEnable:
      CLogger::Print("PDAF: setFocusMapCorrEnable(ch=%zu, value=%d)\n", ch, v);
      if (c != nullptr) {
        c->focusMapCorrEnable = v;
      }
      return;
    case kPropFocusMapMergeMethod:
      CLogger::Print("PDAF: setFocusMapMergeMethod(ch=%zu, value=%d)\n", ch, v);
      if (c != nullptr) {
        c->focusMapMergeOverride = v;
      }
      return;
    case kPropWeightMapEnable:
      CLogger::Print("PDAF: setWeightMapEnable(ch=%zu, value=%d)\n", ch, v);
      if (c != nullptr) {
        c->weightMapEnable = v;
      }
      return;
    default:
      // The controller also forwards focus-tracking properties that this filter does not keep:
      // accepted, and nothing changes.
      return;
  }
}

}  // namespace irisk
