// The IMX343 module's calibration memory: the page reads through the sensor, the layouts, the
// module record and serial text, the defect pixels and their per-mode tables, lens shading, the
// lens-actuator records and the memory's fixed-point formats. Module images are written here byte
// by byte after the memory's layout.

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "irisk/drivers/sensors/CImageSensorIMX343.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/tests/imx343_fixture.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

/// Writes fields most significant bit first from a byte and bit of an image.
class BitWriter {
 public:
  BitWriter(uint8_t* image, uint32_t byte, int bit = 7) : image_(image), byte_(byte), bit_(bit) {}
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if ((value >> i & 1) != 0) {
        image_[byte_] |= static_cast<uint8_t>(1u << bit_);
      }
      if (--bit_ < 0) {
        bit_ = 7;
        ++byte_;
      }
    }
  }
  /// To the next byte, unless already at the start of one.
  void Align() {
    if (bit_ != 7) {
      bit_ = 7;
      ++byte_;
    }
  }

 private:
  uint8_t* image_;
  uint32_t byte_;
  int bit_;
};

/// A defect entry: the column above bit 12, the row below, both with the decoder's offsets.
uint32_t Entry(int column, int row) {
  return static_cast<uint32_t>(column + 8) << 12 | static_cast<uint32_t>(row + 12);
}

using Pixels = std::vector<std::pair<int, int>>;  // {row, column}

Pixels ListOf(const CImageSensorIMX343& sensor) {
  Pixels pixels;
  const CDefectPixelList* list = sensor.DefectListGet();
  for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
    pixels.emplace_back((*list)[i].row, (*list)[i].column);
  }
  return pixels;
}

// Reading the memory through the sensor.

class Imx343Memory : public Imx343 {
 protected:
  explicit Imx343Memory(vrm::sRigOptions options = {}) : Imx343(std::move(options)) {}

  /// A driver without board module data, so that it reads the sensor's memory.
  CImageSensorIMX343* Bare() {
    Release();
    sensor_ = new CImageSensorIMX343("Sensor", vrm::CRoot::Instance(), smb_, nullptr, false);
    chip_.Take();
    return sensor_;
  }
};

TEST_F(Imx343Memory, AWholeLoadReadsSixtyFourPagesOnceWithTheHeadersEcc) {
  CImageSensorIMX343* sensor = Bare();
  chip_.registers[0x3204] = 0xFE;
  chip_.registers[0x3205] = 0x00;
  sensor->NVMDataLoadFromSensor(0, 4096);
  const std::vector<std::string> wire = chip_.Take();
  ASSERT_GE(wire.size(), 6u + 64 * 4);
  EXPECT_THAT(std::vector<std::string>(wire.begin(), wire.begin() + 6),
              ElementsAre("W 3300 29", "W 3202 00", "W 3200 01", "R 3201 01", "R 3204 FE 00 00 00",
                          "W 3300 29"));
  EXPECT_EQ(wire.size(), 6u + 64 * 4);
  EXPECT_EQ(wire[6 + 4 * 63], "W 3202 3F");
  EXPECT_EQ(wire[6 + 4 * 63 + 3].substr(0, 6), "R 3204");
  EXPECT_TRUE(sensor->IsNvmFullyLoaded());
  EXPECT_EQ(static_cast<const uint8_t*>(sensor->NVMDataPtrGet())[64 * 7], 0xFE);
  sensor->NVMDataLoadFromSensor(0, 4096);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_THAT(vrm::CNativeRig::LogTake(), testing::HasSubstr("eccReg = 0x29\n"));
}

TEST_F(Imx343Memory, AnotherHeaderTakesTheEccReadMode) {
  CImageSensorIMX343* sensor = Bare();
  chip_.registers[0x3204] = 0xFE;
  chip_.registers[0x3205] = 0x05;
  sensor->NVMDataLoadFromSensor(0, 64);
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_EQ(wire[5], "W 3300 21");
  EXPECT_FALSE(sensor->IsNvmFullyLoaded());
}

