// The face post-processing: from one pass of the face network to the frame's faces.
// `FwDetectorFdPostProc` owns what does not depend on the network (versions, field of view,
// single-frame mode, online customisation of the distance, the checkpoint and the decoder);
// `FwDetectorFdPostProcFdSimple` finishes the network on the CPU: a recurrent layer over each
// grid cell's features, a dense head giving a box and a face probability, and for each candidate
// cell a pose network (a rotation, from which three angles) and a distance network. Weights come
// from the configuration, copied into the state memory that the caller owns, which also holds the
// working memory. One task uses an object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/faces/detector/fd_decoder.h"
#include "irisk/faces/detector/fd_results.h"
#include "irisk/faces/detector/fw_detector_buffer.h"
#include "irisk/faces/detector/fw_detector_gru.h"

namespace irisk {

/// Platforms that the post-processors know; 0 is none.
using SysPlatformId = uint32_t;

/// Online customisation, shared with the attention side. The face side reads the kind and
/// version words and the distance scale and offset.
struct FwDetectorOcStorage {
  uint32_t kind;     // 0
  uint32_t version;  // 0x200
  uint32_t reserved0;
  float distanceScale;
  float distanceOffset;
  uint8_t reserved1[108];
};
ASSERT_OFFSET(FwDetectorOcStorage, distanceScale, 12);
ASSERT_SIZE(FwDetectorOcStorage, 128);

// Sizes of the face networks.
inline constexpr uint32_t kFdGridRows = 8;
inline constexpr uint32_t kFdGridColumns = 7;
inline constexpr uint32_t kFdCells = kFdGridRows * kFdGridColumns;
inline constexpr uint32_t kFdFeatures = 128;  // per cell, from the network on tensa
inline constexpr uint32_t kFdHidden = 512;    // per cell, from the recurrent layer
inline constexpr uint32_t kFdNetOutputRows = 1024;
inline constexpr uint32_t kFdHeadOutputs = 6;  // dx, dy, w, h, l0, l1
inline constexpr uint32_t kFdPoseBiases = 329;
inline constexpr uint32_t kFdDistanceBiases = 101;
inline constexpr uint32_t kFdBiasFloats = kFdHeadOutputs + kFdPoseBiases + kFdDistanceBiases;

/// The face post-processing configuration. The weights are floats in the dense-layer kernels'
/// packings: the recurrent layer's in the matrix product's (height = inputs), the head's, pose's
/// and distance's in the matrix-vector product's (height = outputs).
struct FwDetectorFdPostProcConfig {
  char version[8];
  uint32_t imageHeight;
  uint32_t imageWidth;
  uint32_t ocDisabled;
  uint32_t reserved20;
  uint32_t netOutputFormat;
  float selectThreshold;
  float sensitiveSelectThreshold;
  float candidateThreshold;
  char outputNames[2][64];
  float dequantMin;
  float dequantMax;
  // Recurrent layer: input matrices 128 x 512 (reset, update, candidate), recurrent matrices
  // 512 x 512 in the same order, then the three biases of 512.
  float gruInput[3][kFdFeatures * kFdHidden];
  float gruRecurrent[3][kFdHidden * kFdHidden];
  float gruBias[3][kFdHidden];
  uint8_t reserved3938480[1137000];
  float head[kFdHeadOutputs * kFdHidden];
  float pose1[64 * kFdHidden];
  float pose2[128 * 64];
  float pose3[128 * 128];
  float pose4[9 * 128];
  float distance1[50 * kFdHidden];
  float distance2[50 * 50];
  float distance3[50];
  float biases[kFdBiasFloats];  // head, pose (64, 128, 128, 9), distance (50, 50, 1)
  uint8_t reserved5436096[295176];
  uint32_t biasWords[4];  // their sum is the bias view's width
  uint8_t reserved5731288[888];
  float table[72];  // 52 floats from -10 in steps of 20, then zeros; not used here
};
ASSERT_OFFSET(FwDetectorFdPostProcConfig, imageWidth, 12);
ASSERT_OFFSET(FwDetectorFdPostProcConfig, candidateThreshold, 36);
ASSERT_OFFSET(FwDetectorFdPostProcConfig, dequantMin, 168);
ASSERT_OFFSET(FwDetectorFdPostProcConfig, gruInput, 176);
ASSERT_OFFSET(FwDetectorFdPostProcConfig, head, 5075480);
ASSERT_OFFSET(FwDetectorFdPostProcConfig, biases, 5075480 + 358872);
ASSERT_OFFSET(FwDetectorFdPostProcConfig, biasWords, 5731272);
ASSERT_OFFSET(FwDetectorFdPostProcConfig, table, 5732176);
ASSERT_SIZE(FwDetectorFdPostProcConfig, 5732464);

// The state memory that the post-processor binds to: copies of the weights, the view table and
// the working memory, at these offsets.
inline constexpr size_t kFdStateBytes = 6995332;
inline constexpr size_t kFdStateGru = 0;
inline constexpr size_t kFdGruBytes = 3938304;
inline constexpr size_t kFdStateNetwork = 5075304;
inline constexpr size_t kFdNetworkBytes = 360616;
inline constexpr size_t kFdStateTable = 5731960;
inline constexpr size_t kFdTableBytes = 288;
inline constexpr size_t kFdStateViews = 5732248;
inline constexpr uint32_t kFdStateViewCount = 20;
inline constexpr size_t kFdStateScratch = 5732760;  // overlaps the view table's end
inline constexpr size_t kFdScratchBytes = 1262560;
// Inside the scratch area.
inline constexpr size_t kFdScratchGruInput = 0;
inline constexpr size_t kFdScratchGru = 0x7000;
inline constexpr size_t kFdGruScratchBytes = 1048576;
inline constexpr size_t kFdScratchGruOutput = 0x107000;
inline constexpr size_t kFdScratchHead = 0x123000;
inline constexpr size_t kFdScratchCandidates = 0x123540;
inline constexpr size_t kFdScratchKept = 0x1247A0;
inline constexpr size_t kFdScratchUsed = 1198048;

/// The post-processor's working memory, which its owner allocates 8-byte aligned and keeps in
/// place until the post-processor is stopped and destroyed.
struct FwDetectorFdPostProcState {
  uint8_t bytes[kFdStateBytes];
};

class FwDetectorFdPostProc {
 public:
  FwDetectorFdPostProc();
  virtual ~FwDetectorFdPostProc() = default;
  FwDetectorFdPostProc(const FwDetectorFdPostProc&) = delete;
  FwDetectorFdPostProc& operator=(const FwDetectorFdPostProc&) = delete;

