#include "irisk/faces/detector/fd_post_proc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/scene/kernels/blaslite.h"
#include "irisk/scene/kernels/bm_vector.h"
#include "vrm/bsp/heap.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kHalfPi = 1.5707963267948966;

struct sViewPlace {
  uint32_t offset;
  uint32_t height;
  uint32_t width;
  uint32_t rowBytes;
};

// Where each view of the state's table points, and its shape.
constexpr sViewPlace kViews[kFdStateViewCount] = {
    {0x000000, 128, 512, 2048}, {0x040000, 128, 512, 2048},      {0x080000, 128, 512, 2048},
    {0x0C0000, 512, 512, 2048}, {0x1C0000, 512, 512, 2048},      {0x2C0000, 512, 512, 2048},
    {0x3C0000, 1, 512, 2048},   {0x3C0800, 1, 512, 2048},        {0x3C1000, 1, 512, 2048},
    {0x4D7168, 6, 512, 2048},   {0x4DA168, 64, 512, 2048},       {0x4FA168, 128, 64, 256},
    {0x502168, 128, 128, 512},  {0x512168, 9, 128, 512},         {0x513368, 50, 512, 2048},
    {0x52C368, 50, 50, 200},    {0x52EA78, 1, 50, 200},          {0x52EB40, 1, 0, 520},
    {0x577678, 1, 52, 208},     {0x577998, 1, 1262560, 1262560},
};
constexpr uint32_t kBiasView = 17;
constexpr uint32_t kScratchView = 19;

constexpr uint32_t kHeapBytes[5] = {kFdPoseBiases * 4, kFdDistanceBiases * 4, 512, 512, 512};

void ClearView(FwDetectorBuffer* v) { *v = FwDetectorBuffer{}; }

/// One dense layer W x + b, with max(0, v) when `relu`.
void Dense(const FwDetectorBuffer& w, const float* x, const float* b, float* out, bool relu) {
  blaslite_lstm_sdot_arm64(w.width, w.height, 1, static_cast<const float*>(w.data), x, out);
  for (uint32_t i = 0; i < w.height; ++i) {
    out[i] += b[i];
    if (relu) {
      out[i] = std::max(0.0f, out[i]);
    }
  }
}

}  // namespace

FwDetectorFdPostProc::FwDetectorFdPostProc() {
  decoder.pose0Filter = {};
  decoder.pose1Filter = {};
  decoder.rollFilter = {};
  decoder.zFilter = {};
}

bool FwDetectorFdPostProc::fdStart(const FwDetectorFdPostProcConfig*, FwDetectorFdPostProcState*) {
  return false;
}

bool FwDetectorFdPostProc::postProcessFaceDetection(FwDetectorBuffer, uint64_t, uint32_t,
                                                    sCIspFwDetectorFDResults*) {
  return false;
}

bool FwDetectorFdPostProc::start(const FwDetectorFdPostProcConfig* config,
                                 const FwDetectorOcStorage* ocStorage,
                                 FwDetectorFdPostProcState* state, bool singleFrameMode,
                                 const sCIspFwDetectorFdFov& fov, SysPlatformId id) {
  if (id == 0) {
    VRM_LOG_ERROR("Unknown platform ID!\n");
    return false;
  }
  platform = id;
  std::memcpy(procName, config->version, sizeof procName);
  decoder.fov = fov;
  setSingleFrameMode(singleFrameMode);
  if (!fdStart(config, state)) {
    return false;
  }
  setOnlineCustomization(ocStorage);
  return true;
}

void FwDetectorFdPostProc::stop() {
  decoder.keptIndices = nullptr;
  gru.clearViews();
  for (FwDetectorBuffer* v :
       {&headWeights, &poseWeights[0], &poseWeights[1], &poseWeights[2], &poseWeights[3],
        &distanceWeights[0], &distanceWeights[1], &distanceWeights[2], &biasBlock, &gruInput,
        &gruOutput, &headOutput}) {
    ClearView(v);
  }
  candidates = nullptr;
}

void FwDetectorFdPostProc::setSingleFrameMode(bool on) {
  if (on != decoder.singleFrameMode) {
    decoder.singleFrameMode = on;
    decoder.clearTemporalState();
  }
}

