// The face and body tracker of the face-weighted exposure. Per camera channel it remembers the
// faces and bodies that face detection reports, measures each on the exposure tiles, links faces
// to the bodies that hold them and, for a while after a face is lost, predicts its brightness and
// weight, so that the exposure does not jump when a face turns away for a few frames.
//
// Rectangles are fractions of the frame (0 to 1); brightness is on the statistics' scale; weights
// are surfaces in tiles. Four trackers exist, for the face-detection channels 0, 1, 2 and 4; each
// is used only by its channel's exposure engine, on that engine's task.
#pragma once

#include <cstdint>

#include "irisk/services/roi_records.h"

namespace irisk {

struct sBodyDebug;

inline constexpr unsigned kTrackerSlots = 34;
inline constexpr unsigned kTrackerGrid = 16;

/// The brightness of one object on the tile grid.
struct ts_object_average {
  float average;
  float weight;  // covered tiles, weighted by the tiles' pixel weights
  float coreAverage;
  uint16_t coreTiles;  // tiles the object covers whole
};

struct ts_JOLVEKAE_TrackedObject {
  uint32_t id;                    // 0: a free slot
  const _sROIItemObject* object;  // this step's detection, null when not seen
  const _sROIItem* face;
  uint32_t kind;  // 0 face, 1 body, 2 to 6 other categories
  uint8_t updated;
  uint8_t frontal;
  uint16_t disappeared;  // ms
  uint32_t associated;   // the linked body of a face, the linked face of a body
  float x, y, width, height;
  ts_object_average current;
  ts_object_average lastFrontal;
  float faceBodyRatio;  // the last frontal face's average over its body's
  ts_object_average lastPrediction;
  float offsetX, offsetY;  // the face's centre in its body, in body widths and heights
  float widthRatio, heightRatio;
  uint8_t predicted;  // 0xFF when extrapolated
  uint32_t age;       // ms, saturating
};

/// The deep-shadow indicators: a dark face in a bright scene.
struct sJolvekDeepShadow {
  uint16_t faceMax;
  uint16_t faceMin;
  uint16_t outsideMax;
  uint16_t deep;
  float insideContrast;
  float outsideContrast;
};

class CJolvekAETracking {
 public:
  /// A tracker in its reset state, built without running code, so that the four of them exist
  /// before anything starts.
  constexpr explicit CJolvekAETracking(int8_t channel) : channel_(channel) {}

  void reset();
  /// One step of the tracker with this frame's detections; returns 0.
  int Process(int32_t channel, uint64_t timestamp, uint32_t frame, const uint32_t (*tiles)[32],
              const uint16_t (*weights)[16], const _sROIItem* faces, uint32_t faceCount,
              const _sROIItemObject* objects, uint32_t objectCount, bool skipCoreCorrection);
  /// The smoothed face average and weight x 256 and the unsmoothed pair; returns 0.
  int getFaceAverageAndWeight(int* average, int* weight, int* rawAverage, int* rawWeight) const;
  /// Slots holding faces and bodies; returns their sum.
  int getFaceAndBodyCounts(int* faces, int* bodies) const;
  const sJolvekDeepShadow& getDeepShadowIndicators() const { return shadow_; }

  void setExposureChange(float ratio) { exposureChange_ = ratio; }
  void setBodyDebug(sBodyDebug* debug) { bodyDebug_ = debug; }
  const ts_JOLVEKAE_TrackedObject& Slot(unsigned i) const { return slots_[i]; }

 private:
  void beginStep();
  ts_object_average computeObjectAverage(const uint32_t (*tiles)[32], const uint16_t (*weights)[16],
                                         float x, float y, float w, float h, char label);
  bool correctFaceAverageFromCore(ts_object_average* average) const;
  int updateFace(uint32_t id, const _sROIItem* item, const ts_object_average& average);
  int updateObject(uint32_t id, const _sROIItemObject* item, const ts_object_average& average);
  void updateWithData(ts_JOLVEKAE_TrackedObject* slot, const ts_object_average& average, float x,
                      float y, float w, float h);
  ts_JOLVEKAE_TrackedObject* findFaceByPosition(float x, float y, float w, float h);
  ts_JOLVEKAE_TrackedObject* createFace(const _sROIItem* item);
  ts_JOLVEKAE_TrackedObject* createObject(const _sROIItemObject* item);
  ts_JOLVEKAE_TrackedObject* findById(uint32_t id, bool face);
  void computeDeepShadow(uint32_t faceCount, const uint32_t (*tiles)[32]);
  void endStep();
  void mergeFacesAndBodies();
  void merge2Objects(unsigned a, unsigned b);
  static float rectInclusionScore(const ts_JOLVEKAE_TrackedObject& face,
                                  const ts_JOLVEKAE_TrackedObject& body);
  void matchBodiesAndFaces();
  void correlateBodiesAndFaces();
  void predictFacesAverageAndWeight();
  ts_object_average blendFaceAverageAndWeight(const ts_object_average& previous,
                                              const ts_object_average& target,
                                              uint32_t* flags) const;
  void removeDisappeared();
  /// The tracked objects as the debug overlay draws them.
  void sendObjectsOnROIService();
  void fillBodyDebugMetadata();
  /// The table of tracked objects, for debugging.
  void print() const;

  int8_t channel_;
  ts_object_average finalPrediction_ = {0, -1.0f, 0, 0};  // a weight below 0: no prediction yet
  ts_object_average nonFiltered_ = {0, -1.0f, 0, 0};
  uint32_t faceCount_ = 0;
  float exposureChange_ = 1.0f;
  char labels_[kTrackerGrid][kTrackerGrid + 1] = {};
  uint8_t running_ = 0;
  int32_t step_ = -1;
  uint32_t frame_ = 0;
  uint32_t period_ = 1;  // ms
  uint64_t timestamp_ = 0;
  ts_JOLVEKAE_TrackedObject slots_[kTrackerSlots] = {};
  uint32_t lastId_ = 100;
  sBodyDebug* bodyDebug_ = nullptr;
  int32_t bodyBoxes_ = -1;
  int32_t faceBoxes_ = -1;
  sJolvekDeepShadow shadow_ = {};
};

/// The tracker of a face-detection channel; null for channel 3 and above 4.
CJolvekAETracking* getJOLVEKTrackerForChannel(uint32_t channel);
/// ORs `flags` into the trackers' shared debug word.
void setJOLVEKv2DebugFlags(uint32_t flags);
uint32_t JOLVEKv2DebugFlags();

}  // namespace irisk
