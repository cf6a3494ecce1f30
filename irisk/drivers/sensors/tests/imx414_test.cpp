// The IMX414 driver against the SMBus controller on the simulator's model of its master block, with
// a small register-file chip of the test's own at the sensor's address. The driver is judged by
// the transactions that reach the chip.

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "irisk/abi/sensor_imx414.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX414.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX414.h"
#include "irisk/drivers/sensors/tests/imx414_chip.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_imx414::Chip;

constexpr uint8_t kAddress = 0x10;

class Imx414 : public SmbOnTheModel {
 protected:
  Imx414() {
    master_.Attach(kAddress, chip_.wire);
    vrm::CNativeRig::LogTake();
  }
  ~Imx414() override { delete sensor_; }

  /// What the firmware has printed since the last Forget.
  const std::string& Printed() {
    printed_ += vrm::CNativeRig::LogTake();
    return printed_;
  }
  void Forget() {
    vrm::CNativeRig::LogTake();
    printed_.clear();
  }

  CImageSensorIMX414* Attach(uint8_t revision1 = 0) {
    chip_.wire.registers[imx414::kRevision1] = revision1;
    chip_.wire.registers[imx414::kIdentity + 7] = revision1;
    sensor_ = static_cast<CImageSensorIMX414*>(
        CImageSensorIMX414::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0));
    chip_.wire.Take();
    Forget();
    return sensor_;
  }

  /// Lets the queued batch finish on the wire.
  void Drain() { ASSERT_EQ(smb_->Wait(20, 0), 0u); }

  static uBTColorEntry16 Gain(uint16_t value) {
    uBTColorEntry16 gain{};
    gain.channel.r = value;
    return gain;
  }

  Chip chip_{machine_.clock, imx414::kChipIdHigh414};
  CImageSensorIMX414* sensor_ = nullptr;
  std::string printed_;
};

TEST_F(Imx414, TheProbeReadsEightBytesAtFFC7AndPicksTheSampleByRevisionByteOne) {
  struct Case {
    uint8_t high;
    uint8_t low;
    uint8_t revision1;
    bool found;
    bool es2;
  };
  for (const Case& c : {Case{0x04, 0x14, 0, true, false}, Case{0x04, 0x14, 1, true, true},
                        Case{0x04, 0x15, 0, false, false}, Case{0x05, 0x14, 0, false, false}}) {
    chip_.wire.registers[imx414::kIdentity] = c.high;
    chip_.wire.registers[imx414::kIdentity + 1] = c.low;
    chip_.wire.registers[imx414::kIdentity + 7] = c.revision1;
    CImageSensor* found =
        CImageSensorIMX414::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 2);
    EXPECT_EQ(found != nullptr, c.found) << int{c.low};
    const std::vector<std::string> wire = chip_.wire.Take();
    ASSERT_FALSE(wire.empty());
    EXPECT_THAT(wire[0], HasSubstr("R FFC7 "));
    EXPECT_EQ(wire[0].size(), std::string("R FFC7").size() + 8 * 3);
    if (found != nullptr) {
      EXPECT_EQ(found->IDGet(), 0x414u);
      EXPECT_EQ(found->CameraChannelGet(), 2u);
      EXPECT_EQ(found->NVMDataSizeGet(), 5136u);
      EXPECT_EQ(dynamic_cast<CImageSensorIMX414ES2*>(found) != nullptr, c.es2);
      // The calibration window was opened before the driver was built.
      EXPECT_THAT(wire, Contains("W E000 01"));
    } else {
      EXPECT_EQ(wire.size(), 1u) << "a wrong identity ends the probe at once";
    }
    delete found;
  }
}

TEST_F(Imx414, AnAbsentSensorEndsTheProbeWithoutCountingABusError) {
  chip_.wire.present = false;
  const uint32_t before = smb_->CounterGet();
  EXPECT_EQ(CImageSensorIMX414::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0),
            nullptr);
  EXPECT_EQ(smb_->CounterGet(), before);
}

