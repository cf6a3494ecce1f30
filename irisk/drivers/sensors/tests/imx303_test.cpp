// The IMX303 driver against the SMBus controller on the simulator's model of its master block,
// with the tests' recording register chip at the sensor's address. A small page window over the
// chip serves the module memory from a fixture image authored from the memory's layout, so that
// the driver is judged by the transactions that reach the chip and by what it makes of the bytes.

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/address.h"
#include "irisk/abi/sensor_imx303.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX303.h"
#include "irisk/drivers/sensors/CSensorIMX303NvmParser.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX303.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class Imx303 : public SmbOnTheModel {
 protected:
  explicit Imx303(vrm::sRigOptions options = {}) : SmbOnTheModel(std::move(options)) {
    master_.Attach(imx303::kBusAddress, chip_);
    chip_.registers[imx303::kPatchReady] = 1;
    chip_.registers[imx303::kAuxReady] = 1;
    // The page window: a read command loads the selected page of the image into the data window
    // and reports it good, unless it is the bad page.
    chip_.onWrite = [this](uint16_t reg, uint8_t value) {
      if (reg == imx303::kNvmRead && value == 1) {
        const uint32_t page = chip_.registers[imx303::kNvmPage];
        std::memcpy(&chip_.registers[imx303::kNvmData], &memory_[page * 64], 64);
        chip_.registers[imx303::kNvmStatus] = static_cast<int>(page) == badPage_ ? 0 : 1;
      }
    };
  }
  ~Imx303() override { delete sensor_; }

  /// Builds the driver on the bus, reads the module memory and forgets the traffic.
  CImageSensorIMX303* Make(uint8_t revision) {
    chip_.registers[imx303::kChipRevision] = revision;
    sensor_ = new CImageSensorIMX303("Sensor", vrm::CRoot::Instance(), smb_, nullptr, false);
    sensor_->ModuleInfoGet();
    chip_.Take();
    vrm::CNativeRig::LogTake();
    return sensor_;
  }
  /// A mode applied and streaming, its traffic forgotten.
  void Stream(uint32_t mode) {
    ASSERT_EQ(sensor_->ConfigSet(mode), 0);
    sensor_->StreamingStart();
    Drain();
    chip_.Take();
    vrm::CNativeRig::LogTake();
  }
  void Drain() { ASSERT_EQ(smb_->Wait(50, 0), 0u); }
  uint8_t* image() { return memory_.data(); }
  void Fill(uint8_t value) { std::fill(memory_.begin(), memory_.end(), value); }
  void Put16(uint32_t at, uint16_t value) {
    image()[at] = static_cast<uint8_t>(value >> 8);
    image()[at + 1] = static_cast<uint8_t>(value);
  }
  static uBTColorEntry16 Gain(uint16_t value) {
    uBTColorEntry16 gain{};
    gain.channel.r = value;
    return gain;
  }

  RecordingChip chip_{machine_.clock};
  std::vector<uint8_t> memory_ = std::vector<uint8_t>(4096);  // the module memory
  int badPage_ = -1;
  CImageSensorIMX303* sensor_ = nullptr;
};

// ---- The fake probe ----

/// The system configurator, over a plain register file of the ISP, with its dummy bus.
class Imx303Fake : public ::testing::Test {
 protected:
  ~Imx303Fake() override { CSystemConfigurator::instance = nullptr; }
  vrm::CNativeRig rig_;
  board_testing::CRegisterFile registers_;
  CSystemConfigurator configurator_{"Configurator", nullptr, false};
};

