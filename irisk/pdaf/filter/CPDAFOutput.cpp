// What the phase-detection filter hands on: the result buffers to the focus filter (one channel
// at a time, or all together after a cross-channel check), the focus rectangles for display, the
// output lines and the trace lines.
#include <algorithm>
#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "irisk/pdaf/filter/pdaf_clock.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/pdaf_result.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

using PDAF::Rect;
using vrm::CLogger;

constexpr uint32_t kLogCaf = 0x20;
constexpr uint32_t kEntryRegion = 40;
constexpr uint32_t kEntryInFocus = 27;
constexpr int32_t kShrink = 10;
constexpr size_t kMapLineChars = 108;

// The names are indexed by status, so their order must follow the status values; a number outside
// 0 to 4 gets a fixed name instead of reading past the table.
const char* StatusName(int32_t status) {
  constexpr const char* kNames[] = {"N/A", "NO_DATA", "TRACKING", "PENDING", "LOCKED"};
  return status >= 0 && status <= 4 ? kNames[status] : "UNKNOWN";
}

const char* RoiName(uint8_t type) {
  switch (type) {
    case PDAF::kRoiNotSet:
      return "N/SET";
    case PDAF::kRoiDefault:
      return "DEFLT";
    case PDAF::kRoiHumanFace:
      return "HFACE";
    case PDAF::kRoiHuman:
      return "HUMAN";
    case PDAF::kRoiPet:
      return "PET";
    case PDAF::kRoiSaliency:
      return "SALCY";
    default:
      // Every type without a case of its own prints as a tap, including a number that is not known
      // here.
      return "TAP";
  }
}

// The test for an output that can be relied on across channels: tracking, and focus reported as
// stable. Tracking alone is not enough.
bool Valid(const PDAF::Output& o) {
  return o.status == PDAF::kStatusTracking && o.focusStable != 0;
}

}  // namespace

