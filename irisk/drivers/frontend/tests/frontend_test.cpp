// The front-end bases: the interrupt handler table, the pixel formats, the banked blocks and the
// CSI-2 receiver, on registers that are plain memory.

#include <gmock/gmock.h>

#include <array>
#include <string>

#include "base/native/bus.h"
#include "irisk/drivers/frontend/CBankedBlock.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "irisk/drivers/frontend/CDMADrv.h"
#include "irisk/drivers/frontend/CMipiCsi2.h"
#include "irisk/drivers/frontend/tests/config_drv_double.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::HasSubstr;

/// Only the handler table is the base's own.
using CTableOnly = CConfigDrvDouble;

// The table tests raise no interrupt, so nothing calls this handler and only its address matters.
int Handler(void*, uint32_t, eHemrikInterruptSource) { return 1; }

// The driver is on the heap so that the test can end its life early: construction publishes it as
// CConfigDrv::instance and deletion must set that back to null.
TEST(ConfigDrv, SixteenHandlersASourceAndFreedKeysComeBack) {
  vrm::CNativeRig rig;
  auto* driver = new CTableOnly;
  EXPECT_EQ(CConfigDrv::instance, driver);
  const auto source = static_cast<eHemrikInterruptSource>(5);
  int keys[16];
  for (int& key : keys) {
    // A key is source * 256 plus a slot number that counts down, so for source 5 the first key is
    // 1296 and the sixteenth 1281. No valid key is 0, which leaves 0 to mean that the source's
    // table is full.
    key = driver->InterruptRegister(source, Handler, nullptr);
  }
  EXPECT_EQ(keys[0], 5 * 256 + 16);
  EXPECT_EQ(keys[15], 5 * 256 + 1);
  EXPECT_EQ(driver->InterruptRegister(source, Handler, nullptr), 0);
  // One slot is freed, then freed again, and then key 0 is passed as a failed registration would
  // give it. The next registration must get the same key, and the one after it must fail, or the
  // repeated call has released a second slot.
  driver->InterruptUnregister(keys[7]);
  driver->InterruptUnregister(keys[7]);  // changes nothing the second time
  driver->InterruptUnregister(0);
  EXPECT_EQ(driver->InterruptRegister(source, Handler, nullptr), keys[7]);
  EXPECT_EQ(driver->InterruptRegister(source, Handler, nullptr), 0);
  // Another source has its own sixteen.
  EXPECT_EQ(driver->InterruptRegister(static_cast<eHemrikInterruptSource>(98), Handler, nullptr),
            98 * 256 + 16);
  delete driver;
  EXPECT_EQ(CConfigDrv::instance, nullptr);
}

TEST(DMADrv, PixelFormatsHaveTheirNamesAndSizes) {
  struct sRow {
    uint32_t format;
    const char* name;
    uint32_t bits;
  };
  // Values 5 and 31 are gaps in the enumeration and must give a name and a size of 0 bits. The
  // 4:2:0 formats carry 1.5 samples per pixel: 8 * 1.5 is 12, and the 10-bit one counts 16 bits a
  // sample, which gives 24.
  for (const sRow& row : {sRow{0, "RAW8", 8},
                          {5, "UNKNOWN", 0},
                          {10, "ARGB16", 64},
                          {20, "YCC4208_2Plane", 12},
                          {21, "YCC42010_2Plane", 24},
                          {31, "UNKNOWN", 0},
                          {40, "Stats_AFCamYF1", 8}}) {
    const auto format = static_cast<eDMAPixelFormat>(row.format);
    EXPECT_STREQ(CDMADrv::GetDMAPixelFormatString(format), row.name) << row.format;
    EXPECT_EQ(CDMADrv::GetBitsPerPixel(format), row.bits) << row.format;
  }
}

