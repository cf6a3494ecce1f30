// The IMX303's module memory on the bus: the page reads, the module record, the serial number, the
// defect list and its per-mode tables, the lens-shading grid, and the stabiliser, APS focus and
// distortion records that the calibration parser makes of fixture images.

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "irisk/drivers/sensors/CSensorIMX303NvmParser.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/tests/imx303_fixture.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/lens_calibration.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// ---- Module memory ----

TEST_F(Imx303, TheModuleMemoryIsReadPageByPageWithErrorCorrectionOn) {
  for (uint32_t i = 0; i < 4096; ++i) {
    image()[i] = static_cast<uint8_t>(i * 7 + i / 64);
  }
  chip_.registers[imx303::kChipRevision] = 0x21;  // only the low nibble is the revision
  chip_.registers[imx303::kChipRevisionSecond] = 0x05;
  sensor_ = new CImageSensorIMX303("Sensor", vrm::CRoot::Instance(), smb_, nullptr, false);
  sensor_->ModuleInfoGet();
  EXPECT_EQ(std::memcmp(sensor_->ModuleMemory(), image(), 4096), 0);
  const std::vector<std::string> wire = chip_.Take();
  ASSERT_GE(wire.size(), 7u);
  EXPECT_THAT(
      std::vector(wire.begin(), wire.begin() + 6),
      ElementsAre("R 0800 21", "R 0802 05", "W 3300 21", "W 3202 00", "W 3200 01", "R 3201 01"));
  EXPECT_THAT(wire[6], HasSubstr("R 3204 00 07 0E"));
  EXPECT_EQ(std::count(wire.begin(), wire.end(), "W 3200 01"), 64);
  EXPECT_EQ(sensor_->ChipRevisionGet(), 1);
  EXPECT_EQ(sensor_->ModuleInfo().chipRevision, 0x0501);
  // The first revision has one link rate.
  EXPECT_EQ(sensor_->MipiFreqCountGet(), 1u);
}

TEST_F(Imx303, ABadPageEndsTheLoadAndKeepsThePagesBeforeIt) {
  Fill(0x5A);
  badPage_ = 3;
  Make(2);
  sensor_->NVMDataLoadFromSensor(0, 4096);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Sensor: bad NVM"));
  const uint8_t* memory = sensor_->ModuleMemory();
  EXPECT_EQ(memory[3 * 64 - 1], 0x5A);
  EXPECT_EQ(memory[3 * 64], 0);
  EXPECT_EQ(memory[4095], 0);
  EXPECT_EQ(sensor_->MipiFreqCountGet(), 8u);
}

TEST_F(Imx303, APartialLoadSelectsEveryPageItReadsAndStaysInTheImage) {
  for (uint32_t i = 0; i < 4096; ++i) {
    image()[i] = static_cast<uint8_t>(i);
  }
  Make(2);
  auto* memory = const_cast<uint8_t*>(sensor_->ModuleMemory());
  std::memset(memory, 0, 4096);
  // Two bytes at the end of page 0, then four of page 1.
  sensor_->NVMDataLoadFromSensor(62, 6);
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 3300 21", "W 3202 00", "W 3200 01", "R 3201 01", "R 3242 3E 3F",
                          "W 3202 01", "W 3200 01", "R 3201 01", "R 3204 40 41 42 43"));
  EXPECT_EQ(memory[61], 0);
  EXPECT_EQ(memory[62], 62);
  EXPECT_EQ(memory[67], 67);
  EXPECT_EQ(memory[68], 0);
  // At the image's end the last word is cut short.
  sensor_->NVMDataLoadFromSensor(4094, 8);
  EXPECT_EQ(memory[4095], 0xFF);
}