// Copies one channel's output into a pool buffer and sends it on. It does not wait: with no
// output, no pool or no free buffer, this result is dropped and the caller is not told.
void CPDAF::postOutputToCAF(uint64_t c, bool forced, const PDAF::Output& out) {
  const uint64_t output = OutputIndexGet(c, 0, 0);
  vrm::CBufferPool* pool = Pool(PoolIndexGet(c, 0, 0));
  if (Output(output) == nullptr || pool == nullptr) {
    return;
  }
  vrm::CBuffer* buffer = pool->Get(vrm::kNoWait);
  if (buffer == nullptr) {
    return;
  }
  if (buffer->Data() == nullptr || buffer->Size(0) < kPdafResultBytes) {
    buffer->Release();  // too short for a result: dropped as if no buffer were free
    return;
  }
  auto* r = buffer->Data<CPDAFResult>();
  // The fields are written one by one into a reused buffer, so a field left out here would hold
  // whatever the buffer contained before.
  r->channel = c;
  r->status = static_cast<uint32_t>(out.status);
  r->frameIndex = static_cast<uint32_t>(out.frame.frameIndex);
  r->curveAValue = out.curveAValue;
  r->focusPos = static_cast<uint16_t>(out.focusPos);
  r->focusPosGoal = static_cast<uint16_t>(out.focusPosGoal);
  r->targetPosition = out.targetPosition;
  r->curveBFloor = static_cast<uint16_t>(out.curveBFloor);
  r->curveBValue = static_cast<uint16_t>(out.curveBValue);
  r->controlWord = out.controlWord;
  std::memcpy(r->passThrough, out.passThrough, sizeof r->passThrough);
  r->validTilePercent = static_cast<uint16_t>(out.validTilePercent);
  r->secondPercent = static_cast<uint16_t>(out.secondPercent);
  r->focusStable = out.focusStable;
  r->forcedTrigger = out.forcedTrigger;
  std::memcpy(r->searchPositions, out.searchPositions, sizeof r->searchPositions);
  r->searchPosCount = static_cast<uint16_t>(out.searchPosCount);
  // Two sources set the same flag: the caller's cross-channel decision, and the output's own
  // request to mute focus hints.
  r->forced = forced || out.muteFocusHint != 0 ? 1 : 0;
  r->marginalConfidence = out.marginalConfidence;
  std::memcpy(r->inFocusRoi, &out.inFocusRoi, sizeof r->inFocusRoi);
  PDAF::Channel* ch = channels[c];
  const PDAF::Debug::Metadata* debug = ch != nullptr ? ch->getDebug() : nullptr;
  if (debug != nullptr) {
    std::memcpy(r->debugRecord, debug, sizeof r->debugRecord);
  } else {
    // With no debug record the first two words are zeroed so that old contents do not pass for a
    // record; the remaining words are left as they were. The focus map below follows the same
    // pattern with its first word.
    r->debugRecord[0] = r->debugRecord[1] = 0;
  }
  if (ch != nullptr && ch->focusMap.valid != 0) {
    std::memcpy(r->focusMap, &ch->focusMap, sizeof r->focusMap);
  } else {
    r->focusMap[0] = 0;
  }
  // The region, the focus map and the vertical mode come from the channel and not from the output
  // passed in, so they show its state at the moment of posting.
  const Rect region = ch != nullptr ? ch->regionRect : Rect{};
  const int32_t rect[4] = {region.x, region.y, region.width, region.height};
  std::memcpy(r->regionRect, rect, sizeof rect);
  r->afeVerticalMode = ch != nullptr ? ch->afeVerticalMode() : 0;
  if (logging & kLogCaf) {
    printOutputLine("CAF", c, out, forced, nullptr);
  }
  buffer->PayloadSet(kPdafResultBytes);
  // Has to come after the last write to the record and before delivery, so that a reader that does
  // not go through this processor's cache finds the finished data in memory.
  vrm::WriteBackDataCacheRange(r, kPdafResultBytes);
  vrm::CBuffer* list[] = {buffer};
  Deliver(output, vrm::vrmMsg::Buffers(list, nullptr, 0, outputSequence++), vrm::kNoWait);
  // Gives back the reference taken by Get. Each path after a successful Get must do this once, or
  // the pool loses a buffer.
  buffer->Release();
}

// Works in three passes, because the decisions depend on more than one channel: read all enabled
// outputs, blank them if the master is lost, then post. Posting inside the first loop would send
// results before the other channels had been looked at.
void CPDAF::postOutputMultiCam() {
  PDAF::Output outs[kChannels] = {};
  bool read[kChannels] = {};
  for (uint64_t c = 0; c < kChannels; ++c) {
    if (!isEnabled(c)) {
      continue;
    }
    outs[c] = channels[c]->getOutput();
    read[c] = true;
    // A run of focus hints counts only while the output stays valid. Losing tracking or stability
    // clears the count and the active bit, so the next hint starts again from 0.
    if (!Valid(outs[c])) {
      focusHintCount[c] = 0;
      focusHintActive &= ~(uint64_t{1} << c);
    }
  }
  // Channel 0 is the master here. If it is not enabled it was not read, and then it cannot count
  // as lost.
  const bool masterLost = read[0] && outs[0].available == 0;
  for (uint64_t c = 0; c < kChannels; ++c) {
    if (!read[c]) {
      continue;
    }
    // Written on every pass for the channels read, so the mark also goes away once the master has
    // data again.
    channels[c]->controller.forced = masterLost ? 1 : 0;
    if (masterLost) {
      PDAF::Output& o = outs[c];
      o.status = PDAF::kStatusNoData;
      // Goal and position are made equal, so the blanked result asks for no lens movement.
      o.focusPosGoal = o.focusPos;
      o.validTilePercent = 0;
      o.secondPercent = 0;
      o.focusStable = 0;
      o.inFocusRoi.inFocusRect = Rect{};
      o.inFocusRoi.third = Rect{};
    }
  }
  for (uint64_t c = 0; c < kChannels; ++c) {
    if (!read[c]) {
      continue;
    }
    // Only channel 1 can be forced: it has no data of its own, channel 0 tracks stably, and at
    // least three hints have come for channel 0, since the first one counts as 0. A lost master
    // was blanked above and so fails Valid.
    const bool forced =
        c == 1 && outs[1].available == 0 && read[0] && Valid(outs[0]) && focusHintCount[0] > 1;
    postOutputToCAF(c, forced, outs[c]);
    if (recordedROIs != 0) {
      publishFocusRects(c, static_cast<uint32_t>(outs[c].frame.frameIndex), outs[c].inFocusRoi,
                        recordedROIs);
    }
  }
}

