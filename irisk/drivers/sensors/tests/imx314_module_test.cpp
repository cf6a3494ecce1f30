// The IMX314's module data, from calibration-memory images authored here after the memory's
// layout: the page reads that fetch it, the map by format byte, the revision and the module record,
// the serial text, the defect categories and the pixels they imply, the static defect table of a
// mode, and the per-module lens shading with its checksum and corner corrections.

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "irisk/abi/sensor_imx314.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX314.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/tests/imx314_chip.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

/// Writes records most significant bit first, back to back, from a byte of the image on.
class BitWriter {
 public:
  BitWriter(std::vector<uint8_t>& image, uint32_t byte) : image_(image), bit_(uint64_t{byte} * 8) {}
  void Put(uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) {
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit_ % 8));
      if ((value >> i & 1) != 0) {
        image_[bit_ / 8] |= mask;
      } else {
        image_[bit_ / 8] &= static_cast<uint8_t>(~mask);
      }
      ++bit_;
    }
  }

 private:
  std::vector<uint8_t>& image_;
  uint64_t bit_;
};

class Imx314Module : public Imx314OnTheModel {
 protected:
  Imx314Module() {
    sensor_ = new CImageSensorIMX314("Sensor", vrm::CRoot::Instance(), smb_, nullptr, false);
  }
  ~Imx314Module() override { delete sensor_; }

  const uint8_t* Copy() const { return static_cast<const uint8_t*>(sensor_->NVMDataPtrGet()); }

  /// A category-0 record: column and row fields (array coordinate + 8, + 56) and the type.
  static uint32_t PairRecord(int column, int row, uint32_t type) {
    return static_cast<uint32_t>(column + 8) << 14 | static_cast<uint32_t>(row + 56) << 2 | type;
  }
  static uint32_t PlainRecord(int column, int row) {
    return static_cast<uint32_t>(column + 8) << 12 | static_cast<uint32_t>(row + 56);
  }

  CImageSensorIMX314* sensor_ = nullptr;
};

TEST_F(Imx314Module, TheMemoryIsReadAPageAtATimeAndPartlyInStepsInsideThePageSelected) {
  for (uint32_t i = 0; i < nvm.size(); ++i) {
    nvm[i] = static_cast<uint8_t>(i * 7 + i / 64);
  }
  sensor_->NVMDataLoadFromSensor(0, CImageSensorIMX314::kNvmBytes);
  EXPECT_EQ(std::memcmp(Copy(), nvm.data(), nvm.size()), 0);
  const std::vector<std::string> wire = chip_.Take();
  ASSERT_EQ(wire.size(), 1 + 2 * 34u);
  EXPECT_EQ(wire[0], "W 3200 01");
  EXPECT_EQ(wire[1], "W 3202 00");
  EXPECT_EQ(wire[67], "W 3202 21");
  EXPECT_EQ(wire[68].substr(0, 6), "R 3204");
  // The whole memory is known now: nothing more is read.
  sensor_->NVMDataLoadFromSensor(0, 64);
  EXPECT_THAT(chip_.Take(), IsEmpty());

  // A part that starts inside a page reads four bytes a step from the window of the page that is
  // selected, and no byte beyond the part.
  CImageSensorIMX314 other("Other", vrm::CRoot::Instance(), smb_, nullptr, false);
  chip_.registers[imx314::kNvmPage] = 1;
  other.NVMDataLoadFromSensor(70, 10);
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 3200 01", testing::SizeIs(18), testing::StartsWith("R 320E"),
                          testing::MatchesRegex("R 3212 .. ..")));
  const auto* copy = static_cast<const uint8_t*>(other.NVMDataPtrGet());
  EXPECT_EQ(copy[70], nvm[70]);
  EXPECT_EQ(copy[79], nvm[79]);
  EXPECT_EQ(copy[80], 0);
}

TEST_F(Imx314Module, AFailedReadLeavesTheMemoryToBeReadAgain) {
  chip_.present = false;
  sensor_->NVMDataLoadFromSensor(0, CImageSensorIMX314::kNvmBytes);
  chip_.present = true;
  chip_.Take();
  nvm[5] = 0x55;
  sensor_->NVMDataLoadFromSensor(0, CImageSensorIMX314::kNvmBytes);
  EXPECT_EQ(Copy()[5], 0x55);
}

