/*
 * Models a DMA engine that software drives through a small register block. A write to the command
 * register with the start bit set queues a command, and two timers carry the queue forward one
 * command at a time: Begin does all of the data movement, Finish retires the command after a time
 * proportional to the words moved and starts the next. A command is either a plain memory copy or
 * a list of packets that write registers or, as a readback, capture them. Programming that the
 * engine cannot honour ends in Fail, not in a status bit.
 */
#include "sim/devices/isp/pio_dma.h"

#include <cstring>

#include "irisk/board.h"
#include "irisk/regmap/bank_description.h"
#include "sim/core/error.h"

namespace sim {
namespace {

namespace bank = irisk::regmap::bank;
namespace board = irisk::board;

constexpr uint64_t kInterruptStatus = 0x04;
constexpr uint64_t kInterruptEnable = 0x08;
constexpr uint64_t kStatus = 0x0C;
constexpr uint64_t kWindowBases = 0x24;  // four of them
constexpr uint64_t kDestinationLow = 0x44;
constexpr uint64_t kDestinationHigh = 0x48;
constexpr uint64_t kSourceLow = 0x4C;
constexpr uint64_t kSourceHigh = 0x50;
constexpr uint64_t kCommand = 0x54;

constexpr base::Field kQueueState{.shift = 0, .width = 6};
constexpr base::Field kCompletionCount{.shift = 16, .width = 6};
constexpr uint32_t kCommandDone = base::Bit(0);
constexpr uint32_t kInterruptBits = 0x3F;

constexpr base::Field kStart{.shift = 0};
constexpr base::Field kReadback{.shift = 1};
constexpr base::Field kMemoryCopy{.shift = 2};
constexpr base::Field kNotify{.shift = 4};
constexpr base::Field kLength{.shift = 8, .width = 22};

constexpr unsigned kWindowShift = 4;

/// The block has no register at 0x00, nor from 0x10 to 0x20.
bool IsRegister(uint64_t offset) {
  return offset == kInterruptStatus || offset == kInterruptEnable || offset == kStatus ||
         (offset >= kWindowBases && offset <= kCommand);
}

/// Whether a PIO packet may name this address: a register of bank 0 or 1, of the third bank's
/// windows, or of the depth engine's two windows, where base 1 lands.
bool IsIspRegister(uint64_t address) {
  // The subtraction is unsigned, so an address below the window wraps to a huge value and one
  // comparison checks both ends.
  for (const uint64_t window : {board::kDepthEngine, board::kDepthTunables}) {
    if (address - window < board::kDepthEngineBytes) {
      return true;
    }
  }
  for (const uint64_t base : bank::kBankAddresses) {
    if (address - base < bank::kModelledBytes) {
      return true;
    }
  }
  for (const bank::DirectWindow& window : bank::kDirectWindows) {
    if (address - window.address < window.bytes) {
      return true;
    }
  }
  return false;
}

// The index counts words, not bytes. Copying with memcpy lets the list start at an address that is
// not word-aligned.
uint32_t LoadWord(std::span<const uint8_t> bytes, uint64_t index) {
  uint32_t word;
  std::memcpy(&word, bytes.data() + index * 4, 4);
  return word;
}

void StoreWord(std::span<uint8_t> bytes, uint64_t index, uint32_t word) {
  std::memcpy(bytes.data() + index * 4, &word, 4);
}

}  // namespace

// The timers capture this, so the engine must not move once it is built.
PioDma::PioDma(Clock& clock, Bus& bus, unsigned number)
    : clock_(clock),
      bus_(bus),
      number_(number),
      begin_(clock, [this] { Begin(); }),
      finish_(clock, [this] { Finish(); }) {}

// Checks the access before indexing, because registers_ is indexed by offset / 4 with no other
// bound. Reads and writes both pass through here.
uint32_t& PioDma::Stored(uint64_t offset, unsigned bytes, const char* access) {
  if (bytes != 4 || offset % 4 != 0 || !IsRegister(offset)) {
    Fail("PIO DMA engine {}: a {}-byte {} at {:#x}, where it has no 32-bit register", number_,
         bytes, access, offset);
  }
  return registers_[offset / 4];
}

// A running command stays in queue_ until Finish, so it still takes up a place. The kRefuse fault
// shows a full queue whatever is in it.
uint32_t PioDma::FreePlaces() const {
  return fault_ == Fault::kRefuse ? 0 : kQueueDepth - static_cast<uint32_t>(queue_.size());
}

uint64_t PioDma::Read(uint64_t offset, unsigned bytes) {
  const uint32_t stored = Stored(offset, bytes, "read");
  // The status word is computed at the time of the read; the stored word behind it is unused.
  if (offset == kStatus) {
    return kQueueState(FreePlaces()) | kCompletionCount(completions_);
  }
  return stored;
}

void PioDma::Write(uint64_t offset, unsigned bytes, uint64_t value) {
  uint32_t& stored = Stored(offset, bytes, "write");
  const auto word = static_cast<uint32_t>(value);
  switch (offset) {
    case kInterruptStatus:
      // Writing 1 clears a bit: with 0x3 pending, writing 0x1 leaves 0x2.
      stored &= ~word;
      break;
    case kStatus:
      return;  // read-only
    case kCommand:
      // The word is kept even without the start bit, in which case nothing is queued.
      stored = word;
      if (kStart.Get(word) != 0) {
        Take(word);
      }
      break;
    default:
      stored = word;
  }
  // Either a cleared status bit or a changed enable mask can alter the interrupt line.
  UpdateLine();
}

void PioDma::Take(uint32_t word) {
  if (kReadback.Get(word) != 0 && kMemoryCopy.Get(word) != 0) {
    Fail("PIO DMA engine {}: command {:#x} asks for a readback and a memory copy at once", number_,
         word);
  }
  if (FreePlaces() == 0) {
    Fail("PIO DMA engine {}: command {:#x} was started while the queue showed no free place",
         number_, word);
  }
  // The addresses are copied now, so software may program the next command while this one waits.
  // The window bases are not copied: WindowBase reads them when the list runs, so changing them
  // affects commands still in the queue.
  queue_.push_back({.source = base::Join32(registers_[kSourceHigh / 4], registers_[kSourceLow / 4]),
                    .destination = base::Join32(registers_[kDestinationHigh / 4],
                                                registers_[kDestinationLow / 4]),
                    .word = word});
  StartNext();
}

// Called whenever something that blocks the queue may have changed: a new command, a finished one
// or a new fault setting. The running_ test keeps one command in flight, and a hang holds back the
// next command without stopping the one already begun.
void PioDma::StartNext() {
  if (!running_ && !queue_.empty() && fault_ != Fault::kHang) {
    running_ = true;
    begin_.Start(kStartTime);
  }
}

// The length field counts bytes for a memory copy and words for a packet list. All data moves here
// at once, so memory and registers already hold the result before Finish reports completion.
void PioDma::Begin() {
  const Command& command = queue_.front();
  const uint32_t length = kLength.Get(command.word);
  clock_.Trace("pio", "engine {}: command {:#x}, source {:#x}, destination {:#x}", number_,
               command.word, command.source, command.destination);
  const uint64_t moved = kMemoryCopy.Get(command.word) != 0
                             ? Copy(command, length)
                             : RunList(command, length, kReadback.Get(command.word) != 0);
  ++commands_run_;
  finish_.Start(moved * kWordTime);
}

// Needs the command still at the front of the queue, so the notify bit is read before the pop.
// Without that bit the command ends with no count and no interrupt status.
void PioDma::Finish() {
  if (kNotify.Get(queue_.front().word) != 0) {
    // The count has 6 bits, so it goes from 63 back to 0.
    completions_ = (completions_ + 1) % (kCompletionCount.Max() + 1);
    registers_[kInterruptStatus / 4] |= kCommandDone;
  }
  queue_.pop_front();
  // Must be cleared before StartNext, which does nothing while a command is running.
  running_ = false;
  UpdateLine();
  StartNext();
}

void PioDma::UpdateLine() {
  interrupt.Set(
      (registers_[kInterruptStatus / 4] & registers_[kInterruptEnable / 4] & kInterruptBits) != 0);
}

void PioDma::SetFault(Fault fault) {
  fault_ = fault;
  // Lifting a hang has to restart the queue here, since no timer is pending to do it.
  StartNext();
}

void PioDma::LosePower() {
  // Both timers are cancelled before the queue is emptied, since their handlers read
  // queue_.front().
  begin_.Cancel();
  finish_.Cancel();
  queue_.clear();
  running_ = false;
  registers_.fill(0);
  completions_ = 0;
  fault_ = Fault::kNone;
  UpdateLine();
}

// Fails instead of returning an empty span, so callers need no check of the result. They return
// early for zero lengths and do not ask for an empty range.
std::span<uint8_t> PioDma::Memory(uint64_t address, uint64_t bytes, const char* what) const {
  if (bus_.FindWindow(address, bytes) == nullptr) {
    Fail("PIO DMA engine {}: the {} bytes of {} at {:#x} lie outside the memory that is wired",
         number_, bytes, what, address);
  }
  return bus_.Bytes(address, bytes);
}

// The register holds the base divided by 16, so 0x1234 stands for 0x12340. Widening before the
// shift keeps the top 4 bits, giving 36-bit addresses.
uint64_t PioDma::WindowBase(pio::Window window) const {
  return uint64_t{registers_[kWindowBases / 4 + base::ToUnderlying(window)]} << kWindowShift;
}

// The word index and list address serve the error message alone.
uint64_t PioDma::RegisterAddress(pio::Window window, uint64_t offset, uint32_t at,
                                 uint64_t list) const {
  const uint64_t address = WindowBase(window) + offset;
  if (!IsIspRegister(address)) {
    Fail(
        "PIO DMA engine {}: the packet at word {} of the list at {:#x} names {:#x} (offset {:#x} "
        "in window {}), which is outside the ISP's banks",
        number_, at, list, address, offset, base::ToUnderlying(window));
  }
  return address;
}

// A readback leaves the list as it was and builds a copy of it at the destination, word for word
// in the same places, with each classic packet's data replaced by what the registers hold now.
// Returns the data words moved; classic and generic headers are not counted, so they cost no time.
uint64_t PioDma::RunList(const Command& command, uint32_t words, bool readback) {
  if (words == 0) {
    return 0;
  }
  const uint64_t list = command.source;
  const std::span<uint8_t> packets = Memory(list, uint64_t{words} * 4, "a packet list");
  const std::span<uint8_t> mirror =
      readback ? Memory(command.destination, uint64_t{words} * 4, "a readback's destination")
               : std::span<uint8_t>{};
  uint64_t moved = 0;
  for (uint32_t at = 0; at < words;) {
    const uint32_t first = LoadWord(packets, at);
    const uint32_t length =
        pio::IsGeneric(first) ? pio::kGenericWords : 1 + pio::DecodeClassic(first).words;
    // A classic packet of 3 data words takes 4 with its header; at word 6 of an 8-word list 2
    // words are left, so it fails. Packets earlier in the list have already taken effect by then.
    if (length > words - at) {
      Fail(
          "PIO DMA engine {}: the packet at word {} of the {}-word list at {:#x} runs past its end",
          number_, at, words, list);
    }
    if (pio::IsGeneric(first)) {
      std::array<uint32_t, pio::kGenericWords> header;
      for (uint32_t k = 0; k < pio::kGenericWords; ++k) {
        header[k] = LoadWord(packets, at + k);
        if (readback) {
          StoreWord(mirror, at + k, header[k]);
        }
      }
      // Under a readback the mirror receives just this packet's header; the data goes to the
      // packet's own source.
      moved += RunGeneric(pio::DecodeGeneric(header), readback, at, list);
    } else {
      const pio::ClassicHeader header = pio::DecodeClassic(first);
      if (readback) {
        StoreWord(mirror, at, first);
      }
      // With offset 0x100 and 3 words, an advancing packet touches 0x100, 0x104 and 0x108, while a
      // fixed one accesses 0x100 three times, in list order.
      for (uint32_t k = 0; k < header.words; ++k) {
        const uint64_t address =
            RegisterAddress(header.window, header.offset + (header.advances ? 4 * k : 0), at, list);
        if (readback) {
          StoreWord(mirror, at + 1 + k, static_cast<uint32_t>(bus_.Read(address, 4)));
        } else {
          bus_.Write(address, 4, LoadWord(packets, at + 1 + k));
        }
      }
      moved += header.words;
    }
    at += length;
  }
  return moved;
}

uint64_t PioDma::RunGeneric(const pio::GenericPacket& packet, bool readback, uint32_t at,
                            uint64_t list) {
  if (packet.bytes % 4 != 0) {
    Fail(
        "PIO DMA engine {}: the generic packet at word {} of the list at {:#x} moves {} bytes, "
        "which is not a whole number of words",
        number_, at, list, packet.bytes);
  }
  if (packet.bytes == 0) {
    return 0;
  }
  // Under a readback the data runs from the packet's destination back to its source.
  const pio::Endpoint& from = readback ? packet.destination : packet.source;
  const pio::Endpoint& to = readback ? packet.source : packet.destination;
  const uint64_t words = packet.bytes / 4;
  const auto span_of = [&](const pio::Endpoint& side, const char* what) {
    // A side that does not advance uses the same word throughout, so 4 bytes are enough however
    // long the packet is. A register side gets no span, and its addresses are checked one by one
    // in the loop.
    return side.is_register ? std::span<uint8_t>{}
                            : Memory(side.address, side.advances ? packet.bytes : 4, what);
  };
  const std::span<uint8_t> from_memory = span_of(from, "a generic packet's data");
  const std::span<uint8_t> to_memory = span_of(to, "a generic packet's target");
  // Moves word by word through the bus, so a register that does not advance sees each access
  // separately.
  for (uint64_t k = 0; k < words; ++k) {
    const uint64_t step = from.advances ? k : 0;
    const uint32_t word =
        from.is_register ? static_cast<uint32_t>(bus_.Read(
                               RegisterAddress(from.window, from.address + 4 * step, at, list), 4))
                         : LoadWord(from_memory, step);
    const uint64_t place = to.advances ? k : 0;
    if (to.is_register) {
      bus_.Write(RegisterAddress(to.window, to.address + 4 * place, at, list), 4, word);
    } else {
      StoreWord(to_memory, place, word);
    }
  }
  return words;
}

uint64_t PioDma::Copy(const Command& command, uint32_t bytes) {
  if (bytes == 0) {
    return 0;
  }
  // Both ranges are checked before any byte moves. They may overlap, which is why the copy uses
  // memmove.
  const std::span<uint8_t> from = Memory(command.source, bytes, "a copy's source");
  const std::span<uint8_t> to = Memory(command.destination, bytes, "a copy's destination");
  std::memmove(to.data(), from.data(), bytes);
  // Any byte count is allowed here, and a partial word costs a whole one: 10 bytes count as 3
  // words.
  return base::DivideRoundingUp<uint64_t>(bytes, 4);
}

}  // namespace sim
