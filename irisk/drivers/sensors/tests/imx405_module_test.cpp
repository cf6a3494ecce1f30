// The IMX405's module data: its calibration memory as the module lays it out, given as fixtures
// written here from that layout (no real module image exists), read either from the host's sensor
// block or page by page from the sensor. Expected values come from the layout's own rules,
// worked out apart from the driver (CRC-8 with the polynomial's catalogue check, half floats by
// numpy, the serial text by a base-34 reference).

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "irisk/abi/sensor_imx405.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX405.h"
#include "irisk/drivers/sensors/CStaticDefectTable.h"
#include "irisk/drivers/sensors/tests/paged_nvm_chip.h"
#include "irisk/drivers/sensors/tests/recording_chip.h"
#include "irisk/records/distortion_records.h"
#include "irisk/records/lens_calibration.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

constexpr uint32_t kNvm = 6144;
constexpr uint32_t kHeader = 36;

/// An MSB-first bit packer, for the defect lists.
class BitPacker {
 public:
  BitPacker(uint8_t* image, uint32_t byte, int bit) : image_(image), byte_(byte), bit_(bit) {}
  void Put(uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      const auto mask = static_cast<uint8_t>(1u << bit_);
      image_[byte_] = static_cast<uint8_t>((value >> i & 1) != 0 ? image_[byte_] | mask
                                                                 : image_[byte_] & ~mask);
      if (--bit_ < 0) {
        bit_ = 7;
        ++byte_;
      }
    }
  }
  uint32_t NextByte() const { return bit_ == 7 ? byte_ : byte_ + 1; }

 private:
  uint8_t* image_;
  uint32_t byte_;
  int bit_;
};

/// A defect entry: the row field in bits 0-11, the column field in bits 12-24.
uint32_t Entry(uint32_t rowField, uint32_t columnField) { return columnField << 12 | rowField; }

/// The host's sensor block: the header, its length at byte 32, then the module's memory.
struct HostBlock {
  HostBlock() : bytes(kHeader + kNvm) {
    const uint32_t length = kNvm;
    std::memcpy(bytes.data() + 32, &length, sizeof length);
  }
  uint8_t* nvm() { return bytes.data() + kHeader; }
  const sSensorModuleDeviceData* record() const {
    return reinterpret_cast<const sSensorModuleDeviceData*>(bytes.data());
  }
  std::vector<uint8_t> bytes;
};

class Imx405Module : public SmbOnTheModel {
 protected:
  Imx405Module() {
    master_.Attach(0x10, chip_);
    chip_.registers[imx405::kChipVersion] = 2;
    chip_.registers[imx405::kChipRevisionExtra] = 0x30;
  }
  ~Imx405Module() override { delete sensor_; }

  /// A driver over the block, its module information read.
  CImageSensorIMX405* Read() {
    delete sensor_;
    sensor_ = new CImageSensorIMX405("Sensor", vrm::CRoot::Instance(), smb_, block_.record());
    EXPECT_EQ(sensor_->ModuleInfoGet(), 0);
    return sensor_;
  }
  /// Single pixels of section 4 (25-bit entries), in full-resolution coordinates.
  void Pixels(const std::vector<std::pair<int, int>>& pixels) {
    block_.nvm()[3588] = static_cast<uint8_t>(pixels.size());
    BitPacker packer(block_.nvm(), 3595, 7);
    for (const auto& [row, column] : pixels) {
      packer.Put(Entry(static_cast<uint32_t>(row + 44), static_cast<uint32_t>(column + 8)), 25);
    }
  }
  std::vector<std::pair<int, int>> Listed() const {
    std::vector<std::pair<int, int>> out;
    const CDefectPixelList* list = sensor_->DefectListGet();
    for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
      out.emplace_back((*list)[i].row, (*list)[i].column);
    }
    return out;
  }
  std::vector<std::pair<int, int>> TableOf(uint32_t mode, uint32_t* count = nullptr) {
    std::vector<sCIspStaticDPCData> entries(600);
    uint32_t n = 0;
    sCImageSensorStaticDefecTableInfo info{};
    sensor_->StaticDefectTableGet(mode, &info, &n, entries.data());
    if (count != nullptr) {
      *count = n;
    }
    std::vector<std::pair<int, int>> out;
    const uint32_t pixels = n > 0 && info.count > 0 ? n : 0;
    for (uint32_t i = 0; i < pixels && i < entries.size(); ++i) {
      if (entries[i].mark[0] == 0xFF) {
        out.emplace_back(entries[i].row, entries[i].column);
      }
    }
    return out;
  }

  RecordingChip chip_{machine_.clock};
  HostBlock block_;
  CImageSensorIMX405* sensor_ = nullptr;
};