TEST_F(Imx414, ExposureIsEvenWithinTheFrameLessSixteenLinesAndAtLeastTwo) {
  Attach();
  ASSERT_EQ(sensor_->ConfigUpdate(0), 0);  // 3856 clocks a line, 7094 lines
  chip_.wire.Take();
  struct Case {
    uint32_t lines;
    uint32_t written;
  };
  for (const Case& c : {Case{100, 100}, Case{101, 100}, Case{9000, 7078}, Case{2, 2}, Case{0, 2},
                        Case{7079, 7078}}) {
    ASSERT_EQ(sensor_->ExposureUpdate(c.lines * 3856), 0);
    Drain();
    char line[32];
    std::snprintf(line, sizeof line, "W 014D %02X %02X %02X", c.written >> 16,
                  c.written >> 8 & 0xFF, c.written & 0xFF);
    EXPECT_THAT(chip_.wire.Take(), ElementsAre(line)) << c.lines;
  }
  // A frame length below the margin still gives the shortest exposure, not a huge one.
  ASSERT_EQ(sensor_->ExposureWithTotalVUpdate(10, 500 * 3856), 0);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 014D 00 00 02", "W 0155 00 00 0A"));
  EXPECT_EQ(sensor_->TotalVSizeGet(), 10u);
}

TEST_F(Imx414, AnalogGainCodesAndTheirWrites) {
  Attach();
  struct Case {
    uint16_t request;
    int code;
    uint16_t actual;
  };
  for (const Case& c :
       {Case{256, 0, 256}, Case{512, 128, 512}, Case{2048, 224, 2048}, Case{4096, 224, 2048},
        Case{300, 38, 300}, Case{301, 38, 300}, Case{100, 0, 256}}) {
    uint16_t gain = c.request;
    EXPECT_EQ(sensor_->SensorAnalogGainQuery(gain), c.code) << c.request;
    EXPECT_EQ(gain, c.actual) << c.request;
  }
  ASSERT_EQ(sensor_->AnalogGainUpdate(Gain(512)), 0);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0149 80"));
  ASSERT_EQ(sensor_->AnalogGainUpdate(Gain(512)), 0);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), IsEmpty()) << "an unchanged code is not sent again";
  ASSERT_EQ(sensor_->DigitalGainUpdate(Gain(5000)), 0);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 014A 0F FF"));
}

TEST_F(Imx414, ARefusedBatchKeepsNeitherTheGainCodeNorTheFrameLength) {
  Attach();
  sensor_->ConfigUpdate(0);
  smb_->RegisterVBlankMargin([](void*, eDeviceI2CUpdateType) { return 0u; }, nullptr);
  EXPECT_EQ(sensor_->AnalogGainUpdate(Gain(512)), 4);
  EXPECT_EQ(sensor_->TotalVSizeSet(8000), 4);
  EXPECT_EQ(sensor_->TotalVSizeGet(), 7094u);
  smb_->RegisterVBlankMargin(nullptr, nullptr);
  Drain();
  chip_.wire.Take();
  // The code that never reached the sensor goes out with the next request for it.
  ASSERT_EQ(sensor_->AnalogGainUpdate(Gain(512)), 0);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0149 80"));
}

TEST_F(Imx414, LinkFrequencyTableOverrideAndRefusals) {
  Attach();
  EXPECT_EQ(sensor_->MipiFreqConfigSet(5), 1);
  EXPECT_EQ(sensor_->LinkRateUpdateGet(), 0xFF) << "5 changes nothing";
  EXPECT_EQ(sensor_->MipiFreqConfigSet(4097), 0);
  EXPECT_THAT(Printed(), HasSubstr("MipiFreqConfigSet: DEBUG Override: frequency (Hz): 819400000"));
  EXPECT_EQ(sensor_->LpdpOverrideGet(), 4097u);
  EXPECT_THAT(chip_.wire.Take(), IsEmpty()) << "not streaming: only remembered";
  EXPECT_EQ(sensor_->LpdpFreqGet(1), 26930ull * 200000);
  EXPECT_EQ(sensor_->LpdpFreqGet(7), 4097ull * 200000);
  EXPECT_THAT(Printed(), HasSubstr("LpdpFreqGet: Invalid out of bound index 7"));

  // While streaming a new entry goes out at once with its apply and the update flag.
  sensor_->ConfigUpdate(0);
  sensor_->StreamingStart();
  chip_.wire.Take();
  ASSERT_EQ(sensor_->MipiFreqConfigSet(2), 0);
  Drain();
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0528 64 C8", "W 0525 01 01", "W 0550 00"));
  EXPECT_EQ(sensor_->MipiFreqGet(2), 25800u * 100000);
  EXPECT_EQ(sensor_->MipiFreqGet(9), 0u);
}

