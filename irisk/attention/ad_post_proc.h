// The attention post-processing of one face: from the attention network's output the attention,
// glasses and eyes-closed scores (the attention score through a temporal filter), from the
// landmark network's output seven landmarks, the occlusion of the face's regions, a 12 x 12
// occlusion grid and optionally a face box refined from the landmarks, and from all of it the
// engagement status bits that say why the face is or is not engaged.
//
// `FwDetectorMtPostProc` holds the shared pipeline; `FwDetectorMtPostProcAdSimple` supplies the
// attention scoring, its checkpoints and its online customisation. One filter task uses an
// object; it allocates nothing: its maps are carved at start from memory that the caller owns.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/attention/ad_pre_proc.h"
#include "irisk/faces/detector/fd_post_proc.h"
#include "irisk/faces/detector/fd_results.h"
#include "irisk/faces/detector/fw_detector_buffer.h"

namespace irisk {

/// A face's orientation class: 1 upright, 2 and 3 quarter turns, 4 a half turn.
using eCIspFwDetectorFaceOrientation = uint32_t;

/// The attention post-processing configuration, a fixed byte image built into the firmware.
struct FwDetectorMtPostProcConfig {
  char version[8];  // copied into every result
  uint32_t imageHeight;
  uint32_t imageWidth;
  float boxRegressScoreFloor;  // handed to the face-box refinement
  uint8_t attentionFilterEnable;
  uint8_t reserved0[3];
  float attentionThreshold;
  float attentionMin;  // the attention logits' range
  float attentionMax;
  float glassesThreshold;
  float glassesMin;
  float glassesMax;
  float eyesClosedThreshold;
  float eyesClosedMin;
  float eyesClosedMax;
  float occlusionThreshold;  // of the four region scores
  float landmarkMin;         // the landmark output's range; landmarks run only when max > min
  float landmarkMax;
  uint32_t netPixelFormat;  // both networks' outputs: 6 float, anything else signed 8-bit
  uint8_t refineFaceBox;
  uint8_t reserved1[3];
};
ASSERT_OFFSET(FwDetectorMtPostProcConfig, boxRegressScoreFloor, 16);
ASSERT_OFFSET(FwDetectorMtPostProcConfig, attentionThreshold, 24);
ASSERT_OFFSET(FwDetectorMtPostProcConfig, eyesClosedThreshold, 48);
ASSERT_OFFSET(FwDetectorMtPostProcConfig, occlusionThreshold, 60);
ASSERT_OFFSET(FwDetectorMtPostProcConfig, netPixelFormat, 72);
ASSERT_OFFSET(FwDetectorMtPostProcConfig, refineFaceBox, 76);
ASSERT_SIZE(FwDetectorMtPostProcConfig, 80);

/// The landmark network's map: 16 x 16 positions of 8 channels, the last one occlusion.
inline constexpr uint32_t kLoGrid = 16;
inline constexpr uint32_t kLoChannels = 8;
inline constexpr uint32_t kLoLandmarks = 7;
inline constexpr uint32_t kLoOcclusionChannel = 7;
/// The occlusion view: positions 2 to 13 of the map, and the grid published from it.
inline constexpr uint32_t kLoViewOrigin = 2;
inline constexpr uint32_t kLoView = 12;

/// `loStatus` bits.
inline constexpr uint32_t kLoRegionA = 0x1;             // the segment from landmark 2 to landmark 0
inline constexpr uint32_t kLoRegionB = 0x2;             // from landmark 1 to landmark 3
inline constexpr uint32_t kLoRegionD = 0x4;             // the cross around landmark 4
inline constexpr uint32_t kLoRegionC = 0x8;             // from landmark 5 to landmark 6
inline constexpr uint32_t kLoLowerFaceOccluded = 0x10;  // regions C and D both above 0.01
/// A cell of the upright face's top four grid rows above 0.9.
inline constexpr uint32_t kLoUpperFaceOccluded = 0x20;

inline constexpr uint32_t kMtHeatMapBytes = kLoGrid * kLoGrid * kLoChannels * 4;  // 8192
inline constexpr uint32_t kMtMassBytes = kLoGrid * kLoGrid * 4;                   // 1024
inline constexpr uint32_t kMtBinCentreBytes = kLoGrid * 4;                        // 64
/// The working memory, with room to start it on a 4-byte boundary.
inline constexpr uint32_t kMtPostProcStateBytes =
    kMtHeatMapBytes + 2 * kMtMassBytes + kMtBinCentreBytes + 4;

struct FwDetectorMtPostProcState {
  uint8_t bytes[kMtPostProcStateBytes];
};
static_assert(sizeof(FwDetectorMtPostProcState) == 10308);

/// The attention scorer's own state memory; the simple scorer keeps none.
struct FwDetectorAdPostProcState {};

/// The `frameArg` bits.
inline constexpr uint32_t kAdFrameArgRelaxed = 0x1;  // lower threshold, decision kept off pose
inline constexpr uint32_t kAdFrameArgTight = 0x2;    // the tight engagement limits

class FwDetectorMtPostProc {
 public:
  FwDetectorMtPostProc();
  virtual ~FwDetectorMtPostProc() = default;
  FwDetectorMtPostProc(const FwDetectorMtPostProc&) = delete;
  FwDetectorMtPostProc& operator=(const FwDetectorMtPostProc&) = delete;

