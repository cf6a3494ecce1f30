// The IMX303's distortion calibration: the map parser over the module memory, the layout chosen
// by build and version, the values worked out after the maps, and the debug dumps of the
// distortion and focus records.

#include <cstdio>

#include "irisk/drivers/sensors/CImageSensorIMX303.h"
#include "irisk/drivers/sensors/imx303_module_image.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace imx303;

namespace {

// Byte offsets into the distortion record, eight apart because each value is a double. They must
// follow the record if its blocks change size.
constexpr uint32_t kDistortionTemperature = 1724;  // doubles after the chart blocks
constexpr uint32_t kDistortionSlope = 1732;

}  // namespace

// ---- Parsing by map ----

void CImageSensorIMX303::ParseDataByMap(void* destination, const sNvmDataMap* map, int count) {
  // Each entry passes through two independent switches: the data type sets how many bytes are
  // read, and the conversion sets whether a float or a double is written at the destination
  // offset. The destination must therefore have room for the wider result where a map asks for it.
  const CModuleImage m(ModuleMemory());
  uint64_t raw = 0;  // an entry that reads nothing converts the previous entry's value
  for (int i = 0; i < count; ++i) {
    const sNvmDataMap& entry = map[i];
    const uint32_t at = entry.sourceOffset;
    switch (entry.dataType) {
      case 1:
        raw = m.b(at);
        break;
      case 2:
        // The sign is extended to 32 bits, but the cast leaves the upper half of raw clear: -2
        // becomes 0xFFFFFFFE.
        raw = static_cast<uint32_t>(m.S(at));
        break;
      case 4:
        raw = m.D(at);
        break;
      case 6:
        // The first two bytes are the top of a 48-bit number. Only the double conversions see all
        // of it, since the others work on the low 32 bits.
        raw = uint64_t{m.W(at)} << 32 | m.D(at + 2);
        break;
      case 8:
        break;
      default:
        VRM_ERROR("%s: unsupported data type %d\n", "ParseDataByMap",
                  static_cast<int>(entry.dataType));
        break;
    }
    auto* out = static_cast<uint8_t*>(destination) + entry.destinationOffset;
    const auto low = static_cast<uint32_t>(raw);
    const uint32_t im = entry.integerBits;
    const uint32_t o = entry.fractionBits;
    float single = 0;
    switch (entry.conversion) {
      case kNvmRaw:
        single = static_cast<float>(low);
        break;
      case kNvmSignMagnitude:
        single = ConvertAS(low, im, o, entry.scale, entry.offset);
        break;
      case kNvmTwosComplement:
        single = ConvertQS(low, im, o, entry.exponent);
        break;
      case kNvmUnsignedFixed: {
        // The range test keeps the shift defined, as shifting a 32-bit value by 32 is not. The
        // integer mask below is built in 64 bits for the same reason, so that 32 integer bits
        // work.
        const uint32_t fraction = o > 0 && o < 32 ? low & ((1u << o) - 1) : 0;
        const uint32_t integer =
            o < 32 ? static_cast<uint32_t>((uint64_t{low} >> o) & ((uint64_t{1} << im) - 1)) : 0;
        // A non-zero fraction counts from one: with 8 and 8 bits, scale 1 and offset 0, 0x0281 has
        // integer 2 and fraction 129, giving 2 + 128/256 = 2.5.
        const float part =
            fraction != 0 ? entry.scale * ((fraction - 1.0f) / static_cast<float>(1u << o)) : 0;
        single = entry.offset + static_cast<float>(integer) + part;
        break;
      }
      case kNvmTwosComplementDouble: {
        const double value = ConvertQS64(raw, im, o, entry.exponent);
        std::memcpy(out, &value, sizeof value);
        // Skips the float store after the switch, which would overwrite half of the double just
        // written.
        continue;
      }
      case kNvmSignMagnitudeDouble: {
        const double value = ConvertAS64(raw, im, o, entry.scale, entry.offset);
        std::memcpy(out, &value, sizeof value);
        continue;
      }
      default:
        continue;  // no such conversion: nothing is stored
    }
    std::memcpy(out, &single, sizeof single);
  }
}

