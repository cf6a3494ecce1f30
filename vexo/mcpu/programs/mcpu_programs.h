// The programs that the pipe's micro-CPUs run, carried by the image as read-only data. vexo does
// not read them; it only copies each into its micro-CPU's instruction memory.
//
// The image ships placeholders: each is of its program's length, starts with a line of text that
// names it ("vexo micro-CPU placeholder: MbInput H.264") and is filled with a pattern of its own,
// so that a wrong or stale load shows. A build with VEXO_MCPU_PROGRAMS set to a folder takes each
// program from the file of its name there (mbinput_h264.bin, motionest_hevc_variant.bin, ...).
#pragma once

#include <cstdint>
#include <span>

#include "vexo/registers/mcpu.h"

namespace vexo {

/// Which of a micro-CPU's programs: each kind has one to three of these.
enum eMcpuProgram : uint32_t { kAvcProgram, kHevcProgram, kHevcVariantProgram, kMcpuPrograms };

/// Empty where the kind has no such program.
std::span<const uint8_t> McpuProgram(reg::mcpu::Kind kind, eMcpuProgram program);

}  // namespace vexo
