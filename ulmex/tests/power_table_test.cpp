// The table of power callbacks: the primary place first, the registered ones in their order, and
// the last place behind them all, however far the table grows.

#include <gtest/gtest.h>

#include <vector>

#include "ulmex/power/power_object.h"
#include "ulmex/testing/ulmex_test.h"

namespace ulmex::testing {
namespace {

std::vector<uintptr_t> calls;

// Records the user pointer as a number, so the order of the calls can be compared with a list of
// tags.
void Note(void* user, uint32_t, uint32_t) { calls.push_back(reinterpret_cast<uintptr_t>(user)); }

void* Tag(uintptr_t tag) { return reinterpret_cast<void*>(tag); }

constexpr uintptr_t kPrimary = 1000;
constexpr uintptr_t kLast = 2000;

ULMEX_TEST(PowerTable, TheLastPlaceStaysBehindEveryCallbackAsTheTableGrows) {
  ulx_power_table& table = _ulx_power.callbacks;
  ASSERT_EQ(ULX_power_register_callback(Note, Tag(1)), ULX_ST_OK);
  // Registered second but expected first, which shows that its place does not depend on the order
  // of registration.
  ASSERT_EQ(ULX_power_register_primary_callback(Note, Tag(kPrimary)), ULX_ST_OK);
  const uint32_t first_capacity = table.capacity;
  // The last place is the table's final entry, and the test fills it directly.
  table.entries[first_capacity - 1] = {Note, Tag(kLast)};

  std::vector<uintptr_t> expected = {kPrimary, 1};
  // Registers until the capacity changes, so the test does not depend on how many places there
  // are.
  for (uintptr_t tag = 2; table.capacity == first_capacity; ++tag) {
    ASSERT_EQ(ULX_power_register_callback(Note, Tag(tag)), ULX_ST_OK);
    expected.push_back(tag);
  }
  expected.push_back(kLast);
  // Growth has to carry the last entry along to the new end.
  EXPECT_EQ(table.entries[table.capacity - 1].user, Tag(kLast));

  ulx_power_call_upwards(&table, ULX_POWER_SLEEP, ULX_POWER_ON);
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(table.calling, ULX_POWER_NO_ENTRY);
  EXPECT_EQ(ULX_power_register_callback(nullptr, nullptr), ULX_ST_INVALID_PARAMETER);
}

ULMEX_TEST(PowerTable, GrowsOnlyWhenItHasNoPlaceBeyondTheOneNeeded) {
  ulx_power_table table;
  ASSERT_TRUE(ulx_power_table_grow(&table, 3));
  // The capacity becomes the number needed plus ten: 3 gives 13 here, and 13 gives 23 below. A
  // need of 12 changes nothing, since 13 places still leave one beyond it.
  EXPECT_EQ(table.capacity, 13u);
  table.entries[12] = {Note, Tag(kLast)};
  ASSERT_TRUE(ulx_power_table_grow(&table, 12));
  EXPECT_EQ(table.capacity, 13u);
  ASSERT_TRUE(ulx_power_table_grow(&table, 13));
  EXPECT_EQ(table.capacity, 23u);
  // The old last place is emptied when its entry moves from 12 to 22; otherwise that callback
  // would stand in the table twice.
  EXPECT_EQ(table.entries[12].callback, nullptr);
  EXPECT_EQ(table.entries[22].user, Tag(kLast));
}

}  // namespace
}  // namespace ulmex::testing
