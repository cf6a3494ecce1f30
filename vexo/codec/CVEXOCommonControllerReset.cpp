// Resets of the encoder's blocks, and the clearing that both codecs do after one.
#include "vexo/codec/CVEXOCommonController.h"
#include "vexo/registers/dma.h"
#include "vexo/registers/motion.h"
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

// The source's chroma channel, which both codecs also stop here, is left to the caller.
void CVEXOCommonController::ClearMotionEstimator() {
  namespace me = reg::me;
  const base::RegisterBlock encoder = Encoder();
  FillRegisters(me::kDistScaleFactorL0, 2, 0);
  FillRegisters(me::kDistScaleFactorL1, 2, 0);
  FillRegisters(me::kReferenceCostL0, reg::kReferenceSlots, 0);
  FillRegisters(me::kReferenceCostL1, reg::kReferenceSlots, 0);
  encoder.Write(me::kList0Count, 0);
  encoder.Write(me::kColocated, 0);
}

void CVEXOCommonController::ClearSlotReferences(uint32_t slot,
                                                std::span<const base::Register32> referenceCopies) {
  const base::RegisterBlock encoder = Encoder();
  encoder.Write(reg::common::kReference[slot], 0);
  for (const base::Register32 copy : referenceCopies) {
    encoder.Write(copy[slot], 0);
  }
}

void CVEXOCommonController::ClearReferenceReads(uint32_t slot) {
  const base::RegisterBlock encoder = Encoder();
  encoder.Write(dma::read::ReferenceLuma(slot).control, dma::kIdle | dma::kLumaReference);
  encoder.Write(dma::read::ReferenceChroma(slot).control, dma::kIdle);
}

// A slot has two low-resolution result buffers, one for each list.
void CVEXOCommonController::ClearLowResReads(uint32_t slot) {
  const base::RegisterBlock encoder = Encoder();
  encoder.Write(dma::read::LowResResult(2 * slot).control, 0);
  encoder.Write(dma::read::LowResResult(2 * slot + 1).control, 0);
}

void CVEXOCommonController::ClearSearchReference(const reg::SearchEngine& engine, uint32_t slot) {
  const base::RegisterBlock encoder = Encoder();
  encoder.Write(engine.reference[slot], 0);
  encoder.Write(engine.predictor[slot], 0);
}

// Each context in turn: its reference, its reference's channel and its two result buffers.
void CVEXOCommonController::ResetLrmeWithPipe() {
  const base::RegisterBlock encoder = Encoder();
  PulseReset(reset::kLrme);
  for (uint32_t slot = 0; slot < reg::kReferenceSlots; ++slot) {
    encoder.Write(reg::lrme::kReference[slot], 0);
    encoder.Write(dma::read::LowResReference(slot).control, dma::kIdle);
    encoder.Write(dma::write::LowResResult(2 * slot).control, 0);
    encoder.Write(dma::write::LowResResult(2 * slot + 1).control, 0);
  }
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
}

void CVEXOCommonController::StopScaledSourceForReset() {
  Encoder().Write(dma::write::kScaledSource.control, 0);
  Encoder().ClearBits(reg::common::kInterruptEnable, reg::common::kLrmeDone);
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
