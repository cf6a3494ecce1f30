#include "arch/native/fiber.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace arch::native {
namespace {

TEST(Fiber, KeepsItsPlaceAndHandsAnExceptionToTheTest) {
  int turns = 0;
  Fiber fiber(
      [](void* counter) {
        for (int turn = 1; turn <= 3; ++turn) {
          *static_cast<int*>(counter) = turn;
          Fiber::Main().SwitchTo();
        }
        throw std::runtime_error("stopped");
      },
      &turns);

  for (int turn = 1; turn <= 3; ++turn) {
    fiber.SwitchTo();
    EXPECT_EQ(turns, turn);
  }
  EXPECT_THROW(fiber.SwitchTo(), std::runtime_error);
  EXPECT_EQ(&Fiber::Current(), &Fiber::Main());
}

// A wait in the code that unwinds the fiber's exception can pick the fiber again; that must stop
// the test with the cause, not return from the fiber's start and exit the process as a success.
TEST(FiberDeathTest, SwitchingToAFiberThatEndedStopsWithItsCause) {
  Fiber fiber([](void*) { throw std::runtime_error("deadlock"); }, nullptr);
  EXPECT_THROW(fiber.SwitchTo(), std::runtime_error);
  EXPECT_DEATH(fiber.SwitchTo(), "switched to after it ended with: deadlock");
}

}  // namespace
}  // namespace arch::native
