// The GPIO drivers: the ISP's own pins on a register file, the Harro PMU on an SPMI bus whose
// slave 9 is a register file that can be told to fail, and the Quib expander on an I2C bus.

#include <gmock/gmock.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/native/bus.h"
#include "irisk/board.h"
#include "irisk/drivers/board/CGPIODriverHarroPMU.h"
#include "irisk/drivers/board/CGPIODrivers.h"
#include "irisk/drivers/board/tests/fake_i2c_bus.h"
#include "irisk/drivers/buses/CSpmiControllerWexa.h"
#include "irisk/drivers/buses/tests/fake_spmi_block.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pair;

// ---- The ISP's pins ----

class CPinFile final : public base::port::Bus {
 public:
  // The pin file is the bus from here until its destructor puts nullptr back. In the test it is
  // declared after the rig and before the driver, so the driver is gone before the bus is
  // detached.
  CPinFile() { base::port::AttachBus(this); }
  ~CPinFile() { base::port::AttachBus(nullptr); }
  // Indexing the map inserts a zero word for an address not seen before. A load therefore leaves a
  // trace too, and comparing two copies of words shows stray reads of new addresses as well as
  // stray writes.
  uint64_t Load(uint64_t address, unsigned) override { return words[address]; }
  void Store(uint64_t address, unsigned, uint64_t value) override {
    words[address] = static_cast<uint32_t>(value);
  }
  std::map<uint64_t, uint32_t> words;
};

TEST(IspGpio, LowPinsAreActiveLowAndHighPinsTakeADriveWord) {
  vrm::CNativeRig rig;
  CPinFile pins;
  CGPIODriverISP gpio("GPIODrvISP", vrm::CRoot::Instance());
  EXPECT_EQ(CGPIODriverISP::Instance(), &gpio);
  // The upper bits of 0x31 are there to be kept: setting the pin clears bit 0 alone and gives
  // 0x30. Pin 2 sits 0x40 above pin 0's word at 0x4200, which is 0x20 a pin.
  pins.words[0x2'2BAE'4240] = 0x31;
  EXPECT_EQ(gpio.GpioSet(2, true), 1);
  EXPECT_EQ(pins.words[0x2'2BAE'4240], 0x30u);
  EXPECT_EQ(gpio.GpioSet(2, false), 1);
  EXPECT_EQ(pins.words[0x2'2BAE'4240], 0x31u);
  EXPECT_EQ(gpio.GpioSet(5, true), 1);
  // The upper pins have one word each, four bytes apart: pin 5 at 0x8004, pin 19 at 0x8004 + 14 *
  // 4 = 0x803C. The word is written whole, 0x40 with the level in bit 0.
  EXPECT_EQ(pins.words[0x2'2BAE'8004], 0x41u);
  EXPECT_EQ(gpio.GpioSet(19, false), 1);
  EXPECT_EQ(pins.words[0x2'2BAE'803C], 0x40u);
  pins.words[0x2'2BAE'4200] = 0;
  // A zero word reads as 1 because pin 0 is active low. Pin 5 reads as 1 because its word still
  // holds the 0x41 written above.
  EXPECT_EQ(gpio.GpioRead(0), 1);
  EXPECT_EQ(gpio.GpioRead(5), 1);
  // A pin the controller does not have touches nothing.
  const auto before = pins.words;
  // The set still answers 1 for a pin that does not exist, so only the unchanged words show that
  // nothing was driven.
  EXPECT_EQ(gpio.GpioSet(20, true), 1);
  EXPECT_EQ(gpio.GpioRead(20), 0);
  EXPECT_EQ(pins.words, before);
}

// ---- The Harro PMU ----

constexpr uint64_t kCsr = 0xF140'0000;
constexpr uint64_t kBus = 0xF141'0000;
constexpr uint32_t kLine = 29;

/// The PMU's registers. Taking it out of reset and activating it raise the chip's state vectors
/// as the chip would, unless told it hangs.
class CHarroFile final : public fakes::CFakeSpmiBlock::Device {
 public:
  explicit CHarroFile(fakes::CFakeSpmiBlock& block) : block_(block) {}

