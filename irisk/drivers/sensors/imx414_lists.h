// The register lists of the IMX414 and IMX514 that this firmware supplies itself: a mode list sets
// the mode's frame and line lengths, readout start, binning, output size and second readout after
// the access-code writes; the start-up, clock, link and pattern lists carry our own values for
// the registers of their role. The sensors' makers leave every value of these lists to us.

#pragma once

#include <array>
#include <cstdint>

#include "irisk/abi/sensor_imx414.h"
#include "irisk/bases/image_sensor_records.h"

namespace irisk::imx414 {

/// What a mode list programs.
struct sModeValues {
  uint32_t frameLength;
  uint16_t lineLength;
  uint16_t x;
  uint16_t y;
  uint8_t binH;
  uint8_t binV;
  uint16_t width;
  uint16_t height;  // of one readout
  bool sifr;        // two readouts per frame
  uint8_t variant;  // which sample's list: written to a register of the manufacturer range
};

inline constexpr uint32_t kModeListEntries = 21;
inline constexpr uint16_t kVariantRegister = 0x3100;

using ModeList = std::array<sRegPair, kModeListEntries>;

constexpr ModeList MakeModeList(const sModeValues& m) {
  return {{
      {kUnlock[0].address, kUnlock[0].value},
      {kUnlock[1].address, kUnlock[1].value},
      {kUnlock[2].address, kUnlock[2].value},
      {kVariantRegister, m.variant},
      {kFrameLength, static_cast<uint16_t>(m.frameLength >> 16 & 0xFF)},
      {kFrameLength + 1, static_cast<uint16_t>(m.frameLength >> 8 & 0xFF)},
      {kFrameLength + 2, static_cast<uint16_t>(m.frameLength & 0xFF)},
      {kLineLength, static_cast<uint16_t>(m.lineLength >> 8)},
      {kLineLength + 1, static_cast<uint16_t>(m.lineLength & 0xFF)},
      {kStartX, static_cast<uint16_t>(m.x >> 8)},
      {kStartX + 1, static_cast<uint16_t>(m.x & 0xFF)},
      {kStartY, static_cast<uint16_t>(m.y >> 8)},
      {kStartY + 1, static_cast<uint16_t>(m.y & 0xFF)},
      {kBinningH, m.binH},
      {kBinningV, m.binV},
      {kOutputWidth, static_cast<uint16_t>(m.width >> 8)},
      {kOutputWidth + 1, static_cast<uint16_t>(m.width & 0xFF)},
      {kOutputHeight, static_cast<uint16_t>(m.height >> 8)},
      {kOutputHeight + 1, static_cast<uint16_t>(m.height & 0xFF)},
      {kSecondReadout, static_cast<uint16_t>(m.sifr ? 4 : 0)},
      {kModeSelect, 0},
  }};
}

}  // namespace irisk::imx414
