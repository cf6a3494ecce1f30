/*
 * The bench attaches itself as the bus and sorts accesses by address: the depth window goes to the
 * engine model or the plain registers, the PIO engine's registers to `pio`, the remainder to the
 * earlier bus. A store to the command register walks the packet list at once, writes its words
 * through WindowStore and, unless held, raises a requested completion before the store returns.
 * Advance moves the clock and then delivers the engine's lines. ModelCaches has to come before the
 * cleans that a test relies on, as earlier ones are not recorded.
 */
#include "irisk/depth/tests/depth_bench.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>

#include "irisk/board.h"
#include "irisk/depth/CPDEDrv.h"
#include "vrm/bsp/build_info.h"

namespace irisk::testing {

namespace {

constexpr uint64_t kPioEngine = 0x2'2BAC'6000;  // the second engine
constexpr uint32_t kPioEngineBytes = 0x100;
constexpr int kPioInterrupt = 21;
constexpr uint32_t kWindowBytes = kDrusaWindowWords * 4;

bool InWindow(uint64_t address) {
  return address >= kDrusaWindow && address < kDrusaWindow + kWindowBytes;
}

}  // namespace

// `next_` takes the bus attached so far before AttachBus puts the bench in its place, and the
// destructor puts it back, so nested benches have to go in reverse order of their making.
CDepthBench::CDepthBench(vrm::CNativeRig& rig, bool withEngine)
    : rig_(rig), next_(base::port::AttachedBus()) {
  std::memset(regs.get(), 0, sizeof(drusaRegs_t));
  if (withEngine) {
    engine = std::make_unique<sim::DepthEngine>(
        clock, [this](uint64_t address, uint64_t bytes) { return SharedMemory(address, bytes); });
  }
  base::port::AttachBus(this);
}

CDepthBench::~CDepthBench() {
  // The observer is `memory_` itself, so it is detached before that member is destroyed.
  if (memory_ != nullptr) {
    arch::native::ObserveCaches(nullptr);
  }
  base::port::AttachBus(&next_);
}

void CDepthBench::ModelCaches() {
  memory_ = std::make_unique<sMemory>();
  arch::native::ObserveCaches(memory_.get());
}

// Records exactly the bytes given, not widened to cache lines, so a clean that ends one byte short
// leaves that byte's record as it was.
void CDepthBench::sMemory::Cleaned(const volatile void* start, size_t count) {
  const auto* at = static_cast<const volatile uint8_t*>(start);
  for (size_t i = 0; i < count; ++i) {
    bytes[at + i] = at[i];
  }
}

void CDepthBench::ExpectInMemory(const void* start, uint64_t count, const char* what) {
  if (memory_ == nullptr) {
    return;
  }
  const auto* at = static_cast<const uint8_t*>(start);
  for (uint64_t i = 0; i < count; ++i) {
    const auto found = memory_->bytes.find(at + i);
    if (found == memory_->bytes.end() || found->second != at[i]) {
      // Stops at the first bad byte, so a range gives one failure at most and then adds nothing to
      // `cleanBytesTaken`.
      ADD_FAILURE() << "the PIO DMA takes byte " << i << " of " << count << " of " << what
                    << (found == memory_->bytes.end() ? ", never cleaned"
                                                      : ", changed since it was cleaned");
      return;
    }
  }
  cleanBytesTaken += count;
}

void CDepthBench::Advance(sim::Time duration) {
  clock.AdvanceTo(clock.Now() + duration);
  if (engine == nullptr) {
    return;
  }
  const std::pair<const sim::Signal&, int> lines[] = {
      {engine->interrupt, static_cast<int>(board::kDepthEngineInterrupt)},
      {engine->gdr_interrupt, static_cast<int>(board::kDepthGdrInterrupt)}};
  for (const auto& [line, number] : lines) {
    // A masked line is passed over, not lost: while it stays raised, a later call can deliver it.
    // An unmasked line that is still up is delivered again at the next call.
    if (line.IsRaised() && rig_.IsUnmasked(number)) {
      rig_.Interrupt(number);
    }
  }
}

void CDepthBench::CompleteHeld() {
  pio.hold = false;
  // The count and the status bit change before the interrupt, so that a handler reading the
  // registers sees this completion.
  ++pio.completions;
  pio.interruptStatus |= 1;
  rig_.Interrupt(kPioInterrupt);
}

// The engine's DMA reaches the rig's shared memory, and nothing else.
std::span<uint8_t> CDepthBench::SharedMemory(uint64_t address, uint64_t bytes) {
  // Comparing by subtraction keeps address + bytes from wrapping. With a size of 0x1000 and 0x100
  // bytes asked for, the last start accepted is 0xF00 above the base.
  if (address < vrm::sys_shared_base || bytes > vrm::sys_shared_size ||
      address - vrm::sys_shared_base > vrm::sys_shared_size - bytes) {
    return {};
  }
  return {static_cast<uint8_t*>(next_.ToPointer(address)), bytes};
}

void CDepthBench::WindowStore(uint32_t offset, uint32_t word) {
  if (engine != nullptr) {
    engine->Write(offset, 4, word);
  } else {
    regs->At(offset) = word;
  }
}

uint64_t CDepthBench::Load(uint64_t address, unsigned bytes) {
  if (engine != nullptr && InWindow(address)) {
    return engine->Read(address - kDrusaWindow, bytes);
  }
  if (InWindow(address)) {
    EXPECT_EQ(bytes, 4u) << "the depth window takes 32-bit accesses only";
    return regs->At(static_cast<uint32_t>(address - kDrusaWindow));
  }
  if (address >= kPioEngine && address < kPioEngine + kPioEngineBytes) {
    switch (address - kPioEngine) {
      case 0x04:
        return pio.interruptStatus;
      case 0x08:
        return pio.enable;
      case 0x0C:
        // With queueState 2 and 65 completions this reads 0x10002, as the count wraps at 64.
        return (pio.queueState & 0x3F) | (pio.completions % 64) << 16;
      default:
        return 0;
    }
  }
  return next_.Load(address, bytes);
}

void CDepthBench::Store(uint64_t address, unsigned bytes, uint64_t value) {
  const auto word = static_cast<uint32_t>(value);
  if (engine != nullptr && InWindow(address)) {
    engine->Write(address - kDrusaWindow, bytes, value);
    return;
  }
  if (InWindow(address)) {
    EXPECT_EQ(bytes, 4u) << "the depth window takes 32-bit accesses only";
    regs->At(static_cast<uint32_t>(address - kDrusaWindow)) = word;
    return;
  }
  if (address >= kPioEngine && address < kPioEngine + kPioEngineBytes) {
    const uint64_t offset = address - kPioEngine;
    if (offset == 0x04) {
      pio.interruptStatus &= ~word;
    } else if (offset == 0x08) {
      pio.enable = word;
    } else if (offset >= 0x24 && offset < 0x34) {
      pio.windows[(offset - 0x24) / 4] = word;
    } else if (offset == 0x4C) {
      pio.sourceLow = word;
    } else if (offset == 0x54) {
      // The list is walked inside this store, so its address and the windows must have been stored
      // before.
      Run(word);
    }
    return;
  }
  next_.Store(address, bytes, value);
}

// Command word: bit 0 start, bit 4 notify, bits 8-29 the list's length in words. Only register
// writes from memory are modelled: a register image copy is all that the depth driver sends.
void CDepthBench::Run(uint32_t command) {
  if ((command & 1) == 0 || pio.queueState == 0) {
    return;
  }
  ++pio.commands;
  // A command of 0x1011 starts a list of 16 words and asks for notification.
  pio.words = command >> 8 & 0x3FFFFF;
  pio.packets.clear();
  const auto* list = static_cast<const uint32_t*>(next_.ToPointer(pio.sourceLow));
  ExpectInMemory(list, uint64_t{pio.words} * 4, "the packet list");
  // A trailing partial packet is not decoded; the check after the loop reports it.
  for (uint32_t at = 0; at + sim::pio::kGenericWords <= pio.words; at += sim::pio::kGenericWords) {
    ASSERT_TRUE(sim::pio::IsGeneric(list[at])) << "packet at word " << at;
    const sim::pio::GenericPacket packet = sim::pio::DecodeGeneric(
        std::span<const uint32_t, sim::pio::kGenericWords>(list + at, sim::pio::kGenericWords));
    pio.packets.push_back(packet);
    ASSERT_FALSE(packet.source.is_register);
    ASSERT_TRUE(packet.destination.is_register);
    ASSERT_EQ(packet.destination.window, sim::pio::Window::kBase1);
    // The window register counts in units of 16 bytes, and widening before the shift keeps the
    // upper bits. Window 0x1000 and destination 0x20 give 0x10020.
    const uint64_t target = (uint64_t{pio.windows[2]} << 4) + packet.destination.address;
    ASSERT_TRUE(InWindow(target) && InWindow(target + packet.bytes - 1))
        << std::hex << "a packet writes 0x" << packet.bytes << " bytes at 0x" << target;
    const auto* source = static_cast<const uint32_t*>(next_.ToPointer(packet.source.address));
    ExpectInMemory(source, packet.bytes, "a copied range");
    for (uint32_t n = 0; n < packet.bytes / 4; ++n) {
      WindowStore(static_cast<uint32_t>(target - kDrusaWindow) + 4 * n, source[n]);
    }
  }
  EXPECT_EQ(pio.words % sim::pio::kGenericWords, 0u);
  if ((command & 0x10) != 0 && !pio.hold) {
    ++pio.completions;
    pio.interruptStatus |= 1;
    rig_.Interrupt(kPioInterrupt);
  }
}

}  // namespace irisk::testing