TEST_F(Imx303Fake, TheFakeProbeBuildsASimulatedSensorOnTheDummyBusOnlyForItsSelector) {
  struct Case {
    uint32_t selector;
    uint32_t recordId;
    uint32_t fakeMark;
    bool record;
    bool found;
  };
  for (const Case& c : {Case{0x303, 0x303, 1, true, true}, Case{0x303, 0, 1, true, true},
                        Case{0x314, 0x303, 1, true, false}, Case{0x303, 0x303, 0, true, false},
                        Case{0x303, 0x229, 1, true, false}, Case{0x303, 0, 0, false, false}}) {
    sFakeSensorRecord probe{};
    probe.module.sensorId = c.recordId;
    probe.module.present = c.fakeMark;
    const uint64_t record = c.record ? base::ToAddress(&probe) : 0;
    CImageSensor* found = CImageSensorIMX303::IsFakeAttached(
        nullptr, "FakeSensor", vrm::CRoot::Instance(), record, 0, c.selector);
    EXPECT_EQ(found != nullptr, c.found) << std::hex << c.selector << " " << c.recordId;
    if (found == nullptr) {
      continue;
    }
    EXPECT_EQ(found->IDGet(), 0x303u);
    EXPECT_TRUE(found->IsSimulated());
    EXPECT_EQ(found->Bus(), configurator_.DummyInstanceGet());
    // The probe read the module: with the board's empty image every record is finite.
    sOisCalData ois{};
    EXPECT_EQ(found->OisCalDataGet(&ois), 0);
    EXPECT_TRUE(std::isfinite(ois.radiansFromXtoH[0]));
    EXPECT_EQ(ois.hardStops[0], 23040);
    sDistortionCalData distortion{};
    EXPECT_EQ(found->DistCalDataGet(&distortion), 0);
    EXPECT_EQ(distortion.version, 0xC301u);
    EXPECT_EQ(found->ConfigSet(0), 0);
    EXPECT_EQ(found->StreamingStart(), 0);
    EXPECT_TRUE(found->IsStreamingGet());
    EXPECT_EQ(found->StreamingStop(), 0);
    delete found;
  }
  // Without a configurator there is no dummy bus to run on.
  CSystemConfigurator::instance = nullptr;
  sFakeSensorRecord probe{};
  probe.module.sensorId = 0x303;
  probe.module.present = 1;
  EXPECT_EQ(CImageSensorIMX303::IsFakeAttached(nullptr, "FakeSensor", vrm::CRoot::Instance(),
                                               base::ToAddress(&probe), 0, 0x303),
            nullptr);
  CSystemConfigurator::instance = &configurator_;
}

TEST(Imx303FakeTable, TheFakeTableHoldsTheSensorFirstWithItsTuning) {
  ASSERT_GE(SensorProbeCount(_fakeSensorArray), 1u);
  EXPECT_EQ(_fakeSensorArray[0].IsAttached,
            static_cast<decltype(sSensorProbe::IsAttached)>(&CImageSensorIMX303::IsFakeAttached));
  CSensorTuningParam* tuning = _fakeSensorArray[0].Create("SensorTuning", vrm::CRoot::Instance());
  EXPECT_EQ(tuning->IDGet(), 0x303u);
  EXPECT_EQ(tuning->LuxCalcParams()->calibration, 674u);
  // Its decisions are the IMX303's by its id: 80x in modes 0, 1 and 7, 16x in the others; SBS in
  // modes 2, 3 and 6; exposure limits 1x to 4x.
  uint32_t cap = 0;
  tuning->MaxGainCap(7, &cap);
  EXPECT_EQ(cap, 20480u);
  tuning->MaxGainCap(3, &cap);
  EXPECT_EQ(cap, 4096u);
  EXPECT_EQ(tuning->EnableSBS(6), 1);
  EXPECT_EQ(tuning->EnableSBS(1), 0);
  int low = 0;
  int high = 0;
  EXPECT_EQ(tuning->ExposureLimit(&low, &high), 0u);
  EXPECT_EQ(low, 256);
  EXPECT_EQ(high, 1024);
  delete tuning;
}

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

// ---- Modes, exposure and gain ----

TEST_F(Imx303, TheModeTablesFollowTheRevisionAndRefuseModeEight) {
  Make(1);
  const sCImageSensorConfig* mode0 = sensor_->ConfigGet(0);
  ASSERT_NE(mode0, nullptr);
  EXPECT_EQ(mode0->lineLength, 4416);
  EXPECT_EQ(mode0->pixelRate, 801600000u);
  EXPECT_EQ(sensor_->ConfigGet(5)->pixelRate, 805478400u);
  EXPECT_EQ(sensor_->ConfigGet(6)->maxFrameRate, 0x3800);
  EXPECT_EQ(sensor_->ConfigGet(8), nullptr);
  EXPECT_EQ(sensor_->ConfigSet(8), 1);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sCImageSensorInfo info{};
  sensor_->InfoGet(&info);
  EXPECT_EQ(info.testPatternCount, 8u);
  EXPECT_EQ(info.deviceAddress, 0x10u);
  delete sensor_;
  Make(3);
  EXPECT_EQ(sensor_->ConfigGet(0)->lineLength, 8376);
  EXPECT_EQ(sensor_->ConfigGet(6)->maxFrameRate, 0x3B00);
  EXPECT_EQ(sensor_->ConfigGet(7)->frameLength, 3192u);
}

