// A general-processing request as the controller hands it to the channel's processing pipe: the
// host's lists and buffers of one request, linked into the firmware's pools. The record fills a
// buffer of 176 bytes; the engine agent stamps its arrival time into it, and the vision agent reads
// its lists and buffers from it.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

inline constexpr unsigned kGeneralProcessOperations = 16;

struct sGeneralProcessRequestInfo {
  uint32_t reserved0;
  uint32_t operationCount;  // at most `kGeneralProcessOperations`
  // Null when the request has none.
  vrm::CBuffer* operationList;
  vrm::CBuffer* actionList;  // the execution list
  vrm::CBuffer* outputMetadata;
  uint64_t reserved1;
  uint64_t requestTime;  // ISP time codes: as the request arrived, then as the agent took it
  vrm::CBuffer* outputs[kGeneralProcessOperations];  // the request's I/O buffers
};
ASSERT_OFFSET(sGeneralProcessRequestInfo, operationCount, 4);
ASSERT_OFFSET(sGeneralProcessRequestInfo, operationList, 8);
ASSERT_OFFSET(sGeneralProcessRequestInfo, actionList, 16);
ASSERT_OFFSET(sGeneralProcessRequestInfo, outputMetadata, 24);
ASSERT_OFFSET(sGeneralProcessRequestInfo, requestTime, 40);
ASSERT_OFFSET(sGeneralProcessRequestInfo, outputs, 48);
ASSERT_SIZE(sGeneralProcessRequestInfo, 176);

/// The generation-8 layer's form of a request, as the frame history takes it from buffer 3 of the
/// request's message: the host's words, and the references of the output buffers linked for it,
/// which the frame history holds from then on. It fills a buffer of 256 bytes.
inline constexpr unsigned kGeneralProcessDescriptorOutputs = 5;

struct sGeneralProcessDescriptorOutput {
  uint8_t fields[32];  // the host's entry of the output up to its planes; its kind at byte 20
  vrm::CBuffer* buffer;
};
ASSERT_SIZE(sGeneralProcessDescriptorOutput, 40);

struct sGeneralProcessDescriptor {
  uint16_t session;
  uint32_t requestCount;  // of the controller's strip requests, when this one was posted
  uint32_t words[5];      // the host's request words; the fifth is the image's width and height
  uint16_t inputKind;
  uint16_t inputWord;
  uint32_t inputFlags;
  uint64_t reserved;  // 0
  uint32_t outputCount;
  sGeneralProcessDescriptorOutput outputs[kGeneralProcessDescriptorOutputs];
};
ASSERT_OFFSET(sGeneralProcessDescriptor, requestCount, 4);
ASSERT_OFFSET(sGeneralProcessDescriptor, words, 8);
ASSERT_OFFSET(sGeneralProcessDescriptor, inputKind, 28);
ASSERT_OFFSET(sGeneralProcessDescriptor, inputWord, 30);
ASSERT_OFFSET(sGeneralProcessDescriptor, inputFlags, 32);
ASSERT_OFFSET(sGeneralProcessDescriptor, reserved, 40);
ASSERT_OFFSET(sGeneralProcessDescriptor, outputCount, 48);
ASSERT_OFFSET(sGeneralProcessDescriptor, outputs, 56);
ASSERT_SIZE(sGeneralProcessDescriptor, 256);

}  // namespace irisk