  // A refused read returns false and leaves value alone, which the block passes on as a failed
  // transfer.
  bool Read(uint16_t start, uint32_t index, uint8_t& value) override {
    const auto reg = static_cast<uint16_t>(start + index);
    if (failReads.count(reg) != 0) {
      return false;
    }
    value = file[reg];
    // Each busy poll reads as 0 whatever the file holds and uses up one count. Once the count is
    // spent the file's own byte shows, so a test must also put 1 in 0x408A for a conversion to
    // end.
    if (reg == 0x408A && adcBusyPolls > 0) {
      --adcBusyPolls;
      value = 0;
    }
    return true;
  }
  bool Write(uint16_t start, uint32_t index, uint8_t value) override {
    const auto reg = static_cast<uint16_t>(start + index);
    // A refused write is neither stored nor recorded, so writes lists only what the chip accepted.
    // The I2C fake differs: its wire keeps failed writes too.
    if (failWrites.count(reg) != 0) {
      return false;
    }
    file[reg] = value;
    writes.emplace_back(reg, value);
    // Writing 0 here is the request to go active, and vector 224 is the answer the driver waits
    // for. It is latched within the write itself, so it is already pending when the wait begins.
    if (reg == 0x1401 && value == 0 && !hangs) {
      block_.Latch(224);
    }
    return true;
  }

  // The file covers the whole 16-bit register space, so a register number cut to uint16_t is
  // always a valid index.
  std::vector<uint8_t> file = std::vector<uint8_t>(0x10000);
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  std::set<uint16_t> failReads;
  std::set<uint16_t> failWrites;
  int adcBusyPolls = 0;
  bool hangs = false;

 private:
  fakes::CFakeSpmiBlock& block_;
};

class Harro : public testing::Test {
 protected:
  // The device is on the bus before the controller and the driver are made. The driver is given
  // the controller's pointer, so the destructor deletes the driver first.
  Harro() {
    block_.devices[9] = &pmu_;
    spmi_ = new CSpmiControllerWexa("Spmi00", vrm::CRoot::Instance(), kCsr, kBus, kLine, 20);
    harro_ = new CGPIODriverHarro("GPIODrvPMU", vrm::CRoot::Instance(), spmi_);
    harro_->DbgLevelSet(20);
    pmu_.file[0x0103] = 0x21;  // clock pause: the chip runs
  }
  ~Harro() override {
    delete harro_;
    delete spmi_;
  }

  /// Active already, so that no state change is waited for.
  void BringUp(uint8_t revision) {
    pmu_.file[0x0000] = revision;
    // A failed ASSERT leaves only this function, and the calling test goes on. The two lines after
    // it empty the write list and the log, so a test sees just its own traffic and messages.
    ASSERT_EQ(harro_->Initialize(true), 0);
    pmu_.writes.clear();
    vrm::CNativeRig::LogTake();
  }

  // The order of these members matters: the block is built on the rig and the PMU file on the
  // block, and they are destroyed in reverse. The two raw pointers are deleted in the destructor's
  // body, while all three still exist.
  vrm::CNativeRig rig_;
  fakes::CFakeSpmiBlock block_{rig_, kCsr, kBus, static_cast<int>(kLine)};
  CHarroFile pmu_{block_};
  CSpmiControllerWexa* spmi_ = nullptr;
  CGPIODriverHarro* harro_ = nullptr;
};

TEST_F(Harro, BringUpWaitsForIdleThenActivatesAndReadsTheChip) {
  pmu_.file[0x0000] = 0xC9;
  pmu_.file[0x0001] = 0x5A;
  // A 1 here means the chip is not active yet, so the bring-up has to write 0 and wait for vector
  // 224. BringUp leaves it at 0 and so skips that wait.
  pmu_.file[0x1401] = 1;
  pmu_.file[0x1D01] = 0x41;  // pin 4 drives high
  block_.Latch(228);         // the chip has come out of reset into idle
  EXPECT_EQ(harro_->Initialize(false), 0);
  EXPECT_EQ(harro_->ChipRevisionGet(), 0xC9);
  EXPECT_TRUE(harro_->IsRevisionB0());
  EXPECT_EQ(harro_->OtpTrimGet(), 0x5A);
  EXPECT_THAT(pmu_.writes, ElementsAre(Pair(0x120C, 3), Pair(0x1401, 0)));
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("HARRO B0 chip rev code 0xc9"));
  EXPECT_THAT(log, HasSubstr("Setting HARRO to active"));
  EXPECT_THAT(log, HasSubstr("HARRO OTP trim value - 0x5a"));
  // The caches came from the chip: pin 4 is an output, and a set keeps its configuration.
  EXPECT_EQ(harro_->GpioSet(4, false), 1);
  // Only bit 0, the level, goes from 0x41; bit 0x40 stays, and the pin remains an output.
  EXPECT_THAT(pmu_.writes.back(), Pair(0x1D01, 0x40));
  // The state vectors are no longer anyone's.
  EXPECT_FALSE(block_.IsEnabled(228));
  EXPECT_FALSE(block_.IsEnabled(224));
}

