// How the tracker's tracks meet a detection frame's detections: an optimal assignment over an
// overlap cost refreshes the matched tracks, counts the misses of the others, starts tracks from
// the detections left over and keeps the tracks within a budget; and the removal of the older of
// two tracks that overlap too much. Stateless; all work arrays live in the caller's scratch.
#pragma once

#include <cstdint>

#include "irisk/scene/tracker/trk_records.h"

namespace irisk {

/// Bytes of association scratch. The cost matrix is as wide as the larger of the track and
/// detection counts, which the tracker bounds by ten whatever its budget, so the scratch is sized
/// for ten.
uint32_t acTrkAssocScratchBytes();

/// Class group of a class: 0 for faces, 1 for class 1, 2 for the others.
inline uint32_t acTrkClassGroup(uint32_t objectClass) { return objectClass < 2 ? objectClass : 2; }

/// A square template crop, image pixels.
struct AcTrkTemplate {
  float x;
  float y;
  float side;
  float contextRatio;  // the margin as a fraction of w + h
};

/// The square template crop around a box with its context margin, no larger than `gate` (image
/// pixels) nor than twice the distance of the box's centre from the left and top edges. False when
/// the box admits none.
bool acTrkTemplateBox(const AcFace& box, const AcTrkObjectAssocParams& params, float gate,
                      AcTrkTemplate& crop);

/// The template of the track's own box into its exemplar fields; false (fields untouched) if none.
bool acTrkTakeTemplate(AcTrkObject& track, const AcTrkObjectAssocParams& params, float gate);

/// Associates `count` tracks with `detectionCount` detections (`detections` null on a frame the
/// detector did not run) and returns the new track count. The tracks come back in this order:
/// `newborn` tracks born now, `refreshed` tracks matched to a detection, then the rest. Identifiers
/// of new tracks come from `nextTrackId`. `scratch` holds acTrkAssocScratchBytes() bytes at
/// 8-byte alignment.
uint32_t acTrkObjectAssocTrkDet(AcTrkObject* tracks, uint32_t count, uint32_t budget,
                                const AcFace* detections, uint32_t detectionCount,
                                const AcTrkObjectAssocParams& params, float gate, uint32_t& newborn,
                                uint32_t& refreshed, uint32_t& nextTrackId, uint8_t* scratch);

/// Of two tracks of one class whose intersection exceeds `threshold` of the smaller box, removes
/// the older. Leaves the tracks sorted youngest first; returns the new count.
uint32_t acTrkObjectRemoveOldOverlapObjects(AcTrkObject* tracks, uint32_t count, float threshold);

/// Of two tracks of any classes whose IoU exceeds `threshold`, removes the older.
uint32_t acTrkObjectRemoveOldCrossClassOverlapObjects(AcTrkObject* tracks, uint32_t count,
                                                      float threshold);

/// Moves the tracks not marked kAcTrkStatusRemove to the front, in order; returns their number.
uint32_t acTrkCompactTracks(AcTrkObject* tracks, uint32_t count);

/// The candidate box of a face or track box, in image pixels; mergeCount is left 0.
AcDetRect acTrkDetRect(const AcFace& face);

}  // namespace irisk
