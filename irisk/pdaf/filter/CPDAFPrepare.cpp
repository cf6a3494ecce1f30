// A channel's preparation before it processes a frame: the multi-camera behaviour (which channels
// run), the host's visible and focus rectangles in sensor pixels, and the detected objects of this
// camera or a sibling mapped into this channel's sensor coordinates.
#include <algorithm>
#include <cmath>

#include "irisk/abi/rect.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/pdaf/filter/CPDAF.h"
#include "irisk/pdaf/filter/pdaf_clock.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

using PDAF::Rect;
using vrm::CLogger;

constexpr uint32_t kLogWindows = 0x8;
// The largest age still accepted is exactly 500 ms. The saliency limit below is in microseconds
// and is compared strictly, so an age of exactly 500000 is already too old.
constexpr uint64_t kDetectionMaxAgeMs = 500;
constexpr uint64_t kSaliencyMaxAgeUs = 500000;
constexpr uint64_t kMiniMapMaxFrames = 60;
constexpr uint32_t kMaxCameras = 3;
// The detection records of this tree carry no window kind of their own: their rectangles are
// fractions of the sensor's frame, which is window kind 0 (the sensor domain, size class 0).
constexpr uint32_t kDetectorWindowKind = PROC_WINDOW_DOMAIN_SENSOR;

/// The flash state of a master frame as the multi-camera rule reads it: 2 pre-flash, 3 strobe.
uint8_t FlashModeOf(uint32_t state) {
  // States 0, 2 and 4 give 2 and state 6 gives 3. The odd states, and any beyond the table, give
  // 0, which leaves the normal multi-camera rule in force.
  constexpr uint8_t kModes[] = {2, 0, 2, 0, 2, 0, 3};
  return state < std::size(kModes) ? kModes[state] : 0;
}

eProcWindowSize SizeClassOf(uint32_t kind) {
  switch (kind) {
    case 6:
      return PROC_WINDOW_SIZE_SCL0;
    case 11:
      return PROC_WINDOW_SIZE_SCL3;
    case 12:
      return PROC_WINDOW_SIZE_SCL4;
    case 13:
      return PROC_WINDOW_SIZE_VISION_RES;
    case 14:
      return PROC_WINDOW_SIZE_PDE;
    default:
      return PROC_WINDOW_SIZE_SENSOR;  // 7 to 10, and any other kind
  }
}

/// The object type of a detector class of the second list; 0 to skip it.
uint8_t ObjectTypeOf(uint32_t objectClass) {
  // Faces are not among these classes; they come from the first list and get their type in
  // fetchObjects.
  switch (objectClass) {
    case 1:
      return PDAF::kRoiHuman;
    case 2:
    case 4:
      return PDAF::kRoiPet;
    case 6:
      return PDAF::kRoiSaliency;
    default:
      return 0;
  }
}

// Intersects r with w. {-10, 5, 50, 20} in a window of 100 x 100 at the origin becomes {0, 5, 40,
// 20}. With no overlap, the result keeps a position but has size 0, so callers must look at the
// size.
Rect ClipTo(const Rect& r, const Rect& w) {
  const int32_t x = std::max(r.x, w.x);
  const int32_t y = std::max(r.y, w.y);
  const int32_t right = std::min(r.x + r.width, w.x + w.width);
  const int32_t bottom = std::min(r.y + r.height, w.y + w.height);
  return right - x > 0 && bottom - y > 0 ? Rect{x, y, right - x, bottom - y} : Rect{x, y, 0, 0};
}

bool Runs(uint32_t behaviour, uint64_t channel, const sMetaData& m) {
  switch (behaviour) {
    case kMultiCamMasterOnly:
      // The one behaviour that depends on the frame: whichever channel's metadata carries the
      // master mark runs. The others go by fixed channel number.
      return m.pdaf.master != 0;
    case kMultiCamWideOnly:
      return channel == 0;
    case kMultiCamTeleOnly:
      return channel == 1;
    case kMultiCamNone:
      return false;
    default:
      return true;  // ANY, ALL, WIDE_MASTER
  }
}

uint32_t Rounded(float v, uint32_t size) {
  const float x = v * static_cast<float>(size) + 0.5f;
  // Adding 0.5 before the cut rounds to nearest. Negative values and NaN fail the comparison and
  // give 0, and the upper bound is the largest float below 2^32, so the conversion stays in range.
  return x > 0.0f ? static_cast<uint32_t>(std::min(x, 4294967040.0f)) : 0;
}

}  // namespace