TEST_F(Imx414, ConfigSetSendsTheModeListAndHalvesTheOutputHeightOfTwoExposureModes) {
  Attach();
  ASSERT_EQ(sensor_->ConfigSet(4), 0);
  const std::vector<std::string> wire = chip_.wire.Take();
  // The unlock writes open every mode list, then the mode's registers in bursts.
  EXPECT_THAT(wire, Contains("W 3000 5A A5 3C"));
  EXPECT_THAT(wire, Contains("W 0155 00 1B B6"));  // 7094 lines
  EXPECT_THAT(wire, Contains("W 0178 0D 40"));     // 3392
  EXPECT_EQ(wire.back(), "W 017A 09 10");          // 2320 of 4640
  EXPECT_TRUE(sensor_->IsSifrOnGet(4));
  EXPECT_EQ(sensor_->SIFRRatioGet(), 1024);
  sBTRect rect{};
  sensor_->ImageDataRegionGet(4, &rect);
  EXPECT_EQ(rect.height, 2320u);
  sensor_->ImageDataRegionGet(5, &rect);
  EXPECT_EQ(rect.height, 3816u) << "configuration 5 reports its whole height";
  EXPECT_EQ(sensor_->ConfigSet(10), 1);
  EXPECT_EQ(sensor_->ConfigGet(10), nullptr);
  // No partner configuration: the context lookups and the switch refuse.
  EXPECT_EQ(sensor_->ContextSensorConfigGet(0, eContextSwitchConfiguration{4}), nullptr);
  EXPECT_EQ(sensor_->ContextSwitch(0), 1);
  EXPECT_EQ(sensor_->CurrentConfigGet(), 4);
}

// The calibration memory.

class Imx414Nvm : public Imx414 {
 protected:
  /// A module: format F2, type 0x12 with an actuator, a serial, an LSC block and one defect.
  void Fill() {
    std::vector<uint8_t>& m = chip_.nvm;
    m[0x200] = 0xF2;
    m[0x201] = 0x12;
    m[0x203] = 0x5 << 3;
    m[0x204] = 0x12;
    m[0x205] = 0x34;
    m[0x209] = 3 << 5;
    m[0x20A] = 2 << 5;
    m[0x206] = 1 << 5;
    const uint8_t serial[11] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7};
    std::memcpy(&m[0x213], serial, sizeof serial);
    m[0x260] = 0x18;
  }
};

TEST_F(Imx414Nvm, AWholeReadTakesEightyPagesOnceAndAPartialReadStepsByFour) {
  Attach();
  chip_.nvm[5119] = 0x77;
  sensor_->NVMDataLoadFromSensor(0, 5120);
  EXPECT_TRUE(sensor_->NvmLoaded());
  EXPECT_EQ(static_cast<const uint8_t*>(sensor_->NVMDataPtrGet())[5119], 0x77);
  EXPECT_EQ(chip_.Writes(imx414::kNvmPage), 81) << "one to open the window, one per page";
  chip_.wire.Take();
  sensor_->NVMDataLoadFromSensor(0, 5120);
  EXPECT_THAT(chip_.wire.Take(), IsEmpty());

  delete sensor_;
  Attach();
  sensor_->NVMDataLoadFromSensor(4, 8);
  std::vector<std::string> reads;
  for (const std::string& line : chip_.wire.Take()) {
    if (line.rfind("R E0", 0) == 0 || line.rfind("W E002", 0) == 0) {
      reads.push_back(line.substr(0, 6));
    }
  }
  // The header read and the two steps, with no page number after the window was opened.
  EXPECT_THAT(reads, ElementsAre("W E002", "R E001", "R E004", "R E008", "R E00C"));
  EXPECT_FALSE(sensor_->NvmLoaded());
  // Past the memory only the header is read: nothing lands beyond the image.
  chip_.wire.Take();
  sensor_->NVMDataLoadFromSensor(5130, 16);
  int windowReads = 0;
  for (const std::string& line : chip_.wire.Take()) {
    windowReads += line.rfind("R E0", 0) == 0 && line.substr(0, 6) != "R E001" ? 1 : 0;
  }
  EXPECT_EQ(windowReads, 1);
}

