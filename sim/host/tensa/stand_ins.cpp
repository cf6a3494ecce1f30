#include "sim/host/tensa/stand_ins.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "sim/core/error.h"
#include "sim/host/tensa/mevik.h"
#include "sim/host/tensa/neural_client.h"

namespace sim {

namespace stand_in {

const Symbol kDetectorSymbols[42] = {
    {501760, 901120}, {125440, 573440},  {62720, 393216},   {31360, 2048000}, {22400, 212992},
    {6720, 311296},   {286720, 1409024}, {71680, 704512},   {35840, 458752},  {17920, 2080768},
    {12800, 245760},  {3840, 327680},    {172032, 1785856}, {43008, 819200},  {21504, 524288},
    {10752, 2129920}, {7680, 278528},    {2304, 360448},    {71680, 1966080}, {17920, 868352},
    {8960, 557056},   {4480, 2146304},   {3200, 294912},    {960, 376832},    {71680, 1703936},
    {17920, 0},       {8960, 32768},     {4480, 81920},     {2560, 98304},    {1280, 114688},
    {640, 131072},    {17920, 786432},   {8960, 147456},    {4480, 163840},   {2560, 180224},
    {1280, 196608},   {8960, 507904},    {4480, 49152},     {2560, 65536},    {4480, 2113536},
    {3200, 262144},   {960, 344064},
};

uint64_t DetectorByte(uint32_t slot, uint32_t width, uint32_t height, uint32_t channel,
                      uint32_t row, uint32_t column) {
  const uint64_t stride = (width + 63) / 64 * 64;
  return kDetectorSymbols[slot].offset + (uint64_t{channel} * height + row) * stride + column;
}

}  // namespace stand_in

namespace {

using namespace stand_in;
using Write = TensaProgramSpec::Write;

// The detector's default levels, as its configuration gives them.
constexpr uint32_t kLevels = 6;
constexpr uint32_t kGridWidth[kLevels] = {76, 38, 19, 10, 8, 6};
constexpr uint32_t kGridHeight[kLevels] = {56, 28, 14, 7, 5, 3};
constexpr uint32_t kAnchors[kLevels] = {10, 10, 10, 10, 10, 5};
constexpr uint32_t kClasses = 7;
constexpr uint32_t kObjectnessCount[kLevels] = {7, 5, 3, 1, 1, 1};
constexpr uint32_t kObjectnessFirst[kLevels] = {0, 7, 12, 15, 16, 17};
constexpr uint32_t kObjectnessSlot = 24;
constexpr uint32_t kOffsetsSlot = 6;  // the box offsets of level 0; four channels an anchor
constexpr uint32_t kRollSlot = 12;    // the roll and yaw bins of level 0, a group of bins for
constexpr uint32_t kYawSlot = 18;     // each five anchors
// Of the detector's configuration (ours, as its generator writes it): the box offsets' scale of
// each level, and the side of each level's first five anchors; anchors 5-9 take the mean side of
// the level and the next. The two that a test places on most: anchor 0 is square, and so is 5.
constexpr float kOffsetScale[kLevels] = {0.014962f, 0.00684f,  0.006177f,
                                         0.005549f, 0.005162f, 0.004698f};
constexpr float kSideFactor[kLevels] = {1, 2.25f, 5, 10, 15, 22.5f};
constexpr float kFirstSide = 17.92f;

/// The width and height of an anchor, in pixels of the detector's picture.
std::pair<float, float> AnchorSize(uint32_t level, uint32_t anchor) {
  float side = kFirstSide * kSideFactor[level];
  if (anchor >= 5 && level + 1 < kLevels) {
    side = std::sqrt(side * kFirstSide * kSideFactor[level + 1]);
  }
  const float r2 = std::sqrt(2.0f), r3 = std::sqrt(3.0f);
  const std::pair<float, float> shapes[5] = {{side, side},
                                             {side / r2, side * r2},
                                             {side * r2, side / r2},
                                             {side * r3, side / r3},
                                             {side / r3, side * r3}};
  return shapes[anchor % 5];
}

/// A box offset as the detector reads it back: `pixels` over the anchor's `size`, in steps of the
/// level's scale.
uint8_t OffsetByte(float pixels, float size, uint32_t level) {
  const float steps = std::round(pixels / (size * kOffsetScale[level]));
  if (steps < -127 || steps > 127) {
    Fail("a box shifted {} pixels from its anchor lies outside its cell", pixels);
  }
  return static_cast<uint8_t>(static_cast<int8_t>(steps));
}

// Buffer indices: the first input, the output, the scratch and a second input.
constexpr uint32_t kIn = 7, kOut = 8, kScratch = 9, kSecondIn = 10;

constexpr uint8_t kLow = 0x80;  // -128
constexpr uint8_t kHigh = 127;

/// A descriptor that fills `bytes` of buffer `buffer` at `offset` with `value`.
Write Fill(uint32_t buffer, uint64_t offset, uint64_t bytes, uint8_t value) {
  return {.source = buffer,
          .destination = buffer,
          .source_offset = static_cast<uint32_t>(offset),
          .destination_offset = static_cast<uint32_t>(offset),
          .bytes = static_cast<uint32_t>(bytes),
          .scale = 0,
          .bias = value};
}

/// One that writes `pattern` there, repeated over `bytes`.
Write Pattern(uint32_t buffer, uint64_t offset, uint64_t bytes, std::vector<uint8_t> pattern) {
  Write write = Fill(buffer, offset, bytes, 0);
  write.kernel = std::move(pattern);
  return write;
}

void PutFloat(std::vector<uint8_t>& bytes, size_t index, float value) {
  std::memcpy(bytes.data() + 4 * index, &value, sizeof value);
}

TensaProgramSpec Identity(uint64_t input, uint64_t output, uint64_t copied, uint32_t pieces) {
  TensaProgramSpec spec{.buffers = {{kIn, 0, input}, {kOut, 1, output}}};
  const uint64_t piece = copied / pieces;
  for (uint32_t k = 0; k < pieces; ++k) {
    spec.writes.push_back({.source = 0,
                           .destination = 1,
                           .source_offset = static_cast<uint32_t>(k * piece),
                           .destination_offset = static_cast<uint32_t>(k * piece),
                           .bytes = static_cast<uint32_t>(piece),
                           .scale = 1,
                           .bias = 0});
  }
  if (output > copied) {
    spec.writes.push_back(Fill(1, copied, output - copied, 0));
  }
  return spec;
}

TensaProgramSpec Faces() {
  TensaProgramSpec spec{.buffers = {{kIn, 0, kFaceBytes}, {kOut, 1, kFaceBytes}},
                        .writes = {Fill(1, 0, kFaceBytes, 0)}};
  for (uint32_t row = 0; row < kFaceGridRows; ++row) {
    for (uint32_t column = 0; column < kFaceGridColumns; ++column) {
      const uint32_t y = row * kFaceCellHeight + kFaceCellHeight / 2;
      const uint32_t x = column * kFaceCellWidth + kFaceCellWidth / 2;
      spec.writes.push_back({.source = 0,
                             .destination = 1,
                             .source_offset = y * kFaceInputStride + x,
                             .destination_offset = row * kFaceFeatureStride + column,
                             .bytes = 1,
                             .scale = 1,
                             .bias = 0});
    }
  }
  return spec;
}

TensaProgramSpec Attention(const StandInScene& scene) {
  std::vector<uint8_t> rows(kAttentionOutputBytes);
  for (size_t r = 0; r < scene.attention.size(); ++r) {
    rows[r * 64] = static_cast<uint8_t>(scene.attention[r][0]);
    rows[r * 64 + 1] = static_cast<uint8_t>(scene.attention[r][1]);
  }
  return {.buffers = {{kIn, 0, kAttentionInputBytes}, {kOut, 1, kAttentionOutputBytes}},
          .writes = {Pattern(1, 0, kAttentionOutputBytes, std::move(rows))}};
}

TensaProgramSpec Landmarks(const StandInScene& scene) {
  constexpr uint32_t kChannels = 8;
  std::vector<uint8_t> maps(kLandmarkOutputBytes);
  const auto put = [&maps](int row, int column, uint32_t channel, float value) {
    if (row >= 0 && column >= 0 && row < static_cast<int>(kLandmarkSide) &&
        column < static_cast<int>(kLandmarkSide)) {
      PutFloat(maps, (row * kLandmarkSide + column) * kChannels + channel, value);
    }
  };
  for (uint32_t r = 0; r < kLandmarkSide; ++r) {
    for (uint32_t c = 0; c < kLandmarkSide; ++c) {
      put(static_cast<int>(r), static_cast<int>(c), kLandmarks, scene.occlusion);
    }
  }
  for (uint32_t k = 0; k < kLandmarks; ++k) {
    const int r = static_cast<int>(scene.landmarks[k].row);
    const int c = static_cast<int>(scene.landmarks[k].column);
    put(r, c, k, 1.0f);
    put(r - 1, c, k, 0.5f);
    put(r + 1, c, k, 0.5f);
    put(r, c - 1, k, 0.5f);
    put(r, c + 1, k, 0.5f);
  }
  return {.buffers = {{kIn, 0, kAttentionInputBytes}, {kOut, 1, kLandmarkOutputBytes}},
          .writes = {Pattern(1, 0, kLandmarkOutputBytes, std::move(maps))}};
}

TensaProgramSpec Detector(const StandInScene& scene) {
  TensaProgramSpec spec{.buffers = {{kIn, 0, kDetectorInputBytes},
                                    {kOut, 1, kDetectorOutputBytes},
                                    {kScratch, 2, kScratchBytes}}};
  for (const StandInScene::Cell& cell : scene.detections) {
    if (cell.level >= kLevels || cell.x >= kGridWidth[cell.level] ||
        cell.y >= kGridHeight[cell.level] || cell.anchor >= kAnchors[cell.level] ||
        cell.class_channel >= kClasses) {
      Fail("no detector cell ({}, {}) of anchor {}, class {} on level {}", cell.x, cell.y,
           cell.anchor, cell.class_channel, cell.level);
    }
  }
  // The detector searches the objectness maps from their most pooled copy down, and reads the
  // other outputs only at the cells it finds: the objectness maps are written whole, the class
  // scores, box offsets and angle bins only for the anchors that the scene places on. Every byte
  // costs the engine time, and the detector's block is 2 MB. The maps come from the kernel, so
  // that only the kernel says where the detections are: a host may move them between calls by
  // rewriting it, as long as they keep their levels and anchors.
  struct Region {
    uint32_t slot;
    uint64_t offset;  // in the block
    std::vector<uint8_t> bytes;
  };
  std::vector<Region> regions;
  const auto planes = [](uint32_t slot, uint32_t level, uint32_t first, uint32_t count,
                         uint8_t value) {
    const uint32_t w = kGridWidth[level], h = kGridHeight[level];
    const uint64_t from = DetectorByte(slot, w, h, first, 0, 0);
    return Region{
        slot, from,
        std::vector<uint8_t>(DetectorByte(slot, w, h, first + count, 0, 0) - from, value)};
  };
  std::vector<std::pair<uint32_t, uint32_t>> anchors;  // (level, anchor), in order
  for (const StandInScene::Cell& cell : scene.detections) {
    anchors.emplace_back(cell.level, cell.anchor);
  }
  std::ranges::sort(anchors);
  anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
  std::vector<std::pair<uint32_t, uint32_t>> groups;  // (level, group of five anchors)
  for (const auto& [j, a] : anchors) {
    regions.push_back(planes(j, j, a * kClasses, kClasses, kLow));
    regions.push_back(planes(kOffsetsSlot + j, j, a * 4, 4, 0));
    if (groups.empty() || groups.back() != std::pair(j, a / 5)) {
      groups.emplace_back(j, a / 5);
      const uint32_t plane = kGridHeight[j] * ((kGridWidth[j] + 63) / 64 * 64);
      const uint32_t groupCount = (kAnchors[j] + 4) / 5;
      for (const uint32_t slot : {kRollSlot + j, kYawSlot + j}) {
        const uint32_t bins = kDetectorSymbols[slot].bytes / plane / groupCount;
        regions.push_back(planes(slot, j, a / 5 * bins, bins, 0));
      }
    }
  }
  for (uint32_t j = 0; j < kLevels; ++j) {
    for (uint32_t m = 0; m < kObjectnessCount[j]; ++m) {
      const uint32_t slot = kObjectnessSlot + kObjectnessFirst[j] + m;
      regions.push_back({slot, kDetectorSymbols[slot].offset,
                         std::vector<uint8_t>(kDetectorSymbols[slot].bytes, kLow)});
    }
  }
  const auto put = [&regions](uint64_t at, uint8_t value) {
    for (Region& region : regions) {
      if (at >= region.offset && at < region.offset + region.bytes.size()) {
        region.bytes[at - region.offset] = value;
        return;
      }
    }
  };
  for (const StandInScene::Cell& cell : scene.detections) {
    const uint32_t j = cell.level;
    const uint32_t w = kGridWidth[j], h = kGridHeight[j];
    put(DetectorByte(j, w, h, cell.anchor * kClasses + cell.class_channel, cell.y, cell.x),
        static_cast<uint8_t>(cell.class_logit));
    const auto [aw, ah] = AnchorSize(j, cell.anchor);
    const uint32_t offsets = kOffsetsSlot + j;
    put(DetectorByte(offsets, w, h, cell.anchor * 4, cell.y, cell.x),
        OffsetByte(cell.shift_x, aw, j));
    put(DetectorByte(offsets, w, h, cell.anchor * 4 + 1, cell.y, cell.x),
        OffsetByte(cell.shift_y, ah, j));
    for (uint32_t m = 0; m < kObjectnessCount[j]; ++m) {
      const uint32_t width = (w + (1u << m) - 1) >> m;
      const uint32_t height = (h + (1u << m) - 1) >> m;
      const uint32_t slot = kObjectnessSlot + kObjectnessFirst[j] + m;
      put(DetectorByte(slot, width, height, cell.anchor, cell.y >> m, cell.x >> m), kHigh);
    }
  }
  for (Region& region : regions) {
    const uint64_t bytes = region.bytes.size();
    spec.writes.push_back(Pattern(1, region.offset, bytes, std::move(region.bytes)));
  }
  return spec;
}

TensaProgramSpec Exemplar(const StandInScene& scene) {
  return {
      .buffers = {{kScratch, 2, kScratchBytes}, {kIn, 0, kExemplarBytes}, {kOut, 1, kKernelBytes}},
      .writes = {Fill(2, 0, kKernelBytes, scene.kernel_value)},
      .procedures = kTrackSlots};
}

TensaProgramSpec CrossCorrelation(const StandInScene& scene) {
  constexpr uint16_t kOne = 0x3C00, kHalf = 0x3800;  // half floats
  constexpr int kCentre = kScoreMapSide / 2;
  const int row = kCentre + scene.peak_dy;
  const int column = kCentre + scene.peak_dx;
  if (row < 1 || column < 1 || row + 1 >= static_cast<int>(kScoreMapSide) ||
      column + 1 >= static_cast<int>(kScoreMapSide)) {
    Fail("a score map's peak at ({}, {}) leaves no neighbours inside the map", scene.peak_dx,
         scene.peak_dy);
  }
  TensaProgramSpec spec{.buffers = {{kScratch, 2, kScratchBytes},
                                    {kIn, 0, kKernelBytes},
                                    {kSecondIn, 0, kInstanceBytes},
                                    {kOut, 1, kScoreMapBytes}},
                        .procedures = kTrackSlots};
  spec.writes.push_back(Fill(3, 0, kScoreMapBytes, 0));
  const auto halves = [](std::initializer_list<uint16_t> values) {
    std::vector<uint8_t> bytes;
    for (const uint16_t v : values) {
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    return bytes;
  };
  constexpr uint32_t kMapBytes = kScoreMapSide * kScoreMapStride;
  for (uint32_t slot = 0; slot < kTrackSlots; ++slot) {
    const auto at = [&](int r, int c) { return slot * kMapBytes + r * kScoreMapStride + 2 * c; };
    spec.writes.push_back(Pattern(3, at(row, column - 1), 6, halves({kHalf, kOne, kHalf})));
    spec.writes.push_back(Pattern(3, at(row - 1, column), 2, halves({kHalf})));
    spec.writes.push_back(Pattern(3, at(row + 1, column), 2, halves({kHalf})));
  }
  return spec;
}

TensaProgramSpec Attributes(const StandInScene& scene) {
  TensaProgramSpec spec{.buffers = {{kScratch, 2, kScratchBytes},
                                    {kIn, 0, kAttributeInputBytes},
                                    {kOut, 1, kAttributeOutputBytes}},
                        .procedures = kTrackSlots};
  spec.writes.push_back(Fill(2, 0, kAttributeOutputBytes, 0));
  for (uint32_t k = 0; k < kAttributeOutputs; ++k) {
    std::vector<uint8_t> face(kAttributeFaceBytes[k]);
    for (size_t c = 0; c < scene.attributes[k].size(); ++c) {
      if ((c + 1) * kAttributeChannelBytes > face.size()) {
        Fail("attribute output {} has room for {} channels", k,
             face.size() / kAttributeChannelBytes);
      }
      face[c * kAttributeChannelBytes] = static_cast<uint8_t>(scene.attributes[k][c]);
    }
    spec.writes.push_back(
        Pattern(2, kAttributeOffset[k], kTrackSlots * kAttributeFaceBytes[k], std::move(face)));
  }
  return spec;
}

TensaProgramSpec Saliency(const StandInScene& scene) {
  const StandInScene::Box& box = scene.salient;
  // A box of no size is no salient region.
  const bool none = box.width == 0 && box.height == 0;
  if ((!none && (box.width == 0 || box.height == 0)) || box.x + box.width > kSaliencyWidth ||
      box.y + box.height > kSaliencyHeight) {
    Fail("the salient box ({}, {}, {}, {}) does not lie in the {} x {} map", box.x, box.y,
         box.width, box.height, kSaliencyWidth, kSaliencyHeight);
  }
  TensaProgramSpec spec{.buffers = {{kIn, 0, kDetectorInputBytes},
                                    {kOut, 1, kSaliencyOutputBytes},
                                    {kScratch, 2, kScratchBytes}}};
  // The map comes whole from the kernel, as the detector's do.
  std::vector<uint8_t> map(kSaliencyOutputBytes, kLow);
  for (uint32_t r = box.y; r < box.y + box.height; ++r) {
    std::fill_n(map.begin() + r * kSaliencyStride + box.x, box.width, kHigh);
  }
  spec.writes.push_back(Pattern(1, 0, kSaliencyOutputBytes, std::move(map)));
  return spec;
}

constexpr uint32_t kIds[] = {0, 2, 3, 8, 9, 10, 11, 12, 13};

}  // namespace

TensaProgramBuilder BuildStandIn(uint32_t builtin_id, const StandInScene& scene) {
  switch (builtin_id) {
    case 0:
      return TensaProgramBuilder(Faces());
    case 2:
      return TensaProgramBuilder(Attention(scene));
    case 3:
      return TensaProgramBuilder(Landmarks(scene));
    case 8:
      return TensaProgramBuilder(Identity(kObjectBytes, kObjectBytes, kObjectIdentityBytes, 2));
    case 9:
      return TensaProgramBuilder(Detector(scene));
    case 10:
      return TensaProgramBuilder(Exemplar(scene));
    case 11:
      return TensaProgramBuilder(CrossCorrelation(scene));
    case 12:
      return TensaProgramBuilder(Attributes(scene));
    case 13:
      return TensaProgramBuilder(Saliency(scene));
    default:
      Fail("no stand-in for built-in program {}", builtin_id);
  }
}

std::vector<StandInNetwork> BuildStandIns(const StandInScene& scene) {
  std::vector<StandInNetwork> networks;
  for (const uint32_t id : kIds) {
    networks.push_back({id, BuildStandIn(id, scene)});
  }
  return networks;
}

std::vector<uint8_t> WriteStandInPackage(std::span<const StandInNetwork> networks,
                                         MevikLayout* layout) {
  std::vector<MevikProgram> programs;
  for (const StandInNetwork& network : networks) {
    programs.push_back({.builtin_id = network.builtin_id,
                        .version = NeuralEngineClient::RequiredVersion(network.builtin_id),
                        .compiler_version = 0x501,
                        .program = &network.program,
                        .procedures = network.program.procedure_count()});
  }
  return WriteMevik(programs, layout);
}

}  // namespace sim