TEST_F(Imx303, TheModuleRecordComesFromTheMemory) {
  image()[1] = 13;    // project
  image()[2] = 12;    // version
  image()[3] = 0x12;  // module field 2
  image()[4] = 0x30;  // build
  image()[6] = 0x44;
  image()[9] = 0xA0;
  image()[10] = 0x60;
  image()[11] = 0x77;
  image()[80] = 0x01;  // colour values at 81, focus words at 64
  const uint8_t colours[8] = {0xF1, 0x23, 0x04, 0x56, 0x07, 0x89, 0x0A, 0xBC};
  std::memcpy(&image()[81], colours, sizeof colours);
  Put16(58, 100);  // the reference word, 6 before the infinity word
  Put16(64, 140);  // infinity, above the reference: folded back
  Put16(66, static_cast<uint16_t>(-1025));
  for (uint32_t i = 0; i < 11; ++i) {
    image()[19 + i] = static_cast<uint8_t>(0x10 + i);
  }
  Make(2);
  const sCImageSensorModuleInfo& info = sensor_->ModuleInfo();
  EXPECT_EQ(info.integrator, 2);
  EXPECT_EQ(info.actuatorId, 5);
  EXPECT_EQ(info.lensId, 3);
  EXPECT_EQ(info.irFilterId, 0x44);
  EXPECT_EQ(info.moduleBuild, 0x77);
  EXPECT_EQ(info.buildConfig, 0x30);
  EXPECT_EQ(info.focusId, 0x5842);
  EXPECT_EQ(info.absColourValid, 1);
  EXPECT_EQ(info.absColour[0], 0x123 << 3);
  EXPECT_EQ(info.absColour[1], 0x456 << 3);
  EXPECT_EQ(info.absColour[2], 0x789 << 3);
  EXPECT_EQ(info.absColour[3], 0xABC << 3);
  // 140 lies 40 above the reference 100: 100 - 20 = 80, then (80 + 1024) / 2.
  EXPECT_EQ(info.afLimitInfinity, 552);
  // -1025 + 1024 is -1: the macro limit falls back to the top.
  EXPECT_EQ(info.afLimitMacro, 1023);
  EXPECT_EQ(info.rawSerial[0], 0x12);
  EXPECT_EQ(info.rawSerial[7], 0x16);
  EXPECT_EQ(info.moduleRevision, 1);
}

TEST_F(Imx303, SerialNumbersCarryTheirCheckCharacter) {
  struct Case {
    uint8_t id[11];
    const char* text;
    int result;
  };
  const Case cases[] = {
      {{0}, "00000000000000000", 0},
      // Digit 5 has weight 3: the check character is X, not the 0 that stands there.
      {{0, 0, 0, 1}, "00000100000000000", 1},
      {{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 31}, "0000010000000000X", 0},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0}, "?", 1},
  };
  for (const Case& c : cases) {
    char out[18];
    EXPECT_EQ(CImageSensorIMX303::getSensorSerialNumStringZR(out, sizeof out, c.id), c.result)
        << c.text;
    EXPECT_EQ(std::string(out).substr(0, std::strlen(c.text)), c.text);
  }
  // A buffer too short for the text and its terminator is refused untouched.
  char shortBuffer[17];
  std::memset(shortBuffer, 'x', sizeof shortBuffer);
  EXPECT_EQ(
      CImageSensorIMX303::getSensorSerialNumStringZR(shortBuffer, sizeof shortBuffer, cases[0].id),
      1);
  EXPECT_EQ(shortBuffer[0], 'x');
}

// ---- Defects ----

/// Packs records most significant bit first from (byte, bit), as the memory holds them.
class BitWriter {
 public:
  BitWriter(uint8_t* image, uint32_t byte, int bit) : image_(image), byte_(byte), bit_(bit) {}
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if ((value >> i & 1) != 0) {
        image_[byte_] |= static_cast<uint8_t>(1 << bit_);
      }
      if (--bit_ < 0) {
        bit_ = 7;
        ++byte_;
      }
    }
  }

 private:
  uint8_t* image_;
  uint32_t byte_;
  int bit_;
};

