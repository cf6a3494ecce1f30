// The IMX343's built-in tables, for its driver and the family's members: the three mode tables
// (nine records each), the readout windows and the register table sets.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "irisk/abi/sensor_imx343.h"
#include "irisk/drivers/sensors/CImageSensorIMX343.h"

namespace irisk::imx343_tables {

/// Revision 2 and later, pixel-frequency selection 1 (801.6 MHz).
const sCImageSensorConfig* PixFreq1Table();
/// Revision 2 and later, any other selection (792 MHz).
const sCImageSensorConfig* PixFreq0Table();
/// Revision 1 (801.6 MHz).
const sCImageSensorConfig* Revision1Table();

/// A mode's readout window in sensor rows and columns, and the digital crop inside it.
struct sReadoutWindow {
  uint16_t xStart;
  uint16_t xEnd;
  uint16_t yStart;
  uint16_t yEnd;
  uint16_t cropX;
  uint16_t cropY;
};

// The records' common fields, and what differs between the modes of a table: the members'
// tables are built from the same rows.
inline constexpr uint32_t kClockPixFreq1 = 801600000;  // Hz, also revision 1
inline constexpr uint32_t kClockPixFreq0 = 792000000;  // Hz, the "_198" tables
inline constexpr uint16_t kBlackPedestal = 16;
inline constexpr uint32_t kLaneSetting = 2;
// Flash clock = 1 056 MHz / B / A with the clock source 1.
inline constexpr uint32_t kFlashDividerA = 30;
inline constexpr uint32_t kFlashDividerB = 4;
inline constexpr uint32_t kClockSource = 1;
inline constexpr uint32_t kClockConfig = kClockSource << 24 | kFlashDividerB << 8 | kFlashDividerA;
inline constexpr uint32_t kRaw10 = 1;

/// What differs between the modes of one table.
struct sModeRow {
  uint16_t width;
  uint16_t height;
  uint8_t binned;    // 2 x 2
  uint16_t maxRate;  // 8.8 frames per second
  uint16_t minRate;
  uint16_t lineLength;
  uint32_t frameLength;
  uint16_t xOffset;
  uint16_t yOffset;
};

constexpr sCImageSensorConfig Record(const sModeRow& row, uint32_t mode, uint32_t clock,
                                     uint32_t sensorId = CImageSensorIMX343::kSensorId) {
  return {.sensorId = sensorId,
          .width = row.width,
          .height = row.height,
          .binH = row.binned,
          .binV = row.binned,
          .gain = 256,
          .maxFrameRate = row.maxRate,
          .minFrameRate = row.minRate,
          .lineLength = row.lineLength,
          .hdrInfo = 0,
          .frameLength = row.frameLength,
          .pixelRate = clock,
          .settingsIndex = mode,
          .blackLevel = kBlackPedestal,
          .settleTime = 0,
          .reserved = 0,
          .lanes = kLaneSetting,
          .xOffset = row.xOffset,
          .yOffset = row.yOffset,
          .clockConfig = kClockConfig,
          .pixelFormat = kRaw10};
}

template <size_t kCount, size_t... kIndex>
constexpr std::array<sCImageSensorConfig, kCount> Table(const sModeRow (&rows)[kCount],
                                                        uint32_t clock, uint32_t sensorId,
                                                        std::index_sequence<kIndex...>) {
  return {Record(rows[kIndex], kIndex, clock, sensorId)...};
}

/// A table whose register-list index is the mode.
template <size_t kCount>
constexpr auto Table(const sModeRow (&rows)[kCount], uint32_t clock,
                     uint32_t sensorId = CImageSensorIMX343::kSensorId) {
  return Table(rows, clock, sensorId, std::make_index_sequence<kCount>());
}

// Rates: 3, 5 and 6 fps minimum (768, 1280, 1536).
inline constexpr sModeRow kPixFreq1Rows[CImageSensorIMX343::kModes] = {
    {4224, 3024, 0, 0x3C02, 768, 4128, 3236, 0, 0},     // 60.008 fps
    {4032, 3024, 0, 0x3C02, 768, 4128, 3236, 96, 0},    //
    {4224, 2376, 0, 0x3C02, 768, 4128, 3236, 0, 324},   //
    {2112, 1188, 1, 0xEFE1, 1536, 2216, 1508, 0, 322},  // 239.879 fps
    {4224, 2376, 0, 0x780F, 1280, 2592, 2576, 0, 324},  // 120.059 fps
    {4224, 2376, 0, 0x7805, 1280, 2496, 2676, 0, 324},  // 120.020 fps
    {4032, 3024, 0, 0x1E02, 768, 4128, 6472, 96, 0},    // 30.008 fps
    {4224, 2376, 0, 0x3C0F, 1280, 2496, 5352, 0, 324},  // 60.059 fps
    {2112, 1512, 1, 0x3C02, 1536, 2216, 6028, 0, 0},    // 60.008 fps
};
inline constexpr sModeRow kPixFreq0Rows[CImageSensorIMX343::kModes] = {
    {4224, 3024, 0, 0x3BFD, 768, 4128, 3198, 0, 0},     // 59.988 fps
    {4032, 3024, 0, 0x3BFD, 768, 4128, 3198, 96, 0},    //
    {4224, 2376, 0, 0x3BFD, 768, 4128, 3198, 0, 324},   //
    {2112, 1188, 1, 0xF030, 1536, 2216, 1488, 0, 322},  // 240.188 fps
    {4224, 2376, 0, 0x781C, 1280, 2592, 2544, 0, 324},  // 120.109 fps
    {4224, 2376, 0, 0x7805, 1280, 2496, 2644, 0, 324},  // 120.020 fps
    {4032, 3024, 0, 0x1DFD, 768, 4128, 6396, 96, 0},    // 29.988 fps
    {4224, 2376, 0, 0x3C02, 1280, 2496, 5288, 0, 324},  // 60.008 fps
    {2112, 1512, 1, 0x3C02, 1536, 2216, 5956, 0, 0},    // 60.008 fps
};
inline constexpr sModeRow kRevision1Rows[CImageSensorIMX343::kModes] = {
    {4224, 3024, 0, 0x3BF0, 768, 4192, 3184, 0, 0},     // 59.938 fps
    {4032, 3024, 0, 0x3BF0, 768, 4192, 3184, 96, 0},    //
    {4224, 2376, 0, 0x3BF0, 768, 4192, 3184, 0, 324},   //
    {2112, 1188, 1, 0xEFC2, 1536, 2216, 1504, 0, 322},  // 239.758 fps
    {4224, 2376, 0, 0x77E1, 1280, 2592, 2576, 0, 324},  // 119.879 fps
    {4224, 2376, 0, 0x77E1, 1280, 2496, 2676, 0, 324},  // 119.879 fps
    {4032, 3024, 0, 0x1DF8, 768, 4128, 6472, 96, 0},    // 29.969 fps
    {4224, 2376, 0, 0x3BF0, 1280, 2496, 5352, 0, 324},  // 59.938 fps
    {2112, 1512, 1, 0x3BF0, 1536, 2216, 5956, 0, 0},    // 59.938 fps
};

// Readout windows: x start, x end, y start, y end, digital crop x, digital crop y.
inline constexpr sReadoutWindow kReadoutWindows[CImageSensorIMX343::kModes] = {
    {0, 4223, 0, 3023, 0, 0},   {96, 4127, 0, 3023, 0, 0},  {0, 4223, 324, 2699, 0, 0},
    {0, 4223, 320, 2699, 0, 2}, {0, 4223, 324, 2699, 0, 4}, {0, 4223, 324, 2699, 0, 4},
    {96, 4127, 0, 3023, 0, 0},  {0, 4223, 324, 2699, 0, 4}, {0, 4223, 0, 3023, 0, 0},
};

// Our register lists.
/// Entries of each of our mode lists.
inline constexpr size_t kModeListEntries = 31;
using ModeList = std::array<sRegPair, kModeListEntries>;

constexpr uint16_t High(uint32_t value) { return static_cast<uint16_t>(value >> 8 & 0xFF); }
constexpr uint16_t Low(uint32_t value) { return static_cast<uint16_t>(value & 0xFF); }

/// A mode's list: the integration, frame length and line length (in the sensor's half-clock
/// units), the readout window, the output size, the binning, and the maker's closing writes.
constexpr ModeList List(const sCImageSensorConfig& c, const sReadoutWindow& w) {
  const uint32_t integration = c.frameLength / 2 + 2;
  const uint32_t lineUnits = 2u * c.lineLength;
  const uint16_t bin = c.binH != 0 ? 1 : 0;
  return {{
      {0x014E, High(integration)},
      {0x014F, Low(integration)},
      {0x0156, High(c.frameLength)},
      {0x0157, Low(c.frameLength)},
      {0x015A, High(lineUnits)},
      {0x015B, Low(lineUnits)},
      {0x015C, High(w.xStart)},
      {0x015D, Low(w.xStart)},
      {0x015E, High(w.xEnd)},
      {0x015F, Low(w.xEnd)},
      {0x0160, High(w.yStart)},
      {0x0161, Low(w.yStart)},
      {0x0162, High(w.yEnd)},
      {0x0163, Low(w.yEnd)},
      {0x0164, High(w.yStart)},
      {0x0165, Low(w.yStart)},
      {0x0166, High(w.yEnd)},
      {0x0167, Low(w.yEnd)},
      {0x0178, High(c.width)},
      {0x0179, Low(c.width)},
      {0x017A, High(c.height)},
      {0x017B, Low(c.height)},
      {0x0174, 0x00},
      {0x0175, bin},
      {0x0176, 0x00},
      {0x0177, bin},
      {0x0111, 0x01},
      {0x0552, 0x12},
      {0x0133, 0x01},
      {0x036A, 0x0C},
      {0x036B, 0x22},
  }};
}

template <size_t kCount, size_t... kIndex>
constexpr std::array<ModeList, kCount> Lists(const std::array<sCImageSensorConfig, kCount>& table,
                                             const sReadoutWindow (&windows)[kCount],
                                             std::index_sequence<kIndex...>) {
  return {List(table[kIndex], windows[kIndex])...};
}

/// One list per mode of `table`, with the readout windows of the same modes.
template <size_t kCount>
constexpr auto Lists(const std::array<sCImageSensorConfig, kCount>& table,
                     const sReadoutWindow (&windows)[kCount]) {
  return Lists(table, windows, std::make_index_sequence<kCount>());
}

// The initial list: the access codes, then the output format (RAW10) and the lane count.
inline constexpr sRegPair kInitialList[] = {
    {imx343::kAccessCodes[0].address, imx343::kAccessCodes[0].value},
    {imx343::kAccessCodes[1].address, imx343::kAccessCodes[1].value},
    {imx343::kAccessCodes[2].address, imx343::kAccessCodes[2].value},
    {imx343::kAccessCodes[3].address, imx343::kAccessCodes[3].value},
    {0x0112, 0x0A},
    {0x0113, 0x0A},
    {0x0114, kLaneSetting},
};

constexpr sCfgRegSetting Row(const ModeList& list) {
  return {.list = list.data(), .count = kModeListEntries, .reserved = 0, .name = "null"};
}
inline constexpr sCfgRegSetting kInitialRow = {
    .list = kInitialList, .count = std::size(kInitialList), .reserved = 0, .name = "null"};

// One set per module family and revision; the "_198" sets go with the 792 MHz table.
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZVPtrs;
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZV_ES2_Ptrs;
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZV_ES2_198_Ptrs;
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZQPtrs;
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZQE_Ptrs;
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZQF_Ptrs;
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZQE_198_Ptrs;
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZQF_198_Ptrs;

}  // namespace irisk::imx343_tables