TEST_F(Imx414Nvm, ModuleInformationSerialAndTheAlternateTable) {
  Fill();
  Attach();
  ASSERT_EQ(sensor_->ModuleInfoGet(), 0);
  const sCImageSensorModuleInfo& info = sensor_->ModuleInfo();
  EXPECT_EQ(info.moduleId, 0x1234u);
  EXPECT_EQ(info.integrator, 5);
  EXPECT_EQ(info.actuatorPresent, 1);
  EXPECT_EQ(info.actuatorId, 3);
  EXPECT_EQ(info.focusId, 0x57AF);
  EXPECT_EQ(info.lensId, 2);
  EXPECT_EQ(info.irFilterId, 1);
  EXPECT_EQ(std::string(sensor_->SerialText()).substr(0, 6), "000000");
  EXPECT_EQ(std::strlen(sensor_->SerialText()), 17u);
  EXPECT_FALSE(sensor_->AlternateTableGet());
  EXPECT_EQ(sensor_->ConfigGet(5)->height, 3816);

  delete sensor_;
  chip_.nvm[0x260] = 0x17;
  Attach();
  sensor_->ModuleInfoGet();
  EXPECT_TRUE(sensor_->AlternateTableGet());
  EXPECT_EQ(sensor_->ConfigGet(5)->height, 1908);
  EXPECT_EQ(sensor_->ConfigGet(9)->settingsIndex, 1u);
}

TEST_F(Imx414Nvm, SerialCheckCharacter) {
  Attach();
  auto* nvm = static_cast<uint8_t*>(sensor_->NVMDataPtrGet());
  // Zeros give "0000000000000000" with a check character of '0': right.
  EXPECT_EQ(sensor_->getSensorSerialNumString(), 0);
  EXPECT_STREQ(sensor_->SerialText(), "00000000000000000");
  nvm[0x213 + 10] = 1;  // the last digit no longer matches the check
  EXPECT_EQ(sensor_->getSensorSerialNumString(), 1);
  // A first word beyond 34^6 gives a digit outside the alphabet.
  nvm[0x213] = 0xFF;
  EXPECT_EQ(sensor_->getSensorSerialNumString(), 1);
  EXPECT_THAT(Printed(), HasSubstr("IMX414:getSensorSerialNumString: invalid digit"));
}

/// Packs 24-bit class-0 entries after the counts at 0xE00.
void PutClassZero(std::vector<uint8_t>& m, const std::vector<std::pair<int, int>>& positions) {
  m[0xE00] = static_cast<uint8_t>(positions.size());
  uint32_t at = 0xE0B;
  for (auto [column, row] : positions) {
    const uint32_t entry =
        static_cast<uint32_t>(column + 8) << 12 | static_cast<uint32_t>(row + 16);
    m[at++] = static_cast<uint8_t>(entry >> 16);
    m[at++] = static_cast<uint8_t>(entry >> 8);
    m[at++] = static_cast<uint8_t>(entry);
  }
}

TEST_F(Imx414Nvm, AClassZeroDefectCoversEightPixelsOnceAndTheTableSplitsAtRow2048) {
  PutClassZero(chip_.nvm, {{100, 200}, {100, 200}});
  Attach();
  sensor_->ModuleInfoGet();
  const imx414::CDefectList& list = sensor_->Defects();
  ASSERT_EQ(list.Count(), 8u);
  EXPECT_EQ(list[0].column, 100);
  EXPECT_EQ(list[0].row, 200);
  EXPECT_EQ(list[7].column, 101);
  EXPECT_EQ(list[7].row, 203);

  // Configuration 0's window starts at 80, 60 and its origin is 80, 60: positions stay.
  sCImageSensorStaticDefecTableInfo info{};
  uint32_t count = 0;
  sensor_->StaticDefectTableGet(0, &info, &count, nullptr);
  ASSERT_EQ(count, 8u);
  const auto* words = reinterpret_cast<const uint32_t*>(info.table);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(words) % 64, 0u);
  EXPECT_EQ(words[0], (200u << 13 | 100u));

  delete sensor_;
  PutClassZero(chip_.nvm, {{100, 2100}, {10, 20}});
  Attach();
  sensor_->ModuleInfoGet();
  sensor_->StaticDefectTableGet(0, &info, &count, nullptr);
  ASSERT_EQ(count, 17u) << "sixteen positions and one separator";
  words = reinterpret_cast<const uint32_t*>(info.table);
  EXPECT_EQ(words[7], (23u << 13 | 11u));
  EXPECT_EQ(words[8], 0xFFFFFFu);
  EXPECT_EQ(words[9], ((2100u & 0x1FFF) << 13 | 100u) & 0xFFFFFF);
  sCIspStaticDPCData dpc[20] = {};
  sensor_->StaticDefectTableGet(0, nullptr, &count, dpc);
  EXPECT_EQ(count, 16u);
  EXPECT_EQ(dpc[0].column, 10);
  EXPECT_EQ(dpc[0].row, 20);
  EXPECT_EQ(dpc[0].mark[0], 0xFF);
}

