// The IMX590's calibration memory and data, its DNL self test, the register dump and the special
// functions, on the sensor's model. Calibration images are authored here from the memory's layout.

#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "base/address.h"
#include "irisk/drivers/sensors/tests/imx590_fixture.h"

namespace irisk {
namespace {

using testing::HasSubstr;
using Revision = sim::Imx590::Revision;

/// A calibration image of the memory's layout.
class Image {
 public:
  explicit Image(size_t size = 0x4000, uint8_t fill = 0) : bytes_(size, fill) {}
  Image& Byte(uint32_t at, uint8_t value) {
    bytes_.at(at) = value;
    return *this;
  }
  Image& Float(uint32_t at, float value) {
    std::memcpy(&bytes_.at(at), &value, sizeof value);  // little-endian, as the memory holds it
    return *this;
  }
  Image& Word(uint32_t at, uint16_t value) {
    bytes_.at(at) = static_cast<uint8_t>(value >> 8);
    bytes_.at(at + 1) = static_cast<uint8_t>(value);
    return *this;
  }
  uint8_t* data() { return bytes_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

class Imx590Calibration : public Imx590OnTheModel {
 protected:
  explicit Imx590Calibration(Revision revision = Revision::kEs3) : Imx590OnTheModel(revision) {
    Make();
  }
  sTofCalData CalData(Image& image) {
    sensor_->TofSetExternalNVM(image.data(), image.size());
    sTofCalData data;
    std::memset(&data, 0x5A, sizeof data);
    EXPECT_EQ(sensor_->TofCalDataGet(&data), 0);
    return data;
  }
};

class Imx590CalibrationEs2 : public Imx590Calibration {
 protected:
  Imx590CalibrationEs2() : Imx590Calibration(Revision::kEs2) {}
};
class Imx590CalibrationEs1 : public Imx590Calibration {
 protected:
  Imx590CalibrationEs1() : Imx590Calibration(Revision::kEs1) {}
};

TEST_F(Imx590Calibration, TheWholeMemoryLoadsPageByPage) {
  for (size_t i = 0; i < 2048; ++i) {
    model_.calibration_memory()[i] = static_cast<uint8_t>(i * 13 + 5);
  }
  Writes();
  sensor_->NVMDataLoadFromSensor(0, 2048);
  const auto writes = Writes();
  EXPECT_EQ(Last(writes, 0x3300), 0x21) << "boot argument 0 leaves ECC off";
  size_t pages = 0;
  for (const auto& write : writes) {
    pages += write.reg == 0x3200 && write.value == 1;
  }
  EXPECT_EQ(pages, 32u);
  EXPECT_EQ(0, std::memcmp(sensor_->NVMDataPtrGet(), model_.calibration_memory().data(), 2048));
  // Loaded once: a second load reads nothing.
  sensor_->NVMDataLoadFromSensor(0, 2048);
  EXPECT_TRUE(Writes().empty());
}

class Imx590CalibrationEcc : public Imx590OnTheModel {
 protected:
  Imx590CalibrationEcc() : Imx590OnTheModel(Revision::kEs3, vrm::sRigOptions{.bootArgs = {0x2}}) {
    Make();
  }
};

TEST_F(Imx590CalibrationEcc, BootArgumentZerosLowBitsTurnTheMemorysEccOn) {
  Writes();
  sensor_->NVMDataLoadFromSensor(0, 64);
  EXPECT_EQ(Last(Writes(), 0x3300), 0x29);
}

TEST_F(Imx590Calibration, APartialLoadReadsWordsAndLeavesTheCopyIncomplete) {
  for (size_t i = 0; i < 2048; ++i) {
    model_.calibration_memory()[i] = static_cast<uint8_t>(i + 1);
  }
  const size_t words = master_.words_taken().size();
  sensor_->NVMDataLoadFromSensor(70, 8);
  auto writes = Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[1].reg, 0x3202);
  EXPECT_EQ(writes[1].value, 1) << "page 1 before the first read";
  const auto* copy = static_cast<const uint8_t*>(sensor_->NVMDataPtrGet());
  for (uint32_t i = 70; i < 78; ++i) {
    EXPECT_EQ(copy[i], static_cast<uint8_t>(i + 1)) << i;
  }
  EXPECT_EQ(copy[69], 0);
  EXPECT_EQ(copy[78], 0);
  static_cast<void>(words);

  sensor_->NVMDataLoadFromSensor(0, 100);
  EXPECT_EQ(copy[99], 100);
  EXPECT_EQ(copy[100], 0);
  // Not the whole memory: a later load still reads.
  Writes();
  sensor_->NVMDataLoadFromSensor(60, 8);
  writes = Writes();
  EXPECT_EQ(Last(writes, 0x3202), 1) << "the word that crosses a page stops at its end";
  EXPECT_EQ(copy[67], 68);
}

TEST_F(Imx590Calibration, AStuckPageStopsTheLoad) {
  model_.RefuseReads(1000, 0x3201);
  sensor_->NVMDataLoadFromSensor(0, 2048);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("calibration page 0 not ready"));
  // Not loaded: once the memory answers, the load runs.
  model_.RefuseReads(0, 0x3201);
}

TEST_F(Imx590Calibration, TheNewestRevisionTakesTheOldLayoutsCoefficients) {
  Image image;
  image.Byte(0, 0x29).Byte(4, 10).Byte(0x17E, 3).Byte(0x155, 40);
  image.Float(0x149, 1.5f).Float(0x14D, 2.5f).Float(0x151, 3.5f);
  image.Float(0x156, 21.0f).Float(0x15A, 0.2f).Float(0x15E, 0.75f);
  const sTofCalData data = CalData(image);
  EXPECT_EQ(data.nvmVersion, 9);
  EXPECT_EQ(data.version, 10);
  EXPECT_EQ(data.coefficientsHot[0], 1.5f);
  EXPECT_EQ(data.coefficientsHot[2], 3.5f);
  EXPECT_EQ(data.threshold, 40);
  EXPECT_EQ(data.coefficientsCold[0], 21.0f) << "in range";
  EXPECT_EQ(data.coefficientsCold[1], 0.025f) << "0.2 is out of range: the default";
  EXPECT_EQ(data.coefficientsCold[2], 0.75f) << "p2 is kept on this revision";
  EXPECT_EQ(data.intensityScale, 1.0f);
  EXPECT_EQ(data.vsetCode, 0);
  EXPECT_EQ(data.reserved[0], 0) << "zeroed first";
}

TEST_F(Imx590CalibrationEs2, TheNewLayoutWithAnOldCoefficientVersionGetsItsOffset) {
  Image image;
  image.Byte(0, 0x08).Byte(4, 64).Byte(8, 0x34).Byte(0xA8A, 20);
  image.Float(0xA7E, 16.5f).Float(0xA82, 0.05f).Float(0xA86, 0.5f);
  const sTofCalData data = CalData(image);
  EXPECT_FLOAT_EQ(data.coefficientsCold[0], 17.1f) << "16.5 + 0.6 passes the range";
  EXPECT_EQ(data.coefficientsCold[1], 0.05f);
  EXPECT_EQ(data.coefficientsCold[2], 0.0f) << "a p2 that reaches the defaults becomes 0";
  EXPECT_EQ(data.threshold, 255) << "the new layout has no low-transition code";
  EXPECT_EQ(data.intensityScale, 1.25f);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("Bad VBD coefficient version! Applying 0.6v offset..."));
}

TEST_F(Imx590CalibrationEs2, ANewLayoutOfAnEarlyMemoryVersionKeepsItsValues) {
  Image image;
  image.Byte(0, 0x07).Byte(4, 70).Byte(0xA8A, 30);
  image.Float(0xA7E, 5.0f).Float(0xA82, 9.0f).Float(0xA86, 0.5f);
  const sTofCalData data = CalData(image);
  EXPECT_EQ(data.coefficientsCold[0], 5.0f);
  EXPECT_EQ(data.coefficientsCold[1], 9.0f);
  EXPECT_EQ(data.coefficientsCold[2], 0.5f);
}

TEST_F(Imx590CalibrationEs1, AnEarlyMemoryAlwaysGetsTheDefaultBiasCodes) {
  Image image;
  image.Byte(0, 0x03).Word(0x3BFD, 700).Word(0xA78, 0x1234);
  const sTofCalData data = CalData(image);
  EXPECT_EQ(data.vsetCode, 512);
  EXPECT_EQ(data.vspadCode, 0x3B00);
  EXPECT_EQ(data.coefficientsCold[0], 19.0f);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("VBD-VSET value from NVM: 700"));
  EXPECT_THAT(log, HasSubstr("VBD-DIE value from NVM: 0x1234"));
}

