// Register lists of our own for the IMX405 and IMX505, whose makers' lists are not given: a mode's
// list opens with the registers that set up the mode (coarse integration, frame and line length,
// readout window, output size, the second readout's frame length, binning, a digital crop where
// the mode has one) and fills the rest of its length with manufacturer registers of our own; a
// common list holds only such registers. Lists are built at compile time to their given lengths.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "irisk/bases/image_sensor_records.h"

namespace irisk::imx405 {

template <size_t kCount>
using RegisterList = std::array<sRegPair, kCount>;

/// A mode of the family: 1.02 GHz pixel rate, a 12 MHz input clock (1.056 GHz / 4 / 22), RAW10,
/// black level 16, settle time 5, two lanes; `binned` is 2x2.
constexpr sCImageSensorConfig FamilyMode(uint32_t sensorId, uint16_t width, uint16_t height,
                                         bool binned, uint16_t maxFps, uint16_t minFps,
                                         uint16_t lineLength, uint32_t frameLength, uint16_t x,
                                         uint16_t y, uint32_t index) {
  return {.sensorId = sensorId,
          .width = width,
          .height = height,
          .binH = binned ? uint8_t{1} : uint8_t{0},
          .binV = binned ? uint8_t{1} : uint8_t{0},
          .gain = 256,
          .maxFrameRate = maxFps,
          .minFrameRate = minFps,
          .lineLength = lineLength,
          .hdrInfo = 0,
          .frameLength = frameLength,
          .pixelRate = 1020000000,
          .settingsIndex = index,
          .blackLevel = 16,
          .settleTime = 5,
          .reserved = 0,
          .lanes = 1,
          .xOffset = x,
          .yOffset = y,
          .clockConfig = 0x01000416,
          .pixelFormat = 1};
}

/// What a mode list programs.
struct sModeListSpec {
  const sCImageSensorConfig* mode;
  uint32_t windowY;     // the window's first line in the array
  bool sifr;            // both frames stacked in the mode's height
  uint16_t digitalX;    // a digital crop to program, 0 for none
  uint16_t fillerBase;  // the first manufacturer register of the list's tail
  uint32_t seed;        // what the tail's values start from
};

template <size_t kCount>
constexpr RegisterList<kCount> ModeList(const sModeListSpec& spec) {
  const sCImageSensorConfig& m = *spec.mode;
  const uint32_t lines = m.binV != 0 ? m.height * 2u : m.height >> (spec.sifr ? 1 : 0);
  const uint32_t y = spec.windowY;
  const uint32_t first = y & 0xFFF0u;
  const uint32_t last = ((lines + y + 7u) & 0x7FFF0u) | 7u;
  const uint32_t outputHeight = m.binV != 0 ? m.height : lines;
  const uint32_t sifrLines = spec.sifr ? m.frameLength : 0;
  RegisterList<kCount> list{};
  size_t n = 0;
  const auto put = [&](uint16_t reg, uint32_t value) {
    list[n++] = {reg, static_cast<uint16_t>(value & 0xFF)};
  };
  put(0x0149, 0);  // analog gain 1x
  put(0x014E, 0);  // coarse integration 4 lines
  put(0x014F, 4);
  put(0x0156, m.frameLength >> 8);
  put(0x0157, m.frameLength);
  put(0x015A, m.lineLength >> 8);
  put(0x015B, m.lineLength);
  for (uint16_t pair : {uint16_t{0x0160}, uint16_t{0x0164}}) {  // the readout window, twice
    put(pair, first >> 8);
    put(pair + 1, first);
    put(pair + 2, last >> 8);
    put(pair + 3, last);
  }
  put(0x0176, 0);
  put(0x0177, m.binV != 0 ? (y & 0xF) >> 1 : y & 0xF);
  put(0x0178, m.width >> 8);  // output size
  put(0x0179, m.width);
  put(0x017A, outputHeight >> 8);
  put(0x017B, outputHeight);
  put(0x018D, sifrLines >> 16);  // the second readout's frame length
  put(0x018E, sifrLines >> 8);
  put(0x018F, sifrLines);
  put(0x0190, m.binH != 0 ? 0x22 : 0x11);  // binning
  if (spec.digitalX != 0) {
    put(0x0172, spec.digitalX >> 8);
    put(0x0173, spec.digitalX);
  }
  for (uint16_t i = 0; n < kCount; ++i) {
    put(static_cast<uint16_t>(spec.fillerBase + i), spec.seed + i * 7u);
  }
  return list;
}

/// `kCount` manufacturer registers of our own from `base`.
template <size_t kCount>
constexpr RegisterList<kCount> FillerList(uint16_t base, uint32_t seed) {
  RegisterList<kCount> list{};
  for (size_t i = 0; i < kCount; ++i) {
    list[i] = {static_cast<uint16_t>(base + i), static_cast<uint16_t>((seed + i * 13u) & 0xFF)};
  }
  return list;
}

template <size_t kCount>
constexpr sCfgRegSetting ListEntry(const RegisterList<kCount>& list) {
  return {list.data(), static_cast<uint32_t>(kCount), 0, "null"};
}

}  // namespace irisk::imx405
