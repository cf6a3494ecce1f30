#include "sim/devices/vexo_encoder/vexo_encoder.h"

#include "vexo/board.h"
#include "vexo/registers/control.h"
#include "vexo/registers/mcpu.h"
#include "vexo/registers/transcode.h"

namespace sim {

VexoEncoder::VexoEncoder(Chip& chip) {
  namespace reg = vexo::reg;
  OnRead(reg::common::kIdentification, [this] { return identification; });
  OnWrite(reg::common::kIdentification, [](uint64_t) {});
  OnRead(reg::timer::kTicksPerMicrosecond, [] { return kTicksPerMicrosecond; });
  OnWrite(reg::timer::kTicksPerMicrosecond, [](uint64_t) {});
  OnRead(reg::timer::kTimeCode, [&chip] { return chip.clock().Ticks(); });
  OnWrite(reg::timer::kTimeCode, [](uint64_t) {});
  for (uint32_t kind = 0; kind < reg::mcpu::kKinds; ++kind) {
    OnRead(reg::mcpu::kUnits[kind].id, [kind] { return kind; });
    OnWrite(reg::mcpu::kUnits[kind].id, [](uint64_t) {});
  }

  namespace common = reg::common;
  namespace transcode = reg::transcode;
  constexpr uint32_t kEngineBits =
      transcode::kError | transcode::kPositionsReady | transcode::kSizesReady;
  status_words_ = {
      {common::kInterruptStatus,
       {{common::kAxiError, 2},
        {common::kLrmeDone, 15},
        {common::kAvcPipeDone, 1},
        {common::kAvcTranscodeDone, 3},
        {common::kHevcPipeDone, 16},
        {common::kHevcTranscodeDone, 17}}},
      {transcode::avc::kInterruptStatus, {{kEngineBits, 14}}},
      {transcode::Hevc(0).interruptStatus, {{kEngineBits, 23}}},
      {transcode::Hevc(1).interruptStatus, {{kEngineBits, 25}}},
      {reg::pio_dma::kInterruptStatus, {{reg::pio_dma::kDone | reg::pio_dma::kErrors, 32}}},
  };
  for (const StatusWord& word : status_words_) {
    for (const auto& [bits, source] : word.sources) {
      lines[source];
    }
    OnWrite(word.reg, [this, reg = word.reg](uint64_t bits) {
      Word(reg) &= ~static_cast<uint32_t>(bits);
      UpdateLines();
    });
  }
}

void VexoEncoder::Report(base::Register32 status, uint32_t bits) {
  Word(status) |= bits;
  UpdateLines();
}

void VexoEncoder::UpdateLines() {
  for (const StatusWord& word : status_words_) {
    for (const auto& [bits, source] : word.sources) {
      lines[source].Set((Get(word.reg) & bits) != 0);
    }
  }
}

uint32_t VexoEncoder::Status() const { return Get(base::Register32{vexo::board::kStatusRegister}); }

}  // namespace sim