TEST_F(Imx303, DefectGroupsDecodeToPixelsOnceEach) {
  // Group 0: kind 1 at A = 8, B = 12 gives (0, 0) and (2, 2); then kind 3 at A = 110, B = 212.
  image()[0xA80] = 2;
  BitWriter group0(image(), 0xA81, 7);
  group0.Put(8 << 14 | 12 << 2 | 1, 27);
  group0.Put(110 << 14 | 212 << 2 | 3, 27);
  // Group 1: one 2 x 4 block at A = 20, B = 40.
  image()[0xA9C] = 1;
  BitWriter(image(), 0xA9D, 7).Put(20 << 12 | 40, 25);
  // Group 4: the pixel (0, 0) again, and one with B = 11 that has no row.
  image()[0xADB] = 2;
  BitWriter group4(image(), 0xADC, 7);
  group4.Put(8 << 12 | 12, 25);
  group4.Put(50 << 12 | 11, 25);
  // Group 7 says 1 but is off (bit 0 of 0x300 clear); group 8 is on.
  image()[0x303] = 1;
  BitWriter(image(), 0x304, 5).Put(300 << 12 | 400, 25);
  image()[0x317] = 1;
  image()[0x31A] = 1;
  BitWriter(image(), 0x31B, 5).Put(500 << 12 | 600, 25);
  Make(2);
  const CDefectPixelList& list = *sensor_->DefectsGet();
  std::vector<std::pair<int, int>> pixels;  // (row, column)
  for (uint32_t i = 0; i < list.Count(); ++i) {
    pixels.emplace_back(list[i].row, list[i].column);
  }
  EXPECT_THAT(pixels,
              ElementsAre(std::pair(0, 0), std::pair(2, 2), std::pair(28, 12), std::pair(28, 13),
                          std::pair(29, 12), std::pair(29, 13), std::pair(30, 12),
                          std::pair(30, 13), std::pair(31, 12), std::pair(31, 13),
                          std::pair(200, 102), std::pair(202, 100), std::pair(588, 492)));
}

TEST_F(Imx303, AMemoryOfOnesStaysWithinEveryGroupsMaximum) {
  Fill(0xFF);
  Make(2);
  const CDefectPixelList& list = *sensor_->DefectsGet();
  EXPECT_LE(list.Count(), CImageSensorIMX303::kDefects);
  EXPECT_GT(list.Count(), 0u);
  // Every pixel lies far outside the array, so no mode has any.
  uint32_t count = 99;
  sCImageSensorStaticDefecTableInfo info{};
  sensor_->StaticDefectTableGet(0, &info, &count, nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(Imx303, EachModesTableMapsTheDefectsThroughItsWindowAndBinning) {
  // Single pixels at (row, column): (100, 200), (389, 10), (390, 11), (3000, 4000).
  const uint32_t rows[] = {100, 389, 390, 3000};
  const uint32_t columns[] = {200, 10, 11, 4000};
  image()[0xADB] = 4;
  BitWriter writer(image(), 0xADC, 7);
  for (int i = 0; i < 4; ++i) {
    writer.Put((columns[i] + 8) << 12 | (rows[i] + 12), 25);
  }
  Make(2);
  struct Case {
    uint32_t mode;
    std::vector<std::pair<int, int>> pixels;  // (y, x)
  };
  const Case cases[] = {
      {0, {{100, 200}, {389, 10}, {390, 11}, {3000, 4000}}},
      // Rows 384 on: (389, 10) and (390, 11) are rows 5 and 6 of the window.
      {2, {{5, 10}, {6, 11}}},
      // Binned: row 5 becomes 3, row 6 becomes 2; columns 10 and 11 become 4 and 5.
      {3, {{2, 5}, {3, 4}}},
      // Offset by 32 columns and 24 rows.
      {1, {{76, 168}, {365, -1}, {2976, 3968}}},
  };
  for (const Case& c : cases) {
    std::vector<sCIspStaticDPCData> records(8);
    sCImageSensorStaticDefecTableInfo info{};
    uint32_t count = 0;
    sensor_->StaticDefectTableGet(c.mode, &info, &count, records.data());
    std::vector<std::pair<int, int>> expected;
    for (const auto& p : c.pixels) {
      if (p.second >= 0) {
        expected.push_back(p);
      }
    }
    std::vector<std::pair<int, int>> got;
    uint32_t separators = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t word =
          info.table != nullptr ? reinterpret_cast<const uint32_t*>(info.table)[i] : 0;
      if (word == CStaticDefectTable::kSeparator) {
        ++separators;
      }
    }
    const uint32_t pixels = count - separators;
    for (uint32_t i = 0; i < pixels; ++i) {
      got.emplace_back(records[i].row, records[i].column);
      EXPECT_EQ(records[i].mark[0], 0xFF);
    }
    EXPECT_EQ(got, expected) << "mode " << c.mode;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(info.table) % 64, 0u);
  }
  // The first revision has no window for mode 7: no table.
  uint32_t count = 9;
  sensor_->StaticDefectTableGet(7, nullptr, &count, nullptr);
  EXPECT_GT(count, 0u);  // the later revision has one
  delete sensor_;
  Make(1);
  sensor_->StaticDefectTableGet(7, nullptr, &count, nullptr);
  EXPECT_EQ(count, 0u);
}

