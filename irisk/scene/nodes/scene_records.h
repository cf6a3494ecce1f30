// The records that the scene nodes pass between them: the view of a network tensor, the
// candidate box of detection and tracking, the pyramid a frame arrives as, and the crop-and-resize
// job that cuts a network input out of it. Inside the image only; the result record that the host
// also sees is irisk/abi/scene_result.h.
#pragma once

#include <cstdint>

#include "irisk/abi/scene_result.h"

namespace irisk {

/// One tensor of a network input or output in CPU memory, as a stack of rows. An output of height
/// H with C channels has H x C rows, channel after channel; an input image has its height. Channel
/// c of a 1 x 1 output lies at c x stride from data.
struct BmBuffer {
  uint64_t data;  // address of row 0, column 0
  uint32_t rows;
  uint32_t width;   // elements per row; width x channels for an interleaved image
  uint32_t stride;  // bytes between rows: element bytes x width rounded up to 64 for tensors
  uint32_t dataType;
};

/// Element type codes of BmBuffer::dataType.
inline constexpr uint32_t kBmInt8 = 0;
inline constexpr uint32_t kBmUint8 = 1;
inline constexpr uint32_t kBmFloat32 = 6;

/// Bytes per element of a type code; 0 for code 2 and for any code above 7.
uint32_t bmElementSize(uint32_t dataType);

/// A candidate box between decoding and selection. Corners are fractions of the network input in
/// the detector and image pixels in the tracker.
struct AcDetRect {
  float x0;
  float y0;
  float x1;
  float y1;
  uint32_t classId;
  uint32_t mergeCount;   // boxes merged into this one; the tracker carries a detection index in it
  float score;           // class probability
  float roll;            // degrees
  float yaw;             // degrees
  uint8_t squareAnchor;  // decoded from a square anchor
};

inline constexpr unsigned kAcPyramidLevels = 4;

/// A frame's image pyramid as the nodes see it: per level a luma plane and a plane of interleaved
/// chroma pairs at half the luma resolution both ways.
struct AcInputPyramidInfo {
  uint32_t format;  // 0: one byte per sample; 1: 10-bit samples in two bytes
  uint32_t numLevels;
  uint32_t width[kAcPyramidLevels];   // luma pixels
  uint32_t height[kAcPyramidLevels];  // luma rows
  struct {
    uint32_t lumaStride;
    uint32_t chromaStride;
  } stride[kAcPyramidLevels];  // bytes
};

/// One crop-and-resize job for the CV pipe. Start positions are in 1/8 pixel, steps in 1/16384
/// pixel; the chroma values are half the luma ones.
struct AcCropResizeCfg {
  uint8_t enable;  // the window was cut out of the level and the job is to run
  uint8_t pyrLevel;
  uint32_t srcWidth;
  uint32_t srcHeight;
  uint32_t srcOffsetLuma;  // byte offset of the window's first sample in the level's luma plane
  uint32_t srcOffsetChroma;
  uint16_t dstWidth;
  uint16_t dstHeight;
  uint16_t lumaX0;
  uint16_t chromaX0;
  uint16_t lumaY0;
  uint16_t chromaY0;
  uint16_t lumaStepX;  // source distance per output pixel
  uint16_t chromaStepX;
  uint16_t lumaStepY;
  uint16_t chromaStepY;
};

/// The detector's per-frame control: the reference size that its boxes are mapped to.
struct AcDetControl {
  uint32_t width;
  uint32_t height;
  uint32_t orientation;  // 0 to 3: which way is up in the image
};

/// The attribute node's per-frame control: the reference size of the result's boxes and the
/// pyramid that the face crops come from.
struct AcAttrControl {
  uint32_t width;
  uint32_t height;
  AcInputPyramidInfo pyramidInfo;
  uint32_t orientation;
};

/// The words of the nodes' caller-owned state records.
inline constexpr uint32_t kAcNodeStateVersion = 1;
inline constexpr uint32_t kAcNodeCreated = 0xDE7C;  // the state word after creation
inline constexpr uint32_t kAcNodeReady = 0xDE71;    // after initialisation
inline constexpr uint32_t kAcNodeInitialCounter = 0xDE7;

/// The check that the detector and saliency nodes make of their state records: -7 (logged) unless
/// `version` is 1, -4 unless `state` is kAcNodeReady, or kAcNodeCreated where `createdToo`.
int acCheckDetNodeState(uint32_t version, uint32_t state, bool createdToo);

/// Copies a default blob of `length` bytes into its record of `size`; logs and returns false when
/// the lengths differ. `name` is the blob's name in the message.
bool acCopyNodeBlob(void* record, uint32_t size, const uint8_t* blob, uint32_t length,
                    const char* name);

/// A NUL-terminated copy of at most `bytes` - 1 characters, for the result's model texts.
void acCopyModelText(char* to, const char* from, uint32_t bytes);

/// Lists a stage that ran after the detector in the result's model information: the commit text,
/// its `name` and its configuration's 20-byte `version`. -4 (logged) when four are listed already.
int acAppendModelInfo(AcResultModelInfo& info, const char* name, const char* version);

/// The scene library's commit text, which every node copies into its result's model information.
const char* AcCommitHash();

}  // namespace irisk
