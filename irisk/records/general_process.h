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

}  // namespace irisk