// ---- Lens shading ----

TEST_F(Imx303, TheLensShadingGridIsValidOnlyWithBothFlagsAndItsChecksum) {
  struct Case {
    uint8_t flags;
    uint8_t build;
    uint8_t checksum;
    uint8_t valid;
  };
  // Grid bytes all 1: 660 = 0x294, so the grid sums to 0x94 and the checksum 0x6C closes it.
  const Case cases[] = {
      {0x03, 0x30, 0x6C, 1},
      {0x01, 0x30, 0x6C, 0},
      {0x03, 0x30, 0x6D, 0},
      // Build 0x50 counts the three header bytes too: 3 + 0 + 0.
      {0x03, 0x50, 0x69, 1},
      {0x03, 0x50, 0x6C, 0},
  };
  for (const Case& c : cases) {
    Fill(0);
    image()[4] = c.build;
    image()[96] = c.flags;
    std::fill(&image()[99], &image()[759], 1);
    image()[759] = c.checksum;
    delete sensor_;
    Make(2);
    uint8_t valid = 9;
    std::vector<uint8_t> grid(660);
    std::vector<float> columns(15);
    std::vector<float> rows(11);
    sensor_->PerModuleLSCGet(&valid, grid.data(), columns.data(), rows.data());
    EXPECT_EQ(valid, c.valid) << int{c.flags} << " " << int{c.build} << " " << int{c.checksum};
    EXPECT_EQ(grid[659], 1);
    EXPECT_FLOAT_EQ(columns[14], 0.99f);
    EXPECT_FLOAT_EQ(rows[5], 0.5f);
  }
  uint8_t columns = 0;
  uint8_t rows = 0;
  uint16_t bytes = 0;
  sensor_->PerModuleLSCInfoGet(&columns, &rows, &bytes);
  EXPECT_EQ(columns, 15);
  EXPECT_EQ(rows, 11);
  EXPECT_EQ(bytes, 660);
}

// ---- Calibration parsing ----

TEST(Imx303Conversions, FixedPointFormsReadTheirFields) {
  EXPECT_FLOAT_EQ(ConvertQS(0x8000, 16, 0, 0), -32768.0f);
  EXPECT_FLOAT_EQ(ConvertQS(0xFF, 8, 0, 0), -1.0f);
  EXPECT_FLOAT_EQ(ConvertQS(0x0180, 8, 8, 0), 1.5f);
  EXPECT_FLOAT_EQ(ConvertQS(0x80, 1, 7, 0), -1.0f);
  EXPECT_FLOAT_EQ(ConvertQS(0x0400, 4, 8, 2), 1.0f);
  EXPECT_FLOAT_EQ(ConvertAS(0xC001, 1, 14, 1, 0), 1.0f);
  EXPECT_FLOAT_EQ(ConvertAS(0x4001, 1, 14, 1, 0), -1.0f);
  // No fraction written: the fraction term is -1/2^o.
  EXPECT_FLOAT_EQ(ConvertAS(0x8000, 1, 14, 1, 2.8f), 2.8f - 1.0f / 16384);
  EXPECT_EQ(ConvertWord(0x8000, 16, 0x0001, 16), 2147483649u);
  EXPECT_EQ(static_cast<int32_t>(ConvertWord(0x80, 8, 0x0100, 8)), -32767);
  // 48 bits: sign set, integer 1, fraction 1.
  EXPECT_DOUBLE_EQ(ConvertAS64(uint64_t{3} << 46 | 1, 1, 46, 1, 0), 1.0);
}

class Imx303Calibration : public Imx303 {
 protected:
  Imx303Calibration() : Imx303(Options()) {}
  static vrm::sRigOptions Options() { return {}; }

  sDistortionCalData Distortion() {
    sDistortionCalData out{};
    EXPECT_EQ(sensor_->DistCalDataGet(&out), 0);
    return out;
  }
  template <typename T>
  static T At(const void* record, uint32_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
    return value;
  }
};

