#include "sim/devices/vexo_encoder/vexo_encoder.h"

#include "vexo/board.h"
#include "vexo/registers/control.h"

namespace sim {

VexoEncoder::VexoEncoder(Chip& chip) {
  namespace reg = vexo::reg;
  OnRead(reg::common::kIdentification, [this] { return identification; });
  OnWrite(reg::common::kIdentification, [](uint64_t) {});
  OnRead(reg::timer::kTicksPerMicrosecond, [] { return kTicksPerMicrosecond; });
  OnWrite(reg::timer::kTicksPerMicrosecond, [](uint64_t) {});
  OnRead(reg::timer::kTimeCode, [&chip] { return chip.clock().Ticks(); });
  OnWrite(reg::timer::kTimeCode, [](uint64_t) {});
}

uint32_t VexoEncoder::Status() const { return Get(base::Register32{vexo::board::kStatusRegister}); }

}  // namespace sim
