// Profiles of the profile probe, whose every instruction is counted in its cases.h: each function's
// own and total cost, each chain of calls, and how the chains follow tail calls, exceptions and a
// switch between two stacks.

#include "sim/core/profiler.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/boards/bare/bare_board.h"
#include "tests/images/profile_probe/abi/cases.h"

namespace sim {
namespace {

using namespace profile_probe;

struct ProfiledProbe : testing::Test {
  ProfiledProbe() { chip.set_profiler(&profiler); }

  void Run(Case which) {
    board.Run(which);
    functions = profiler.Functions();
    paths = profiler.Paths();
  }

  const Profiler::FunctionCost& Function(const std::string& name) const {
    const auto found = std::ranges::find(functions, name, &Profiler::FunctionCost::name);
    EXPECT_NE(found, functions.end()) << name << " never ran";
    static const Profiler::FunctionCost kNone{};
    return found == functions.end() ? kNone : *found;
  }

  /// The instructions of every chain that ends in `name`, by chain.
  std::map<std::vector<std::string>, uint64_t> ChainsEndingIn(const std::string& name) const {
    std::map<std::vector<std::string>, uint64_t> chains;
    for (const Profiler::PathCost& path : paths) {
      if (!path.functions.empty() && path.functions.back() == name) {
        chains[{path.functions.begin(), path.functions.end()}] += path.instructions;
      }
    }
    return chains;
  }

  /// The one chain that ends in `name`.
  std::vector<std::string> ChainOf(const std::string& name) const {
    const auto chains = ChainsEndingIn(name);
    EXPECT_EQ(chains.size(), 1u) << name;
    return chains.empty() ? std::vector<std::string>{} : chains.begin()->first;
  }

  static std::vector<std::string> Then(std::vector<std::string> chain, const std::string& name) {
    chain.push_back(name);
    return chain;
  }

  Profiler profiler{"profile_probe"};
  Chip chip;
  BareBoard board{chip, "profile_probe"};
  std::vector<Profiler::FunctionCost> functions;
  std::vector<Profiler::PathCost> paths;
};

TEST_F(ProfiledProbe, CallsAndATailCallAreChargedToTheirChains) {
  Run(kCalls);
  EXPECT_EQ(profiler.placed(), profiler.counted());
  EXPECT_EQ(profiler.counted(), board.core.instructions());

  EXPECT_EQ(Function("Outer").self, kOuterSelf);
  EXPECT_EQ(Function("Outer").with_callees, kOuterSelf + 2 * SpinCost(100));
  EXPECT_EQ(Function("TailCaller").self, kTailCallerSelf);
  EXPECT_EQ(Function("TailCaller").with_callees, kTailCallerSelf);
  EXPECT_EQ(Function("Spin").self, 2 * SpinCost(100) + SpinCost(50));

  // The jump leaves TailCaller's frame to Spin, which returns to their caller: after it the
  // caller's chain goes on as before.
  const std::vector<std::string> outer = ChainOf("Outer");
  ASSERT_GE(outer.size(), 2u);
  const std::vector<std::string> caller(outer.begin(), outer.end() - 1);
  EXPECT_THAT(ChainsEndingIn("Spin"),
              testing::UnorderedElementsAre(testing::Pair(Then(outer, "Spin"), 2 * SpinCost(100)),
                                            testing::Pair(Then(caller, "Spin"), SpinCost(50))));
  EXPECT_EQ(ChainOf("TailCaller"), Then(caller, "TailCaller"));
}

TEST_F(ProfiledProbe, AnExceptionHandlerIsNotChargedToTheCodeThatItInterrupted) {
  Run(kTrap);
  EXPECT_EQ(profiler.placed(), profiler.counted());
  EXPECT_EQ(Function("Trapping").self, kTrappingSelf);
  EXPECT_EQ(Function("Trapping").with_callees, kTrappingSelf);
  EXPECT_EQ(ChainsEndingIn("Trap"),
            (std::map<std::vector<std::string>, uint64_t>{{{"Trap"}, kTrapCost}}));
  EXPECT_EQ(ChainsEndingIn("Vectors"),
            (std::map<std::vector<std::string>, uint64_t>{{{"Vectors"}, 1}}));
}

TEST_F(ProfiledProbe, EachStackKeepsItsOwnChainAcrossSwitches) {
  Run(kSwitch);
  EXPECT_EQ(profiler.placed(), profiler.counted());
  const std::vector<std::string> task_a = ChainOf("TaskA");
  EXPECT_EQ(task_a.end()[-2], "RunSwitching");
  // TaskB starts on its own stack, where no chain led.
  EXPECT_EQ(ChainOf("TaskB"), std::vector<std::string>{"TaskB"});
  EXPECT_THAT(ChainsEndingIn("Spin"),
              testing::UnorderedElementsAre(
                  testing::Pair(Then(task_a, "Spin"), kSwitchRounds * SpinCost(kTaskASpin)),
                  testing::Pair(std::vector<std::string>{"TaskB", "Spin"},
                                kSwitchRounds * SpinCost(kTaskBSpin))));
  EXPECT_EQ(Function("TaskA").with_callees,
            Function("TaskA").self + kSwitchRounds * SpinCost(kTaskASpin));
  // Both tasks call the kernel as often; the switches all start afresh.
  EXPECT_EQ(ChainOf("Switch"), std::vector<std::string>{"Switch"});
}

TEST_F(ProfiledProbe, InterruptsAtAnyBlockLeaveTheChainsIntact) {
  board.core.physical_timer.line.Connect(board.core.irq);
  Run(kInterrupted);
  EXPECT_EQ(profiler.placed(), profiler.counted());
  const uint64_t ticks = board.port.Figure("ticks");
  EXPECT_GT(ticks, kInterruptedRounds);
  const std::vector<std::string> outer = ChainOf("Outer");
  EXPECT_EQ(Function("Outer").self, kInterruptedRounds * kOuterSelf);
  EXPECT_THAT(ChainsEndingIn("Spin"),
              testing::ElementsAre(
                  testing::Pair(Then(outer, "Spin"), kInterruptedRounds * 2 * SpinCost(100))));
  EXPECT_EQ(ChainOf("Tick"), std::vector<std::string>{"Tick"});
  EXPECT_EQ(Function("Vectors").self, ticks);
}

}  // namespace
}  // namespace sim
