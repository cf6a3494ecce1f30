// In-place filters over arrays of candidate boxes: the score-weighted merge of neighbours and the
// suppressions that the detector runs in turn, and the overlap removal of the tracker. Each
// compacts the boxes it keeps to the front in their order and returns how many it kept; a count
// of 0 returns 0. Boxes move whole, so every field travels with its box; only the merge moves
// corners and sets mergeCount, and only the same-class suppression touches roll and yaw.
// Stateless and reentrant.
#pragma once

#include <cstdint>

#include "irisk/scene/nodes/scene_records.h"

namespace irisk {

/// Intersection over union, 0 when the union is below the float epsilon.
float acDetRectIoU(const AcDetRect& a, const AcDetRect& b);

/// Merges into each box the later ones near it (cost = centre distance x distanceWeight / shorter
/// side + 1 - sqrt(IoU), below costThreshold, overlapping enough), whatever their class: the
/// survivor takes their score-weighted corner and size and the number merged.
uint32_t acDetRectWeightedMerge(AcDetRect* rects, uint32_t count, float costThreshold,
                                float distanceWeight);

/// Sorts by descending score and drops each box of a kept box's class that overlaps it by more
/// than iouThreshold. A box from a non-square anchor takes the mean roll and yaw of the
/// square-anchor boxes it drops.
uint32_t acNonMaxSuppression(AcDetRect* rects, uint32_t count, float iouThreshold);

/// Sorts by descending class and drops each box of class `suppressed` that overlaps a box of
/// class `suppressing` by more than iouThreshold.
uint32_t acCrossClassSuppression(AcDetRect* rects, uint32_t suppressing, uint32_t suppressed,
                                 uint32_t count, float iouThreshold);

/// Drops a later box of a box's class that lies more than `coverage` inside it and has at most
/// `areaRatio` of its area. The caller has sorted by score.
uint32_t acDetRectSmallRectSuppression(AcDetRect* rects, uint32_t count, float coverage,
                                       float areaRatio);

/// A box that merged more than minimumCount candidates drops a later overlapping box of its class
/// that merged more than countMargin fewer. The caller has sorted by descending merge count.
uint32_t acDetRectLowMergeCountSuppression(AcDetRect* rects, uint32_t count, float iouThreshold,
                                           uint32_t countMargin, uint32_t minimumCount);

/// Sorts by descending score and drops a later box of a box's class whose intersection exceeds
/// `overlap` of the smaller of the two areas.
uint32_t acNonMaxSuppressionSmallbox(AcDetRect* rects, uint32_t count, float overlap);

/// Of every pair overlapping by more than iouThreshold, removes the one with the lower score (the
/// earlier one on a tie). `flags` (count entries) is left holding which were removed; its length
/// is not read.
uint32_t acRemoveOverlapBoxes(AcDetRect* rects, uint32_t count, float iouThreshold, uint8_t* flags,
                              uint32_t flagsLength);

/// bmHeapsort comparisons: 1 when the first box belongs after the second.
int acDetRectScoreCompare(const void* first, const void* second);       // descending score
int acDetRectClassCompare(const void* first, const void* second);       // descending classId
int acDetRectMergeCountCompare(const void* first, const void* second);  // descending mergeCount

}  // namespace irisk