TEST(Imx414Defects, DerivedPositionsByClassAndType) {
  struct Case {
    uint32_t defectClass;
    uint32_t j;
    uint32_t type;
    int column;
    int row;
  };
  // From (100, 200).
  for (const Case& c : {Case{0, 0, 0, 100, 200}, Case{0, 5, 0, 101, 202}, Case{0, 7, 0, 101, 203},
                        Case{1, 0, 2, 100, 200}, Case{1, 1, 0, 102, 200}, Case{1, 1, 1, 102, 202},
                        Case{1, 1, 2, 100, 202}, Case{1, 1, 3, 98, 202}, Case{2, 1, 3, 96, 204},
                        Case{2, 1, 0, 104, 200}, Case{3, 1, 1, 104, 200}, Case{3, 1, 0, 100, 204},
                        Case{4, 1, 0, 100, 200}}) {
    int column = 0;
    int row = 0;
    CImageSensorIMX414::GetDerivedDefect(c.defectClass, c.j, c.type, 100, 200, &column, &row);
    EXPECT_EQ(column, c.column) << c.defectClass << " " << c.j << " " << c.type;
    EXPECT_EQ(row, c.row) << c.defectClass << " " << c.j << " " << c.type;
  }
}

TEST_F(Imx414Nvm, ADefectCountPastTheImageStopsAtItsEnd) {
  chip_.nvm[0xE05] = 0xFF;  // class 5: 65535 entries, far more than the memory holds
  chip_.nvm[0xE06] = 0xFF;
  std::fill(chip_.nvm.begin() + 0xE0B, chip_.nvm.end(), 0x11);
  Attach();
  sensor_->ModuleInfoGet();
  EXPECT_LE(sensor_->Defects().Count(), imx414::kMaxDefects);
  EXPECT_GT(sensor_->Defects().Count(), 0u);
}

TEST_F(Imx414Nvm, LensShadingChecksumAndCornerExtension) {
  std::vector<uint8_t>& m = chip_.nvm;
  m[0x201] = 0x12;
  m[0x260] = 0x07;  // valid, header 7: corners extended
  uint8_t sum = 0x07;
  for (int i = 0; i < 660; ++i) {
    m[0x263 + i] = static_cast<uint8_t>(100 + i % 15);
    sum = static_cast<uint8_t>(sum + m[0x263 + i]);
  }
  m[0x263 + 16] = 250;  // channel 0, row 1, column 1: the corner's neighbour
  sum = static_cast<uint8_t>(sum + 250 - (100 + 16 % 15));
  m[0x4F7] = static_cast<uint8_t>(-sum);
  Attach();
  sensor_->ModuleInfoGet();
  uint8_t valid = 0;
  uint8_t grid[660] = {};
  float x[15] = {};
  float y[11] = {};
  sensor_->PerModuleLSCGet(&valid, grid, x, y);
  EXPECT_EQ(valid, 1);
  EXPECT_FLOAT_EQ(x[7], 0.5f);
  EXPECT_FLOAT_EQ(y[10], 0.99f);
  EXPECT_EQ(grid[0], 0) << "2 x 100 - 250 stays at 0";
  EXPECT_EQ(grid[14], 2 * 114 - 113);

  m[0x4F7] ^= 1;
  delete sensor_;
  Attach();
  sensor_->ModuleInfoGet();
  sensor_->PerModuleLSCGet(&valid, grid, nullptr, nullptr);
  EXPECT_EQ(valid, 0);
}

// The secure start-up.

