// One of the ISP's two PIO DMA engines. It takes a command at a time from its registers into a
// queue of two, and for each walks a list of packets in memory (pio_packets.h), performing the
// register writes that they describe; under the readback command it reads instead. It can also copy
// a block of memory. A command that asks for notice, on finishing, steps the 6-bit completion count
// and raises the interrupt, which stays up until its status bit is written back.
//
// Registers, by byte offset:
//   0x04 interrupt status (write 1 to clear), bit 0: a command that asked for notice is done
//   0x08 interrupt enable
//   0x0C status: bits 0-5 the queue's free places (0 when it takes no command), bits 16-21 the
//        completion count
//   0x24 0x28 0x2C 0x30  the bases of window 0 (bank 0), window 1 (bank 1), the base-1 window and a
//        fourth, each an address shifted right by 4
//   0x34-0x40 four plain registers
//   0x44 0x48 the destination of a readback or copy, low and high word
//   0x4C 0x50 the packet list or the copy's source, low and high word
//   0x54 command: bit 0 start, 1 readback, 2 memory copy, 4 notify; bits 8-29 the length, in
//        words for a packet list and in bytes for a copy
//
// A readback writes, to its destination, the packet list as it ran: each header as it stands and,
// in place of each classic data word, the register that it names; a generic packet moves its words
// from its destination back to its source. Any other register is no register, and a packet that
// names an address outside the ISP's banks and the depth engine's windows, or memory that is not
// wired, fails the run.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"
#include "sim/devices/isp/pio_packets.h"

namespace sim {

class PioDma final : public Device {
 public:
  static constexpr uint64_t kRegisterBytes = 0x58;
  static constexpr uint32_t kQueueDepth = 2;
  /// From taking a command to its first word, and for each word that it moves.
  static constexpr Time kStartTime = kMicrosecond / 2;
  static constexpr Time kWordTime = kTick / 4;

  enum class Fault {
    kNone,
    kRefuse,  // the queue shows no free place
    kHang,    // commands are taken but never run
  };

  /// `number` is 0 or 1, and only names the engine in messages.
  PioDma(Clock& clock, Bus& bus, unsigned number);

  uint64_t Read(uint64_t offset, unsigned bytes) override;
  void Write(uint64_t offset, unsigned bytes, uint64_t value) override;

  void SetFault(Fault fault);
  /// Registers, queue and count back to 0, as at power-on.
  void LosePower();

  uint32_t completion_count() const { return completions_; }
  /// The commands that have run, since power-on.
  uint64_t commands_run() const { return commands_run_; }

  Signal interrupt;

 private:
  struct Command {
    uint64_t source;
    uint64_t destination;
    uint32_t word;
  };

  uint32_t& Stored(uint64_t offset, unsigned bytes, const char* access);
  uint32_t FreePlaces() const;
  void Take(uint32_t word);
  void StartNext();
  void Begin();
  void Finish();
  void UpdateLine();

  /// Both return the words that they moved.
  uint64_t RunList(const Command& command, uint32_t words, bool readback);
  uint64_t RunGeneric(const pio::GenericPacket& packet, bool readback, uint32_t at, uint64_t list);
  uint64_t Copy(const Command& command, uint32_t bytes);

  uint64_t WindowBase(pio::Window window) const;
  uint64_t RegisterAddress(pio::Window window, uint64_t offset, uint32_t at, uint64_t list) const;
  std::span<uint8_t> Memory(uint64_t address, uint64_t bytes, const char* what) const;

  Clock& clock_;
  Bus& bus_;
  unsigned number_;
  std::array<uint32_t, kRegisterBytes / 4> registers_{};
  uint32_t completions_ = 0;
  std::deque<Command> queue_;
  bool running_ = false;
  Fault fault_ = Fault::kNone;
  uint64_t commands_run_ = 0;
  Timer begin_;
  Timer finish_;
};

}  // namespace sim