TEST_F(Imx303, ConfigSetSendsTheListsAndReadsTheReadoutBack) {
  Make(1);
  ASSERT_EQ(sensor_->ConfigSet(2), 0);
  Drain();
  const std::vector<std::string> wire = chip_.Take();
  ASSERT_GE(wire.size(), 10u);
  EXPECT_THAT(std::vector(wire.begin(), wire.begin() + 10),
              ElementsAre("W 0510 00", "W 0500 00", "W 0103 01", "W 0103 00", "W 30EB 05",
                          "W 30EB 0C", "W 300A FF", "W 300B FF", "W 30EB 05", "W 30EB 0C"));
  // The window's height, as the sensor holds it after the lists: rows 384 to 2687.
  EXPECT_EQ(sensor_->ReadoutHeightGet(), 2304u);
  EXPECT_THAT(wire, testing::Contains("W 0528 64 96"));
  // The flash clock is 12 MHz: 4416 clocks of 801.6 MHz take 67 of its periods (rounded up).
  EXPECT_THAT(wire, testing::Contains("W 0347 43"));
  EXPECT_EQ(chip_.registers[0x0178] << 8 | chip_.registers[0x0179], 4096);
  EXPECT_EQ(chip_.registers[0x017A] << 8 | chip_.registers[0x017B], 2304);
  // The readout geometry as the lists set it, mode 2's words: output 4096 x 2304, rows 384 on.
  const uint16_t* geometry = sensor_->RegisterGeometryGet();
  EXPECT_EQ(geometry[20 + 6], 4096);
  EXPECT_EQ(geometry[20 + 7], 2304);
  EXPECT_EQ(geometry[20 + 8], 384);
  EXPECT_EQ(geometry[20 + 9], 2687);
}

TEST_F(Imx303, TheSyncModeChoosesTheMultiDeviceRegisters) {
  Make(3);
  sensor_->MultiDeviceSyncConfig();
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0108 00", "W 0109 00", "W 0151 00 00 00", "W 4125 00", "W 4126 0F"));
  // Debug entry 190 makes the sensor the master, with the sync delay of 40.
  const int level = sensor_->DbgLevel();
  EXPECT_EQ(sensor_->DbgLevelSet(190), level);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("DbgLevelSet: SyncMode 1"));
  sensor_->MultiDeviceSyncConfig();
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0108 02", "W 0109 01", "W 0151 00 00 28", "W 4125 01", "W 4126 0E"));
  sensor_->SetSyncMode(static_cast<eImageSensorMultiSync>(2));
  sensor_->MultiDeviceSyncConfig();
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0108 03", "W 0109 00", "W 0151 00 00 00", "W 4125 00"));
  EXPECT_EQ(sensor_->DbgLevelSet(191), level);
  EXPECT_EQ(sensor_->SyncModeGet(), static_cast<eImageSensorMultiSync>(0));
}

TEST_F(Imx303, ExposureIsEvenLinesBetweenTwoAndTheFrameLessFourteen) {
  Make(1);
  Stream(0);
  const uint32_t line = 4416;
  for (uint32_t lines : {0u, 2u, 3u, 101u, 6034u, 6035u, 9000u}) {
    sensor_->ExposureUpdate(lines * line);
  }
  Drain();
  // 6048 - 14 = 6034 (0x1792).
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 014E 00 02", "W 014E 00 02", "W 014E 00 02", "W 014E 00 64",
                          "W 014E 17 92", "W 014E 17 92", "W 014E 17 92"));
  EXPECT_EQ(sensor_->SensorShutterValueQuery(7 * line + 5), 6 * line);
  EXPECT_EQ(sensor_->SensorShutterValueQuery(line), 2 * line);
}