TEST_F(Harro, AStateChangeThatNeverComesGivesTwo) {
  // Vector 228 was never latched, so the wait for idle runs out before the first write. Passing
  // true below skips that wait, which lets the second call get as far as the activation.
  EXPECT_EQ(harro_->Initialize(false), 2);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Wait for idle state timeout!"));
  EXPECT_TRUE(pmu_.writes.empty());

  pmu_.file[0x1401] = 1;
  pmu_.hangs = true;
  EXPECT_EQ(harro_->Initialize(true), 2);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Wait for active state timeout!"));
  // A silent chip ends the bring-up with the transfer's own result.
  block_.devices.clear();
  EXPECT_EQ(harro_->Initialize(true), 2);
}

TEST_F(Harro, PinsReachTheirRegisters) {
  BringUp(0x00);
  pmu_.file[0x1D01] = 0x01;  // pin 4's level is high
  EXPECT_EQ(harro_->Configure(4, {1}), 0);
  // Pin 4 has the first group of three registers. The level already in bit 0 is carried into 0x41,
  // so turning the pin into an output does not change what it drives.
  EXPECT_THAT(pmu_.writes, ElementsAre(Pair(0x1D00, 0x00), Pair(0x1D01, 0x41), Pair(0x1D02, 0x41)));
  // An input with pull code 8, option 4 and the second-control flag.
  pmu_.writes.clear();
  EXPECT_EQ(harro_->Configure(6, {0x2000 | 8 << 8 | 4 << 4}), 0);
  // Each pin takes three registers from pin 4 on, so pin 6 starts at 0x1D00 + 3 * 2 = 0x1D06.
  EXPECT_THAT(pmu_.writes, ElementsAre(Pair(0x1D06, 0x80), Pair(0x1D07, 0x1C), Pair(0x1D08, 0x1C)));
  // An input is read from the shared level register, where pins count from 4: pin 6 is bit 2, or
  // 0x04.
  pmu_.file[0x1DC2] = 0x04;
  EXPECT_EQ(harro_->GpioRead(6), 1);
  EXPECT_EQ(harro_->Configure(6, {4}), 0);  // now an output
  // As an output the pin is read from its own register, where bit 0 of 0x80 is clear. The shared
  // register still holds 0x04, so a read from the wrong place would give 1.
  pmu_.file[0x1D07] = 0x80;
  EXPECT_EQ(harro_->GpioRead(6), 0);
  EXPECT_EQ(harro_->Configure(3, {1}), 1);

  pmu_.writes.clear();
  pmu_.file[0x1F04] = 0x09;
  // GpioSet answers 1 for success and 0 for failure, the reverse of Configure. Pins 1 and 3 are
  // bits of one register: 0x09 gains bit 1 and becomes 0x0B, then loses bit 3 and becomes 0x03.
  EXPECT_EQ(harro_->GpioSet(1, true), 1);
  EXPECT_EQ(harro_->GpioSet(3, false), 1);
  EXPECT_EQ(harro_->GpioSet(28, true), 1);
  EXPECT_EQ(harro_->GpioSet(29, true), 1);
  EXPECT_EQ(harro_->GpioSet(31, false), 1);
  EXPECT_THAT(pmu_.writes, ElementsAre(Pair(0x1F04, 0x0B), Pair(0x1F04, 0x03), Pair(0x120C, 1),
                                       Pair(0x120B, 1), Pair(0x120E, 0)));
  EXPECT_EQ(harro_->GpioRead(1), 1);
  EXPECT_EQ(harro_->GpioRead(29), 1);
  EXPECT_EQ(harro_->GpioSet(32, true), 0);
}

