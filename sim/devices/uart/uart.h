#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"

namespace sim {

/// irisk's UART, clocked by the timebase. Characters take ten bit times in each direction, at the
/// rate that the firmware has programmed. A character that meets a full FIFO is lost: on reception
/// that raises the error interrupt, and on transmission it fails the run.
class Uart : public RegisterFile {
 public:
  explicit Uart(Clock& clock);

  Signal receive_interrupt;
  Signal transmit_interrupt;
  Signal error_interrupt;

  /// Everything that has left the transmitter; and each line of it, as it is completed.
  const std::string& output() const { return output_; }
  std::function<void(std::string_view line)> on_line;
  /// Starts sending `text` to the firmware.
  void Send(std::string_view text);

  /// Makes the line that many times faster, since a core that polls costs real time.
  unsigned speed_up = 1;

 private:
  Time CharacterTime() const;
  void Transmit(char character);
  void FinishTransmission();
  void Receive(char character);
  uint32_t TakeReceived();
  void Flag(uint32_t interrupts);
  void UpdateLines();

  std::deque<char> transmit_fifo_;
  std::deque<char> receive_fifo_;
  std::deque<char> incoming_;
  uint32_t flagged_ = 0;  // the interrupt bits of the status register
  std::string output_;
  size_t line_start_ = 0;
  Timer transmitter_;
  Timer receiver_;
};

}  // namespace sim