/// Boot argument 0 with bit 0 set: the IMX343 reads its memory without ECC.
class Imx343EccOff : public Imx343Memory {
 protected:
  Imx343EccOff() : Imx343Memory(vrm::sRigOptions{.bootArgs = {0x1}}) {}
};

TEST_F(Imx343EccOff, BitZeroOfTheFirstBootArgumentTurnsEccOff) {
  CImageSensorIMX343* sensor = Bare();
  chip_.registers[0x3204] = 0x14;  // a header that would take ECC
  sensor->NVMDataLoadFromSensor(0, 64);
  EXPECT_EQ(chip_.Take()[5], "W 3300 29");
  EXPECT_THAT(vrm::CNativeRig::LogTake(), testing::HasSubstr("ECC_OFF camFWArg0 (343): 0x1\n"));
}

TEST_F(Imx343Memory, APartialLoadStepsByFourAndTurnsThePageAtItsBoundary) {
  CImageSensorIMX343* sensor = Bare();
  sensor->NVMDataLoadFromSensor(120, 72);
  std::vector<std::string> wire = chip_.Take();
  wire.erase(wire.begin(), wire.begin() + 6);  // the header
  ASSERT_EQ(wire.size(), 3u + 2 + 3 + 16);
  EXPECT_THAT(
      std::vector<std::string>(wire.begin(), wire.begin() + 9),
      ElementsAre("W 3202 01", "W 3200 01", "R 3201 01", "R 323C 00 00 00 00", "R 3240 00 00 00 00",
                  "W 3202 02", "W 3200 01", "R 3201 01", "R 3204 00 00 00 00"));
  EXPECT_EQ(wire.back(), "R 3240 00 00 00 00");
}

TEST_F(Imx343Memory, AnUnalignedLoadStopsAtThePageWindowAndTheImage) {
  CImageSensorIMX343* sensor = Bare();
  sensor->NVMDataLoadFromSensor(4094, 4);
  std::vector<std::string> wire = chip_.Take();
  wire.erase(wire.begin(), wire.begin() + 6);
  EXPECT_THAT(wire, ElementsAre("W 3202 3F", "W 3200 01", "R 3201 01", "R 3242 00 00"));
  sensor->NVMDataLoadFromSensor(62, 4);
  wire = chip_.Take();
  wire.erase(wire.begin(), wire.begin() + 6);
  EXPECT_THAT(wire, ElementsAre("W 3202 00", "W 3200 01", "R 3201 01", "R 3242 00 00", "W 3202 01",
                                "W 3200 01", "R 3201 01", "R 3204 00 00 00 00"));
}

TEST_F(Imx343Memory, ALoadWithFailedReadsIsNotTakenForTheWholeMemory) {
  CImageSensorIMX343* sensor = Bare();
  chip_.present = false;
  sensor->NVMDataLoadFromSensor(0, 4096);
  EXPECT_FALSE(sensor->IsNvmFullyLoaded());
  chip_.present = true;
  chip_.registers[0x3204] = 0x42;
  sensor->NVMDataLoadFromSensor(0, 4096);
  EXPECT_TRUE(sensor->IsNvmFullyLoaded());
  EXPECT_EQ(static_cast<const uint8_t*>(sensor->NVMDataPtrGet())[0], 0x42);
}

TEST_F(Imx343Memory, BoardModuleDataIsNeverOverwritten) {
  ModuleImage module;
  module.bytes[0] = 0x14;
  CImageSensorIMX343* sensor = Build(module, 2);
  sensor->NVMDataLoadFromSensor(0, 4096);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_EQ(static_cast<const uint8_t*>(sensor->NVMDataPtrGet())[0], 0x14);
}

TEST_F(Imx343Memory, TheBitReaderRestartsOnlyAtTheSharedStreamsStart) {
  ModuleImage module;
  module.bytes[0] = 0x01;
  module.bytes[0x0B0B] = 0xAB;
  module.bytes[0x0B0C] = 0xCD;
  module.bytes[0x0B0D] = 0xEF;
  CImageSensorIMX343* sensor = Build(module, 2);
  EXPECT_EQ(sensor->GetNBitsFromNVM(4, true, 0x0B0B, 7, 0), 0xAu);
  EXPECT_EQ(sensor->GetNBitsFromNVM(8, false, 0, 7, 0), 0xBCu);
  // Another start moves on to the next byte, at the bit given.
  EXPECT_EQ(sensor->GetNBitsFromNVM(4, true, 0x0100, 7, 0), 0xEu);
  EXPECT_EQ(sensor->GetNBitsFromNVM(0, false, 0, 7, 0), 0u);
  // Past the image's end there are no bits.
  EXPECT_EQ(sensor->GetNBitsFromNVM(16, true, 0x0FFF, 7, 0x0FFF - 0x0B0B), 0u);
}