/// A blob of the host's layout: the header, then the sections' 3-byte entries.
std::vector<uint8_t> Blob(const std::vector<std::vector<uint8_t>>& sections) {
  std::vector<uint8_t> blob(32);
  for (size_t s = 0; s < 3; ++s) {
    const uint32_t length = s < sections.size() ? static_cast<uint32_t>(sections[s].size()) : 0;
    std::memcpy(&blob[4 + 4 * s], &length, 4);
  }
  for (const auto& section : sections) {
    blob.insert(blob.end(), section.begin(), section.end());
  }
  return blob;
}

class Imx414Boot : public Imx414 {
 protected:
  /// An ES2 part, provisioned when its unique id is not zero.
  void AttachES2(bool provisioned) {
    chip_.wire.registers[imx414::kFuseType] = 8;
    chip_.wire.registers[imx414::kRevision0] = 0x1A;
    chip_.wire.registers[imx414::kUniqueId + 3] = provisioned ? 0x42 : 0;
    Attach(1);
  }
};

TEST_F(Imx414Boot, TheUploadIsBoundedByItsSizeAndTakenOnce) {
  AttachES2(false);
  // Sections of 0, 1 and 2 bytes hold no entry: the total is the clock list alone.
  std::vector<uint8_t> blob = Blob({{}, {1}, {1, 2}});
  ASSERT_EQ(sensor_->SecureBootSeqSet(blob.data(), static_cast<uint32_t>(blob.size())), 0);
  EXPECT_EQ(sensor_->SecureBootGet().totalCount, 4u);
  EXPECT_THAT(Printed(), HasSubstr("attempt to secure boot a non-provisioned sensor!"));
  EXPECT_EQ(sensor_->SecureBootSeqSet(blob.data(), static_cast<uint32_t>(blob.size())), 1);
  EXPECT_THAT(Printed(), HasSubstr("boot sequence already uploaded."));

  delete sensor_;
  AttachES2(false);
  // A header that claims more than the blob holds is refused before anything is allocated.
  blob = Blob({{0x30, 0x00, 0x01}});
  const uint32_t huge = 0xFFFFFFF0;
  std::memcpy(&blob[8], &huge, 4);
  EXPECT_EQ(sensor_->SecureBootSeqSet(blob.data(), static_cast<uint32_t>(blob.size())), 1);
  EXPECT_FALSE(sensor_->SecureBootGet().Uploaded());
  EXPECT_EQ(sensor_->SecureBootSeqSet(blob.data(), 31), 1);
}

TEST_F(Imx414Boot, AProvisionedBootSendsTheSectionsWithTheHostKeyAndReadsTheSensorKey) {
  AttachES2(true);
  ASSERT_TRUE(sensor_->IsProvisioned());
  uint8_t key[64];
  for (int i = 0; i < 64; ++i) {
    key[i] = static_cast<uint8_t>(0xA0 + i);
  }
  sensor_->PublicKeySet(key, sizeof key, 0, nullptr, 0);
  // Section 2 already ends with the two boot triggers: they follow the key, once each.
  std::vector<uint8_t> blob = Blob({{0x30, 0x10, 0x01, 0x30, 0x11, 0x02},
                                    {0x31, 0x00, 0x07, 0x11, 0x03, 0x01, 0x11, 0x13, 0x01},
                                    {0x32, 0x00, 0x09}});
  ASSERT_EQ(sensor_->SecureBootSeqSet(blob.data(), static_cast<uint32_t>(blob.size())), 0);
  const imx414::sList& cert = sensor_->SecureBootGet().section[1];
  ASSERT_EQ(cert.count, 1u + 64 + 2);
  EXPECT_EQ(cert.pairs[2], imx414::kHostKey);
  EXPECT_EQ(cert.pairs[3], 0xA0);
  EXPECT_EQ(cert.pairs[130], imx414::kBootTriggerA);
  EXPECT_EQ(cert.pairs[132], imx414::kBootTriggerB);
  for (int i = 0; i < 128; ++i) {
    chip_.wire.registers[imx414::kSensorKeyA + i] = static_cast<uint8_t>(i);
  }
  chip_.wire.Take();
  EXPECT_EQ(sensor_->Boot(), 1);
  EXPECT_EQ(chip_.LastWritten(0x3010), 0x01);
  EXPECT_EQ(chip_.LastWritten(0x3200), 0x09);
  EXPECT_EQ(chip_.Writes(imx414::kBootTriggerB), 1);
  EXPECT_EQ(chip_.LastWritten(imx414::kHostKey + 63), 0xA0 + 63);
  uint8_t out[128] = {};
  EXPECT_EQ(sensor_->PublicKeyGet(out, 100, nullptr, 0), 64);
  EXPECT_EQ(out[63], 63);
  EXPECT_EQ(sensor_->PublicKeyGet(out, 128, nullptr, 0), 128);
  EXPECT_EQ(out[127], 127);
  EXPECT_EQ(sensor_->PublicKeyGet(out, 63, nullptr, 0), 0);
  EXPECT_EQ(out[0], 0) << "the output is zeroed";
  EXPECT_EQ(sensor_->PublicKeyGet(nullptr, 128, nullptr, 0), 0) << "no destination, no copy";
  // Booted: another boot finds the state word set and writes nothing.
  chip_.wire.Take();
  EXPECT_EQ(sensor_->BootSequence(0), 1);
  EXPECT_EQ(chip_.Writes(imx414::kBootTriggerB), 0);
}