// Version 10 uses the C3 layout at any build. Other versions use C3 below build 0x40 and C4 from
// 0x40 to 0x4F; from 0x50 on the early return also leaves the record's version, temperature and
// slope alone.
void CImageSensorIMX303::DistortionCalDataLoadFromNVM() {
  const CModuleImage m(ModuleMemory());
  eDistortionLayout layout = eDistortionLayout::kC3;
  if (m.Build() >= 0x50) {
    if (m.Version() != 10) {
      return;  // no layout for this module: the record stays as it was
    }
  } else if (m.Build() >= 0x40 && m.Version() != 10) {
    layout = eDistortionLayout::kC4;
  }
  // Must be set before PostDistortionCaldataLoad, which recognises the layout by this field.
  distCal_->version =
      layout == eDistortionLayout::kC3 ? kDistCalVersionFirst : kDistCalVersionSingle;
  // Index -1 is the block in front of the charts. The count starts at 0, so a lookup that does not
  // set it parses nothing.
  for (int chart = -1; chart < static_cast<int>(kDistortionCharts); ++chart) {
    int count = 0;
    const sNvmDataMap* map = DistortionMap(layout, m.Project(), chart, &count);
    ParseDataByMap(distCal_, map, count);
  }
  PostDistortionCaldataLoad();
}

// Has to run after the maps, because it takes its input from the parsed record and not from the
// module memory.
void CImageSensorIMX303::PostDistortionCaldataLoad() {
  const CModuleImage m(ModuleMemory());
  // The sensor temperature of the third focus position at the 1000 mm chart.
  constexpr int kChart1000 = 2;
  const bool c3 = distCal_->version == kDistCalVersionFirst;
  const eDistortionLayout layout = c3 ? eDistortionLayout::kC3 : eDistortionLayout::kC4;
  // Slots count values, not bytes: 19 doubles is 152 bytes into the block, 26 floats is 104.
  const uint32_t slot = c3 ? 19 : 26;
  const uint32_t at = DistortionBlockOffset(layout, kChart1000) + slot * (c3 ? 8 : 4);
  const double t = c3 ? Get<double>(distCal_, at) : Get<float>(distCal_, at);
  // The parsed value is still a sensor code, and 100 becomes about 31.31. The result is a double
  // in both layouts.
  Put(distCal_, kDistortionTemperature, t * 0.4111 - 9.7984);
  if (m.Project() == kProject14) {
    // The constant is rounded to float first, giving about 2.54999995; writing it as a double
    // would change the stored bits. Projects other than 13 and 14 keep the slope they had.
    Put(distCal_, kDistortionSlope, static_cast<double>(2.55f));
  } else if (m.Project() == kProject13) {
    Put(distCal_, kDistortionSlope, static_cast<double>(1.07f));
  }
}

// ---- Debug dumps ----

void CImageSensorIMX303::FocusCalibrationPrint() {
  // The peaks come from the focus record, so apsCal_ must exist and be loaded; the other figures
  // are read afresh from the module memory.
  const CModuleImage m(ModuleMemory());
  const bool p13 = m.Project() == kProject13;
  const bool p14 = m.Project() == kProject14;
  const char* tag = p13 ? "ZR" : p14 ? "ZS" : "";
  // The same choice of block as in ApsFocusLimitsApply. The printed limits are at the base and two
  // bytes on, the peaks just before it.
  const uint32_t base = (m.b(80) & 2) != 0 ? 89 : 64;
  const auto dac = [&](uint32_t k) {
    return p13 ? static_cast<int>(m.W(k)) + 1024 : p14 ? static_cast<int>(m.W(k)) : 0;
  };
  // The offsets passed in, 0x4CE and 0x4DA, are 1230 and 1242, the words the focus record keeps
  // unconverted as calTempAWhole and calTempBWhole.
  const auto temperature = [&](uint32_t k) {
    const uint32_t word = ConvertWord(m.b(k), 8, static_cast<uint16_t>(m.b(k + 1) << 8), 8);
    return static_cast<double>(ConvertQS(word, 8, 8, 0));
  };
  vrm::CLogger::Print("\n");
  vrm::CLogger::Print("%s AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC: %8d\n", tag,
                      dac(base));
  vrm::CLogger::Print("%s AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:      %8d\n", tag,
                      dac(base + 2));
  vrm::CLogger::Print("%s AF Infinity Down peak (pINFD) 11 bit unsigned DAC:        %8d\n", tag,
                      int{apsCal_->infdPeak});
  vrm::CLogger::Print("%s AF Macro Up peak (pMCUP) 11 bit unsigned DAC:             %8d\n", tag,
                      int{apsCal_->mcupPeak});
  vrm::CLogger::Print("\n");
  vrm::CLogger::Print("%s APS_sensor_infinity_temp[0x4CE,0x4CF]:                    %8.8f\n", tag,
                      temperature(0x4CE));
  vrm::CLogger::Print("%s APS_sensor_macro_temp[0x4DA,0x4DB]:                       %8.8f\n", tag,
                      temperature(0x4DA));
  vrm::CLogger::Print("%s APS_macro_ChartDistance[0x54A,0x54B]:                     %8.8f\n", tag,
                      m.S(0x54A) * 0.25);
  // Offset 0x54C is 1356, the word behind aps_PFL_chartDistance, in the same quarter steps.
  vrm::CLogger::Print("%s APS_infinity_ChartDistance[0x54C,0x54D]:                  %8.8f\n", tag,
                      m.S(0x54C) * 0.25);
  vrm::CLogger::Print("\n");
}