TEST_F(Harro, AFailedReadWritesNothingBack) {
  BringUp(0x00);
  // These are the registers behind pin 1, clock 2 and pin 5. Each change is a read, a modification
  // and a write, and going on without the read would overwrite the neighbouring bits with made-up
  // values.
  pmu_.failReads = {0x1F04, 0x1F02, 0x1D03};
  EXPECT_EQ(harro_->GpioSet(1, true), 0);
  EXPECT_EQ(harro_->ClockConfigure(2, true, 4), 1);
  EXPECT_EQ(harro_->Configure(5, {1}), 1);
  EXPECT_EQ(harro_->GpioRead(1), 0);
  EXPECT_TRUE(pmu_.writes.empty());
  // A failed write is not a success either.
  pmu_.failWrites = {0x120E, 0x6300};
  EXPECT_EQ(harro_->GpioSet(31, true), 0);
  EXPECT_EQ(harro_->SetVoltage(20, 1800), 0);
}

TEST_F(Harro, ClockDriveStrengthsFollowTheRevision) {
  BringUp(0x81);
  EXPECT_EQ(harro_->ClockConfigure(2, true, 4), 0);
  EXPECT_THAT(pmu_.writes, ElementsAre(Pair(0x1F02, 0x09)));
  // Nothing changes, nothing is written; only the enable changes, only it is written.
  EXPECT_EQ(harro_->ClockConfigure(2, true, 4), 0);
  EXPECT_EQ(harro_->ClockConfigure(2, false, 3), 0);
  // Bit 0 is the enable. The disabling call asks for strength 3, yet the other bits stay as they
  // were, so 0x09 becomes 0x08.
  EXPECT_THAT(pmu_.writes, ElementsAre(Pair(0x1F02, 0x09), Pair(0x1F02, 0x08)));
  EXPECT_EQ(harro_->ClockConfigure(4, true, 8), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("unable to set clk drive strength of 4"));

  using S = eHarroClkExpanderClkOConfigDrvStrength;
  const std::pair<uint8_t, std::vector<int>> tables[] = {
      {0x00, {3, 2, 1, 0, 0, 0}},  // 1, 2, 4, 8 mA; 6 and 10 are A0's 8 mA
      {0x10, {1, 1, 3, 1, 2, 0}},  // 1 and 2 are B0's 8 mA; 4, 8, 6, 10
  };
  // The columns of the tables follow this order, and one index walks both. The loop is bounded by
  // the row, so a longer row would read past this array.
  const S strengths[] = {kHarroClk1mA, kHarroClk2mA, kHarroClk4mA,
                         kHarroClk8mA, kHarroClk6mA, kHarroClk10mA};
  for (const auto& [revision, codes] : tables) {
    BringUp(revision);
    for (size_t i = 0; i < codes.size(); ++i) {
      EXPECT_EQ(harro_->ClockDrvStrengthRegVal(strengths[i]), codes[i])
          << int{revision} << " " << i;
    }
  }
  // BringUp empties the log, so this sees only the last row's messages. The B0 row has to stay
  // last for the 2 mA warning to be found.
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("Harro B0 does not support 2mA drive strength, set to default 8mA"));
  BringUp(0x42);
  EXPECT_EQ(harro_->ClockDrvStrengthRegVal(kHarroClk8mA), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Unsupported chip revision 0x42"));
}

TEST_F(Harro, OutputVoltagesBecomeCodes) {
  BringUp(0x10);
  struct sCase {
    uint32_t output;
    int millivolts;
    uint16_t reg;
    uint8_t code;
  };
  // The codes fit a floor and a step, cut to 0..255. Output 17 has 1000 mV and 3.125 mV: 1100
  // gives 32, and 1800 gives 256, held at 255. Outputs 18 to 24 here fit 1200 mV and 10 mV: 1800
  // gives 60, and 3759 gives 255.9, cut to 255. Outputs 25 and 26 fit 400 mV and 5 mV: 1000 gives
  // 120.
  const sCase cases[] = {{20, 1800, 0x6300, 60},  {17, 1100, 0x2300, 32},  {17, 1000, 0x2300, 0},
                         {17, 1800, 0x2300, 255}, {18, 3759, 0x6100, 255}, {24, 3760, 0x6700, 255},
                         {25, 2000, 0x6800, 255}, {26, 1000, 0x6900, 120}, {25, 400, 0x6800, 0}};
  for (const sCase& c : cases) {
    pmu_.writes.clear();
    EXPECT_EQ(harro_->SetVoltage(c.output, c.millivolts), 1);
    EXPECT_THAT(pmu_.writes, ElementsAre(Pair(c.reg, c.code))) << c.output << " " << c.millivolts;
  }
  pmu_.writes.clear();
  EXPECT_EQ(harro_->SetVoltage(27, 1800), 0);
  EXPECT_TRUE(pmu_.writes.empty());
  int voltage = 0;
  int current = 0;
  EXPECT_EQ(harro_->GetAdcChannel(21, voltage, current), 1);
  EXPECT_EQ(voltage, 24);
  EXPECT_EQ(current, 25);
  EXPECT_EQ(harro_->GetAdcChannel(28, voltage, current), 1);
  // Output 28 has a voltage channel but none for current; -1 marks the missing one while the call
  // still succeeds.
  EXPECT_EQ(current, -1);
  EXPECT_EQ(harro_->GetAdcChannel(29, voltage, current), 0);
}

