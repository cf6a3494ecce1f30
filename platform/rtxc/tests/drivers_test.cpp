// The interrupt manager and the UART driver, on the simulator's models.

#include <gmock/gmock.h>

#include "arch/cpu.h"
#include "platform/abi/mailbox_registers.h"
#include "platform/rtxc/CPlatformISRManager.h"
#include "platform/rtxc/CSerialHx.h"
#include "platform/rtxc/registers/isp_timers.h"
#include "platform/rtxc/registers/uart.h"
#include "platform/rtxc/sBoard.h"
#include "sim/devices/event_controller/event_controller.h"
#include "sim/devices/uart/uart.h"
#include "sim/native/native_machine.h"

namespace vrm {
namespace {

using testing::ElementsAre;

// Wires the models together for the tests. The manager is an optional so that it can be
// constructed after the models are mapped; being declared after them, it is also destroyed before
// them.
class Drivers : public testing::Test {
 protected:
  static constexpr int kTx = 20, kRx = 21, kError = 22;
  static constexpr uint64_t kDevicePage = 0x4000;

  Drivers() {
    // The models lie where the configured board says.
    machine_.bus.Map(kBoard.interruptController, sim::EventController::kBytes, controller_);
    machine_.bus.Map(kBoard.mailboxBlock, kDevicePage, mailbox_);
    machine_.bus.Map(kBoard.pinConfiguration, kDevicePage, pins_);
    machine_.bus.Map(kBoard.uart, kDevicePage, uart_);
    // The last test passes these same three line numbers to CSerialHx; they have to agree for its
    // interrupts to arrive.
    uart_.transmit_interrupt.Connect(controller_.lines[kTx]);
    uart_.receive_interrupt.Connect(controller_.lines[kRx]);
    uart_.error_interrupt.Connect(controller_.lines[kError]);
    manager_.emplace("ISRManager", nullptr);
  }

  sim::Signal& Source(int number) {
    return number >= kFirstMailboxInterrupt ? controller_.mailboxes[number - kFirstMailboxInterrupt]
                                            : controller_.lines[number];
  }

  /// The handlers note their numbers and lower their lines.
  void Listen(std::initializer_list<int> numbers) {
    for (const int number : numbers) {
      manager_->Register(
          number,
          +[](void* test, int interrupt) {
            static_cast<Drivers*>(test)->served_.push_back(interrupt);
            // The lines are level-triggered: one left raised would be pending again as soon as the
            // manager unmasks it.
            static_cast<Drivers*>(test)->Source(interrupt).Lower();
            return 1;
          },
          this);
      manager_->Unmask(number);
    }
  }

  // Raises all the sources before the single service call, so the result shows the order in which
  // the manager serves them, not the order of the arguments.
  std::vector<int> Raise(std::initializer_list<int> numbers) {
    for (const int number : numbers) {
      Source(number).Raise();
    }
    manager_->ServiceRoutine();
    return std::exchange(served_, {});
  }

  /// Serves interrupts for as long as that many characters take.
  void RunForCharacters(int count) {
    for (int i = 0; i < count; ++i) {
      // A character is ten bits, which take 86.8 microseconds at 115200 baud, so each step of 90
      // covers one.
      machine_.Advance(90 * sim::kMicrosecond);
      manager_->ServiceRoutine();
    }
  }

