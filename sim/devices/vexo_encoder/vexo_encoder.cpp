#include "sim/devices/vexo_encoder/vexo_encoder.h"

#include "vexo/board.h"
#include "vexo/registers/control.h"

namespace sim {

VexoEncoder::VexoEncoder() {
  OnRead(vexo::reg::common::kIdentification, [] { return kIdentification; });
  OnWrite(vexo::reg::common::kIdentification, [](uint64_t) {});
}

uint32_t VexoEncoder::Status() const { return Get(base::Register32{vexo::board::kStatusRegister}); }

}  // namespace sim
