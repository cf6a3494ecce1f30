#include "sim/host/lumo_keyword/model_blob.h"

#include <cstring>

namespace sim {
namespace {

using namespace lumo::keyword;

template <typename T>
void Append(std::vector<uint8_t>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

void PadTo(std::vector<uint8_t>& out, size_t alignment) {
  out.resize((out.size() + alignment - 1) / alignment * alignment, 0);
}

std::vector<uint8_t> NetworkSection(const KeywordModel& model) {
  std::vector<uint8_t> out;
  sNetworkHeader header{};
  std::memcpy(header.text, kNetworkText, sizeof header.text);
  header.inputSize = model.input_size;
  header.outputSize = model.output_size;
  header.layers = static_cast<uint32_t>(model.layers.size());
  header.splicedFrames = model.spliced_frames;
  header.valuesPerFrame = model.values_per_frame;
  header.textLength = static_cast<uint32_t>(model.text.size());
  Append(out, header);
  out.insert(out.end(), model.text.begin(), model.text.end());
  PadTo(out, 4);
  const size_t table = out.size();
  out.resize(table + model.layers.size() * sizeof(sLayerEntry));
  std::vector<uint8_t> parameters;
  for (size_t i = 0; i < model.layers.size(); ++i) {
    const KeywordLayer& layer = model.layers[i];
    PadTo(parameters, 16);
    const sLayerEntry entry{layer.type, layer.output_size, static_cast<uint32_t>(parameters.size()),
                            static_cast<uint32_t>(layer.parameters.size())};
    std::memcpy(out.data() + table + i * sizeof entry, &entry, sizeof entry);
    parameters.insert(parameters.end(), layer.parameters.begin(), layer.parameters.end());
  }
  out.insert(out.end(), parameters.begin(), parameters.end());
  return out;
}

std::vector<uint8_t> DecoderSection(const KeywordModel& model) {
  std::vector<uint8_t> out;
  Append(out, static_cast<uint32_t>(model.decoder_models.size()));
  for (const auto& states : model.decoder_models) {
    Append(out, static_cast<uint32_t>(states.size()));
    for (const sDecoderState& state : states) {
      Append(out, state);
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> BuildKeywordBlob(const KeywordModel& model) {
  std::vector<uint8_t> blob(sizeof(sBlobHeader));
  sBlobHeader header{};
  std::memcpy(header.magic, kBlobMagic, 4);
  std::memcpy(header.kind, kBlobKind, 4);
  header.version = kBlobVersion;
  auto place = [&](const void* data, size_t size) {
    PadTo(blob, 16);
    const auto offset = static_cast<uint32_t>(blob.size());
    const auto* bytes = static_cast<const uint8_t*>(data);
    blob.insert(blob.end(), bytes, bytes + size);
    return offset;
  };
  header.parametersOffset = place(&model.parameters, sizeof model.parameters);
  header.frontEndOffset = place(&model.front_end, sizeof model.front_end);
  const sNormaliserSection normaliser = model.normaliser.value_or(sNormaliserSection{});
  header.normaliserOffset = place(&normaliser, sizeof normaliser);
  const std::vector<uint8_t> network = NetworkSection(model);
  header.networkOffset = place(network.data(), network.size());
  header.networkLength = static_cast<uint32_t>(network.size());
  const std::vector<uint8_t> decoder = DecoderSection(model);
  header.decoderOffset = place(decoder.data(), decoder.size());
  header.decoderLength = static_cast<uint32_t>(decoder.size());
  PadTo(blob, 16);
  header.workOffset = static_cast<uint32_t>(blob.size());
  header.workLength = model.work_length;
  blob.resize(blob.size() + model.work_length, 0);
  std::memcpy(blob.data(), &header, sizeof header);
  return blob;
}

std::vector<uint8_t> FloatBytes(const std::vector<float>& values) {
  std::vector<uint8_t> out(values.size() * sizeof(float));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

std::vector<uint8_t> AffineParameters(const std::vector<float>& weights,
                                      const std::vector<float>& bias) {
  std::vector<uint8_t> out = FloatBytes(weights);
  const std::vector<uint8_t> tail = FloatBytes(bias);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

std::vector<uint8_t> SpliceParameters(uint32_t offset, uint32_t skip) {
  std::vector<uint8_t> out;
  Append(out, offset);
  Append(out, skip);
  return out;
}

std::vector<uint8_t> QuantisedAffineParameters(const std::vector<int8_t>& weights, uint32_t inputs,
                                               const std::vector<int32_t>& bias, float scale) {
  const uint32_t padded = (inputs + 15) / 16 * 16;
  const size_t rows = bias.size();
  std::vector<uint8_t> out(rows * padded, 0);
  for (size_t j = 0; j < rows; ++j) {
    for (uint32_t i = 0; i < inputs; ++i) {
      out[j * padded + i] = static_cast<uint8_t>(weights[j * inputs + i]);
    }
  }
  for (int32_t b : bias) {
    Append(out, b);
  }
  Append(out, scale);
  return out;
}

}  // namespace sim