void CImageSensorIMX303::ShowDistortionData() {
  const CModuleImage m(ModuleMemory());
  const bool p13 = m.Project() == kProject13;
  if (p13) {
    vrm::CLogger::Print("\nZR Distortion Data:\n");
  } else if (m.Project() == kProject14) {
    vrm::CLogger::Print("\nZS Distortion Data:\n");
  }
  // The layout is worked out from the module again and not from the record's version. Where the
  // loader has no layout, the dump uses C3 on whatever the record holds.
  const bool c4 = m.Build() >= 0x40 && m.Build() <= 0x4F && m.Version() != 10;
  const eDistortionLayout layout = c4 ? eDistortionLayout::kC4 : eDistortionLayout::kC3;
  // The index finds the block, while the distance only labels the output. The block is addressed
  // straight from distCal_, which must not be null.
  const auto dump = [&](int chart, int distance) {
    const void* block =
        reinterpret_cast<const uint8_t*>(distCal_) + DistortionBlockOffset(layout, chart);
    if (c4) {
      DumpDistortionC4(block, distance, p13);
    } else {
      DumpDistortionC3(block, distance, p13);
    }
  };
  static constexpr const char* kChartHeadings[kDistortionCharts] = {
      "    Chart400:\n", "    Chart700:\n", "    Chart1000:\n", "    Chart1500:\n",
      "    Chart2000:\n"};
  dump(-1, 0);
  for (uint32_t chart = 0; chart < kDistortionCharts; ++chart) {
    vrm::CLogger::Print("%s", kChartHeadings[chart]);
    dump(static_cast<int>(chart), static_cast<int>(kDistortionChartDistances[chart]));
  }
}

namespace {

// Here chart is the distance and not an index; 0 stands for the block in front of the charts.
void DumpBlock(eDistortionLayout layout, const void* block, int chart, bool zr) {
  char prefix[19] = {};
  std::snprintf(prefix, sizeof prefix, "%s", zr ? "zr_dis_" : "zs_dis_");
  if (chart != 0) {
    // Written over the terminator of the seven-character prefix. The longest label in use,
    // chart1000_, brings it to 17 characters, within the 19 bytes with its terminator.
    std::snprintf(prefix + 7, sizeof prefix - 7, "chart%d_", chart);
  }
  // The charts share one arrangement of fields, so index 0 describes any of them.
  const int which = chart == 0 ? -1 : 0;
  const uint32_t values = DistortionBlockValues(layout, which);
  const bool c3 = layout == eDistortionLayout::kC3;
  for (uint32_t slot = 0; slot < values; ++slot) {
    char name[48];
    // A slot without a name is passed over, but it still counts towards the position of those
    // after it.
    if (DistortionFieldName(layout, which, slot, name, sizeof name) == nullptr) {
      continue;
    }
    if (c3) {
      // Sixteen decimals show the extra precision of the doubles; the floats below get the default
      // six.
      vrm::CLogger::Print("         %s%s = %.16f\n", prefix, name, Get<double>(block, slot * 8));
    } else {
      vrm::CLogger::Print("         %s%s = %f\n", prefix, name,
                          static_cast<double>(Get<float>(block, slot * 4)));
    }
  }
}

}  // namespace

void CImageSensorIMX303::DumpDistortionC3(const void* block, int chart, bool zr) {
  DumpBlock(eDistortionLayout::kC3, block, chart, zr);
}

void CImageSensorIMX303::DumpDistortionC4(const void* block, int chart, bool zr) {
  DumpBlock(eDistortionLayout::kC4, block, chart, zr);
}

}  // namespace irisk