void FwDetectorFdPostProc::setOnlineCustomization(const FwDetectorOcStorage* storage) {
  ocDistanceScale = 1.0f;
  ocDistanceOffset = 0.0f;
  if (ocDisabled == 0 && storage != nullptr && storage->kind == 0 && storage->version == 0x200) {
    ocDistanceScale = storage->distanceScale;
    ocDistanceOffset = storage->distanceOffset;
  }
}

bool FwDetectorFdPostProc::process(FwDetectorBuffer buffer, uint64_t timeStamp,
                                   uint32_t sensitivity, sCIspFwDetectorFDResults* results) {
  sCIspFwDetectorFDDMetaData& meta = results->fddMeta;
  meta.selectThreshold = decoder.selectThreshold;
  meta.candidateThreshold = decoder.candidateThreshold;
  meta.singleFrameMode = decoder.singleFrameMode ? 1 : 0;
  std::memset(meta.reserved0, 0, sizeof meta.reserved0);
  meta.ocDistanceScale = ocDistanceScale;
  meta.ocDistanceOffset = ocDistanceOffset;
  sCIspFwDetectorFdPostProcCheckpoint checkpoint;
  decoder.saveCheckpoint(&checkpoint);
  std::memcpy(&meta.checkpoint, &checkpoint, sizeof checkpoint);
  std::memcpy(results->procName, procName, sizeof procName);
  if (netOutputFormat != kFwDetectorUnsigned8) {
    VRM_LOG_ERROR("Unsupported net output pixel format (%d)!\n", static_cast<int>(netOutputFormat));
    return false;
  }
  if (buffer.pixelFormat != kFwDetectorUnsigned8) {
    VRM_LOG_ERROR("Unexpected net output pixel format (%d)!\n",
                  static_cast<int>(buffer.pixelFormat));
    return false;
  }
  if (!postProcessFaceDetection(buffer, timeStamp, sensitivity, results)) {
    return false;
  }
  updateDistanceWithOc(results, ocDistanceScale, ocDistanceOffset);
  return true;
}

void FwDetectorFdPostProc::resumeFromCheckpoint(
    const sCIspFwDetectorFdPostProcCheckpoint& checkpoint) {
  decoder.loadCheckpoint(checkpoint);
}

void FwDetectorFdPostProc::updateDistanceWithOc(sCIspFwDetectorFDResults* results, float scale,
                                                float offset) {
  const uint32_t n = std::min(results->numFaces, kFwDetectorMaxFaces);
  for (uint32_t i = 0; i < n; ++i) {
    results->faces[i].z = results->faces[i].z * scale + offset;
  }
}

FwDetectorFdPostProcFdSimple::~FwDetectorFdPostProcFdSimple() {
  for (FwDetectorBuffer* v :
       {&poseBiases, &distanceBiases, &layerScratchA, &poseOutput, &layerScratchB}) {
    vrm::VrmFree(v->data);
    ClearView(v);
  }
}

