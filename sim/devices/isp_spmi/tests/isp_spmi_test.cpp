// The ISP's SPMI controller, driven through its registers. Request words are laid out here by hand
// from the bus's command set, and answers are judged by the same description.

#include "sim/devices/isp_spmi/isp_spmi.h"

#include <gmock/gmock.h>

#include <vector>

#include "sim/core/error.h"

namespace sim {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint32_t kSelect = 0x000, kReset0 = 0x008, kExternal = 0x040, kBasesSet = 0x090;
constexpr uint32_t kQueueStatus = 0x400, kRequests = 0x404, kResponses = 0x408;
constexpr uint32_t kEnable = 0x420, kStatus = 0x460;
constexpr uint32_t kFaultStatus = 0xD00, kFaults = 0xD04;
constexpr uint32_t kRequestsFull = 1u << 9, kResponsesEmpty = 1u << 24, kFaultsEmpty = 1u << 24;
constexpr uint32_t kOption = 1u << 14, kNotify = 1u << 15;
constexpr unsigned kPmu = 9, kAbsent = 5;
constexpr unsigned kBus = 1;

constexpr uint32_t Header(uint32_t command, unsigned slave, uint32_t address, bool notify = true) {
  return command | slave << 8 | kOption | (notify ? kNotify : 0) | address << 16;
}

class IspSpmiTest : public testing::Test {
 protected:
  IspSpmiTest() {
    spmi_.Attach(kPmu, pmu_);
    for (unsigned i = 0; i < 256; ++i) {
      pmu_.registers[0x1200 + i] = static_cast<uint8_t>(i ^ 0x5A);
    }
    spmi_.interrupt.OnChange([this](bool level) { line_ = level; });
    // Master 0 routed to the ISP, selected, with its bases set.
    csr_.Set(base::Register32{0x24 + 4 * kBus}, 1u << (4 * kBus));
    Write(kSelect, 1);
    Write(kBasesSet, 1);
  }

  void Write(uint32_t offset, uint32_t value) { spmi_.Write(offset, 4, value); }
  uint32_t Read(uint32_t offset) { return static_cast<uint32_t>(spmi_.Read(offset, 4)); }
  void Push(std::initializer_list<uint32_t> words) {
    for (const uint32_t word : words) {
      Write(kRequests, word);
    }
  }
  void Run() { clock_.AdvanceTo(clock_.Now() + 10 * kMillisecond); }
  std::vector<uint32_t> Responses() {
    std::vector<uint32_t> words;
    while ((Read(kQueueStatus) & kResponsesEmpty) == 0) {
      words.push_back(Read(kResponses));
    }
    return words;
  }
  bool Latched(unsigned vector) {
    return (Read(kStatus + vector / 32 * 4) >> vector % 32 & 1) != 0;
  }

