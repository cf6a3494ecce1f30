// The direct I2C controller against a model of the master block and a chip on its bus: transfers
// that read and write, slots that are cancelled, refused, stalled, due together or periodic.

#include "lumo/sensors/i2c/i2c_controller.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "lumo/sensors/i2c/i2c_registers.h"
#include "sim/devices/lumo_i2c/lumo_i2c.h"
#include "ulmex/kernel/timebase.h"
#include "ulmex/testing/ulmex_test.h"

namespace lumo {

// The power log's stand-in for the sensor hub's assertion, which this test does not link.
void Kalp_assert_fail(const char* file, int line, uint64_t) {
  ADD_FAILURE() << file << ":" << line;
  std::abort();
}

namespace {

uint64_t Now() { return static_cast<uint64_t>(ULX_timebase_get_time()); }

using namespace i2c::command;
using ulmex::testing::InterruptLine;
using ulmex::testing::Machine;

constexpr uint64_t kBase = 0x9100'0000;
constexpr uint32_t kLine = 40;
constexpr uint8_t kChip = 0x1E;

/// A chip whose first written byte sets the register pointer, which steps after every byte.
struct Chip : sim::I2cTarget {
  bool Start(bool read) override {
    first = !read;
    return true;
  }
  bool WriteByte(uint8_t byte) override {
    if (first) {
      pointer = byte;
      first = false;
    } else {
      registers[pointer++] = byte;
    }
    return true;
  }
  uint8_t ReadByte() override { return registers[pointer++]; }

  std::array<uint8_t, 256> registers{};
  uint8_t pointer = 0;
  bool first = false;
};

struct Bench {
  Bench() {
    for (size_t i = 0; i < chip.registers.size(); ++i) {
      chip.registers[i] = static_cast<uint8_t>(0xA0 ^ i);
    }
    master.Attach(kChip, chip);
    Machine().bus.Map(kBase, i2c::kWindowSize, master);
    master.interrupt.Connect(InterruptLine(kLine));
  }

  KalpStatus init(uint32_t options = 0) { return controller.init(options); }

  /// The words that went out for one slot's program, in their order.
  std::vector<uint32_t> Sent() const { return {master.sent().begin(), master.sent().end()}; }