TEST_F(Imx303, TheSecondExposureFollowsTheHdrRatio) {
  Make(3);
  Stream(4);
  sensor_->ExposureUpdate(1000 * 7104);
  Drain();
  // 1000 lines at ratio 8: 125 lines for the second; above 408 the second is held there.
  sensor_->ExposureUpdate(3600 * 7104);
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 014E 03 E8", "W 0196 00 7D", "W 014E 0E 10", "W 0196 01 98"));
  EXPECT_EQ(sensor_->SIFRRatioGet(), 3600 * 256 / 408);
}

TEST_F(Imx303, AnalogGainCodesAreTheLargestGainNotAboveTheRequest) {
  Make(1);
  struct Case {
    uint16_t request;
    int code;
    uint16_t gain;
  };
  for (const Case& c : {Case{256, 0, 256}, Case{4096, 224, 2048}, Case{300, 38, 300},
                        Case{290, 30, 289}, Case{0, 0, 256}, Case{128, 0, 256}}) {
    uint16_t gain = c.request;
    EXPECT_EQ(sensor_->SensorAnalogGainQuery(gain), c.code) << c.request;
    EXPECT_EQ(gain, c.gain) << c.request;
  }
}

TEST_F(Imx303, TheSameAnalogGainIsWrittenOnceUntilTheModeOrStreamChanges) {
  Make(1);
  Stream(0);
  sensor_->AnalogGainUpdate(Gain(512));
  sensor_->AnalogGainUpdate(Gain(512));
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0149 80"));
  sensor_->ConfigUpdate(0);
  sensor_->AnalogGainUpdate(Gain(512));
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0149 80"));
  sensor_->DigitalGainUpdate(Gain(5000));
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 014B FF"));
}

