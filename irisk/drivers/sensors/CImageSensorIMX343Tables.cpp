// The IMX343's built-in tables: its three mode tables, the readout windows, and the register table
// sets of its module families and revisions with their patch lists.
//
// The bulk of a vendor register list (the analogue and timing settings) is the sensor maker's
// and is not carried here. Our lists keep what the driver and the rest of the system read back
// from them: the access codes at the head of every initial list, and in every mode list the
// integration, frame and line lengths, the readout window, the output size and the binning, in
// the order the mode lists have them, closed by the same five writes as the maker's lists.

#include "irisk/drivers/sensors/CImageSensorIMX343Tables.h"

#include <array>
#include <iterator>

#include "irisk/abi/sensor_imx343.h"
#include "irisk/drivers/sensors/CImageSensorIMX343.h"

namespace irisk {
namespace imx343_tables {
namespace {

constexpr uint32_t kClockPixFreq1 = 801600000;  // Hz, also revision 1
constexpr uint32_t kClockPixFreq0 = 792000000;  // Hz, the "_198" tables
constexpr uint16_t kBlackPedestal = 16;
constexpr uint32_t kLaneSetting = 2;
// Flash clock = 1 056 MHz / B / A with the clock source 1.
constexpr uint32_t kFlashDividerA = 30;
constexpr uint32_t kFlashDividerB = 4;
constexpr uint32_t kClockSource = 1;
constexpr uint32_t kClockConfig = kClockSource << 24 | kFlashDividerB << 8 | kFlashDividerA;
constexpr uint32_t kRaw10 = 1;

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

constexpr sCImageSensorConfig Record(const sModeRow& row, uint32_t mode, uint32_t clock) {
  return {.sensorId = CImageSensorIMX343::kSensorId,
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

template <size_t... kIndex>
constexpr std::array<sCImageSensorConfig, CImageSensorIMX343::kModes> Table(
    const sModeRow (&rows)[CImageSensorIMX343::kModes], uint32_t clock,
    std::index_sequence<kIndex...>) {
  return {Record(rows[kIndex], kIndex, clock)...};
}

constexpr auto Table(const sModeRow (&rows)[CImageSensorIMX343::kModes], uint32_t clock) {
  return Table(rows, clock, std::make_index_sequence<CImageSensorIMX343::kModes>());
}

// Rates: 3, 5 and 6 fps minimum (768, 1280, 1536).
constexpr sModeRow kPixFreq1Rows[CImageSensorIMX343::kModes] = {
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
constexpr sModeRow kPixFreq0Rows[CImageSensorIMX343::kModes] = {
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
constexpr sModeRow kRevision1Rows[CImageSensorIMX343::kModes] = {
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

}  // namespace

constexpr auto kPixFreq1Table = Table(kPixFreq1Rows, kClockPixFreq1);
constexpr auto kPixFreq0Table = Table(kPixFreq0Rows, kClockPixFreq0);
constexpr auto kRevision1Table = Table(kRevision1Rows, kClockPixFreq1);

const sCImageSensorConfig* PixFreq1Table() { return kPixFreq1Table.data(); }
const sCImageSensorConfig* PixFreq0Table() { return kPixFreq0Table.data(); }
const sCImageSensorConfig* Revision1Table() { return kRevision1Table.data(); }

// Readout windows: x start, x end, y start, y end, digital crop x, digital crop y.
const sReadoutWindow kReadoutWindows[CImageSensorIMX343::kModes] = {
    {0, 4223, 0, 3023, 0, 0},   {96, 4127, 0, 3023, 0, 0},  {0, 4223, 324, 2699, 0, 0},
    {0, 4223, 320, 2699, 0, 2}, {0, 4223, 324, 2699, 0, 4}, {0, 4223, 324, 2699, 0, 4},
    {96, 4127, 0, 3023, 0, 0},  {0, 4223, 324, 2699, 0, 4}, {0, 4223, 0, 3023, 0, 0},
};

namespace {

/// Entries of each of our mode lists.
constexpr size_t kModeListEntries = 31;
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

template <size_t... kIndex>
constexpr std::array<ModeList, CImageSensorIMX343::kModes> Lists(
    const std::array<sCImageSensorConfig, CImageSensorIMX343::kModes>& table,
    std::index_sequence<kIndex...>) {
  return {List(table[kIndex], kReadoutWindows[kIndex])...};
}

constexpr auto Lists(const std::array<sCImageSensorConfig, CImageSensorIMX343::kModes>& table) {
  return Lists(table, std::make_index_sequence<CImageSensorIMX343::kModes>());
}

// The initial list: the access codes, then the output format (RAW10) and the lane count.
constexpr sRegPair kInitialList[] = {
    {imx343::kAccessCodes[0].address, imx343::kAccessCodes[0].value},
    {imx343::kAccessCodes[1].address, imx343::kAccessCodes[1].value},
    {imx343::kAccessCodes[2].address, imx343::kAccessCodes[2].value},
    {imx343::kAccessCodes[3].address, imx343::kAccessCodes[3].value},
    {0x0112, 0x0A},
    {0x0113, 0x0A},
    {0x0114, kLaneSetting},
};

// The readout windows are the same for every table; only the timing differs.
constexpr auto kListsPixFreq1 = Lists(kPixFreq1Table);
constexpr auto kListsPixFreq0 = Lists(kPixFreq0Table);
constexpr auto kListsRevision1 = Lists(kRevision1Table);

constexpr sCfgRegSetting Row(const ModeList& list) {
  return {.list = list.data(), .count = kModeListEntries, .reserved = 0, .name = "null"};
}
constexpr sCfgRegSetting kInitialRow = {
    .list = kInitialList, .count = std::size(kInitialList), .reserved = 0, .name = "null"};

/// The ten rows of a set. In the revision-1 sets modes 3 and 8 share one list.
template <bool kRevision1>
constexpr std::array<sCfgRegSetting, CImageSensorIMX343::kModes + 1> Rows(
    const std::array<ModeList, CImageSensorIMX343::kModes>& lists) {
  return {Row(lists[0]), Row(lists[1]), Row(lists[2]),
          Row(lists[3]), Row(lists[4]), Row(lists[5]),
          Row(lists[6]), Row(lists[7]), Row(kRevision1 ? lists[3] : lists[8]),
          kInitialRow};
}

constexpr auto kRowsPixFreq1 = Rows<false>(kListsPixFreq1);
constexpr auto kRowsPixFreq0 = Rows<false>(kListsPixFreq0);
constexpr auto kRowsRevision1 = Rows<true>(kListsRevision1);

// The patch lists: the same fifteen registers for ZQE and ZQF, ZV's with one more.
constexpr sRegPair kPatchZQE[] = {
    {0x4905, 0x3B}, {0x448A, 0x0D}, {0x48CB, 0x1C}, {0x448E, 0x0F}, {0x4915, 0x39},
    {0x44A2, 0x0C}, {0x48DB, 0x1E}, {0x44A6, 0x10}, {0x4925, 0x46}, {0x492D, 0x46},
    {0x44BA, 0x0B}, {0x44C6, 0x0B}, {0x48EB, 0x1D}, {0x44BE, 0x13}, {0x44CA, 0x13},
};
constexpr sRegPair kPatchZQF[] = {
    {0x4905, 0x3C}, {0x448A, 0x0F}, {0x48CB, 0x1D}, {0x448E, 0x0A}, {0x4915, 0x3A},
    {0x44A2, 0x0E}, {0x48DB, 0x1E}, {0x44A6, 0x0D}, {0x4925, 0x4A}, {0x492D, 0x4A},
    {0x44BA, 0x0E}, {0x44C6, 0x0E}, {0x48EB, 0x1D}, {0x44BE, 0x0F}, {0x44CA, 0x0F},
};
constexpr sRegPair kPatchZV[] = {
    {0x4905, 0x3D}, {0x448A, 0x0E}, {0x48CB, 0x1D}, {0x448E, 0x0B}, {0x4915, 0x3C}, {0x44A2, 0x0C},
    {0x48DB, 0x1F}, {0x44A6, 0x0D}, {0x4925, 0x47}, {0x492D, 0x47}, {0x44BA, 0x0B}, {0x44C6, 0x09},
    {0x48EB, 0x1B}, {0x44BE, 0x08}, {0x44CA, 0x08}, {0xD945, 0x40},
};
constexpr CImageSensorIMX343::sRegisterList kPatchListZQE = {kPatchZQE, std::size(kPatchZQE)};
constexpr CImageSensorIMX343::sRegisterList kPatchListZQF = {kPatchZQF, std::size(kPatchZQF)};
constexpr CImageSensorIMX343::sRegisterList kPatchListZV = {kPatchZV, std::size(kPatchZV)};

constexpr uint32_t ZQ_VERSION = 0x000909;
constexpr uint32_t ZV_VERSION = 0x000909;
constexpr uint32_t ZQE_VERSION = 0x020700;
constexpr uint32_t ZQF_VERSION = 0x020700;
constexpr uint32_t ZV_ES2_VERSION = 0x020700;
constexpr uint32_t ZQE_198_VERSION = 0x020702;
constexpr uint32_t ZQF_198_VERSION = 0x020702;
constexpr uint32_t ZV_ES2_198_VERSION = 0x020702;
constexpr uint32_t ZQE_VERSION_P3 = 0x030200;
constexpr uint32_t ZQF_VERSION_P3 = 0x030200;
constexpr uint32_t ZQE_198_VERSION_P3 = 0x030202;
constexpr uint32_t ZQF_198_VERSION_P3 = 0x030202;
constexpr uint32_t ZV_ES2_VERSION_P3 = 0x030400;
constexpr uint32_t ZV_ES2_198_VERSION_P3 = 0x030402;

constexpr const char* kBannerZQ1 = "ZQ ES1 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
constexpr const char* kBannerZQE = "ZQE ES2 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
constexpr const char* kBannerZQF = "ZQF ES2 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
constexpr const char* kBannerZV1 = "ZV ES1 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";
constexpr const char* kBannerZV2 = "ZV ES2 Sensor C%04X Config FW Ver: %x.%x.%x, Cfg#: %d\n";

}  // namespace

using Set = CImageSensorIMX343::sRegisterTableSet;

const Set sSensorRegCfgZVPtrs = {
    kRowsRevision1.data(), kBannerZV1, ZV_VERSION, ZV_VERSION, nullptr, false};
const Set sSensorRegCfgZV_ES2_Ptrs = {kRowsPixFreq1.data(), kBannerZV2,    ZV_ES2_VERSION,
                                      ZV_ES2_VERSION_P3,    &kPatchListZV, false};
const Set sSensorRegCfgZV_ES2_198_Ptrs = {kRowsPixFreq0.data(),  kBannerZV2,    ZV_ES2_198_VERSION,
                                          ZV_ES2_198_VERSION_P3, &kPatchListZV, false};
const Set sSensorRegCfgZQPtrs = {
    kRowsRevision1.data(), kBannerZQ1, ZQ_VERSION, ZQ_VERSION, nullptr, true};
const Set sSensorRegCfgZQE_Ptrs = {kRowsPixFreq1.data(), kBannerZQE,     ZQE_VERSION,
                                   ZQE_VERSION_P3,       &kPatchListZQE, false};
const Set sSensorRegCfgZQF_Ptrs = {kRowsPixFreq1.data(), kBannerZQF,     ZQF_VERSION,
                                   ZQF_VERSION_P3,       &kPatchListZQF, false};
const Set sSensorRegCfgZQE_198_Ptrs = {kRowsPixFreq0.data(), kBannerZQE,     ZQE_198_VERSION,
                                       ZQE_198_VERSION_P3,   &kPatchListZQE, false};
const Set sSensorRegCfgZQF_198_Ptrs = {kRowsPixFreq0.data(), kBannerZQF,     ZQF_198_VERSION,
                                       ZQF_198_VERSION_P3,   &kPatchListZQF, false};

}  // namespace imx343_tables
}  // namespace irisk
