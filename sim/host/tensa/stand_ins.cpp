#include "sim/host/tensa/stand_ins.h"

#include <bit>
#include <cstring>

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
  spec.writes.push_back(Fill(1, 0, kDetectorOutputBytes, 0));
  for (uint32_t j = 0; j < kLevels; ++j) {
    const Symbol& classes = kDetectorSymbols[j];
    spec.writes.push_back(Fill(1, classes.offset, classes.bytes, kLow));
    for (uint32_t m = 0; m < kObjectnessCount[j]; ++m) {
      const Symbol& map = kDetectorSymbols[kObjectnessSlot + kObjectnessFirst[j] + m];
      spec.writes.push_back(Fill(1, map.offset, map.bytes, kLow));
    }
  }
  for (const StandInScene::Cell& cell : scene.detections) {
    const uint32_t j = cell.level;
    if (j >= kLevels || cell.x >= kGridWidth[j] || cell.y >= kGridHeight[j] ||
        cell.anchor >= kAnchors[j] || cell.class_channel >= kClasses) {
      Fail("no detector cell ({}, {}) of anchor {}, class {} on level {}", cell.x, cell.y,
           cell.anchor, cell.class_channel, j);
    }
    const uint64_t score =
        DetectorByte(j, kGridWidth[j], kGridHeight[j], cell.anchor * kClasses + cell.class_channel,
                     cell.y, cell.x);
    spec.writes.push_back(Fill(1, score, 1, static_cast<uint8_t>(cell.class_logit)));
    for (uint32_t m = 0; m < kObjectnessCount[j]; ++m) {
      const uint32_t width = (kGridWidth[j] + (1u << m) - 1) >> m;
      const uint32_t height = (kGridHeight[j] + (1u << m) - 1) >> m;
      const uint32_t slot = kObjectnessSlot + kObjectnessFirst[j] + m;
      spec.writes.push_back(Fill(
          1, DetectorByte(slot, width, height, cell.anchor, cell.y >> m, cell.x >> m), 1, kHigh));
    }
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
  if (box.width == 0 || box.height == 0 || box.x + box.width > kSaliencyWidth ||
      box.y + box.height > kSaliencyHeight) {
    Fail("the salient box ({}, {}, {}, {}) does not lie in the {} x {} map", box.x, box.y,
         box.width, box.height, kSaliencyWidth, kSaliencyHeight);
  }
  TensaProgramSpec spec{.buffers = {{kIn, 0, kDetectorInputBytes},
                                    {kOut, 1, kSaliencyOutputBytes},
                                    {kScratch, 2, kScratchBytes}}};
  spec.writes.push_back(Fill(1, 0, kSaliencyOutputBytes, kLow));
  for (uint32_t r = box.y; r < box.y + box.height; ++r) {
    spec.writes.push_back(Fill(1, r * kSaliencyStride + box.x, box.width, kHigh));
  }
  return spec;
}

constexpr uint32_t kIds[] = {0, 2, 3, 8, 9, 10, 11, 12, 13};

}  // namespace

TensaProgramBuilder BuildStandIn(uint32_t builtin_id, const StandInScene& scene) {
  switch (builtin_id) {
    case 0:
      return TensaProgramBuilder(Identity(kFaceBytes, kFaceBytes, kFaceBytes, 4));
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

std::vector<uint8_t> WriteStandInPackage(std::span<const StandInNetwork> networks) {
  std::vector<MevikProgram> programs;
  for (const StandInNetwork& network : networks) {
    programs.push_back({.builtin_id = network.builtin_id,
                        .version = NeuralEngineClient::RequiredVersion(network.builtin_id),
                        .compiler_version = 0x501,
                        .program = &network.program,
                        .procedures = network.program.procedure_count()});
  }
  return WriteMevik(programs);
}

}  // namespace sim
