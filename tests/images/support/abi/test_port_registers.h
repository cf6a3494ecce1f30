// The device through which a test image talks to its test. No product image knows of it.
#pragma once

#include "base/registers.h"

namespace test_port {

inline constexpr uint64_t kBase = 0x2'0f00'0000;
inline constexpr uint64_t kSize = 0x4000;

/// Text gathers here. A newline makes it a log line; kFigure and kFail take it instead.
inline constexpr base::Register32 kCharacter{0x00};
inline constexpr base::Register32 kFail{0x04};
inline constexpr base::Register32 kFinish{0x08};
inline constexpr base::Register32 kCase{0x0c};
inline constexpr base::Register64 kArgument{0x10};
inline constexpr base::Register64 kFigure{0x18};
inline constexpr base::Register64 kInstructions{0x20};

}  // namespace test_port