  /// Configures the object and carves its maps from `state`, which must stay in place while the
  /// object is used. May be called again to restart; it clears the attention filter.
  bool start(const FwDetectorMtPostProcConfig& config,
             const FwDetectorAdPreProcParams& adPreProcParams, const FwDetectorOcStorage& ocStorage,
             FwDetectorMtPostProcState& state, SysPlatformId platformId);
  /// One face of one frame. An absent output (null `base`) is no failure: the attention output
  /// absent marks the face attentive with scores -1.0, the landmark output absent reports no
  /// occlusion. On failure the fields already written stay; `engaged` and `engagementStatus` keep
  /// what they held.
  bool process(const FwDetectorMetaBuffer& adOutput, const FwDetectorMetaBuffer& loOutput,
               uint32_t frameArg, uint32_t faceId, sCIspFwDetectorFace& face,
               sCIspFwDetectorADResults& results);
  void setEngagementStatus(const sCIspFwDetectorFace& face, sCIspFwDetectorADResults& results,
                           bool tight) const;

  /// Landmarks, occlusion and the occlusion grid from the landmark network's output, and the
  /// face box refined from the landmarks.
  bool postProcessLO(sCIspFwDetectorFace& face, const FwDetectorBuffer* outputs,
                     uint32_t numOutputs, sCIspFwDetectorADResults& results,
                     eCIspFwDetectorFaceOrientation orientation);
  /// The four region scores of an occlusion map (A, B, D, C) and their bits in `status`; true
  /// when some region is above `threshold`.
  bool occlusionFlag(const float* map, uint32_t colStep, uint32_t rowStride, uint32_t n,
                     const sCIspFwDetectorFacialLandmarks& landmarks, float threshold,
                     uint32_t& status, float* scoreA, float* scoreB, float* scoreD,
                     float* scoreC) const;

  char version[8] = {};
  uint32_t imageWidth = 0;
  uint32_t imageHeight = 0;
  float boxRegressScoreFloor = 0.0f;
  float filterAlpha = 0.5f;
  float filterBeta = 0.5f;
  uint32_t filterState = 0;  // 0 empty, 1 primed, 2 running
  float attentionLevel = 0.0f;
  float attentionTrend = 0.0f;
  float occlusionThreshold = 0.0f;
  float landmarkMin = 0.0f;
  float landmarkMax = 0.0f;
  uint32_t netPixelFormat = kFwDetectorUnsigned8;
  uint8_t refineFaceBox = 1;
  FwDetectorBuffer heatMaps;                // 16 rows of 16 positions x 8 channels
  FwDetectorBuffer landmarkMass;            // 16 x 16
  FwDetectorBuffer massScratch;             // 16 x 16
  float* binCentres = nullptr;              // (k + 0.5) / 16
  uint32_t heatMapViewRow = kLoViewOrigin;  // where the occlusion view starts in `heatMaps`
  uint32_t heatMapViewElement = kLoViewOrigin * kLoChannels;
  uint32_t massViewRow = kLoViewOrigin;  // and in `landmarkMass`
  uint32_t massViewColumn = kLoViewOrigin;
  FwDetectorAdPreProcParams params{};
  SysPlatformId platformId = 0;

 protected:
  virtual bool adStart(const FwDetectorMtPostProcConfig& config,
                       FwDetectorAdPostProcState& adPostProcState) = 0;
  virtual bool postProcessAttention(const FwDetectorBuffer* outputs, uint32_t numOutputs,
                                    uint32_t faceId, uint32_t frameArg,
                                    eCIspFwDetectorFaceOrientation orientation,
                                    sCIspFwDetectorFace& face,
                                    sCIspFwDetectorADResults& results) = 0;