TEST_F(Imx303Calibration, TheBuildAndVersionChooseTheDistortionLayout) {
  struct Case {
    uint8_t project;
    uint8_t build;
    uint8_t version;
    uint32_t tag;
  };
  for (const Case& c :
       {Case{13, 0x45, 10, 0xC301}, Case{13, 0x45, 12, 0xC401}, Case{13, 0x30, 12, 0xC301},
        Case{14, 0x50, 10, 0xC301}, Case{13, 0x50, 12, 0}}) {
    Fill(0);
    image()[1] = c.project;
    image()[2] = c.version;
    image()[4] = c.build;
    delete sensor_;
    Make(2);
    const sDistortionCalData record = Distortion();
    EXPECT_EQ(record.version, c.tag) << int{c.build} << " " << int{c.version};
    if (c.tag == 0) {
      EXPECT_EQ(At<double>(&record, 1724), 0.0);
    }
  }
}

TEST_F(Imx303Calibration, TheC4MapsFillFloatsAndTheTemperatureFollows) {
  image()[1] = 13;
  image()[2] = 12;
  image()[4] = 0x45;
  image()[1948] = 25;    // chart 1000, focus 3: sensor temperature 25 degrees
  image()[1949] = 0x0A;  // its driver temperature: AS 5.2, sign clear, 2 + (2 - 1) / 4, offset -32
  Put16(1518, 0xC001);   // oc_x = +1.0
  Put16(2124 + 8, 0x0005);  // chart 1000's torvi_h1
  Make(2);
  const sDistortionCalData record = Distortion();
  EXPECT_EQ(record.version, 0xC401u);
  EXPECT_FLOAT_EQ(At<float>(&record, 20), 1.0f);
  EXPECT_FLOAT_EQ(At<float>(&record, 572 + 104), 25.0f);
  EXPECT_FLOAT_EQ(At<float>(&record, 572 + 108), -32.0f - 2.0f + 0.25f);
  EXPECT_FLOAT_EQ(At<float>(&record, 572 + 188), 5.0f);
  EXPECT_DOUBLE_EQ(At<double>(&record, 1724), 25 * 0.4111 - 9.7984);
  EXPECT_DOUBLE_EQ(At<double>(&record, 1732), static_cast<double>(1.07f));
  // Project 14 has no torvi values: their positions stay as they were.
  image()[1] = 14;
  delete sensor_;
  Make(2);
  const sDistortionCalData fourteen = Distortion();
  EXPECT_FLOAT_EQ(At<float>(&fourteen, 572 + 188), 0.0f);
  EXPECT_DOUBLE_EQ(At<double>(&fourteen, 1732), static_cast<double>(2.55f));
}

TEST_F(Imx303Calibration, TheC3MapsReadSixByteCoefficientsAsDoubles) {
  image()[1] = 13;
  image()[2] = 12;
  image()[4] = 0x30;
  // base_inverse_order_12: bytes 1546-1551, AS 1.46 with the sign, the integer and fraction 3.
  const uint8_t order12[6] = {0xC0, 0, 0, 0, 0, 3};
  std::memcpy(&image()[1546], order12, sizeof order12);
  Put16(1924 + 20 + 4, 0x1980);  // chart 1000, focus 3's sensor temperature: 25.5 in 8.8
  Make(2);
  const sDistortionCalData record = Distortion();
  EXPECT_EQ(record.version, 0xC301u);
  EXPECT_DOUBLE_EQ(At<double>(&record, 68 + 5 * 8), 1.0 + 2.0 / std::ldexp(1.0, 46));
  EXPECT_DOUBLE_EQ(At<double>(&record, 1116), 25.5);
  EXPECT_DOUBLE_EQ(At<double>(&record, 1724), 25.5 * 0.4111 - 9.7984);
  // Another project: the tag and the temperature line, nothing parsed, the slope untouched.
  image()[1] = 15;
  delete sensor_;
  Make(2);
  const sDistortionCalData other = Distortion();
  EXPECT_EQ(other.version, 0xC301u);
  EXPECT_DOUBLE_EQ(At<double>(&other, 68 + 5 * 8), 0.0);
  EXPECT_DOUBLE_EQ(At<double>(&other, 1724), -9.7984);
  EXPECT_DOUBLE_EQ(At<double>(&other, 1732), 0.0);
}

