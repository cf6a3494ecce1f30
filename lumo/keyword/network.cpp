/*
 * Checks a network section against its length, builds its chain of layers in the work area and
 * runs values through them. load walks the layer table and gives each layer the previous one's
 * output size as its input size. The layers keep pointers into the section, so it must stay in
 * place while the network is used. forward tests nothing and needs a load that returned true.
 */
#include "lumo/keyword/network.h"

#include <cstring>

#include "lumo/abi/keyword_model.h"

namespace lumo::keyword {
namespace {

/// More layers than any keyword model has; the table's size is checked against it first.
constexpr uint32_t kMaxLayers = 64;

}  // namespace

bool NdeNetwork::load(const uint8_t* section, uint32_t length, CWorkArea& area) {
  sNetworkHeader header;
  if (length < sizeof header) {
    return false;
  }
  std::memcpy(&header, section, sizeof header);
  inputSize_ = header.inputSize;
  outputSize_ = header.outputSize;
  splicedFrames_ = header.splicedFrames;
  valuesPerFrame_ = header.valuesPerFrame;
  layerCount_ = header.layers;
  // The text is padded to whole words, so 5 bytes take 8. The sums are 64-bit because header
  // fields could wrap 32 bits and slip under `length`.
  const uint64_t tableAt = sizeof header + ((uint64_t{header.textLength} + 3) & ~uint64_t{3});
  const uint64_t tableEnd = tableAt + uint64_t{layerCount_} * sizeof(sLayerEntry);
  if (layerCount_ == 0 || layerCount_ > kMaxLayers || tableEnd > length || inputSize_ == 0 ||
      outputSize_ == 0 || inputSize_ > kMaxLayerWidth) {
    return false;
  }
  layers_ = area.allocateArray<NdeLayer*>(layerCount_);
  if (layers_ == nullptr) {
    return false;
  }
  uint32_t running = inputSize_;
  scratchWidth_ = inputSize_;
  for (uint32_t i = 0; i < layerCount_; ++i) {
    sLayerEntry entry;
    std::memcpy(&entry, section + tableAt + i * sizeof entry, sizeof entry);
    const uint64_t at = tableEnd + entry.parameterOffset;
    // Parameters are read in place as words, so they start on a word.
    if (at + entry.parameterLength > length || at % 4 != 0 || entry.outputSize == 0 ||
        entry.outputSize > kMaxLayerWidth) {
      return false;
    }
    layers_[i] = CreateLayer(entry.type, area);
    if (layers_[i] == nullptr ||
        !layers_[i]->load(running, entry.outputSize, section + at, entry.parameterLength, area)) {
      return false;
    }
    running = entry.outputSize;
    scratchWidth_ = running > scratchWidth_ ? running : scratchWidth_;
  }
  return running == outputSize_;
}

void NdeNetwork::forward(const float* in, float* out) {
  if (layerCount_ == 1) {
    layers_[0]->forward(in, out);
    return;
  }
  float scratch[2][kMaxLayerWidth];
  layers_[0]->forward(in, scratch[0]);
  for (uint32_t i = 1; i + 1 < layerCount_; ++i) {
    // The two vectors swap roles at each layer. With four layers, layer 1 goes from scratch 0 to
    // 1, layer 2 from 1 to 0, and the last reads scratch 0.
    layers_[i]->forward(scratch[(i + 1) % 2], scratch[i % 2]);
  }
  layers_[layerCount_ - 1]->forward(scratch[layerCount_ % 2], out);
}

void NdeNetwork::resetStates() {
  for (uint32_t i = 0; i < layerCount_; ++i) {
    layers_[i]->resetState();
  }
}

}  // namespace lumo::keyword
