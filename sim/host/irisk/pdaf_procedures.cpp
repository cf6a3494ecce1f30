#include "sim/host/irisk/pdaf_procedures.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "sim/host/irisk/pdaf/pdaf_kernel.h"

namespace sim {
namespace {

using namespace irisk::PDAF::PixelEngine;

/// The number of input planes each procedure carries; 0 for any other procedure.
size_t PlaneCount(uint32_t procedure) {
  switch (procedure) {
    case kProcedureOnePlane:
      return 1;
    case kProcedureTwoPlanes:
      return 2;
    case kProcedureFourPlanes:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

bool IsPixelEngineProcedure(uint32_t procedure) { return PlaneCount(procedure) != 0; }

// The buffers are the planes, in the order that the entry takes them, each marked as a plane, and
// last the whole job record, marked as the record.
uint32_t ServePixelEngine(Memory& memory, const irisk::sCIspRpc& message) {
  const size_t planes = PlaneCount(message.procedure);
  if (planes == 0 || message.bufferCount != planes + 1) {
    return kRemoteParameter;
  }
  const irisk::sCIspRpcBuffer& record = message.buffers[planes];
  if (record.word != kContextBufferFlag || record.length != sizeof(pdaf::Context)) {
    return kRemoteParameter;
  }
  std::vector<pdaf::Plane> inputs;
  for (size_t n = 0; n < planes; ++n) {
    const irisk::sCIspRpcBuffer& plane = message.buffers[n];
    if (plane.word != kPlaneBufferFlag) {
      return kRemoteParameter;
    }
    inputs.push_back(memory.Bytes(plane.address, plane.length));
  }
  // A copy, worked on here: of the record only the output block goes back.
  const auto context = std::make_unique<pdaf::Context>();
  std::memcpy(static_cast<void*>(context.get()),
              memory.Bytes(record.address, sizeof(pdaf::Context)).data(), sizeof(pdaf::Context));
  const uint32_t status = pdaf::CheckJob(message.procedure, *context, inputs);
  if (status != kRemoteOk) {
    return status;
  }
  pdaf::RunJob(message.procedure, *context, inputs);
  memory.Store(record.address + offsetof(pdaf::Context, output), context->output);
  return kRemoteOk;
}

}  // namespace sim