TEST_F(Imx314Module, TheMapFollowsTheFormatByte) {
  struct Case {
    uint8_t format;
    uint16_t serial;
    uint16_t lsc;
    uint16_t codeHigh;
  };
  for (const Case& c : {Case{3, 64, 288, 16}, Case{0xF5, 19, 96, 4}, Case{0xF0, 19, 96, 4},
                        Case{0xFF, 19, 96, 4}}) {
    sensor_->NVMSetMap(c.format);
    EXPECT_EQ(sensor_->NvmMapGet().serialOffset, c.serial) << int{c.format};
    EXPECT_EQ(sensor_->NvmMapGet().lscOffset, c.lsc);
    EXPECT_EQ(sensor_->NvmMapGet().codeHighOffset, c.codeHigh);
  }
  // Another format keeps the map and prints the memory's first bytes.
  sensor_->NVMSetMap(3);
  vrm::CNativeRig::LogTake();
  sensor_->NVMSetMap(0x10);
  EXPECT_EQ(sensor_->NvmMapGet().serialOffset, 64);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX314 NVM: 0x00, 0x00, 0x00, 0x00, 0x00\n"));
}

TEST_F(Imx314Module, TheModuleRecordSerialAndRevisionComeFromTheSensorAndItsMemory) {
  // Format 3: integrator 73, code 0x5060, lens byte 0xA0 (id 5), IR filter 7, block B selected.
  nvm[0] = 3;
  nvm[2] = 73;
  nvm[3] = 0xA0;
  nvm[4] = 7;
  nvm[16] = 0x50;
  nvm[17] = 0x60;
  nvm[48] = 0x01;
  const uint8_t colours[8] = {0x23, 0xF1, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00};  // little-endian
  std::memcpy(&nvm[49], colours, sizeof colours);
  const uint8_t serial[11] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0x00, 0x11, 0x22, 0x11};
  std::memcpy(&nvm[64], serial, sizeof serial);
  chip_.registers[imx314::kRevision] = 0xC5;
  chip_.registers[imx314::kVersion] = 0x11;
  chip_.registers[imx314::kModuleKind] = 0x16;
  chip_.registers[imx314::kSecondId] = 3;
  chip_.registers[imx314::kSecondId + 1] = 0x14;
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(sensor_->ModuleInfoGet(), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX314 Gaspo+ Identified. ES2 selected\n"));
  EXPECT_EQ(sensor_->SensorVersionGet(), 3);
  EXPECT_EQ(sensor_->ChipRevisionGet(), 5);
  EXPECT_EQ(sensor_->ConfigGet(4)->width, 3856);  // ES2

  const sCImageSensorModuleInfo& info = sensor_->ModuleInfo();
  EXPECT_EQ(info.moduleRevision, 0xC503);
  EXPECT_EQ(info.integrator, 9);
  EXPECT_EQ(info.lensPresent, 1);
  EXPECT_EQ(info.lensId, 5);
  EXPECT_EQ(info.irFilterPresent, 1);
  EXPECT_EQ(info.irFilterId, 7);
  EXPECT_EQ(info.actuatorPresent, 0);
  EXPECT_EQ(info.focusPresent, 0);
  EXPECT_EQ(info.ledPresent, 1);
  EXPECT_EQ(info.ledId, 1);
  EXPECT_EQ(info.buildConfig, 0x5060);
  EXPECT_EQ(info.absColourValid, 1);
  EXPECT_THAT(info.absColour, ElementsAre(0x123 << 3, 0xFFF << 3, 0, 1 << 3));
  EXPECT_THAT(info.rawSerial, ElementsAre(73, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD));

  EXPECT_STREQ(sensor_->SerialTextGet(), "0E9NRM6RJV300UKAH");
  EXPECT_EQ(sensor_->getSensorSerialNumString(), 0);
  // Year, week and day from characters 3 to 6 ('N', 'R', 'M', '6').
  EXPECT_EQ(info.year, 0x0E);
  EXPECT_EQ(info.month, 2 * 10 + 0x0D);
  EXPECT_EQ(info.day, 6);
  sCImageSensorInfo sensorInfo{};
  sensor_->InfoGet(&sensorInfo);
  EXPECT_STREQ(sensorInfo.module.serial, "0E9NRM6RJV300UKAH");
}

