#include "vexo/mcpu/mcpu_memory.h"

#include <cstring>

#include "vexo/utils/hardware.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

void CheckTransfer(uint64_t offset, uint64_t len) {
  VRM_ASSERT(len >= 4);
  if (!base::IsAligned(len, 4)) {
    vrm::CLogger::Print("len (= %d) is not 4 bytes aligned, we may miss some information ! \n",
                        static_cast<int>(len));
    VRM_ASSERT(0);
  }
  if (!base::IsAligned(offset, 4)) {
    vrm::CLogger::Print("Offset (= %d) is not 4 bytes aligned, we may miss some information ! \n",
                        static_cast<int>(offset));
    VRM_ASSERT(0);
  }
}

/// Calls `move` with a register and its position in the transfer: 64 bits wide wherever the
/// window is aligned for it, and 32 at the ends.
void ForEachAccess(uint64_t offset, uint64_t len, auto move) {
  CheckTransfer(offset, len);
  uint64_t done = 0;
  if (!base::IsAligned(offset, 8)) {
    move(base::Register32{offset}, 0);
    done = 4;
  }
#pragma GCC unroll 4
  for (uint64_t left = (len - done) / 8; left != 0; --left, done += 8) {
    move(base::Register64{offset + done}, done);
  }
  if (done < len) {
    move(base::Register32{offset + done}, done);
  }
}

}  // namespace

void ReadWords(base::Register32 first, void* destination, uint64_t len) {
  const base::RegisterBlock encoder = Encoder();
  ForEachAccess(first.offset, len, [=](auto reg, uint64_t position) {
    const auto value = encoder.Read(reg);
    std::memcpy(static_cast<uint8_t*>(destination) + position, &value, sizeof(value));
  });
}

void WriteWords(base::Register32 first, const void* source, uint64_t len) {
  const base::RegisterBlock encoder = Encoder();
  ForEachAccess(first.offset, len, [=]<typename Word>(base::Register<Word> reg, uint64_t position) {
    Word value;
    std::memcpy(&value, static_cast<const uint8_t*>(source) + position, sizeof(value));
    encoder.Write(reg, value);
  });
}

}  // namespace vexo