TEST_F(Imx590CalibrationEs2, ATooShortImageReadsAsAnErasedMemory) {
  // The driver's own 2048-byte copy holds no new-layout block: its fields take the defaults.
  Image image(2048);
  image.Byte(4, 64).Byte(0xA8A % 2048, 0);
  const sTofCalData data = CalData(image);
  EXPECT_EQ(data.coefficientsCold[0], 19.0f) << "fields past the image take the defaults";
  EXPECT_EQ(data.coefficientsCold[1], 0.025f);
  EXPECT_EQ(data.intensityScale, 1.0f);
  // The one-argument form of an unknown image reads nothing of it.
  std::vector<uint8_t> unknown(0x4000, 0);
  sensor_->TofSetExternalNVM(unknown.data());
  sTofCalData none;
  sensor_->TofCalDataGet(&none);
  EXPECT_EQ(none.version, 0xFF);
}

TEST_F(Imx590Calibration, AttachingAnImageLogsItsIdentity) {
  Image image;
  image.Byte(4, 0xC1).Byte(5, 0x23).Byte(0, 0x09).Byte(0x17E, 0x44);
  sensor_->TofSetExternalNVM(image.data(), image.size());
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("IMX590 C"
                                                    "C123 EEPROM=09 Proj=00,00,00"));
  image.Byte(4, 0x10);
  sensor_->TofSetExternalNVM(image.data(), image.size());
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("CAL=44,00,00,00,00\n"));
}