  Clock clock_;
  RegisterFile csr_;
  IspSpmi spmi_{clock_, kBus, csr_};
  SpmiSlave pmu_;
  bool line_ = false;
};

TEST_F(IspSpmiTest, AnExtendedReadLongAnswersWithItsCountAndDataPackedFromBitZero) {
  // Nine bytes from 0x1234: eight, then one, and only the last request asks to be notified.
  Push({Header(0x38 | 7, kPmu, 0x1234, false), Header(0x38, kPmu, 0x123C)});
  EXPECT_EQ(Read(kQueueStatus), kResponsesEmpty) << "nothing has been on the bus yet";
  Run();
  EXPECT_EQ(Read(kQueueStatus) >> 16 & 0x7F, 5u) << "two headers and three data words";
  // The registers hold 0x6E, 0x6F, 0x6C, 0x6D, 0x62, 0x63, 0x60, 0x61 and then 0x66.
  EXPECT_THAT(Responses(),
              ElementsAre(0x3F | kPmu << 8, 0x6D6C6F6E, 0x61606362, 0x38 | kPmu << 8, 0x66));
  EXPECT_TRUE(Latched(192));
}

TEST_F(IspSpmiTest, EachWriteLandsAndIsAnsweredWithTheFrameItWasSentAs) {
  struct Case {
    std::vector<uint32_t> words;
    uint16_t address;
    std::vector<uint8_t> landed;
    uint32_t answer;
  };
  const Case cases[] = {
      // Extended register write: five bytes in two data words.
      {{Header(0x00 | 4, kPmu, 0x40), 0x44332211, 0x55},
       0x40,
       {0x11, 0x22, 0x33, 0x44, 0x55},
       0x04},
      // Extended register write long, three bytes.
      {{Header(0x30 | 2, kPmu, 0x3E0), 0xCCBBAA}, 0x3E0, {0xAA, 0xBB, 0xCC}, 0x32},
      // Register write: five-bit address, the byte in bits 24-31; the answer carries the address.
      {{Header(0x40, kPmu, 0x15) | 0xA5u << 24}, 0x15, {0xA5}, 0x55},
      // Register 0 write: seven bits of data, which the answer carries.
      {{0x80 | kPmu << 8 | kNotify | 0x7Fu << 24}, 0x00, {0x7F}, 0xFF},
  };
  for (const Case& each : cases) {
    for (const uint32_t word : each.words) {
      Write(kRequests, word);
    }
    Run();
    for (size_t i = 0; i < each.landed.size(); ++i) {
      EXPECT_EQ(pmu_.registers[each.address + i], each.landed[i]) << std::hex << each.words[0];
    }
    EXPECT_THAT(Responses(), ElementsAre(each.answer | kPmu << 8)) << std::hex << each.words[0];
  }
}

TEST_F(IspSpmiTest, OnlyANotifiedAnswerLatchesVector192AndTheLineNeedsRoutingAndEnable) {
  Push({Header(0x60, kPmu, 3, false)});
  Run();
  EXPECT_FALSE(Latched(192)) << "an answer without notify waits silently";
  EXPECT_THAT(Responses(), ElementsAre(0x63 | kPmu << 8, pmu_.registers[3]));

  Push({Header(0x60, kPmu, 4)});
  Run();
  EXPECT_TRUE(Latched(192));
  EXPECT_FALSE(line_) << "vector 192 is not enabled";
  Write(kEnable + 6 * 4, 1);
  EXPECT_TRUE(line_);
  Write(kStatus + 6 * 4, 1);  // write 1 to clear
  EXPECT_FALSE(Latched(192));
  EXPECT_FALSE(line_);

  // Without the CSR's routing bit the vector stays away from the ISP.
  csr_.Set(base::Register32{0x24 + 4 * kBus}, 0);
  Push({Header(0x60, kPmu, 5)});
  Run();
  EXPECT_TRUE(Latched(192));
  EXPECT_FALSE(line_);
}

TEST_F(IspSpmiTest, ASilentSlaveGivesAFaultAndNoAnswerAndTheNextReadWorks) {
  Write(kEnable + 6 * 4, 0xFFFFFFF0);  // the fault vectors
  spmi_.silent.insert(kAbsent);
  Push({Header(0x38, kAbsent, 0x0103)});
  Run();
  EXPECT_EQ(Read(kQueueStatus), kResponsesEmpty);
  EXPECT_TRUE(Latched(196));
  EXPECT_FALSE(Latched(192));
  EXPECT_TRUE(line_);
  EXPECT_EQ(Read(kFaultStatus), 1u << 16);
  // Type 1, the command byte, the slave, the address's low byte, no acknowledge, queue 0.
  EXPECT_EQ(Read(kFaults), 1u << 30 | 0x38 | kAbsent << 8 | 0x03 << 16 | 1u << 24);
  EXPECT_EQ(Read(kFaultStatus), kFaultsEmpty);

  pmu_.registers[0] = 0xC9;
  Push({Header(0x38, kPmu, 0x0000)});
  Run();
  EXPECT_THAT(Responses(), ElementsAre(0x38 | kPmu << 8, 0xC9));
  EXPECT_EQ(spmi_.faults(), 1u);
}

TEST_F(IspSpmiTest, SlaveVectorsLatchOnlyWhileExternalInterruptsAreEnabled) {
  spmi_.RaiseSlaveVector(kPmu, 228);
  EXPECT_FALSE(Latched(228));
  Write(kExternal, 0xF0000);  // the group enable
  spmi_.RaiseSlaveVector(kPmu, 228);
  EXPECT_TRUE(Latched(228));
  Write(kExternal, 1u << kPmu);
  spmi_.RaiseSlaveVector(kPmu, 30);
  EXPECT_TRUE(Latched(30));
  Write(kExternal, 1u << 3);
  spmi_.RaiseSlaveVector(kPmu, 31);
  EXPECT_FALSE(Latched(31));
  EXPECT_THROW(spmi_.RaiseSlaveVector(kPmu, 200), Error) << "the controller's own vectors";
}

TEST_F(IspSpmiTest, AFullResponseQueueHoldsTheBusUntilItIsRead) {
  // Each one-byte read answers with two words; 160 of them fill the 320 words, and the count
  // field shows no more than 127.
  for (unsigned i = 0; i < 170; ++i) {
    Write(kRequests, Header(0x60, kPmu, i % 32, false));
  }
  Run();
  EXPECT_EQ(Read(kQueueStatus) >> 16 & 0x7F, 127u);
  EXPECT_EQ(Responses().size(), 320u);
  Run();
  EXPECT_EQ(Responses().size(), 20u) << "reading made room for the rest";
}

TEST_F(IspSpmiTest, AStalledOrUnselectedMasterSendsNothingAndAResetDropsItsQueues) {
  spmi_.Stall(true);
  Push({Header(0x60, kPmu, 1)});
  Run();
  EXPECT_EQ(Read(kQueueStatus), kResponsesEmpty);
  spmi_.Stall(false);
  Run();
  EXPECT_EQ(Responses().size(), 2u);

  Write(kSelect, 1u << 4);  // another master
  Push({Header(0x60, kPmu, 1)});
  Run();
  EXPECT_EQ(Read(kQueueStatus), kResponsesEmpty);
  Write(kReset0, 1);
  Write(kSelect, 1);
  Run();
  EXPECT_EQ(Read(kQueueStatus), kResponsesEmpty) << "the reset dropped the request";

  spmi_.requests_full = true;
  EXPECT_EQ(Read(kQueueStatus) & kRequestsFull, kRequestsFull);
  EXPECT_THROW(Write(kRequests, Header(0x60, kPmu, 1)), Error);
}

TEST_F(IspSpmiTest, ReadingAnEmptyQueueFailsTheRun) {
  EXPECT_THROW(Read(kResponses), Error);
  EXPECT_THROW(Read(kFaults), Error);
  EXPECT_THAT(spmi_.words_pushed(0), IsEmpty());
}

}  // namespace
}  // namespace sim
