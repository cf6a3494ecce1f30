// The probing-pattern detector. The projector can light, for each of its 108 dots, one of ten
// spot positions (chips) per probing type, as a ten-chip code word says. On one infrared frame
// the detector predicts where each chip of each dot lands (the spot database's position in the
// reference image, moved by the depth engine's shift maps), measures its brightness against the
// ring around it, turns each chip's measurements over all dots into a score and correlates the ten
// scores with a code book. Over many frames it learns a chip whose emitter no longer lights and
// takes that chip out of the book.
//
// The spot database is the host's data file, parsed in place: it must stay in memory while the
// detector uses it. No lock: `setSpotDB` runs on the controller's task, the rest on the depth
// filter's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"

namespace irisk {

struct PCEDepthConfig;
class ProbingPatternDetectionImpl;

/// A frame or a shift map: 16-bit pixels, rows `bytesPerRow` apart.
struct Image {
  const uint16_t* data;
  uint64_t width;
  uint64_t height;
  uint64_t bytesPerRow;
};

/// Where to look, in infrared-frame pixels.
struct FaceRoi {
  float x;
  float y;
  float width;
  float height;
  uint32_t reserved[3];  // 0
  int32_t kind;          // kFaceRoiNone, kFaceRoiFace, or any other: a region used as given
};
ASSERT_SIZE(FaceRoi, 32);
inline constexpr int32_t kFaceRoiNone = 0;
inline constexpr int32_t kFaceRoiFace = 1;  // a face box, widened around the face

/// Selects the spot lists and the geometry constants: 0 to 3.
using PatternType = uint32_t;
/// Selects the code word and the chips: 0 (chips 10-19) or 1 (chips 0-9).
using ProbingType = uint32_t;

/// What a run finds.
enum ePPDStatus : int {
  kPPDFound = 0,
  kPPDNotFound = 10,  // a chip without a measurable dot, or no code match
  kPPDWeak = 11,
  kPPDUnsupported = 999,  // pattern or probing type
  kPPDNoDatabase = -1,    // or a reference number without a spot list
};

class ProbingPatternDetection {
 public:
  /// Printed with the database version when a spot database is loaded.
  static constexpr const char* kVersion = "1.51";

  ProbingPatternDetection();
  ~ProbingPatternDetection();
  ProbingPatternDetection(const ProbingPatternDetection&) = delete;
  ProbingPatternDetection& operator=(const ProbingPatternDetection&) = delete;

  /// Parses the spot database in place; false leaves the detector without one.
  bool setSpotDB(const void* data, size_t length);
  /// Keeps the calibration's address when it is a whole calibration record (13,128 bytes).
  bool setPceCalib(const void* calibration, size_t length);
  /// One run on `frame`; the result (ePPDStatus) goes to *status. Without a depth configuration
  /// the pattern type's own scale and offsets are used.
  void detect(const Image& frame, PCEDepthConfig* depthConfig, PatternType patternType,
              uint32_t referenceNumber, ProbingType probingType, const Image& hShiftMap,
              const Image& vShiftMap, const FaceRoi& face, int* status);

  ProbingPatternDetectionImpl& Impl() { return *impl_; }

 private:
  ProbingPatternDetectionImpl* impl_;
};

}  // namespace irisk
