// The ROI service's drawing: the latest faces of a kind, the display nodes and the saliency map,
// each copied out under the lock and drawn without it.

#include <algorithm>

#include "irisk/bases/isp_utilities.h"
#include "irisk/services/CROIService.h"
#include "irisk/services/overlay_draw.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

constexpr uint32_t kDisplayEnableShift = 8;
constexpr float kHiddenScore = -200.0f;
constexpr _eColor kSaliencyBoxColour = 1;
constexpr uint32_t kFreshMicroseconds = 999'999;
// DrawLatestRect measures age on the ISP timer's nominal 6 MHz.
constexpr double kTimeCodePerMillisecond = 6000.0;
constexpr double kFreshMilliseconds = 1000.0;

struct sSaliencySettings {
  bool enable;
  int32_t scale;  // pixels per map cell
  int32_t margin;
  int32_t aspectLimit;
  uint32_t corner;
};

sSaliencySettings DecodeSaliency(uint64_t word) {
  const uint32_t nibble = (word >> 4) & 0xF;
  return {.enable = (word & 1) != 0,
          .scale = nibble == 0 ? 6 : static_cast<int32_t>(2 * nibble),
          .margin = static_cast<int32_t>((word >> 8) & 0xFFF),
          .aspectLimit = static_cast<int8_t>(word >> 24),
          .corner = static_cast<uint32_t>(word >> 32) & 0xF};
}

/// Whether a node stamped `timeStamp` is from the last second: not empty, not in the future.
bool IsFresh(uint64_t timeStamp, uint64_t now) {
  if (timeStamp == 0 || timeStamp > now) {
    return false;
  }
  const uint64_t age = now - timeStamp;
  return age <= UINT32_MAX &&
         ClockToMicroSecondConvert(static_cast<uint32_t>(age)) <= kFreshMicroseconds;
}

/// The map's cells must lie inside the node's map bytes: the sizes come from the detector.
bool MapFits(const sROISaliencyNode& node) {
  if (node.mapStride < node.mapWidth) {
    return false;
  }
  const uint64_t end = uint64_t{node.mapHeight - 1u} * node.mapStride + node.mapWidth;
  return end <= sizeof(node.map);
}

_sWindowtem Window(const sFloatRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

/// Whether the frame's shape suits the map: a positive limit g asks for g x height >= 9 x width,
/// a negative one for 9 x width >= -g x height.
bool AspectAllows(int32_t limit, int32_t width, int32_t height) {
  const int64_t w = width, h = height;
  if (limit > 0) {
    return limit * h >= 9 * w;
  }
  if (limit < 0) {
    return 9 * w >= -limit * h;
  }
  return true;
}

}  // namespace

void CROIService::DrawRecord(const _sROIInfoNode& node, const sOverlayFrame& frame) const {
  const uint32_t second = node.layout != 0 ? 1 : 0;
  for (uint32_t i = 0; i < std::min(node.itemCount, kROIItems); ++i) {
    const _sROIItem& item = node.items[i];
    if (item.score < kHiddenScore) {
      continue;
    }
    drawWholeRect(Window(item.rect), frame, item.colour, true);
    if (showSecondaryRects && item.showSecondary != 0) {
      drawWholeRect(Window(item.secondaryRect[second]), frame, item.secondaryColour, true);
    }
  }
  for (uint32_t i = 0; i < std::min(node.extraCount, kROIExtraItems); ++i) {
    const _sROIItemObject& extra = node.extras[i];
    if (extra.score >= kHiddenScore && showSecondaryRects && extra.showSecondary != 0) {
      drawWholeRect(Window(extra.rect[second]), frame, extra.colour, true);
    }
  }
}

void CROIService::DrawLatestRect(_eROIIndex kind, vrm::CBuffer* buffer, int32_t width,
                                 int32_t height, uint32_t channel, uint32_t callerFilterId,
                                 uint32_t offsetX, uint32_t offsetY, uint32_t callerTag) {
  if (kind >= 32 || ((enableMask >> kind) & 1) == 0 || !CallerMatches(callerFilterId) ||
      callerTag != tag || buffer == nullptr) {
    return;
  }
  // 2 KiB is too much for a drawing task's stack.
  vrm::CHeapArray<_sROIInfoNode> node(1, "ROI record");
  {
    vrm::CScopedLock hold(lock_);
    const ROIRecordRing& ring = RingOf(kind, channel);
    if (ring.Empty()) {
      return;
    }
    node[0] = ring.At(ring.Newest());
  }
  const double ageMs =
      static_cast<double>(IspTimeCodeGet() - node[0].timeStamp) / kTimeCodePerMillisecond;
  if (ageMs >= kFreshMilliseconds || node[0].channel != channel) {
    return;
  }
  DrawRecord(node[0], OverlayFrameOf(buffer, width, height, offsetX, offsetY));
  buffer->WriteBack();
}

