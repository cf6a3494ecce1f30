// Resets of the encoder's blocks, and the clearing that both codecs do after one.
#include "vexo/codec/CVEXOCommonController.h"
#include "vexo/pipe/CLrmeProgram.h"
#include "vexo/pipe/motion_search.h"
#include "vexo/utils/hardware.h"

namespace vexo {

namespace dma = reg::dma;
namespace reset = reg::reset;

void CVEXOCommonController::ProcessChipReset(bool full) {
  if (full) {
    PulseReset(reset::kLrme, reset::kLrmeBus);
    PulseReset(reset::kPipe, reset::kPipeBus);
    PulseReset(reset::kAvcTranscode, reset::kAvcTranscodeBus);
    PulseReset(reset::kHevcTranscode, reset::kHevcTranscodeBus);
  }
  PulseReset(reset::kCommon, reset::kCommonBus);
  Encoder().SetBits(reg::common::kInterruptEnable, reg::common::kAxiError);
}

void CVEXOCommonController::BeginPipeReset(bool withLrmeSource) const {
  Print(" + CVEXOCommonController::ProcessPipeReset thread:%p codec_type %d\n", ThreadId(),
        EncCommParams.codec_type);
  const base::RegisterBlock encoder = Encoder();
  if (withLrmeSource) {
    encoder.Write(dma::read::kLrmeSource.compression, dma::source::kCompressionDefault);
  }
  encoder.Write(dma::read::kSourceLuma.compression, dma::source::kCompressionDefault);
  encoder.Write(dma::read::kSourceChroma.compression, dma::source::kCompressionDefault);
}

void CVEXOCommonController::ClearMotionEstimator() {
  namespace me = reg::me;
  const base::RegisterBlock encoder = Encoder();
  FillRegisters(me::kDistScaleFactorL0, 2, 0);
  FillRegisters(me::kDistScaleFactorL1, 2, 0);
  FillRegisters(me::kReferenceCostL0, reg::kReferenceSlots, 0);
  FillRegisters(me::kReferenceCostL1, reg::kReferenceSlots, 0);
  encoder.Write(me::kList0Count, 0);
  encoder.Write(me::kColocated, 0);
  encoder.Write(dma::read::kSourceChroma.control, 0);
}

void CVEXOCommonController::ClearSlot(uint32_t slot,
                                      std::span<const base::Register32> referenceCopies) const {
  const base::RegisterBlock encoder = Encoder();
  encoder.Write(reg::common::kReference[slot], 0);
  for (const base::Register32 copy : referenceCopies) {
    encoder.Write(copy[slot], 0);
  }
  encoder.Write(dma::read::ReferenceLuma(slot).control, dma::kIdle | dma::kLumaReference);
  encoder.Write(dma::read::ReferenceChroma(slot).control, dma::kIdle);
  encoder.Write(dma::read::LowResResult(2 * slot).control, 0);
  encoder.Write(dma::read::LowResResult(2 * slot + 1).control, 0);
  encoder.Write(reg::me::kReference[slot], 0);
  SetSearchReference(EncCommParams, slot, 0);
}

void CVEXOCommonController::ResetLrmeWithPipe() {
  PulseReset(reset::kLrme);
  CLrmeProgram(ProgramInputs(nullptr)).ResetSlots(0);
}

void CVEXOCommonController::StopReconstruction(bool luma) const {
  const base::RegisterBlock encoder = Encoder();
  if (EncCommParams.bCompressedLayout) {
    encoder.Write(dma::write::kReconLuma.layout,
                  dma::layout::kTiled | dma::layout::kCompression(EncCommParams.compressionParam));
  }
  if (luma) {
    encoder.Write(dma::write::kReconLuma.control, 0);
  }
  if (EncCommParams.chroma_format != kChroma400) {
    encoder.Write(dma::write::kReconChroma.control, 0);
  }
  encoder.Write(dma::write::kScaledSource.control, 0);
  encoder.ClearBits(reg::common::kInterruptEnable, reg::common::kLrmeDone);
}

void CVEXOCommonController::PulseTranscodeReset(
    uint32_t blockBit, uint32_t busBit,
    std::initializer_list<base::Register32> byteCounters) const {
  Print(" + CVEXOCommonController::ProcessTranscodeReset thread:%p codec_type %d\n", ThreadId(),
        EncCommParams.codec_type);
  PulseReset(blockBit);
  PulseReset(busBit);
  for (const base::Register32 counter : byteCounters) {
    Encoder().Write(counter, 0);
  }
  Print(" - CVEXOCommonController::ProcessTranscodeReset\n");
}

}  // namespace vexo
