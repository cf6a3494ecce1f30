// The PIO DMA engine's driver on the bench's engine: the flow rule, the completion ring and an
// engine that accepts nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/CPIODMA.h"
#include "irisk/engine/tests/isp_bench.h"
#include "irisk/engine/tests/register_image_fixture.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

void Count(void* counter) { ++*static_cast<int*>(counter); }

class PioEngine : public testing::Test {
 protected:
  PioEngine() {
    packets_ = static_cast<uint32_t*>(vrm::CSharedMemory::instance->Malloc(4096, 0x54455354));
    // One classic packet: two words to bank 0 at 0x20050.
    packets_[0] = 0x20050 | 1 | 1u << 18;
    packets_[1] = 0x11;
    packets_[2] = 0x22;
  }
  ~PioEngine() override {
    delete engine_;
    vrm::CSharedMemory::instance->Free(packets_);
  }
  CPIODMA& Engine() {
    if (engine_ == nullptr) {
      engine_ = new CPIODMA("myPIODMA", nullptr, pio::kFirstEngine);
    }
    return *engine_;
  }
  uint64_t Packets() const { return CPIODMA::BusAddress(packets_); }

  vrm::CNativeRig rig_{{.channels = true}};
  bench::CIspBench bench_{rig_};
  uint32_t* packets_;
  CPIODMA* engine_ = nullptr;
};

TEST_F(PioEngine, InitTakesTheInterruptAndProgramsTheWindows) {
  CPIODMA& engine = Engine();
  EXPECT_EQ(CPIODMA::pInstance, &engine);
  EXPECT_EQ(bench_.engine[0].enable, 0x3Fu);
  EXPECT_EQ(bench_.engine[0].windows[0], 0x22B80000u);
  EXPECT_EQ(bench_.engine[0].windows[2], 0x22BA0000u);
  EXPECT_TRUE(rig_.IsUnmasked(20));
  engine.Init(true);  // as on resume: one registration still
  int calls = 0;
  bench_.engine[0].queueState = 1;
  EXPECT_EQ(engine.UpdatePIO(Packets(), 3, &calls, &Count, true), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(bench_.bank[0].words[0x20054 / 4], 0x22u);
}

TEST_F(PioEngine, OneSignalledCommandIsOutstandingAtATime) {
  CPIODMA& engine = Engine();
  bench_.engine[0].hold = true;
  EXPECT_EQ(engine.UpdatePIO(Packets(), 3, nullptr, nullptr, false), 0);
  EXPECT_NE(vrm::CNativeRig::InfoOf(engine).find("wait YES"), std::string::npos);
  bench_.Complete(0, bench_.engine[0].held);
  // The second submitter takes the first one's completion, and asks for none itself.
  EXPECT_EQ(engine.UpdatePIO(Packets(), 3, nullptr, nullptr, false), 0);
  EXPECT_NE(vrm::CNativeRig::InfoOf(engine).find("wait NO"), std::string::npos);
  EXPECT_EQ(bench_.engine[0].held, 0u);
  EXPECT_EQ(bench_.engine[0].commands, 2u);
}

TEST_F(PioEngine, ACounterThatWrapsRetiresEverySlot) {
  bench_.engine[0].completions = 63;
  CPIODMA& engine = Engine();
  bench_.engine[0].hold = true;
  bench_.engine[0].queueState = 1;  // no signals: only the callbacks
  int calls = 0;
  EXPECT_EQ(engine.UpdatePIO(Packets(), 3, &calls, &Count, true), 0);
  EXPECT_EQ(engine.UpdatePIO(Packets(), 3, &calls, &Count, true), 0);
  EXPECT_EQ(calls, 0);
  bench_.Complete(0, 2);  // 63 to 1
  EXPECT_EQ(calls, 2);
}

TEST_F(PioEngine, AFullQueueRefusesAndWritesNothing) {
  CPIODMA& engine = Engine();
  bench_.engine[0].queueState = 0;
  int calls = 0;
  EXPECT_EQ(engine.UpdatePIO(Packets(), 3, &calls, &Count, true), -1);
  EXPECT_EQ(engine.Memcpy(Packets(), Packets() + 64, 3, nullptr, nullptr, true, true, true), -1);
  EXPECT_EQ(bench_.engine[0].commands + bench_.engine[0].refused, 0u);
  EXPECT_EQ(calls, 0);
  bench_.engine[0].queueState = 2;
  EXPECT_EQ(engine.Memcpy(Packets(), Packets() + 64, 3, nullptr, nullptr, true, true, true), 0);
  EXPECT_EQ(packets_[18], 0x22u);
}

TEST_F(PioEngine, AWaitingCopyAfterAnUnwaitedCommandLosesNoSignal) {
  CPIODMA& engine = Engine();
  // Both completions are in before the copy waits: it must take one signal for each.
  EXPECT_EQ(engine.UpdatePIO(Packets(), 3, nullptr, nullptr, false), 0);
  EXPECT_EQ(engine.Memcpy(Packets(), Packets() + 64, 3, nullptr, nullptr, false, false, true), 0);
  EXPECT_EQ(engine.UpdatePIO(Packets(), 3, nullptr, nullptr, false), 0);
  EXPECT_EQ(bench_.engine[0].commands, 3u);
}

TEST_F(RegisterImage, ACopyGivesUpOnAnEngineThatAcceptsNothing) {
  CIspHWRegConfigWexa& shadow = NewShadow("Shadow");
  shadow.WriteRegValue(0x20050, 0x99);
  std::vector<uint32_t> words(257, 5);
  shadow.AccessTable(0, words.data(), 257, 0, 0, 1);
  bench_.engine[0].queueState = 0;
  vrm::CNativeRig::LogTake();
  Live(0).CopySectionFrom(&shadow, 18, true, false, true);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("accepted no command"), std::string::npos);
  EXPECT_EQ(bench_.bank[0].words[0x20050 / 4], 0u);
  EXPECT_EQ(bench_.bank[0].tables[0][256], 0u);
  // The table that never arrived is not taken for sent: the next copy sends it.
  bench_.engine[0].queueState = 2;
  Live(0).CopySectionFrom(&shadow, 18, true, false, true);
  EXPECT_EQ(bench_.bank[0].words[0x20050 / 4], 0x99u);
  EXPECT_EQ(bench_.bank[0].tables[0][256], 5u);
}

}  // namespace
}  // namespace irisk