// Turns the region and in-focus rectangles, given in thousandths of the sensor frame, into
// fractions of the display picture and hands them to the ROI service. Both services must exist, or
// nothing is published.
void CPDAF::publishFocusRects(uint64_t c, uint32_t frameIndex, const PDAF::InFocusRoi& roi,
                              uint32_t flags) {
  CProcWindowService* windows = CProcWindowService::instance;
  CROIService* rois = CROIService::instance;
  if (windows == nullptr || rois == nullptr) {
    return;
  }
  const auto ch8 = static_cast<uint8_t>(c);
  sROIDisplayNode node{};
  node.timeStamp = IspTimeStampGet(static_cast<uint32_t>(c));
  sRectSize sensorSize{};
  sRectSize displaySize{};
  // Sizes are asked for with the frame's own index, as is the mapping below, so that all three
  // describe the same frame.
  windows->ProcWindowOutputSizeGet(ch8, PROC_WINDOW_SIZE_SENSOR, &sensorSize, frameIndex);
  windows->ProcWindowOutputSizeGet(ch8, PROC_WINDOW_SIZE_SCL0, &displaySize, frameIndex);
  if ((flags & 1) != 0) {
    const Rect* rects[2] = {&roi.regionRect, &roi.inFocusRect};
    const uint32_t types[2] = {kEntryRegion, kEntryInFocus};
    sBTRect previous{};
    bool havePrevious = false;
    for (int k = 0; k < 2; ++k) {
      const Rect& t = *rects[k];
      // Converts thousandths to pixels, rounding to nearest, with negative values taken as 0. For
      // 333 of 4032 pixels: (1342656 + 500) / 1000 = 1343.
      auto scale = [](int32_t v, uint32_t size) {
        return static_cast<uint32_t>((int64_t{std::max(v, 0)} * size + 500) / 1000);
      };
      const sBTRect in{scale(t.x, sensorSize.width), scale(t.y, sensorSize.height),
                       scale(t.width, sensorSize.width), scale(t.height, sensorSize.height)};
      sBTRect mapped{};
      windows->MapAbsoluteRect(ch8, PROC_WINDOW_DOMAIN_SENSOR, PROC_WINDOW_DOMAIN_SCL0, &in,
                               &mapped, frameIndex, false, true, false);
      if ((mapped.width == 0 || mapped.height == 0) && havePrevious) {
        // Nothing of it is visible: the last accepted rectangle, shrunk, stands in for it.
        mapped = previous;
        mapped.x += kShrink;
        mapped.y += kShrink;
        mapped.width = mapped.width >= 2 * kShrink ? mapped.width - 2 * kShrink : 0;
        mapped.height = mapped.height >= 2 * kShrink ? mapped.height - 2 * kShrink : 0;
      }
      // Leaves out what has no area, and also keeps a display size of 0 from becoming a divisor.
      if (mapped.width == 0 || mapped.height == 0 || displaySize.width == 0 ||
          displaySize.height == 0) {
        continue;
      }
      const float w = static_cast<float>(displaySize.width);
      const float h = static_cast<float>(displaySize.height);
      node.items[node.count++] = {
          static_cast<float>(mapped.x) / w, static_cast<float>(mapped.y) / h,
          static_cast<float>(mapped.width) / w, static_cast<float>(mapped.height) / h, types[k]};
      previous = mapped;
      havePrevious = true;
    }
  }
  // Called even when no rectangle was accepted, so the service then receives a node with a count
  // of 0.
  rois->DisplaySetNode(static_cast<uint32_t>(c), DISPLAY_ID_PDAF_OBJECTS, node);
}

