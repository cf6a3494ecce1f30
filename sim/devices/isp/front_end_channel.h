// The front end's registers, and the pictures that pass between its parts: what front_end.h
// describes, in the form that its code uses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "base/bits.h"
#include "sim/devices/isp/front_end_pixels.h"
#include "sim/devices/isp/register_bank.h"
#include "sim/devices/sensor/virtual_sensor.h"

namespace sim::front_end {

// A sensor interface's block, and its registers in it.
inline constexpr uint32_t kSifBlocks = 0xC000;
inline constexpr uint32_t kSifStride = 0x88;
inline constexpr uint32_t kSifControl = 0x00;
inline constexpr uint32_t kSifSize = 0x38;
inline constexpr uint32_t kSifReceivedWidth = 0x3C;  // ours
inline constexpr uint32_t kSifReceivedLines = 0x40;  // ours
constexpr uint32_t SifRegister(unsigned interface, uint32_t reg) {
  return kSifBlocks + kSifStride * interface + reg;
}
/// The interface's time code, latched at its V-sync, in the top-level block.
constexpr uint32_t TimeCodeLow(unsigned interface) { return 0x0FC + 8 * interface; }
constexpr uint32_t TimeCodeHigh(unsigned interface) { return 0x100 + 8 * interface; }

// Interrupt sources, by interface or FEP.
inline constexpr unsigned kAxiErrorSource = 1;
inline constexpr unsigned kSifSource = 2;
inline constexpr unsigned kSidebandInSource = 8;   // + 2k
inline constexpr unsigned kSidebandOutSource = 9;  // + 2k
inline constexpr unsigned kFepDmaSource = 18;
inline constexpr unsigned kFirstLineSource = 22;
inline constexpr unsigned kSifDmaSource = 72;
/// A write channel's two bits in its DMA source's status.
constexpr uint32_t DoneBit(unsigned unit) { return 2u << (2 * unit); }
constexpr uint32_t ErrorBit(unsigned unit) { return 1u << (2 * unit); }
inline constexpr uint32_t kFrontAxiError = 0x024;

// Destinations, as bits of the go's destination field (destination 535 at bit 0).
inline constexpr unsigned kSifDmaDestination = 0;  // 535 + interface
inline constexpr unsigned kFepDestination = 5;     // 540 + FEP

// The write channels: the register map's id and the offset of the register set.
struct DmaSet {
  uint32_t dma;
  uint32_t set;
};
inline constexpr DmaSet kSifDma[] = {
    {1, 0x906B4}, {6, 0x90794}, {11, 0x90874}, {16, 0x90954}, {20, 0x90A00}};
inline constexpr DmaSet kThumbnailDma[] = {
    {0, 0x90680}, {5, 0x90760}, {10, 0x90840}, {15, 0x90920}};
inline constexpr DmaSet kFepDma[] = {{3, 0x90710}, {8, 0x907F0}, {13, 0x908D0}, {18, 0x909B0}};
inline constexpr DmaSet kSidebandDma[] = {
    {4, 0x90744}, {9, 0x90824}, {14, 0x90904}, {19, 0x909E4}, {22, 0x90A5C}};

// In a frame channel's set.
inline constexpr uint32_t kDmaControl = 0x00;
inline constexpr uint32_t kDmaFormat = 0x10;
inline constexpr uint32_t kDmaAddress = 0x14;
inline constexpr uint32_t kDmaStride = 0x18;
inline constexpr uint32_t kDmaOffset = 0x1C;
inline constexpr uint32_t kDmaSize = 0x20;
inline constexpr uint32_t kDmaRegionOrigin = 0x2C;
inline constexpr uint32_t kDmaRegionSize = 0x30;
inline constexpr uint32_t kDmaCompression = 0x34;  // the compression block after the set
inline constexpr base::Field kAddressBits{.shift = 6, .width = 26};
inline constexpr base::Field kStrideBits{.shift = 6, .width = 10};
// In a sideband channel's set.
inline constexpr uint32_t kSidebandAddress = 0x10;
inline constexpr uint32_t kSidebandLength = 0x14;
inline constexpr base::Field kSidebandLengthUnits{.shift = 0, .width = 26};  // of 8 bytes

// Sideband blocks, in bank 0, and the inputs' destination registers in the top-level block.
constexpr uint32_t SidebandOutput(unsigned unit) { return 0x1C140 + 0xA4 * unit; }
constexpr uint32_t SidebandInput(unsigned unit) { return 0x1C19C + 0xA4 * unit; }
constexpr uint32_t SidebandDestination(unsigned unit) { return 0x48C + 4 * unit; }
inline constexpr uint32_t kStreamSize = 0x2C;  // and the SDP word's low half, read
inline constexpr uint32_t kSdpHigh = 0x30;
inline constexpr base::Field kStreamSizeUnits{.shift = 0, .width = 24};  // of 16 bytes
inline constexpr base::Field kSlotOutput{.shift = 3, .width = 3};
inline constexpr base::Field kSlotId{.shift = 6, .width = 8};
inline constexpr unsigned kFirstOutputBit = 4;

// A pair of values in one register.
inline constexpr base::Field kLowHalf13{.shift = 0, .width = 13};
inline constexpr base::Field kHighHalf13{.shift = 16, .width = 13};
inline constexpr base::Field kLowHalf14{.shift = 0, .width = 14};
inline constexpr base::Field kHighHalf14{.shift = 16, .width = 14};

/// Pixels as one part hands them to the next.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 0;
  std::function<uint16_t(uint32_t x, uint32_t y)> pixel;
  /// Where the picture is a window of pixels that lie in memory, as a rendered frame and its crops
  /// are, pixel (x, y) is rows[y * row_pixels + x], the same as `pixel` gives; otherwise null.
  std::shared_ptr<const uint16_t> rows;
  size_t row_pixels = 0;

  /// The frame's first `width` pixels of its first `lines` lines.
  static Picture Of(const SensorFrame& frame, uint32_t width, uint32_t lines);
  /// Pixels x0 to x0 + out.size() - 1 of row y, into `out`.
  void Row(uint32_t y, uint32_t x0, std::span<uint16_t> out) const;
};

/// A write channel as the front end latched it.
struct Channel {
  uint32_t dma = 0;
  uint32_t set = 0;
  bool ok = false;  // false: recorded as a fault, writes nothing
  PixelLayout layout{};
  uint64_t address = 0;
  uint32_t stride = 0;
  uint32_t offset_x = 0, offset_y = 0;
  uint32_t width = 0, height = 0;
  uint32_t region_x = 0, region_y = 0, region_width = 0, region_height = 0;

  /// The picture's part that it writes: columns and rows from the region's origin.
  uint32_t Columns(const Picture& picture) const;
  uint32_t Rows(const Picture& picture) const;
};

/// A FEP's programming, from its bank.
struct Fep {
  bool crop = false;
  bool bin = false;
  bool thumbnail = false;
  uint32_t crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0;
  uint32_t thumbnail_in_width = 0, thumbnail_in_height = 0;
  uint32_t thumbnail_width = 0, thumbnail_height = 0;

  static Fep Read(const RegisterBank& bank, unsigned fep);
  Picture Cropped(const Picture& picture) const;
  /// Cropped, then binned: what its output DMA takes.
  Picture Output(const Picture& picture) const;
  /// From the cropped picture.
  Picture Thumbnail(const Picture& cropped) const;
};

}  // namespace sim::front_end