// Stub bodies make the class concrete, so that the base's own bank selection and info text can be
// tested.
class CPlainGoc : public CGOCDrv {
 public:
  using CGOCDrv::CGOCDrv;
  int Enable(bool) override { return 0; }
  int RegionSet(uint16_t, uint16_t, uint16_t, uint16_t) override { return 0; }
  int RegionGet(sBTRect*) override { return 0; }
  int GainSet(eColorChannel, uint16_t) override { return 0; }
  int OffsetsSet(eColorChannel, uint32_t, uint32_t) override { return 0; }
  int ClipsSet(eColorChannel, uint32_t, uint32_t) override { return 0; }
  uint32_t GetLowCount(eColorChannel) override { return 0; }
  uint32_t GetHighCount(eColorChannel) override { return 0; }
};

TEST(GOCDrv, InfoShowsItsBanks) {
  vrm::CNativeRig rig;
  CPlainGoc single("GOC", nullptr, 0x22B810000);
  EXPECT_THAT(vrm::CNativeRig::InfoOf(single),
              HasSubstr("  Base addr: 0x22b810000 (bank0 (nil), bank1 (nil))\n"));
  CPlainGoc banked("GOC2", nullptr, 0x22B810000, 0x22B910000);
  // Selecting bank 1 must move the reported base address from the third constructor argument to
  // the fourth.
  banked.RegisterBankSelect(kRegisterBank1);
  const std::string info = vrm::CNativeRig::InfoOf(banked);
  EXPECT_THAT(info, HasSubstr("  Base addr: 0x22b910000 (bank0 0x22b810000, bank1 0x22b910000)"));
  EXPECT_THAT(info, HasSubstr("  Register bank in use: 1\n"));
}

// The member order matters: registers_ must exist before receiver_ takes its address, and
// receiver_ is destroyed before the rig and the memory it uses. Plain memory has no side effects,
// so a status isn't cleared by writing it and a reset bit stays set.
class Csi2 : public testing::Test {
 protected:
  static constexpr int kInterrupt = 22;

  // Register offsets are in bytes and the array holds 32-bit words, so offset 0x10 is element 4.
  // The reference serves both to seed a register and to read what the driver wrote.
  uint32_t& Register(base::Register32 reg) { return registers_[reg.offset / 4]; }

  static void Seen(void* test, uint32_t, uint32_t status) {
    static_cast<Csi2*>(test)->seen_.push_back(status);
  }

  vrm::CNativeRig rig_;
  std::array<uint32_t, 16> registers_{};
  CMipiCsi2 receiver_{"Mipi", nullptr, base::port::ToAddress(registers_.data()), kInterrupt};
  std::vector<uint32_t> seen_;
};

TEST_F(Csi2, InterruptsAreCountedOnlyForEventBits) {
  EXPECT_TRUE(rig_.IsUnmasked(kInterrupt));
  Register(csi2::kInterruptStatus) = 0x5;
  rig_.Interrupt(kInterrupt);  // no callback yet
  EXPECT_EQ(receiver_.LastInterruptStatus(), 0x5u);
  EXPECT_EQ(receiver_.CounterGet(), 0u);

  receiver_.InstallCallback(Seen, this);
  // Bits 28 to 31 alone are neither counted nor passed on. With bit 1 also set the interrupt
  // counts, and the callback gets the whole status, bit 28 included.
  Register(csi2::kInterruptStatus) = 0xF0000000;
  rig_.Interrupt(kInterrupt);
  Register(csi2::kInterruptStatus) = 0x10000002;
  rig_.Interrupt(kInterrupt);
  EXPECT_EQ(receiver_.CounterGet(), 1u);
  EXPECT_THAT(seen_, testing::ElementsAre(0x10000002u));
}