TEST_F(Imx405Module, TheDefectListDecodesEverySectionOnceSortedAndInRange) {
  uint8_t* nvm = block_.nvm();
  nvm[3584] = 1;  // section 0: a 4 x 2 cluster
  nvm[3585] = 2;  // section 1: 27-bit entries
  nvm[3587] = 1;  // section 3: 26-bit entries
  nvm[3589] = 0;  // section 5: a 16-bit count
  nvm[3590] = 1;
  BitPacker packer(nvm, 3595, 7);
  packer.Put(Entry(44, 8), 25);
  BitPacker second(nvm, packer.NextByte(), 7);
  second.Put(Entry(43, 500), 27);                 // row -1: dropped
  second.Put(0x3u << 25 | Entry(1044, 108), 27);  // the bits above 24 are not the entry's
  BitPacker third(nvm, second.NextByte(), 7);
  third.Put(Entry(1044, 108), 26);  // the same pixel again
  BitPacker fifth(nvm, third.NextByte(), 7);
  fifth.Put(Entry(2492, 16), 25);
  nvm[2124] = 1;  // a hermit section from bit 5 of the next byte
  BitPacker hermit(nvm, 2125, 5);
  hermit.Put(Entry(444, 1008), 25);
  Read();
  EXPECT_THAT(Listed(),
              ElementsAre(std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 1},
                          std::pair{2, 0}, std::pair{2, 1}, std::pair{3, 0}, std::pair{3, 1},
                          std::pair{400, 1000}, std::pair{1000, 100}, std::pair{2448, 8}));
}

TEST_F(Imx405Module, ADefectListLongerThanTheMemoryOrTheListStopsThere) {
  uint8_t* nvm = block_.nvm();
  nvm[3589] = 0xFF;  // section 5 claims 65535 entries of 25 bits: the memory ends first
  nvm[3590] = 0xFF;
  for (uint32_t i = 3595; i < kNvm; ++i) {
    nvm[i] = static_cast<uint8_t>(i * 37);
  }
  Read();
  ASSERT_NE(sensor_->DefectListGet(), nullptr);
  EXPECT_LE(sensor_->DefectListGet()->Count(), 500u);
  EXPECT_GT(sensor_->DefectListGet()->Count(), 400u);
}

TEST_F(Imx405Module, StaticTablesMapTheDefectsIntoEachModesOutput) {
  Pixels({{100, 95},
          {100, 96},
          {399, 110},
          {400, 111},
          {4, 120},
          {5, 120},
          {6, 120},
          {7, 120},
          {2500, 130}});
  Read();
  // Mode 8 (from line 80) drops column 95, inside its 96-column digital crop.
  EXPECT_THAT(TableOf(8), ElementsAre(std::pair{20, 0}, std::pair{319, 14}, std::pair{320, 15},
                                      std::pair{2420, 34}));
  // Mode 2 starts at line 400: line 399 is out, line 400 is its first row.
  EXPECT_THAT(TableOf(2), ElementsAre(std::pair{0, 111}, std::pair{2100, 130}));
  // Binned mode 6 (also from line 400) halves each coordinate and keeps its parity.
  EXPECT_THAT(TableOf(6), ElementsAre(std::pair{0, 55}, std::pair{1050, 64}));
  delete sensor_;
  sensor_ = nullptr;
  Pixels({{0, 20}, {4, 20}, {5, 20}, {6, 20}, {7, 20}});
  Read();
  EXPECT_THAT(TableOf(7), ElementsAre(std::pair{0, 10}, std::pair{2, 10}, std::pair{3, 10}));
  // No row of 2048 or more: no separator, and the words are row << 13 | column.
  sCImageSensorStaticDefecTableInfo info{};
  uint32_t count = 0;
  sensor_->StaticDefectTableGet(0, &info, &count, nullptr);
  ASSERT_EQ(count, 5u);
  const auto* words = reinterpret_cast<const uint32_t*>(info.table);
  EXPECT_EQ(words[1], 4u << 13 | 20);
  EXPECT_EQ(info.bytes, 20u);
}

