// Joining the two HEVC engines' pieces behind each other in the host's buffer. Piece n is the n-th
// row group, from engine n & 1; each engine's pieces lie one behind the other in its work buffer.
// The stitching task may have done it already; otherwise the PIO DMA does, and when that fails,
// or when there is none, the CPU copies.
#include <cstring>

#include "vexo/codec/hevc/CHEVCController.h"
#include "vexo/registers/control.h"
#include "vexo/utils/MappedMemory.h"

namespace vexo {

void CHEVCController::JoinEnginePieces(const CVEXOControllerTranscodeDoneCmd& cmd) {
  bool taskFailed = false;
  if (useStitchingTask) {
    vrm::os::SemaphoreWait(stitchingParams_->done);
    vrm::os::ResourceLock(stitchingParams_->lock);
    taskFailed = stitchingParams_->cancelled;
    vrm::os::ResourceUnlock(stitchingParams_->lock);
    if (!taskFailed) {
      return;
    }
  }
  Print("Start stitching bitstreams post XC\n");
  // The task's copy fails only through the PIO DMA, so after that the CPU copies.
  if (EncCommParams.fastSimFlags.for_fastSim || taskFailed || !StitchWithDma(cmd)) {
    StitchWithCpu(cmd);
  }
}

bool CHEVCController::StitchWithDma(const CVEXOControllerTranscodeDoneCmd& cmd) {
  namespace dma = reg::pio_dma;
  const base::RegisterBlock encoder = Encoder();
  uint64_t destination = EncCommParams.curr_bitstream_addr_dst;
  uint64_t source[2] = {EncCommParams.tmp_bitstream_addr_dst[0],
                        EncCommParams.tmp_bitstream_addr_dst[1]};
  uint32_t slots = encoder.Read(dma::kStatus, dma::kFreeSlots);
  for (uint32_t n = 0; n < cmd.sizeCount && !stitchingFlags_->dmaError; ++n) {
    while (slots == 0 && !stitchingFlags_->dmaError) {
      slots = encoder.Read(dma::kStatus, dma::kFreeSlots);
    }
    if (stitchingFlags_->dmaError) {
      break;
    }
    const uint32_t length = cmd.sizeQueue[n];
    SetPIODMA(destination, source[n & 1], length, n + 1 == cmd.sizeCount);
    --slots;
    destination += length;
    source[n & 1] += length;
  }
  if (stitchingFlags_->dmaError) {
    Print("PIODMA error IRQ received\n");
    CancelPIODMA();
    return false;
  }
  while (cmd.sizeCount != 0 && !stitchingFlags_->dmaDone && !stitchingFlags_->dmaError) {
  }
  if (stitchingFlags_->dmaError) {
    Print("Received error signal\n");
    CancelPIODMA();
    return false;
  }
  return true;
}

void CHEVCController::StitchWithCpu(const CVEXOControllerTranscodeDoneCmd& cmd) const {
  const sCommonParams& p = EncCommParams;
  uint64_t total = 0;
  for (uint32_t n = 0; n < cmd.sizeCount; ++n) {
    total += cmd.sizeQueue[n];
  }
  if (total == 0) {
    return;
  }
  const uint32_t room = std::min(p.outputBufferSize / 2, p.xcWorkBufferSize);
  MappedMemory destination(p.curr_bitstream_addr_dst, total);
  MappedMemory first(p.tmp_bitstream_addr_dst[0], room);
  MappedMemory second(p.tmp_bitstream_addr_dst[1], room);
  const uint8_t* sources[2] = {first.As<uint8_t>(), second.As<uint8_t>()};
  uint8_t* out = destination.As<uint8_t>();
  for (uint32_t n = 0; n < cmd.sizeCount; ++n) {
    const uint32_t length = cmd.sizeQueue[n];
    std::memcpy(out, sources[n & 1], length);
    out += length;
    sources[n & 1] += length;
  }
}

}  // namespace vexo
