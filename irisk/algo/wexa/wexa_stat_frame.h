// What the statistics processing of one frame reads: the frame's work item as the base found it by
// its request index, the buffers it carries, the host's metadata behind its bounded accessor, and
// the engine request whose results the frame's job left.
#pragma once

#include <cstdint>
#include <cstring>

#include "irisk/algo/algo_control_channel.h"
#include "irisk/algo/algo_control_types.h"
#include "irisk/records/host_metadata_writer.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

class CIspHWRegConfigWexa;
struct sMetaData;

struct sWexaStatFrame {
  uint64_t channel;
  sEntry* entry;
  sAlgoControlProcessedFrame* processed;
  vrm::CBuffer* frame;  // its payload is the metadata
  sMetaData* meta;
  vrm::CBuffer* hostMeta;
  vrm::CBuffer* buffer4;
  CHostMetaBuffer host{nullptr, 0};
  CIspHWRegConfigWexa* request;  // null when the request slot has no register image
  uint8_t flowKind;              // eAlgoControlFlowType
  uint8_t outputFlags;           // which consumers take the statistics
};

/// The histogram-and-thumbnail layout that the base packs into a processed frame's record.
struct sWexaHithInfo {
  uint8_t flags;  // bits 0-5 the layers present, 6 the channel's option, 7 the summary present
  uint16_t width;
  uint16_t height;
  uint8_t factorH;
  uint8_t factorV;
  uint16_t imageWidth;
  uint16_t imageHeight;
  uint16_t secondWidth;
  uint16_t secondHeight;
  int16_t values[4];
  uint8_t value8;
};

inline sWexaHithInfo DecodeHithInfo(const uint8_t (&in)[24]) {
  const auto half = [&in](unsigned at) {
    uint16_t v;
    std::memcpy(&v, in + at, sizeof v);
    return v;
  };
  sWexaHithInfo h = {};
  h.flags = in[0];
  h.width = half(1);
  h.height = half(3);
  h.factorH = in[5];
  h.factorV = in[6];
  h.imageWidth = half(7);
  h.imageHeight = half(9);
  h.secondWidth = half(11);
  h.secondHeight = half(13);
  for (unsigned i = 0; i < 4; ++i) {
    h.values[i] = static_cast<int16_t>(half(15 + 2 * i));
  }
  h.value8 = in[23];
  return h;
}

}  // namespace irisk
