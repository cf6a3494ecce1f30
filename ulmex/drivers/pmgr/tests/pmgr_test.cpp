// The power manager's fields, on a window of plain memory that shows what was written.

#include <gtest/gtest.h>

#include "sim/core/ram.h"
#include "ulmex/drivers/pmgr/dev_pmgr.h"
#include "ulmex/testing/ulmex_test.h"

namespace ulmex::testing {
namespace {

constexpr uint64_t kBase = 0x9000'0000;
constexpr ULX_pmgr_device kFull = 0x18;
constexpr ULX_pmgr_device kPowerOnly = 0x4c;
constexpr ULX_pmgr_entry kTable[] = {
    {.key = kFull, .power_state = 0x10, .auxiliary = 0x20, .clock = 0x30},
    {.key = kPowerOnly, .power_state = 0x40},
    {},
};

struct Window {
  Window() {
    Machine().bus.Map(ram);
    EXPECT_EQ(ULX_dev_control(&pmgr, ULX_DEV_INIT), ULX_ST_OK);
  }
  uint32_t& at(uint64_t offset) { return *reinterpret_cast<uint32_t*>(ram.data() + offset); }

  sim::Ram ram{kBase, 0x1000};
  ULX_dev_pmgr pmgr{kBase, 0x1000, kTable};
};

ULMEX_TEST(Pmgr, FindsOnlyTheBlocksAndRegistersOfItsTable) {
  Window window;
  ULX_device* pmgr = &window.pmgr;
  uint32_t state = 0;
  EXPECT_EQ(ULX_pmgr_get_ps(pmgr, 0, &state), ULX_ST_NOT_FOUND);
  EXPECT_EQ(ULX_pmgr_get_ps(pmgr, 0x77, &state), ULX_ST_NOT_FOUND);
  EXPECT_EQ(ULX_pmgr_set_clock_divider(pmgr, kPowerOnly, 1), ULX_ST_NOT_SUPPORTED);
  EXPECT_EQ(ULX_pmgr_set_aux_flag31(pmgr, kPowerOnly, true), ULX_ST_NOT_SUPPORTED);
  EXPECT_EQ(ULX_pmgr_set_ps(pmgr, kFull, 3), ULX_ST_INVALID_PARAMETER);
  EXPECT_EQ(ULX_pmgr_set_clock_select(pmgr, kFull, 16), ULX_ST_INVALID_PARAMETER);
  EXPECT_EQ(window.at(0x10) | window.at(0x30), 0u);
}

ULMEX_TEST(Pmgr, StatesReadBackByTheirHardwareValues) {
  Window window;
  ULX_device* pmgr = &window.pmgr;
  const struct {
    uint32_t actual;
    uint32_t state;
    ULX_status status;
  } kCases[] = {
      {0x0, 0, ULX_ST_OK}, {0x4, 1, ULX_ST_OK}, {0xF, 2, ULX_ST_OK}, {0x7, 3, ULX_ST_IO_ERROR}};
  for (const auto& [actual, expected, status] : kCases) {
    window.at(0x10) = actual << 4 | actual << 16;
    uint32_t state = 99;
    EXPECT_EQ(ULX_pmgr_get_ps(pmgr, kFull, &state), status);
    EXPECT_EQ(state, expected);
    state = 99;
    EXPECT_EQ(ULX_pmgr_get_ps2(pmgr, kFull, &state), status);
    EXPECT_EQ(state, expected);
  }
  EXPECT_EQ(ULX_pmgr_set_ps2(pmgr, kFull, 1), ULX_ST_OK);
  EXPECT_EQ(window.at(0x10) >> 16 & 0xF, 0x4u);
}

ULMEX_TEST(Pmgr, SettersKeepTheStickyFlagsAndTheirNeighbours) {
  Window window;
  ULX_device* pmgr = &window.pmgr;
  window.at(0x10) = 0x300;  // both sticky flags set
  EXPECT_EQ(ULX_pmgr_set_flag28(pmgr, kFull, true), ULX_ST_OK);
  EXPECT_EQ(window.at(0x10), 0x1000'0000u);  // writing them as 1 would clear them

  window.at(0x10) = 0;
  bool set = true;
  EXPECT_EQ(ULX_pmgr_status8(pmgr, kFull, &set, true), ULX_ST_OK);
  EXPECT_FALSE(set);
  EXPECT_EQ(window.at(0x10), 0u);
  window.at(0x10) = 0x100;
  EXPECT_EQ(ULX_pmgr_status8(pmgr, kFull, &set, false), ULX_ST_OK);
  EXPECT_TRUE(set);

  window.at(0x20) = 0x1234;
  EXPECT_EQ(ULX_pmgr_set_aux_field(pmgr, kFull, 7), ULX_ST_OK);
  EXPECT_EQ(window.at(0x20), 0x3000'1234u);
  window.at(0x30) = 0x8000'0001;
  EXPECT_EQ(ULX_pmgr_set_clock_select(pmgr, kFull, 0xA), ULX_ST_OK);
  EXPECT_EQ(ULX_pmgr_set_clock_divider(pmgr, kFull, 0x3F), ULX_ST_OK);
  EXPECT_EQ(window.at(0x30), 0x8A00'001Fu);
  uint32_t divider = 0;
  EXPECT_EQ(ULX_pmgr_get_clock_divider(pmgr, kFull, &divider), ULX_ST_OK);
  EXPECT_EQ(divider, 0x1Fu);
}

}  // namespace
}  // namespace ulmex::testing