// The module.

TEST_F(Imx343, TheLayoutIsNewOnlyForFeOrFfFollowedByZero) {
  struct Case {
    uint8_t first;
    uint8_t second;
    bool isNew;
  };
  for (const Case& c : {Case{0xFE, 0x00, true}, Case{0xFF, 0x00, true}, Case{0xFE, 0x05, false},
                        Case{0x14, 0x00, false}}) {
    ModuleImage module;
    module.bytes[0] = c.first;
    module.bytes[1] = c.second;
    EXPECT_EQ(Build(module, 2)->IsNewLayout(), c.isNew) << int{c.first} << " " << int{c.second};
    Release();
  }
}

TEST_F(Imx343, TheOldLayoutsModuleRecord) {
  ModuleImage module;
  module.bytes[0] = 0x01;
  module.bytes[1] = 0x17;
  module.bytes[3] = 0x48;  // integrator 9
  module.bytes[4] = 0x12;
  module.bytes[5] = 0x34;
  module.bytes[6] = 0x05;
  module.bytes[9] = 0x60;   // actuator 3
  module.bytes[10] = 0xA0;  // lens 5
  module.bytes[11] = 0x77;
  for (uint32_t i = 0; i < 8; ++i) {
    module.bytes[71 + i] = static_cast<uint8_t>(0x10 + i);  // the first colour set
    module.bytes[81 + i] = static_cast<uint8_t>(0x20 + i);  // the alternate one
  }
  module.Word(64, 0x0100);
  module.Word(66, 0xFC00);
  module.bytes[80] = 0x01;  // colour from 81, focus limits from 64
  CImageSensorIMX343* sensor = Build(module, 2);
  const sCImageSensorModuleInfo& info = sensor->ModuleInfo();
  EXPECT_EQ(info.integrator, 9);
  EXPECT_EQ(info.actuatorId, 3);
  EXPECT_EQ(info.lensId, 5);
  EXPECT_EQ(info.irFilterId, 5);
  EXPECT_EQ(info.moduleBuild, 0x77);
  EXPECT_EQ(info.focusId, 0x5843);
  EXPECT_EQ(info.buildConfig, 0x1234);
  EXPECT_EQ(info.chipRevision, 2);
  // Twelve bits of each pair, times eight: 40 from 81, 42 from 83, 44 from 85, 46 from 87.
  EXPECT_THAT(info.absColour, ElementsAre(0x0021 << 3, 0x0223 << 3, 0x0425 << 3, 0x0627 << 3));
  EXPECT_EQ(info.afLimitInfinity, 0x0500);
  EXPECT_EQ(info.afLimitMacro, 0x7FF);
  EXPECT_EQ(sensor->GetProjectID(), 0x17u);
  // The alternate focus limits.
  module.bytes[80] = 0x02;
  module.Word(89, 0x0010);
  module.Word(91, 0x0200);
  sensor = Build(module, 2);
  EXPECT_EQ(sensor->ModuleInfo().afLimitInfinity, 0x0410);
  EXPECT_EQ(sensor->ModuleInfo().afLimitMacro, 0x0600);
  EXPECT_EQ(sensor->ModuleInfo().absColour[0], 0x0011 << 3);
}

