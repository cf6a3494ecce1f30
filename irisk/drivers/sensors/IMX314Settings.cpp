// The IMX314's mode tables and start-up lists.
//
// The manufacturer's full lists are not ours: the entries below are those whose roles are known
// (clock, format, integration, frame length, window, output size, test-pattern window), with the
// values the modes need. The lists are shorter than the manufacturer's, which also tune the analog
// front end.

#include "irisk/drivers/sensors/IMX314Settings.h"

#include <iterator>

#include "irisk/abi/sensor_imx314.h"

namespace irisk::imx314 {
namespace {

constexpr sCImageSensorConfig Mode(uint16_t width, uint16_t height, uint8_t binV, uint16_t maxRate,
                                   uint16_t minRate, uint16_t line, uint32_t frame, uint16_t x,
                                   uint16_t y, uint32_t index) {
  return FamilyMode({.sensorId = CImageSensorIMX314::kSensorId,
                     .width = width,
                     .height = height,
                     .binV = binV,
                     .maxRate = maxRate,
                     .minRate = minRate,
                     .line = line,
                     .frame = frame,
                     .x = x,
                     .y = y,
                     .index = index});
}

// Frame rates in 8.8: 7672 is 29.969, 15344 59.938, 297 1.160, 296 1.156 and 289 1.129 fps.
constexpr uint16_t kRate30 = 7672;
constexpr uint16_t kRate60 = 15344;

constexpr uint16_t kEs1CommonPairs[][2] = {
    {0x4D17, 0x7C}, {0x4D27, 0x03}, {0x4E58, 0x04}, {0x4E62, 0x04}, {0x4D1F, 0xC0},
    {0x45AD, 0x66}, {0x5841, 0x02}, {0x0114, 0x01}, {0x0301, 0x07}, {0x0303, 0x01},
    {0x0304, 0x01}, {0x0305, 0x0B}, {0x0306, 0x00}, {0x0307, 0x66}, {0x030B, 0x01},
    {0x030C, 0x05}, {0x030D, 0xB8}, {0x0112, 0x0A}, {0x0113, 0x0A}, {0x0172, 0x00},
};

// ES2 opens with the first four access codes as single writes, then the ES1 settings.
constexpr uint16_t kEs2CommonPairs[][2] = {
    {kAccessCodes[0].address, kAccessCodes[0].value},
    {kAccessCodes[1].address, kAccessCodes[1].value},
    {kAccessCodes[2].address, kAccessCodes[2].value},
    {kAccessCodes[3].address, kAccessCodes[3].value},
    {0x4D17, 0x7C},
    {0x4D27, 0x03},
    {0x4E58, 0x04},
    {0x4E62, 0x04},
    {0x4D1F, 0xC0},
    {0x45AD, 0x66},
    {0x5841, 0x02},
    {0x0114, 0x01},
    {0x0301, 0x07},
    {0x0303, 0x01},
    {0x0304, 0x01},
    {0x0305, 0x0C},
    {0x0306, 0x00},
    {0x0307, 0x66},
    {0x030B, 0x01},
    {0x030C, 0x06},
    {0x030D, 0x13},
    {0x0112, 0x0A},
    {0x0113, 0x0A},
    {0x0172, 0x00},
};

// The full array: 2528 lines of integration in a 2532-line frame, 3856 x 2340 out.
constexpr uint16_t kFullPairs[][2] = {
    {0x0309, 0x0A}, {0x015E, 0x09}, {0x015F, 0xE0}, {0x0166, 0x09}, {0x0167, 0xE4}, {0x016C, 0x00},
    {0x016D, 0x00}, {0x0170, 0x00}, {0x0171, 0x00}, {0x0174, 0x0F}, {0x0175, 0x10}, {0x0176, 0x09},
    {0x0177, 0x24}, {0x017D, 0x00}, {0x018A, 0x0F}, {0x018B, 0x10}, {0x018C, 0x09}, {0x018D, 0x24},
    {0x0624, 0x0F}, {0x0625, 0x10}, {0x0626, 0x09}, {0x0627, 0x24},
};

// Windows: x start, y start, output width and height, test-pattern height, then the width and
// height again for the output stage.
constexpr uint16_t kWindow1Pairs[][2] = {
    {0x016C, 0x01}, {0x016D, 0x70}, {0x0170, 0x00}, {0x0171, 0x02}, {0x0174, 0x0C}, {0x0175, 0x30},
    {0x0176, 0x09}, {0x0177, 0x20}, {0x0626, 0x09}, {0x0627, 0x20}, {0x5856, 0x0C}, {0x5857, 0x30},
    {0x018A, 0x0C}, {0x018B, 0x30}, {0x018C, 0x09}, {0x018D, 0x20},
};
constexpr uint16_t kWindow2Pairs[][2] = {
    {0x016C, 0x00}, {0x016D, 0x08}, {0x0170, 0x00}, {0x0171, 0x58}, {0x0174, 0x0F}, {0x0175, 0x00},
    {0x0176, 0x08}, {0x0177, 0x70}, {0x0626, 0x08}, {0x0627, 0x70}, {0x5856, 0x0F}, {0x5857, 0x00},
    {0x018A, 0x0F}, {0x018B, 0x00}, {0x018C, 0x08}, {0x018D, 0x70},
};
constexpr uint16_t kWindow3Pairs[][2] = {
    {0x016C, 0x01}, {0x016D, 0x80}, {0x0170, 0x00}, {0x0171, 0x0A}, {0x0174, 0x0C}, {0x0175, 0x10},
    {0x0176, 0x09}, {0x0177, 0x10}, {0x0626, 0x09}, {0x0627, 0x10}, {0x5856, 0x0C}, {0x5857, 0x10},
    {0x018A, 0x0C}, {0x018B, 0x10}, {0x018C, 0x09}, {0x018D, 0x10},
};

constexpr uint16_t kTimingPairs[][2] = {
    {0x015E, 0x09}, {0x015F, 0xDC}, {0x0166, 0x09}, {0x0167, 0xE0}, {0x0176, 0x09}, {0x0177, 0x24},
    {0x017D, 0x00}, {0x018C, 0x09}, {0x018D, 0x24}, {0x0626, 0x09}, {0x0627, 0x24},
};
constexpr uint16_t kBinnedTimingPairs[][2] = {
    {0x015E, 0x04}, {0x015F, 0xEC}, {0x0166, 0x04}, {0x0167, 0xF0}, {0x0176, 0x04}, {0x0177, 0x92},
    {0x017D, 0x01}, {0x018C, 0x04}, {0x018D, 0x92}, {0x0626, 0x04}, {0x0627, 0x92},
};

template <size_t N>
constexpr sRegList List(const uint16_t (&pairs)[N][2]) {
  return {pairs, static_cast<uint32_t>(N)};
}

}  // namespace

const sCImageSensorConfig _IMX314_Configs[CImageSensorIMX314::kModes] = {
    Mode(3856, 2340, 0, kRate30, 297, 4608, 2532, 0, 0, 0),
    Mode(3120, 2336, 0, kRate30, 297, 4608, 2532, 368, 2, 1),
    Mode(3840, 2160, 0, kRate30, 289, 4736, 2532, 8, 44, 2),
    Mode(3088, 2320, 0, kRate30, 296, 4616, 2528, 384, 10, 3),
    Mode(3088, 1170, 1, kRate60, 296, 4616, 1264, 384, 10, 4),
};

const sCImageSensorConfig _IMX314_ES2_Configs[CImageSensorIMX314::kModes] = {
    Mode(3856, 2340, 0, kRate30, 296, 4616, 2528, 0, 0, 0),
    Mode(3120, 2336, 0, kRate30, 296, 4616, 2528, 368, 2, 1),
    Mode(3840, 2160, 0, kRate30, 296, 4616, 2528, 8, 44, 2),
    Mode(3088, 2320, 0, kRate30, 296, 4616, 2528, 384, 10, 3),
    Mode(3856, 1170, 1, kRate60, 296, 4616, 1264, 8, 44, 4),
};

// Lane PLL settings by pixel format: 12 MHz x multiplier / 12 is 1555 MHz ... 1545 MHz for
// 10-bit output.
const CImageSensorIMX314::sMipiFreq _IMX314_MIPI_Freq_10[CImageSensorIMX314::kMipiFrequencies] = {
    {12, 0, 1555}, {12, 0, 1546}, {12, 0, 1552}, {12, 0, 1584}, {12, 0, 1585}, {12, 0, 1586},
    {12, 0, 1588}, {12, 0, 1590}, {12, 0, 1591}, {12, 0, 1592}, {12, 0, 1593}, {12, 0, 1543},
    {12, 0, 1582}, {12, 0, 1570}, {12, 0, 1569}, {12, 0, 1532}, {12, 0, 1545}};
const CImageSensorIMX314::sMipiFreq _IMX314_MIPI_Freq_12[1] = {{11, 0, 1464}};
const CImageSensorIMX314::sMipiFreq _IMX314_MIPI_Freq_14[1] = {{11, 0, 1464}};
const CImageSensorIMX314::sChargePump _IMX314_ChargePump_Freq[CImageSensorIMX314::kChargePumps] = {
    {5, 24979591}, {6, 21857142}};

const sRegList kEs1Common = List(kEs1CommonPairs);
const sRegList kEs2Common = List(kEs2CommonPairs);
const sRegList kFullList = List(kFullPairs);
const sRegList kWindowLists[4] = {
    {nullptr, 0}, List(kWindow1Pairs), List(kWindow2Pairs), List(kWindow3Pairs)};
const sRegList kTimingList = List(kTimingPairs);
const sRegList kBinnedTimingList = List(kBinnedTimingPairs);

}  // namespace irisk::imx314