TEST_F(Imx414Boot, FlagBitOneBootsWithoutReadingTheKeyAndProvisionedPartsNeedASequence) {
  AttachES2(true);
  EXPECT_EQ(sensor_->BootSequence(0), 0);
  EXPECT_THAT(Printed(), HasSubstr("IMX414: no boot sequence available!"));
  EXPECT_THAT(Printed(), HasSubstr("status dump:"));
  uint8_t key[64] = {1};
  sensor_->PublicKeySet(key, sizeof key, 0, nullptr, 0);
  std::vector<uint8_t> blob = Blob({{}, {0x31, 0x00, 0x07, 0x31, 0x01, 0x08}});
  ASSERT_EQ(sensor_->SecureBootSeqSet(blob.data(), static_cast<uint32_t>(blob.size())), 0);
  EXPECT_EQ(sensor_->BootSequence(2), 1);
  uint8_t out[64];
  EXPECT_EQ(sensor_->PublicKeyGet(out, sizeof out, nullptr, 0), 0);
}

TEST_F(Imx414Boot, AProvisionedPartWithoutAHostKeyDoesNotBoot) {
  AttachES2(true);
  std::vector<uint8_t> blob = Blob({{}, {0x31, 0x00, 0x07, 0x31, 0x01, 0x08}});
  ASSERT_EQ(sensor_->SecureBootSeqSet(blob.data(), static_cast<uint32_t>(blob.size())), 0);
  const imx414::sList& cert = sensor_->SecureBootGet().section[1];
  EXPECT_EQ(cert.count, 4u) << "no key writes, only the triggers";
  chip_.wire.Take();
  EXPECT_EQ(sensor_->BootSequence(0), 0);
  EXPECT_EQ(chip_.Writes(imx414::kBootTriggerB), 0);
}

TEST_F(Imx414Boot, AnUnprovisionedPartStartsFromItsInitialisationList) {
  AttachES2(false);
  EXPECT_EQ(sensor_->BootSequence(0), 1);
  EXPECT_THAT(Printed(), HasSubstr("IMX414 Reset "));
  chip_.State(0, 0x02, 0, 0);  // bit 49: already booted
  chip_.wire.Take();
  Forget();
  EXPECT_EQ(sensor_->BootSequence(0), 1);
  EXPECT_THAT(Printed(), HasSubstr("IMX414 BootSequence: sensor already boot up."));
}

TEST_F(Imx414Boot, HighSpeedLevelAndFullLinkTraining) {
  Attach();
  EXPECT_EQ(sensor_->SensorHsOutputLevelSet(450), 0);
  EXPECT_THAT(chip_.wire.Take(), ElementsAre("W 0518 0E", "W 0519 0E"));
  EXPECT_EQ(sensor_->SensorHsOutputLevelSet(451), 1);
  EXPECT_EQ(sensor_->SensorHsOutputLevelSet(199), 1);
  EXPECT_THAT(chip_.wire.Take(), IsEmpty());

  sensor_->ConfigUpdate(0);
  chip_.dpcd[0x202] = {0x17, 0, 0, 0, 0, 0};
  EXPECT_EQ(sensor_->FullLinkTraining(), 0);
  EXPECT_THAT(Printed(), HasSubstr("LPDP full link training done. 17"));
  Forget();
  chip_.dpcd.clear();  // the bridge fails every read
  EXPECT_EQ(sensor_->FullLinkTraining(), 0);
  EXPECT_THAT(Printed(), HasSubstr("LPDP full link training had failed"));
  EXPECT_THAT(Printed(), HasSubstr("status dump:"));
}

