#include "sim/host/irisk/blur_procedures.h"

#include <array>

#include "irisk/abi/pdaf_context.h"
#include "sim/host/irisk/blur/blur_metric.h"

namespace sim {

// Buffer 0 is the record, marked as a record; 1 to 3 are pyramid levels 0 to 2, marked as
// planes, a level that the frame lacks with address 0.
uint32_t ServeBlurMetric(Memory& memory, const irisk::sCIspRpc& message) {
  using irisk::PDAF::PixelEngine::kContextBufferFlag;
  using irisk::PDAF::PixelEngine::kPlaneBufferFlag;
  if (message.bufferCount != 1 + blur::kLevels) {
    return irisk::kRemoteParameter;
  }
  const irisk::sCIspRpcBuffer& record = message.buffers[0];
  if (record.word != kContextBufferFlag || record.length != blur::kRecordBytes ||
      record.address == 0) {
    return irisk::kRemoteParameter;
  }
  std::array<blur::Plane, blur::kLevels> planes;
  for (uint32_t k = 0; k < blur::kLevels; ++k) {
    const irisk::sCIspRpcBuffer& plane = message.buffers[1 + k];
    if (plane.word != kPlaneBufferFlag) {
      return irisk::kRemoteParameter;
    }
    if (plane.address != 0 && plane.length != 0) {
      planes[k] = memory.Bytes(plane.address, plane.length);
    }
  }
  return blur::Measure(memory.Bytes(record.address, blur::kRecordBytes), planes);
}

}  // namespace sim
