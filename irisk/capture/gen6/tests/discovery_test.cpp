// Device discovery of the generation-6 capture filter: the probe walk, the calibration memory's
// format and its display-ALS window, and the replacement of the sensor by the placeholder.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/address.h"
#include "irisk/bases/CNVStorageCalSections.h"
#include "irisk/bases/CNVStorageSerialNumber.h"
#include "irisk/capture/gen6/probe_walk.h"
#include "irisk/capture/gen6/tests/quil_fixture.h"
#include "irisk/drivers/nvm/CNVStorageRegion.h"
#include "irisk/drivers/nvm/nvm_layout.h"
#include "irisk/drivers/nvm/tests/bank_fixture.h"

namespace irisk {
namespace {

TEST(QuilProbeWalk, StartsAtItsIndexAndWrapsAtTheEnd) {
  std::vector<uint32_t> probed;
  const uint32_t found = ProbeWalk(5, 3, [&](uint32_t index) {
    probed.push_back(index);
    return index == 1;
  });
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(probed, (std::vector<uint32_t>{3, 4, 0, 1}));
}

TEST(QuilProbeWalk, EndsWhereItBeganWhenNothingAnswers) {
  std::vector<uint32_t> probed;
  EXPECT_EQ(ProbeWalk(3, 1,
                      [&](uint32_t index) {
                        probed.push_back(index);
                        return false;
                      }),
            kProbeNone);
  EXPECT_EQ(probed, (std::vector<uint32_t>{1, 2, 0}));
}

TEST(QuilProbeWalk, StartBeyondTheTableProbesNothing) {
  int calls = 0;
  EXPECT_EQ(ProbeWalk(2, 2, [&](uint32_t) { return ++calls > 0; }), kProbeNone);
  EXPECT_EQ(ProbeWalk(0, 0, [&](uint32_t) { return ++calls > 0; }), kProbeNone);
  EXPECT_EQ(calls, 0);
}

TEST(QuilNvmFormat, FirstByteTellsTheLayout) {
  struct sCase {
    uint8_t first;
    uint8_t format;
  };
  constexpr sCase kCases[] = {{0x00, 0}, {0xFF, 0}, {1, 1},   {2, 2},    {3, 3},
                              {4, 4},    {11, 11},  {5, 255}, {10, 255}, {0x80, 255}};
  for (const sCase& c : kCases) {
    const uint8_t bytes[kNvmFormatBytes] = {c.first};
    EXPECT_EQ(DetermineNVMFormat(bytes, sizeof bytes), c.format) << int{c.first};
  }
  const uint8_t one = 1;
  EXPECT_EQ(DetermineNVMFormat(&one, 0), kNvmFormatUnknown);
  EXPECT_EQ(NvmLayoutGet(0), nullptr);
  EXPECT_EQ(NvmLayoutGet(255), nullptr);
  // Every page's sections lie inside the page.
  for (uint8_t format : {1, 2, 3, 4, 11}) {
    const sNvmLayout* layout = NvmLayoutGet(format);
    ASSERT_NE(layout, nullptr);
    for (const sNvmPlace& place :
         {layout->serialNumber, layout->colorCal, layout->lscCal, layout->dpc, layout->cilCal}) {
      EXPECT_LE(place.offset + place.size, kNvmPageBytes) << int{format};
    }
  }
}

/// A calibration memory in RAM.
class CTestMemory : public CNVStorage {
 public:
  explicit CTestMemory(uint8_t format)
      : CNVStorage("Memory", nullptr, uint64_t{0}), bytes(kNvmPages * kNvmPageBytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<uint8_t>(i * 7);
    }
    bytes[0] = format;
  }
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  uint32_t SizeGet() const override { return static_cast<uint32_t>(bytes.size()); }
  uint32_t Read(int32_t offset, uint8_t* data, uint32_t length) override {
    reads.push_back({offset, length});
    std::memcpy(data, &bytes[static_cast<size_t>(offset)], length);
    return 1;
  }
  uint32_t Write(int32_t offset, const uint8_t* data, uint32_t length) override {
    std::memcpy(&bytes[static_cast<size_t>(offset)], data, length);
    return 1;
  }

