// Builds keyword model blobs for lumo's voice trigger: the sections laid out in order, each on a
// 16-byte boundary, the layer parameters after the layer table, and a zeroed work area last.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lumo/abi/keyword_model.h"

namespace sim {

struct KeywordLayer {
  uint32_t type;  // lumo::keyword::eLayerType
  uint32_t output_size;
  std::vector<uint8_t> parameters;
};

struct KeywordModel {
  lumo::keyword::sModelParameters parameters{};
  lumo::keyword::sFrontEndParameters front_end = lumo::keyword::kFrontEndDefaults;
  std::optional<lumo::keyword::sNormaliserSection> normaliser;
  uint32_t input_size = 0;
  uint32_t output_size = 0;
  uint32_t spliced_frames = 1;
  uint32_t values_per_frame = 0;
  std::string text;
  std::vector<KeywordLayer> layers;
  /// Per decoder model, its states in order.
  std::vector<std::vector<lumo::keyword::sDecoderState>> decoder_models;
  uint32_t work_length = 16384;
};

std::vector<uint8_t> BuildKeywordBlob(const KeywordModel& model);

// Parameter blocks of the layer types.
std::vector<uint8_t> FloatBytes(const std::vector<float>& values);
/// W row-major [outputs][inputs], then the bias.
std::vector<uint8_t> AffineParameters(const std::vector<float>& weights,
                                      const std::vector<float>& bias);
/// {offset, skip} of the splice layer.
std::vector<uint8_t> SpliceParameters(uint32_t offset, uint32_t skip);
/// Rows padded to 16 bytes, the 32-bit bias, then the f32 scale last.
std::vector<uint8_t> QuantisedAffineParameters(const std::vector<int8_t>& weights, uint32_t inputs,
                                               const std::vector<int32_t>& bias, float scale);

}  // namespace sim
