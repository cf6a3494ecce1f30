// The ISP's top-level block, reached natively through the same register accesses that firmware
// makes: its interrupt sources on their lines, the time code on the virtual clock, and the data
// sources' starts.

#include "sim/devices/isp/top_level.h"

#include <gmock/gmock.h>

#include <vector>

#include "base/registers.h"
#include "irisk/regmap/bank_description.h"
#include "sim/core/error.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/native/native_machine.h"

namespace sim {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

constexpr uint64_t kBase = irisk::regmap::bank::kBankAddresses[0];
constexpr uint32_t kTimerConfig = 0x0F0, kTimeLow = 0x0F4, kTimeHigh = 0x0F8;
constexpr uint32_t kTimerOn = 0x8000'0000;
constexpr uint32_t kExtended = 0x124, kGo = 0x2D4, kBusyField = 0x51C, kBusyExtended = 0x520;
constexpr uint32_t kFrontDoneStatus = 0x094, kBackDoneStatus = 0x098;
constexpr unsigned kSourceDoneLine = 86 - 32;

class IspTopLevelTest : public testing::Test {
 protected:
  IspTopLevelTest() { isp_.Map(); }

  static void Set(uint32_t offset, uint32_t value) {
    base::port::Store<uint32_t>(kBase + offset, value);
  }
  static uint32_t Get(uint32_t offset) { return base::port::Load<uint32_t>(kBase + offset); }
  /// Low word first, as the firmware reads it.
  static uint64_t TimeCode() {
    const uint32_t low = Get(kTimeLow);
    return base::Join32(Get(kTimeHigh), low);
  }
  std::vector<unsigned> RaisedLines() const {
    std::vector<unsigned> raised;
    for (unsigned line = 0; line < IspTopLevel::kLines; ++line) {
      if (isp_.top_level.lines[line].IsRaised()) {
        raised.push_back(IspTopLevel::kFirstLine + line);
      }
    }
    return raised;
  }

