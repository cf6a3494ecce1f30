// The stitching task: while the two HEVC entropy engines are still coding, it copies each finished
// piece behind the last with the PIO DMA. Piece i is engine i & 1's next one; an engine publishes
// each piece's size, and its output progress says how far the piece's bytes have been written.
#include <cstdint>

#include "vexo/registers/control.h"
#include "vexo/registers/dma.h"
#include "vexo/registers/transcode.h"
#include "vexo/stitching/stitching.h"
#include "vexo/utils/hardware.h"
#include "vrm/pools/CTaskPool.h"

namespace vexo {
namespace {

namespace pio = reg::pio_dma;

// How far each engine's output channel has written.
constexpr base::Register32 kProgress[2] = {{0x113059C}, {0x11305DC}};

struct sJob {
  uint64_t destination;
  uint64_t buffers[2];
  uint32_t pieces;
};

/// One engine's side of a job: its pieces' sizes as it publishes them, and how far it has got.
struct sEngine {
  uint32_t published = 0;  // sizes read so far
  uint32_t issued = 0;     // pieces given to the DMA
  uint64_t copied = 0;     // bytes of them
  uint32_t sizes[reg::transcode::kSizeRegisters] = {};
};

uint32_t PiecesOf(uint32_t engine, uint32_t pieces) {
  return engine == 0 ? (pieces + 1) / 2 : pieces / 2;
}

/// Reads the engine's size registers, as far as it has published them.
void Publish(uint32_t engine, uint32_t pieces, const _sStitchingFlagsType& flags, sEngine* side) {
  const reg::transcode::HevcEngine registers = reg::transcode::Hevc(engine);
  uint32_t count = Encoder().Read(registers.sizeCount);
  if (count == 0 && flags.sizesDelivered[engine]) {
    count = PiecesOf(engine, pieces);
  }
  count = count < reg::transcode::kSizeRegisters ? count : reg::transcode::kSizeRegisters;
  while (side->published < count) {
    side->sizes[side->published] = Encoder().Read(registers.sizes[side->published]);
    ++side->published;
  }
}

/// True when the DMA copied every piece; false when it reported an error and was cancelled.
bool Stitch(const sJob& job, const _sStitchingFlagsType& flags) {
  const base::RegisterBlock encoder = Encoder();
  sEngine engines[2];
  uint64_t destination = job.destination;
  for (uint32_t piece = 0; piece < job.pieces && !flags.dmaError;) {
    if (encoder.Read(pio::kStatus, pio::kFreeSlots) == 0) {
      continue;
    }
    const uint32_t engine = piece & 1;
    sEngine& side = engines[engine];
    if (side.issued == side.published) {
      Publish(engine, job.pieces, flags, &side);
      continue;
    }
    const uint32_t length = side.sizes[side.issued];
    // The piece's bytes must have been written before they are copied.
    while (encoder.Read(kProgress[engine]) < side.copied + length && !flags.transcodeDone &&
           !flags.dmaError) {
    }
    SetPIODMA(destination, job.buffers[engine] + side.copied, length, piece + 1 == job.pieces);
    destination += length;
    side.copied += length;
    ++side.issued;
    ++piece;
  }
  while (job.pieces != 0 && !flags.dmaError && !flags.dmaDone) {
  }
  if (flags.dmaError) {
    CancelPIODMA();
    return false;
  }
  return true;
}

}  // namespace

void stitchingTask(void* argument) {
  auto& params = *static_cast<_sStitchingTaskParamType*>(argument);
  for (;;) {
    vrm::os::SemaphoreWait(params.wake);
    if (!vrm::CTaskPool::instance->runUntil()) {
      return;
    }
    vrm::os::ResourceLock(params.lock);
    const sJob job = {.destination = params.destination,
                      .buffers = {params.engineBuffers[0], params.engineBuffers[1]},
                      .pieces = params.pieces};
    vrm::os::ResourceUnlock(params.lock);
    const bool stitched = Stitch(job, *params.flags);
    vrm::os::ResourceLock(params.lock);
    params.cancelled = !stitched;
    vrm::os::ResourceUnlock(params.lock);
    vrm::os::SemaphoreSignal(params.done);
  }
}

}  // namespace vexo