TEST_F(Imx303, ModeSevenOfTheLaterRevisionsDoublesItsFrameLengthRegister) {
  Make(3);
  Stream(7);
  EXPECT_EQ(sensor_->TotalVSizeSet(3000), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0156 18 F0"));  // 6384
  EXPECT_EQ(sensor_->TotalVSizeGet(), 3000u);
  EXPECT_EQ(sensor_->ExposureWithTotalVUpdate(4000, 100 * 8376), 0);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 014E 00 64", "W 0196 00 0D", "W 0156 1F 40"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 4000u);
}

TEST_F(Imx303, FrameRateIsClampedToTheModeAndSetsTheFrameLength) {
  Make(1);
  Stream(0);
  EXPECT_EQ(sensor_->FrameRateSet(0xFFFF), 0x1DF8);
  // 801.6 MHz x 256 / (0x1DF8 x 4416) = 6057 lines.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0156 17 A9"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 6057u);
  EXPECT_EQ(sensor_->FrameRateSet(1), 0x02C6);
}

TEST_F(Imx303, StreamingStopWaitsOneFrameAndOneReadout) {
  Make(1);
  Stream(0);
  const sim::Time before = machine_.clock.Now();
  sensor_->StreamingStop();
  const sim::Time waited = machine_.clock.Now() - before;
  // 4416 x (6048 + 3072) x 1000 / 801 600 000 + 1 = 51 ticks of 1 ms; a wait of n ticks ends at
  // the n-th tick from a moment inside the first, so past 50 ms.
  EXPECT_GT(waited, 50 * sim::kMillisecond);
  EXPECT_LT(waited, 51 * sim::kMillisecond);
  EXPECT_FALSE(sensor_->IsStreamingGet());
  EXPECT_THAT(chip_.Take(), ElementsAre("W D540 01", "W 0510 00", "W 0500 00"));
}

TEST_F(Imx303, TheReadoutWindowIsWrittenOnceAndNeverInABinnedMode) {
  Make(3);
  Stream(0);
  sensor_->ReadOutSizeSet(true, 0, 0, 1000, 1999, 0, false);
  sensor_->ReadOutSizeSet(true, 0, 0, 1000, 1999, 0, false);
  Drain();
  // Height 3072 read, 1000 rows kept: m = 3072 - 1036 = 2036, quiet time 2036 + 97.
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0164 03 E8", "W 0166 07 CF", "W 017A 03 E8", "W 0369 00 08 55"));
  // A window taller than the rows read moves the middle down rather than wrapping it: rows 0 to
  // 3999 of 3072 read, m = 3072 + 464 = 3536.
  sensor_->ReadOutSizeSet(true, 0, 0, 0, 3999, 0, false);
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0164 00 00", "W 0166 0F 9F", "W 017A 0F A0", "W 0369 00 0E 31"));
  sensor_->ReadOutSizeSet(false, 0, 0, 0, 0, 0, true);
  Drain();
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0164 00 00", "W 0166 0B FF", "W 017A 0C 00", "W 0369 00 00 02"));
  Stream(3);
  sensor_->ReadOutSizeSet(true, 0, 0, 10, 20, 0, false);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Imx303, BlackLevelsAreReadAtEachRevisionsRegisters) {
  Make(3);
  const uint8_t average[2] = {0xFF, 0xF0};
  const uint8_t colours[8] = {0, 1, 0, 2, 0, 3, 0x80, 0};
  const uint8_t second[3] = {1, 0x00, 0x10};
  const uint8_t seconds[12] = {0, 0, 5, 1, 0, 6, 0, 0, 7, 0, 0, 8};
  std::memcpy(&chip_.registers[0x0400], average, sizeof average);
  std::memcpy(&chip_.registers[0x0404], colours, sizeof colours);
  std::memcpy(&chip_.registers[0x04B5], second, sizeof second);
  std::memcpy(&chip_.registers[0x04BD], seconds, sizeof seconds);
  int first[5] = {9, 9, 9, 9, 9};
  int evm[5] = {9, 9, 9, 9, 9};
  sensor_->ReadBlackLevel(first, evm, true, true, true);
  EXPECT_THAT(first, ElementsAre(2, 1, -32768, 3, -16));
  // The second triple has its sign byte set: the upper half fills with ones.
  EXPECT_THAT(evm,
              ElementsAre(static_cast<int>(0xFFFF0006u), 5, 8, 7, static_cast<int>(0xFFFF0010u)));
  sensor_->ReadBlackLevel(first, evm, false, false, false);
  EXPECT_THAT(first, ElementsAre(0, 0, 0, 0, 0));
  EXPECT_THAT(evm, ElementsAre(0, 0, 0, 0, 0));
  delete sensor_;
  Make(1);
  sensor_->ReadBlackLevel(first, evm, true, false, false);
  EXPECT_THAT(chip_.Take(), ElementsAre("R 0418 00 00"));
}

TEST_F(Imx303, FlashOutputLastsTheFramesOfTheStrobePeriod) {
  Make(1);
  Stream(0);
  sensor_->FlashOutRequest(true);
  Drain();
  // 6048 lines x 1.2 x 2 frames = 14515.
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0347 00", "W 0359 00 38 B3", "W 012F 01", "W 034F 01",
                                        "W 0360 01", "W 0348 01", "W 0340 01"));
  sensor_->FlashOutRequest(false);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 012F 00", "W 0340 00", "W 0348 00"));
  // A negative strobe period gives no flash time, not a wrapped one.
  const int32_t saved = std::exchange(CStrobeDriver::strobe_hi_period_frames, -1);
  sensor_->FlashOutRequest(true);
  Drain();
  EXPECT_THAT(chip_.Take(), testing::Contains("W 0359 00 00 00"));
  CStrobeDriver::strobe_hi_period_frames = saved;
}

TEST_F(Imx303, TheSecondExposuresWhiteClipFollowsTheGains) {
  Make(3);
  Stream(0);
  sensor_->UpdateHdrWB(4096, 8192);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());  // mode 0 has no second exposure
  Stream(4);
  // (1023 - 64) x 4096 / gain + 0.5 + 64.
  sensor_->UpdateHdrWB(4096, 8192);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 01E0 03 FF", "W 01E6 02 20"));
  // A zero gain has no clip level.
  sensor_->UpdateHdrWB(0, 8192);
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
}