TEST_F(Imx314Module, ColourValuesAreBigEndianOutsideFormatThreeAndAWrongCheckIsReported) {
  nvm[0] = 0xF5;
  nvm[3] = 0x10;   // integrator
  nvm[80] = 0x00;  // block A at 71
  const uint8_t colours[8] = {0x01, 0x23, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01};
  std::memcpy(&nvm[71], colours, sizeof colours);
  const uint8_t serial[11] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0x00, 0x11, 0x22, 0x33};
  std::memcpy(&nvm[19], serial, sizeof serial);
  chip_.registers[imx314::kModuleKind] = 0x10;
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(sensor_->ModuleInfoGet(), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX314 Gaspo Identified. ES1 version\n"));
  const sCImageSensorModuleInfo& info = sensor_->ModuleInfo();
  EXPECT_THAT(info.absColour, ElementsAre(0x123 << 3, 0xFFF << 3, 0, 1 << 3));
  EXPECT_EQ(info.absColourValid, 0);  // the code bytes are 0
  EXPECT_STREQ(sensor_->SerialTextGet(), "0E9NRM6RJV300UKBH");
  EXPECT_EQ(sensor_->getSensorSerialNumString(), 1);
}

TEST_F(Imx314Module, DefectRecordsGiveTheirPixelsOnceAndNegativeOnesAreDropped) {
  BitWriter category0(nvm, 1537);
  nvm[1536] = 3;
  category0.Put(PairRecord(100, 100, 1), 26);  // and (102, 102)
  category0.Put(PairRecord(1, 5, 3), 26);      // and (-1, 7): dropped
  category0.Put(PairRecord(100, 100, 0), 26);  // repeats (100, 100), adds (102, 100)
  nvm[1602] = 1;
  BitWriter category1(nvm, 1603);
  category1.Put(PlainRecord(10, 20), 24);  // columns 10-11, rows 20-23
  nvm[1970] = 2;
  BitWriter category5(nvm, 1971);
  category5.Put(static_cast<uint32_t>(300 + 8) << 13 | static_cast<uint32_t>(40 + 56) << 1 | 1, 25);
  category5.Put(static_cast<uint32_t>(500 + 8) << 13 | static_cast<uint32_t>(60 + 56) << 1 | 0, 25);
  nvm[1504] = 1;
  BitWriter category6(nvm, 1505);
  category6.Put(PlainRecord(7, 9), 24);
  EXPECT_EQ(sensor_->ModuleInfoGet(), 0);

  const CDefectPixelList& list = *sensor_->DefectListGet();
  std::vector<std::pair<int, int>> pixels;  // {row, column}
  for (uint32_t i = 0; i < list.Count(); ++i) {
    pixels.emplace_back(list[i].row, list[i].column);
  }
  EXPECT_THAT(pixels, ElementsAre(std::pair{5, 1}, std::pair{9, 7}, std::pair{20, 10},
                                  std::pair{20, 11}, std::pair{21, 10}, std::pair{21, 11},
                                  std::pair{22, 10}, std::pair{22, 11}, std::pair{23, 10},
                                  std::pair{23, 11}, std::pair{40, 300}, std::pair{40, 306},
                                  std::pair{60, 500}, std::pair{66, 500}, std::pair{100, 100},
                                  std::pair{100, 102}, std::pair{102, 102}));
}

TEST_F(Imx314Module, TheShortLayoutMovesEveryCountAndDropsTheLastCategory) {
  nvm[2150] = 0x09;  // low three bits 1
  for (uint32_t at : {960u, 1026u, 1042u, 1163u, 1341u, 1394u}) {
    nvm[at] = 1;
  }
  BitWriter(nvm, 961).Put(PairRecord(30, 30, 2), 26);
  BitWriter(nvm, 1043).Put(PlainRecord(40, 41), 24);
  nvm[1504] = 1;  // category 6 would be here in the long layout
  BitWriter(nvm, 1505).Put(PlainRecord(7, 9), 24);
  EXPECT_EQ(sensor_->ModuleInfoGet(), 0);
  const CDefectPixelList& list = *sensor_->DefectListGet();
  bool seven = false;
  bool thirty = false;
  bool forty = false;
  for (uint32_t i = 0; i < list.Count(); ++i) {
    seven = seven || (list[i].row == 9 && list[i].column == 7);
    thirty = thirty || (list[i].row == 32 && list[i].column == 30);
    forty = forty || (list[i].row == 41 && list[i].column == 40);
  }
  EXPECT_FALSE(seven);
  EXPECT_TRUE(thirty);
  EXPECT_TRUE(forty);
}