  Chip chip;
  sim::LumoI2cMaster master{Machine().clock};
  I2CController controller{{.base = kBase, .line = kLine}};
};

constexpr uint32_t kAddressWrite = kStart | kChip << 1;
constexpr uint32_t kAddressRead = kStart | kChip << 1 | kReadAddress;

// Register 0x10, then six bytes from there.
constexpr uint32_t kReadSix[] = {kAddressWrite, 0x10, kAddressRead, kRead | kStop | 6};
constexpr I2CController::Program kReadSixProgram{kReadSix, std::size(kReadSix)};
constexpr uint32_t kWriteTwo[] = {kAddressWrite, 0x40, 0x11, 0x22 | kStop};
constexpr I2CController::Program kWriteTwoProgram{kWriteTwo, std::size(kWriteTwo)};

ULMEX_TEST(I2CController, ReadsAndWritesTheChipAndPowersDownAfter) {
  Bench bench;
  ASSERT_EQ(bench.init(), KALP_ST_OK);
  I2CController& controller = bench.controller;
  std::array<uint8_t, 6> data{};
  ASSERT_EQ(controller.submit(2, {.program = &kReadSixProgram, .destination = data.data()}),
            KALP_ST_OK);
  EXPECT_EQ(controller.wait(2, 50'000), KALP_ST_OK);
  for (size_t i = 0; i < data.size(); ++i) {
    EXPECT_EQ(data[i], 0xA0 ^ (0x10 + i)) << i;
  }
  ASSERT_EQ(controller.submit(2, {.program = &kWriteTwoProgram}), KALP_ST_OK);
  EXPECT_EQ(controller.wait(2, 50'000), KALP_ST_OK);
  EXPECT_EQ(bench.chip.registers[0x40], 0x11);
  EXPECT_EQ(bench.chip.registers[0x41], 0x22);
  EXPECT_EQ(controller.slot(2).state, I2CController::kFinished);

  EXPECT_EQ(bench.Sent(),
            std::vector<uint32_t>({kAddressWrite, 0x10, kAddressRead, kRead | kStop | 6,
                                   kAddressWrite, 0x40, 0x11, 0x22 | kStop}));
  EXPECT_EQ(controller.counter(I2CController::kTransfers), 2u);
  EXPECT_EQ(controller.counter(I2CController::kSuccesses), 2u);
  EXPECT_EQ(controller.counter(I2CController::kBytes), 3u + 6u + 4u);
  ULX_scheduler_pause(1000);
  EXPECT_FALSE(controller.powered());
}

// Slot 0 holds the bus while slot 1 is cancelled; slot 1's words never go out.
ULMEX_TEST(I2CController, ASlotCancelledWhilePendingNeverTouchesTheBus) {
  Bench bench;
  ASSERT_EQ(bench.init(), KALP_ST_OK);
  I2CController& controller = bench.controller;
  std::array<uint8_t, 6> data{};
  ASSERT_EQ(controller.submit(0, {.program = &kReadSixProgram, .destination = data.data()}),
            KALP_ST_OK);
  ASSERT_EQ(controller.submit(1, {.program = &kWriteTwoProgram}), KALP_ST_OK);
  controller.cancel(1);
  EXPECT_EQ(controller.wait(1, 50'000), KALP_ST_CANCELLED);
  EXPECT_EQ(controller.wait(0, 50'000), KALP_ST_OK);
  EXPECT_EQ(controller.slot(1).state, I2CController::kCancelled);
  EXPECT_EQ(bench.Sent().size(), std::size(kReadSix));
  EXPECT_EQ(bench.chip.registers[0x40], 0xA0 ^ 0x40);
  EXPECT_EQ(controller.counter(I2CController::kCancels), 1u);
}

// Each failure is told apart and counted; the block is clean for the next transfer.
ULMEX_TEST(I2CController, RefusalsAndLostArbitrationAreClassifiedAndTheNextTransferWorks) {
  Bench bench;
  ASSERT_EQ(bench.init(), KALP_ST_OK);
  I2CController& controller = bench.controller;
  std::array<uint8_t, 6> data{};
  const I2CController::Transfer read{.program = &kReadSixProgram, .destination = data.data()};

  bench.master.addresses_to_refuse = 1;
  ASSERT_EQ(controller.submit(0, read), KALP_ST_OK);
  EXPECT_EQ(controller.wait(0, 50'000), kI2cNoAcknowledge);
  EXPECT_EQ(data, (std::array<uint8_t, 6>{}));

  bench.master.arbitrations_to_lose = 1;
  ASSERT_EQ(controller.submit(0, read), KALP_ST_OK);
  EXPECT_EQ(controller.wait(0, 50'000), kI2cBusError);

  ASSERT_EQ(controller.submit(0, read), KALP_ST_OK);
  EXPECT_EQ(controller.wait(0, 50'000), KALP_ST_OK);
  EXPECT_EQ(data[0], 0xA0 ^ 0x10);
  EXPECT_EQ(controller.counter(I2CController::kNoAcknowledges), 1u);
  EXPECT_EQ(controller.counter(I2CController::kBusErrors), 1u);
  EXPECT_EQ(controller.counter(I2CController::kFailures), 2u);
  EXPECT_EQ(controller.counter(I2CController::kSuccesses), 1u);
}

// A read whose bytes never come ends by the watchdog, and fails on its counts.
ULMEX_TEST(I2CController, AStalledReadEndsByTheWatchdogAfterTenMilliseconds) {
  Bench bench;
  ASSERT_EQ(bench.init(), KALP_ST_OK);
  I2CController& controller = bench.controller;
  std::array<uint8_t, 6> data{};
  bench.master.stalled = true;
  const uint64_t start = Now();
  ASSERT_EQ(controller.submit(0, {.program = &kReadSixProgram, .destination = data.data()}),
            KALP_ST_OK);
  EXPECT_EQ(controller.wait(0, 50'000), kI2cCountMismatch);
  const uint64_t took = Now() - start;
  EXPECT_GE(took, I2CController::kWatchdogUs);
  EXPECT_LT(took, I2CController::kWatchdogUs + 1000);
  EXPECT_EQ(controller.counter(I2CController::kTimeouts), 1u);
  EXPECT_EQ(controller.slot(0).timedOut, 1);

  bench.master.stalled = false;
  ASSERT_EQ(controller.submit(0, {.program = &kReadSixProgram, .destination = data.data()}),
            KALP_ST_OK);
  EXPECT_EQ(controller.wait(0, 50'000), KALP_ST_OK);
}

TEST(I2CControllerDeath, ATimeoutStopsTheFirmwareWhenAskedTo) {
  ULMEX_EXPECT_ABORT(
      {
        Bench bench;
        bench.init(I2CController::kStopOnTimeout);
        bench.master.stalled = true;
        bench.controller.submit(0, {.program = &kWriteTwoProgram});
        bench.controller.wait(0, 50'000);
      },
      "unexpected i2c timeout");
}

// Slots that fall due together go in index order; a periodic one comes back a period after it
// finished; a pause word delays the segment after it.
ULMEX_TEST(I2CController, SlotsDueTogetherRunInIndexOrderAndPeriodsAndPausesAreKept) {
  Bench bench;
  ASSERT_EQ(bench.init(), KALP_ST_OK);
  I2CController& controller = bench.controller;
  const uint64_t due = Now() + 5000;
  std::array<uint8_t, 6> data{};
  ASSERT_EQ(controller.submit(3, {.program = &kWriteTwoProgram, .dueAt = due}), KALP_ST_OK);
  ASSERT_EQ(
      controller.submit(1, {.program = &kReadSixProgram, .destination = data.data(), .dueAt = due}),
      KALP_ST_OK);
  EXPECT_EQ(controller.wait(3, 50'000), KALP_ST_OK);
  EXPECT_GE(controller.slot(1).completedAt, due);
  EXPECT_LT(controller.slot(1).completedAt, controller.slot(3).completedAt);
  EXPECT_EQ(bench.Sent().front(), kAddressWrite);
  EXPECT_EQ(bench.Sent()[3], kRead | kStop | 6);

  // Two writes 2 ms apart, every 20 ms.
  static constexpr uint32_t kPaused[] = {kAddressWrite, 0x50, 0x01 | kStop, 0x01000000 | 2000,
                                         kAddressWrite, 0x51, 0x02 | kStop};
  static constexpr I2CController::Program kPausedProgram{kPaused, std::size(kPaused)};
  ASSERT_EQ(controller.submit(5, {.program = &kPausedProgram, .periodUs = 20'000}), KALP_ST_OK);
  ASSERT_EQ(controller.wait(5, 50'000), KALP_ST_OK);
  const uint64_t first = controller.slot(5).completedAt;
  ASSERT_EQ(controller.wait(5, 50'000), KALP_ST_OK);
  const uint64_t second = controller.slot(5).completedAt;
  // Each run is its two segments, the pause between them, and the words' own time.
  EXPECT_GE(second - first, 20'000u + 2000u);
  EXPECT_LT(second - first, 20'000u + 2000u + 500u);
  EXPECT_EQ(bench.chip.registers[0x51], 0x02);
  controller.cancel(5);
  EXPECT_EQ(controller.wait(5, 50'000), KALP_ST_CANCELLED);
  EXPECT_EQ(controller.slot(5).state, I2CController::kCancelled);
  const size_t sent = bench.Sent().size();
  ULX_scheduler_pause(50'000);
  EXPECT_EQ(bench.Sent().size(), sent);
}

}  // namespace
}  // namespace lumo