TEST_F(Imx303, ThumbnailsAreTheOutputOverTheirDivisors) {
  Make(3);
  Stream(4);  // 4032 x 3024, divisors 16 and 12: 252 x 252
  const sSensorStreamInfo* streams = sensor_->StreamInfoGet(0);
  EXPECT_EQ(streams[kSensorDataThumbnail].enabled, 1);
  EXPECT_EQ(streams[kSensorDataThumbnail].width, 126u);
  EXPECT_EQ(streams[kSensorDataThumbnail].height, 126u);
  EXPECT_EQ(streams[kSensorDataThumbnail].bytes, 504u * 252);
  EXPECT_EQ(streams[kSensorDataEmbedded].dataType, 15u);
  EXPECT_EQ(sensor_->NonImageDataMaxSizeGet(4), 252u * 252 * 4);
  EXPECT_EQ(sensor_->NonImageDataMaxSizeGet(7), 252u * 252 * 4);
  EXPECT_EQ(sensor_->NonImageDataMaxSizeGet(3), 0u);
  sensor_->ThumbnailSet(0, 8);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 01D1 00 08", "W 01DD 00 08"));
  uint32_t h = 9;
  uint32_t v = 9;
  uint64_t width = 9;
  uint64_t height = 9;
  sensor_->ThumbnailGet(0, &h, &v, &width, &height);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(v, 8u);
  EXPECT_EQ(width, 0u);  // a divisor of 0 gives 0
  EXPECT_EQ(height, 189u);
  sensor_->ThumbnailEnable(kSensorDataThumbnail, false);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 01D0 00"));
  delete sensor_;
  Make(1);
  EXPECT_EQ(sensor_->NonImageDataMaxSizeGet(7), 0u);
}

TEST_F(Imx303, TheTemperatureIsReadWhileStreamingOrWhenAskedFor) {
  Make(3);
  chip_.registers[imx303::kTemperature] = 100;
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), 0.0f);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor_->TemperatureForceReadSet(true);
  const float expected = static_cast<float>(100 * 105 / 254.0) - 9.0f;
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), expected);
  EXPECT_THAT(chip_.Take(), ElementsAre("R 0129 64", "W 0128 01"));
  sensor_->TemperatureForceReadSet(false);
  chip_.registers[imx303::kTemperature] = 0;
  EXPECT_FLOAT_EQ(sensor_->SensorTemperatureReadGet(), expected);  // the last reading
}

TEST_F(Imx303, TheReceiverChannelFollowsTheModulesVersionAndConfiguration) {
  struct Case {
    uint8_t version;
    uint8_t configuration;
    uint8_t build;
    uint8_t revision;
    int stream;
    uint32_t channel;
  };
  constexpr uint32_t kNone = 0xFFFFFFFF;
  for (const Case& c :
       {Case{12, 0, 0x40, 2, 1, 2}, Case{12, 0, 0x40, 2, 0, kNone}, Case{10, 3, 0x40, 2, 0, kNone},
        Case{10, 3, 0x40, 2, 1, 2}, Case{0, 2, 0x50, 2, 0, kNone}, Case{0, 2, 0x50, 2, 1, 2},
        Case{0, 2, 0x40, 2, 0, 2}, Case{0, 0, 0, 1, 0, kNone}, Case{0, 0, 0, 2, 0, 2}}) {
    Fill(0);
    image()[2] = c.version;
    image()[4] = c.build;
    image()[5] = c.configuration;
    delete sensor_;
    Make(c.revision);
    EXPECT_EQ(sensor_->GetLPDPChannelAssignment(c.stream), c.channel)
        << int{c.version} << " " << int{c.configuration} << " " << c.stream;
  }
}

// ---- The link ----

TEST_F(Imx303, AuxReadsGoThroughTheBridgeWindow) {
  Make(3);
  chip_.registers[imx303::kAuxStatus] = 1;
  chip_.registers[imx303::kAuxData] = 0x77;
  uint8_t status[2] = {};
  EXPECT_EQ(sensor_->LPDPAuxRead(0x00202, 2, status), 0);
  EXPECT_EQ(status[0], 0x77);
  EXPECT_THAT(chip_.Take(),
              ElementsAre("R B188 01", "W B180 00", "W B181 02", "W B182 02", "W B183 81",
                          "R B188 01", "R B184 01 00 00", "R B190 77 00"));
  // A bridge that is not ready is not touched.
  chip_.registers[imx303::kAuxReady] = 0;
  EXPECT_EQ(sensor_->LPDPAuxRead(0x00202, 2, status), -1);
  EXPECT_THAT(chip_.Take(), ElementsAre("R B188 00"));
}