// Decides, before a frame is processed, whether the channel runs. A pre-flash or strobe overrides
// the configured behaviour and suspends every channel there is, not just this one.
void CPDAF::applyMultiCamBehavior(uint64_t c, const sMetaData& m) {
  // Only master frames update the flash mode. It is remembered in the filter, so frames of the
  // other cameras follow the master's last known state.
  if (m.pdaf.master != 0) {
    flashMode = FlashModeOf(m.flash.strobePhase);
  }
  if (flashMode == 2 || flashMode == 3) {
    for (PDAF::Channel* ch : channels) {
      if (ch != nullptr) {
        ch->suspend(false);
      }
    }
    return;
  }
  const uint32_t behaviour = Behavior();
  // A behaviour outside this range makes no decision: the channel stays suspended or running as it
  // was.
  if (c >= kChannels || behaviour < kMultiCamMasterOnly || behaviour > kMultiCamWideMaster ||
      channels[c] == nullptr) {
    return;
  }
  if (Runs(behaviour, c, m)) {
    channels[c]->resume();
  } else {
    channels[c]->suspend(true);
  }
}

// Refreshes the channel's ROI manager for the coming frame. The channel must already exist,
// because its sensor supplies the window and binning for the conversions here.
void CPDAF::prepareChannel(const sMetaData& m, uint64_t c) {
  applyMultiCamBehavior(c, m);
  PDAF::Channel& ch = *channels[c];
  PDAF::ROIManager& manager = roiManagers[c];
  const PDAF::Sensor& sensor = ch.sensor;
  manager.visibleRect = sensor.normalizedConfigToAbsoluteSensor(visibleRects[c], 1000);
  Rect user = sensor.normalizedConfigToAbsoluteSensor(userROIs[c], 1000);
  if (logging & kLogWindows) {
    CLogger::Print("PDAF:CH%d AFRECT     [ %4d x %4d @ (%+5d, %+5d) ] TYPE = %s\n",
                   static_cast<int>(c), user.width, user.height, user.x, user.y,
                   userROITypes[c] == PDAF::kRoiTap ? "TAP" : "DEFAULT");
  }
  // If one dimension is 0 the whole rectangle is cleared, so no position or leftover side remains
  // of an area that does not exist.
  if (user.width == 0 || user.height == 0) {
    user = Rect{};
  }
  const uint8_t type = userROITypes[c];
  // Exactly one of the two rectangles gets the user's area and the other is emptied, so a tap
  // cannot linger after the host returns to a default area, or the reverse. Types above 31 change
  // neither.
  if (type >= 16 && type <= 31) {
    manager.defaultRoi = {PDAF::kRoiDefault, Rect{}, 1.0f, 1};
    manager.userRoi = {PDAF::kRoiTap, user, 1.0f, 1};
  } else if (type <= 15) {
    manager.defaultRoi = {PDAF::kRoiDefault, user, 1.0f, 1};
    manager.userRoi = {PDAF::kRoiTap, Rect{}, 1.0f, 1};
  }

  // The camera itself is the first candidate, with a scale of 1. Siblings are added only when the
  // session mask has this channel's bit: a mask of 0x3 includes channels 0 and 1 but not 4.
  uint32_t cameras[kMaxCameras] = {static_cast<uint32_t>(c)};
  float scales[kMaxCameras] = {1.0f};
  int count = 1;
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (configurator != nullptr &&
      (configurator->SysConfigGet()->multiCamSessionMask >> c & 1) != 0) {
    // Each factor relates a pair of cameras that includes camera 0. Between 1 and 4 there is no
    // direct factor, so their scale is the product of the two steps through camera 0.
    const float* s = m.exposure.fovScale;  // m0 ... m3
    if (c == 0) {
      cameras[1] = 4, cameras[2] = 1, scales[1] = s[3], scales[2] = s[0], count = 3;
    } else if (c == 4) {
      cameras[1] = 0, cameras[2] = 1, scales[1] = s[2], scales[2] = s[2] * s[0], count = 3;
    } else if (c == 1) {
      cameras[1] = 0, cameras[2] = 4, scales[1] = s[1], scales[2] = s[1] * s[3], count = 3;
    }
  }
  fetchObjects(m.frameCount, c, cameras, scales, count, sensor.window,
               PDAF::Vector2{sensor.binX, sensor.binY}, manager);
  // Comes after fetchObjects, which has just replaced the manager's objects. A sensor without a
  // description has no tuning to apply, so its objects stay as they are.
  if (sensor.descr != nullptr) {
    manager.applyObjectSizeConstraint(sensor.descr->tuning);
  }
  ch.histoIIROverride = histoIIROverride;
}