TEST_F(Imx303Calibration, AnUnsupportedMapEntryConvertsThePreviousValue) {
  image()[100] = 0x12;
  image()[101] = 0x34;
  Make(2);
  const sNvmDataMap map[2] = {
      {100, 2, 0, kNvmTwosComplement, 16, 0, 0, 1, 0},
      {200, 3, 4, kNvmTwosComplement, 16, 0, 0, 1, 0},
  };
  float out[2] = {};
  sensor_->DbgLevelSet(10);
  sensor_->ParseDataByMap(out, map, 2);
  EXPECT_FLOAT_EQ(out[0], 0x1234);
  EXPECT_FLOAT_EQ(out[1], 0x1234);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("ParseDataByMap: unsupported data type 3"));
  sensor_->ParseDataByMap(out, map, 0);  // nothing for no entries
}

TEST_F(Imx303Calibration, TheStabiliserRecordUsesTheFudgeFactorAndItsFallbacks) {
  image()[4] = 0x30;
  image()[902] = 1;  // fudge 1.5
  image()[903] = 0x80;
  Put16(926, 0);  // no Hall gain on X: A falls back to 2048
  Put16(946, 0x0100);
  Put16(928, 0x0200);
  Put16(948, 0x0100);  // Y: A = 1 x 512
  Put16(896, 0);       // X has no B scale: its ratios are 0
  Put16(898, 1220);
  Make(2);
  sOisCalData ois{};
  ASSERT_EQ(sensor_->OisCalDataGet(&ois), 0);
  EXPECT_NE(ois.oisFlags & kOisCalSecondFormula, 0);
  EXPECT_FLOAT_EQ(ois.calFudgeFactor, 1.5f);
  const auto v = static_cast<int32_t>(1.5f * 312.32f);  // 468
  EXPECT_EQ(ois.hToMicrons[0], 32 * v);
  EXPECT_EQ(ois.hToMicrons[1], 128 * v);
  EXPECT_EQ(ois.micronsToB[0], 0);
  EXPECT_EQ(ois.emCoupling[0], 0);
  EXPECT_EQ(ois.micronsToB[1], static_cast<int16_t>(1220 / 1.5f / 1.22f));
  // Bytes 960-975 all zero: the plain stops.
  EXPECT_EQ(ois.hardStops[0], 23040);
  EXPECT_EQ(ois.hardStops[1], -23040);
  EXPECT_EQ(ois.hardStops[2], 23040);
  EXPECT_EQ(ois.hardStops[3], -23040);
  EXPECT_EQ(sensor_->OisCalFudgeFactorSet(2.0f), 0);
  ASSERT_EQ(sensor_->OisCalDataGet(&ois), 0);
  EXPECT_EQ(ois.hToMicrons[0], 32 * static_cast<int32_t>(2.0f * 312.32f));
  EXPECT_EQ(sensor_->OisCalDataGet(nullptr), 1);
  EXPECT_EQ(sensor_->ExtBaseCalDataGet(nullptr), 1);
}

TEST_F(Imx303Calibration, TheApsRecordsStepLimitsAndPeaksFollowTheProject) {
  image()[1] = 13;
  image()[2] = 13;
  image()[4] = 0x45;
  Put16(1212, 300);
  Put16(58, 700);  // infinity-down peak at focus base 64 - 6
  Put16(60, 900);
  image()[1208] = 90;  // resonance 90.5 Hz
  image()[1209] = 0x80;
  // Each sensor's coefficients and constants; no initial temperature at 1266, so 1230's.
  Put16(1248, 11);
  Put16(1254, static_cast<uint16_t>(-14));
  Put16(1320, 21);
  Put16(1312, 31);
  Put16(1314, 32);
  Put16(1328, 33);
  Put16(1256, 41);
  Put16(1346, 51);
  Put16(1230, 700);
  Put16(1424, 61);
  Put16(1494, 71);
  Make(2);
  sApsCalData aps{};
  std::memset(&aps, 0x55, sizeof aps);
  ASSERT_EQ(sensor_->ApsCalDataGet(&aps), 0);
  EXPECT_EQ(aps.APS_West_C0, 11);
  EXPECT_EQ(aps.APS_West_C3, -14);
  EXPECT_EQ(aps.APS_West_C4, 0);
  EXPECT_EQ(aps.APS_West_C5, 0);
  EXPECT_EQ(aps.APS_West_A1, 21);
  EXPECT_EQ(aps.APS_West_A5, 0);
  EXPECT_EQ(aps.alpha_W, 31);
  EXPECT_EQ(aps.chi_W, 0);
  EXPECT_EQ(aps.beta_W, 32);
  EXPECT_EQ(aps.rho_W, 33);
  EXPECT_EQ(aps.ApsInitialTemp_W, 700);
  EXPECT_EQ(aps.APS_East_C0, 41);
  EXPECT_EQ(aps.rho_E, 51);
  EXPECT_EQ(aps.ApsInitialTemp_E, 700);
  EXPECT_EQ(aps.coil_init_temp, 700);
  EXPECT_EQ(aps.W_ois_inter_c0, 61);
  EXPECT_EQ(aps.E_ois_inter_c5_M, 71);
  EXPECT_EQ(aps.vcmStartStepDAC, 300 + 1024);
  EXPECT_EQ(aps.vcmStartStepValid, 1);
  EXPECT_EQ(aps.vcmEndStepDAC, 1024);
  EXPECT_EQ(aps.vcmEndStepValid, 0);
  EXPECT_EQ(aps.infdPeak, 700 + 1024);
  EXPECT_EQ(aps.mcupPeak, 900 + 1024);
  EXPECT_EQ(aps.controllerVersion, 4);
  EXPECT_FLOAT_EQ(aps.afResFreq, 90.5f);
  EXPECT_EQ(aps.cameraBuild, 0x45);
  EXPECT_FLOAT_EQ(At<float>(&aps, 800), 2000.0f);
  // Project 14: no centre offset, and the resonance picks the controller.
  image()[1] = 14;
  delete sensor_;
  Make(2);
  ASSERT_EQ(sensor_->ApsCalDataGet(&aps), 0);
  EXPECT_EQ(aps.vcmStartStepDAC, 300);
  EXPECT_EQ(aps.infdPeak, 700);
  EXPECT_EQ(aps.controllerVersion, 7);
}