TEST_F(Imx314Module, TheListStopsAtItsRoomWhenTheCategoriesGiveMore) {
  // Every category at its limit: 251 distinct pixels.
  int next = 0;
  const auto spot = [&] {
    const int n = next++;
    return std::pair{16 * (n % 100), 16 * (n / 100) + 8};
  };
  const struct {
    uint32_t at;
    uint32_t count;
    uint32_t bits;
  } categories[] = {{1536, 20, 26}, {1602, 5, 24},  {1618, 40, 24}, {1739, 59, 24},
                    {1917, 16, 26}, {1970, 15, 25}, {1504, 10, 24}};
  for (const auto& c : categories) {
    nvm[c.at] = static_cast<uint8_t>(c.count + 3);  // more than the limit: the limit holds
    BitWriter writer(nvm, c.at + 1);
    for (uint32_t r = 0; r < c.count; ++r) {
      const auto [column, row] = spot();
      const uint32_t record =
          c.bits == 26 ? PairRecord(column, row, 0)
          : c.bits == 25
              ? (static_cast<uint32_t>(column + 8) << 13 | static_cast<uint32_t>(row + 56) << 1)
              : PlainRecord(column, row);
      writer.Put(record, c.bits);
    }
  }
  EXPECT_EQ(sensor_->ModuleInfoGet(), 0);
  EXPECT_EQ(sensor_->DefectListGet()->Count(), 220u);
}