  std::vector<uint8_t> bytes;
  std::vector<std::pair<int32_t, uint32_t>> reads;
};

TEST_F(QuilFlow, DisplayAlsWindowOfAFormatFourMemoryRefusesWhatPassesItsEnd) {
  CTestMemory memory(4);
  filter_->MemoryUse(&memory);
  CNVStorageRegion* region = filter_->DisplayAlsRegion();
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->SizeGet(), 128u);
  uint8_t data[40] = {};
  memory.reads.clear();
  EXPECT_EQ(region->Read(100, data, 40), 0u);  // 100 + 40 > 128
  EXPECT_EQ(region->Read(-1, data, 1), 0u);
  EXPECT_TRUE(memory.reads.empty());
  ASSERT_EQ(region->Read(100, data, 28), 1u);
  EXPECT_EQ(memory.reads.back(), (std::pair<int32_t, uint32_t>{526 + 100, 28}));
  EXPECT_EQ(std::memcmp(data, &memory.bytes[626], 28), 0);
  filter_->MemoryUse(nullptr);
}

TEST_F(QuilFlow, EachSectionComesFromTheFirstPageWhoseCopyValidatesAndReadingStopsThere) {
  CTestMemory memory(2);
  const auto place = [&](uint32_t page, uint32_t offset, const std::vector<uint8_t>& bytes) {
    std::memcpy(&memory.bytes[page * kNvmPageBytes + offset], bytes.data(), bytes.size());
  };
  // Page 0: serial number and lens shading good, colour with a bad mode, defects garbage.
  place(0, 0, nvmtest::Type1Bank(30, {2, 0x5E}));
  place(0, 31, nvmtest::Type1Bank(18, {0x02}));
  place(0, 49, nvmtest::Type2Bank(477, {0x4C}));
  // Page 1: the colour and defect copies are good.
  place(1, 31, nvmtest::Type1Bank(18, {0x01, 0x00, 0x02}));
  place(1, 558, nvmtest::Type2Bank(465, {0x11, 0x03, 0x00}));
  memory.reads.clear();
  filter_->MemoryUse(&memory);

  ASSERT_NE(filter_->SerialNumberSection(), nullptr);
  ASSERT_NE(filter_->ColorCalSection(), nullptr);
  ASSERT_NE(filter_->LscCalSection(), nullptr);
  ASSERT_NE(filter_->DpcSection(), nullptr);
  EXPECT_EQ(filter_->CilCalSection(), nullptr);  // not on this board
  EXPECT_EQ(filter_->SerialNumberSection()->GetBank(), 0u);
  EXPECT_EQ(filter_->LscCalSection()->GetBank(), 0u);
  EXPECT_EQ(filter_->ColorCalSection()->GetBank(), 1u);
  EXPECT_EQ(filter_->DpcSection()->GetBank(), 1u);
  EXPECT_EQ(filter_->ColorCalSection()->GetRgA(), 0x0200);
  EXPECT_EQ(filter_->DpcSection()->GetCount(), 3);
  EXPECT_EQ(std::string(filter_->SerialNumberSection()->Name()),
            std::string(filter_->Name()) + "SerialNumber");
  // The format bytes, then pages 0 and 1 only.
  EXPECT_EQ(memory.reads, (std::vector<std::pair<int32_t, uint32_t>>{
                              {0, kNvmFormatBytes}, {0, kNvmPageBytes}, {1024, kNvmPageBytes}}));
  // The serial-number section's first configuration byte is the module byte that probes see.
  CNVStorageSerialNumber::stModuleConfig config{};
  ASSERT_EQ(filter_->SerialNumberSection()->GetModuleConfig(&config), 1u);
  EXPECT_EQ(config.byte1, 0x5E);
  filter_->MemoryUse(nullptr);
}