  NativeMachine machine_;
  IspHardware isp_{machine_.clock, machine_.bus};
};

TEST_F(IspTopLevelTest, TheFirstWordNamesTheChipsGenerationAcrossALossOfPower) {
  EXPECT_EQ(Get(0) >> 16, 11u);
  isp_.LosePower();
  EXPECT_EQ(Get(0) >> 16, 11u);
}

TEST_F(IspTopLevelTest, EverySourceRaisesItsLineUntilItsBitsAreWrittenWithOne) {
  for (unsigned number = 0; number < IspTopLevel::kSources; ++number) {
    const IspTopLevel::Source& source = IspTopLevel::kInterruptSources[number];
    SCOPED_TRACE(testing::Message() << "source " << number);

    // Disabled, the event latches but the line stays down.
    isp_.top_level.Raise(number);
    EXPECT_EQ(Get(source.status) & source.mask, source.mask);
    EXPECT_THAT(RaisedLines(), testing::IsEmpty());

    Set(source.enable, source.mask);
    EXPECT_THAT(RaisedLines(), testing::ElementsAre(source.line));

    // One bit written with 1 clears that bit only; the line stays while others are pending.
    const uint32_t lowest = source.mask & -source.mask;
    Set(source.status, lowest);
    EXPECT_EQ(Get(source.status) & source.mask, source.mask & ~lowest);
    EXPECT_EQ(RaisedLines().empty(), source.mask == lowest);

    Set(source.status, source.mask);
    EXPECT_EQ(Get(source.status) & source.mask, 0u);
    EXPECT_THAT(RaisedLines(), testing::IsEmpty());
    Set(source.enable, 0);
  }
}

TEST_F(IspTopLevelTest, SourcesSharingARegisterRaiseOnlyTheLineOfTheirOwnBits) {
  // Sources 31 and 33 share status 0x548 under masks 0xA0000000 and 0x50000000.
  Set(0x544, 0xF000'0000);
  isp_.top_level.Raise(33);
  EXPECT_THAT(RaisedLines(), testing::ElementsAre(58));
  isp_.top_level.Raise(31, 0x2000'0000);
  EXPECT_THAT(RaisedLines(), testing::ElementsAre(56, 58));
  EXPECT_EQ(Get(0x548), 0x7000'0000u);

  // Bits outside the source's mask are not raised.
  isp_.top_level.Raise(9, 0xFF);
  EXPECT_EQ(Get(0x654), 0x1Fu);
}

// Each register access takes a tick of virtual time, so a count read through the registers runs a
// few ticks ahead of the time that the test let pass.
constexpr double kAccessTicks = 4;

TEST_F(IspTopLevelTest, TheTimeCodeCountsTheTimebaseDividedWhileEnabled) {
  EXPECT_EQ(TimeCode(), 0u);
  machine_.Advance(kMillisecond);
  EXPECT_EQ(TimeCode(), 0u) << "counts only once enabled";

  Set(kTimerConfig, kTimerOn | 2);  // 6 MHz
  machine_.Advance(kMillisecond);
  EXPECT_NEAR(TimeCode(), 6000, kAccessTicks / 4);
  machine_.Advance(10 * kMillisecond);
  EXPECT_NEAR(TimeCode(), 66'000, kAccessTicks / 4);

  Set(kTimerConfig, 2);  // held
  const uint64_t held = TimeCode();
  machine_.Advance(kSecond);
  EXPECT_EQ(TimeCode(), held);

  Set(kTimerConfig, kTimerOn | 0);  // 24 MHz, from where it stood
  machine_.Advance(kMicrosecond);
  EXPECT_NEAR(TimeCode(), held + 24, kAccessTicks);

  const uint64_t before = TimeCode();
  Set(kTimeLow, 0);  // the count is not the firmware's to set
  EXPECT_GE(TimeCode(), before);
}

TEST_F(IspTopLevelTest, ReadingTheLowWordLatchesTheHighWord) {
  Set(kTimerConfig, kTimerOn | 0);
  // Short of the low word's wrap by 24 ticks.
  machine_.Advance((uint64_t{1} << 32) * kTick - kMicrosecond);
  const uint32_t low = Get(kTimeLow);
  EXPECT_NEAR(low, 0xFFFF'FFE8u, kAccessTicks);
  machine_.Advance(2 * kMicrosecond);
  EXPECT_EQ(Get(kTimeHigh), 0u) << "the high word of the moment the low word was read";
  EXPECT_NEAR(static_cast<double>(TimeCode()), static_cast<double>(uint64_t{1} << 32 | 24),
              kAccessTicks);
}

TEST_F(IspTopLevelTest, AGoWordKeepsItsSourceAndDestinationsBusyUntilTheJobEnds) {
  constexpr unsigned kSource = 3;
  std::vector<std::pair<unsigned, uint32_t>> starts;
  isp_.top_level.on_start = [&](unsigned source, uint32_t go) { starts.emplace_back(source, go); };

  // Destination 557 (field bit 22) and extended destination 561 (bit 1), on bank 1.
  const uint32_t go = 1u << (4 + 22) | 2 | 1;
  Set(kExtended + 4 * kSource, 0x2);
  Set(kGo + 4 * kSource, go);
  EXPECT_EQ(Get(kGo + 4 * kSource) & 1, 0u) << "the go bit clears itself once taken";
  EXPECT_THAT(starts, testing::ElementsAre(std::pair{kSource, go}));
  EXPECT_EQ(Get(kBusyField), 1u << (11 + 2));
  EXPECT_EQ(Get(kBusyExtended), 0x2u);
  EXPECT_EQ(isp_.top_level.Destinations(kSource), 1u << 22);

  // A go word without its go bit starts nothing.
  Set(kGo + 4 * 7, 0x10);
  EXPECT_EQ(starts.size(), 1u);

  Set(0x08C, 0x3F'FFFF);  // source done enabled
  isp_.top_level.Complete(kSource);
  EXPECT_EQ(Get(kGo + 4 * kSource), go & ~1u);
  EXPECT_EQ(Get(kBusyField), 0u);
  EXPECT_EQ(Get(kBusyExtended), 0u);
  EXPECT_EQ(Get(kFrontDoneStatus), 1u << kSource);
  EXPECT_TRUE(isp_.top_level.lines[kSourceDoneLine].IsRaised());
  Set(kFrontDoneStatus, 1u << kSource);
  EXPECT_FALSE(isp_.top_level.lines[kSourceDoneLine].IsRaised());

  // The back end's sources are done in the second status word.
  Set(kGo + 4 * 30, 1);
  isp_.top_level.Complete(30);
  EXPECT_EQ(Get(kBackDoneStatus), 1u << (30 - 22));

  EXPECT_THAT([&] { isp_.top_level.Complete(30); },
              ThrowsMessage<Error>(HasSubstr("data source 30 was not started")));
}

TEST_F(IspTopLevelTest, AxiErrorsStayUntilWrittenBack) {
  isp_.top_level.RaiseAxiError(0x024, 0x11);
  EXPECT_EQ(Get(0x024), 0x11u);
  Set(0x024, Get(0x024));
  EXPECT_EQ(Get(0x024), 0u);
}

TEST_F(IspTopLevelTest, TheSystemBlocksOverridesHoldTheirWordsUntilPowerGoes) {
  for (const uint64_t address :
       {IspHardware::kReadBandwidthOverride, IspHardware::kLatencyToleranceOverride}) {
    // Both halves on with their values, and the bits between them as a read-modify-write keeps
    // them.
    base::port::Store<uint32_t>(address, 0xFFC0'FF85);
    EXPECT_EQ(base::port::Load<uint32_t>(address), 0xFFC0'FF85u);
    EXPECT_THAT([&] { base::port::Load<uint32_t>(address + 4); },
                ThrowsMessage<Error>(HasSubstr("where no device is")));
  }
  isp_.LosePower();
  EXPECT_EQ(base::port::Load<uint32_t>(IspHardware::kReadBandwidthOverride), 0u);
  EXPECT_EQ(base::port::Load<uint32_t>(IspHardware::kLatencyToleranceOverride), 0u);
}

TEST_F(IspTopLevelTest, LosingPowerForgetsTheBlock) {
  Set(kTimerConfig, kTimerOn | 2);
  Set(0x014, 0xFF);
  isp_.top_level.Raise(0);
  Set(kGo, 1);
  machine_.Advance(kMillisecond);
  isp_.LosePower();
  EXPECT_EQ(TimeCode(), 0u);
  EXPECT_EQ(Get(0x018), 0u);
  EXPECT_FALSE(isp_.top_level.IsRunning(0));
  EXPECT_THAT(RaisedLines(), testing::IsEmpty());
}

}  // namespace
}  // namespace sim