// Takes the detections of the first camera in the list that has a recent record, maps them to this
// channel's sensor and gives them to the manager. The records and the object list are members used
// as working space, so two calls must not overlap.
void CPDAF::fetchObjects(uint32_t frame, uint64_t c, const uint32_t* cameras, const float* scales,
                         int count, const Rect& window, PDAF::Vector2 binning,
                         PDAF::ROIManager& manager) {
  CROIService* rois = CROIService::instance;
  CProcWindowService* windows = CProcWindowService::instance;
  const uint64_t nowCode = IspTimeCodeGet();
  const uint64_t nowMs = PDAF::TimeCodeToMs(nowCode);
  int used = -1;
  for (int i = 0; rois != nullptr && windows != nullptr && i < count; ++i) {
    uint64_t lower = 0;
    uint64_t upper = 0;
    bool extrapolate = false;
    if (rois->GetIndexByTs(ROI_INDEX_FD, 0, lower, upper, extrapolate, cameras[i]) != 0 ||
        rois->GetByIndex(ROI_INDEX_FD, lower, &roiInfoNode, cameras[i], false) != 0) {
      continue;
    }
    const uint64_t at = PDAF::TimeCodeToMs(roiInfoNode.timeStamp);
    // A record from the future is refused first; otherwise the unsigned difference would wrap to a
    // huge age.
    if (at > nowMs || nowMs - at > kDetectionMaxAgeMs) {
      continue;
    }
    used = i;
    // Stopping here matters beyond saving work: roiInfoNode is reused for each candidate, and now
    // holds the accepted record that the rest of the method reads.
    break;
  }
  // With no recent detection the manager's old objects are removed, and the saliency map goes too,
  // without looking at whether it is still recent.
  if (used < 0) {
    manager.setObjects(0, nullptr);
    manager.miniMap.clear(false);
    return;
  }
  const uint32_t camera = cameras[used];
  const float scale = scales[used];
  rois->SaliencyGetNode(camera, &saliencyNode);
  const uint64_t saliencyAt =
      PDAF::TimeCodeTo(saliencyNode.timeStamp, IspTimestampFrequency(), 1000000);
  const uint64_t nowUs = PDAF::TimeCodeTo(nowCode, IspTimestampFrequency(), 1000000);
  // A time stamp of 0 counts as no record. Stale saliency costs only the map and its boxes; faces
  // and other objects are still used.
  const bool saliency =
      saliencyNode.timeStamp != 0 && saliencyAt <= nowUs && nowUs - saliencyAt < kSaliencyMaxAgeUs;
  if (!saliency) {
    manager.miniMap.clear(false);
  }
  const auto ch8 = static_cast<uint8_t>(c);
  sRectSize destination{};
  // The destination size belongs to the frame about to be processed, while the source sizes below
  // use the frame number of the detection, which may be older.
  windows->ProcWindowOutputSizeGet(ch8, PROC_WINDOW_SIZE_SENSOR, &destination, frame);

  int n = 0;
  // Maps one detection and appends it. It does not check for room, so each loop tests n before
  // calling it.
  auto add = [&](uint8_t type, uint32_t kind, uint32_t entry, const sRectSize& source,
                 const sFloatRect& r, float score, uint8_t eligible) {
    const float rect[4] = {r.x, r.y, r.width, r.height};
    const Rect mapped =
        mapObjectRect(kind, entry, camera, source.width, source.height, rect, c, destination.width,
                      destination.height, scale, binning, window);
    // The part outside the channel's window is cut off. An object entirely outside is still added,
    // with size 0.
    objects[n++] = {type, ClipTo(mapped, window), score, eligible};
  };
  sRectSize source{};
  windows->ProcWindowOutputSizeGet(static_cast<uint8_t>(camera), SizeClassOf(kDetectorWindowKind),
                                   &source, roiInfoNode.frameNumber);
  // Counts from the record are limited to the array sizes before they are used. Faces go in first,
  // then the other objects, then saliency, so a full list loses the later kinds.
  const uint32_t faces = std::min(roiInfoNode.itemCount, kROIItems);
  for (uint32_t i = 0; i < faces && n < PDAF::ROIManager::kMaxObjects; ++i) {
    const _sROIItem& f = roiInfoNode.items[i];
    add(PDAF::kRoiHumanFace, kDetectorWindowKind, roiInfoNode.frameNumber, source, f.rect, f.score,
        f.isFace != 0 ? 1 : 0);
  }
  const uint32_t extras = std::min(roiInfoNode.extraCount, kROIExtraItems);
  for (uint32_t i = 0; i < extras && n < PDAF::ROIManager::kMaxObjects; ++i) {
    const _sROIItemObject& e = roiInfoNode.extras[i];
    const uint8_t type = ObjectTypeOf(e.objectClass);
    if (type != 0) {
      add(type, kDetectorWindowKind, roiInfoNode.frameNumber, source, e.rect[0], e.score, 1);
    }
  }
  if (saliency) {
    sRectSize salient{};
    windows->ProcWindowOutputSizeGet(static_cast<uint8_t>(camera), SizeClassOf(kDetectorWindowKind),
                                     &salient, saliencyNode.frameNumber);
    const uint32_t boxes = std::min<uint32_t>(saliencyNode.boxCount, 2);
    for (uint32_t i = 0; i < boxes && n < PDAF::ROIManager::kMaxObjects; ++i) {
      add(PDAF::kRoiSaliency, kDetectorWindowKind, saliencyNode.frameNumber, salient,
          saliencyNode.boxes[i], saliencyNode.score, 1);
    }
    if (saliencyNode.mapValid != 0) {
      // The map covers the camera's whole frame, so mapping the unit rectangle yields the area it
      // occupies on this channel. That area is not clipped to the window.
      const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
      const Rect area = mapObjectRect(kDetectorWindowKind, saliencyNode.frameNumber, camera,
                                      salient.width, salient.height, whole, c, destination.width,
                                      destination.height, scale, binning, window);
      manager.miniMap.set(camera, saliencyNode.frameNumber,
                          PDAF::Vector2{saliencyNode.mapWidth, saliencyNode.mapHeight},
                          saliencyNode.mapStride, area, 0, 255, saliencyNode.map,
                          sizeof saliencyNode.map);
    } else if (manager.miniMap.frame > saliencyNode.frameNumber ||
               manager.miniMap.frame + kMiniMapMaxFrames < saliencyNode.frameNumber) {
      manager.miniMap.clear(false);
    }
  }
  // Replaces the manager's list in one step, after the last object has been mapped.
  manager.setObjects(n, objects);
}