  /// Binds the configuration and the state memory. False for platform 0 or a failed network
  /// start.
  bool start(const FwDetectorFdPostProcConfig* config, const FwDetectorOcStorage* ocStorage,
             FwDetectorFdPostProcState* state, bool singleFrameMode,
             const sCIspFwDetectorFdFov& fov, SysPlatformId platform);
  /// Forgets every reference into the state memory; the temporal state stays.
  void stop();
  void setFov(const sCIspFwDetectorFdFov& fov) { decoder.fov = fov; }
  void setSingleFrameMode(bool on);
  void setOnlineCustomization(const FwDetectorOcStorage* ocStorage);
  /// The frame's faces from one network output. `results` carries the state as it stood before.
  bool process(FwDetectorBuffer buffer, uint64_t timeStamp, uint32_t sensitivity,
               sCIspFwDetectorFDResults* results);
  /// Starts the decoder from the temporal state that an earlier processing recorded.
  void resumeFromCheckpoint(const sCIspFwDetectorFdPostProcCheckpoint& checkpoint);
  static void updateDistanceWithOc(sCIspFwDetectorFDResults* results, float scale, float offset);

  char procName[8] = {};
  uint32_t ocDisabled = 0;
  uint32_t netOutputFormat = kFwDetectorFormatInvalid;
  float dequantMin = 0.0f;
  float dequantMax = 0.0f;
  FwDetectorGru gru;
  FwDetectorBuffer headWeights;
  FwDetectorBuffer poseWeights[4];
  FwDetectorBuffer distanceWeights[3];
  FwDetectorBuffer biasBlock;
  FwDetectorFdDecoder decoder;
  FwDetectorBuffer gruInput;
  FwDetectorBuffer gruOutput;
  FwDetectorBuffer headOutput;
  float ocDistanceScale = 1.0f;
  float ocDistanceOffset = 0.0f;
  sCIspFwDetectorFace* candidates = nullptr;
  uint32_t distanceBiasCount = 0;
  uint32_t poseBiasCount = 0;
  FwDetectorBuffer poseBiases;
  FwDetectorBuffer distanceBiases;
  FwDetectorBuffer layerScratchA;
  FwDetectorBuffer poseOutput;
  FwDetectorBuffer layerScratchB;
  uint32_t imageWidth = 0;
  uint32_t imageHeight = 0;
  SysPlatformId platform = 0;

 protected:
  virtual bool fdStart(const FwDetectorFdPostProcConfig* config, FwDetectorFdPostProcState* state);
  virtual bool postProcessFaceDetection(FwDetectorBuffer buffer, uint64_t timeStamp,
                                        uint32_t sensitivity, sCIspFwDetectorFDResults* results);
};

class FwDetectorFdPostProcFdSimple : public FwDetectorFdPostProc {
 public:
  FwDetectorFdPostProcFdSimple() = default;
  ~FwDetectorFdPostProcFdSimple() override;

  /// The pose network on one cell's 512 features: the nine entries of a row-major rotation, left
  /// in `poseOutput`.
  void poseDCNFeedForward(const FwDetectorBuffer& features, const FwDetectorBuffer& biases);
  /// The distance network on one cell's features, in metres.
  float zDCNFeedForward(const FwDetectorBuffer& features, const FwDetectorBuffer& biases);

 protected:
  bool fdStart(const FwDetectorFdPostProcConfig* config, FwDetectorFdPostProcState* state) override;
  bool postProcessFaceDetection(FwDetectorBuffer buffer, uint64_t timeStamp, uint32_t sensitivity,
                                sCIspFwDetectorFDResults* results) override;
};

/// Writes our own deterministic stand-in for the trained face configuration into `config`: a
/// cell whose feature 0 is bright becomes a face with an upright pose at 0.4 m, every other cell
/// none. Its layout is the real one; its weights make no claim to detect faces in pictures.
void fwDetectorFdSyntheticConfig(FwDetectorFdPostProcConfig* config);

}  // namespace irisk
