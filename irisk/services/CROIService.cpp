#include "irisk/services/CROIService.h"

#include <algorithm>
#include <cstring>

#include "irisk/services/overlay_draw.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

// The readable window is capacity - guard - 1; a guard of 0 leaves capacity - 6.
constexpr uint32_t kGuardWhenNone = 5;
constexpr uint32_t kDisplayEnableShift = 8;

}  // namespace

sOverlayFrame OverlayFrameOf(vrm::CBuffer* buffer, int32_t width, int32_t height, uint32_t offsetX,
                             uint32_t offsetY) {
  sOverlayFrame frame;
  frame.luma = buffer->Data<uint8_t>(0);
  frame.chroma = buffer->PlaneCount() > 1 ? buffer->Data<uint8_t>(1) : nullptr;
  frame.width = width;
  frame.height = height;
  frame.stride = buffer->Stride(0);
  frame.packed =
      frame.chroma == nullptr && frame.stride >= 2 * static_cast<uint64_t>(std::max(width, 0));
  frame.xOffset = offsetX;
  frame.yOffset = offsetY;
  return frame;
}

CROIService::CROIService(const char* name, vrm::CObject* parent, uint32_t capacity, uint32_t guard)
    : CObject(name, parent) {
  const uint32_t records = capacity != 0 ? capacity : kDefaultCapacity;
  const uint32_t kept = guard != 0 ? guard : kGuardWhenNone;
  for (auto& kind : rings_) {
    for (ROIRecordRing*& ring : kind) {
      ring = new ROIRecordRing(records, kept);
    }
  }
  instance = this;
}

CROIService::~CROIService() {
  for (auto& kind : rings_) {
    for (ROIRecordRing* ring : kind) {
      delete ring;
    }
  }
  if (instance == this) {
    instance = nullptr;
  }
}

CROIService::ROIRecordRing& CROIService::RingOf(_eROIIndex kind, uint32_t slot) {
  VRM_ASSERT(kind < kROIKinds && slot < kROISlots);
  return *rings_[kind][slot];
}

int CROIService::AddROI(_eROIIndex kind, const _sROIInfoNode* node) {
  vrm::CScopedLock hold(lock_);
  VRM_ASSERT(kind < kROIKinds);
  // The slot comes from the detector's record, so a bad one is refused rather than trapped.
  if (node->channel >= kROISlots) {
    return -1;
  }
  ROIRecordRing& ring = RingOf(kind, node->channel);
  if (!ring.Empty() && ring.At(ring.Newest()).timeStamp >= node->timeStamp) {
    return -1;
  }
  ring.Append(*node);
  return 0;
}

int CROIService::GetIndexByTs(_eROIIndex kind, uint64_t timeStamp, uint64_t& lower, uint64_t& upper,
                              bool& extrapolate, uint32_t slot) {
  vrm::CScopedLock hold(lock_);
  return RingIndexByTs(RingOf(kind, slot), timeStamp, lower, upper, extrapolate, true,
                       [](const _sROIInfoNode&) { return true; });
}

int CROIService::GetNewest(_eROIIndex kind, _sROIInfoNode* out, uint32_t slot) {
  uint64_t lower = 0;
  uint64_t upper = 0;
  bool extrapolate = false;
  // Time code 0 asks for the newest.
  if (GetIndexByTs(kind, 0, lower, upper, extrapolate, slot) != 0) {
    return -1;
  }
  return GetByIndex(kind, lower, out, slot, false);
}

int CROIService::GetByIndex(_eROIIndex kind, uint64_t sequence, _sROIInfoNode* out, uint32_t slot,
                            bool checkOwner) {
  vrm::CScopedLock hold(lock_);
  const ROIRecordRing& ring = RingOf(kind, slot);
  if (!ring.IsReadable(sequence)) {
    return -1;
  }
  const _sROIInfoNode& node = ring.At(sequence);
  if (checkOwner && node.ownerChannel != slot) {
    return -1;
  }
  *out = node;
  return 0;
}

void CROIService::ResetROIByChannel(uint32_t slot) {
  vrm::CScopedLock hold(lock_);
  for (uint32_t kind = 0; kind < kROIKinds; ++kind) {
    RingOf(static_cast<_eROIIndex>(kind), slot).Reset();
  }
}

void CROIService::DisplaySetNode(uint32_t slot, eDisplayID id, const sROIDisplayNode& node) {
  vrm::CScopedLock hold(lock_);
  VRM_ASSERT(id < kROIDisplays && slot < kROISlots);
  displays_[id][slot] = node;
}

void CROIService::DisplayGetNode(uint32_t slot, eDisplayID id, sROIDisplayNode* node) {
  vrm::CScopedLock hold(lock_);
  VRM_ASSERT(id < kROIDisplays && slot < kROISlots);
  *node = displays_[id][slot];
}

void CROIService::DisplayEnable(eDisplayID id, bool enable) {
  vrm::CScopedLock hold(lock_);
  VRM_ASSERT(id < kROIDisplays);
  const uint32_t bit = 1u << (kDisplayEnableShift + id);
  enableMask = enable ? enableMask | bit : enableMask & ~bit;
}

void CROIService::SaliencySetNode(uint32_t slot, const sROISaliencyNode& node) {
  vrm::CScopedLock hold(lock_);
  VRM_ASSERT(slot < kROISlots);
  saliency_[slot] = node;
}

void CROIService::SaliencyGetNode(uint32_t slot, sROISaliencyNode* node) {
  vrm::CScopedLock hold(lock_);
  VRM_ASSERT(slot < kROISlots);
  *node = saliency_[slot];
}

void CROIService::DisplaySettingsSet(uint32_t value) {
  enableMask = value & 0xFFFFF;
  filterId = (value >> 20) & 0xF;
  showSecondaryRects = ((value >> 24) & 0xF) != 0;
  tag = value >> 28;
}

}  // namespace irisk