TEST_F(QuilFlow, SectionsThatNeverValidateAreReadFromAllFourPages) {
  CTestMemory memory(4);
  memory.reads.clear();
  filter_->MemoryUse(&memory);
  ASSERT_NE(filter_->DpcSection(), nullptr);
  EXPECT_EQ(filter_->DpcSection()->GetSize(), 369u);
  EXPECT_EQ(filter_->DpcSection()->Validate(), 0u);
  EXPECT_EQ(memory.reads.size(), 5u);
  EXPECT_EQ(memory.reads.back(), (std::pair<int32_t, uint32_t>{3072, kNvmPageBytes}));
  filter_->MemoryUse(nullptr);
}

TEST_F(QuilFlow, BlankOrUnknownMemoryGetsNoSections) {
  for (uint8_t first : {0x00, 0xFF, 0x42}) {
    CTestMemory memory(first);
    filter_->MemoryUse(&memory);
    EXPECT_EQ(filter_->DisplayAlsRegion(), nullptr) << int{first};
    // Only the format bytes were read.
    ASSERT_EQ(memory.reads.size(), 1u);
    EXPECT_EQ(memory.reads[0], (std::pair<int32_t, uint32_t>{0, kNvmFormatBytes}));
    filter_->MemoryUse(nullptr);
  }
}

TEST_F(QuilFlow, RestoringTheSensorIsRefusedAndChangesNothing) {
  UseDummySensor();
  ASSERT_EQ(filter_->Sensor(), filter_->Dummy());
  vrm::CNativeRig::LogTake();
  filter_->InstallFakeSensor(0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("restore sensor back is NOT supported yet"),
            std::string::npos);
  EXPECT_EQ(filter_->Sensor(), filter_->Dummy());
}

TEST_F(QuilFlow, FakeSensorInstallKeepsThePlaceholderOnceAndThenLetsItGo) {
  UseDummySensor();
  // The current placeholder becomes the held sensor and stays current.
  filter_->InstallFakeSensor(0x314);
  EXPECT_EQ(filter_->Sensor(), filter_->Dummy());
  // The next install lets it go without destroying it; this image's fake-sensor table is empty,
  // so the channel ends without a sensor.
  filter_->InstallFakeSensor(0x314);
  EXPECT_EQ(filter_->Sensor(), nullptr);
  ASSERT_NE(filter_->Dummy(), nullptr);
  EXPECT_EQ(filter_->Dummy()->IDGet(), CImageCaptureQuil::kFakeSensorPlaceholder);
  // And it can be installed again.
  UseDummySensor();
  EXPECT_EQ(filter_->Sensor(), filter_->Dummy());
}

// A fake sensor's probe is told which sensor is wanted through the module it is given.
TEST_F(QuilFlow, FakeSensorProbesSeeTheWantedSensorAsTheirModule) {
  static sSensorModuleDeviceData seen;
  static uint32_t selector;
  seen = {};
  selector = 0;
  const sSensorProbe table[] = {
      {[](CSMBusController*, const char*, vrm::CObject*, uint64_t record, uint8_t,
          uint32_t id) -> CImageSensor* {
         std::memcpy(&seen, base::ToPointer<const void>(record), sizeof seen);
         selector = id;
         return nullptr;
       },
       nullptr},
      {nullptr, nullptr},
  };
  EXPECT_EQ(filter_->FakeSensorDiscover(0, "FakeSensor", table, 0x303), 0u);
  EXPECT_EQ(seen.sensorId, 0x303u);
  EXPECT_EQ(seen.present, 1u);
  EXPECT_EQ(selector, 0x303u);
}

TEST_F(QuilFlow, AttachDeviceOfAnUnknownTypeChangesNothing) {
  CTestMemory memory(1);
  filter_->Attach(static_cast<eDeviceType>(kDeviceTypes), &memory);
  for (uint32_t type = 0; type < kDeviceTypes; ++type) {
    EXPECT_EQ(filter_->Device(static_cast<eDeviceType>(type)), nullptr) << type;
  }
}

}  // namespace
}  // namespace irisk