TEST_F(Harro, TheAdcConvertsWithItsChannelsGainAndTrim) {
  BringUp(0x10);
  pmu_.file[0x408A] = 1;
  // The result is 12 bits: 0x4002 holds the upper eight and the low nibble of 0x4001 the rest,
  // here 0x125 or 293. The trim is the other way round, with its upper nibble in the first
  // register.
  pmu_.file[0x4001] = 0x05;
  pmu_.file[0x4002] = 0x12;
  pmu_.file[0x4064] = 0xF1;
  pmu_.file[0x4065] = 0x00;  // the trim's low 12 bits are 0x100
  EXPECT_FLOAT_EQ(harro_->GetOutputs(2, true), 0.366f * 293);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("ADC read[2, 125] = 107.23"));
  EXPECT_THAT(pmu_.writes, ElementsAre(Pair(0x4085, 3), Pair(0x4000, 2)));
  // Temperature: 100 C at the trim's code, falling 0.0894 C a step above it.
  EXPECT_NEAR(harro_->GetOutputs(90, false), 100.0f - 0.0894f * (0x125 - 0x100), 1e-4);
  EXPECT_NEAR(harro_->GetOutputs(25, false), 131.868f * 293, 0.01);
  EXPECT_EQ(harro_->GetOutputs(7, false), 0.0f);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("unsupported ADC channel 7"));
  // The top bits of 0x4001 are flags beside the nibble of data: 0x80 marks an invalid result and
  // 0x40 an overflow. Either turns the reading into 0.0.
  pmu_.file[0x4001] = 0x85;
  EXPECT_EQ(harro_->GetOutputs(2, false), 0.0f);
  pmu_.file[0x4001] = 0x45;
  EXPECT_EQ(harro_->GetOutputs(2, false), 0.0f);
  pmu_.file[0x4001] = 0x05;
  // Five busy polls are waited out; six are a time-out.
  pmu_.adcBusyPolls = 5;
  EXPECT_NE(harro_->GetOutputs(2, false), 0.0f);
  pmu_.adcBusyPolls = 6;
  EXPECT_EQ(harro_->GetOutputs(2, false), 0.0f);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_THAT(log, HasSubstr("Invalid read back (85) on channel 2"));
  EXPECT_THAT(log, HasSubstr("Overflow read back (45) on channel 2"));
  EXPECT_THAT(log, HasSubstr("ADC timeout on channel 2"));
}

// A list of channels that the host's debug request points at is read only from the firmware's
// memory and only up to a whole sweep; anything else converts nothing and reads nothing.
TEST_F(Harro, TheDebugEntryRefusesAChannelListOutsideItsMemoryOrLongerThanASweep) {
  BringUp(0x10);
  vrm::CNativeRig::LogTake();
  const uint64_t outside = board::kRamBase + board::kRamSize;
  EXPECT_EQ(harro_->SpecialFn(0xADC, outside, 2, 0), -1);
  // This list starts inside the memory but two entries do not fit in its last four bytes, so
  // checking the start address alone would let it through.
  EXPECT_EQ(harro_->SpecialFn(0xADC, board::kRamBase + board::kRamSize - 4, 2, 0), -1);
  // The address is good here and the count is one more than the 43 channels of a sweep, so only
  // the length can be the reason for the refusal.
  EXPECT_EQ(harro_->SpecialFn(0xADC, board::kRamBase + 0x1000, 44, 0), -1);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_EQ(log.find("ADC read["), std::string::npos) << log;
  EXPECT_THAT(log, HasSubstr("refused"));
}

