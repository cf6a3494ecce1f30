// Where a native test puts the register window.
#pragma once

#include <cstdint>

namespace vexo {

extern uintptr_t gRegisterWindowForTests;

}  // namespace vexo
