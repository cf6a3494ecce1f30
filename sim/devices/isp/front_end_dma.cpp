// The front end's write channels: what a channel's registers say, and the bytes it writes.

#include <fmt/format.h>

#include "sim/devices/isp/front_end.h"

namespace sim {
namespace {

namespace fe = front_end;

// Decode looks at the compression register just for the DMAs listed in kSifDma; for other channels
// that bit has no effect.
bool Compresses(uint32_t dma) {
  for (const fe::DmaSet& set : fe::kSifDma) {
    if (set.dma == dma) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Has three outcomes: nothing for a channel that is switched off, a channel with `ok` false for
// one whose programming is refused, and one with `ok` true that Write will accept. The checks stop
// at the first fault, so a bad channel is recorded once per call.
std::optional<fe::Channel> IspFrontEnd::Decode(unsigned interface, unsigned bank, uint32_t dma,
                                               uint32_t set) {
  const RegisterBank& registers = banks_[bank];
  if ((registers.Peek(set + fe::kDmaControl) & 1) == 0) {
    return std::nullopt;
  }
  fe::Channel channel{.dma = dma, .set = set};
  // Returns the channel as filled in so far; `ok` is still false because it is set only after the
  // last check.
  const auto fault = [&](FaultKind kind, std::string text) {
    Record(interface, static_cast<int32_t>(dma), kind,
           fmt::format("interface {}: DMA {} (set {:#x} of bank {}) {}", interface, dma, set, bank,
                       text));
    return channel;
  };
  const uint32_t format = registers.Peek(set + fe::kDmaFormat);
  const std::optional<PixelLayout> layout = LayoutOfFormat(format);
  if (!layout) {
    return fault(FaultKind::kFormat, fmt::format("has format register {:#x}", format));
  }
  if (Compresses(dma) && (registers.Peek(set + fe::kDmaCompression) & 1) != 0) {
    return fault(FaultKind::kCompression, "compresses, which this model does not do");
  }
  channel.layout = *layout;
  // Masked in place, unlike the pairs below, which Get shifts down: the register values themselves
  // serve as byte address and stride.
  channel.address = registers.Peek(set + fe::kDmaAddress) & fe::kAddressBits.Mask();
  channel.stride = registers.Peek(set + fe::kDmaStride) & fe::kStrideBits.Mask();
  const uint32_t offset = registers.Peek(set + fe::kDmaOffset);
  const uint32_t size = registers.Peek(set + fe::kDmaSize);
  const uint32_t origin = registers.Peek(set + fe::kDmaRegionOrigin);
  const uint32_t region = registers.Peek(set + fe::kDmaRegionSize);
  channel.offset_x = fe::kLowHalf13.Get(offset);
  channel.offset_y = fe::kHighHalf13.Get(offset);
  channel.width = fe::kLowHalf14.Get(size);
  channel.height = fe::kHighHalf14.Get(size);
  channel.region_x = fe::kLowHalf13.Get(origin);
  channel.region_y = fe::kHighHalf13.Get(origin);
  channel.region_width = fe::kLowHalf14.Get(region);
  channel.region_height = fe::kHighHalf14.Get(region);
  if (channel.width == 0 || channel.height == 0 || channel.stride == 0) {
    return fault(FaultKind::kNoSize, fmt::format("has a size of {} x {} and a stride of {}",
                                                 channel.width, channel.height, channel.stride));
  }
  // Packed pixels of a group share bytes, so a line can start only where a group does. At 10 bits
  // a group is 4 pixels: offset 4 passes, offset 6 is refused. Write needs this to turn offset_x
  // into a whole number of bytes.
  const uint32_t group = layout->GroupPixels();
  if (channel.offset_x % group != 0 || channel.region_x % group != 0) {
    return fault(FaultKind::kMisaligned,
                 fmt::format("starts at pixel {} of its line and {} of its region, not on a "
                             "group of {}",
                             channel.offset_x, channel.region_x, group));
  }
  // The widest line the channel could write, before any picture is known; Columns may cut it
  // further. The first case keeps width - region_x from wrapping. Width 640 with a region of 100
  // from 600 gives 40.
  const uint32_t columns =
      channel.region_x >= channel.width
          ? 0
          : std::min(channel.region_width != 0 ? channel.region_width : channel.width,
                     channel.width - channel.region_x);
  // The offset counts too, because the pixels start that far into the line. At 10 bits packed,
  // offset 4 plus 636 columns is 160 groups of 5 bytes, 800 in all: a stride of 768 is refused,
  // 832 passes.
  const uint64_t line = layout->LineBytes(channel.offset_x + columns);
  if (channel.stride < line) {
    return fault(FaultKind::kShortStride,
                 fmt::format("has a stride of {} for a line of {} bytes", channel.stride, line));
  }
  channel.ok = true;
  return channel;
}

// Returns true once the rows are written. A refused channel or an empty overlap returns false
// silently; memory that cannot be reached returns false with a fault and error interrupts. The
// done bit is not raised here.
bool IspFrontEnd::Write(unsigned interface, const fe::Channel& channel, const fe::Picture& picture,
                        const std::vector<bool>& kept, unsigned source, unsigned unit) {
  const uint32_t columns = channel.Columns(picture), rows = channel.Rows(picture);
  if (!channel.ok || columns == 0 || rows == 0) {
    return false;
  }
  const PixelLayout& layout = channel.layout;
  const uint64_t line = layout.LineBytes(columns);
  const uint64_t first = channel.address + uint64_t{channel.offset_y} * channel.stride +
                         layout.LineBytes(channel.offset_x);
  // The last row needs only its own bytes, not a full stride: 3 rows of 800 bytes at stride 832
  // span 2 * 832 + 800 = 2464.
  const uint64_t bytes = uint64_t{rows - 1} * channel.stride + line;
  const std::span<uint8_t> memory = port_.HostMemory(first, bytes);
  if (memory.empty()) {
    Record(interface, static_cast<int32_t>(channel.dma), FaultKind::kUnwired,
           fmt::format("interface {}: DMA {} writes {} bytes at {:#x}, outside host memory",
                       interface, channel.dma, bytes, first));
    // The failure is reported twice: as a front-end AXI error, and as the error bit of this unit
    // in its own DMA source, which is bit 2 for unit 1.
    top_level_.RaiseAxiError(fe::kFrontAxiError, 1);
    top_level_.Raise(fe::kAxiErrorSource, 1);
    top_level_.Raise(source, fe::ErrorBit(unit));
    return false;
  }
  // Logged as the whole span, even if some rows in it are then skipped.
  written_.push_back({.time = clock_.Now(),
                      .interface = interface,
                      .dma = channel.dma,
                      .address = first,
                      .bytes = bytes});
  std::vector<uint16_t> pixels(columns);
  for (uint32_t row = 0; row < rows; ++row) {
    const uint32_t y = channel.region_y + row;
    // `kept` is indexed by the picture's row, not the channel's, so it must reach region_y + rows
    // - 1. A row not kept still takes up its stride in memory, where the old bytes stay.
    if (!kept[y]) {
      continue;
    }
    picture.Row(y, channel.region_x, pixels);
    for (uint16_t& pixel : pixels) {
      pixel = ToDepth(pixel, picture.bits, layout.bits);
    }
    // Placed by `row`, not `y`: the region's first row lands at `first`, with no space left for
    // the rows above it.
    layout.Pack(pixels, memory.subspan(uint64_t{row} * channel.stride, line));
  }
  return true;
}

void IspFrontEnd::Record(unsigned interface, int32_t dma, FaultKind kind, std::string text) {
  // Traced before the text is moved into the fault list.
  clock_.Trace("isp", "{}", text);
  faults_.push_back({.time = clock_.Now(),
                     .interface = interface,
                     .dma = dma,
                     .kind = kind,
                     .text = std::move(text)});
}

}  // namespace sim
