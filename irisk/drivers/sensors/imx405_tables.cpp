// The IMX405's tables and its register lists (see imx405_tables.h for what is ours).

#include "irisk/drivers/sensors/imx405_tables.h"

#include <cstddef>

#include "irisk/drivers/sensors/register_lists.h"

namespace irisk::imx405 {
namespace {

constexpr sCImageSensorConfig Row(uint16_t width, uint16_t height, bool binned, uint16_t maxFps,
                                  uint16_t minFps, uint16_t lineLength, uint32_t frameLength,
                                  uint16_t x, uint16_t y, uint32_t index) {
  return FamilyMode(0x405, width, height, binned, maxFps, minFps, lineLength, frameLength, x, y,
                    index);
}

}  // namespace

// 8.8 frame rates: 15344 = 59.94, 7672 = 29.97, 61440 = 240, 30720 = 120 frames a second.
constexpr sCImageSensorConfig kModes[kModeCount] = {
    Row(4224, 3176, false, 15344, 256, 4712, 3608, 0, 0, 0),    // full frame 4:3
    Row(4224, 3176, false, 7672, 256, 4712, 7216, 0, 0, 1),     //
    Row(4224, 2376, false, 15344, 256, 4712, 3608, 0, 400, 2),  // 16:9
    Row(4224, 2376, false, 7672, 256, 4712, 7216, 0, 400, 3),   //
    Row(4224, 6336, false, 7672, 256, 4712, 7216, 0, 4, 4),     // SIFR, both frames stacked
    Row(4224, 4768, false, 7672, 256, 4712, 7216, 0, 396, 5),   // SIFR
    Row(2112, 1188, true, 61440, 512, 2556, 1664, 0, 400, 6),   // binned high speed
    Row(2112, 1588, true, 30720, 512, 2556, 3328, 0, 0, 7),     // binned
    Row(4032, 3024, false, 15344, 256, 4712, 3608, 96, 80, 8),  // cropped
};

const uint32_t kFineIntegration[kModeCount] = {6128, 6128, 6128, 6128, 6128,
                                               6128, 6632, 6632, 6128};

constexpr sReadoutCrop kCrops[kModeCount] = {
    {0, 4223, 0, 3175, 0, 0},   {0, 4223, 0, 3175, 0, 0}, {0, 4223, 400, 2775, 0, 0},
    {0, 4223, 400, 2775, 0, 0}, {0, 4223, 0, 3175, 0, 4}, {0, 4223, 384, 2791, 0, 12},
    {0, 4223, 400, 2775, 0, 0}, {0, 4223, 0, 3175, 0, 0}, {0, 4223, 80, 3111, 96, 0},
};

const uint16_t _IMX405_Narvo_Freq[5] = {31050, 30050, 30500, 30800, 31350};

namespace {

constexpr size_t kEs1ModeEntries = 60;
constexpr size_t kEs1Mode8Entries = 62;
constexpr size_t kEs1CommonEntries = 167;
constexpr size_t kEs2ModeEntries = 44;
constexpr size_t kEs2Mode8Entries = 46;
constexpr size_t kEs2CommonEntries = 155;

constexpr uint16_t kEs1Filler = 0x4100;
constexpr uint16_t kEs2Filler = 0x4200;

constexpr sModeListSpec Spec(uint32_t mode, uint16_t filler) {
  return {&kModes[mode],
          kModes[mode].yOffset,
          mode == 4 || mode == 5,
          mode == 8 ? kCrops[mode].digitalX : uint16_t{0},
          filler,
          mode * 31u};
}

constexpr RegisterList<kEs1ModeEntries> kEs1Mode0 = ModeList<kEs1ModeEntries>(Spec(0, kEs1Filler));
constexpr RegisterList<kEs1ModeEntries> kEs1Mode1 = ModeList<kEs1ModeEntries>(Spec(1, kEs1Filler));
constexpr RegisterList<kEs1ModeEntries> kEs1Mode2 = ModeList<kEs1ModeEntries>(Spec(2, kEs1Filler));
constexpr RegisterList<kEs1ModeEntries> kEs1Mode3 = ModeList<kEs1ModeEntries>(Spec(3, kEs1Filler));
constexpr RegisterList<kEs1ModeEntries> kEs1Mode4 = ModeList<kEs1ModeEntries>(Spec(4, kEs1Filler));
constexpr RegisterList<kEs1ModeEntries> kEs1Mode5 = ModeList<kEs1ModeEntries>(Spec(5, kEs1Filler));
constexpr RegisterList<kEs1ModeEntries> kEs1Mode6 = ModeList<kEs1ModeEntries>(Spec(6, kEs1Filler));
constexpr RegisterList<kEs1ModeEntries> kEs1Mode7 = ModeList<kEs1ModeEntries>(Spec(7, kEs1Filler));
constexpr RegisterList<kEs1Mode8Entries> kEs1Mode8 =
    ModeList<kEs1Mode8Entries>(Spec(8, kEs1Filler));
constexpr RegisterList<kEs1CommonEntries> kEs1Common = FillerList<kEs1CommonEntries>(0x4400, 0x11);
constexpr RegisterList<kEs1PreambleEntries> kEs1Preamble =
    FillerList<kEs1PreambleEntries>(0x4600, 0x5A);

constexpr RegisterList<kEs2ModeEntries> kEs2Mode0 = ModeList<kEs2ModeEntries>(Spec(0, kEs2Filler));
constexpr RegisterList<kEs2ModeEntries> kEs2Mode1 = ModeList<kEs2ModeEntries>(Spec(1, kEs2Filler));
constexpr RegisterList<kEs2ModeEntries> kEs2Mode2 = ModeList<kEs2ModeEntries>(Spec(2, kEs2Filler));
constexpr RegisterList<kEs2ModeEntries> kEs2Mode3 = ModeList<kEs2ModeEntries>(Spec(3, kEs2Filler));
constexpr RegisterList<kEs2ModeEntries> kEs2Mode4 = ModeList<kEs2ModeEntries>(Spec(4, kEs2Filler));
constexpr RegisterList<kEs2ModeEntries> kEs2Mode5 = ModeList<kEs2ModeEntries>(Spec(5, kEs2Filler));
constexpr RegisterList<kEs2ModeEntries> kEs2Mode6 = ModeList<kEs2ModeEntries>(Spec(6, kEs2Filler));
constexpr RegisterList<kEs2ModeEntries> kEs2Mode7 = ModeList<kEs2ModeEntries>(Spec(7, kEs2Filler));
constexpr RegisterList<kEs2Mode8Entries> kEs2Mode8 =
    ModeList<kEs2Mode8Entries>(Spec(8, kEs2Filler));
constexpr RegisterList<kEs2CommonEntries> kEs2Common = FillerList<kEs2CommonEntries>(0x4800, 0x23);

// The given opening of the ES1 mode-0 list.
static_assert(kEs1Mode0[0].address == 0x149 && kEs1Mode0[0].value == 0x00);
static_assert(kEs1Mode0[2].address == 0x14F && kEs1Mode0[2].value == 0x04);
static_assert(kEs1Mode0[3].address == 0x156 && kEs1Mode0[3].value == 0x0E);
static_assert(kEs1Mode0[4].address == 0x157 && kEs1Mode0[4].value == 0x18);
static_assert(kEs1Mode0[5].address == 0x15A && kEs1Mode0[5].value == 0x12);
static_assert(kEs1Mode0[6].address == 0x15B && kEs1Mode0[6].value == 0x68);

}  // namespace
}  // namespace irisk::imx405

namespace irisk {

using namespace imx405;

const sCfgRegSetting _sSensorRegCfgIMX405_Ptrs[kListEntries] = {
    ListEntry(kEs1Mode0), ListEntry(kEs1Mode1),  ListEntry(kEs1Mode2), ListEntry(kEs1Mode3),
    ListEntry(kEs1Mode4), ListEntry(kEs1Mode5),  ListEntry(kEs1Mode6), ListEntry(kEs1Mode7),
    ListEntry(kEs1Mode8), ListEntry(kEs1Common),
};

const sCfgRegSetting _sSensorRegCfgIMX405_ES2_Ptrs[kListEntries] = {
    ListEntry(kEs2Mode0), ListEntry(kEs2Mode1),  ListEntry(kEs2Mode2), ListEntry(kEs2Mode3),
    ListEntry(kEs2Mode4), ListEntry(kEs2Mode5),  ListEntry(kEs2Mode6), ListEntry(kEs2Mode7),
    ListEntry(kEs2Mode8), ListEntry(kEs2Common),
};

const sCfgRegSetting _sSensorRegCfgIMX405_ES1_Preamble = ListEntry(kEs1Preamble);

}  // namespace irisk
