// The attribute node: per face of a result, an enlarged crop of the face as the network's input,
// and from the network's seven outputs a smile score, a blink score per eye, the pitch and yaw that
// gate them, and two eye boxes. The scene filter's algorithm container calls the handle interface
// with the memory that holds the network's inputs and outputs, and runs the crops and the network
// between pre- and post-processing. Every entry returns 0 or a negative status: -3 an output
// element type it cannot read, -4 a bad argument or too little memory, -7 a state record of the
// wrong version, -8 an unusable default configuration. Allocates only at creation; one caller at a
// time, on the scene filter's task.
#pragma once

#include <cstdint>

#include "irisk/abi/scene_result.h"
#include "irisk/scene/nodes/scene_node_configs.h"
#include "irisk/scene/nodes/scene_records.h"

namespace irisk {

inline constexpr unsigned kAcAttrMaxFaces = 10;

/// Caller-owned.
struct AcAttrNodeState {
  uint32_t version;                    // 1, set by AcAttrCreate
  uint8_t cropValid[kAcAttrMaxFaces];  // pre-processing made this face's crop job
};

/// The network's shapes as the node derives them from its configuration.
struct AcAttrParams {
  uint32_t smileThreshold;
  uint32_t blinkThreshold;
  uint32_t inputWidth;
  uint32_t inputHeight;
  uint32_t inputChannels;
  uint32_t inputBatchSize;  // input memory for ten faces
  uint32_t outputWidth[kAcAttrOutputs];
  uint32_t outputHeight[kAcAttrOutputs];
  uint32_t outputChannels[kAcAttrOutputs];
  uint32_t outputDataType[kAcAttrOutputs];
  uint32_t outputBatchSize;  // output memory for ten faces
  float outputScale[kAcAttrOutputs];
  char outputName[kAcAttrOutputs][kAcTensorNameBytes];
  char extraName[kAcTensorNameBytes];
  char procedureName[kAcAttrProcedures][kAcTensorNameBytes];
};

/// Where the network's input and output memory lies.
struct AcAttrNetBufferPointers {
  uint32_t batchLayout;  // 1: the outputs face by face; otherwise output by output
  uint64_t inputBase;
  int32_t inputSize;  // bytes
  uint64_t outputBase;
  int32_t outputSize;
  uint32_t outputOffset[kAcAttrOutputs];  // from outputBase, as the network's symbols give them
};

/// Views of one frame's network memory: an input image and seven outputs per face slot.
struct AcAttrNetBuffers {
  BmBuffer input[kAcAttrMaxFaces];
  BmBuffer output[kAcAttrMaxFaces][kAcAttrOutputs];
};

/// The crop jobs that pre-processing hands the filter.
struct AcAttrNetInputCropControls {
  uint32_t count;  // faces prepared
  AcCropResizeCfg cropCfg[kAcAttrMaxFaces];
  AcRect cropRect[kAcAttrMaxFaces];  // each face's enlarged rectangle
};

class AcAttrNode {
 public:
  ~AcAttrNode() { releaseBuffers(); }

  /// The default configuration when `config` is null.
  int init(const AcAttrNodeConfig* config, AcAttrNodeState* state);
  int getParams(const AcAttrNodeState* state, AcAttrParams* params) const;
  static int setUpNetBuffers(uint32_t count, const AcAttrNetBufferPointers& pointers,
                             const AcAttrParams& params, AcAttrNetBuffers* buffers);
  int preProcess(uint32_t referenceWidth, uint32_t referenceHeight,
                 const AcInputPyramidInfo& pyramid, const AcFace* faces, uint32_t count,
                 AcAttrNodeState* state, AcAttrNetBuffers* buffers,
                 AcAttrNetInputCropControls* crops) const;
  int postProcess(const BmBuffer* outputs, uint32_t count, const AcAttrNodeState* state,
                  AcFace* face, uint32_t index);
  void releaseBuffers();

  const AcAttrNodeConfig& config() const { return config_; }

 private:
  AcRect cropRect(const AcFace& face) const;
  void eyeBoxes(const AcFace& face, AcFace* out) const;

  AcAttrNodeConfig config_{};
  float* pitchBins = nullptr;
  float* yawBins = nullptr;
  float* convBuf[kAcAttrOutputs] = {};
  BmBuffer outBuf[kAcAttrOutputs] = {};
};

struct AcAttrHandle {
  AcAttrNode* node;
  AcAttrParams params;
  AcAttrNetBuffers buffers;
};

/// `creationArgument` is not read but must be given.
int AcAttrCreate(AcAttrHandle** handle, const void* creationArgument, AcAttrNodeState* state);
int AcAttrDestroy(AcAttrHandle* handle);
int AcAttrGetParams(AcAttrHandle* handle, const AcAttrNodeState* state, AcAttrParams* params);

/// Places the input and output views and makes each face's crop job; the caller then crops each
/// face into its input view.
int AcAttrPreProcess(AcAttrHandle* handle, const AcAttrControl* control, const AcResult* result,
                     AcAttrNodeState* state, const AcAttrNetBufferPointers* pointers,
                     AcAttrNetInputCropControls* crops, AcAttrNetBuffers* buffers);

/// Turns every face's outputs into its attributes and adds the stage to the model information.
int AcAttrPostProcess(AcAttrHandle* handle, const AcAttrControl* control,
                      const AcAttrNetBufferPointers* pointers, const AcAttrNodeState* state,
                      AcResult* result);

/// A blink score of 1 to 100 (-1 below the threshold) from the three classes open, closed and
/// rejected; `rejected` is set, and the score 0, when the third is above its threshold.
int acAttrReduceBlink(const BmBuffer& output, uint32_t thresholdPercent,
                      uint32_t rejectThresholdPercent, bool* rejected);

/// The expected angle over at most ten bins, rounded half away from zero.
int acAttrReduceYaw(const BmBuffer& output, const float* centres, uint32_t count);

}  // namespace irisk
