// The time profiler's marks as its report shows them.

#include <gtest/gtest.h>

#include <string>

#include "vrm/debug/CTimeProfiler.h"
#include "vrm/testing/CNativeRig.h"

namespace vrm {
namespace {

uint64_t Tick() {
  static uint64_t clock = 0;
  return ++clock;
}

TEST(TimeProfiler, ALabelKeepsItsFirst63CharactersAndAShortOneInItsSlotShowsAlone) {
  CNativeRig rig;
  CTimeProfiler profiler(
      "Profiler", nullptr, 2, &Tick, [] { return 1u; }, [](uint32_t ticks) { return ticks; });
  profiler.ProfilingBegin();
  const std::string longLabel(70, 'L');
  profiler.Profiling(longLabel.c_str());
  std::string shown = CNativeRig::InfoOf(profiler);
  EXPECT_NE(shown.find(" " + std::string(63, 'L') + " @"), std::string::npos) << shown;
  EXPECT_EQ(shown.find(std::string(64, 'L')), std::string::npos) << shown;

  // Two slots: the third mark takes the long label's slot.
  profiler.Profiling("SECOND");
  profiler.Profiling("THIRD");
  shown = CNativeRig::InfoOf(profiler);
  EXPECT_NE(shown.find(" THIRD @"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("THIRDL"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("LLL"), std::string::npos) << shown;
}

}  // namespace
}  // namespace vrm
