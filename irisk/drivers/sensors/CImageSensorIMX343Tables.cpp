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
constexpr auto kPixFreq1Table = Table(kPixFreq1Rows, kClockPixFreq1);
constexpr auto kPixFreq0Table = Table(kPixFreq0Rows, kClockPixFreq0);
constexpr auto kRevision1Table = Table(kRevision1Rows, kClockPixFreq1);

const sCImageSensorConfig* PixFreq1Table() { return kPixFreq1Table.data(); }
const sCImageSensorConfig* PixFreq0Table() { return kPixFreq0Table.data(); }
const sCImageSensorConfig* Revision1Table() { return kRevision1Table.data(); }

namespace {

// The readout windows are the same for every table; only the timing differs.
constexpr auto kListsPixFreq1 = Lists(kPixFreq1Table, kReadoutWindows);
constexpr auto kListsPixFreq0 = Lists(kPixFreq0Table, kReadoutWindows);
constexpr auto kListsRevision1 = Lists(kRevision1Table, kReadoutWindows);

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
