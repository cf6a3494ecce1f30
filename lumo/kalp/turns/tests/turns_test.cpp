#include "lumo/kalp/turns/turns.h"

#include <vector>

#include "ulmex/testing/ulmex_test.h"

namespace lumo {
namespace {

/// Ends turns until nobody waits, and gives the order in which the waiters were handed the turn.
std::vector<int> HandOuts(Turns& turns) {
  std::vector<int> order;
  while (Turns::Place* next = turns.end()) {
    order.push_back(*static_cast<int*>(next->owner));
    EXPECT_TRUE(turns.begin(*next));
  }
  return order;
}

ULMEX_TEST(Turns, WaitersAreHandedTheTurnOnceEachInTheOrderTheyCame) {
  int names[] = {0, 1, 2, 3};
  Turns::Place places[4];
  for (int i = 0; i < 4; ++i) {
    places[i].owner = &names[i];
  }
  Turns turns;
  ASSERT_TRUE(turns.begin(places[0]));
  EXPECT_FALSE(turns.begin(places[2]));
  EXPECT_FALSE(turns.begin(places[1]));
  EXPECT_FALSE(turns.begin(places[2]));  // already waiting: keeps its place
  EXPECT_FALSE(turns.begin(places[0]));  // the one at work comes again: it waits behind the others
  EXPECT_EQ(HandOuts(turns), (std::vector<int>{2, 1, 0}));

  // Free again: the next one to come works at once, and may wait again later.
  ASSERT_TRUE(turns.begin(places[3]));
  EXPECT_FALSE(turns.begin(places[2]));
  EXPECT_EQ(HandOuts(turns), (std::vector<int>{2}));
  EXPECT_TRUE(turns.begin(places[1]));
}

}  // namespace
}  // namespace lumo