 public:
  virtual void setAttentionOnlineCustomization(const FwDetectorOcStorage& storage) = 0;
  virtual void clearAttentionOnlineCustomization() = 0;
  virtual void recordAttentionCheckpoint(sCIspFwDetectorAdPostProcCheckpoint& checkpoint) const = 0;
  virtual void resumeAttentionFromCheckpoint(
      const sCIspFwDetectorAdPostProcCheckpoint& checkpoint) = 0;

 protected:
  /// The views of `count` outputs (at most two) of `meta`, laid out by `descs` with rows padded to
  /// 64 bytes. An absent `meta` gives absent views.
  bool mapNetOutputs(const FwDetectorMetaBuffer& meta, const FwDetectorNetOutputDesc* descs,
                     uint32_t count, FwDetectorBuffer* views) const;
  /// The attention crop of a box: a square of 1.33 its larger side, rounded and clamped.
  void attentionCrop(float x, float y, float width, float height, int32_t& left, int32_t& top,
                     int32_t& right, int32_t& bottom) const;

 private:
  bool decodeHeatMaps(const FwDetectorBuffer& output);
  void findLandmarks(sCIspFwDetectorFacialLandmarks& landmarks) const;
  float segmentOcclusionScore(const float* map, uint32_t colStep, uint32_t rowStride, uint32_t n,
                              const sCIspFwDetectorLandmark& from,
                              const sCIspFwDetectorLandmark& to) const;
  /// The face box refined from the pixel landmarks; true when `face` took the new box, and then
  /// `landmarkMass` holds the occlusion map seen through the new box's crop.
  bool refineBox(sCIspFwDetectorFace& face, const sCIspFwDetectorADResults& results,
                 eCIspFwDetectorFaceOrientation orientation);
  void storeOcclusionGrid(const float* origin, uint32_t rowBytes, uint32_t channelStride,
                          uint32_t channel, eCIspFwDetectorFaceOrientation orientation,
                          sCIspFwDetectorADResults& results) const;
};

class FwDetectorMtPostProcAdSimple : public FwDetectorMtPostProc {
 public:
  FwDetectorMtPostProcAdSimple() = default;

  /// The attention, glasses and eyes-closed scores of one output, each -1.0 when its logits are
  /// not there; `reset` restarts the attention filter.
  bool computeAttnGlassesEyesClosedScores(const FwDetectorBuffer& output, bool reset,
                                          float& attention, float& glasses, float& eyesClosed);

  void setAttentionOnlineCustomization(const FwDetectorOcStorage& storage) override;
  void clearAttentionOnlineCustomization() override;
  void recordAttentionCheckpoint(sCIspFwDetectorAdPostProcCheckpoint& checkpoint) const override;
  void resumeAttentionFromCheckpoint(
      const sCIspFwDetectorAdPostProcCheckpoint& checkpoint) override;

  uint8_t attentionFilterEnable = 0;
  float attentionThresholdDefault = 0.0f;
  float attentionThreshold = 0.0f;
  float attentionMin = 0.0f;
  float attentionMax = 0.0f;
  float glassesThreshold = 0.0f;
  float glassesMin = 0.0f;
  float glassesMax = 0.0f;
  float eyesClosedThreshold = 0.0f;
  float eyesClosedMin = 0.0f;
  float eyesClosedMax = 0.0f;

 protected:
  bool adStart(const FwDetectorMtPostProcConfig& config,
               FwDetectorAdPostProcState& adPostProcState) override;
  bool postProcessAttention(const FwDetectorBuffer* outputs, uint32_t numOutputs, uint32_t faceId,
                            uint32_t frameArg, eCIspFwDetectorFaceOrientation orientation,
                            sCIspFwDetectorFace& face, sCIspFwDetectorADResults& results) override;
};

/// Sums the positive values of every channel but `excludedChannel` at each of the n x n positions
/// of an 8-channel map.
extern "C" void fwDetectorSumLandmarks(const float* src, uint32_t srcRowBytes, uint32_t n,
                                       uint32_t numChannels, uint32_t excludedChannel,
                                       uint32_t dstRowBytes, float* dst);
/// Zeroes `channel` of `dst` wherever `mask` is below `threshold`.
extern "C" void fwDetectorFilterOuterOcclusion(float threshold, const float* mask,
                                               uint32_t maskRowBytes, uint32_t n,
                                               uint32_t channelStride, uint32_t channel,
                                               uint32_t dstRowBytes, float* dst);

}  // namespace irisk
