// The probing-pattern detector's state and steps; see ProbingPatternDetection.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/abi/depth_calibration.h"
#include "irisk/depth/ProbingPatternDetection.h"
#include "irisk/depth/depth_geometry.h"

namespace irisk {

inline constexpr unsigned kPPDDots = 108;
inline constexpr unsigned kPPDChips = 10;  // per probing type
inline constexpr unsigned kPPDPatternTypes = 4;
inline constexpr unsigned kPPDReferences = 27;
inline constexpr unsigned kPPDBookWords = 32;
inline constexpr unsigned kPPDHistory = 100;
inline constexpr unsigned kPPDDeadEmitterHistory = 50;
inline constexpr uint8_t kPPDNoDeadEmitter = 0xFF;

/// The two code books, that of probing type 0 first: 32 words of 10 chips, chip 0 first, each +1
/// or -1.
extern const int8_t kPPDCodeBooks[2][kPPDBookWords][kPPDChips];

/// The fixed parameters of a run.
struct sPPDParameters {
  double border = 4.0;  // of the whole-frame region, pixels
  double windowRadius = 1.0;
  double hShiftOffset = 0.5;
  double vShiftOffset = 0.5;
  double widenUp = 0.5;  // of the face's height
  double widenLeft = 0.25;
  double widenRight = 0.25;
  double widenDown = 0.6;
  unsigned dotsWithoutFace = kPPDDots;
  unsigned dotsWithFace = 10;
  double windowBlack = 50.0;
  double ringBlack = 50.0;
  double weakMatch = -1.7;
};

class ProbingPatternDetectionImpl {
 public:
  ProbingPatternDetectionImpl();

  bool setSpotDB(const void* data, size_t length);
  bool setPceCalib(const void* calibration, size_t length);
  void detect(const Image& frame, const Image& hShiftMap, const Image& vShiftMap,
              PatternType patternType, uint32_t referenceNumber, ProbingType probingType,
              int* status, const FaceRoi& face, const PCEDepthConfig* depthConfig);

  /// The chip scores of the last run, NaN where none was made.
  const double* Scores() const { return scores_; }
  uint8_t DeadEmitter(ProbingType type) const { return history_[type].deadEmitter; }
  uint16_t HistoryCount(ProbingType type) const { return history_[type].count; }
  int8_t BookChip(ProbingType type, unsigned word, unsigned chip) const {
    return books_[type][word][chip];
  }
  /// What one dot's brightness ratio adds to its chip's score.
  static double ChipScore(double value);

 private:
  struct sSpotList {
    const uint8_t* entries = nullptr;  // 6 bytes each: x, y (1/32 pixel), unused
    uint16_t count = 0;
  };
  struct sRegion {
    double x, y, width, height;
  };
  struct sHistory {
    uint8_t deadEmitter = kPPDNoDeadEmitter;
    uint16_t count = 0;
    uint16_t position = 0;
    float scores[kPPDHistory][kPPDChips] = {};
  };

  static double ComputeMedian(double* values, int count, int index);
  bool doesMatchCodeWord(ProbingType type);
  bool tryDetectDeadEmitter(ProbingType type);
  void updateCodeBookWithDeadEmitters(ProbingType type);
  void detect_internal(const Image& frame, const Image& hShiftMap, const Image& vShiftMap,
                       const sRegion& region, ProbingType type, int* status);

  double MeasureDot(const Image& frame, const Image& hShiftMap, const Image& vShiftMap,
                    const sRegion& region, unsigned chip, unsigned dot, unsigned& measured);
  double Smoothed(const Image& frame, int64_t col, int64_t row) const;
  double ShiftAt(const Image& map, int64_t ix, int64_t iy, bool horizontal) const;
  double Depth(double u, double v, double dx) const;
  void Remember(ProbingType type);
  int CodeIndex(ProbingType type, unsigned code) const;

  sPPDParameters params_;
  sSpotList lists_[kPPDPatternTypes][kPPDReferences];
  unsigned listCount_ = 0;
  uint32_t codeWords_ = 0;  // bits 9:0 probing type 0, 19:10 probing type 1
  int codeIndex_[2] = {-1, -1};
  unsigned chipsPerDot_ = 0;
  bool loaded_ = false;
  const sCIspCmdChDrusaCalibration* calibration_ = nullptr;
  int8_t books_[2][kPPDBookWords][kPPDChips];

  // Per run.
  sCIspCmdChDrusaCalibration calib_{};  // copied: the host's file need not be aligned
  unsigned dotLimit_ = 0;
  double scale_ = 0;
  double hOffset_ = 0;
  double vOffset_ = 0;
  double calibOffset_ = 0;  // marginLeft
  unsigned firstChip_ = 0;
  unsigned code_ = 0;
  const sSpotList* list_ = nullptr;

  MatrixNxPts kernel_{4, 4};
  MatrixNxPts values_{static_cast<int>(kPPDChips), kPPDDots};
  double scores_[kPPDChips];
  sHistory history_[2];
};

}  // namespace irisk
