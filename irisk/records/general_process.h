// A general-processing request as the controller hands it to the channel's processing pipe: the
// host's lists and buffers of one request, linked into the firmware's pools. The record lives in
// a buffer of 176 bytes.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

inline constexpr unsigned kGeneralProcessOperations = 16;

struct sGeneralProcessRequestInfo {
  uint32_t operationCount;  // at most `kGeneralProcessOperations`
  // Null when the request has none.
  vrm::CBuffer* operationList;
  vrm::CBuffer* actionList;
  vrm::CBuffer* outputMetadata;
  uint64_t requestTime;                              // the ISP time code when the request arrived
  vrm::CBuffer* outputs[kGeneralProcessOperations];  // one per operation
};
static_assert(sizeof(sGeneralProcessRequestInfo) <= 176, "must fit its pool's buffers");

}  // namespace irisk
