// The IMX403's built-in tables: its nine modes and the Yq627 boards' six, their readout positions
// and fine integration, and the register lists of each sample kind.
//
// The bulk of a register list (the analogue and timing settings) is the sensor maker's and is not
// carried here. Our lists have the lengths of the maker's and keep what the driver and the rest of
// the system read back from them: each mode list programs the frame and line length, the readout
// rows (which the driver reads back after start-up), the output size, the default link rate and
// timing registers of its own, and closes with the maker's three writes; the Yq627 mode lists set
// the lane setting, their link rate and the rate override instead. The common lists hold only
// manufacturer registers of our own.

#include "irisk/drivers/sensors/CImageSensorIMX403Tables.h"

#include <array>
#include <cstddef>
#include <utility>

#include "irisk/drivers/sensors/register_lists.h"

namespace irisk::imx403_tables {
namespace {

constexpr uint32_t kPixelRate = 1020000000;  // Hz
// Sensor clock = 1 056 MHz / 4 / 30 with the clock source 1.
constexpr uint32_t kClockConfig = 0x0100041E;
constexpr uint16_t kPedestal = 16;
constexpr uint8_t kSettleTime = 5;
constexpr uint32_t kRaw10 = 1;

/// What differs between the modes of a table.
struct sModeRow {
  uint16_t width;
  uint16_t height;
  uint8_t binned;  // 2 x 2
  uint16_t maxRate;
  uint16_t minRate;
  uint16_t lineLength;
  uint32_t frameLength;
  uint16_t xOffset;
  uint16_t yOffset;  // row in bits 4-15, crop rows in bits 0-3
};

constexpr sCImageSensorConfig Record(const sModeRow& row, uint32_t mode, uint32_t lanes) {
  return {.sensorId = CImageSensorIMX403::kSensorId,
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
          .pixelRate = kPixelRate,
          .settingsIndex = mode,
          .blackLevel = kPedestal,
          .settleTime = kSettleTime,
          .reserved = 0,
          .lanes = lanes,
          .xOffset = row.xOffset,
          .yOffset = row.yOffset,
          .clockConfig = kClockConfig,
          .pixelFormat = kRaw10};
}

template <size_t kCount, size_t... kIndex>
constexpr std::array<sCImageSensorConfig, kCount> Table(const sModeRow (&rows)[kCount],
                                                        uint32_t lanes,
                                                        std::index_sequence<kIndex...>) {
  return {Record(rows[kIndex], kIndex, lanes)...};
}

constexpr sModeRow kRows[CImageSensorIMX403::kModes] = {
    {4224, 3176, 0, 15357, 256, 2532, 6716, 0, 0},    // 59.99 fps
    {4224, 6336, 0, 7672, 256, 2532, 13428, 0, 4},    // SIFR, 29.97 fps
    {4224, 2376, 0, 15357, 256, 2532, 6716, 0, 400},  //
    {4224, 3176, 0, 7677, 512, 5936, 5728, 0, 0},     // 29.99 fps
    {2112, 1188, 1, 61437, 256, 2476, 1716, 0, 400},  // 239.99 fps
    {4224, 2376, 0, 30717, 256, 2532, 3358, 0, 400},  // 119.99 fps
    {2112, 1588, 1, 15357, 256, 2476, 6868, 0, 0},    //
    {4224, 6048, 0, 7672, 256, 2532, 13428, 0, 76},   // SIFR
    {4032, 3024, 0, 15357, 256, 2532, 6716, 0, 80},   //
};
constexpr sModeRow kYq627Rows[kYq627Modes] = {
    {4224, 3176, 0, 15357, 256, 4940, 4724, 0, 0},      // 59.99 fps
    {2496, 2496, 0, 23032, 512, 3000, 3780, 848, 336},  // 89.97 fps
    {1248, 1248, 1, 23037, 256, 2476, 4578, 864, 336},  // 89.99 fps
    {2656, 2272, 0, 7933, 512, 3100, 10614, 784, 448},  // 30.99 fps
    {2400, 2216, 0, 23104, 512, 3100, 3636, 912, 480},  // 90.25 fps
    {1328, 1136, 1, 23104, 256, 2476, 4564, 784, 448},  // 90.25 fps
};

constexpr auto kModeTable = Table(kRows, 2, std::make_index_sequence<CImageSensorIMX403::kModes>());
constexpr auto kYq627ModeTable = Table(kYq627Rows, 1, std::make_index_sequence<kYq627Modes>());

// Register lists.

template <size_t kCount>
using List = std::array<sRegPair, kCount>;

/// What a mode list programs besides its timing fillers.
struct sListSpec {
  const sCImageSensorConfig* mode;
  bool sifr;        // the mode's output stacks two readouts
  uint16_t cropX;   // a digital crop of columns, 0 for none
  bool yq627;       // the Yq627 form
  uint16_t filler;  // the first timing register of our own
  uint8_t seed;     // what their values start from
};

template <size_t kCount>
constexpr List<kCount> ModeList(const sListSpec& spec) {
  const sCImageSensorConfig& m = *spec.mode;
  // The full readout in sensor rows, as the driver computes it again for the window registers.
  const uint32_t rows = m.binV != 0 ? m.height * 2u : uint32_t{m.height} >> (spec.sifr ? 1 : 0);
  const uint32_t start = m.yOffset & 0xFFF0u;
  const uint32_t end = ((rows + m.yOffset + 7u) & 0x7FFF0u) | 7u;
  const uint32_t outputRows = m.binV != 0 ? m.height : rows;
  List<kCount> list{};
  size_t n = 0;
  const auto put = [&](uint16_t reg, uint32_t value) {
    list[n++] = {reg, static_cast<uint16_t>(value & 0xFF)};
  };
  put(0x0156, m.frameLength >> 8);
  put(0x0157, m.frameLength);
  put(0x015A, m.lineLength >> 8);
  put(0x015B, m.lineLength);
  for (uint16_t pair : {uint16_t{0x0160}, uint16_t{0x0164}}) {
    put(pair, start >> 8);
    put(pair + 1, start);
    put(pair + 2, end >> 8);
    put(pair + 3, end);
  }
  put(0x0178, m.width >> 8);
  put(0x0179, m.width);
  put(0x017A, outputRows >> 8);
  put(0x017B, outputRows);
  if (spec.cropX != 0) {
    put(0x0175, spec.cropX);
    put(0x0177, 0);
  }
  if (spec.yq627) {
    put(0x0511, 0x82);
    put(0x0528, 0x80);
    put(0x0529, 0xE8);
    put(0x0550, 1);
  } else {
    put(0x0528, 0x9A);
    put(0x0529, 0x4C);
  }
  const size_t closing = spec.yq627 ? 0 : 3;
  for (uint16_t i = 0; n < kCount - closing; ++i) {
    put(static_cast<uint16_t>(spec.filler + i), spec.seed + i * 11u);
  }
  if (!spec.yq627) {
    put(0x0149, 0);
    put(0x0124, 0x18);
    put(0x0304, 2);
  }
  return list;
}

template <size_t kCount>
constexpr List<kCount> Production(uint32_t mode, uint16_t filler, uint8_t seed) {
  return ModeList<kCount>({.mode = &kModeTable[mode],
                           .sifr = mode == 1 || mode == 7,
                           .cropX = static_cast<uint16_t>(mode == 8 ? 96 : 0),
                           .yq627 = false,
                           .filler = filler,
                           .seed = seed});
}

template <size_t kCount>
constexpr List<kCount> Yq627(uint32_t mode, uint16_t filler, uint8_t seed) {
  return ModeList<kCount>({.mode = &kYq627ModeTable[mode],
                           .sifr = false,
                           .cropX = 0,
                           .yq627 = true,
                           .filler = filler,
                           .seed = seed});
}

/// The mode lists of one table: modes 0-6 and 8 of the given lengths (mode 7 shares mode 1's).
template <size_t kMode, size_t kLast>
struct ModeLists {
  List<kMode> m0, m1, m2, m3, m4, m5, m6;
  List<kLast> m8;
};

template <size_t kMode, size_t kLast>
constexpr ModeLists<kMode, kLast> ProductionLists(uint16_t filler, uint8_t seed) {
  return {Production<kMode>(0, filler, seed),     Production<kMode>(1, filler, seed + 1),
          Production<kMode>(2, filler, seed + 2), Production<kMode>(3, filler, seed + 3),
          Production<kMode>(4, filler, seed + 4), Production<kMode>(5, filler, seed + 5),
          Production<kMode>(6, filler, seed + 6), Production<kLast>(8, filler, seed + 8)};
}

template <size_t kMode, size_t kLast, size_t kCommon>
constexpr std::array<sCfgRegSetting, kListEntries> Entries(const ModeLists<kMode, kLast>& lists,
                                                           const List<kCommon>& common) {
  using imx405::ListEntry;
  return {ListEntry(lists.m0), ListEntry(lists.m1), ListEntry(lists.m2), ListEntry(lists.m3),
          ListEntry(lists.m4), ListEntry(lists.m5), ListEntry(lists.m6), ListEntry(lists.m1),
          ListEntry(lists.m8), ListEntry(common)};
}

constexpr auto kProductionModes = ProductionLists<49, 51>(0x0380, 0x21);
constexpr auto kTnModes = ProductionLists<44, 46>(0x0380, 0x41);
constexpr auto kTyModes = ProductionLists<53, 55>(0x0380, 0x61);

constexpr auto kCommon466 = imx405::FillerList<466>(0x4000, 0x13);
constexpr auto kCommon475 = imx405::FillerList<475>(0x4400, 0x27);
constexpr auto kCommonTn = imx405::FillerList<240>(0x4800, 0x35);
constexpr auto kCommonTy = imx405::FillerList<231>(0x4A00, 0x49);
constexpr auto kYq627CommonTn = imx405::FillerList<245>(0x4C00, 0x53);
constexpr auto kYq627CommonTy = imx405::FillerList<245>(0x4E00, 0x67);

constexpr auto kProductionEntries = Entries(kProductionModes, kCommon475);
constexpr auto kTnEntries = Entries(kTnModes, kCommonTn);
constexpr auto kTyEntries = Entries(kTyModes, kCommonTy);

/// The Yq627 mode lists: 40, 40, 40, 40, 41 and 42 pairs.
struct Yq627Lists {
  List<40> m0, m1, m2, m3;
  List<41> m4;
  List<42> m5;
};

constexpr Yq627Lists Yq627ListsOf(uint8_t seed) {
  return {Yq627<40>(0, 0x0380, seed),     Yq627<40>(1, 0x0380, seed + 1),
          Yq627<40>(2, 0x0380, seed + 2), Yq627<40>(3, 0x0380, seed + 3),
          Yq627<41>(4, 0x0380, seed + 4), Yq627<42>(5, 0x0380, seed + 5)};
}

constexpr auto kYq627Tn = Yq627ListsOf(0x71);
constexpr auto kYq627Ty = Yq627ListsOf(0x91);

}  // namespace

const sCImageSensorConfig _IMX403_Configs[CImageSensorIMX403::kModes] = {
    kModeTable[0], kModeTable[1], kModeTable[2], kModeTable[3], kModeTable[4],
    kModeTable[5], kModeTable[6], kModeTable[7], kModeTable[8],
};

const CImageSensorIMX403::sReadoutPosition _IMX403_Readout_Position[CImageSensorIMX403::kModes] = {
    {0, 4223, 0, 3175, 0, 0}, {0, 4223, 0, 3175, 0, 4},   {0, 4223, 400, 2775, 0, 0},
    {0, 4223, 0, 3175, 0, 0}, {0, 4223, 400, 2775, 0, 0}, {0, 4223, 400, 2775, 0, 0},
    {0, 4223, 0, 3175, 0, 0}, {0, 4223, 64, 3111, 0, 12}, {0, 4223, 80, 3111, 96, 0},
};

const uint32_t kFineIntegration[CImageSensorIMX403::kModes] = {6496, 6496, 6496, 0,   6456,
                                                               6496, 6456, 6456, 6496};

const sCImageSensorConfig _IMX403Yq627_Configs[kYq627Modes] = {
    kYq627ModeTable[0], kYq627ModeTable[1], kYq627ModeTable[2],
    kYq627ModeTable[3], kYq627ModeTable[4], kYq627ModeTable[5],
};

const CImageSensorIMX403::sReadoutPosition _IMX403Yq627_Readout_Position[kYq627Modes] = {
    {0, 4223, 0, 3175, 0, 0},     {336, 2839, 336, 2839, 0, 0}, {432, 1679, 336, 2839, 0, 0},
    {784, 3439, 448, 2727, 0, 0}, {480, 2695, 480, 2695, 0, 0}, {448, 2727, 448, 2727, 0, 0},
};

const sCfgRegSetting kCommonProduction = imx405::ListEntry(kCommon466);

const sCfgRegSetting _sSensorRegCfgIMX403_Ptrs[kListEntries] = {
    kProductionEntries[0], kProductionEntries[1], kProductionEntries[2], kProductionEntries[3],
    kProductionEntries[4], kProductionEntries[5], kProductionEntries[6], kProductionEntries[7],
    kProductionEntries[8], kProductionEntries[9],
};
const sCfgRegSetting _sSensorRegCfgIMX403_ES2_TN_Ptrs[kListEntries] = {
    kTnEntries[0], kTnEntries[1], kTnEntries[2], kTnEntries[3], kTnEntries[4],
    kTnEntries[5], kTnEntries[6], kTnEntries[7], kTnEntries[8], kTnEntries[9],
};
const sCfgRegSetting _sSensorRegCfgIMX403_ES2_TY_Ptrs[kListEntries] = {
    kTyEntries[0], kTyEntries[1], kTyEntries[2], kTyEntries[3], kTyEntries[4],
    kTyEntries[5], kTyEntries[6], kTyEntries[7], kTyEntries[8], kTyEntries[9],
};

const sCfgRegSetting _sSensorRegCfgIMX403Yq627_TN_Ptrs[kYq627ListEntries] = {
    imx405::ListEntry(kYq627Tn.m0),    imx405::ListEntry(kYq627Tn.m1),
    imx405::ListEntry(kYq627Tn.m2),    imx405::ListEntry(kYq627Tn.m3),
    imx405::ListEntry(kYq627Tn.m4),    imx405::ListEntry(kYq627Tn.m5),
    imx405::ListEntry(kYq627CommonTn),
};
const sCfgRegSetting _sSensorRegCfgIMX403Yq627_TY_Ptrs[kYq627ListEntries] = {
    imx405::ListEntry(kYq627Ty.m0),    imx405::ListEntry(kYq627Ty.m1),
    imx405::ListEntry(kYq627Ty.m2),    imx405::ListEntry(kYq627Ty.m3),
    imx405::ListEntry(kYq627Ty.m4),    imx405::ListEntry(kYq627Ty.m5),
    imx405::ListEntry(kYq627CommonTy),
};

const uint16_t kLinkStartList[10] = {
    0x051D, 0x00, 0x052C, 0x21, 0x0524, 0x01, 0x0500, 0x01, 0x0510, 0x01,
};

}  // namespace irisk::imx403_tables
