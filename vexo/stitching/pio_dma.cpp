// The commands of the PIO DMA engine.
#include "vexo/registers/control.h"
#include "vexo/stitching/stitching.h"
#include "vexo/utils/hardware.h"
#include "vrm/log/CLogger.h"

namespace vexo {

namespace dma = reg::pio_dma;

// Stitch ends by spinning on flags that interrupt handlers set, so it depends on these being
// enabled.
void InitPIODMA() { Encoder().Write(dma::kInterruptEnable, dma::kDone | dma::kErrors); }

void SetPIODMA(uint64_t destination, uint64_t source, uint32_t length, bool last) {
  const base::RegisterBlock encoder = Encoder();
  // Only the low 32 bits of an address are written: 0x100001000 becomes 0x1000.
  encoder.Write(dma::kDestination, base::Low32(destination));
  encoder.Write(dma::kSource, base::Low32(source));
  // Comes last, since the command takes the addresses written above.
  encoder.Write(dma::kCommand,
                dma::kLength(length) | dma::kLast(last) | dma::kOperation(dma::kCopy));
}

void CancelPIODMA() {
  vrm::CLogger::Print("Issuing cancel dma command\n");
  Encoder().Write(dma::kCommand, dma::kOperation(dma::kCancel));
  // Stitch reports a job as cancelled only after this wait, which has no time limit.
  while (Encoder().Read(dma::kStatus, dma::kBusy)) {
  }
}

}  // namespace vexo