TEST_F(Imx590Calibration, ModuleInformationReattachesTheDriversCopy) {
  Image image;
  sensor_->TofSetExternalNVM(image.data(), image.size());
  ASSERT_EQ(sensor_->ModuleInfoGet(), 0);
  EXPECT_EQ(sensor_->ExternalNvmGet(), sensor_->NVMDataPtrGet());
}

TEST_F(Imx590Calibration, BitFieldListsReadModifyWriteAndBurstTheirRuns) {
  model_.Poke(0x5E88, 0x0F);
  model_.Poke(0x6000, 0xF0);
  const uint16_t list[][4] = {
      {0x5E88, 1, 7, 1},     // bit 7 set over 0x0F
      {0x6000, 3, 2, 0x5},   // bits 2-4 = 101 over 0xF0
      {0x6001, 8, 0, 0xAB},  // whole bytes that follow each other: one burst
      {0x6002, 9, 0, 0xCD},
  };
  Writes();
  sensor_->sendSensorBistConfig(4, &list[0][0]);
  EXPECT_EQ(model_.Register(0x5E88), 0x8F);
  EXPECT_EQ(model_.Register(0x6000), 0xF4);
  EXPECT_EQ(model_.Register(0x6001), 0xAB);
  EXPECT_EQ(model_.Register(0x6002), 0xCD);
  const CImageSensor::sEvent& last = sensor_->EventGet(
      static_cast<int>((sensor_->EventCounterGet() + CImageSensor::kEventLogEntries - 1) %
                       CImageSensor::kEventLogEntries));
  EXPECT_EQ(last.type, kEvtI2CWrite);
}

TEST_F(Imx590Calibration, TheSelfTestModesBuildTheFrameImagesAndWriteTheirLists) {
  sensor_->SpecialFn(4, 1, 0, 0);  // patch row 1: 0x0950 = 0x21
  Writes();
  ASSERT_EQ(sensor_->ConfigSet(10), 0);
  EXPECT_TRUE(sensor_->BistModeGet());
  const auto writes = Writes();
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0].reg, 0x5EC3);
  EXPECT_EQ(writes[1].reg, 0x0103);
  EXPECT_EQ(Last(writes, 0x0301), 2) << "frame list 2";
  EXPECT_EQ(Last(writes, 0x6413), 0x7E);
  // The frame images: register r at 4 + r - 0x0300.
  for (uint32_t frame = 0; frame < 5; ++frame) {
    const auto* record = reinterpret_cast<const uint8_t*>(sensor_->SpecialFn(5, frame, 0, 0));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(record[4 + 0x0000], 0xCC) << "0x0300";
    EXPECT_EQ(record[4 + 0x0001], frame) << "0x0301";
    EXPECT_EQ(record[4 + 0x0950 - 0x300], 0x21) << frame;
    EXPECT_EQ(record[4 + 0x0966 - 0x300], 0x30 + frame) << "0x0131's value";
    // The first array: a 12-bit value in every big-endian word.
    const uint16_t first =
        static_cast<uint16_t>(record[4 + 0x04B6 - 0x300] << 8 | record[4 + 0x04B7 - 0x300]);
    const uint16_t last =
        static_cast<uint16_t>(record[4 + 0x05D4 - 0x300] << 8 | record[4 + 0x05D5 - 0x300]);
    EXPECT_EQ(first, last);
    EXPECT_LE(first, 0x0FFF);
  }
  EXPECT_EQ(sensor_->SpecialFn(5, 5, 0, 0), 0u) << "no sixth frame";
  // The self test needs no link training of the board's kind.
  EXPECT_EQ(channel_.connectivity.AUX, connectivity::kNoLinkTraining);
}

