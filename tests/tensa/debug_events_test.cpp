// The record of a call's debug events, printed at its end in the form that the host's debug-event
// mode asks for.

#include <algorithm>
#include <string>
#include <vector>

#include "sim/host/tensa/calls.h"
#include "tests/tensa/tensa_test.h"

namespace sim {
namespace {

using namespace tensa;

struct PrintCase {
  uint32_t mode;
  std::vector<const char*> logged;
  std::vector<const char*> absent;
};

TEST(TensaDebugEvents, EachModePrintsItsFormOfTheCallsEvents) {
  // Three TDs; the last two ask for a task switch. Every mode but 0 and 5 has each TD raise its
  // start and end events, mode 5 only the first and the last TD.
  const PrintCase kCases[] = {
      {0, {}, {"Net ID : ", "Net performance stats", "TaskSwitchStat"}},
      {1,
       {"Net ID : ", " TID         Event           Tick", "---------------------------------------",
        "     1       Start", "     2      Switch"},
       {"Total time"}},
      {2,
       {"--------------------------------------------", "     1         Start       ",
        "******** Total time: "},
       {}},
      {3,
       {"Net performance stats for 3 TDs", "    TDs,      Start,        End,      Time(in us)",
        "TD[    0],", "TD[    1],", "TD[    2],", "******** Total time: "},
       {"Profilng incomplete"}},
      {4,
       {"TaskSwitchEvent to TD[    2] (nTd 3), ", "TaskSwitchStat: 1 times for Net "},
       {"TaskSwitchEvent to TD[    1]", "Total time"}},
      {5,
       {"Net performance stats for 3 TDs", " TID         Event       Ticks",
        "     0         Start       ", "     2           End       ", "******** Total time: "},
       {"TD[    0],", "Network Profilng incomplete"}},
      {6, {}, {"Net ID : ", "Net performance stats", "TaskSwitchStat"}},
  };
  TensaRig rig;
  TensaCalls calls(rig.host);
  for (const PrintCase& c : kCases) {
    sCPemvoCmdProperty property{};
    property.property = 0x10A1;
    property.value = c.mode;
    ASSERT_EQ(rig.host.Command(CH_PROPERTY_WRITE, property).header.status, kStatusDone);
    // The mode that a program's TDs are prepared for is the one at its load.
    TensaProgramBuilder program(3);
    program.Td(1).Hdr4 = td::kTaskSwitch(1);
    program.Td(2).Hdr4 = td::kTaskSwitch(1);
    const uint32_t id = calls.Load(program);
    const uint32_t process = calls.CreateProcess(id);
    const size_t before = rig.board.core.log().size();
    calls.Release(calls.Run(id, process, 4));
    const auto logged = [&](const char* text) {
      const auto& log = rig.board.core.log();
      return std::any_of(log.begin() + static_cast<ptrdiff_t>(before), log.end(),
                         [&](const std::string& line) { return line.find(text) != line.npos; });
    };
    for (const char* text : c.logged) {
      EXPECT_TRUE(logged(text)) << "mode " << c.mode << ": " << text;
    }
    for (const char* text : c.absent) {
      EXPECT_FALSE(logged(text)) << "mode " << c.mode << ": " << text;
    }
    EXPECT_EQ(calls.Terminate(id, process), kStatusDone);
    EXPECT_EQ(calls.Unload(id), kStatusDone);
  }
}

}  // namespace
}  // namespace sim