TEST_F(Imx314Module, AModesTableMapsTheArrayThroughItsWindowBinningAndCrop) {
  nvm[1739] = 4;
  BitWriter writer(nvm, 1740);
  writer.Put(PlainRecord(400, 21), 24);
  writer.Put(PlainRecord(401, 20), 24);
  writer.Put(PlainRecord(100, 30), 24);    // left of mode 4's window
  writer.Put(PlainRecord(500, 2100), 24);  // line 1050 when binned
  EXPECT_EQ(sensor_->ModuleInfoGet(), 0);

  // ES1 mode 4: vertically binned, window from column 368.
  sCImageSensorStaticDefecTableInfo table{};
  uint32_t count = 0;
  sCIspStaticDPCData dpc[8] = {};
  sensor_->StaticDefectTableGet(4, &table, &count, dpc);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(table.count, 3u);
  const auto* words = reinterpret_cast<const uint32_t*>(table.table);
  EXPECT_EQ(words[0], 10u << 13 | 33u);
  EXPECT_EQ(words[1], 11u << 13 | 32u);
  EXPECT_EQ(words[2], 1050u << 13 | 132u);
  EXPECT_EQ(dpc[0].column, 33);
  EXPECT_EQ(dpc[0].row, 10);
  EXPECT_EQ(dpc[1].mark[0], 0xFF);

  // Mode 0, the full array: every pixel, and the separator before the first row of 2048 or more,
  // whose packed row restarts.
  sensor_->StaticDefectTableGet(0, &table, &count, nullptr);
  ASSERT_EQ(count, 5u);
  words = reinterpret_cast<const uint32_t*>(table.table);
  EXPECT_EQ(words[3], 0xFFFFFFu);
  EXPECT_EQ(words[4], (2100u & 0x7FF) << 13 | 500u);

  // A mode the sensor does not have gives an empty table.
  sensor_->StaticDefectTableGet(5, &table, &count, nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(Imx314Module, LensShadingIsValidByItsHeaderChecksumAndModuleAndCorrectsItsCorners) {
  nvm[0] = 3;  // shading block at 288
  const uint32_t block = 288;
  nvm[block] = 3 << 2 | 0x03;  // version 3, both valid bits
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 468; ++i) {
    nvm[block + 3 + i] = static_cast<uint8_t>(100 + i % 50);
  }
  // Channel 0, row 0: F = 100, S = 90; last L = 100 after M = 80. Channel 1, row 8: F = 250,
  // S = 100, which the correction would take past a byte.
  const uint32_t row8 = block + 3 + 117 + 8 * 13;
  nvm[block + 3 + 0] = 100;
  nvm[block + 3 + 1] = 90;
  nvm[block + 3 + 11] = 80;
  nvm[block + 3 + 12] = 100;
  nvm[row8] = 250;
  nvm[row8 + 1] = 100;
  for (uint32_t i = 0; i < 468; ++i) {
    sum += nvm[block + 3 + i];
  }
  nvm[block + 471] = static_cast<uint8_t>(-sum);
  sensor_->ModuleInfoGet();

  uint8_t valid = 9;
  uint8_t table[468] = {};
  float xs[13] = {};
  float ys[9] = {};
  sensor_->PerModuleLSCGet(&valid, table, xs, ys);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(table[0], 100 + 10 * 164 / 172);  // 109
  EXPECT_EQ(table[12], 80 + 20 * 336 / 172);  // 119
  EXPECT_EQ(table[117 + 8 * 13], 255);        // 250 + 150 x 164 / 172, held to a byte
  EXPECT_EQ(table[2], nvm[block + 3 + 2]);    // not a corner
  EXPECT_FLOAT_EQ(xs[0], 0.01f);
  EXPECT_FLOAT_EQ(xs[12], 0.99f);
  EXPECT_FLOAT_EQ(ys[8], 0.99f);
  uint8_t columns = 0;
  uint8_t rows = 0;
  uint16_t bytes = 0;
  sensor_->PerModuleLSCInfoGet(&columns, &rows, &bytes);
  EXPECT_EQ(columns, 13);
  EXPECT_EQ(rows, 9);
  EXPECT_EQ(bytes, 468);

  // A wrong checksum, a header without both valid bits, or the excluded module: not valid.
  nvm[block + 471] ^= 1;
  CImageSensorIMX314 wrong("Wrong", vrm::CRoot::Instance(), smb_, nullptr, false);
  wrong.ModuleInfoGet();
  wrong.PerModuleLSCGet(&valid, table, nullptr, nullptr);
  EXPECT_EQ(valid, 0);
  nvm[block + 471] ^= 1;
  nvm[block] = 3 << 2 | 0x01;
  CImageSensorIMX314 header("Header", vrm::CRoot::Instance(), smb_, nullptr, false);
  header.ModuleInfoGet();
  header.PerModuleLSCGet(&valid, table, nullptr, nullptr);
  EXPECT_EQ(valid, 0);
}

TEST_F(Imx314Module, VersionFourSumsTheHeaderInTheHighFormatAndOneModuleIsExcluded) {
  nvm[0] = 0xF5;  // shading block at 96
  const uint32_t block = 96;
  nvm[block] = 4 << 2 | 0x03;
  nvm[block + 1] = 7;
  nvm[block + 2] = 9;
  for (uint32_t i = 0; i < 468; ++i) {
    nvm[block + 3 + i] = static_cast<uint8_t>(60 + i % 7);
  }
  // Row 0 of channel 0: F = 60, S = 70; M = 50, L = 60.
  nvm[block + 3 + 1] = 70;
  nvm[block + 3 + 11] = 50;
  nvm[block + 3 + 12] = 60;
  uint32_t sum = nvm[block] + 7 + 9;
  for (uint32_t i = 0; i < 468; ++i) {
    sum += nvm[block + 3 + i];
  }
  nvm[block + 471] = static_cast<uint8_t>(-sum);
  sensor_->ModuleInfoGet();
  uint8_t valid = 0;
  uint8_t table[468] = {};
  sensor_->PerModuleLSCGet(&valid, table, nullptr, nullptr);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(table[0], 58);   // 60 - 10 x 62 / 274, truncated toward zero
  EXPECT_EQ(table[12], 62);  // 50 + 10 x 336 / 274

  // The one module whose block is not used: lens check 21, line select 12, integrator 72 in bits
  // 3-7 and code 0x4080 or 0x4060. Another code is used.
  nvm[1] = 21;
  nvm[2] = 12;
  nvm[3] = 72 | 5;
  nvm[4] = 0x40;
  for (const auto& [low, expected] : {std::pair{0x80, 0}, {0x60, 0}, {0x70, 1}}) {
    nvm[5] = static_cast<uint8_t>(low);
    CImageSensorIMX314 module("Module", vrm::CRoot::Instance(), smb_, nullptr, false);
    module.ModuleInfoGet();
    module.PerModuleLSCGet(&valid, table, nullptr, nullptr);
    EXPECT_EQ(valid, expected) << low;
  }
}

}  // namespace
}  // namespace irisk