TEST_F(Imx343, TheSerialTextAndItsCheckCharacter) {
  ModuleImage module;
  module.bytes[0] = 0x01;
  CImageSensorIMX343* sensor = Build(module, 2);
  // All three words zero: seventeen zeros, and "0" is the check character of sixteen.
  EXPECT_EQ(sensor->getSensorSerialNumString(), 0);
  sCImageSensorInfo info{};
  sensor->InfoGet(&info);
  EXPECT_STREQ(info.module.serial, "00000000000000000");
  // E = 1 makes the last character "1": no longer the check character.
  module.bytes[29] = 1;
  sensor = Build(module, 2);
  EXPECT_EQ(sensor->getSensorSerialNumString(), 1);
  sensor->InfoGet(&info);
  EXPECT_STREQ(info.module.serial, "00000000000000001");
}

TEST_F(Imx343, ANewLayoutModuleIsReadThroughItsWholeImageParser) {
  ModuleImage module;
  uint8_t* m = module.bytes;
  m[0] = 0xFE;
  m[1] = 0x00;
  const auto u16 = [m](uint32_t at, uint16_t value) {
    m[at] = static_cast<uint8_t>(value);
    m[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  // The header of offsets: build information at 64, colour and focus at 96, the pixel-defect
  // coefficients at 1540.
  u16(6, 64);
  u16(8, 96);
  u16(28, 1540);
  m[64] = 2;       // build information, revision 2
  m[64 + 2] = 25;  // project
  m[64 + 3] = 16;  // project version
  m[64 + 5] = 0x45;
  m[64 + 17] = 1;  // the last serial word 1
  m[64 + 21] = 3u << 5;
  m[96] = 6;  // colour and focus, revision 6
  u16(96 + 2, 0x0800);
  u16(96 + 4, 0x0900);
  u16(96 + 10, 0x0010);
  u16(96 + 12, 0xFC00);  // with the offset it wraps to 0: no macro limit
  m[1540] = 1;           // pixel-defect coefficients, revision 1, with a wrong CRC
  u16(1540 + 2, 0x1234);
  CImageSensorIMX343* sensor = Build(module, 2);
  const sCImageSensorModuleInfo& info = sensor->ModuleInfo();
  EXPECT_EQ(sensor->GetProjectID(), 25u);
  EXPECT_EQ(sensor->GetProjectVer(), 16u);
  EXPECT_EQ(info.actuatorId, 3);
  EXPECT_EQ(info.moduleBuild, 0x45);
  EXPECT_EQ(info.absColour[1], 0x4800);     // A B/G, the parser's first answer
  EXPECT_EQ(info.absColour[0], 0x4000);     // A R/G, its third
  EXPECT_EQ(info.afLimitInfinity, 0x0410);  // project 25: around the middle of the range
  EXPECT_EQ(info.afLimitMacro, 0x07FF);
  sCImageSensorInfo sensorInfo{};
  sensor->InfoGet(&sensorInfo);
  EXPECT_STREQ(sensorInfo.module.serial, "00000000000000001");
  sCIspCmdChSensorFPDCGet fpdc{};
  ASSERT_EQ(sensor->FPDCGet(&fpdc), 0);
  uint32_t word = 0;
  std::memcpy(&word, fpdc.reserved + 12, 4);
  EXPECT_EQ(word, 1u);  // the revision
  std::memcpy(&word, fpdc.reserved + 16, 4);
  EXPECT_EQ(word, 0u);  // not valid
  std::memcpy(&word, fpdc.reserved + 20, 4);
  EXPECT_EQ(word, 0x1234u);
  sDistortionCalData distortion{};
  EXPECT_EQ(sensor->DistCalDataGet(&distortion), 0);  // the parser's, empty: no block
  EXPECT_EQ(distortion.version, 0u);
}

// Defects.

TEST_F(Imx343, DefectSectionsShareOneStreamAndAClusterIsEightPixels) {
  ModuleImage module;
  module.bytes[0] = 0x01;
  module.bytes[0x0B00] = 1;  // section 0: one 2 x 4 cluster
  module.bytes[0x0B01] = 1;  // section 1: one 27-bit pixel
  // Section 2 is empty and moves nothing; section 3 has one 26-bit pixel.
  module.bytes[0x0B03] = 1;
  BitWriter bits(module.bytes, 0x0B0B);
  bits.Put(Entry(100, 100), 25);
  bits.Align();
  bits.Put(3u << 25 | Entry(20, 30), 27);  // the bits above the 25th are not the pixel's
  bits.Align();
  bits.Put(Entry(7, 9), 26);
  // Section 11 has its own stream, from bit 5.
  module.bytes[0x0A85] = 1;
  BitWriter own(module.bytes, 0x0A86, 5);
  own.Put(Entry(4000, 3000), 25);
  CImageSensorIMX343* sensor = Build(module, 2);
  EXPECT_THAT(ListOf(*sensor),
              ElementsAre(std::pair{9, 7}, std::pair{30, 20}, std::pair{100, 100},
                          std::pair{100, 101}, std::pair{101, 100}, std::pair{101, 101},
                          std::pair{102, 100}, std::pair{102, 101}, std::pair{103, 100},
                          std::pair{103, 101}, std::pair{3000, 4000}));
}

TEST_F(Imx343, ATurnedSensorMirrorsEachPixelInTheFullArray) {
  ModuleImage module;
  module.bytes[0] = 0x01;
  module.bytes[0x0B00] = 1;
  BitWriter bits(module.bytes, 0x0B0B);
  bits.Put(Entry(1, 2), 25);
  Build(module, 2);
  sensor_->SetOrientation(4);
  sensor_->LoadDefectTable(0, 0, 8, 12);
  // The cluster runs towards the origin, then each pixel is mirrored; the row that fell above
  // the origin lands past the array's end, where no mode's table takes it.
  EXPECT_THAT(ListOf(*sensor_),
              ElementsAre(std::pair{3021, 4222}, std::pair{3021, 4223}, std::pair{3022, 4222},
                          std::pair{3022, 4223}, std::pair{3023, 4222}, std::pair{3023, 4223},
                          std::pair{3024, 4222}, std::pair{3024, 4223}));
}

TEST_F(Imx343, ADefectCountFromTheMemoryStopsAtTheListsRoomAndTheImagesEnd) {
  // 63 clusters of eight distinct pixels: the list keeps the first 500 added.
  ModuleImage module;
  module.bytes[0] = 0x01;
  module.bytes[0x0B00] = 63;
  BitWriter bits(module.bytes, 0x0B0B);
  for (int i = 0; i < 63; ++i) {
    bits.Put(Entry(2 * i, 10), 25);
  }
  CImageSensorIMX343* sensor = Build(module, 2);
  const Pixels pixels = ListOf(*sensor);
  ASSERT_EQ(pixels.size(), 500u);
  EXPECT_THAT(pixels, testing::Contains(std::pair{11, 125}));
  EXPECT_THAT(pixels, testing::Not(testing::Contains(std::pair{12, 124})));
  // A count that runs past the image's end ends with the image.
  ModuleImage empty;
  empty.bytes[0] = 0x01;
  empty.bytes[0x0B05] = 0xFF;
  empty.bytes[0x0B06] = 0xFF;
  EXPECT_THAT(ListOf(*Build(empty, 2)), IsEmpty());
}

TEST_F(Imx343, ModeTablesMapTheListIntoEachModesOutput) {
  ModuleImage module;
  module.bytes[0] = 0x01;
  module.bytes[0x0B01] = 3;
  BitWriter bits(module.bytes, 0x0B0B);
  bits.Put(Entry(100, 400), 27);
  bits.Put(Entry(101, 401), 27);
  bits.Put(Entry(50, 2500), 27);
  CImageSensorIMX343* sensor = Build(module, 2);
  // Mode 0 is the whole array: a packed row of 2048 or more follows one separator.
  sCImageSensorStaticDefecTableInfo info{};
  uint32_t count = 0;
  sCIspStaticDPCData dpc[8] = {};
  sensor->StaticDefectTableGet(0, &info, &count, dpc);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(info.count, 4u);
  EXPECT_EQ(info.bytes, 16u);
  const auto* words = reinterpret_cast<const uint32_t*>(info.table);
  EXPECT_THAT(std::vector<uint32_t>(words, words + 4),
              ElementsAre(400u << 13 | 100, 401u << 13 | 101, 0xFFFFFFu,
                          ((2500u & 0x1FFF) << 13 | 50) & 0xFFFFFF));
  EXPECT_EQ(dpc[0].column, 100);
  EXPECT_EQ(dpc[0].row, 400);
  // Mode 3 reads rows from 320, bins 2 x 2 keeping each coordinate's parity, and crops 2 rows:
  // rows 400 and 401 land on output rows 38 and 39 of the same block.
  sensor->StaticDefectTableGet(3, &info, &count, dpc);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(dpc[0].row, 38);
  EXPECT_EQ(dpc[0].column, 50);
  EXPECT_EQ(dpc[1].row, 39);
  EXPECT_EQ(dpc[1].column, 51);
}

// Lens shading.

TEST_F(Imx343, LensShadingIsValidWithBothFlagsAndAZeroSum) {
  ModuleImage module;
  module.bytes[0] = 0x01;
  module.bytes[96] = 0x03;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 660; ++i) {
    module.bytes[99 + i] = static_cast<uint8_t>(i * 7);
    sum += static_cast<uint8_t>(i * 7);
  }
  module.bytes[99 + 660] = static_cast<uint8_t>(256 - sum % 256);
  CImageSensorIMX343* sensor = Build(module, 2);
  uint8_t width = 0;
  uint8_t height = 0;
  uint16_t size = 0;
  sensor->PerModuleLSCInfoGet(&width, &height, &size);
  EXPECT_EQ(width * height * 4, size);
  uint8_t valid = 0;
  std::vector<uint8_t> data(660);
  float x[15] = {};
  float y[11] = {};
  sensor->PerModuleLSCGet(&valid, data.data(), x, y);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(data[659], static_cast<uint8_t>(659 * 7));
  EXPECT_FLOAT_EQ(x[7], 0.50f);
  EXPECT_FLOAT_EQ(y[10], 0.99f);
  module.bytes[99 + 660] ^= 1;
  Build(module, 2)->PerModuleLSCGet(&valid, data.data(), nullptr, nullptr);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(data[1], 7);  // the data still copied
  module.bytes[96] = 0x01;
  module.bytes[99 + 660] ^= 1;
  Build(module, 2)->PerModuleLSCGet(&valid, data.data(), nullptr, nullptr);
  EXPECT_EQ(valid, 0);
}

// The lens actuators' records.

TEST_F(Imx343, AZeroHardStopAreaGivesTheNinetyMicronStops) {
  ModuleImage module;
  module.bytes[0] = 0x01;
  module.bytes[902] = 1;  // fudge factor 1.0 (8.8 at 902, 903)
  CImageSensorIMX343* sensor = Build(module, 2);
  sOisCalData ois{};
  ASSERT_EQ(sensor->OisCalDataGet(&ois), 0);
  EXPECT_THAT(ois.hardStops, ElementsAre(23040, -23040, 23040, -23040));
  EXPECT_NE(ois.oisFlags & kOisCalSecondFormula, 0);
  EXPECT_FLOAT_EQ(ois.calFudgeFactor, 1.0f);
  // The second formula with a zero coupling word divides by 2048: 65536 / 2048 x 312.
  EXPECT_EQ(ois.hToMicrons[0], 32 * 312);
  EXPECT_EQ(ois.micronsToB[0], 0);
  EXPECT_EQ(ois.emCoupling[0], 0);  // no bias word: no coupling rather than a division by 0
  EXPECT_EQ(ois.oisControllerVersion, 2);
}

TEST_F(Imx343, HardStopsFromTheWordsAreNeverInsideNinetyMicrons) {
  ModuleImage module;
  module.bytes[0] = 0x01;
  module.bytes[902] = 1;
  module.Word(926, 256);  // X and Y gains
  module.Word(928, 256);
  module.Word(946, 256);  // coupling 256: the divisor 256 / 256 x 256
  module.Word(948, 256);
  module.Word(960, 2000);  // PX: far out
  module.Word(964, 10);    // NX: inside, so the limit stands
  CImageSensorIMX343* sensor = Build(module, 2);
  sOisCalData ois{};
  sensor->OisCalDataGet(&ois);
  // hToMicrons = 65536 / 256 x 312 = 79872; s = 79872 / 256 x 2000 x cos(0).
  EXPECT_EQ(ois.hToMicrons[0], 79872);
  EXPECT_EQ(ois.hardStops[0], 312 * 2000);
  EXPECT_EQ(ois.hardStops[1], -23040);
  EXPECT_EQ(ois.hardStops[2], 23040);
}

TEST_F(Imx343, ATeleModuleAtEightyHertzTakesTheSeventhController) {
  ModuleImage module;
  module.bytes[0] = 0x01;
  module.bytes[1] = 0x1A;
  module.bytes[1208] = 80;
  CImageSensorIMX343* sensor = Build(module, 2);
  sApsCalData aps{};
  ASSERT_EQ(sensor->ApsCalDataGet(&aps), 0);
  EXPECT_EQ(aps.controllerVersion, 7);
  EXPECT_FLOAT_EQ(aps.afResFreq, 80.0f);
  EXPECT_EQ(aps.cameraModule, 0x1A);
  module.bytes[1208] = 79;
  module.bytes[1209] = 255;
  sensor = Build(module, 2);
  sensor->ApsCalDataGet(&aps);
  EXPECT_EQ(aps.controllerVersion, 6);
  // An old ZQ code is stored as the new one, with its own controller.
  module.bytes[1] = 0x0E;
  sensor = Build(module, 2);
  sensor->ApsCalDataGet(&aps);
  EXPECT_EQ(aps.cameraModule, 0x19);
  EXPECT_EQ(aps.controllerVersion, 4);
}

TEST_F(Imx343, TheRecordsThatNeedACalibrationParserAnswerThatTheyAreMissing) {
  CImageSensorIMX343* sensor = Configured(0);
  sDistortionCalData distortion{};
  sExtBaseCalData ext{};
  EXPECT_EQ(sensor->DistCalDataGet(&distortion), 1);
  EXPECT_EQ(sensor->ExtBaseCalDataGet(&ext), 1);
  EXPECT_EQ(sensor->DacFromPFL(), 1);
  EXPECT_EQ(sensor->ExtBaseCalDataSet(nullptr), 1);
  EXPECT_EQ(sensor->ExtBaseCalDataSet(&ext), 0);
  EXPECT_EQ(sensor->FPDCGet(nullptr), 1);
  EXPECT_EQ(sensor->ParserSysCfgFromBootArg(17), 0);  // an empty boot argument
}

// The memory's fixed-point formats.

TEST(Imx343Formats, WordsAndFixedPoint) {
  EXPECT_EQ(CImageSensorIMX343::ConvertWord(0x12, 8, 0x3400, 8), 0x1234);
  EXPECT_EQ(CImageSensorIMX343::ConvertWord(0xFF, 8, 0xFE00, 8), -2);
  EXPECT_EQ(CImageSensorIMX343::ConvertWord(0x05, 4, 0x8000, 4), 0x58);
  EXPECT_EQ(CImageSensorIMX343::ConvertWord(0x0F, 4, 0xF000, 4), -1);
  EXPECT_FLOAT_EQ(CImageSensorIMX343::ConvertQS(0x0180, 8, 8, 0), 1.5f);
  EXPECT_FLOAT_EQ(CImageSensorIMX343::ConvertQS(0xFF80, 8, 8, 0), -0.5f);
  EXPECT_FLOAT_EQ(CImageSensorIMX343::ConvertQS(0x0180, 8, 8, 2), 0.375f);
  EXPECT_FLOAT_EQ(CImageSensorIMX343::ConvertQS(0x0003, 0, 2, 0), 0.75f);
  // Sign bit above the integer bits; the fraction counts from one below its value.
  EXPECT_FLOAT_EQ(CImageSensorIMX343::ConvertAS(0x80000000u | ((1u << 29) + 1), 1, 30, 1.0f, 4.0f),
                  4.5f);
  EXPECT_FLOAT_EQ(CImageSensorIMX343::ConvertAS((1u << 30) | 1, 1, 30, 2.0f, 0.0f), -1.0f);
  EXPECT_FLOAT_EQ(CImageSensorIMX343::ConvertAS(0x0101, 0, 8, 1.0f, 10.0f), 10.0f);
}

}  // namespace
}  // namespace irisk
