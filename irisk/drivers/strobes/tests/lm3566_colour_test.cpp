// The LM3566 driver's colour model (judged with the LM3567's) and the host's tables, per-module
// calibration, torch by level and per LED, on the chip's model. The model's answers are judged by a
// Python model of its own.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/strobes/CStrobeLM3566.h"
#include "irisk/drivers/strobes/CStrobeLM3567.h"
#include "irisk/engine/blocks/tests/outside_judge.h"
#include "sim/devices/strobe/flash_chip.h"
#include "vrm/core/CRoot.h"

namespace irisk {
namespace {

using sim::FlashChip;
using sim::Led;
using sim::LedMode;

// Each test starts from a driver that the probe built against a simulated LM3566 on the SMBus
// master, so what is asked of the driver can be read back as pairs, codes and light. The broad
// sweep runs the calls of ModelAnswers on this driver and on an LM3567's, gathers inputs and
// results in Answers, and has them judged as one list. The other tests check picked cases
// directly: colour modes, clamping, tables, calibration and torch. SetCCT leaves the pairs that
// the getters return, so it comes before them; Settle comes before a look at the chip.
class LM3566Colour : public SmbOnTheModel {
 protected:
  // The chip has to answer at its address before IsAttached probes for it. The probe returns null
  // when it takes no chip, which is why the tests that use strobe_ first assert that it is not
  // null.
  LM3566Colour() {
    master_.Attach(CStrobeLM3566::kAddress, chip_);
    strobe_.reset(CStrobeLM3566::IsAttached(smb_, "Strobe", vrm::CRoot::Instance()));
  }
  // Writes to the chip are queued, so a test that looked at the chip's state straight after a
  // driver call could see it as it was before.
  void Settle() { vrm::os::TaskDelay(2); }
  sim::Time Now() const { return machine_.clock.Now(); }

  // Declared ahead of strobe_, so the driver is destroyed while its chip still exists.
  FlashChip chip_{machine_.clock, FlashChip::kLm3566};
  std::unique_ptr<CStrobeLM3566> strobe_;
};

// The cool LED's code goes in the high byte and the warm one's in the low byte: Pair(56, 24) is 56
// * 256 + 24 = 14360. Nothing is masked, so a warm code above 255 would run into the cool one.
constexpr uint32_t Pair(uint32_t cool, uint32_t warm) { return cool << 8 | warm; }

/// The calls' answers as the judge reads them.
class Answers {
 public:
  // Appends one JSON object. The first call also opens the array and later ones put a comma before
  // theirs, so the text always lacks just the closing bracket. The name is not escaped and must
  // hold no quotes or backslashes.
  void Add(const char* op, const std::vector<long>& args, const std::vector<double>& got) {
    std::string line =
        std::string(text_.empty() ? "[" : ",\n") + "{\"op\": \"" + op + "\", \"args\": [";
    for (size_t i = 0; i < args.size(); ++i) {
      line += (i != 0 ? ", " : "") + std::to_string(args[i]);
    }
    line += "], \"got\": [";
    for (size_t i = 0; i < got.size(); ++i) {
      char number[32];
      // Nine significant digits are enough to tell any two floats apart, so the judge sees the
      // driver's float results without loss, and 16-bit results come out whole.
      std::snprintf(number, sizeof number, "%.9g", got[i]);
      line += (i != 0 ? ", " : "") + std::string(number);
    }
    text_ += line + "]}";
  }
  // Closes the array in the copy it returns and leaves text_ open. At least one Add must come
  // first, since that writes the opening bracket.
  std::string Json() const { return text_ + "]"; }