TEST_F(Imx303Calibration, TheDebugEntriesDumpTheDistortionAndFocusRecords) {
  image()[1] = 13;
  image()[2] = 12;
  image()[4] = 0x45;
  Put16(1518, 0xC001);  // oc_x = +1.0
  Put16(64, 100);       // infinity: 100 + 1024 for project 13
  Make(2);
  const int level = sensor_->DbgLevel();
  EXPECT_EQ(sensor_->DbgLevelSet(100), level);
  const std::string dump = vrm::CNativeRig::LogTake();
  EXPECT_THAT(dump, HasSubstr("\nZR Distortion Data:\n"));
  EXPECT_THAT(dump, HasSubstr("         zr_dis_oc_x = 1.000000\n"));
  EXPECT_THAT(dump, HasSubstr("         zr_dis_base_inverse_order_14 = "));
  EXPECT_THAT(dump, HasSubstr("    Chart1500:\n"));
  EXPECT_THAT(dump, HasSubstr("         zr_dis_chart2000_focus5_coil_temp = "));
  EXPECT_THAT(dump, HasSubstr("         zr_dis_chart400_torvi_b2 = "));
  EXPECT_EQ(sensor_->DbgLevelSet(104), level);
  const std::string focus = vrm::CNativeRig::LogTake();
  EXPECT_THAT(focus,
              HasSubstr("ZR AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC:     1124"));
  EXPECT_THAT(focus, HasSubstr("ZR APS_macro_ChartDistance[0x54A,0x54B]:"));
  // Any other value is the new level.
  EXPECT_EQ(sensor_->DbgLevelSet(5), level);
  EXPECT_EQ(sensor_->DbgLevel(), 5);
}

class Imx303EccOff : public Imx303 {
 protected:
  Imx303EccOff() : Imx303(vrm::sRigOptions{.bootArgs = {1}}) {}
};

TEST_F(Imx303EccOff, TheC3040ModuleReadWithoutCorrectionHidesItsRecords) {
  image()[4] = 0x30;
  image()[5] = 0x40;
  Make(2);
  sensor_->NVMDataLoadFromSensor(0, 64);
  EXPECT_THAT(chip_.Take(), testing::Contains("W 3300 29"));
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("Bad ECC setting module C3040. Setting special mode."));
  sApsCalData aps{};
  sDistortionCalData dist{};
  EXPECT_EQ(sensor_->ApsCalDataGet(&aps), 1);
  EXPECT_EQ(sensor_->DistCalDataGet(&dist), 1);
  // Another module is not affected.
  image()[5] = 0x41;
  delete sensor_;
  Make(2);
  EXPECT_EQ(sensor_->ApsCalDataGet(&aps), 0);
}

}  // namespace
}  // namespace irisk