TEST_F(Harro, TheDebugEntrySweepsTheAdcAndGuardsTheClockConfiguration) {
  BringUp(0x10);
  pmu_.file[0x408A] = 1;
  harro_->SpecialFn(0xADC, board::kHarroAdcSweepSelector, 0, 0);
  const std::string log = vrm::CNativeRig::LogTake();
  size_t lines = 0;
  for (size_t at = log.find("ADC read["); at != std::string::npos;
       at = log.find("ADC read[", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 43u);
  EXPECT_THAT(log, HasSubstr("HARRO_GPADC_T_OFFSET"));

  pmu_.writes.clear();
  pmu_.file[0x1FFF] = 0x07;
  harro_->SpecialFn(1, 0x01020304, 0, 0);  // no guard: only a print
  EXPECT_TRUE(pmu_.writes.empty());
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("lock 07"));
  // With the guard value the lock goes from 0x07 to 0x03, the four bytes go to 0x1F00 to 0x1F03
  // with the most significant first, and the lock gets its old value back.
  harro_->SpecialFn(1, 0x01020304, board::kHarroClockConfigGuards[0], 0);
  EXPECT_THAT(pmu_.writes, ElementsAre(Pair(0x1FFF, 0x03), Pair(0x1F00, 1), Pair(0x1F01, 2),
                                       Pair(0x1F02, 3), Pair(0x1F03, 4), Pair(0x1FFF, 0x07)));
}

TEST_F(Harro, PowerSlotsAreWrittenInTestMode) {
  BringUp(0x10);
  EXPECT_EQ(harro_->PowerOnOffSlotConfigure(28, 2), 0);
  EXPECT_THAT(pmu_.writes, ElementsAre(Pair(0x9001, 'K'), Pair(0x9002, 'V'), Pair(0x9003, 'J'),
                                       Pair(0x9004, 'Q'), Pair(0x126D, 2), Pair(0x9000, 0)));
  pmu_.writes.clear();
  pmu_.failWrites = {0x9001};
  EXPECT_EQ(harro_->PowerOnOffSlotConfigure(5, 1), 2);
  // The first key write is refused, so the slot register is never reached, but 0x9000 is still
  // written with 0 to leave test mode. The result 2 is a bus failure; a bad argument gives 1.
  EXPECT_THAT(pmu_.writes, ElementsAre(Pair(0x9000, 0)));
  EXPECT_EQ(harro_->PowerOnOffSlotConfigure(3, 1), 1);
  EXPECT_EQ(harro_->PowerOnOffSlotConfigure(5, 3), 1);
  BringUp(0x81);
  EXPECT_EQ(harro_->PowerOnOffSlotConfigure(5, 2), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("SLOT_2 unsupported on HARRO A0"));
  EXPECT_TRUE(pmu_.writes.empty());
}

TEST_F(Harro, InputPinsRaiseTheirVectors) {
  BringUp(0x10);
  const vrm::Semaphore semaphore = 77;
  EXPECT_EQ(harro_->GpioInterruptRegister(13, semaphore), 0);
  EXPECT_TRUE(block_.IsEnabled(17));
  EXPECT_EQ(harro_->GpioInterruptClear(13), 0);
  // Pins count from 4 here too: pin 13 is the tenth, bit 1 of the second byte, so 0x02 goes to
  // 0x1DC1.
  EXPECT_THAT(pmu_.writes, ElementsAre(Pair(0x1DC1, 0x02)));
  EXPECT_EQ(harro_->GpioInterruptUnregister(13, semaphore), 0);
  EXPECT_FALSE(block_.IsEnabled(17));
  EXPECT_EQ(harro_->GpioInterruptRegister(17, semaphore), 1);
  // This comes before pin 5 is made an output, so the zero semaphore is what is refused.
  // Afterwards the pin's direction is the reason.
  EXPECT_EQ(harro_->GpioInterruptRegister(5, 0), 1);
  EXPECT_EQ(harro_->Configure(5, {1}), 0);
  EXPECT_EQ(harro_->GpioInterruptRegister(5, semaphore), 1);
  EXPECT_EQ(harro_->GpioInterruptClear(5), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("index 5 not configure to be Input"));
}

// ---- Quib ----