 private:
  std::string text_;
};

/// The model's answers on a fresh driver of chip `number`, whose codes have `codeBits` bits.
void ModelAnswers(CFlashColourStrobe* strobe_, long number, long codeBits, Answers& answers) {
  // Both chips' answers share one list, so this entry, which has no results, marks where those of
  // the next chip begin.
  answers.Add("Chip", {number}, {});
  // The strongest code: 127 for 7 bits, 255 for 8.
  const long top = (1L << codeBits) - 1;
  // Sets and records in one step, so that the list holds every temperature change in the order in
  // which the driver saw it. The maxima are read after the call because it is what sets them.
  const auto cct = [&](long k, long level) {
    strobe_->SetCCT(static_cast<uint16_t>(k), static_cast<uint32_t>(level));
    answers.Add("SetCCT", {k, level},
                {double(strobe_->GetCPreMax()), double(strobe_->GetCStrMax())});
  };
  // 129 temperatures by 7 levels, 903 calls.
  for (long k = 2400; k <= 5600; k += 25) {
    for (long level = 0; level <= 6; ++level) {
      cct(k, level);
    }
  }
  // A temperature that lies off the 25 K grid above.
  cct(3517, 3);
  // The pre-flash pair reduced toward a wanted output e: (a, b, c, d, e).
  const long reductions[][5] = {{1, 1, 1, 1, 0},        {1, 0, 5, 5, 100}, {256, 1, 1, 1, 2},
                                {1000, 3, 7, 9, 65535}, {0, 1, 0, 0, 1},   {1, 1, 256, 1, 2}};
  for (long k : {2500L, 4000L, 5500L}) {
    // The reductions carry no temperature of their own. This call puts one in force and also
    // records it for the judge.
    cct(k, 2);
    for (const auto& r : reductions) {
      answers.Add(
          "Fp2Cpre", {r[0], r[1], r[2], r[3], r[4]},
          {double(strobe_->Fp2Cpre(0, static_cast<uint32_t>(r[0]), static_cast<uint32_t>(r[1]),
                                   static_cast<uint32_t>(r[2]), static_cast<uint16_t>(r[3]),
                                   static_cast<uint16_t>(r[4]), 0))});
    }
  }
  for (long kind = 0; kind <= 1; ++kind) {
    // With 7-bit codes this makes 19 by 15 pairs. The unequal strides let cool and warm agree only
    // at 0, 63 and 126, so a mix-up of the two bytes would show in nearly all the others.
    for (long cool = 0; cool <= top; cool += 7) {
      for (long warm = 0; warm <= top; warm += 9) {
        // Cleared for each pair, so that a call which wrote nothing would be recorded as zeros and
        // not as the previous pair's result.
        uint16_t out[2] = {};
        strobe_->RegisterToNormalizedLuminance(static_cast<int>(kind), Pair(cool, warm), out);
        answers.Add("ToLuminance", {kind, long(Pair(cool, warm))},
                    {double(out[0]), double(out[1])});
      }
    }
    for (long cool = 0; cool <= 1100; cool += 50) {
      for (long warm = 0; warm <= 600; warm += 40) {
        const uint16_t in[2] = {static_cast<uint16_t>(cool), static_cast<uint16_t>(warm)};
        answers.Add("ToRegister", {kind, cool, warm},
                    {double(strobe_->NormalizedLuminanceToRegister(static_cast<int>(kind), in))});
      }
    }
  }
  // Includes a dark pre-flash, Pair(0, 0), and one with the warm LED off, so the lookup is also
  // judged where an LED gives no light.
  const uint32_t pre[] = {Pair(25, 9), Pair(12, 22), Pair(34, 0), Pair(0, 0), Pair(1, 1)};
  // The last pair follows the code width: both LEDs at 127 on one chip and at 255 on the other.
  const uint32_t main[] = {Pair(56, 24), Pair(80, 0), Pair(16, 64), Pair(top, top)};
  for (uint32_t p : pre) {
    for (uint32_t m : main) {
      answers.Add("gStrLookup", {long(p), long(m)}, {double(strobe_->gStrLookup(p, m))});
    }
  }
  for (uint32_t m : main) {
    for (long scale : {0L, 128L, 256L, 300L, 512L}) {
      answers.Add("AdjustMainFlash", {scale, long(m)},
                  {double(strobe_->AdjustMainFlash(static_cast<uint16_t>(scale), m))});
    }
    float ratio = 0;
    float warmFraction = 0;
    // The last two outputs are not wanted here and are passed as null.
    strobe_->GetWhitePointProjector(m, &ratio, &warmFraction, nullptr, nullptr);
    answers.Add("WhitePoint", {long(m)}, {ratio, warmFraction});
  }
  // The colour modes, each followed by the pairs that SetCCT then uses.
  const long modes[][2] = {{1, 3517},
                           {1, 100},
                           {1, 9000},
                           {2, 0},
                           {2, 37},
                           {2, 150},
                           {3, long(Pair(25, 9))},
                           {3, long(Pair(0, 30))},
                           {0, 0}};
  for (const auto& mode : modes) {
    // The second value depends on the mode: a temperature for 1, the warm LED's percentage for 2,
    // a pair of codes for 3. Pair(25, 9) is 6409, and any pair of two bytes fits the 16-bit
    // parameter.
    strobe_->SetColorMode(static_cast<uint8_t>(mode[0]), static_cast<uint16_t>(mode[1]));
    answers.Add("SetColorMode", {mode[0], mode[1]}, {});
    // The same request follows each mode, so a difference between these answers comes from the
    // mode alone.
    cct(4000, 5);
  }
}

TEST_F(LM3566Colour, TheModelsOfBothChipsAgreeWithAnIndependentOne) {
  ASSERT_NE(strobe_, nullptr);
  // Declared before its driver, so that the driver goes first when the test ends.
  FlashChip lm3567(machine_.clock, FlashChip::kLm3567);
  master_.Attach(CStrobeLM3567::kAddress, lm3567);
  std::unique_ptr<CStrobeLM3567> other(
      CStrobeLM3567::IsAttached(smb_, "Strobe2", vrm::CRoot::Instance()));
  ASSERT_NE(other, nullptr);
  Answers answers;
  // The sweep leaves the driver's colour state changed, so it runs once on each driver and nothing
  // else is asked of them here.
  ModelAnswers(strobe_.get(), 3566, 7, answers);
  ModelAnswers(other.get(), 3567, 8, answers);
  judge::ExpectJudged(__FILE__, "colour_judge.py", answers.Json());
}

TEST_F(LM3566Colour, ColourModesPickTheirRecordOrMix) {
  ASSERT_NE(strobe_, nullptr);
  strobe_->SetColorMode(1, 3517);  // nearest 3500 K, record 20
  // Mode 1 holds its own temperature, so the 2500 K asked for here must not move the pair away
  // from the 3500 K record.
  strobe_->SetCCT(2500, 0);
  EXPECT_EQ(strobe_->GetCStrMax(), Pair(56, 24));
  EXPECT_EQ(strobe_->GetCPreMax(), Pair(25, 9));
  strobe_->SetColorMode(2, 150);  // as 100: all on the warm LED
  strobe_->SetCCT(5000, 5);
  EXPECT_EQ(strobe_->GetCPreMax(), Pair(0, 127));
  EXPECT_EQ(strobe_->GetCStrMax(), Pair(0, 93));
  strobe_->SetColorMode(7, 0);
  // The unknown number is stored as given, although the mapping treats it like plain temperature.
  EXPECT_EQ(strobe_->ColorModeGet(), 7);
  strobe_->SetCCT(5000, 5);  // an unknown mode maps by temperature
  EXPECT_EQ(strobe_->GetCStrMax(), Pair(80, 0));

  // A running torch takes a new mode's colour at once.
  strobe_->SetColorMode(0, 0);
  strobe_->LEDTorchControl(255);
  Settle();
  // No new torch call follows: the mode change itself has to rewrite the running torch, turning
  // the cool LED off and the warm one on.
  strobe_->SetColorMode(2, 100);
  Settle();
  EXPECT_EQ(chip_.ModeAt(Now(), Led::kCool), LedMode::kOff);
  EXPECT_EQ(chip_.ModeAt(Now(), Led::kWarm), LedMode::kTorch);
}

TEST_F(LM3566Colour, ABrighterMainFlashStopsAtTheStrongestCode) {
  ASSERT_NE(strobe_, nullptr);
  // Twice the light of the strongest pair asks for more than a 7-bit code holds: each LED gets
  // its strongest code, rather than a code cut to its low bits or spilling into the other LED's.
  for (uint32_t pair : {Pair(80, 0), Pair(127, 127), Pair(56, 24)}) {
    const uint32_t brighter = strobe_->AdjustMainFlash(1024, pair);
    EXPECT_LE(brighter, Pair(127, 127)) << std::hex << pair;
    // A wanted code of 160 cut to 7 bits would leave 32, which this catches.
    EXPECT_EQ(brighter >> 8, 127u) << std::hex << pair;
    // Bit 7 is the first one beyond a 7-bit warm code, so a warm value of 128 to 255 would set it.
    EXPECT_EQ(brighter & 0x80, 0u) << std::hex << pair;
  }
  const uint16_t bright[2] = {3000, 3000};
  EXPECT_EQ(strobe_->NormalizedLuminanceToRegister(0, bright), Pair(127, 127));
}

TEST_F(LM3566Colour, TablesTheModelCannotUseAreRefusedAndTheOldOnesKept) {
  ASSERT_NE(strobe_, nullptr);
  strobe_->SetCCT(4000, 5);
  // Kept for comparison: the same SetCCT call after the refused tables must give this pair again.
  const uint32_t cstr = strobe_->GetCStrMax();
  // Records of 14 bytes and rows of 6, as the host sends them.
  std::vector<uint16_t> records(72 * 7);
  // Seven 16-bit words make a record. Word 0 is the temperature, from 2000 K to 5550 K over the
  // 72, and word 3 is the main-flash pair, whose cool code of 100 shows at the end that the new
  // table is in use.
  for (int i = 0; i < 72; ++i) {
    records[i * 7] = static_cast<uint16_t>(2000 + 50 * i);
    records[i * 7 + 3] = static_cast<uint16_t>(Pair(100, 1));
    records[i * 7 + 6] = static_cast<uint16_t>(Pair(30, 1));
  }
  for (uint16_t count : {72, 1, 0}) {
    strobe_->LEDColorParamsConfig(3500, 5000, count, records.data());
    EXPECT_EQ(strobe_->ColourRecordCountGet(), 61) << count << " records";
  }
  // A count of 5 with no data behind it: the null pointer has to be noticed before anything is
  // copied.
  strobe_->LEDColorParamsConfig(3500, 5000, 5, nullptr);
  EXPECT_EQ(strobe_->ColourRecordCountGet(), 61);
  strobe_->SetCCT(4000, 5);
  EXPECT_EQ(strobe_->GetCStrMax(), cstr);

  std::vector<uint16_t> rows = {0, 0, 0, 500, 600, 700, 1000, 1000, 1000};
  strobe_->LEDLumaParamsConfig(0, 3, rows.data());
  strobe_->LEDLumaParamsConfig(523, 0, rows.data());
  // The buffer really holds 51 rows of three words, so the refusal rests on the count.
  std::vector<uint16_t> many(51 * 3, 0);
  strobe_->LEDLumaParamsConfig(523, 51, many.data());
  EXPECT_EQ(strobe_->LumaRowCountGet(), 41);
  const uint16_t light[2] = {500, 300};
  const uint32_t before = strobe_->NormalizedLuminanceToRegister(0, light);
  // The kept rows must still turn light into codes, which a table left empty or half replaced
  // might not.
  EXPECT_NE(before, 0u);

  // Usable tables take effect, records at any alignment.
  strobe_->LEDLumaParamsConfig(1000, 3, rows.data());
  EXPECT_EQ(strobe_->LumaRowCountGet(), 3);
  // The spare byte in front puts the records at an odd offset, where their 16-bit words cannot be
  // assumed to be aligned.
  std::vector<uint8_t> bytes(1 + 71 * 14);
  std::memcpy(bytes.data() + 1, records.data(), 71 * 14);
  strobe_->LEDColorParamsConfig(2000, 6000, 71, bytes.data() + 1);
  EXPECT_EQ(strobe_->ColourRecordCountGet(), 71);
  strobe_->SetCCT(4000, 5);
  EXPECT_EQ(strobe_->GetCStrMax() >> 8, 100u);
}

TEST_F(LM3566Colour, PerModuleCalibrationIsCheckedByRangeAndSum) {
  ASSERT_NE(strobe_, nullptr);
  // V1..V4 within the general ranges, and their sum as the checksum.
  const auto block = [](uint8_t flags, uint16_t sumAdjust) {
    // Four different values, so that a swapped field shows. 16384 stands for 1.0, and the first
    // two belong to LED 2: V1 gives led2RG 1.0, V2 led2BG 0.25, V3 led1RG 0.5 and V4 led1BG 0.75.
    const uint16_t v[4] = {16384, 4096, 8192, 12288};
    std::vector<uint8_t> b(12, 0);
    b[0] = flags;
    uint32_t sum = 0;
    for (int i = 0; i < 4; ++i) {
      b[2 + 2 * i] = v[i] & 0xFF;
      b[3 + 2 * i] = v[i] >> 8;
      sum += v[i];
    }
    sum = (sum + sumAdjust) & 0xFFFF;
    b[10] = sum & 0xFF;
    b[11] = sum >> 8;
    return b;
  };
  sPerModuleLEDCalibData c{};
  std::vector<uint8_t> good = block(0x82, 0);
  strobe_->SetLEDPerModuleCalibData(good.data(), 11);  // short: refused
  strobe_->GetLEDPerModuleCalibData(&c);
  EXPECT_EQ(c.valid, 0);
  EXPECT_EQ(c.led1RG, 0.0f);

  strobe_->SetLEDPerModuleCalibData(good.data(), good.size());
  strobe_->GetLEDPerModuleCalibData(&c);
  EXPECT_EQ(c.valid, 1);
  EXPECT_EQ(c.reserved0, 2) << "the version";
  EXPECT_FLOAT_EQ(c.led1RG, 0.5f);
  EXPECT_FLOAT_EQ(c.led1BG, 0.75f);
  EXPECT_FLOAT_EQ(c.led2RG, 1.0f);
  EXPECT_FLOAT_EQ(c.led2BG, 0.25f);

  std::vector<uint8_t> wrongSum = block(0x82, 1);
  strobe_->SetLEDPerModuleCalibData(wrongSum.data(), wrongSum.size());
  strobe_->GetLEDPerModuleCalibData(&c);
  // The good block before it does not keep the data valid: a refused block clears the mark.
  EXPECT_EQ(c.valid, 0);
  std::vector<uint8_t> version1 = block(0x81, 1);  // no checksum before version 2
  strobe_->SetLEDPerModuleCalibData(version1.data(), version1.size());
  strobe_->GetLEDPerModuleCalibData(&c);
  EXPECT_EQ(c.valid, 1);
  std::vector<uint8_t> unmarked = block(0x02, 0);
  unmarked[2] = 0;  // other values: not taken
  strobe_->SetLEDPerModuleCalibData(unmarked.data(), unmarked.size());
  strobe_->GetLEDPerModuleCalibData(&c);
  EXPECT_EQ(c.valid, 0);
  EXPECT_FLOAT_EQ(c.led2RG, 1.0f) << "the floats are kept";

  // At the top of each range the values add up to 0x10000, which a checksum of 0 stands for.
  const std::vector<uint8_t> top = {0x82, 0, 0x00, 0x60, 0x00, 0x20, 0x00, 0x40, 0x00, 0x40, 0, 0};
  strobe_->SetLEDPerModuleCalibData(const_cast<uint8_t*>(top.data()), top.size());
  strobe_->GetLEDPerModuleCalibData(&c);
  EXPECT_EQ(c.valid, 1);
  // 0x6000 is 24576, and 24576 / 16384 = 1.5.
  EXPECT_FLOAT_EQ(c.led2RG, 1.5f);
}

TEST_F(LM3566Colour, TorchByLevelAndPerLedStayWithinTheChipsTorchRange) {
  ASSERT_NE(strobe_, nullptr);
  // The torch's split between the LEDs follows the colour, so a temperature is set before the
  // first level.
  strobe_->SetCCT(4000, 5);
  strobe_->LEDTorchControl(255);
  Settle();
  uint16_t cool = 0;
  uint16_t warm = 0;
  strobe_->LEDTorchCurrentsGet(&cool, &warm);
  const double full = chip_.CurrentAt(Now(), Led::kCool) + chip_.CurrentAt(Now(), Led::kWarm);
  EXPECT_NEAR(full, 50.0, 3.0) << "the torch maximum";
  EXPECT_NEAR(cool + warm, full, 2.0);

  strobe_->LEDTorchControl(128);
  Settle();
  const double half = chip_.CurrentAt(Now(), Led::kCool) + chip_.CurrentAt(Now(), Led::kWarm);
  // 128 / 255 of 50 mA is 25.1 mA.
  EXPECT_NEAR(half, 25.0, 3.0);
  strobe_->LEDTorchControl(0);
  Settle();
  EXPECT_EQ(chip_.ModeAt(Now(), Led::kCool), LedMode::kOff);

  // Each LED its own share of twice the flashlight maximum (here 200 mA); levels past 100 % in sum
  // are scaled down together, and no output goes past the chip's torch codes.
  strobe_->LEDFlashlightCurrentLimitSet(0, 200 * 256);
  // The top byte is the cool LED's level and the next one the warm LED's, so this is full cool
  // with warm off. The limit above is given in 1/256 mA.
  strobe_->LEDIndividualFlashlightControl(0xFF000000u);
  Settle();
  EXPECT_EQ(chip_.ModeAt(Now(), Led::kCool), LedMode::kTorch);
  EXPECT_EQ(chip_.ModeAt(Now(), Led::kWarm), LedMode::kOff);
  // 192 / 255 is about 75 % for each LED, 150 % together, so both are scaled by the same factor
  // and end up equal.
  strobe_->LEDIndividualFlashlightControl(0xC0C00000u);
  Settle();
  EXPECT_NEAR(chip_.CurrentAt(Now(), Led::kCool), chip_.CurrentAt(Now(), Led::kWarm), 0.5);
  // Code 127 gives 127 * 1.4 + 0.977 = 178.8 mA, and 0.5 mA is left as tolerance. The peak is
  // checked because a brief excess between two writes would not show in the present current.
  EXPECT_LE(chip_.PeakMilliamps(0, LedMode::kTorch), 127 * 1.4 + 0.977 + 0.5);
  EXPECT_LE(chip_.PeakMilliamps(1, LedMode::kTorch), 127 * 1.4 + 0.977 + 0.5);
  strobe_->LEDTorchCurrentsGet(&cool, &warm);
  EXPECT_GT(cool, 0);
  EXPECT_GT(warm, 0);
  strobe_->Standby(true);
  strobe_->LEDTorchCurrentsGet(&cool, &warm);
  EXPECT_EQ(cool + warm, 0);
}

TEST(StrobeProbeTable, TheLM3566TakesItsPlace) {
  // The table is indexed by the strobe's number, so an entry added or moved out of step would make
  // the board probe for another driver.
  EXPECT_EQ(_strobeArray[kStrobeLM3566], &CStrobeLM3566::Probe);
}

}  // namespace
}  // namespace irisk