bool FwDetectorFdPostProcFdSimple::fdStart(const FwDetectorFdPostProcConfig* config,
                                           FwDetectorFdPostProcState* memory) {
  uint8_t* state = memory->bytes;
  std::memcpy(state + kFdStateGru, config->gruInput, kFdGruBytes);
  std::memcpy(state + kFdStateNetwork, config->head, kFdNetworkBytes);
  std::memcpy(state + kFdStateTable, config->table, kFdTableBytes);

  auto* table = reinterpret_cast<FwDetectorBuffer*>(state + kFdStateViews);
  for (uint32_t i = 0; i < kFdStateViewCount; ++i) {
    FwDetectorBuffer v;
    v.data = state + kViews[i].offset;
    v.height = kViews[i].height;
    v.width = kViews[i].width;
    v.rowBytes = kViews[i].rowBytes;
    v.pixelFormat = kFwDetectorFloat;
    if (i == kBiasView) {
      v.width =
          config->biasWords[0] + config->biasWords[1] + config->biasWords[2] + config->biasWords[3];
    }
    std::memcpy(&table[i], &v, sizeof v);
  }
  // The scratch begins inside the table: everything is read out of it before the scratch is used.
  FwDetectorBuffer views[kFdStateViewCount];
  std::memcpy(views, table, sizeof views);

  ocDisabled = config->ocDisabled;
  netOutputFormat = config->netOutputFormat;
  dequantMin = config->dequantMin;
  dequantMax = config->dequantMax;
  headWeights = views[9];
  for (uint32_t i = 0; i < 4; ++i) {
    poseWeights[i] = views[10 + i];
  }
  for (uint32_t i = 0; i < 3; ++i) {
    distanceWeights[i] = views[14 + i];
  }
  biasBlock = views[kBiasView];

  distanceBiasCount = kFdDistanceBiases;
  poseBiasCount = kFdPoseBiases;
  FwDetectorBuffer* heap[] = {&poseBiases, &distanceBiases, &layerScratchA, &poseOutput,
                              &layerScratchB};
  for (uint32_t i = 0; i < 5; ++i) {
    if (heap[i]->data == nullptr) {
      *heap[i] = fwDetectorFloatView(vrm::VrmMalloc(kHeapBytes[i]), 1, kHeapBytes[i] / 4);
    }
    if (heap[i]->data == nullptr) {
      VRM_LOG_ERROR("FD: no heap for its %u-byte buffer!\n", kHeapBytes[i]);
      return false;
    }
  }

  uint8_t* scratch = static_cast<uint8_t*>(views[kScratchView].data);
  gruInput =
      fwDetectorFloatView(scratch + kFdScratchGruInput, kFdGridRows, kFdGridColumns * kFdFeatures);
  gruOutput =
      fwDetectorFloatView(scratch + kFdScratchGruOutput, kFdGridRows, kFdGridColumns * kFdHidden);
  headOutput =
      fwDetectorFloatView(scratch + kFdScratchHead, kFdGridRows, kFdGridColumns * kFdHeadOutputs);
  if (kFdScratchUsed > views[kScratchView].rowBytes * views[kScratchView].height) {
    VRM_LOG_ERROR("Scratch buffer overrun!\n");
    return false;
  }

  FwDetectorBuffer gruScratch;
  gruScratch.data = scratch + kFdScratchGru;
  gruScratch.height = 1;
  gruScratch.width = kFdGruScratchBytes;
  gruScratch.rowBytes = kFdGruScratchBytes;
  gruScratch.pixelFormat = kFwDetectorUnsigned8;
  const FwDetectorGruConfigInternal gruConfig = {kFdGridColumns, kFdGridRows, 1};
  if (!gru.start(gruConfig, views[0], views[1], views[2], views[3], views[4], views[5], views[6],
                 views[7], views[8], gruScratch)) {
    VRM_LOG_ERROR("FD GRU start failed!\n");
    return false;
  }

  imageWidth = config->imageWidth;
  imageHeight = config->imageHeight;
  candidates = reinterpret_cast<sCIspFwDetectorFace*>(scratch + kFdScratchCandidates);
  decoder.keptIndices = reinterpret_cast<uint32_t*>(scratch + kFdScratchKept);
  decoder.imageWidth = config->imageWidth;
  decoder.imageHeight = config->imageHeight;
  decoder.selectThreshold = config->selectThreshold;
  decoder.sensitiveSelectThreshold = config->sensitiveSelectThreshold;
  decoder.candidateThreshold = config->candidateThreshold;
  decoder.clearTemporalState();
  return true;
}

void FwDetectorFdPostProcFdSimple::poseDCNFeedForward(const FwDetectorBuffer& features,
                                                      const FwDetectorBuffer& biases) {
  const auto* f = static_cast<const float*>(features.data);
  const auto* b = static_cast<const float*>(biases.data);
  auto* a = static_cast<float*>(layerScratchA.data);
  auto* c = static_cast<float*>(layerScratchB.data);
  Dense(poseWeights[0], f, b, a, true);
  Dense(poseWeights[1], a, b + 64, c, true);
  Dense(poseWeights[2], c, b + 64 + 128, a, true);
  Dense(poseWeights[3], a, b + 64 + 128 + 128, static_cast<float*>(poseOutput.data), false);
}

float FwDetectorFdPostProcFdSimple::zDCNFeedForward(const FwDetectorBuffer& features,
                                                    const FwDetectorBuffer& biases) {
  const auto* f = static_cast<const float*>(features.data);
  const auto* b = static_cast<const float*>(biases.data);
  auto* a = static_cast<float*>(layerScratchA.data);
  auto* c = static_cast<float*>(layerScratchB.data);
  Dense(distanceWeights[0], f, b, a, true);
  Dense(distanceWeights[1], a, b + 50, c, true);
  return bmVectorDotCore(c, static_cast<const float*>(distanceWeights[2].data), 50) + b[100];
}

