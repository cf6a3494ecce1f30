// Where the regions of interest meet. The face and scene detectors file each frame's results under
// the ISP time code of the frame, one ring per kind and channel; exposure, white balance, focus,
// tone mapping, statistics and phase detection look up the record of the frame they work on.
// Other producers leave one display node per channel, and the video flow has the service draw the
// enabled nodes, the latest faces and the saliency map into an outgoing frame.
//
// One lock guards the rings and nodes, held only while a record is copied in or out, never while
// drawing. The drawing settings are plain words that property handlers write without it.
#pragma once

#include <cstdint>

#include "irisk/services/CTimeStampedRing.h"
#include "irisk/services/roi_records.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

struct sOverlayFrame;

inline uint64_t RecordTime(const _sROIInfoNode& node) { return node.timeStamp; }

class CROIService : public vrm::CObject {
 public:
  static inline CROIService* instance = nullptr;

  static constexpr uint32_t kDefaultCapacity = 35;
  static constexpr uint32_t kDefaultGuard = 5;

  /// A capacity of 0 means 35; with a guard of 0 the newest capacity - 6 records are readable.
  CROIService(const char* name, vrm::CObject* parent, uint32_t capacity, uint32_t guard);
  ~CROIService() override;

  /// Files the record under its `channel`. -1, ring unchanged, when it is not newer than that
  /// ring's newest, or when its channel is not one of ours.
  int AddROI(_eROIIndex kind, const _sROIInfoNode* node);
  /// The sequence numbers of the records around a time code (0 asks for the newest): lower =
  /// upper on a match; with `extrapolate` set on entry, (newest, 0) for one past the newest, and
  /// `extrapolate` left set. 0, or -1 when there is none.
  int GetIndexByTs(_eROIIndex kind, uint64_t timeStamp, uint64_t& lower, uint64_t& upper,
                   bool& extrapolate, uint32_t slot);
  /// Copies record `sequence` out while it is still readable, and with `checkOwner` only when it
  /// was produced for this slot. 0, or -1.
  int GetByIndex(_eROIIndex kind, uint64_t sequence, _sROIInfoNode* out, uint32_t slot,
                 bool checkOwner);
  /// Copies out the slot's newest record of a kind. 0, or -1 when there is none.
  int GetNewest(_eROIIndex kind, _sROIInfoNode* out, uint32_t slot);
  /// Empties the slot's rings of all kinds; a channel start does this.
  void ResetROIByChannel(uint32_t slot);

  void DisplaySetNode(uint32_t slot, eDisplayID id, const sROIDisplayNode& node);
  void DisplayGetNode(uint32_t slot, eDisplayID id, sROIDisplayNode* node);
  void DisplayEnable(eDisplayID id, bool enable);
  void SaliencySetNode(uint32_t slot, const sROISaliencyNode& node);
  void SaliencyGetNode(uint32_t slot, sROISaliencyNode* node);

  // Drawing. Each draws only when its settings enable it, the caller's filter id (when not 0)
  // and tag match the settings, and its data is less than a second old.
  void Display(eDisplayID id, uint32_t slot, vrm::CBuffer* buffer, int32_t width, int32_t height,
               uint32_t filterId, uint32_t offsetX, uint32_t offsetY, uint32_t tag);
  /// The five display nodes, then the saliency map.
  void DisplayAll(uint32_t slot, vrm::CBuffer* buffer, int32_t width, int32_t height,
                  uint32_t filterId, uint32_t offsetX, uint32_t offsetY, uint32_t tag);
  void DrawLatestRect(_eROIIndex kind, vrm::CBuffer* buffer, int32_t width, int32_t height,
                      uint32_t channel, uint32_t filterId, uint32_t offsetX, uint32_t offsetY,
                      uint32_t tag);
  void SaliencyDisplay(uint32_t slot, vrm::CBuffer* buffer, int32_t width, int32_t height,
                       uint32_t filterId, uint32_t offsetX, uint32_t offsetY);

  /// The controller's overlay property: bits 0-19 the enable mask, 20-23 the filter id, 24-27
  /// the secondary rectangles (any bit), 28-31 the tag.
  void DisplaySettingsSet(uint32_t value);

  // Drawing settings.
  /// Bits 0-2 enable DrawLatestRect per kind, bits 8-12 Display per display id.
  uint32_t enableMask = 0;
  bool showSecondaryRects = false;
  /// Bit 0 enable; 4-7 the scale (0 is 6, else twice it); 8-19 the margin in pixels; 24-31 a
  /// signed aspect limit; 32-35 the corner (top-left, top-right, bottom-right, bottom-left).
  uint64_t saliencySettings = 0;
  uint32_t filterId = 0;
  uint32_t tag = 0;
  /// Drawn preview buffers still to be written to the host, one fewer for each.
  uint32_t previewDumpCount = 0;

 private:
  using ROIRecordRing = CTimeStampedRing<_sROIInfoNode>;

  ROIRecordRing& RingOf(_eROIIndex kind, uint32_t slot);
  bool CallerMatches(uint32_t callerFilterId) const {
    return callerFilterId == 0 || callerFilterId == filterId;
  }
  void DrawRecord(const _sROIInfoNode& node, const sOverlayFrame& frame) const;
  void DrawSaliency(const sROISaliencyNode& node, const sOverlayFrame& frame, int32_t width,
                    int32_t height, int32_t scale, int32_t margin, uint32_t corner) const;

  vrm::CPooledResource lock_;
  ROIRecordRing* rings_[kROIKinds][kROISlots] = {};
  sROIDisplayNode displays_[kROIDisplays][kROISlots] = {};
  sROISaliencyNode saliency_[kROISlots] = {};
};

/// A frame buffer's planes as the drawing primitives take them: packed when it has no second
/// plane and its stride is at least twice the width.
sOverlayFrame OverlayFrameOf(vrm::CBuffer* buffer, int32_t width, int32_t height, uint32_t offsetX,
                             uint32_t offsetY);

}  // namespace irisk