// Prints one line for an output, or for a dropped frame when m is given. In that case the frame
// number, lens, light and time come from the metadata, while the remaining columns still show the
// output passed in.
void CPDAF::printOutputLine(const char* label, uint64_t c, const PDAF::Output& o, bool flag,
                            const sMetaData* m) const {
  long long frame = static_cast<long long>(o.frame.frameIndex);
  int lens = o.focusPos;
  uint8_t lensState = o.frame.lensState;
  int light = o.frame.lightLevel;
  long long time = static_cast<long long>(o.frame.timestamp);
  const char* status = StatusName(o.status);
  if (m != nullptr) {
    frame = m->frameCount;
    lens = m->ae.focusPosition;
    lensState = m->pdaf.lensState;
    light = m->ae.luxLevel;
    time = static_cast<long long>(PDAF::TimeCodeToMs(m->timestamp));
    status = "DROPPED";
  }
  // The first match wins: a shift map result, then the frame flag, then the shift map flag, and
  // "!" when none of them is set.
  const char* source = o.shiftMapResult       ? "S"
                       : o.frame.frameFlag    ? "-"
                       : o.frame.shiftMapFlag ? "?"
                                              : "!";
  CLogger::Print(
      "PDAF:CH%zu %-3s #%07lld %-8s %3d > %3d (%6.2f) %2d%% %s%s%s [%6.2f:%3d:%3d] %-5s %5dlx "
      "%3d:%s%s%s:%03d %7lldms\n",
      static_cast<size_t>(c), label, frame, status, lens, o.focusPosGoal,
      static_cast<double>(o.targetPosition),
      std::min<int>(static_cast<int>(o.validTilePercent), 99), o.forcedTrigger ? "!" : "-",
      lensState       ? "/"
      : o.focusStable ? "="
                      : "-",
      !o.available ? "X"
      : flag       ? "#"
                   : "-",
      static_cast<double>(o.curveAValue), o.curveBFloor, o.curveBValue, RoiName(o.inFocusRoi.type),
      light, static_cast<int>(o.tileCount), o.pdResult ? "F" : "-", o.correlationResult ? "C" : "-",
      source, o.averageWorkload, time);
}

// Bits 0 and 1 select a channel trace and bit 2 the focus map. If bits 0 and 1 are both set, trace
// 0 is printed and trace 1 is not.
void CPDAF::printTraces(uint64_t c, uint32_t flags) {
  PDAF::Channel* ch = channels[c];
  if (ch == nullptr) {
    return;
  }
  if ((flags & 0x3) != 0) {
    // Created on the first request and kept for later ones, so a filter that never traces does not
    // pay for it.
    if (trace == nullptr) {
      trace = new PDAF::Trace::Channel();
    }
    ch->getTrace((flags & 0x1) != 0 ? 0 : 1, *trace);
    PDAF::Trace::Channel::Print(*trace);
  }
  if ((flags & 0x4) != 0 && ch->focusMap.valid != 0) {
    // The header leaves the data string open. The lines that follow carry the map in pieces, and
    // the last format closes the string and the object, so the lines make sense only in this
    // order.
    CLogger::Print(":pdaf:{\"ch\":%d,\"index\":%lld,\"type\":\"%s\",\"data\":\"..\n",
                   static_cast<int>(c), static_cast<long long>(ch->focusMap.sequence), "focusmap");
    PDAF::Trace::PrintBase64Buffer(reinterpret_cast<const uint8_t*>(&ch->focusMap),
                                   sizeof(PDAF::FocusMap), ":pdaf:..%s..\n", ":pdaf:..%s\"}\n",
                                   kMapLineChars);
  }
}

}  // namespace irisk