TEST_F(Csi2, EnablesDataTypesLanesAndFrameSize) {
  receiver_.InterruptEnable(kCsi2AllSources);
  EXPECT_EQ(Register(csi2::kInterruptEnable), 0xFFFFFFFFu);
  // Enabling and disabling work on the bits given and keep the others: 0xFFFFFFFF without 0x30 is
  // 0xFFFFFFCF.
  receiver_.InterruptDisable(static_cast<eCSI2IntSrc>(0x30));
  EXPECT_EQ(Register(csi2::kInterruptEnable), 0xFFFFFFCFu);
  receiver_.InterruptDisable(kCsi2AllSources);
  receiver_.InterruptEnable(static_cast<eCSI2IntSrc>(0x4));
  EXPECT_EQ(Register(csi2::kInterruptEnable), 0x4u);

  // The seeded top byte and the low two bits belong to other fields and must survive. The data
  // type starts at bit 2 and has to be replaced, not ORed in: 0x2A over a leftover 0x2B would
  // still read as 0x2B.
  Register(csi2::kFormat) = 0xFF000003;
  receiver_.DataFormatSet(static_cast<eFEPixelFormat>(7));
  EXPECT_EQ(Register(csi2::kFormat), 0xFF000003u | 0x2B << 2);
  receiver_.DataFormatSet(kFEPixelFormatRaw8);
  EXPECT_EQ(Register(csi2::kFormat), 0xFF000003u | 0x2A << 2);
  receiver_.DataLaneCountSet(kCsi2TwoLanes);
  EXPECT_EQ(Register(csi2::kFormat) & 3, 1u);

  // The second value is cut to 16 bits, so 0x12345 becomes 0x2345 and can't spill into the 1080 in
  // the upper half.
  receiver_.ResolSet(1080, 0x12345);
  EXPECT_EQ(Register(csi2::kFrameSize), 1080u << 16 | 0x2345);
}

TEST_F(Csi2, TheDphyGetsItsLanesAndSetting) {
  // The setting has five bits from bit 27, so 0xFF is cut to 0x1F and gives 0xF8000000. The last
  // argument decides the 0x06000000 bits, which the next call, with 0, must clear again.
  receiver_.DphyControl(true, kCsi2OneLane, 0xFF, 2500);
  EXPECT_EQ(Register(csi2::kDphyControl), 0xF8000000u | 0x06000000 | 0x1);
  receiver_.DphyControl(true, kCsi2FourLanes, 0x01, 0);
  EXPECT_EQ(Register(csi2::kDphyControl), 0x08000000u | 0xF);
  // Turning two lanes off clears bits 0 and 1 of the 0xF left by the call before, which leaves
  // 0xC. The setting of 0 isn't applied: 0x08000000 stays.
  receiver_.DphyControl(false, kCsi2TwoLanes, 0, 0);
  EXPECT_EQ(Register(csi2::kDphyControl), 0x0800000Cu);
}

TEST_F(Csi2, ARecoveryWhoseResetNeverEndsLeavesTheDphyAlone) {
  // Plain memory keeps the reset bit set.
  Register(csi2::kDphyControl) = 0x1234;
  EXPECT_EQ(receiver_.ErrorRecover(), 1);
  EXPECT_EQ(Register(csi2::kDphyControl), 0x1234u);
}

TEST_F(Csi2, RecoveryRestoresWhatWasProgrammed) {
  Register(csi2::kDphyControl) = 0x3;
  Register(csi2::kFormat) = 0xAC;
  Register(csi2::kInterruptEnable) = 0x55;
  Register(csi2::kConfiguration) = 0x77;
  Register(csi2::kFrameSize) = 0x04380780;
  // Memory doesn't lose its contents in a reset, so this checks that recovery's own writes end
  // with the seeded values.
  receiver_.AllRegRecover();
  EXPECT_EQ(Register(csi2::kDphyControl), 0x3u);
  EXPECT_EQ(Register(csi2::kFormat), 0xACu);
  EXPECT_EQ(Register(csi2::kInterruptEnable), 0x55u);
  EXPECT_EQ(Register(csi2::kConfiguration), 0x77u);
  EXPECT_EQ(Register(csi2::kFrameSize), 0x04380780u);
  EXPECT_EQ(Register(csi2::kControl), 1u);  // on, after the reset and the shadow update
}

TEST_F(Csi2, ErrorReportNamesTheStatus) {
  Register(csi2::kInterruptStatus) = 0x40;
  rig_.Interrupt(kInterrupt);
  // Level 10 is the lowest of the two that prints. LogTake empties the log, so the last check sees
  // just what level 9 produced.
  receiver_.DbgLevelSet(10);
  receiver_.ErrorReport();
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Mipi: MIPI error (interrupt source = 0x40)"));
  receiver_.DbgLevelSet(9);
  receiver_.ErrorReport();
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
}

}  // namespace
}  // namespace irisk
