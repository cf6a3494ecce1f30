// The capture core's reading of its module's calibration memory: the sections of each format,
// each filled from the first page whose copy validates, the module byte that the sensor probes
// take, the host's reads of the sections, and what the sensor base takes from them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/bases/CNVStorageCalSections.h"
#include "irisk/bases/CNVStorageSerialNumber.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/drivers/nvm/CNVStorageRegion.h"
#include "irisk/drivers/nvm/tests/bank_fixture.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using nvmtest::CRamMemory;
using nvmtest::Type1Bank;
using nvmtest::Type2Bank;

class CMemoryCore : public CImageCaptureCoreWexa {
 public:
  CMemoryCore() : CImageCaptureCoreWexa("IC0", vrm::CRoot::Instance(), 60, 0, nullptr, false) {}
  using CImageCaptureCore::DeviceNvmRead;
  using CImageCaptureCore::ModuleConfigByte;
  /// Reads `memory` as discovery does once a probe found it; null forgets the sections.
  void MemoryUse(CNVStorage* memory) {
    SectionsDelete();
    nvStorage_ = memory;
    ProcessNVStorage();
  }
};

class CoreCalibrationMemory : public ::testing::Test {
 protected:
  ~CoreCalibrationMemory() override { core_->MemoryUse(nullptr); }

  /// A good serial-number copy of `format` with module byte 0x5E, lens 3 and IR filter 4.
  static std::vector<uint8_t> Serial(uint8_t format) {
    return Type1Bank(30, {format, 0x5E, 0x07, 0x30, 0x40, 0, 0, 0, 0, 0, 0, 0x0B, 0, 0x37});
  }

  vrm::CNativeRig rig_;
  std::unique_ptr<CMemoryCore> core_ = std::make_unique<CMemoryCore>();
  CRamMemory memory_;
};

TEST_F(CoreCalibrationMemory, AFormatFourMemoryGivesFourSectionsEachFromItsFirstGoodPage) {
  memory_.Place(1, 0, Serial(4));  // page 0's serial copy is blank but for the format byte
  memory_.Place(0, 31, Type1Bank(18, {0x01, 0x34, 0x12}));
  memory_.Place(2, 49, Type2Bank(477, {0xA5}));
  memory_.Place(1, 654, Type2Bank(369, {0x21, 0x02, 0x00}));
  memory_.bytes[0] = 4;  // the format byte is page 0's first
  core_->MemoryUse(&memory_);

  const sNvmSections& sections = core_->NVStorageSections();
  ASSERT_NE(sections.serialNumber, nullptr);
  ASSERT_NE(sections.colorCal, nullptr);
  ASSERT_NE(sections.lscCal, nullptr);
  ASSERT_NE(sections.dpc, nullptr);
  EXPECT_EQ(sections.cilCal, nullptr);
  EXPECT_EQ(sections.serialNumber->GetBank(), 1u);
  EXPECT_EQ(sections.colorCal->GetBank(), 0u);
  EXPECT_EQ(sections.lscCal->GetBank(), 2u);
  EXPECT_EQ(sections.dpc->GetBank(), 1u);
  EXPECT_EQ(sections.dpc->GetSize(), 369u);
  EXPECT_EQ(std::string(sections.dpc->Name()), "IC0Dpc");
  EXPECT_EQ(sections.dpc->Parent(), &memory_);  // the sections hang under their memory
  EXPECT_EQ(memory_.reads.size(), 4u);          // the format bytes, then pages 0 to 2
  ASSERT_NE(core_->DisplayAlsRegion(), nullptr);
  EXPECT_EQ(core_->DisplayAlsRegion()->SizeGet(), 128u);
  EXPECT_EQ(core_->ModuleConfigByte(), 0x5E);

  // The host reads a section by its device number: the bytes asked for, or nothing.
  uint8_t out[4] = {};
  EXPECT_EQ(core_->DeviceNvmRead(6, 1, out, 2), 2);
  EXPECT_EQ(out[0], 0x34);
  EXPECT_EQ(core_->DeviceNvmRead(8, 0, out, 1), 1);
  EXPECT_EQ(out[0], 0x21);
  EXPECT_EQ(core_->DeviceNvmRead(5, 29, out, 2), 0);  // past the section's end
  EXPECT_EQ(core_->DeviceNvmRead(9, 0, out, 4), 4);
  EXPECT_EQ(out[0], memory_.bytes[526]);
}

TEST_F(CoreCalibrationMemory, FormatElevenHasOnlyTheSerialNumberAndABlankMemoryNothing) {
  memory_.bytes.assign(memory_.bytes.size(), 0);
  memory_.Place(0, 0, Serial(11));
  core_->MemoryUse(&memory_);
  const sNvmSections& sections = core_->NVStorageSections();
  ASSERT_NE(sections.serialNumber, nullptr);
  EXPECT_EQ(sections.colorCal, nullptr);
  EXPECT_EQ(sections.cilCal, nullptr);
  EXPECT_EQ(core_->DisplayAlsRegion(), nullptr);
  EXPECT_EQ(memory_.reads.size(), 2u);  // the serial number is good in page 0
  uint8_t out[2] = {};
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(core_->DeviceNvmRead(6, 0, out, 1), -1);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("There is no nonvolatile storage color calibration"),
            std::string::npos);

  CRamMemory blank;
  blank.bytes.assign(blank.bytes.size(), 0xFF);
  core_->MemoryUse(&blank);
  EXPECT_EQ(core_->NVStorageSections().serialNumber, nullptr);
  EXPECT_EQ(core_->ModuleConfigByte(), 0);
  EXPECT_EQ(blank.reads.size(), 1u);
  core_->MemoryUse(nullptr);
}

TEST_F(CoreCalibrationMemory, TheSensorTakesTheModuleAndColourFromValidSectionsOnly) {
  memory_.bytes[0] = 2;
  memory_.Place(0, 0, Serial(2));
  memory_.Place(0, 31, Type1Bank(18, {0x01, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0x40, 0x00}));
  memory_.Place(0, 49, Type2Bank(477));
  core_->MemoryUse(&memory_);
  const sNvmSections& sections = core_->NVStorageSections();
  CImageSensorDummy sensor("Sensor", nullptr);
  sensor.NVStorageInit(sections.serialNumber, sections.colorCal, sections.lscCal, sections.dpc,
                       nullptr);
  const sCImageSensorModuleInfo& info = sensor.ModuleInfo();
  EXPECT_EQ(std::string(info.serial), sections.serialNumber->GetSerialNumString());
  EXPECT_EQ(info.nvmRevision, 2u);
  EXPECT_EQ(info.lensId, 0x3);
  EXPECT_EQ(info.irFilterId, 0x4);
  EXPECT_EQ(info.colourCalMode, 1);
  // Each ratio shifted left by the section's scale factor, 3.
  EXPECT_EQ(info.colourSet1[0], 0x10 << 3);
  EXPECT_EQ(info.colourSet1[3], 0x40 << 3);
  EXPECT_EQ(sensor.LscCalGet(), sections.lscCal);
  // The defect section never validated: nothing is taken from it, and forgetting the sections
  // lets go of the lens-shading block.
  sensor.NVStorageInit(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(sensor.LscCalGet(), nullptr);
}

}  // namespace
}  // namespace irisk
