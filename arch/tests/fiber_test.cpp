#include "arch/native/fiber.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace arch::native
