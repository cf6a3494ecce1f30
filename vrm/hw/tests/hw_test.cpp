#include <gtest/gtest.h>

#include <vector>

#include "vrm/core/CRoot.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/hw/CTimerManager.h"
#include "vrm/testing/CNativeRig.h"

namespace vrm {
namespace {

int Handled(void*) { return 1; }
int Numbered(void* seen, int interrupt) { return *static_cast<int*>(seen) = interrupt; }

TEST(InterruptManager, HandlesNameTheirLineAndComeBackWhenFreed) {
  CNativeRig rig;
  CISRManager& manager = *CISRManager::instance;
  EXPECT_EQ(manager.Register(37, Handled, nullptr), 0x10505);  // group 1, line 5, slot 5
  for (int slot = 4; slot >= 1; --slot) {
    EXPECT_EQ(manager.Register(37, Handled, nullptr), 0x10500 | slot);
  }
  EXPECT_EQ(manager.Register(37, Handled, nullptr), 0);
  manager.Unregister(0x10503);
  EXPECT_EQ(manager.Register(37, Handled, nullptr), 0x10503);

  int seen = 0;
  manager.Register(66, Numbered, &seen);
  rig.Interrupt(66);
  EXPECT_EQ(seen, 66);
}

class CFakeTimer : public CTimerManager {
 public:
  explicit CFakeTimer(int line)
      : CTimerManager("Timer", CRoot::Instance(), 1000, 1000000, line, false) {}
  ~CFakeTimer() override { Stop(); }

  uint64_t CountInISRGet() override { return 0; }
  uint64_t CountGet() override { return 0; }
  uint64_t CountsToMs(uint64_t) override { return 0; }

  bool running = false;

 private:
  void HWReset() override {}
  void HWStart() override { running = true; }
  void HWStop() override { running = false; }
  void HWClearIRQ() override {}
};

std::vector<uint64_t> calls;
void Count(uint64_t iteration, void*) { calls.push_back(iteration); }

TEST(TimerManager, RunsItsIterationsThenStopsAndMasksItsLine) {
  CNativeRig rig;
  constexpr int kLine = 50;
  CFakeTimer timer(kLine);
  EXPECT_EQ(timer.Start(500, 3, Count, nullptr), -1);     // below the shortest period
  EXPECT_EQ(timer.Start(100000, 0, Count, nullptr), -1);  // no iterations
  calls.clear();
  ASSERT_EQ(timer.Start(100000, 3, Count, nullptr), 0);
  EXPECT_EQ(timer.Start(100000, 3, Count, nullptr), -1);  // started already
  EXPECT_TRUE(timer.running && rig.IsUnmasked(kLine));
  for (int i = 0; i < 5; ++i) {
    rig.Interrupt(kLine);
  }
  EXPECT_EQ(calls, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_FALSE(timer.running || rig.IsUnmasked(kLine) || timer.IsStarted());
}

}  // namespace
}  // namespace vrm