  sim::NativeMachine machine_;
  sim::EventController controller_;
  sim::RegisterFile mailbox_, pins_;
  sim::Uart uart_{machine_.clock, 24'000'000};
  std::optional<CPlatformISRManager> manager_;
  std::vector<int> served_;
};

TEST_F(Drivers, EventsReachTheirHandlersAndAreUnmaskedAgain) {
  Listen({5, 7, 10, 11, 37, 103, 107, 110});
  // Reading an event masks its source, so the second round passes only if the first one unmasked
  // everything it served.
  for (int round = 0; round < 2; ++round) {
    EXPECT_THAT(Raise({37, 103, 107, 110}), ElementsAre(107, 110, 37, 103));

    mailbox_.Set(mailbox_block::kToTarget, 0b1010);
    EXPECT_THAT(Raise({7}), ElementsAre(5, 7));

    // Timer 2 has status 1, below kInterrupting, so handler 10 must stay silent. Timer 3 has
    // status 3 and is reported as 11.
    mailbox_.Set(isp_timers::InterruptStatus(2), 1);
    mailbox_.Set(isp_timers::InterruptStatus(3), 3);
    EXPECT_THAT(Raise({11}), ElementsAre(11));
  }
}

TEST_F(Drivers, MasksSurviveALossOfPower) {
  Listen({3, 37, 70});
  // Of these numbers only 37 has a handler here. The other calls must leave the masks of 3 and 70
  // as they are.
  for (const int number : {37, 104, 111, -1}) {
    manager_->Mask(number);
  }
  // The masks have to be saved while the controller still has them. Init(true) then brings them
  // back: 37 is raised below but must not be served.
  manager_->SaveIntMask();
  controller_.LosePower();
  manager_->Init(true);
  EXPECT_THAT(Raise({3, 37, 70}), ElementsAre(3, 70));
}

TEST_F(Drivers, TheExternalPinIsSetUpOnlyForItsOwnInterrupt) {
  // Offset 0x14 is the sixth pin register, index 5, which is the pin chosen by SetExtIntSource(5).
  // Interrupt 14 changes it and 13 does not.
  const auto pin = [this] { return pins_.Get(base::Register32{0x14}); };
  const auto mode = [](int number) { return static_cast<eExternalInterruptTriggerMode>(number); };
  manager_->SetExtIntSource(5);
  manager_->SetExtIntMode(13, mode(2));
  EXPECT_EQ(pin(), 0u);
  // Each word is the enable bit 0x200 plus the trigger field in bits 7 and 8: mode 0 gives trigger
  // 2, so 0x300. The unknown mode 9 gives the same word as mode 1.
  for (const auto& [number, word] :
       {std::pair{0, 0x300u}, {1, 0x200u}, {9, 0x200u}, {3, 0x280u}, {2, 0x380u}}) {
    manager_->SetExtIntMode(14, mode(number));
    EXPECT_EQ(pin(), word);
  }
  // Masking drops only the enable bit: 0x380 from mode 2 becomes 0x180, with the trigger kept.
  manager_->ExtIntMask(14);
  EXPECT_EQ(pin(), 0x180u);
}

TEST_F(Drivers, PolledUartRunsAtItsBaudRate) {
  CSerialHx serial("UART", nullptr, kBoard.uart);
  serial.Init(24'000'000, 115'200);
  EXPECT_EQ(uart_.Get(uart::kUBRDIV), 0xC0033u);
  EXPECT_EQ(uart_.Get(uart::kUCON), 0x405u);
  EXPECT_EQ(serial.GetAvailableChar(), 0);

  EXPECT_EQ(serial.Write("hello", 5), 5u);
  uart_.Receive("abc");
  char text[4] = {};
  EXPECT_EQ(serial.Read(text, 3), 3u);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(uart_.output(), "hello");
  // Seven characters of ten bits take about 608 microseconds; the check allows 20 either way.
  EXPECT_NEAR(sim::ToSeconds(machine_.clock.Now()), 7 * 10 / 115'200.0, 20e-6);
}

TEST_F(Drivers, InterruptDrivenUartLosesNothingWhileItsRingIsFull) {
  CSerialHx serial("UART", nullptr, kBoard.uart, kTx, kRx, kError);
  serial.Init(24'000'000, 115'200);
  // No time passes between these writes, so the 16-character FIFO takes 12, then 4 of the 8, then
  // nothing. Write returns the count it accepted instead of waiting.
  EXPECT_EQ(serial.Write("123456789012", 12), 12u);
  EXPECT_EQ(serial.Write("abcdefgh", 8), 4u);
  EXPECT_EQ(serial.Write("x", 1), 0u);

  std::string sent;
  for (int i = 0; i < 2047 + 16; ++i) {
    // The pattern's period of 23 shares no factor with 16 or 2048, so a lost or repeated block of
    // such a size would show in the comparison.
    sent += static_cast<char>('a' + i % 23);
  }
  uart_.Receive(sent);
  RunForCharacters(sent.size());
  std::string got(3000, 0);
  // The ring gives up its 2047 characters; the last 16 are still waiting in the UART's FIFO.
  EXPECT_EQ(serial.Read(got.data(), got.size()), 2047u);
  // The read enables the receive timeout afresh, which then waits three idle characters.
  RunForCharacters(4);
  EXPECT_EQ(serial.Read(got.data() + 2047, 100), 16u);
  // The buffer was filled with zeros, so the C string ends after the 2063 characters that were
  // read.
  EXPECT_EQ(got.c_str(), sent);
  EXPECT_EQ(uart_.output(), "123456789012abcd");
}

}  // namespace
}  // namespace vrm
