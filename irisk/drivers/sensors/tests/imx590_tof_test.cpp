// The IMX590's time-of-flight configuration on the sensor's model: the bank loads with the sensor
// checking their CRC, the caches that keep repeated loads short, spot validation, copies and XY
// shifts, the VBD monitor's timing, the global configuration and the small operations.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>

#include "irisk/drivers/sensors/tests/imx590_fixture.h"

namespace irisk {
namespace {

using testing::HasSubstr;

// Both ends belong to the window: 0x0963 - 0x0300 + 1 is 1636, the size of a full bank image. A
// count of 0 in this range therefore means that no image byte was sent.
constexpr uint16_t kWindow = 0x0300;
constexpr uint16_t kWindowEnd = 0x0963;

// Fixture for a sensor in mode 4 with its bank defaults loaded. Load() sends one image, and the
// two helpers below it look at the same traffic on two levels: the register writes that the model
// saw, and the raw words on the bus.
class Imx590Tof : public Imx590OnTheModel {
 protected:
  Imx590Tof() {
    // GoogleTest's ASSERT macros return from the function they stand in and cannot be used in a
    // constructor, so the setup is checked with EXPECT.
    Make();
    EXPECT_EQ(sensor_->ConfigSet(4), 0);
    vrm::os::TaskDelay(1);  // the bank defaults' last commit ends
    // The writes of the setup are dropped here, so a test sees only what it causes itself.
    Writes();
  }
  // Returns the driver's own result, 0 for success. The flag is cleared before the call, so a true
  // value afterwards comes from this load and not from an earlier one.
  int Load(uint8_t bank, const sCIspTofBankConfig& image, bool verify = true, uint8_t source = 4) {
    const sCIspTofBankCommandParams params = Params(bank, source, verify);
    changed_ = false;
    return sensor_->TofBankConfigSet(&params, &changed_, &image);
  }
  /// The bank commands among `writes`, as the 32-bit words the sensor received.
  static std::vector<uint32_t> Commands(const std::vector<sim::Imx590::Write>& writes) {
    std::vector<uint32_t> commands;
    for (size_t i = 0; i + 3 < writes.size(); ++i) {
      // A command is recognised by its first and its fourth register. The bytes are joined with
      // the most significant first: 01, 02, 00, 02 become 0x01020002. The bound i + 3 keeps the
      // look ahead inside the vector, also when it is empty.
      if (writes[i].reg == 0x01FC && writes[i + 3].reg == 0x01FF) {
        commands.push_back(uint32_t{writes[i].value} << 24 | uint32_t{writes[i + 1].value} << 16 |
                           uint32_t{writes[i + 2].value} << 8 | writes[i + 3].value);
        // Together with the loop's own step this moves past the four registers of the command.
        i += 3;
      }
    }
    return commands;
  }
  /// Transfers to the bank window since the SMBus master's word `from`.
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
      // The comparison adds 1 for a start inside the window and 0 for one outside it.
      bursts += reg >= kWindow && reg <= kWindowEnd;
    }
    return bursts;
  }
  bool changed_ = false;
};