// Brings a rectangle given as fractions of a camera's window into this channel's sensor pixels.
// For the channel's own camera, pixels map directly; for a sibling the rectangle passes through
// normalised coordinates, so that the difference in field of view can be applied.
Rect CPDAF::mapObjectRect(uint32_t kind, uint32_t entry, uint32_t camera, uint32_t sourceWidth,
                          uint32_t sourceHeight, const float* rect, uint64_t c,
                          uint32_t destinationWidth, uint32_t destinationHeight, float scale,
                          PDAF::Vector2 binning, const Rect& window) const {
  CProcWindowService* windows = CProcWindowService::instance;
  const sBTRect in{Rounded(rect[0], sourceWidth), Rounded(rect[1], sourceHeight),
                   Rounded(rect[2], sourceWidth), Rounded(rect[3], sourceHeight)};
  sBTRect mapped{};
  windows->MapAbsoluteRect(static_cast<uint8_t>(camera), static_cast<eProcWindowDomain>(kind),
                           PROC_WINDOW_DOMAIN_SENSOR, &in, &mapped, entry, false, false, false);
  // On the same camera, undoing the binning and adding the window's origin is enough: x = 50 with
  // binning 2 and a window at 100 gives 200. Sizes are multiplied but not shifted.
  if (camera == c) {
    return Rect{static_cast<int32_t>(window.x + int64_t{mapped.x} * binning.x),
                static_cast<int32_t>(window.y + int64_t{mapped.y} * binning.y),
                static_cast<int32_t>(int64_t{mapped.width} * binning.x),
                static_cast<int32_t>(int64_t{mapped.height} * binning.y)};
  }
  sFloatRect normalised{};
  windows->NormalizeRawRect(static_cast<uint8_t>(camera), &mapped, &normalised, entry);
  // Cuts off rather than rounds, so 0.3337 gives 333. The limits at both ends keep the value
  // within 16 bits.
  auto thousandths = [](float v) {
    const float t = v * 1000.0f;
    return static_cast<uint16_t>(t > 0.0f ? std::min(t, 65535.0f) : 0.0f);
  };
  const sCIspRectNormalized from{thousandths(normalised.x), thousandths(normalised.y),
                                 thousandths(normalised.width), thousandths(normalised.height)};
  sCIspRectNormalized moved{};
  // The step where the scale between the two cameras enters. It has to happen before the size of
  // this channel's frame is applied.
  CProcWindowService::MapRawNormalizedRect(scale, &from, &moved);
  // Back from thousandths to pixels of the destination frame, rounded to nearest: 333 of 4032
  // gives 1343. Window and binning then apply as for the channel's own camera.
  auto place = [](uint32_t size, uint16_t v) {
    return static_cast<int64_t>((uint64_t{size} * v + 500) / 1000);
  };
  return Rect{static_cast<int32_t>(window.x + place(destinationWidth, moved.x) * binning.x),
              static_cast<int32_t>(window.y + place(destinationHeight, moved.y) * binning.y),
              static_cast<int32_t>(place(destinationWidth, moved.width) * binning.x),
              static_cast<int32_t>(place(destinationHeight, moved.height) * binning.y)};
}

}  // namespace irisk
