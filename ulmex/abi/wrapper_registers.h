// The registers around a coprocessor's core. The wrapper block holds its configuration, the
// interrupt controller and the mailbox; the Corvo block controls the core itself.
#pragma once

#include <cstdint>

#include "base/registers.h"

namespace ulmex {

namespace wrapper {

inline constexpr uint64_t kMailboxOffset = 0x4000;
inline constexpr uint64_t kApMailboxOffset = 0x8000;  // the host's view of the same mailbox

inline constexpr base::Register32 kConfiguration{0x40};
inline constexpr base::Field kEnable{.shift = 0};
inline constexpr base::Field kValueA{.shift = 8, .width = 8};
inline constexpr base::Field kValueB{.shift = 16, .width = 4};

inline constexpr base::Register32 kSecondEnable{0x80};

inline constexpr base::Register32 kPower{0x400};
inline constexpr base::Field kPowerBit{.shift = 10};

inline constexpr base::Register32 kGlobalControl{0x80C};
inline constexpr uint32_t kGlobalControlAwake = base::Bit(0) | base::Bit(29) | base::Bit(30);

}  // namespace wrapper

/// The interrupt controller, in the wrapper block. Reading kAcknowledge masks the line it names.
namespace kic {

// An interrupt number.
inline constexpr base::Field kLine{.shift = 0, .width = 10};
inline constexpr base::Field kKind{.shift = 16, .width = 3};
enum class Kind : uint32_t { kExternal = 1, kWrapper = 4, kUnmaskable = 6, kTimer = 7 };

inline constexpr uint32_t kExternalLines = 128;
inline constexpr uint32_t kWrapperLines = 12;
inline constexpr uint32_t kTimerLines = 16;
inline constexpr uint32_t kLinesPerTimer = 8;
inline constexpr uint32_t kTimers = kTimerLines / kLinesPerTimer;
inline constexpr uint32_t kLinesPerWord = 32;
inline constexpr uint32_t kMaskWords = kExternalLines / kLinesPerWord;

constexpr uint32_t ExternalInterrupt(uint32_t line) { return kKind(Kind::kExternal) | kLine(line); }
constexpr uint32_t WrapperInterrupt(uint32_t line) { return kKind(Kind::kWrapper) | kLine(line); }
constexpr uint32_t TimerInterrupt(uint32_t line) { return kKind(Kind::kTimer) | kLine(line); }

inline constexpr base::Register32 kReset{0x808};
inline constexpr base::Register32 kAcknowledge{0x81C};  // 0 when nothing is pending

// kMaskWords of each.
inline constexpr base::Register32 kSoftwareSet{0x900};
inline constexpr base::Register32 kSoftwareClear{0x980};
inline constexpr base::Register32 kMaskSet{0xA00};  // reads back the mask
inline constexpr base::Register32 kMaskClear{0xA80};

// kTimers of each: the physical timer, then the virtual one.
inline constexpr base::Register32 kTimerRouting{0xC00};
inline constexpr base::Register32 kTimerMaskSet{0xC10};  // reads back the mask
inline constexpr base::Register32 kTimerMaskClear{0xC18};
inline constexpr uint32_t kTimerRoutingValue = 10;
inline constexpr uint32_t kTimerMaskBit = 2;

inline constexpr base::Register32 kCrashRequest{0xC0C};  // not 0 while the host raises the FIQ

}  // namespace kic

/// Two FIFOs of 128-bit entries. Number 0 is the inbox and number 1 the outbox; a wrapper with
/// more mailboxes numbers them on from there.
namespace mailbox {

inline constexpr uint64_t kWindowSize = 0x4000;
inline constexpr uint32_t kInbox = 0;
inline constexpr uint32_t kOutbox = 1;

inline constexpr base::Register32 kMaskSet{0x100};  // reads back the mask
inline constexpr base::Register32 kMaskClear{0x104};
inline constexpr uint32_t kInboxEmptyInterrupt = base::Bit(0);
inline constexpr uint32_t kInboxDataInterrupt = base::Bit(4);
inline constexpr uint32_t kOutboxEmptyInterrupt = base::Bit(8);
inline constexpr uint32_t kOutboxDataInterrupt = base::Bit(12);

constexpr uint32_t IndexedEmptyInterrupt(uint32_t index) { return base::Bit(12 + 4 * index); }
constexpr uint32_t IndexedDataInterrupt(uint32_t index) { return base::Bit(14 + 4 * index); }

constexpr base::Register32 Status(uint32_t fifo) { return base::Register32{0x108}[fifo]; }
inline constexpr uint32_t kEnabled = base::Bit(0);
inline constexpr uint32_t kFull = base::Bit(16);
inline constexpr uint32_t kEmpty = base::Bit(17);
inline constexpr uint32_t kOverflow = base::Bit(18);
inline constexpr uint32_t kUnderflow = base::Bit(19);

// Each is the payload's register, with the descriptor's after it. The second access moves the FIFO.
inline constexpr uint64_t kFifoStride = 0x20;
constexpr base::Register64 Push(uint32_t fifo) { return {0x800 + fifo * kFifoStride}; }
constexpr base::Register64 Pop(uint32_t fifo) { return {0x810 + fifo * kFifoStride}; }

// The descriptor.
inline constexpr base::Field64 kEndpoint{.shift = 0, .width = 32};
inline constexpr base::Field64 kEntriesBehind{.shift = 53, .width = 3};

// The interrupt controller's lines, the same on every coprocessor.
inline constexpr uint32_t kInboxDataLine = kic::WrapperInterrupt(0);
inline constexpr uint32_t kInboxEmptyLine = kic::WrapperInterrupt(1);
inline constexpr uint32_t kOutboxDataLine = kic::WrapperInterrupt(2);
inline constexpr uint32_t kOutboxEmptyLine = kic::WrapperInterrupt(3);
inline constexpr uint32_t kInboxOverflowLine = kic::ExternalInterrupt(0x65);
inline constexpr uint32_t kInboxUnderflowLine = kic::ExternalInterrupt(0x66);
inline constexpr uint32_t kOutboxOverflowLine = kic::ExternalInterrupt(0x67);
inline constexpr uint32_t kOutboxUnderflowLine = kic::ExternalInterrupt(0x68);

}  // namespace mailbox

namespace corvo {

/// The wrapper block follows it directly.
inline constexpr uint64_t kWindowSize = 0x400000;
inline constexpr uint64_t kRegistersSize = 0x160000;

inline constexpr base::Register32 kControlB{0x120008};
inline constexpr base::Register32 kControlA{0x120010};
inline constexpr base::Register64 kCacheErrors{0x140008};  // three: status, address, information
inline constexpr uint32_t kCacheErrorWords = 3;

inline constexpr base::Register64 kCoreControl{0x150000};
inline constexpr base::Field64 kStopped{.shift = 37};  // the core powers down at its next WFI
inline constexpr base::Field64 kRunControl{.shift = 44};

/// Registers that differ between the two families of core.
struct CoreFamily {
  base::Register64 class_register;
  base::Field64 class_bit;
  uint32_t error_count;
  base::Register64 errors[3];
};
inline constexpr CoreFamily kFirstFamily{{0x51838}, {20}, 3, {{0x52038}, {0x52058}, {0x52068}}};
inline constexpr CoreFamily kSecondFamily{{0x51C18}, {46}, 2, {{0x52138}, {0x52158}}};

}  // namespace corvo
}  // namespace ulmex