// The routine is held against fixed numbers from outside, because driver and model could agree on
// the same wrong checksum. The second input has the length of a real bank and a pattern that
// wraps: byte 37 is 262 modulo 256, which is 6.
TEST(Imx590Crc, TheBankCrcIsTheReflectedCrc16OfPolynomial0x002D) {
  // References from an independent CRC library: mkCrcFun(0x1002D, initCrc=0, rev=True, xorOut=0).
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(CImageSensorIMX590::BankCrc(check, sizeof check), 0x4287);
  std::vector<uint8_t> bank(1636);
  for (size_t i = 0; i < bank.size(); ++i) {
    bank[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  EXPECT_EQ(CImageSensorIMX590::BankCrc(bank.data(), 1636), 0x6915);
}

TEST_F(Imx590Tof, AFirstLoadWritesTheWholeImageAndASecondOnlyTheCommands) {
  const sCIspTofBankConfig image = ValidBank();
  // Remembering the word count makes the burst count below start at this load and leave out the
  // traffic of the setup.
  const size_t words = master_.words_taken().size();
  ASSERT_EQ(Load(2, image), 0);
  EXPECT_TRUE(changed_);
  ASSERT_FALSE(model_.commits().empty());
  EXPECT_TRUE(model_.commits().back().accepted) << "the sensor's own CRC check passed";
  EXPECT_EQ(0, std::memcmp(model_.Bank(2).data(), &image, sizeof image));
  auto writes = Writes();
  EXPECT_EQ(Count(writes, kWindow, kWindowEnd), 1636u);
  // 14 words of four bytes are 56 bytes, and 29 such bursts carry 1624. The remaining 12 bytes are
  // the three words of the last burst.
  EXPECT_EQ(WindowBursts(words), 30u) << "29 bursts of 14 words and one of 3";
  // The first command is the begin, with the bank in its second byte. The commit is matched by a
  // wildcard, and the model's acceptance above vouches for it instead.
  EXPECT_THAT(Commands(writes), testing::ElementsAre(0x01020002u, testing::_))
      << "source 4 sends the bank itself";

  // The image now equals the cached one, so no window word goes out, though the bank is still
  // begun and committed. The changed flag reports a difference in content, not that a command was
  // sent.
  ASSERT_EQ(Load(2, image), 0);
  EXPECT_FALSE(changed_);
  writes = Writes();
  EXPECT_EQ(Count(writes, kWindow, kWindowEnd), 0u);
  EXPECT_EQ(Commands(writes).size(), 2u) << "begin and commit only";
}

// The first load fills the cache and the second is compared with it in words of four bytes. Bytes
// 1000 and 1001 share a word and 1200 lies in another, so 2 * 4 = 8 bytes are sent.
TEST_F(Imx590Tof, ALoadWritesOnlyTheWordsThatChanged) {
  sCIspTofBankConfig image = ValidBank();
  ASSERT_EQ(Load(1, image, false), 0);
  Writes();
  auto* bytes = reinterpret_cast<uint8_t*>(&image);
  bytes[1000] ^= 0xFF;
  bytes[1001] ^= 0xFF;  // one word
  bytes[1200] ^= 0x01;  // another
  ASSERT_EQ(Load(1, image, true), 0);
  EXPECT_TRUE(changed_);
  EXPECT_EQ(Count(Writes(), kWindow, kWindowEnd), 8u);
  // The checksum must cover the whole bank and not just the eight bytes sent; the sensor could not
  // accept the commit otherwise.
  EXPECT_TRUE(model_.commits().back().accepted);
  EXPECT_EQ(0, std::memcmp(model_.Bank(1).data(), &image, sizeof image));
}

// After a rejected commit three things must hold: the load returns 1, the sensor's error flag is
// back at 0 so that it cannot be taken for a failure of the next load, and the bank is not marked
// as set.
TEST_F(Imx590Tof, AFailedChecksumIsClearedAndFailsTheLoad) {
  model_.FailCommits(1);
  ASSERT_EQ(Load(0, ValidBank()), 1);
  EXPECT_EQ(model_.Register(0x01E6), 0) << "TBCERR cleared";
  EXPECT_EQ(CImageSensorIMX590::state._bankConfigSet[0], 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Checksum verification failed"));
}

// The busy flag is waited for before the image goes out. A wait that runs out therefore leaves the
// window untouched, and the caller gets 1 instead of hanging.
TEST_F(Imx590Tof, AStuckBusyFlagFailsTheLoadAfterItsBound) {
  model_.HoldBusy(true);
  EXPECT_EQ(Load(0, ValidBank()), 1);
  EXPECT_EQ(Count(Writes(), kWindow, kWindowEnd), 0u);
  model_.HoldBusy(false);
}

TEST_F(Imx590Tof, SpotValidation) {
  struct Case {
    const char* what;
    // The lambdas below capture nothing, so they convert to this plain function pointer.
    void (*spoil)(sCIspTofBankSpCfg&);
    int result;
  };
  // The 144 spots form rows of twelve. Horizontal spacing compares a spot with the one two places
  // on, vertical spacing with the one twelve places on. Spot 10 has no partner left in its row,
  // and 132 + 12 is already 144, past the last spot.
  const Case cases[] = {
      {"valid", [](sCIspTofBankSpCfg&) {}, 0},
      {"spot 0 horizontal spacing 13", [](sCIspTofBankSpCfg& s) { s.spx[2] = s.spx[0] + 13; }, 1},
      {"spot 10 has no horizontal test", [](sCIspTofBankSpCfg& s) { s.spx[10] = 139; }, 0},
      {"spot 132 has no vertical test", [](sCIspTofBankSpCfg& s) { s.spy[132] = 180; }, 0},
      {"spot 12 vertical spacing 8", [](sCIspTofBankSpCfg& s) { s.spy[24] = s.spy[12] + 8; }, 1},
      {"spot 5 X out of its column", [](sCIspTofBankSpCfg& s) { s.spx[5] = 98; }, 1},
      {"spot 143 Y out of its row", [](sCIspTofBankSpCfg& s) { s.spy[143] = 181; }, 1},
      {"reference X 139", [](sCIspTofBankSpCfg& s) { s.bytePair[1] = 139; }, 0},
      {"reference X 140", [](sCIspTofBankSpCfg& s) { s.bytePair[0] = 140; }, 1},
  };
  for (const Case& c : cases) {
    // A fresh valid image for each case, so that one case's defect cannot cause the result of the
    // next.
    sCIspTofBankConfig image = ValidBank();
    c.spoil(image.spCfg);
    EXPECT_EQ(sensor_->TofValidateBankConfig(&image.spCfg), c.result) << c.what;
  }
  // The same defect, now through the load: the validation runs before the first write, so a bad
  // image cannot leave a bank half changed. The log names the reference spot by its index in the
  // pair.
  sCIspTofBankConfig image = ValidBank();
  image.spCfg.bytePair[0] = 140;
  Writes();
  EXPECT_EQ(Load(3, image), 1);
  EXPECT_TRUE(Writes().empty()) << "a refused image writes nothing";
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Error in SPX address range for REF SP: 0"));
}

// Banks run from 0 to 3. The copy checks its source and its destination separately, and a refusal
// comes before the first bus write, so the sensor's banks stay as they were.
TEST_F(Imx590Tof, ABankOrSourceBeyondTheSensorsIsRefused) {
  Writes();
  EXPECT_EQ(Load(4, ValidBank()), 1);
  EXPECT_EQ(Load(0, ValidBank(), true, 9), 1);
  EXPECT_EQ(sensor_->TofBankConfigCopy(0, 4), 1);
  EXPECT_EQ(sensor_->TofBankConfigCopy(5, 0), 1);
  EXPECT_TRUE(Writes().empty());
}

// The sensor copies the bank itself, so the driver has to carry over its own records as well, both
// the set mark and the cached bytes. With bank 3's old cache, the later load would compare the
// image with contents that are no longer there.
TEST_F(Imx590Tof, ACopyMarksTheDestinationAndTakesTheSourcesCache) {
  const sCIspTofBankConfig image = ValidBank(7);
  ASSERT_EQ(Load(0, image), 0);
  ASSERT_EQ(sensor_->TofBankConfigCopy(0, 3), 0);
  EXPECT_EQ(CImageSensorIMX590::state._bankConfigSet[3], 1);
  EXPECT_EQ(0, std::memcmp(model_.Bank(3).data(), &image, sizeof image));
  Writes();
  ASSERT_EQ(Load(3, image), 0);
  EXPECT_EQ(Count(Writes(), kWindow, kWindowEnd), 0u) << "the copy's cache stands for the bank";
}

TEST_F(Imx590Tof, AnXyShiftMovesTheCachedSpotsSoTheShiftedImageIsNotSentAgain) {
  sCIspTofBankConfig image = ValidBank();
  ASSERT_EQ(Load(1, image), 0);
  const sCIspTofBankCommandParams params = Params(1, 4, false);
  // The shift goes out as signed bytes in the third kind of command: 3 is 0x03 and -2 is 0xFE,
  // which gives 0x030300FE.
  const sCIspTofBankXyShiftParams shift = {3, -2};
  const uint8_t refs[2] = {12, 99};
  Writes();
  // The window word is a 16-bit value, so 0x10000 can never be a real one and serves as the
  // request to leave it alone. The null pointer at the end leaves out the offset frame.
  ASSERT_EQ(sensor_->TofBankXyShiftSet(&params, &changed_, &shift, refs, 0x10000, 1, nullptr), 0);
  EXPECT_TRUE(changed_);
  auto writes = Writes();
  EXPECT_THAT(Commands(writes), testing::ElementsAre(0x01010004u, 0x030300FEu, 0x02010000u))
      << "source 4 goes as it is; the shift, then the commit";
  EXPECT_EQ(Last(writes, 0x0300), -1) << "window word 0x10000 leaves 0x0300";
  // The expected image is moved by hand in the same way. It then serves twice: the sensor's bank
  // must equal it, and so must the driver's cache, because loading it sends no window byte.
  for (uint32_t a = 0; a < 144; ++a) {
    image.spCfg.spx[a] = static_cast<uint8_t>(image.spCfg.spx[a] + 3);
    image.spCfg.spy[a] = static_cast<uint8_t>(image.spCfg.spy[a] - 2);
  }
  EXPECT_EQ(0, std::memcmp(model_.Bank(1).data(), &image, sizeof image));
  ASSERT_EQ(Load(1, image), 0);
  EXPECT_EQ(Count(Writes(), kWindow, kWindowEnd), 0u);
}

// No shift is passed here, so the changes come from the other arguments alone. 139 is the highest
// reference X still accepted; 140 at the end makes the whole call fail before a write.
TEST_F(Imx590Tof, AnXyShiftSetsTheWindowWordOffsetFrameAndReferenceSpots) {
  ASSERT_EQ(Load(2, ValidBank()), 0);
  const sCIspTofBankCommandParams params = Params(2, 2, false);
  const uint8_t refs[2] = {139, 1};
  sCIspTofOffsetFrameInternal offset = {};
  offset.flags = 1;
  // The two values are laid down as bytes, high byte first, because they must appear in the bank
  // in just this order: 0x0002DC6C is 187500 and 0x00030D40 is 200000. The period goes to offset
  // 1592, ahead of the exposure at 1596.
  const uint8_t wordB[4] = {0x00, 0x02, 0xDC, 0x6C};
  const uint8_t wordA[4] = {0x00, 0x03, 0x0D, 0x40};
  std::memcpy(&offset.exposureCount, wordB, 4);
  std::memcpy(&offset.periodCount, wordA, 4);
  Writes();
  ASSERT_EQ(sensor_->TofBankXyShiftSet(&params, &changed_, nullptr, refs, 0xBEEF, 2, &offset), 0);
  EXPECT_TRUE(changed_);
  // Bank offsets count from 0x0300: the window word fills the first two bytes, and the reference
  // spots stand at 434 and 435.
  const auto bank = model_.Bank(2);
  EXPECT_EQ(bank[0], 0xBE);
  EXPECT_EQ(bank[1], 0xEF);
  EXPECT_TRUE(std::equal(wordA, wordA + 4, bank.begin() + 1592));
  EXPECT_TRUE(std::equal(wordB, wordB + 4, bank.begin() + 1596));
  EXPECT_EQ(bank[434], 139);
  EXPECT_EQ(bank[435], 1);

  const uint8_t bad[2] = {140, 1};
  Writes();
  EXPECT_EQ(sensor_->TofBankXyShiftSet(&params, &changed_, nullptr, bad, 0x10000, 2, nullptr), 1);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(Imx590Tof, TheVbdMonitorTimingFromThePeriodAndTheSmallestModulation) {
  // Reference values worked out apart from the formulas: {period, smallest code} -> A, B, C and
  // the recharge time.
  struct Case {
    uint32_t period;
    uint8_t code;
    uint32_t a, b, c, recharge;
  };
  // With code 48 the settling time is 32000, so a period of 72001 gives C = 72001 - 1 = 72000 and
  // B = 72000 - 32000 = 40000. It shrinks as the code grows: 16000 at code 96, 64000 at code 24. A
  // period of 20000 is too short for it, so C becomes 32000 and B becomes 0.
  const Case cases[] = {
      {187500, 48, 29000, 155499, 187499, 15000},
      {72001, 48, 29000, 40000, 72000, 6944},
      {36001, 96, 14500, 20000, 36000, 3472},
      {50001, 48, 29000, 18000, 50000, 0},  // out of bounds
      {40001, 48, 29000, 8000, 40000, 0},   // a window below 15000 is out of bounds too
      {20000, 48, 29000, 0, 32000, 0},      // a period shorter than the settling time
      {200000, 24, 58000, 135999, 199999, 15000},
  };
  for (const Case& c : cases) {
    // Period and smallest code are kept between calls. They are cleared so that each case starts
    // without them and its writes are not skipped as unchanged.
    CImageSensorIMX590::state.vbdPeriod = 0;
    CImageSensorIMX590::state.vbdMinModulation = 0;
    sCIspTofPriModulation modulation = {};
    // The field holds one less than the number of entries, so entries 0 to 2 count. The smallest
    // of 200, the case's code and 250 is the code; if entry 3 were read too, its 1 would win.
    modulation.entriesMinusOne = 2;
    modulation.entries[0].multiplier = 200;
    modulation.entries[1].multiplier = c.code;
    modulation.entries[2].multiplier = 250;
    modulation.entries[3].multiplier = 1;  // beyond the last entry
    // The two inputs may arrive in separate calls: a period of 0 or a null modulation means that
    // this part is not given. The timing is written once both are known, whichever came first.
    ASSERT_EQ(sensor_->TofVbdMonitorParamsSet(0, &modulation), 0);
    EXPECT_TRUE(Writes().empty()) << "no period yet";
    ASSERT_EQ(sensor_->TofVbdMonitorParamsSet(c.period, nullptr), 0);
    Writes();
    // Joins four registers into one number, most significant byte first, as the timing values are
    // laid out in the sensor.
    const auto word = [&](uint16_t reg) {
      return uint32_t{model_.Register(reg)} << 24 | uint32_t{model_.Register(reg + 1)} << 16 |
             uint32_t{model_.Register(reg + 2)} << 8 | model_.Register(reg + 3);
    };
    EXPECT_EQ(word(0x011C), c.a) << c.period;
    EXPECT_EQ(word(0x0038), c.b) << c.period;
    EXPECT_EQ(word(0x0030), c.c) << c.period;
    EXPECT_EQ(word(0x4408), c.recharge) << c.period;
    ASSERT_EQ(sensor_->TofVbdMonitorParamsSet(c.period, &modulation), 0);
    EXPECT_TRUE(Writes().empty()) << "nothing changed";
  }
  // With neither a period nor a modulation there is nothing to work on, and the call is refused.
  EXPECT_EQ(sensor_->TofVbdMonitorParamsSet(0, nullptr), 1);
  // A zeroed modulation has one entry with code 0. The call still succeeds, but no timing is
  // derived from it, even though a usable code was stored before.
  sCIspTofPriModulation zero = {};
  CImageSensorIMX590::state.vbdMinModulation = 48;
  ASSERT_EQ(sensor_->TofVbdMonitorParamsSet(90000, &zero), 0);
  EXPECT_EQ(Count(Writes(), 0x0030, 0x4408), 0u) << "a smallest code of 0 writes nothing";
}

TEST_F(Imx590Tof, TheGlobalConfigurationWritesWhatChangedOnce) {
  sCIspTofGlobalConfig config;
  // The structure is cleared and then filled partly by byte offset, so an expectation below ties
  // one offset to one register.
  std::memset(&config, 0, sizeof config);
  auto* bytes = reinterpret_cast<uint8_t*>(&config);
  config.modulation.entriesMinusOne = 1;
  config.modulation.entries[0].multiplier = 48;
  config.modulation.entries[1].multiplier = 60;
  // This count too is one less than the number of entries: 2 means three, and at four registers
  // per entry that gives the 12 writes from 0x017C. The two modulation entries give 8 in the same
  // way.
  bytes[65] = 2;  // three dithering entries
  bytes[66] = 0x11;
  // This value is stored low byte first, while the sensor has the high byte at the lower register:
  // 0x1234 arrives as 0x12 in 0x01F4 and 0x34 in 0x01F5. The pair at 151 and 152 keeps its order.
  bytes[132] = 0x34;  // 0x01F5
  bytes[133] = 0x12;  // 0x01F4
  bytes[137] = 1;     // 0x01E0
  bytes[148] = 0x77;  // 0x485F
  bytes[151] = 0xAB;  // 0x0064
  bytes[152] = 0xCD;  // 0x0065
  bool changed = false;
  // Without a stored period the modulation alone would write no monitor timing, and the check of
  // 0x011C below would fail.
  CImageSensorIMX590::state.vbdPeriod = 187500;  // as a bank load leaves it
  ASSERT_EQ(sensor_->TofGlobalConfigSet(&config, &changed, 0xFFFF), 0);
  EXPECT_TRUE(changed);
  const auto writes = Writes();
  EXPECT_EQ(Last(writes, 0x012F), 1);
  EXPECT_EQ(Count(writes, 0x0130, 0x0137), 8u) << "two modulation entries";
  EXPECT_EQ(Last(writes, 0x017B), 2);
  EXPECT_EQ(Count(writes, 0x017C, 0x0187), 12u);
  EXPECT_EQ(Last(writes, 0x01F4), 0x12);
  EXPECT_EQ(Last(writes, 0x01F5), 0x34);
  EXPECT_EQ(Last(writes, 0x01E0), 1);
  EXPECT_EQ(Last(writes, 0x485F), 0x77);
  EXPECT_EQ(Last(writes, 0x0064), 0xAB);
  EXPECT_EQ(Last(writes, 0x0065), 0xCD);
  EXPECT_NE(Last(writes, 0x011C), -1) << "the modulation sets the VBD monitor";

  ASSERT_EQ(sensor_->TofGlobalConfigSet(&config, &changed, 0xFFFF), 0);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(Writes().empty());

  // The last argument selects groups by bit. A change in a group that is not selected is neither
  // written nor entered in the cache; otherwise the call with 0x100 would find nothing left to
  // write.
  bytes[136] = 9;  // 0x0176, but its group is not asked for
  ASSERT_EQ(sensor_->TofGlobalConfigSet(&config, &changed, 0x80), 0);
  EXPECT_FALSE(changed);
  ASSERT_EQ(sensor_->TofGlobalConfigSet(&config, &changed, 0x100), 0);
  EXPECT_EQ(Last(Writes(), 0x0176), 9);
}

// As the field is one less than the number, 16 already means seventeen entries. The flag starts as
// true to show that a refusal also sets it to false.
TEST_F(Imx590Tof, AModulationOrDitheringOfMoreThanSixteenEntriesIsRefused) {
  sCIspTofPriModulation modulation = {};
  modulation.entriesMinusOne = 16;
  bool changed = true;
  EXPECT_EQ(sensor_->TofPriModulationSet(&modulation, &changed), 1);
  sCIspTofDithering dithering = {};
  dithering.reserved[0] = 200;
  EXPECT_EQ(sensor_->TofDitheringSet(&dithering, 0, &changed), 1);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(Writes().empty());
}

// The driver takes four 4s and a 0 as what the sensor already holds, so that first call writes
// nothing. A different context is written as five registers from 0x01CC on, the four slots and
// then the last value.
TEST_F(Imx590Tof, TheTransmitterBankContextIsWrittenWhenItChanges) {
  const sCIspTofTransmitterBankContext same = {{4, 4, 4, 4}, 0};
  ASSERT_EQ(sensor_->TofTbcSeqSet(&same), 0);
  EXPECT_TRUE(Writes().empty()) << "the reset value";
  const sCIspTofTransmitterBankContext context = {{0, 1, 2, 3}, 4};
  ASSERT_EQ(sensor_->TofTbcSeqSet(&context), 0);
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(writes[0].reg, 0x01CC);
  EXPECT_EQ(writes[4].value, 4);
  ASSERT_EQ(sensor_->TofTbcConfigSet(7, 8), 0);
  EXPECT_EQ(Last(Writes(), 0x01C9), 8);
}

// The flag in 0xD2A0 is reported as 4 and cleared by the same call, so one event is reported once
// and the next check starts from 0.
TEST_F(Imx590Tof, TheCutOffFlagIsReportedAndCleared) {
  sensor_->TofEnableI2CCutoffDetection();
  EXPECT_EQ(model_.Register(0xD2A2), 1);
  EXPECT_EQ(sensor_->TofI2CCutoffDetectionVerify(), 0);
  model_.Poke(0xD2A0, 1);
  EXPECT_EQ(sensor_->TofI2CCutoffDetectionVerify(), 4);
  EXPECT_EQ(model_.Register(0xD2A0), 0);
  EXPECT_EQ(sensor_->TofForceI2CCutoff(), 0);
  EXPECT_EQ(model_.Register(0x0070), 1);
}

// On this revision the pause writes 0 to 0x4004, where the first revision writes 1.
TEST_F(Imx590Tof, PauseFreeRunAndThePllMultiplier) {
  sensor_->TofPauseStreaming(true);
  auto writes = Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].reg, 0x0022);
  EXPECT_EQ(writes[1].reg, 0x4004);
  EXPECT_EQ(writes[1].value, 0);
  sensor_->TofSetFreeRun(true);
  EXPECT_EQ(model_.Register(0xD2A4), 1);
  Writes();
  // The second argument decides whether the sensor is written. With false only the stored value
  // changes, and later calculations use it all the same.
  sensor_->TofPllVtMpySet(0x0321, false);
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(sensor_->TofPllVtMpyGet(), 0x0321);
  sensor_->TofPllVtMpySet(0x0322, true);
  writes = Writes();
  EXPECT_EQ(Last(writes, 0x0123), 0x22);
  // Register 0xD217 belongs to a change of the multiplier while streaming, and stays untouched
  // here.
  EXPECT_EQ(Last(writes, 0xD217), -1) << "not streaming";
  sensor_->PowerOff();
  sensor_->TofPauseStreaming(true);
  EXPECT_TRUE(Writes().empty()) << "unpowered";
}

// This call returns 1 for success and 0 for failure, the reverse of most calls in these tests. The
// first parameter is read from the sensor, while the next two are worked out from the caches and
// the stored multiplier.
TEST_F(Imx590Tof, TheOutputParameters) {
  sensor_->TofPllVtMpySet(400, false);
  model_.Poke(0x01E7, 77);
  float out = -1.0f;
  EXPECT_EQ(sensor_->MiscOutputParamGet(eTofOutputParam{0}, &out, 0), 1);
  EXPECT_EQ(out, 77.0f);
  CImageSensorIMX590::state.globalRegisterCache[2] = 60;
  EXPECT_EQ(sensor_->MiscOutputParamGet(eTofOutputParam{1}, &out, 0), 1);
  // With code 60 and a multiplier of 400 this is 60 * 5/6 = 50, times 800/400, which is 100.
  EXPECT_NEAR(out, 60 * (5.0 / 6) * 800 / 400, 1e-4);
  CImageSensorIMX590::state.bankCache[1][1601] = 20;
  EXPECT_EQ(sensor_->MiscOutputParamGet(eTofOutputParam{2}, &out, 1), 1);
  // The cached 20 enters as 24, and 24 / 9.6 * 800 / 400 is 5. The last argument names the bank,
  // so bank 1's cache is used.
  EXPECT_NEAR(out, 24 / 9.6 * 800 / 400, 1e-4);
  // The output is set to a marker first. The three calls that follow fail for different reasons, a
  // bank beyond 3, an unknown parameter and a multiplier of 0, which would be a division by zero,
  // and none of them may touch it.
  out = -1.0f;
  EXPECT_EQ(sensor_->MiscOutputParamGet(eTofOutputParam{2}, &out, 4), 0);
  EXPECT_EQ(sensor_->MiscOutputParamGet(eTofOutputParam{3}, &out, 0), 0);
  sensor_->TofPllVtMpySet(0, false);
  EXPECT_EQ(sensor_->MiscOutputParamGet(eTofOutputParam{1}, &out, 0), 0) << "no multiplier";
  EXPECT_EQ(out, -1.0f);
}

// A manual sync needs both power and streaming, and without either it returns 1. The blank image
// serves because the start asks only that there is one.
TEST_F(Imx590Tof, TheManualSyncStartsACycleAndIsRefusedWhenItCannot) {
  EXPECT_EQ(sensor_->TriggerManualSync(), 1) << "not streaming";
  std::vector<uint8_t> image(0x4000, 0xFF);
  sensor_->TofSetExternalNVM(image.data(), static_cast<uint32_t>(image.size()));
  sensor_->SetSyncMode(eImageSensorMultiSync{4});
  const sCIspTofTransmitterBankContext context = {{0, 4, 4, 4}, 1};
  ASSERT_EQ(sensor_->TofTbcSeqSet(&context), 0);
  ASSERT_EQ(sensor_->StreamingStart(), 0);
  Writes();
  EXPECT_EQ(sensor_->TriggerManualSync(), 0);
  // A start in mode 4 does not write 0x01F8 itself, so this write comes from the manual sync.
  EXPECT_NE(Last(Writes(), 0x01F8), -1);
  EXPECT_NE(model_.tbc_count(), 0);

  sensor_->PowerOff();
  EXPECT_EQ(sensor_->TriggerManualSync(), 1) << "unpowered";
}

TEST_F(Imx590Tof, TheFSyncTimerQuestion) {
  // On this revision with a REP of 0, the timer is reconfigured when no cycle runs.
  EXPECT_EQ(sensor_->shouldReconfigureFSyncTimer(), 1);
  // Only the driver's cache is changed, not the sensor, so the answer is seen to follow the cached
  // value.
  CImageSensorIMX590::state.globalRegisterCache[137] = 1;
  EXPECT_EQ(sensor_->shouldReconfigureFSyncTimer(), 0);
}

// The first revision: the shorter bank, its global form, its transmitter registers and pause.
class Imx590TofEs1 : public Imx590OnTheModel {
 protected:
  Imx590TofEs1() : Imx590OnTheModel(sim::Imx590::Revision::kEs1) {
    Make();
    EXPECT_EQ(sensor_->ChipRevisionGet(), CImageSensorIMX590::kES1);
    EXPECT_EQ(sensor_->ConfigSet(4), 0);
    vrm::os::TaskDelay(1);
    Writes();
  }
};

TEST_F(Imx590TofEs1, TheShorterBankLoadsWithItsOwnCrcAndItsLastBytesOneByOne) {
  sCIspTofBankConfigES1 image;
  const sCIspTofBankConfig full = ValidBank(5);
  // Only as many bytes as the shorter form holds are copied, so this image is the beginning of a
  // valid full one and passes the spot validation.
  std::memcpy(&image, &full, sizeof image);
  const sCIspTofBankCommandParams params = Params(0, 4, true);
  bool changed = false;
  ASSERT_EQ(sensor_->TofBankConfigSet(&params, &changed, &image), 0);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(model_.commits().back().accepted) << "the CRC over 1618 bytes";
  EXPECT_EQ(0, std::memcmp(model_.Bank(0).data(), &image, sizeof image));
  const auto writes = Writes();
  // 0x0951 - 0x0300 + 1 is 1618, which is 404 words of four bytes and two bytes left over. A load
  // that sent whole words only would miss those two or write past the end.
  EXPECT_EQ(Count(writes, 0x0300, 0x0951), 1618u);
  EXPECT_EQ(Count(writes, 0x011C, 0x011F), 0u) << "no VBD monitor on this revision";
}

TEST_F(Imx590TofEs1, TheGlobalFormAndTheRevisionsRegisters) {
  sCIspTofGlobalConfigES1 config;
  std::memset(&config, 0, sizeof config);
  auto* bytes = reinterpret_cast<uint8_t*>(&config);
  // Offsets and registers do not run in step in this form: byte 1 belongs to 0x01C1, but byte 8 to
  // 0x01C9. A plain copy by offset would land in the wrong registers.
  bytes[1] = 0xA1;  // 0x01C1
  bytes[8] = 0xA8;  // 0x01C9
  bytes[12] = 1;    // two modulation entries
  bytes[13] = 40;
  bytes[63] = 0x22;  // 0x01F5
  bytes[64] = 0x11;  // 0x01F4
  bytes[65] = 0x7F;  // 0x40CE
  bool changed = false;
  ASSERT_EQ(sensor_->TofGlobalConfigSet(&config, &changed, 0xFFFFFFFF), 0);
  EXPECT_TRUE(changed);
  auto writes = Writes();
  EXPECT_EQ(Last(writes, 0x01C1), 0xA1);
  EXPECT_EQ(Last(writes, 0x01C9), 0xA8);
  EXPECT_EQ(Last(writes, 0x012F), 1);
  // An entry has three bytes here but still takes up four registers, so the first fills 0x0131 to
  // 0x0133, 0x0134 is passed over and the second begins at 0x0135.
  EXPECT_EQ(Count(writes, 0x0131, 0x0133), 3u);
  EXPECT_EQ(Count(writes, 0x0135, 0x0137), 3u) << "entry 1 at 0x0131 + 4";
  EXPECT_EQ(Last(writes, 0x01F4), 0x11);
  EXPECT_EQ(Last(writes, 0x01F5), 0x22);
  EXPECT_EQ(Last(writes, 0x40CE), 0x7F);
  ASSERT_EQ(sensor_->TofGlobalConfigSet(&config, &changed, 0xFFFFFFFF), 0);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(Writes().empty());

  // The same call that writes its second value to 0x01C9 on the newer sensor uses 0x01D1 and
  // 0x01D2 on this one.
  ASSERT_EQ(sensor_->TofTbcConfigSet(3, 4), 0);
  writes = Writes();
  EXPECT_EQ(Last(writes, 0x01D1), 3);
  EXPECT_EQ(Last(writes, 0x01D2), 4);
  sensor_->TofPauseStreaming(true);
  EXPECT_EQ(Last(Writes(), 0x4004), 1) << "this revision pauses with capture set";
  float out = 0.0f;
  sensor_->TofPllVtMpySet(400, false);
  EXPECT_EQ(sensor_->MiscOutputParamGet(eTofOutputParam{1}, &out, 0), 1);
  // The constant is 400 here in place of 800: 40 * 5/6 * 400/400 is about 33.33.
  EXPECT_NEAR(out, 40 * (5.0 / 6) * 400 / 400, 1e-4) << "the ES1 entry's first byte, at 400";
}

}  // namespace
}  // namespace irisk