void CROIService::Display(eDisplayID id, uint32_t slot, vrm::CBuffer* buffer, int32_t width,
                          int32_t height, uint32_t callerFilterId, uint32_t offsetX,
                          uint32_t offsetY, uint32_t callerTag) {
  if (buffer == nullptr) {
    return;
  }
  sROIDisplayNode node;
  {
    vrm::CScopedLock hold(lock_);
    VRM_ASSERT(id < kROIDisplays && slot < kROISlots);
    if ((enableMask & (1u << (kDisplayEnableShift + id))) == 0 || !CallerMatches(callerFilterId) ||
        callerTag != tag) {
      return;
    }
    node = displays_[id][slot];
  }
  if (!IsFresh(node.timeStamp, IspTimeCodeGet())) {
    return;
  }
  const sOverlayFrame frame = OverlayFrameOf(buffer, width, height, offsetX, offsetY);
  for (uint64_t i = 0; i < std::min<uint64_t>(node.count, kROIDisplayItems); ++i) {
    const sROIDisplayItem& item = node.items[i];
    if (item.width != 0 && item.height != 0) {
      drawWholeRect({item.x, item.y, item.width, item.height}, frame, item.colour, true);
    }
  }
  buffer->WriteBack();
}

void CROIService::DisplayAll(uint32_t slot, vrm::CBuffer* buffer, int32_t width, int32_t height,
                             uint32_t callerFilterId, uint32_t offsetX, uint32_t offsetY,
                             uint32_t callerTag) {
  for (uint32_t id = 0; id < kROIDisplays; ++id) {
    Display(static_cast<eDisplayID>(id), slot, buffer, width, height, callerFilterId, offsetX,
            offsetY, callerTag);
  }
  SaliencyDisplay(slot, buffer, width, height, callerFilterId, offsetX, offsetY);
}

void CROIService::SaliencyDisplay(uint32_t slot, vrm::CBuffer* buffer, int32_t width,
                                  int32_t height, uint32_t callerFilterId, uint32_t offsetX,
                                  uint32_t offsetY) {
  const sSaliencySettings settings = DecodeSaliency(saliencySettings);
  if (!settings.enable || buffer == nullptr || !AspectAllows(settings.aspectLimit, width, height)) {
    return;
  }
  if (callerFilterId != 0 && callerFilterId != filterId) {
    return;
  }
  // 5 KiB is too much for a drawing task's stack.
  vrm::CHeapArray<sROISaliencyNode> node(1, "saliency node");
  SaliencyGetNode(slot, &node[0]);
  const sROISaliencyNode& map = node[0];
  if (!IsFresh(map.timeStamp, IspTimeCodeGet()) || map.mapValid == 0 || map.mapWidth == 0 ||
      map.mapHeight == 0 || map.mapStride == 0 || !MapFits(map) || buffer->PlaneCount() < 2) {
    return;
  }
  sOverlayFrame frame = OverlayFrameOf(buffer, width, height, offsetX, offsetY);
  frame.packed = false;
  DrawSaliency(map, frame, width, height, settings.scale, settings.margin, settings.corner);
  buffer->WriteBack();
}

void CROIService::DrawSaliency(const sROISaliencyNode& node, const sOverlayFrame& frame,
                               int32_t width, int32_t height, int32_t scale, int32_t margin,
                               uint32_t corner) const {
  const uint32_t boxes = node.boxCount == 2 ? 2 : 1;
  for (uint32_t i = 0; i < boxes; ++i) {
    drawWholeRect(Window(node.boxes[i]), frame, kSaliencyBoxColour, true);
  }
  const int32_t mapW = node.mapWidth * scale;
  const int32_t mapH = node.mapHeight * scale;
  int32_t cx = 0, cy = 0;
  switch (corner) {
    case 0:
      cx = margin, cy = margin;
      break;
    case 1:
      cx = width - mapW - margin, cy = margin;
      break;
    case 2:
      cx = width - mapW - margin, cy = height - mapH - margin;
      break;
    case 3:
      cx = margin, cy = height - mapH - margin;
      break;
    default:
      break;
  }
  drawMap(frame, int64_t{frame.xOffset} + cx, int64_t{frame.yOffset} + cy, node.map, node.mapStride,
          node.mapWidth, node.mapHeight, scale);
  // The boxes again, as they fall on the map.
  for (uint32_t i = 0; i < boxes; ++i) {
    const sFloatRect& box = node.boxes[i];
    const _sWindowtem inside = {(box.x * mapW + cx) / width, (box.y * mapH + cy) / height,
                                box.width * mapW / width, box.height * mapH / height};
    drawWholeRect(inside, frame, kSaliencyBoxColour, true);
  }
}

}  // namespace irisk
