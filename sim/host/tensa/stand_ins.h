// Stand-ins for the built-in networks that irisk calls: faces (0), attention (2), landmarks and
// occlusion (3), objects (8), and the scene's detector (9), tracker exemplar (10), tracker
// cross-correlation (11), attributes (12) and saliency (13).
//
// No trained network comes with the system. Each stand-in is a program of the engine's one
// operation, per descriptor destination[i] = source[i] x scale + bias + kernel[i mod length], whose
// outputs are built from what a test placed in its scene: where the face is, where the salient
// region lies, how far the tracked object moved. They judge the link, the buffers and every stage
// on the processor after them, never what a network would have found. Each carries its buffers at
// the sizes that irisk's filters allocate for it, of kinds 0 (input), 1 (output) and 2 (scratch),
// the version word that irisk requires of it, and ten procedures for the tracker and attribute
// networks (procedure i serves i + 1 crops; here they all run the one operation, which writes the
// output of ten).
//
// What each writes (signed bytes unless noted):
//   0  the face network's features, which the face post-processing reads as 1024 rows of 64
//      bytes, feature f of the cell in row r and column c of its 8 x 7 grid at row 8f + r, byte c:
//      feature 0 of each cell is the input picture's pixel (256 to a row) at the cell's centre, a
//      cell being 30 x 32 pixels of the picture; every other byte is 0. A bright thing drawn over a
//      cell's centre lights that cell.
//   2  the 256-byte output: four rows of 64 bytes, each a pair of logits in its first two bytes.
//   3  the 8192-byte output: 16 rows of 128 floats, position (r, c) holding its 8 channels at
//      r x 128 + c x 8; channels 0-6 a symmetric peak (1 at the landmark, 0.5 at its four
//      neighbours, 0 elsewhere), channel 7 the occlusion value everywhere.
//   8  identity on the first 2048 bytes of the 16384-byte input, 0 in the rest of the output.
//   9  the 42 outputs of the detector at their offsets in its 2,150,784-byte block: the
//      objectness maps whole, -128 but at each detection's cell, which is 127 in the map of its
//      anchor and in every max-pooled copy of it (the cell's row and column halved each time);
//      for each anchor that a detection takes, its class scores (-128, and the detection's logit
//      in its class channel at its cell), its box offsets (0, and at the cell the shift of the
//      box's centre, in steps of the level's offset scale times the anchor's size, as the
//      detector's configuration gives them) and its group's angle bins (0). The detector reads
//      nothing else, and the rest of the block is left as it was.
//   10 the kernel buffer filled with one value.
//   11 score maps of 17 x 17 half floats, one per track slot at rows of 64 bytes: 1.0 at the
//      centre moved by (dx, dy) cells, 0.5 at its four neighbours, 0 elsewhere. The call takes
//      two inputs of kind 0: the kernels, then the instance images.
//   12 the seven attribute outputs at their offsets, each face's block of that output holding
//      one logit per channel at 64 bytes a channel, the same for all ten faces.
//   13 the 56 x 76 saliency map on rows of 128 bytes: -128, and 127 over the salient box.
//
// The detector's and the saliency network's maps come from their kernels, so that where their
// detections and salient box lie changes the kernel alone: a host that rewrites the kernel of a
// loaded stand-in moves them for the calls that follow (the detections keeping their levels and
// anchors).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/host/tensa/mevik.h"
#include "sim/host/tensa/program_builder.h"

