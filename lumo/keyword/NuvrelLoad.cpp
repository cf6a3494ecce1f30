// Loading a model blob. Beyond the header's own rules, every read of a section must lie before
// the work area, every index must name something that exists, and every buffer must fit in the
// work area; a model that breaks any of them is refused whole.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "base/arithmetic.h"
#include "lumo/keyword/OrvakLumoVoiceTriggerEngineNuvrel.h"

namespace lumo {

using keyword::sBlobHeader;
using keyword::sNdeHandle;

namespace {

sBlobHeader ReadHeader(const uint8_t* blob) {
  sBlobHeader header;
  std::memcpy(&header, blob, sizeof header);
  return header;
}

/// The bytes [offset, offset + length) lie before `limit`, in 64 bits so that nothing wraps.
bool Fits(uint64_t offset, uint64_t length, uint64_t limit) { return offset + length <= limit; }

}  // namespace

bool OrvakLumoVoiceTriggerEngineNuvrel::checkHeader(uint32_t size) const {
  const sBlobHeader h = ReadHeader(mConfigurationBuffer);
  return std::memcmp(h.magic, keyword::kBlobMagic, 4) == 0 &&
         std::memcmp(h.kind, keyword::kBlobKind, 4) == 0 && h.version == keyword::kBlobVersion &&
         h.frontEndOffset >= h.parametersOffset && h.normaliserOffset >= h.frontEndOffset &&
         h.networkOffset >= h.normaliserOffset &&
         Fits(h.networkOffset, h.networkLength, h.decoderOffset) &&
         Fits(h.decoderOffset, h.decoderLength, h.workOffset) &&
         Fits(h.workOffset, h.workLength, size);
}

bool OrvakLumoVoiceTriggerEngineNuvrel::loadModel(uint32_t size) {
  (void)size;
  uint8_t* blob = mConfigurationBuffer;
  const sBlobHeader header = ReadHeader(blob);
  // The work area is zeroed before anything is read, so every section must end before it.
  const uint32_t limit = header.workOffset;
  if (!Fits(header.parametersOffset, offsetof(keyword::sModelParameters, normaliserEnabled) + 1,
            limit) ||
      !Fits(header.frontEndOffset, sizeof(keyword::sFrontEndParameters), limit) ||
      header.networkOffset % 4 != 0) {
    return false;
  }
  mNDEHandle = new (mHandleStorage) sNdeHandle;
  sNdeHandle& h = *mNDEHandle;
  std::memcpy(&h.parameters, blob + header.parametersOffset,
              offsetof(keyword::sModelParameters, normaliserEnabled) + 1);
  mLoading = true;
  h.area.begin(blob + header.workOffset, header.workLength);

  keyword::sFrontEndParameters frontEnd = keyword::CCepstralFrontEnd::Defaults();
  std::memcpy(&frontEnd, blob + header.frontEndOffset, sizeof frontEnd);
  if (frontEnd.mustBeZero != 0 ||
      !h.frontEnd.configure(frontEnd, h.parameters.sampleRate, h.area)) {
    return false;
  }
  h.framesPerSecond =
      static_cast<float>(h.parameters.sampleRate) / static_cast<float>(h.frontEnd.hop());
  h.network = h.area.create<keyword::NdeNetwork>();
  if (!loadNormaliser(h) || h.network == nullptr ||
      !h.network->load(blob + header.networkOffset, header.networkLength, h.area) ||
      !loadDecoder(h) || !loadSplicer(h)) {
    return false;
  }
  h.primaryThreshold = h.parameters.primaryThreshold;
  h.secondaryThreshold =
      h.parameters.secondaryState != 0 ? h.parameters.secondaryThreshold : 1000000.0f;
  const float hold = h.framesPerSecond * h.parameters.holdSeconds;
  h.holdFrames = hold > 0 ? base::SaturatingCast<int32_t>(hold) : 0;
  resetHandle(h);
  h.loaded = true;
  h.area.end();
  mLoading = false;
  return true;
}

bool OrvakLumoVoiceTriggerEngineNuvrel::loadNormaliser(sNdeHandle& h) {
  const sBlobHeader header = ReadHeader(mConfigurationBuffer);
  keyword::sNormaliser& n = h.normaliser;
  n.enabled = h.parameters.normaliserEnabled != 0 && header.normaliserOffset != 0;
  if (!n.enabled) {
    return true;
  }
  keyword::sNormaliserSection section;
  if (!Fits(header.normaliserOffset, sizeof section, header.workOffset)) {
    return false;
  }
  std::memcpy(&section, mConfigurationBuffer + header.normaliserOffset, sizeof section);
  if (section.window == 0) {
    return false;
  }
  n.window = section.window;
  n.half = section.window / 2;
  n.dimension = h.frontEnd.outputSize();
  n.leak = section.leak;
  n.ring = h.area.allocateArray<float>(uint64_t{n.window} * n.dimension);
  n.sum = h.area.allocateArray<float>(n.dimension);
  n.output = h.area.allocateArray<float>(n.dimension);
  return n.ring != nullptr && n.sum != nullptr && n.output != nullptr;
}

bool OrvakLumoVoiceTriggerEngineNuvrel::loadDecoder(sNdeHandle& h) {
  const sBlobHeader header = ReadHeader(mConfigurationBuffer);
  const uint8_t* section = mConfigurationBuffer + header.decoderOffset;
  const uint64_t length = header.decoderLength;
  auto word = [&](uint64_t at) {
    uint32_t value;
    std::memcpy(&value, section + at, sizeof value);
    return value;
  };
  if (length < 4) {
    return false;
  }
  // Find where each needed model starts; every model's states must lie inside the section.
  const uint32_t models = word(0);
  const int32_t filler = h.parameters.fillerModel;
  const uint32_t keywordModel = h.parameters.keywordModel;
  if (keywordModel >= models || (filler >= 0 && static_cast<uint32_t>(filler) >= models)) {
    return false;
  }
  const uint32_t last =
      filler >= 0 ? std::max(keywordModel, static_cast<uint32_t>(filler)) : keywordModel;
  uint64_t at = 4, keywordAt = 0, fillerAt = 0;
  for (uint32_t m = 0; m <= last; ++m) {
    if (!Fits(at, 4, length) || !Fits(at + 4, uint64_t{word(at)} * 8, length)) {
      return false;
    }
    keywordAt = m == keywordModel ? at : keywordAt;
    fillerAt = filler >= 0 && m == static_cast<uint32_t>(filler) ? at : fillerAt;
    at += 4 + uint64_t{word(at)} * 8;
  }
  keyword::sDecoder& d = h.decoder;
  const uint32_t outputs = h.network->outputSize();
  d.states = word(keywordAt);
  d.hasFiller = filler >= 0;
  if (d.hasFiller) {
    if (word(fillerAt) == 0 || word(fillerAt + 4) >= outputs) {
      return false;
    }
    d.fillerIndex = word(fillerAt + 4);
  }
  if (h.parameters.secondaryState > d.states + 1) {
    return false;
  }
  const uint64_t n = d.states;
  d.outputIndex = h.area.allocateArray<uint32_t>(n + 1);
  d.stay = h.area.allocateArray<float>(n + 1);
  d.leave = h.area.allocateArray<float>(n + 1);
  d.score = h.area.allocateArray<float>(n + 2);
  d.start = h.area.allocateArray<uint32_t>(n + 2);
  if (d.outputIndex == nullptr || d.stay == nullptr || d.leave == nullptr || d.score == nullptr ||
      d.start == nullptr) {
    return false;
  }
  for (uint32_t k = 1; k <= d.states; ++k) {
    keyword::sDecoderState state;
    std::memcpy(&state, section + keywordAt + 4 + (k - 1) * 8ull, sizeof state);
    if (state.outputIndex >= outputs) {
      return false;
    }
    d.outputIndex[k] = state.outputIndex;
    const float p = static_cast<float>(1.0 - 1.0 / static_cast<double>(state.meanDuration));
    d.stay[k] = std::log(p);
    d.leave[k] = std::log(1.0f - p);
  }
  const float p0 =
      1.0f - 1.0f / (h.framesPerSecond * static_cast<float>(h.parameters.fillerSeconds));
  d.stay[0] = std::log(p0);
  d.leave[0] = std::log(1.0f - p0);
  return true;
}

bool OrvakLumoVoiceTriggerEngineNuvrel::loadSplicer(sNdeHandle& h) {
  const keyword::NdeNetwork& network = *h.network;
  const uint32_t features = h.frontEnd.outputSize();
  h.spliced = network.splicedFrames() > 1;
  if (h.spliced) {
    if (!h.splicer.setUp(network.splicedFrames(), features, 0, network.valuesPerFrame(),
                         keyword::CContextSplicer::kSymmetric, 0, 0, h.area) ||
        h.splicer.outputSize() != network.inputSize()) {
      return false;
    }
  } else if (features != network.inputSize()) {
    return false;
  }
  h.input = h.area.allocateArray<float>(network.inputSize());
  h.output = h.area.allocateArray<float>(network.outputSize());
  return h.input != nullptr && h.output != nullptr;
}

}  // namespace lumo