TEST_F(Imx414Boot, TheSecondSampleStartsByItsFuseTypeAndHoldsLinkPatternsUntilStreaming) {
  AttachES2(false);
  auto* es2 = static_cast<CImageSensorIMX414ES2*>(sensor_);
  EXPECT_TRUE(es2->IsTN());
  EXPECT_EQ(es2->FuseTypeGet(), 8);
  EXPECT_EQ(sensor_->Reset(), 0);
  EXPECT_EQ(chip_.LastWritten(0x3121), 0x01) << "fuse type 8, TN list";
  delete sensor_;
  chip_.wire.registers[imx414::kRevision0] = 0xEA;  // TY
  chip_.wire.registers[imx414::kFuseType] = 4;
  chip_.wire.registers[imx414::kRevision1] = 1;
  chip_.wire.registers[imx414::kIdentity + 7] = 1;
  sensor_ = static_cast<CImageSensorIMX414*>(
      CImageSensorIMX414::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0));
  chip_.wire.Take();
  EXPECT_EQ(sensor_->Reset(), 0);
  EXPECT_EQ(chip_.LastWritten(0x3120), 0x04);
  EXPECT_EQ(chip_.LastWritten(0x3121), 0x02);
  delete sensor_;
  chip_.wire.registers[imx414::kFuseType] = 5;
  sensor_ = static_cast<CImageSensorIMX414*>(
      CImageSensorIMX414::IsAttached(smb_, "Sensor", vrm::CRoot::Instance(), 0, 0, 0));
  Forget();
  EXPECT_EQ(sensor_->Reset(), 1);
  EXPECT_THAT(Printed(), HasSubstr("unrecognized fuse type 5"));

  // A link pattern asked for before streaming waits for the stream.
  chip_.wire.Take();
  sensor_->ConfigUpdate(0);
  EXPECT_EQ(sensor_->TestPatternSet(8, true), 0);
  EXPECT_EQ(chip_.Writes(imx414::kLinkPatternES2), 0);
  sensor_->StreamingStart();
  EXPECT_EQ(chip_.LastWritten(imx414::kLinkPatternES2), 2);
  chip_.wire.Take();
  sensor_->StreamingStart();
  EXPECT_EQ(chip_.Writes(imx414::kLinkPatternES2), 0) << "applied once";
}

TEST_F(Imx414, ModeStartWritesTheLinkRateUntilAFrequencyIsChosen) {
  Attach();
  ASSERT_EQ(sensor_->InitSettingsSet(0), 0);
  EXPECT_EQ(chip_.LastWritten(imx414::kLinkRateUpdate), 0);
  EXPECT_EQ(chip_.LastWritten(imx414::kLinkRate), 27000 >> 8);
  EXPECT_EQ(chip_.LastWritten(imx414::kLinkRate + 1), 27000 & 0xFF);
  EXPECT_EQ(sensor_->MipiFreqConfigSet(3), 0);
  chip_.wire.Take();
  ASSERT_EQ(sensor_->InitSettingsSet(0), 0);
  EXPECT_EQ(chip_.LastWritten(imx414::kLinkRateUpdate), 0);
  EXPECT_EQ(chip_.Writes(imx414::kLinkRate), 0);
  EXPECT_EQ(sensor_->Standby(true), 1) << "not streaming";
}

TEST_F(Imx414, TheTuningObjectAndTheGenericTableRow) {
  CSensorTuningParam* tuning =
      CSensorTuningParamIMX414::Create("SensorTuning", vrm::CRoot::Instance());
  EXPECT_EQ(tuning->IDGet(), 0x414u);
  EXPECT_EQ(tuning->BCFPurpleFringeCoeffGet()->kernel[2][2][2], 12);
  EXPECT_EQ(tuning->BCFPurpleFringeCoeffGet()->kernel[2][0][2], -3);
  delete tuning;
  bool listed = false;
  for (uint32_t i = 0; i < SensorProbeCount(_sensorArray); ++i) {
    listed = listed || _sensorArray[i].IsAttached == CImageSensorIMX414::IsAttached;
  }
  EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace irisk