namespace sim {

namespace stand_in {

// The buffers, by their sizes in irisk's filters. Ours where no network gives them: the scratch
// buffers of kind 2, and the attention and landmark inputs, which the filter fills from its
// 16384-byte images.
inline constexpr uint64_t kFaceBytes = 65536;
inline constexpr uint64_t kAttentionInputBytes = 16384;
inline constexpr uint64_t kAttentionOutputBytes = 256;
inline constexpr uint64_t kLandmarkOutputBytes = 8192;
inline constexpr uint64_t kObjectBytes = 16384;
inline constexpr uint64_t kObjectIdentityBytes = 2048;
inline constexpr uint64_t kScratchBytes = 65536;
inline constexpr uint64_t kDetectorInputBytes = 608 * 448 * 4;  // the CV pipe's ARGB picture
inline constexpr uint64_t kDetectorOutputBytes = 2150784;
inline constexpr uint64_t kInstanceBytes = 655360;  // ten 128 x 128 crops of 4 bytes a pixel
inline constexpr uint64_t kExemplarBytes = 163840;  // ten 64 x 64 crops
inline constexpr uint64_t kKernelBytes = 163840;    // ten kernels of 128 channels of 36 halves
inline constexpr uint64_t kScoreMapBytes = 10880;   // ten 17 x 17 maps of halves
inline constexpr uint64_t kAttributeInputBytes = 655360;
inline constexpr uint64_t kAttributeOutputBytes = 104704;
inline constexpr uint64_t kSaliencyOutputBytes = 7168;

inline constexpr uint32_t kFaceGridRows = 8;
inline constexpr uint32_t kFaceGridColumns = 7;
inline constexpr uint32_t kFaceCellWidth = 30;  // pixels of the face network's input
inline constexpr uint32_t kFaceCellHeight = 32;
inline constexpr uint32_t kFaceInputStride = 256;
inline constexpr uint32_t kFaceFeatureStride = 64;
inline constexpr uint32_t kTrackSlots = 10;
inline constexpr uint32_t kScoreMapSide = 17;
inline constexpr uint32_t kScoreMapStride = 64;
inline constexpr uint32_t kSaliencyWidth = 76;
inline constexpr uint32_t kSaliencyHeight = 56;
inline constexpr uint32_t kSaliencyStride = 128;
inline constexpr uint32_t kLandmarks = 7;
inline constexpr uint32_t kLandmarkSide = 16;
inline constexpr uint32_t kAttributeOutputs = 7;
inline constexpr uint32_t kAttributeChannelBytes = 64;
/// Output k of the attributes: where it lies in the block and its bytes per face.
inline constexpr uint32_t kAttributeOffset[kAttributeOutputs] = {81920, 16384, 49152, 32768,
                                                                 98304, 65536, 0};
inline constexpr uint32_t kAttributeFaceBytes[kAttributeOutputs] = {128, 192, 192, 256,
                                                                    640, 640, 256};

/// The detector's outputs by slot, (bytes, offset) in its block.
struct Symbol {
  uint32_t bytes;
  uint32_t offset;
};
extern const Symbol kDetectorSymbols[42];
/// Where the byte of (channel, row, column) of a detector output lies in the block: channels one
/// after the other, each of its rows padded to 64 bytes.
uint64_t DetectorByte(uint32_t slot, uint32_t width, uint32_t height, uint32_t channel,
                      uint32_t row, uint32_t column);

}  // namespace stand_in

/// What a test placed in the picture, as the stand-ins show it. The defaults are ours.
struct StandInScene {
  struct Cell {
    uint32_t level = 0;  // of the detector's six
    uint32_t x = 0;      // the cell's column and row in the level's grid
    uint32_t y = 0;
    uint32_t anchor = 0;
    uint32_t class_channel = 1;  // 1 a face, 2-6 the object classes
    int8_t class_logit = 100;
    /// Where the box's centre lies from the anchor's in the cell, in pixels of the detector's
    /// 608 x 448 picture, as the box offsets say: at most about a cell either way.
    float shift_x = 0;
    float shift_y = 0;
  };
  struct Box {
    uint32_t x, y, width, height;  // in cells of the map
  };
  struct Point {
    uint32_t row, column;
  };

  std::vector<Cell> detections = {{.x = 30, .y = 20}};  // 9
  Box salient = {30, 20, 12, 8};                        // 13; of no size: none
  int32_t peak_dx = 1;                                  // 11
  int32_t peak_dy = 0;
  uint8_t kernel_value = 0x11;  // 10
  /// 2: attention, glasses and two more rows, each (first, second) logit.
  std::array<std::array<int8_t, 2>, 4> attention = {{{-40, 40}, {40, -40}, {40, -40}, {40, -40}}};
  /// 3: the seven landmarks on the 16 x 16 grid, and the occlusion channel's value.
  std::array<Point, stand_in::kLandmarks> landmarks = {
      {{5, 5}, {5, 10}, {4, 3}, {4, 12}, {8, 8}, {11, 6}, {11, 10}}};
  float occlusion = -4.0f;
  /// 12: each output's channel logits.
  std::array<std::vector<int8_t>, stand_in::kAttributeOutputs> attributes = {{
      {-40, 40},                                         // smile: not, smiling
      {40, -40, -40},                                    // left eye: open, closed, rejected
      {40, -40, -40},                                    // right eye
      {-40, 40, 40, -40},                                // pitch bins
      {-40, -40, -40, -40, 40, 40, -40, -40, -40, -40},  // yaw bins
      {-40, -40, -40, -40, 40, 40, -40, -40, -40, -40},  // roll bins
      {40, 50, 88, 50},  // eye points: x, y of each, as the node's scale takes them
  }};
};

struct StandInNetwork {
  uint32_t builtin_id;
  TensaProgramBuilder program;
};

/// The nine stand-ins for `scene`, in the order of their ids.
std::vector<StandInNetwork> BuildStandIns(const StandInScene& scene = {});
/// One stand-in.
TensaProgramBuilder BuildStandIn(uint32_t builtin_id, const StandInScene& scene = {});
/// The package that the host loads for irisk: each with irisk's required version. `layout`, when
/// given, says where each program's sections lie in it.
std::vector<uint8_t> WriteStandInPackage(std::span<const StandInNetwork> networks,
                                         MevikLayout* layout = nullptr);

}  // namespace sim