TEST_F(Imx405Module, RowsFrom2048OnComeAfterTheSeparator) {
  Pixels({{2047, 5}, {2048, 6}, {3000, 7}});
  Read();
  sCImageSensorStaticDefecTableInfo info{};
  uint32_t count = 0;
  sensor_->StaticDefectTableGet(0, &info, &count, nullptr);
  ASSERT_EQ(count, 4u);
  const auto* words = reinterpret_cast<const uint32_t*>(info.table);
  EXPECT_EQ(words[0], 2047u << 13 | 5);
  EXPECT_EQ(words[1], 0xFFFFFFu);
  EXPECT_EQ(words[2], 0u << 13 | 6);
  EXPECT_EQ(words[3], (3000u & 0x7FF) << 13 | 7);
  // An empty list gives an empty table.
  delete sensor_;
  sensor_ = nullptr;
  block_ = HostBlock();
  Read();
  sensor_->StaticDefectTableGet(0, &info, &count, nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(Imx405Module, TheSerialTextAndItsCheckCharacter) {
  // A base-34 reference gives "0E9NRM0EBTA00WBZV" for these bytes, whose last symbol checks.
  const uint8_t id[11] = {0x01, 0x23, 0x45, 0x67, 0x08, 0x9A, 0xBC, 0x00, 0x12, 0x34, 0x1B};
  std::copy_n(id, 11, block_.nvm() + 39);
  Read();
  EXPECT_STREQ(sensor_->SerialGet(), "0E9NRM0EBTA00WBZV");
  EXPECT_EQ(sensor_->getSensorSerialNumString(), 0);
  // Its date code: serial characters 3 to 6.
  EXPECT_EQ(sensor_->ModuleInfo().year, 'N' & 0x0F);
  EXPECT_EQ(sensor_->ModuleInfo().month, ('R' & 0x0F) * 10 + ('M' & 0x0F));
  EXPECT_EQ(sensor_->ModuleInfo().day, '0' & 0x0F);
  // Another last symbol fails the check and is still kept.
  block_.nvm()[49] = 0x1C;
  Read();
  EXPECT_EQ(sensor_->getSensorSerialNumString(), 1);
  EXPECT_STREQ(sensor_->SerialGet(), "0E9NRM0EBTA00WBZW");
  sCImageSensorInfo info{};
  sensor_->InfoGet(&info);
  EXPECT_STREQ(info.module.serial, "0E9NRM0EBTA00WBZW");
}

TEST_F(Imx405Module, AVersion3GridWithItsCrcIsValidAndLeftAsItIs) {
  uint8_t* lsc = block_.nvm() + 1280;
  for (uint32_t k = 2; k < 888; ++k) {
    lsc[k] = static_cast<uint8_t>(k * 31 + 7);
  }
  lsc[0] = 0x03 | 3 << 2;
  lsc[1] = 0x24;  // CRC-8 (x^8 + x^7 + x^6 + x^4 + x^2 + 1) of bytes 2-887
  Read();
  EXPECT_EQ(sensor_->LscBaseGet(), 1280);
  EXPECT_EQ(sensor_->LscVersionGet(), 3);
  uint8_t columns = 0;
  uint8_t rows = 0;
  uint16_t bytes = 0;
  sensor_->PerModuleLSCInfoGet(&columns, &rows, &bytes);
  EXPECT_EQ(columns, 17);
  EXPECT_EQ(rows, 13);
  EXPECT_EQ(bytes, 884);
  std::vector<uint8_t> gains(884);
  std::vector<float> x(17);
  std::vector<float> y(13);
  uint8_t valid = 0;
  sensor_->PerModuleLSCGet(&valid, gains.data(), x.data(), y.data());
  EXPECT_EQ(valid, 1);
  EXPECT_TRUE(std::equal(gains.begin(), gains.end(), lsc + 4));
  EXPECT_FLOAT_EQ(x[3], 0.1f);
  EXPECT_FLOAT_EQ(y[12], 0.99f);
  lsc[500] ^= 1;
  Read();
  sensor_->PerModuleLSCGet(&valid, gains.data(), nullptr, nullptr);
  EXPECT_EQ(valid, 0);
}

TEST_F(Imx405Module, AVersion2GridHasTwelveCornerCellsCorrectedInEachChannel) {
  uint8_t* lsc = block_.nvm() + 192;  // the 17 x 13 block at 1280 is not valid
  lsc[0] = 0x03 | 2 << 2;
  uint8_t* grid = lsc + 4;
  std::fill(grid, grid + 660, 100);
  // Channel 0, top left: the corner far above the cell inwards, and its neighbours below it.
  grid[0 * 15 + 0] = 250;  // 250 + (250 - 10) / 2 = 370: held at 255
  grid[1 * 15 + 1] = 10;
  grid[0 * 15 + 1] = 5;   // 5 + (5 - 10) / 2, truncated: 3
  grid[1 * 15 + 0] = 20;  // 20 + (20 - 10) / 2 = 25
  // Channel 3, bottom right.
  uint8_t* last = grid + 3 * 165;
  last[10 * 15 + 14] = 0;  // 0 + (0 - 200) / 2 = -100: held at 0
  last[9 * 15 + 13] = 200;
  Read();
  EXPECT_EQ(sensor_->LscBaseGet(), 192);
  std::vector<uint8_t> gains(660);
  uint8_t valid = 1;
  sensor_->PerModuleLSCGet(&valid, gains.data(), nullptr, nullptr);
  EXPECT_EQ(valid, 0);  // the fixture's CRC byte does not match
  EXPECT_EQ(gains[0], 255);
  EXPECT_EQ(gains[1], 3);
  EXPECT_EQ(gains[15], 25);
  EXPECT_EQ(gains[16], 10);  // the reference cell stays
  EXPECT_EQ(gains[3 * 165 + 10 * 15 + 14], 0);
  // Every other cell of the flat grid: the twelve corner cells move by nothing, the rest stay.
  int changed = 0;
  for (uint32_t i = 0; i < 660; ++i) {
    changed += gains[i] != grid[i] ? 1 : 0;
  }
  EXPECT_EQ(changed, 5);  // (0,0), (0,1), (1,0) of channel 0; (10,13) and (9,14) of channel 3
}

TEST_F(Imx405Module, TheModuleRecordTakesTheLayoutsItems) {
  uint8_t* nvm = block_.nvm();
  nvm[34] = 0x22;
  nvm[35] = 0x01;
  nvm[36] = 0xF8;
  nvm[37] = 0x51;
  nvm[38] = 0x13;
  nvm[53] = 0xE0;
  const uint16_t colour[4] = {0x0123, 0x0456, 0x0FFF, 0xF001};  // 12-bit values, upper bits unused
  std::memcpy(nvm + 112 + 2, colour, sizeof colour);
  const uint16_t limits[4] = {300, 0, 310, 700};
  std::memcpy(nvm + 122, limits, sizeof limits);
  const uint8_t up[3] = {0, 0, 0x3F};       // 1.0
  const uint8_t down[3] = {0, 0x80, 0x40};  // 3.0
  std::copy_n(up, 3, nvm + 1014);
  std::copy_n(down, 3, nvm + 1068);
  nvm[174] = 0x40;  // 400 Hz as a half float
  nvm[175] = 0x5E;
  Read();
  const auto* record = reinterpret_cast<const uint8_t*>(&sensor_->ModuleInfo());
  const auto u16 = [&](int at) { return static_cast<int>(record[at] | record[at + 1] << 8); };
  const auto f32 = [&](int at) {
    float v = 0;
    std::memcpy(&v, record + at, 4);
    return v;
  };
  EXPECT_EQ(u16(6), 0xF8 >> 3);
  EXPECT_EQ(u16(10), 7);
  EXPECT_EQ(u16(26), 87);
  EXPECT_EQ(u16(40), 0x123 * 8);
  EXPECT_EQ(u16(44), 0xFFF * 8);
  EXPECT_EQ(u16(46), 0x001 * 8);
  EXPECT_EQ(u16(50), 300);
  EXPECT_EQ(u16(52), 1023);  // no macro-down current
  EXPECT_EQ(u16(68), 0x5113);
  EXPECT_EQ(u16(90), 2 | 0x30 << 8);
  EXPECT_EQ(u16(138), 310);
  EXPECT_EQ(u16(140), 700);
  EXPECT_FLOAT_EQ(f32(132), 400.0f);
  EXPECT_FLOAT_EQ(f32(144), 2.0f);
  EXPECT_EQ(sensor_->MipiFreqCountGet(), 5u);
  // Byte 2 of 12 selects the 275 mV swing.
  EXPECT_EQ(sensor_->OutputLevelGet(), 0);
  nvm[2] = 12;
  Read();
  EXPECT_EQ(sensor_->OutputLevelGet(), 275);
}

TEST_F(Imx405Module, FocusPixelsAndTheirGeometryByMode) {
  Read();
  const PDAF::SensorDescr* descr = PDAF::SensorDescr::Get(PDAF::kSensorEQ_IMX405_2x1HHC);
  ASSERT_NE(descr, nullptr);
  EXPECT_EQ(sensor_->FocusPixelMaxCountGet(false), descr->MaxFocusPixelValues(0));
  EXPECT_EQ(sensor_->FocusPixelMaxCountGet(true), descr->MaxFocusPixelValues(1));
  PDAF::Sensor geometry{};
  sensor_->PDAFInfoGet(8, &geometry);
  EXPECT_EQ(geometry.descr, descr);
  EXPECT_EQ(geometry.unit, sensor_->PdafUnitGet());
  EXPECT_EQ(geometry.window.x, 96);
  EXPECT_EQ(geometry.window.y, 80);
  EXPECT_EQ(geometry.window.width, 4032);
  EXPECT_EQ(geometry.window.height, 3024);
  sensor_->PDAFInfoGet(6, &geometry);
  EXPECT_EQ(geometry.binX, 2);
  EXPECT_EQ(geometry.window.y, 400);
  EXPECT_EQ(geometry.window.width, 4224);
  sensor_->PDAFInfoGet(4, &geometry);  // both frames stacked: more lines than the sensor
  EXPECT_EQ(geometry.window.height, 6336 > descr->sizeY ? 3168 : 6336);
}

TEST_F(Imx405Module, TheMemorysCentreAndFocalLengthMakeAPartialDistortionCalibration) {
  uint8_t* nvm = block_.nvm();
  nvm[154] = 0x00;  // optical centre x: 2048 pixels (half float 0x6800)
  nvm[155] = 0x68;
  nvm[156] = 0x00;  // y: 1024 pixels (0x6400)
  nvm[157] = 0x64;
  const float focal = 4.5f;  // block B: the focal length at its byte 4
  std::memcpy(nvm + 158 + 4, &focal, sizeof focal);
  Read();
  sDistortionCalData dist{};
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(sensor_->DistCalDataGet(&dist), 1);
  EXPECT_EQ(dist.version, 0xC306u);
  EXPECT_DOUBLE_EQ(dist.oc_X, 2048 * 0.9 / 1000);
  EXPECT_DOUBLE_EQ(dist.oc_Y, 1024 * 0.9 / 1000);
  EXPECT_DOUBLE_EQ(dist.efl, 4.5);
  EXPECT_DOUBLE_EQ(dist.pixSize_um, 0.9);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("Sensor: DistCalDataGet: Partial DistCal, pixSize 0.90 um EFL 4.50 mm "
                        "ocXY (1.8432,0.9216) mm\n"));
  sApsCalData aps{};
  EXPECT_EQ(sensor_->ApsCalDataGet(&aps), 0);
  EXPECT_EQ(aps.EFL, static_cast<uint32_t>(4.5 * 65536));
  EXPECT_FLOAT_EQ(aps.EFL_Model_Temp_COE, 0.8f);  // no extrinsics
}

/// The sensor's own memory, page by page, when the host gives none.
class Imx405Pages : public SmbOnTheModel {
 protected:
  Imx405Pages() {
    master_.Attach(0x10, paged_);
    for (uint32_t i = 0; i < kNvm; ++i) {
      paged_.nvm[i] = static_cast<uint8_t>(i * 7 + i / 64);
    }
    paged_.nvm[32] = 3;
  }

  PagedNvmChip paged_{machine_.clock};
};

TEST_F(Imx405Pages, TheWholeMemoryIsReadPageByPageWithCorrectionOn) {
  CImageSensorIMX405 sensor("Sensor", vrm::CRoot::Instance(), smb_, nullptr);
  sensor.NVMDataLoadFromSensor(0, kNvm);
  const auto* copy = static_cast<const uint8_t*>(sensor.NVMDataPtrGet());
  EXPECT_TRUE(std::equal(paged_.nvm.begin(), paged_.nvm.end(), copy));
  const std::vector<std::string> wire = paged_.chip.Take();
  ASSERT_GE(wire.size(), 10u);
  EXPECT_THAT(std::vector(wire.begin(), wire.begin() + 6),
              ElementsAre("W 3300 29", "W 3202 00", "W 3200 01", testing::StartsWith("R 3201"),
                          testing::StartsWith("R 3204"), "W 3300 21"));
  // Loaded once: a second call reads nothing.
  sensor.NVMDataLoadFromSensor(0, kNvm);
  EXPECT_TRUE(paged_.chip.Take().empty());
}

TEST_F(Imx405Pages, APartialReadTakesItsOwnPageAndStopsAtTheEnd) {
  CImageSensorIMX405 sensor("Sensor", vrm::CRoot::Instance(), smb_, nullptr);
  sensor.NVMDataLoadFromSensor(100, 34);  // from the middle of page 1 into page 2
  const auto* copy = static_cast<const uint8_t*>(sensor.NVMDataPtrGet());
  EXPECT_TRUE(std::equal(paged_.nvm.begin() + 100, paged_.nvm.begin() + 134, copy + 100));
  EXPECT_EQ(copy[134], 0);
  EXPECT_EQ(copy[99], 0);
  paged_.chip.Take();
  // A request past the memory reads only what is there.
  sensor.NVMDataLoadFromSensor(kNvm - 3, 10);
  EXPECT_TRUE(std::equal(paged_.nvm.end() - 3, paged_.nvm.end(), copy + kNvm - 3));
}

TEST_F(Imx405Pages, TheOneUncorrectedBuildReadsWithCorrectionOff) {
  paged_.nvm[34] = 0x22;
  paged_.nvm[35] = 0x01;
  paged_.nvm[37] = 0x51;
  paged_.nvm[38] = 0x13;
  CImageSensorIMX405 sensor("Sensor", vrm::CRoot::Instance(), smb_, nullptr);
  vrm::CNativeRig::LogTake();
  sensor.NVMDataLoadFromSensor(0, kNvm);
  const std::vector<std::string> wire = paged_.chip.Take();
  EXPECT_EQ(wire[5], "W 3300 29");
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("CAMERA_PROJECT: 22  PROJECT_VERSION: 01  CAMERA_BUILD: 51  "
                        "CONFIG_NUMBER: 13   eccReg = 0x29\n"));
}

}  // namespace
}  // namespace irisk