class Quib : public testing::Test {
 protected:
  Quib() {
    // Asking for the slave creates it with zeroed registers; without this every transfer would
    // fail as a NACK.
    bus_.Slave(CGPIODriverQuib::kAddress);
    quib_ = new CGPIODriverQuib("QuibGPIO", vrm::CRoot::Instance(), &bus_);
  }
  ~Quib() override { delete quib_; }

  std::vector<uint8_t>& Chip() { return bus_.Slave(CGPIODriverQuib::kAddress); }

  vrm::CNativeRig rig_;
  fakes::CFakeI2cBus bus_;
  CGPIODriverQuib* quib_ = nullptr;
};

TEST_F(Quib, StartUpClearsTheStatusSetsTheControlAndDropsThePin) {
  EXPECT_EQ(CGPIODriverQuib::Instance(), quib_);
  Chip()[0x1111] = 0x06;
  Chip()[0x1113] = 1;
  bus_.failingReads = 3;  // the chip answers on the fourth try
  EXPECT_EQ(quib_->Initialize(false), 0);
  using T = fakes::CFakeI2cBus::sTransfer;
  // Writes leaves out the reads, so the three failed tries do not appear between the expected
  // transfers.
  EXPECT_THAT(bus_.Writes(),
              ElementsAre(T{false, 0x75, 0x1111, {0x04}}, T{false, 0x75, 0x1800, {0x01}},
                          T{false, 0x75, 0x1113, {0x00}}));
  EXPECT_EQ(quib_->GpioRead(0), 0);
  // Six failed tries are a chip that does not answer.
  bus_.failingReads = 6;
  EXPECT_EQ(quib_->Initialize(false), 2);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Quib fail to respons I2C command"));
}

TEST_F(Quib, TheBuckRemembersOnlyAVoltageItTook) {
  EXPECT_EQ(quib_->SetVoltage(0, 1800), 1);
  // The buck's codes fit a floor of 1440 mV and a step of 7.5 mV: 1800 gives 48 and 1500 gives 8.
  // 3400 would give 261 and is held at 255.
  EXPECT_EQ(Chip()[0x2000], 48);
  bus_.wire.clear();
  EXPECT_EQ(quib_->SetVoltage(0, 1800), 1);
  // The wire records reads as well, so an empty one means that a repeated voltage causes no bus
  // traffic at all.
  EXPECT_TRUE(bus_.wire.empty());
  Chip()[0x2002] = 48;  // what the buck reports back
  EXPECT_FLOAT_EQ(quib_->GetOutputs(0, false), 1800.0f);
  // Below its floor the buck goes to the floor and refuses, every time it is asked.
  EXPECT_EQ(quib_->SetVoltage(0, 1200), 0);
  EXPECT_EQ(Chip()[0x2000], 0);
  bus_.wire.clear();
  EXPECT_EQ(quib_->SetVoltage(0, 1200), 0);
  EXPECT_EQ(bus_.Writes().size(), 1u);
  EXPECT_EQ(quib_->SetVoltage(0, 3400), 1);
  EXPECT_EQ(Chip()[0x2000], 255);
  // A write that fails is refused and not remembered.
  bus_.failWrites = {0x2000};
  EXPECT_EQ(quib_->SetVoltage(0, 1500), 0);
  bus_.failWrites.clear();
  // Had the failed 1500 been remembered, this call would be taken as a repeat and 0x2000 would
  // still hold 255.
  EXPECT_EQ(quib_->SetVoltage(0, 1500), 1);
  EXPECT_EQ(Chip()[0x2000], 8);
  EXPECT_EQ(quib_->SetVoltage(1, 1800), 0);
}

TEST_F(Quib, ThePinFailsWhenTheBusDoes) {
  EXPECT_EQ(quib_->GpioSet(0, true), 1);
  EXPECT_EQ(quib_->GpioRead(0), 1);
  bus_.failWrites = {0x1113};
  EXPECT_EQ(quib_->GpioSet(0, false), 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("GpioSet SMB write failed"));
  bus_.failReads = {0x1113, 0x2002};
  // The failed write left the register at 1, so this 0 comes from the failed read and not from a
  // low pin. A caller cannot tell the two apart by the value.
  EXPECT_EQ(quib_->GpioRead(0), 0);
  EXPECT_EQ(quib_->GetOutputs(0, false), 0.0f);
}

}  // namespace
}  // namespace irisk