TEST_F(Imx303, FullLinkTrainingAnswersWhetherTheLanesLockedAndTrainingPassed) {
  Make(3);
  Stream(0);
  chip_.registers[imx303::kAuxStatus] = 1;
  chip_.registers[imx303::kAuxData] = 0x77;
  const uint8_t result[4] = {0x4D, 0, 2, 0};
  std::memcpy(&chip_.registers[imx303::kTrainingResult], result, sizeof result);
  EXPECT_EQ(sensor_->FullLinkTraining(), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("LPDP full link training passed!: 0x0200  0x4D"));
  const std::vector<std::string> wire = chip_.Take();
  EXPECT_EQ(wire.front(), "W 0511 82");
  // Locked lanes with another result from the sensor.
  chip_.registers[imx303::kTrainingResult] = 0x41;
  EXPECT_EQ(sensor_->FullLinkTraining(), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("LPDP full link training error: 0x0200  0x41"));
  chip_.Take();
  // Lanes that never lock: 102 reads, and the failure.
  chip_.registers[imx303::kAuxData] = 0x11;
  sensor_->DbgLevelSet(10);
  EXPECT_EQ(sensor_->FullLinkTraining(), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("LPDP full link training had failed: 0x11"));
  const std::vector<std::string> again = chip_.Take();
  EXPECT_EQ(std::count(again.begin(), again.end(), "W B183 85"), 102);
}

TEST_F(Imx303, AFirstRevisionRateChangeWhileStreamingTakesTwoFrames) {
  Make(1);
  Stream(0);
  // The first revision has one table rate: index 0 is the rate in force, and writes nothing.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(0), 0);
  EXPECT_EQ(sensor_->AgileStepsGet(), 0u);
  // An override 1 % above the first rate.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(26008), 0);
  EXPECT_EQ(sensor_->AgileStepsGet(), 2u);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor_->SensorAgileMipiTrigger();
  Drain();
  const std::vector<std::string> first = chip_.Take();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), "W 0528 65 98");
  EXPECT_THAT(first, testing::Contains("W 0551 02"));
  sensor_->SensorAgileMipiTrigger();
  Drain();
  EXPECT_THAT(chip_.Take(), testing::Contains("W 0551 10"));
  sensor_->SensorAgileMipiTrigger();
  Drain();
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_EQ(sensor_->LpdpFreqGet(0), 26008ull * 200000);
  EXPECT_EQ(sensor_->MipiFreqConfigSet(4096), 1);
}

TEST_F(Imx303, LaterRevisionOverridesMayMoveTheLinkByFivePercent) {
  Make(3);
  Stream(0);
  // Against the first table rate, 25750: 6 % below is refused, 3 % above taken.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(24205), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Narvo change > 5%, aborting change."));
  EXPECT_EQ(sensor_->MipiFreqConfigSet(26522), 0);
  EXPECT_EQ(sensor_->LinkRateOverrideGet(), 26522u);
  // Then against that override: 6 % below it is refused.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(24930), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("New Narvo change > 5%, aborting change."));
  // A table rate ends the override; the changes go out with the queue's next trigger.
  EXPECT_EQ(sensor_->MipiFreqConfigSet(3), 0);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  sensor_->ThumbnailEnable(kSensorDataImage, true);
  Drain();
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0528 67 9A", "W 0525 01", "W 0528 66 EE", "W 0525 01"));
  EXPECT_EQ(sensor_->MipiFreqGet(9), 0u);
  EXPECT_EQ(sensor_->LpdpFreqGet(5), 26960ull * 200000);
  // Not streaming, an override stores nothing.
  delete sensor_;
  Make(3);
  EXPECT_EQ(sensor_->MipiFreqConfigSet(26000), 0);
  EXPECT_EQ(sensor_->LinkRateOverrideGet(), 0u);
}

