/*
 * Turns a picture, whether held by the front end or lying in host memory behind a read channel,
 * into a MemoryFrame of 16-bit pixels without row padding. The memory path checks the channel's
 * registers, then maps the buffer, then unpacks it line by line. Both ReadMemoryFrame overloads
 * share that path and differ in how they peek at registers.
 */
#include "sim/devices/isp/memory_input.h"

#include <fmt/format.h>

#include <optional>

#include "sim/devices/isp/front_end_pixels.h"

namespace sim {
namespace {

constexpr uint32_t kFormat = 12, kAddress = 16, kStride = 20, kSize = 28;
constexpr uint32_t kCompression = 36 + 12;

}  // namespace

// Scales by a plain shift, so a full-scale 10-bit pixel, 1023, becomes 65472 and not 65535.
MemoryFrame FrameOf(const front_end::Picture& picture) {
  MemoryFrame frame{picture.width, picture.height, {}};
  frame.pixels.resize(size_t{picture.width} * picture.height);
  for (uint32_t y = 0; y < picture.height; ++y) {
    const std::span<uint16_t> row(frame.pixels.data() + size_t{y} * picture.width, picture.width);
    picture.Row(y, 0, row);
    for (uint16_t& pixel : row) {
      pixel = ToDepth(pixel, picture.bits, 16);
    }
  }
  return frame;
}

namespace {

template <typename PeekFn>
std::variant<MemoryFrame, MemoryInputFault> ReadFrame(const PeekFn& peek, uint32_t set,
                                                      IspEngineModel::Port& port) {
  const std::optional<PixelLayout> layout = LayoutOfFormat(peek(set + kFormat));
  const uint32_t size = peek(set + kSize);
  MemoryFrame frame;
  frame.width = size & 0x3FFF;
  frame.height = size >> 16 & 0x3FFF;
  const uint32_t stride = peek(set + kStride);
  // Tested before the other fields, so a disabled channel is reported as off whatever its stale
  // registers hold.
  if ((peek(set) & 1) == 0) {
    return MemoryInputFault{false, "its input channel is off"};
  }
  if (!layout) {
    return MemoryInputFault{false, "its input's pixel format is not one it reads"};
  }
  if ((peek(set + kCompression) & 1) != 0) {
    return MemoryInputFault{false, "its input decompresses, which this model does not do"};
  }
  // Packed lines are counted in whole groups: 102 pixels of packed 10 bits need 26 groups, so the
  // stride must be at least 130 bytes. Refusing zero sizes also means that an empty span below can
  // stand for an unmapped buffer.
  if (frame.width == 0 || frame.height == 0 || stride < layout->LineBytes(frame.width)) {
    return MemoryInputFault{false, "its input has no size, or a stride shorter than its line"};
  }
  const uint64_t address = peek(set + kAddress);
  // The product is taken in 64 bits, and the padding after the last line must lie in host memory
  // too.
  const std::span<uint8_t> memory = port.HostMemory(address, uint64_t{stride} * frame.height);
  if (memory.empty()) {
    return MemoryInputFault{true,
                            fmt::format("its input at {:#x} is outside host memory", address)};
  }
  frame.pixels.resize(size_t{frame.width} * frame.height);
  for (uint32_t y = 0; y < frame.height; ++y) {
    const std::span<const uint8_t> line = memory.subspan(size_t{y} * stride, stride);
    const std::span<uint16_t> row(frame.pixels.data() + size_t{y} * frame.width, frame.width);
    layout->Unpack(line, row);
    for (uint16_t& pixel : row) {
      // A 12-bit 0xABC becomes 0xABC0; 16-bit pixels shift by 0.
      pixel = static_cast<uint16_t>(pixel << (16 - layout->bits));
    }
  }
  return frame;
}

}  // namespace

std::variant<MemoryFrame, MemoryInputFault> ReadMemoryFrame(const RegisterBank& bank, uint32_t set,
                                                            IspEnginePort& port) {
  return ReadFrame([&](uint32_t offset) { return bank.Peek(offset); }, set, port);
}

std::variant<MemoryFrame, MemoryInputFault> ReadMemoryFrame(IspEngineModel::Port& port,
                                                            unsigned bank, uint32_t set) {
  return ReadFrame([&](uint32_t offset) { return port.Peek(bank, offset); }, set, port);
}

}  // namespace sim
