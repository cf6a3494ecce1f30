// The SPMI block: command queues, each with a request FIFO, a response FIFO and nine banks of
// interrupts.
#pragma once

#include "base/registers.h"

namespace ulmex::spmi {

inline constexpr unsigned kBanks = 9;
inline constexpr unsigned kOwnBank = 6;  // the block's own interrupts; the others are the slaves'
inline constexpr uint32_t kDoneBit = 1;

struct Queue {
  /// This one's FIFOs and status lie apart from the others'.
  static constexpr uint32_t kSpecial = 6;

  constexpr uint64_t block() const { return index == kSpecial ? 0xc00 : 0x400 + 0x100 * index; }

  constexpr base::Register32 reset() const { return base::Register32{0x008}[index]; }
  constexpr base::Register32 status() const { return {block()}; }
  constexpr base::Register32 request() const { return {block() + 4}; }
  constexpr base::Register32 response() const { return {block() + 8}; }
  constexpr base::Register32 interrupt_enable(unsigned bank) const {
    return base::Register32{0x420}.At(index, 0x100)[bank];
  }
  /// Cleared by writing 1.
  constexpr base::Register32 interrupt_status(unsigned bank) const {
    return base::Register32{block() + (index == kSpecial ? 0x40 : 0x60)}[bank];
  }
  constexpr unsigned done_bank() const { return index == kSpecial ? 0 : kOwnBank; }
  constexpr base::Register32 debug_state() const { return base::Register32{0x1000}[index]; }

  uint32_t index;
};

inline constexpr base::Register32 kGeneral{0x050};
inline constexpr base::Register32 kDebugCounters{0xe00};
inline constexpr base::Register32 kDebugBusState{0x1010};
inline constexpr base::Register32 kDebugSelect{0x1020};
inline constexpr base::Register32 kDebugData{0x1024};

namespace debug_select {
inline constexpr uint32_t kResponseFifo = 0x100;  // or-ed with the queue
inline constexpr uint32_t kBusFifo = 0x104;
inline constexpr base::Field kEntry{.shift = 16, .width = 6};
}  // namespace debug_select

namespace queue_status {
inline constexpr uint32_t kRequestsEmpty = base::Bit(8);
inline constexpr uint32_t kResponsesEmpty = base::Bit(24);
inline constexpr uint32_t kIdle = kRequestsEmpty | kResponsesEmpty;
}  // namespace queue_status

/// The bus's command codes. An extended command adds its byte count less one.
enum Code : uint8_t {
  kExtendedWrite = 0x00,
  kWakeup = 0x13,
  kExtendedRead = 0x20,
  kExtendedWriteLong = 0x30,
  kExtendedReadLong = 0x38,
  kRegisterWrite = 0x40,
  kRegisterRead = 0x60,
  kRegister0Write = 0x80,
};

/// An extended write is followed by its bytes, four to a word.
namespace request {
inline constexpr base::Field kCode{.shift = 0, .width = 8};
inline constexpr base::Field kSlave{.shift = 8, .width = 4};
inline constexpr base::Field kPriority{.shift = 14};
inline constexpr base::Field kLast{.shift = 15};
inline constexpr base::Field kAddress{.shift = 16, .width = 16};
// In a register write.
inline constexpr base::Field kShortAddress{.shift = 16, .width = 8};
inline constexpr base::Field kData{.shift = 24, .width = 8};
}  // namespace request

/// A read's response is followed by its bytes, four to a word.
namespace response {
inline constexpr base::Field kEcho{.shift = 0, .width = 12};
inline constexpr base::Field kAcknowledged{.shift = 15};
inline constexpr base::Field kByteChecks{.shift = 16, .width = 16};
}  // namespace response

}  // namespace ulmex::spmi
