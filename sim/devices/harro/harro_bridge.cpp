/*
 * Models an I2C bridge whose two command FIFOs, HP and LP, share one bus. Bytes collect through
 * Push until Head finds a complete command; Kick then marks the bridge busy and starts a timer for
 * the command's time on the wire. When it expires, Finish parses the same bytes again, carries out
 * the transfer and calls Kick for the next one. Commands stay in their FIFO until they succeed,
 * and a failed one halts its FIFO until Control or a power loss releases it.
 */
#include "sim/devices/harro/harro_bridge.h"

namespace sim {
namespace {

// Registers, from the bridge's block.
constexpr uint8_t kControl = 0x00;     // 1 runs, 3 pauses
constexpr uint8_t kWatermarks = 0x01;  // LP command, HP command, LP read, HP read
constexpr uint8_t kConfig0 = 0x09, kConfig2 = 0x0B, kConfig6 = 0x0F;  // only in test mode
constexpr uint8_t kOccupancy = 0x11;                                  // LP, then HP
constexpr uint8_t kReadLevel = 0x13;                                  // LP, then HP
constexpr uint8_t kNackInfo0 = 0x15, kNackInfo1 = 0x16;
constexpr uint8_t kManualFifo = 0x17;
constexpr uint8_t kBusy = 0x19;
constexpr uint8_t kLastInterruptId = 0x1A;  // LP, then HP
constexpr uint8_t kLastCommand = 0x1C;
constexpr uint8_t kDone = 0x1D;  // LP, then HP
constexpr uint8_t kError0 = 0x1F, kError1 = 0x20;
constexpr uint8_t kWarnings = 0x21;                       // HPW, LPW, HPR, LPR
constexpr uint8_t kCommandFifo = 0xE0, kReadFifo = 0xE2;  // LP, then HP

constexpr uint8_t kRun = 1;
constexpr uint8_t kValid = 0x80;
constexpr uint8_t kHeaderMarker = 0x02;

// Vectors: each bridge has its own done and error vectors; the NACK vector is shared.
constexpr unsigned kNackVector = 21;
constexpr unsigned kHpDoneVector = 22, kErrorVector = 26, kLpDoneVector = 30;

// The timing registers' values at the three speeds; the chip comes up at 1 MHz.
struct Speed {
  uint32_t hz;
  std::array<uint8_t, 5> config;
};
constexpr Speed kSpeeds[] = {
    {100'000, {90, 90, 58, 59, 186}},
    {400'000, {21, 25, 22, 61, 102}},
    {1'000'000, {8, 10, 5, 55, 68}},
};

// A stop or start and the acknowledge after each byte, in bit times.
constexpr unsigned kFrameBits = 2;
constexpr unsigned kBitsPerByte = 9;

}  // namespace

HarroBridge::HarroBridge(Clock& clock, unsigned index, bool b0, Wiring wiring)
    : clock_(clock), index_(index), b0_(b0), wiring_(std::move(wiring)), timer_(clock, [this] {
        Finish();
      }) {
  LosePower();
}

// The hang flag isn't touched, so a hang set before the power loss still holds after it.
void HarroBridge::LosePower() {
  timer_.Cancel();
  busy_.reset();
  for (Fifo& fifo : fifos_) {
    fifo = {};
  }
  registers_.fill(0);
  const Speed& fastest = kSpeeds[std::size(kSpeeds) - 1];
  std::copy(fastest.config.begin(), fastest.config.end(), registers_.begin() + kConfig2);
}

// Recognises a speed by its first timing byte alone: 21 selects 400 kHz, 2.5 microseconds a bit.
Time HarroBridge::BitTime() const {
  for (const Speed& speed : kSpeeds) {
    if (registers_[kConfig2] == speed.config[0]) {
      return kSecond / speed.hz;
    }
  }
  return kSecond / 400'000;  // timing of our own making: treated as the middle speed
}

uint8_t HarroBridge::Read(uint8_t offset) {
  switch (offset) {
    case kOccupancy + kLp:
    case kOccupancy + kHp:
      return static_cast<uint8_t>(fifos_[offset - kOccupancy].commands.size());
    case kReadLevel + kLp:
    case kReadLevel + kHp:
      return static_cast<uint8_t>(fifos_[offset - kReadLevel].read.size());
    case kBusy:
      return busy_.has_value() ? 1 : 0;
    case kReadFifo + kLp:
    case kReadFifo + kHp: {
      std::deque<uint8_t>& read = fifos_[offset - kReadFifo].read;
      if (read.empty()) {
        return 0;
      }
      const uint8_t byte = read.front();
      read.pop_front();
      UpdateWarnings();
      return byte;
    }
    default:
      return registers_[offset];
  }
}

void HarroBridge::Write(uint8_t offset, uint8_t value) {
  switch (offset) {
    case kOccupancy + kLp:
    case kOccupancy + kHp:
    case kReadLevel + kLp:
    case kReadLevel + kHp:
    case kBusy:
    case kLastInterruptId + kLp:
    case kLastInterruptId + kHp:
    case kLastCommand:
    case kNackInfo0:
    case kNackInfo1:
      return;  // read only
    case kManualFifo:
      Control(value);
      return;
    case kCommandFifo + kLp:
    case kCommandFifo + kHp:
      Push(static_cast<Priority>(offset - kCommandFifo), value);
      return;
    default:
      break;
  }
  if (offset >= kConfig0 && offset <= kConfig6 && !wiring_.in_test_mode()) {
    clock_.Trace("harro", "bridge {}: I2C configuration {:#x} written outside test mode", index_,
                 offset);
    return;
  }
  // Error, done and warning flags take this path too, so firmware clears them by writing 0.
  registers_[offset] = value;
  if (offset == kControl) {
    Kick();
  }
}

bool HarroBridge::Repeats(uint8_t header, uint8_t count) const {
  return b0_ ? (count & 0x40) != 0 : (header & 0x04) != 0;
}

// Measures the first command without consuming it. Nullopt means that more bytes must come, zero
// bytes a malformed header; otherwise size and duration cover all segments chained by the repeat
// flag. A write segment with two data bytes takes 3 + 2 = 5 bytes and 2 + 9 * 3 = 29 bit times.
std::optional<HarroBridge::Command> HarroBridge::Head(const Fifo& fifo) const {
  const std::deque<uint8_t>& bytes = fifo.commands;
  Command command;
  unsigned bits = 0;
  size_t at = 0;
  while (true) {
    if (at + 3 > bytes.size()) {
      return std::nullopt;
    }
    const uint8_t header = bytes[at], count = bytes[at + 1], address = bytes[at + 2];
    if ((header & kHeaderMarker) == 0 || (!b0_ && (header & 0x08) != 0)) {
      return Command{};  // not a header: a command error
    }
    if (at == 0) {
      command.id = Id(header);
    }
    command.sync = command.sync || (header & 1) != 0;
    const size_t n = Count(count);
    bits += kFrameBits + kBitsPerByte * static_cast<unsigned>(1 + n);
    if ((address & 1) != 0) {  // a read ends the transaction
      at += 3;
      break;
    }
    if (at + 3 + n > bytes.size()) {
      return std::nullopt;
    }
    at += 3 + n;
    if (!Repeats(header, count)) {
      break;
    }
  }
  command.bytes = at;
  command.duration = bits * BitTime();
  return command;
}

void HarroBridge::Push(Priority priority, uint8_t byte) {
  Fifo& fifo = fifos_[priority];
  // A full FIFO loses the new byte, not an old one, and reports it in bit 0 for LP or bit 1 for
  // HP.
  if (fifo.commands.size() >= kCommandBytes[priority]) {
    registers_[kError0] |= static_cast<uint8_t>(1u << priority);
    wiring_.raise(kErrorVector + index_);
    return;
  }
  fifo.commands.push_back(byte);
  UpdateWarnings();
  Kick();
}

// HP goes first at each choice, but an LP command already on the bus isn't interrupted. An HP FIFO
// that is halted or holds an incomplete command doesn't hold up LP.
void HarroBridge::Kick() {
  if (busy_.has_value() || registers_[kControl] != kRun) {
    return;
  }
  for (const Priority priority : {kHp, kLp}) {
    Fifo& fifo = fifos_[priority];
    if (fifo.halted) {
      continue;
    }
    const std::optional<Command> head = Head(fifo);
    if (!head.has_value()) {
      continue;
    }
    // The malformed bytes stay at the head; the halt keeps them from being reported again at every
    // Kick.
    if (head->bytes == 0) {
      Halt(priority, static_cast<uint8_t>(1u << priority));
      continue;
    }
    busy_ = priority;
    if (!hung_) {
      timer_.Start(head->duration);
    }
    return;
  }
}

// Hanging doesn't stop a timer that already runs, so that command still completes. On release, a
// command that began during the hang finishes through a zero timer.
void HarroBridge::Hang(bool on) {
  hung_ = on;
  if (!on && busy_.has_value() && !timer_.IsRunning()) {
    timer_.Start(0);
  }
}

void HarroBridge::Finish() {
  const Priority priority = *busy_;
  busy_.reset();
  Fifo& fifo = fifos_[priority];
  const std::optional<Command> head = Head(fifo);
  if (head.has_value() && head->bytes > 0) {
    const uint8_t id = static_cast<uint8_t>(head->id & (b0_ ? 0x3F : 0x0F));
    if (Transact(priority)) {
      Drop(priority, head->bytes);
      ++fifo.completed;
      // Bit 7 carries the priority: HP command 5 is stored as 0x85.
      registers_[kLastCommand] = static_cast<uint8_t>(id | priority << 7);
      if (head->sync) {
        registers_[kLastInterruptId + priority] = id;
        registers_[kDone + priority] = 1;
        wiring_.raise((priority == kLp ? kLpDoneVector : kHpDoneVector) + index_);
      }
    } else {
      registers_[kNackInfo0] = kValid;
      registers_[kNackInfo1] = static_cast<uint8_t>(id | priority << 7);
      // The failed command is still at the head, so without the halt the Kick below would start it
      // again at once. Firmware chooses through Control whether to skip or retry it.
      fifo.halted = true;
      wiring_.nack_event();
      wiring_.raise(kNackVector);
    }
  }
  Kick();
}

// Relies on Head having found the command complete, since it indexes the bytes without checking.
// Every exit releases the bus; between chained segments it is kept, and the next address follows
// directly.
bool HarroBridge::Transact(Priority priority) {
  Fifo& fifo = fifos_[priority];
  const std::deque<uint8_t>& bytes = fifo.commands;
  size_t at = 0;
  while (true) {
    const uint8_t header = bytes[at], count = bytes[at + 1], address = bytes[at + 2];
    const size_t n = Count(count);
    if (!Address(address)) {
      ReleaseBus();
      return false;
    }
    if ((address & 1) != 0) {
      std::deque<uint8_t> data;
      ReadBytes(static_cast<unsigned>(n), data);
      ReleaseBus();
      for (const uint8_t byte : data) {
        // When the read FIFO is full the rest of the data is lost and bit 2 (LP) or 3 (HP) is set,
        // yet the command counts as completed.
        if (fifo.read.size() >= kReadBytes) {
          registers_[kError1] |= static_cast<uint8_t>(4u << priority);
          wiring_.raise(kErrorVector + index_);
          break;
        }
        fifo.read.push_back(byte);
      }
      UpdateWarnings();
      return true;
    }
    for (size_t i = 0; i < n; ++i) {
      if (!SendByte(bytes[at + 3 + i])) {
        ReleaseBus();
        return false;
      }
    }
    at += 3 + n;
    if (!Repeats(header, count)) {
      ReleaseBus();
      return true;
    }
  }
}

void HarroBridge::Halt(Priority priority, uint8_t error_bit) {
  fifos_[priority].halted = true;
  registers_[kError1] |= error_bit;
  wiring_.raise(kErrorVector + index_);
}

// Bits 4 and 6 pick the LP and HP command FIFOs; bits 5 and 7 empty their read FIFOs. In a picked
// FIFO, action 5 drops the first command, 0xD drops everything, and other values just lift the
// halt. So 0x15 skips a failed LP command and lets the next one run.
void HarroBridge::Control(uint8_t value) {
  const uint8_t action = value & 0x0F;
  for (const Priority priority : {kLp, kHp}) {
    Fifo& fifo = fifos_[priority];
    if ((value & (priority == kLp ? 0x10 : 0x40)) == 0) {
      continue;
    }
    // This precedes the drop, as a timer left running would make Finish work on whatever command
    // came to the head next.
    if (busy_ == priority) {  // the command on the bus is abandoned
      timer_.Cancel();
      busy_.reset();
      Abandon();
    }
    const std::optional<Command> head = Head(fifo);
    if (action == 0x05 && head.has_value() && head->bytes > 0) {
      Drop(priority, head->bytes);
    } else if (action == 0x0D || action == 0x05) {
      // Without a complete, well-formed command at the head there is no known end to cut at, so
      // action 5 empties the FIFO as well.
      Drop(priority, fifo.commands.size());
    }
    fifo.halted = false;
  }
  if ((value & 0x20) != 0) {
    fifos_[kLp].read.clear();
  }
  if ((value & 0x80) != 0) {
    fifos_[kHp].read.clear();
  }
  UpdateWarnings();
  Kick();
}

void HarroBridge::Drop(Priority priority, size_t bytes) {
  std::deque<uint8_t>& commands = fifos_[priority].commands;
  commands.erase(commands.begin(), commands.begin() + static_cast<ptrdiff_t>(bytes));
  UpdateWarnings();
}

// Raises flags but never lowers them when a level falls. A watermark of 8 raises its flag at 9
// bytes, and 0 turns the warning off.
void HarroBridge::UpdateWarnings() {
  // Watermark order: LP command, HP command, LP read, HP read. Flag order: HPW, LPW, HPR, LPR.
  const size_t levels[4] = {fifos_[kLp].commands.size(), fifos_[kHp].commands.size(),
                            fifos_[kLp].read.size(), fifos_[kHp].read.size()};
  constexpr unsigned kFlagOf[4] = {1, 0, 3, 2};
  for (unsigned i = 0; i < 4; ++i) {
    const uint8_t watermark = registers_[kWatermarks + i];
    if (watermark != 0 && levels[i] > watermark) {
      registers_[kWarnings + kFlagOf[i]] = 1;
    }
  }
}

}  // namespace sim