TEST_F(Imx303, TheOutputSwingTakesStepsOfTwentyFiveMillivolts) {
  Make(3);
  EXPECT_EQ(sensor_->SensorHsOutputLevelSet(325), 0);
  EXPECT_EQ(sensor_->SensorHsOutputLevelSet(410), 1);
  EXPECT_EQ(sensor_->SensorHsOutputLevelSet(210), 1);
  sensor_->UpdateLpdpOutPatch();
  EXPECT_THAT(chip_.Take(), testing::Contains("W C207 50"));
  // The default depends on the module's project version.
  EXPECT_EQ(sensor_->SensorHsOutputLevelSet(0xFFFF), 0);
  sensor_->UpdateLpdpOutPatch();
  EXPECT_THAT(chip_.Take(), testing::Contains("W C207 80"));
}

TEST_F(Imx303, LinkTestPatternsNeedTheStreamButAreRecordedAnyway) {
  Make(3);
  EXPECT_EQ(sensor_->TestPatternSet(7, true), 0);
  EXPECT_THAT(chip_.Take(), IsEmpty());
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("PRBS7 Test Pattern not available unless streaming started."));
  EXPECT_EQ(sensor_->TestPatternGet(), 7u);
  sensor_->TestPatternSet(0, false);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0600 00 00"));
  EXPECT_EQ(sensor_->TestPatternGet(), 0u);
  sensor_->TestPatternSet(2, true);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0602 03 FF", "W 0604 00 00", "W 0606 00 00",
                                        "W 0608 00 00", "W 0600 00 01"));
}

TEST_F(Imx303, TheLinkPatternsProgramTheTransmitterWhileStreaming) {
  Make(3);
  Stream(0);
  EXPECT_EQ(sensor_->TestPatternSet(7, true), 0);
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0550 00", "W 0525 01", "W 0600 01 00", "W A594 01", "W A707 00",
                          "W A71F 00", "W A0E2 07", "W A0E3 E0", "W A509 0F", "W A543 06",
                          "W A553 06", "W A703 00", "W A544 01", "W A554 01"));
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("PRBS7 selected. Issue propertywrite (ch) 0x500 0"));
  sensor_->TestPatternSet(7, false);
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 0600 00 00", "W 0550 01", "W 0525 01", "W 0600 00 00", "W A594 00",
                          "W A707 0F", "W A71F 0F", "W A0E2 00", "W A0E3 00", "W A509 00",
                          "W A543 00", "W A553 00", "W A703 0F", "W A544 00", "W A554 00"));
  // D10.2 differs in its selector and lanes; PN31 is turned off before another pattern.
  sensor_->TestPatternSet(8, true);
  const std::vector<std::string> d102 = chip_.Take();
  EXPECT_THAT(d102, testing::Contains("W A509 00"));
  EXPECT_THAT(d102, testing::Contains("W A543 01"));
  sensor_->TestPatternSet(6, true);
  EXPECT_THAT(chip_.Take(), ElementsAre("W B910 02", "W B911 01", "W B913 01", "W B93B 01",
                                        "W B93F 01", "W B903 01"));
  sensor_->TestPatternSet(5, true);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0600 00 00", "W B910 00", "W B911 00", "W B913 00",
                                        "W B93B 00", "W B93F 01", "W B903 00", "W 0600 01 00"));
  EXPECT_EQ(sensor_->TestPatternGet(), 5u);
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
  EXPECT_NE(ois.flags & kOisCalSecondFormula, 0);
  EXPECT_FLOAT_EQ(ois.fudgeFactor, 1.5f);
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
  EXPECT_EQ(aps.vcmStartStepDACValid, 1);
  EXPECT_EQ(aps.vcmEndStepDAC, 1024);
  EXPECT_EQ(aps.vcmEndStepDACValid, 0);
  EXPECT_EQ(aps.infdPeak, 700 + 1024);
  EXPECT_EQ(aps.mcupPeak, 900 + 1024);
  EXPECT_EQ(aps.controllerVersion, 4);
  EXPECT_FLOAT_EQ(aps.afResFrequency, 90.5f);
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
