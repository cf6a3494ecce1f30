// The phase-detection pixel engine: one job of one region chunk, run to completion on the calling
// task with exclusive use of its context and planes. Nothing is allocated and nothing is locked.
// The same record can instead travel to the host, which runs its own engine on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/abi/pdaf_context.h"

namespace irisk::PDAF::PixelEngine {

/// One plane: "AFE" runs the kernel, "SHIFTMAP" the shift-map evaluation. Other types only
/// clear the output and set its lens position.
void Process_x1(const uint8_t* plane, Context* context);

/// Two planes: "FPC+AFE" (FPC, then AFE) or "AFE-DUAL" (left part, then right part).
void Process_x2(const uint8_t* plane1, const uint8_t* plane2, Context* context);

/// Four planes of "FPC+AFE-DUAL": FPC and AFE of stream 0, then FPC and AFE of stream 1.
void Process_x4(const uint8_t* plane1, const uint8_t* plane2, const uint8_t* plane3,
                const uint8_t* plane4, Context* context);

/// Runs the passes over the context; `fpcLines` and `afeLines` hold stream 0's and stream 1's
/// planes, null where a stream has none.
void Kernel(const uint8_t* const fpcLines[2], const uint8_t* const afeLines[2], Context* context);

/// Lays the five line buffers out in `lineBufferArea` from the line filters' lengths.
void SetupBuffers(Context* context);

/// Gives every tile result a brightness byte from the mini-map under the tile.
void ProjectMiniMap(Context* context);

/// Bytes that the job reads from each of its planes, in the order the entry takes them (unused
/// slots 0). The task layer and the host check their buffers against these before a run: the
/// engine itself trusts the planes to hold what the context describes.
struct PlaneExtents {
  uint64_t bytes[4];
  uint32_t count;  // planes the input type carries
};
PlaneExtents RequiredPlaneBytes(const Context& context);

}  // namespace irisk::PDAF::PixelEngine
