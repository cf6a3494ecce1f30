// The test driver against the sensor's model: what the model holds in its banks and registers,
// and what it saw on its bus, after each bank, shift and global operation.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irisk/capture/tof/tests/tof_on_the_model.h"
#include "sim/devices/tof_sensor/imx590.h"

namespace irisk {
namespace {

constexpr uint32_t kWindow = sim::Imx590::kBankWindow;
constexpr auto kSyncInternal = static_cast<eImageSensorMultiSync>(4);  // the sensor's own sync

/// The bank part of a frame, as the capture code hands it over: the multi-byte registers most
/// significant byte first, the frame id in the tag.
sCIspTofBankConfig BankImage(uint16_t tag, uint8_t gridX = 10) {
  sCIspTofBankConfig bank = TofModelFrame(kModelPeriod, kModelExposure, gridX).bank;
  bank.frameTag = __builtin_bswap16(tag);
  bank.periodCount = __builtin_bswap32(bank.periodCount);
  bank.exposureCount = __builtin_bswap32(bank.exposureCount);
  return bank;
}

sCIspTofBankCommandParams Params(uint8_t bank, uint8_t source = 4, bool verify = false) {
  sCIspTofBankCommandParams params = {};
  params.bank = bank;
  params.further[0] = source;
  params.further[1] = verify ? 1 : 0;
  return params;
}

class DriverOnTheModel : public TofOnTheModel {
 protected:
  /// Transfers that the SMBus master carried to the bank window since its word `from`.
  size_t WindowBursts(size_t from) const {
    constexpr uint32_t kStart = 1u << 8;
    constexpr uint32_t kWriteAddress = sim::Imx590::kAddress << 1;
    const std::vector<uint32_t>& words = master_.words_taken();
    size_t bursts = 0;
    for (size_t i = from; i + 2 < words.size(); ++i) {
      if ((words[i] & kStart) == 0 || (words[i] & 0xFF) != kWriteAddress) {
        continue;
      }
      const uint32_t reg = (words[i + 1] & 0xFF) << 8 | (words[i + 2] & 0xFF);
      bursts += reg >= kWindow && reg < kWindow + sim::Imx590::kBankBytes;
    }
    return bursts;
  }
  int Load(uint8_t bank, const sCIspTofBankConfig& image, bool verify = false) {
    const sCIspTofBankCommandParams params = Params(bank, 4, verify);
    changed_ = false;
    return driver_->TofBankConfigSet(&params, &changed_, &image);
  }
  bool changed_ = false;
};

TEST_F(DriverOnTheModel, TheModeBringsTheBankDefaults) {
  for (unsigned bank = 0; bank < 4; ++bank) {
    const auto image = model_.Bank(bank);
    EXPECT_EQ(image[1], bank) << "0x0301 holds the bank's number";
    // Offset word A 200000 and the bank period 187500, most significant byte first.
    EXPECT_EQ((std::vector<uint8_t>(image.begin() + 1592, image.begin() + 1600)),
              (std::vector<uint8_t>{0, 0x03, 0x0D, 0x40, 0, 0x02, 0xDC, 0x6C}))
        << "bank " << bank;
  }
}

TEST_F(DriverOnTheModel, AFirstLoadWritesTheWholeImageAndASecondOnlyTheCommands) {
  const sCIspTofBankConfig image = BankImage(0x1234);
  const size_t before = model_.writes().size();
  const size_t words = master_.words_taken().size();
  ASSERT_EQ(Load(2, image), 0);
  EXPECT_TRUE(changed_);
  EXPECT_EQ(0, std::memcmp(model_.Bank(2).data(), &image, sizeof image)) << "bytes in = bytes out";
  EXPECT_EQ(WindowBytesWritten(before), sizeof image);
  // 409 words go out as 29 bursts of 14 and one of 3: transfers to the window, counted on the bus.
  EXPECT_EQ(WindowBursts(words), 30u);
  ASSERT_FALSE(model_.commits().empty());
  EXPECT_EQ(model_.commits().back().bank, 2);
  EXPECT_TRUE(model_.commits().back().accepted);
  EXPECT_EQ(WritesWhileBusy(), 0u) << "each command waits for the one before";
  EXPECT_EQ(model_.stray_bank_writes(), 0u);

  const size_t second = model_.writes().size();
  const size_t commits = model_.commits().size();
  ASSERT_EQ(Load(2, image), 0);
  EXPECT_FALSE(changed_);
  EXPECT_EQ(WindowBytesWritten(second), 0u);
  EXPECT_EQ(model_.commits().size(), commits + 1) << "the bank commands still go out";
}

TEST_F(DriverOnTheModel, AChangedWordGoesOutAloneAndTheOtherBanksKeepTheirs) {
  const sCIspTofBankConfig first = BankImage(1);
  ASSERT_EQ(Load(0, first), 0);
  ASSERT_EQ(Load(1, BankImage(2, 20)), 0);
  sCIspTofBankConfig next = first;
  next.bankWords[2] ^= 0x01000000;
  const size_t before = model_.writes().size();
  ASSERT_EQ(Load(0, next), 0);
  EXPECT_TRUE(changed_);
  EXPECT_EQ(WindowBytesWritten(before), 4u) << "one differing word";
  EXPECT_EQ(0, std::memcmp(model_.Bank(0).data(), &next, sizeof next));
  const sCIspTofBankConfig other = BankImage(2, 20);
  EXPECT_EQ(0, std::memcmp(model_.Bank(1).data(), &other, sizeof other));
}

TEST_F(DriverOnTheModel, AVerifiedLoadCarriesTheImagesChecksum) {
  const sCIspTofBankConfig image = BankImage(7);
  ASSERT_EQ(Load(3, image, true), 0);
  const sim::Imx590::Commit& commit = model_.commits().back();
  EXPECT_TRUE(commit.verified);
  EXPECT_EQ(commit.crc, commit.crc_of_copy);
  EXPECT_TRUE(commit.accepted);
  // A commit that the sensor finds wrong fails the load and leaves TBCERR clear for the next.
  model_.FailCommits(1);
  sCIspTofBankConfig next = image;
  next.bankValue ^= 0x0100;
  EXPECT_EQ(Load(3, next, true), 1);
  EXPECT_FALSE(model_.commits().back().accepted);
  EXPECT_EQ(model_.Register(sim::Imx590::kTbcError), 0);
  EXPECT_EQ(0, std::memcmp(model_.Bank(3).data(), &image, sizeof image)) << "the bank kept its own";
}

TEST(BankCrc, IsTheReflectedSixteenBitCheckOfTheSensor) {
  // CRC-16 with the reflected polynomial 0xB400 (0x002D), initial 0, no final XOR, of "123456789".
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // As the polynomial's normal form gives it over bit-reversed bytes, reversed.
  EXPECT_EQ(CTestTofSensorIMX590::BankCrc(check, sizeof check), 0x4287);
}

TEST_F(DriverOnTheModel, SpotsOutsideTheSensorsRangesAreRefusedBeforeAnyWrite) {
  struct sCase {
    const char* what;
    void (*change)(sCIspTofBankConfig*);
    int result;
  };
  const sCase cases[] = {
      {"spots 0 and 2 only 13 apart",
       [](sCIspTofBankConfig* b) { b->spCfg.spx[2] = b->spCfg.spx[0] + 13; }, 1},
      {"column 10 has no spot two further",
       [](sCIspTofBankConfig* b) {
         b->spCfg.spx[10] = 139;
         b->spCfg.spx[11] = 139;
       },
       0},
      {"row 11 has no row below", [](sCIspTofBankConfig* b) { b->spCfg.spy[132] = 180; }, 0},
      {"spot X past its column's range",
       [](sCIspTofBankConfig* b) {
         b->spCfg.spx[0] = 70;
         b->spCfg.spx[2] = 84;
       },
       1},
      {"spot Y of row 0 at 0", [](sCIspTofBankConfig* b) { b->spCfg.spy[0] = 0; }, 1},
      {"a reference spot at 140", [](sCIspTofBankConfig* b) { b->spCfg.bytePair[1] = 140; }, 1},
      {"a reference spot at 139", [](sCIspTofBankConfig* b) { b->spCfg.bytePair[1] = 139; }, 0},
  };
  for (const sCase& c : cases) {
    sCIspTofBankConfig image = BankImage(5);
    c.change(&image);
    const size_t before = model_.writes().size();
    EXPECT_EQ(Load(1, image), c.result) << c.what;
    if (c.result != 0) {
      EXPECT_EQ(model_.writes().size(), before) << c.what << ": nothing reaches the sensor";
    } else {
      EXPECT_EQ(0, std::memcmp(model_.Bank(1).data(), &image, sizeof image)) << c.what;
    }
  }
}

TEST_F(DriverOnTheModel, AShiftMovesTheSpotsInTheSensorAndInTheCache) {
  const sCIspTofBankConfig image = BankImage(3);
  ASSERT_EQ(Load(1, image), 0);
  const sCIspTofBankCommandParams params = Params(1, 4);
  const sCIspTofBankXyShiftParams shift = {3, -2};
  const uint8_t refSpots[2] = {20, 139};
  sCIspTofOffsetFrameInternal timing = {1, __builtin_bswap32(500000), __builtin_bswap32(520000)};
  bool changed = false;
  ASSERT_EQ(driver_->TofBankXyShiftSet(&params, &changed, &shift, refSpots, 0x0123, 3, &timing), 0);
  EXPECT_TRUE(changed);
  sCIspTofBankConfig shifted = image;
  for (uint32_t a = 0; a < kTofScanRows; ++a) {
    shifted.spCfg.spx[a] = static_cast<uint8_t>(shifted.spCfg.spx[a] + 3);
    shifted.spCfg.spy[a] = static_cast<uint8_t>(shifted.spCfg.spy[a] - 2);
  }
  shifted.frameTag = __builtin_bswap16(0x0123);
  shifted.spCfg.bytePair[0] = 20;
  shifted.spCfg.bytePair[1] = 139;
  shifted.periodCount = __builtin_bswap32(520000);
  shifted.exposureCount = __builtin_bswap32(500000);
  EXPECT_EQ(0, std::memcmp(model_.Bank(1).data(), &shifted, sizeof shifted));
  // The driver knows what the shift did: loading the shifted image sends no spot.
  const size_t before = model_.writes().size();
  ASSERT_EQ(Load(1, shifted), 0);
  EXPECT_EQ(WindowBytesWritten(before), 0u);

  const uint8_t outside[2] = {140, 0};
  const size_t refused = model_.writes().size();
  EXPECT_EQ(driver_->TofBankXyShiftSet(&params, &changed, &shift, outside, 0x10000, 2, nullptr), 1);
  EXPECT_EQ(model_.writes().size(), refused);
}

TEST_F(DriverOnTheModel, ACopyFillsTheDestinationFromTheSource) {
  const sCIspTofBankConfig image = BankImage(9);
  ASSERT_EQ(Load(0, image), 0);
  ASSERT_EQ(driver_->TofBankConfigCopy(0, 3), 0);
  EXPECT_EQ(0, std::memcmp(model_.Bank(3).data(), &image, sizeof image));
  EXPECT_TRUE(driver_->BankConfigured(3));
  const size_t before = model_.writes().size();
  ASSERT_EQ(Load(3, image), 0);
  EXPECT_EQ(WindowBytesWritten(before), 0u) << "the copy's cache is the source's";
}

TEST_F(DriverOnTheModel, ABankCommandThatNeverEndsFailsWithinItsBound) {
  model_.HoldBusy(true);
  EXPECT_EQ(Load(0, BankImage(1)), 1);
  EXPECT_EQ(driver_->TofBankConfigCopy(0, 1), 1);
  EXPECT_FALSE(driver_->BankConfigured(1));
  model_.HoldBusy(false);
  EXPECT_EQ(Load(0, BankImage(1)), 0);
}

TEST_F(DriverOnTheModel, TheGlobalRegistersAreWrittenOnceAndTheModulationReachesItsEntries) {
  sCIspTofGlobalConfig global = TofModelFrame(kModelPeriod, kModelExposure).global;
  global.modulation.entriesMinusOne = 1;
  global.modulation.entries[0] = {0x11, 52, __builtin_bswap16(700)};
  global.modulation.entries[1] = {0x22, 47, __builtin_bswap16(300)};
  global.subFrames = 2;        // 0x01E0
  global.laser[0] = 0x5A;      // 0x01F5, the low byte of 0x01F4
  global.laser[1] = 0xA5;      // 0x01F4
  global.reservedC[6] = 0x77;  // 0x485F
  bool changed = false;
  ASSERT_EQ(driver_->TofGlobalConfigSet(&global, &changed, 0xFFFFFFFF), 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(model_.Register(0x012F), 1);
  const uint8_t entries[] = {0x11, 52, 0x02, 0xBC, 0x22, 47, 0x01, 0x2C};
  for (uint32_t i = 0; i < sizeof entries; ++i) {
    EXPECT_EQ(model_.Register(static_cast<uint16_t>(0x0130 + i)), entries[i]) << i;
  }
  EXPECT_EQ(model_.Register(sim::Imx590::kSubFrames), 2);
  EXPECT_EQ(model_.Register(0x01F4), 0xA5);
  EXPECT_EQ(model_.Register(0x01F5), 0x5A);
  EXPECT_EQ(model_.Register(0x485F), 0x77);
  const size_t before = model_.writes().size();
  ASSERT_EQ(driver_->TofGlobalConfigSet(&global, &changed, 0xFFFFFFFF), 0);
  EXPECT_FALSE(changed);
  EXPECT_EQ(model_.writes().size(), before) << "the same record twice writes nothing";
}

TEST_F(DriverOnTheModel, TheVbdMonitorTimingFollowsTheSmallestModulationAndThePeriod) {
  sCIspTofPriModulation modulation = {};
  modulation.entriesMinusOne = 1;
  modulation.entries[0].multiplier = 96;
  modulation.entries[1].multiplier = 48;
  ASSERT_EQ(driver_->TofVbdMonitorParamsSet(187500, &modulation), 0);
  auto word = [&](uint16_t reg) {
    return uint32_t{model_.Register(reg)} << 24 | uint32_t{model_.Register(reg + 1)} << 16 |
           uint32_t{model_.Register(reg + 2)} << 8 | model_.Register(reg + 3);
  };
  // f = 48 / 48: A = 29000, B = 187500 - 29000 - 3000 - 1, C = 3000 + B + A.
  EXPECT_EQ(word(0x011C), 29000u);
  EXPECT_EQ(word(0x0038), 155499u);
  EXPECT_EQ(word(0x0030), 187499u);
  EXPECT_EQ(word(0x4408), 15000u) << "(B - 15000) x 48 x 8 / 9.6 is past 1,200,000";
  EXPECT_EQ(driver_->TofVbdMonitorParamsSet(0, nullptr), 1);
  modulation.entries[1].multiplier = 0;
  const size_t before = model_.writes().size();
  EXPECT_EQ(driver_->TofVbdMonitorParamsSet(0, &modulation), 0);
  EXPECT_EQ(model_.writes().size(), before) << "a smallest code of 0 writes no register";
}

TEST_F(DriverOnTheModel, TheCutOffFlagIsReportedOnceAndCleared) {
  model_.Poke(sim::Imx590::kCutoffFlag, 1);
  EXPECT_EQ(driver_->TofI2CCutoffDetectionVerify(), 4);
  EXPECT_EQ(model_.Register(sim::Imx590::kCutoffFlag), 0);
  EXPECT_EQ(driver_->TofI2CCutoffDetectionVerify(), 0);
}

TEST_F(DriverOnTheModel, AStreamRunsItsCyclesFromTheStartUntilTheStop) {
  EXPECT_EQ(driver_->StreamingStart(), 1) << "no calibration image yet";
  EXPECT_FALSE(model_.enabled());
  uint8_t image[64] = {};
  ASSERT_EQ(driver_->TofSetExternalNVM(image), 0);
  driver_->SetSyncMode(kSyncInternal);
  const sCIspTofTransmitterBankContext cycle = {{1, 0, 4, 4}, 2};
  ASSERT_EQ(driver_->TofTbcSeqSet(&cycle), 0);
  ASSERT_EQ(driver_->StreamingStart(), 0);
  EXPECT_TRUE(model_.enabled());
  EXPECT_TRUE(model_.frames().empty()) << "a sequenced mode waits for its sync";
  ASSERT_EQ(driver_->TriggerManualSync(), 0);
  EXPECT_NE(model_.tbc_count(), 0) << "the sync returns once the cycle runs";
  ASSERT_TRUE(Frames(2));
  EXPECT_EQ(model_.frames()[0].bank, 1);
  EXPECT_EQ(model_.frames()[1].bank, 0);
  ASSERT_EQ(driver_->StreamingStop(), 0);
  EXPECT_FALSE(model_.enabled());
  const size_t made = model_.frames().size();
  for (int ms = 0; ms < 100; ++ms) {
    vrm::os::TaskDelay(1);
  }
  EXPECT_LE(model_.frames().size(), made + 1) << "only the frame under way ends";
}

TEST_F(DriverOnTheModel, ATransmitterCycleIsSentOnlyWhenItChanges) {
  const sCIspTofTransmitterBankContext cycle = {{2, 0, 3, 1}, 4};
  ASSERT_EQ(driver_->TofTbcSeqSet(&cycle), 0);
  for (uint16_t i = 0; i < 5; ++i) {
    EXPECT_EQ(model_.Register(sim::Imx590::kTbcSequence + i),
              reinterpret_cast<const uint8_t*>(&cycle)[i]);
  }
  const size_t before = model_.writes().size();
  ASSERT_EQ(driver_->TofTbcSeqSet(&cycle), 0);
  EXPECT_EQ(model_.writes().size(), before);
}

}  // namespace
}  // namespace irisk