bool FwDetectorFdPostProcFdSimple::postProcessFaceDetection(FwDetectorBuffer buffer,
                                                            uint64_t timeStamp,
                                                            uint32_t sensitivity,
                                                            sCIspFwDetectorFDResults* results) {
  // A failure before the decoder leaves the results without faces.
  results->numFaces = 0;
  results->numSelectable = 0;
  buffer.scale = (dequantMax - dequantMin) / 255.0f;
  buffer.offset = dequantMin;
  for (uint32_t t = 0; t < kFdGridRows; ++t) {
    float* row = gruInput.Row<float>(t);
    for (uint32_t k = 0; k < kFdGridColumns; ++k) {
      for (uint32_t j = 0; j < kFdFeatures; ++j) {
        const uint8_t q = buffer.Row<uint8_t>(8 * j + t)[k];
        row[k * kFdFeatures + j] = buffer.scale * static_cast<float>(q) + buffer.offset;
      }
    }
  }
  if (!gru.process(gruInput, &gruOutput)) {
    VRM_LOG_ERROR("GRU process failed!\n");
    return false;
  }
  const auto* bias = static_cast<const float*>(biasBlock.data);
  std::memcpy(poseBiases.data, bias + kFdHeadOutputs, 4 * kFdPoseBiases);
  std::memcpy(distanceBiases.data, bias + kFdHeadOutputs + kFdPoseBiases, 4 * kFdDistanceBiases);

  const float s =
      std::min(216.0f / static_cast<float>(imageWidth), 256.0f / static_cast<float>(imageHeight));
  uint32_t count = 0;
  for (uint32_t t = 0; t < kFdGridRows; ++t) {
    for (uint32_t k = 0; k < kFdGridColumns; ++k) {
      FwDetectorBuffer f =
          fwDetectorFloatView(gruOutput.Row<float>(t) + k * kFdHidden, 1, kFdHidden);
      float* o = headOutput.Row<float>(t) + k * kFdHeadOutputs;
      Dense(headWeights, static_cast<const float*>(f.data), bias, o, false);
      const float m = std::max(o[4], o[5]);
      const float e0 = std::exp(o[4] - m);
      const float e1 = std::exp(o[5] - m);
      const float p = e1 / (e0 + e1);
      if (p < decoder.candidateThreshold) {
        continue;
      }
      if (count == kFdCells) {
        VRM_LOG_ERROR("FD decoder: too many candidates!\n");
        return false;
      }
      poseDCNFeedForward(f, poseBiases);
      const auto* r = static_cast<const float*>(poseOutput.data);
      double a;
      double b;
      double p2;
      if (std::fabs(r[6] + 1.0f) <= 1.001e-5f) {
        b = std::atan2(r[1], r[2]);
        p2 = kHalfPi;
        a = 0.0;
      } else if (std::fabs(r[6] - 1.0f) <= 1.001e-5f) {
        b = std::atan2(-r[1], -r[2]);
        p2 = -kHalfPi;
        a = 0.0;
      } else {
        p2 = -std::asin(static_cast<double>(r[6]));
        const double c = std::cos(p2);
        a = std::atan2(r[3] / c, r[0] / c);
        b = std::atan2(r[7] / c, r[8] / c);
      }
      const float d = zDCNFeedForward(f, distanceBiases);

      sCIspFwDetectorFace& face = candidates[count++];
      std::memset(&face, 0, sizeof face);
      face.x = (30.0f * static_cast<float>(k) + 15.0f + o[0] - o[2] / 2) / s;
      face.y = (32.0f * static_cast<float>(t) + 16.0f + o[1] - o[3] / 2) / s;
      face.width = o[2] / s;
      face.height = o[3] / s;
      face.score = p;
      face.pose[0] = static_cast<float>(b * kDegreesPerRadian);
      face.pose[1] = static_cast<float>(p2 * kDegreesPerRadian);
      face.pose[2] = static_cast<float>(a * kDegreesPerRadian);
      face.orientation = fwDetectorOrientationOf(face.pose[2]);
      face.z = d * 1000.0f;
    }
  }
  float used = decoder.selectThreshold;
  const bool done =
      decoder.process(buffer, candidates, count, timeStamp, sensitivity, results, &used);
  results->fddMeta.selectThreshold = used;
  return done;
}

}  // namespace irisk
