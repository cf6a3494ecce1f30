// A frame that a block of the ISP reads from host memory through one of its 36-byte read channels:
// +0 bit 0 enable, +12 format (bits 8-15 the pixel format, bit 16 unpacked, laid out as
// front_end_pixels.h says), +16 address, +20 stride, +28 width (bits 0-13) and height (bits
// 16-29), and the channel's compression block at +36 (on while bit 0 of its +12 is set). A pixel
// of d bits is taken at 16 bits: v = p << (16 - d).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "sim/devices/isp/engine_port.h"
#include "sim/devices/isp/front_end_channel.h"
#include "sim/devices/isp/register_bank.h"

namespace sim {

struct MemoryFrame {
  uint32_t width = 0, height = 0;
  std::vector<uint16_t> pixels;  // row by row, at 16 bits

  uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

/// Why a channel gave no frame.
struct MemoryInputFault {
  bool unwired;  // its buffer lies outside host memory; otherwise its programming is at fault
  std::string text;
};

/// A front-end picture at 16 bits a pixel.
MemoryFrame FrameOf(const front_end::Picture& picture);

/// The frame that the channel at `set` describes in `bank`, or why there is none.
std::variant<MemoryFrame, MemoryInputFault> ReadMemoryFrame(const RegisterBank& bank, uint32_t set,
                                                            IspEnginePort& port);
/// The same, through the engine's view of bank `bank` and of memory.
std::variant<MemoryFrame, MemoryInputFault> ReadMemoryFrame(IspEngineModel::Port& port,
                                                            unsigned bank, uint32_t set);

}  // namespace sim
