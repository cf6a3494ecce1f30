#include "vexo/utils/buffer_check.h"

#include <cstdio>

#include "base/bits.h"

namespace vexo {
namespace {

[[noreturn]] void Fail(const sBufferCheck& check, bool missing) {
  char text[256];
  if (missing) {
    std::snprintf(text, sizeof(text), "%s != 0", check.name);
  } else {
    std::snprintf(text, sizeof(text), "(%s & %u) == 0", check.name, check.alignment - 1);
  }
  vrm::CLogger::Fail("ASSERT: ", check.file, check.line, text);
}

}  // namespace

uint32_t sBufferCheck::Present(uint64_t address) const {
  if (address == 0 || !base::IsAligned(address, alignment)) {
    Fail(*this, address == 0);
  }
  return base::Low32(address);
}

}  // namespace vexo