TEST_F(Imx590Calibration, TheSpecialFunctions) {
  struct Case {
    uint32_t mode;
    uint64_t bist;   // code 7
    uint64_t frame;  // code 6 with 2, no sweep
  };
  for (const Case c : {Case{12, 0, 2}, Case{14, 1, 4}, Case{9, 1, 1}, Case{0, 0, 2}}) {
    ASSERT_EQ(sensor_->ConfigSet(c.mode), 0);
    sensor_->SpecialFn(9, 0, 0, 0);
    EXPECT_EQ(sensor_->SpecialFn(7, 0, 0, 0), c.bist) << c.mode;
    EXPECT_EQ(sensor_->SpecialFn(6, 2, 0, 0), c.frame) << c.mode;
  }
  // With the sweep, a self-test mode moves to the frame asked for, and no further than the last.
  ASSERT_EQ(sensor_->ConfigSet(9), 0);
  sensor_->SpecialFn(9, 1, 0, 0);
  EXPECT_EQ(sensor_->SpecialFn(10, 0, 0, 0), 1u);
  EXPECT_EQ(sensor_->SpecialFn(6, 3, 0, 0), 3u);
  EXPECT_EQ(sensor_->CurrentConfigGet(), 11);
  EXPECT_EQ(sensor_->SpecialFn(6, 200, 0, 0), 3u);
  EXPECT_EQ(sensor_->CurrentConfigGet(), 11);
  ASSERT_EQ(sensor_->ConfigSet(6), 0);
  EXPECT_EQ(sensor_->SpecialFn(6, 0, 0, 0), 0u);
  EXPECT_EQ(sensor_->CurrentConfigGet(), 8);

  // The VBD statistics: after a reset, samples 10 and 20 give a mean of 15 from three counts.
  sensor_->SpecialFn(2, 0, 0, 0);
  sensor_->SpecialFn(2, 1, 10, 0);
  sensor_->SpecialFn(2, 1, 20, 0);
  EXPECT_EQ(sensor_->VbdMeanGet(), 15.0f);
  EXPECT_EQ(sensor_->VbdSampleCountGet(), 3u);
  EXPECT_EQ(sensor_->SpecialFn(2, 2, 0, 0), 15u);

  sensor_->SpecialFn(0, 0, 0, 0);
  EXPECT_EQ(sensor_->SyncModeGet(), eImageSensorMultiSync{4});
  sensor_->SpecialFn(0, 1, 0, 0);
  EXPECT_EQ(sensor_->SyncModeGet(), eImageSensorMultiSync{3});
  sensor_->TofPllVtMpySet(0x1234, false);
  EXPECT_EQ(sensor_->SpecialFn(8, 0, 0, 0), 0x1234u);
  sensor_->SpecialFn(4, 2, 0, 0);
  EXPECT_EQ(sensor_->SpecialFn(11, 0, 0, 0), 2u);
  EXPECT_EQ(sensor_->SpecialFn(13, 0, 0, 0), 0u);

  Writes();
  sensor_->SpecialFn(16, 2, 0, 0);
  const auto writes = Writes();
  EXPECT_EQ(Last(writes, 0xAA0B), 0x8F);
  EXPECT_EQ(Last(writes, 0x0210), 1);
}

TEST_F(Imx590Calibration, ADnlPatchRowBeyondTheTableTakesTheLast) {
  sensor_->SpecialFn(4, 7, 0, 0);
  ASSERT_EQ(sensor_->ConfigSet(8), 0);
  const auto* record = reinterpret_cast<const uint8_t*>(sensor_->SpecialFn(5, 0, 0, 0));
  EXPECT_EQ(record[4 + 0x0950 - 0x300], 0x13) << "row 2";
}

TEST_F(Imx590Calibration, TheRegisterCheckComparesTheLinkRegisters) {
  ASSERT_EQ(sensor_->ConfigSet(0), 0);
  vrm::CNativeRig::LogTake();
  sensor_->SpecialFn(1, 1, 0, 0);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("Reg 0250 = 01 vs 01 -- match"));
  EXPECT_THAT(log, HasSubstr("Reg 0228 = 00 vs 34 -- mismatch"));
}

TEST_F(Imx590Calibration, TheRegisterDumpNeedsTheHostsMemory) {
  // No host memory in this rig: the dump answers 1 and reads nothing.
  Writes();
  EXPECT_EQ(sensor_->TofRegisterDump(), 1);
  EXPECT_TRUE(Writes().empty());
}

}  // namespace
}  // namespace irisk
