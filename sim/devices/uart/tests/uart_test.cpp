/*
 * Drives the UART model through its registers on a simulated clock and checks its interrupt lines.
 * One test latches each source while its enable is off, then enables, acknowledges and drains it.
 * The other checks the exact moment of the receive timeout when bytes are left unread, and its
 * silence once they are gone. Both reuse one device across their loops, so each pass must leave
 * the receive FIFO empty for the next.
 */
#include "sim/devices/uart/uart.h"

#include <gtest/gtest.h>

#include "ulmex/abi/uart_registers.h"

namespace sim {
namespace {

using namespace ulmex::uart;

// 115,200 baud from 24 MHz: four samples a bit, 52 clocks each, ten bits a byte.
constexpr uint32_t kClockHz = 24'000'000;
constexpr uint32_t kDivider = 0xC0033;
constexpr Time kByte = 10 * 4 * 52 * kTick;
constexpr uint32_t kModes = kReceiveMode(kModeProgrammed) | kTransmitMode(kModeProgrammed);

class UartTest : public testing::Test {
 protected:
  UartTest() {
    Write(kBaudDivider, kDivider);
    Write(kLineControl, kEightBits);
    Write(kFifoControl, kFifoEnable);
  }

  void Write(base::Register32 reg, uint32_t value) { uart_.Write(reg.offset, 4, value); }
  uint32_t Read(base::Register32 reg) { return uart_.Read(reg.offset, 4); }
  void Wait(Time time) { clock_.AdvanceTo(clock_.Now() + time); }
  /// The raised lines, as receive, transmit, error.
  std::string Lines() {
    return std::string{uart_.receive_interrupt.IsRaised() ? 'r' : '-',
                       uart_.transmit_interrupt.IsRaised() ? 't' : '-',
                       uart_.error_interrupt.IsRaised() ? 'e' : '-'};
  }

  // The UART's timers run on this clock, so it is declared, and thus constructed, first.
  Clock clock_;
  Uart uart_{clock_, kClockHz};
};

TEST_F(UartTest, EachSourceRaisesItsOwnLineAndTheCombinedOne) {
  const struct {
    const char* source;
    uint32_t enable;
    std::string_view received;
    bool transmits;
    uint32_t errors;
    const char* lines;
  } kCases[] = {
      {"receive", kReceiveEnable, "abcd", false, 0, "r--"},
      {"timeout", kTimeoutEnables, "a", false, 0, "r--"},
      {"transmit", kTransmitEnable, "", true, 0, "-t-"},
      {"error", kErrorEnable, "", false, kParityError, "--e"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.source);
    Write(kStatus, Read(kStatus));
    Write(kControl, kModes);
    uart_.Receive(row.received);
    if (row.transmits) {
      Write(kTransmitData, 'x');
    }
    if (row.errors != 0) {
      uart_.InjectErrors(row.errors);
    }
    // Covers the slowest rows: "abcd" needs four byte times, and "a" needs one plus three idle
    // ones. The events latch while the enables are off, so no line may rise yet.
    Wait(5 * kByte);
    EXPECT_EQ(Lines(), "---");
    EXPECT_FALSE(uart_.interrupt.IsRaised());

    Write(kControl, kModes | row.enable);
    EXPECT_EQ(Lines(), row.lines);
    EXPECT_TRUE(uart_.interrupt.IsRaised());

    // Acknowledged, every line falls together.
    Write(kStatus, Read(kStatus));
    EXPECT_EQ(Lines(), "---");
    EXPECT_FALSE(uart_.interrupt.IsRaised());
    // Reading the error status clears it, and the drain keeps leftover bytes from counting towards
    // the next row.
    Read(kErrorStatus);
    while ((Read(kStatus) & kReceiveReady) != 0) {
      Read(kReceiveData);
    }
  }
}

TEST_F(UartTest, ReenablingTheTimeoutReportsBytesLeftBehind) {
  // irisk's driver toggles only the timeout itself; Ulmex's toggles its interrupt enables too.
  for (const uint32_t toggled : {kReceiveTimeoutEnable, kTimeoutEnables}) {
    SCOPED_TRACE(toggled);
    const uint32_t control = kModes | kTimeoutEnables;
    Write(kControl, control);
    uart_.Receive("ab");
    // The second byte lands after two byte times and the timeout follows three later; the extra 1
    // steps past that moment.
    Wait(2 * kByte + 3 * kByte + 1);
    ASSERT_TRUE(uart_.interrupt.IsRaised());
    Write(kStatus, kTimeoutInterrupt);
    Wait(10 * kByte);
    EXPECT_FALSE(uart_.interrupt.IsRaised()) << "the timeout repeats by itself";

    // Only an off-to-on change of the timeout enable restarts the count, hence two writes.
    Write(kControl, control & ~toggled);
    Write(kControl, control);
    Wait(3 * kByte - 1);
    EXPECT_FALSE(uart_.interrupt.IsRaised());
    Wait(1);
    EXPECT_TRUE(uart_.interrupt.IsRaised());
    Write(kStatus, kTimeoutInterrupt);

    EXPECT_EQ(Read(kReceiveData), 'a');
    EXPECT_EQ(Read(kReceiveData), 'b');
    EXPECT_EQ(Read(kReceiveData), 0u) << "an empty FIFO reads as 0";
    // With the FIFO drained, the same toggle starts no count.
    Write(kControl, control & ~toggled);
    Write(kControl, control);
    Wait(10 * kByte);
    EXPECT_FALSE(uart_.interrupt.IsRaised());
  }
}

}  // namespace
}  // namespace sim
