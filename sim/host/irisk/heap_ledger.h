// The image's heap seen from the host's side, and what a capture object keeps on it for life: a
// host that checks that a stop has given everything back allows for those blocks alone.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/boards/irisk/irisk_board.h"
#include "sim/core/chip.h"
#include "sim/core/core.h"

namespace sim {

/// The image's own heap seen from outside: the blocks in use, read from the heap's list of blocks
/// at any moment, and, for the blocks handed out while it records, the calls that asked for them.
/// Recording watches the allocator where it is entered and where it returns into its caller, and
/// reads the frame chain from the task's stack; it slows the image, so it is meant for a stretch
/// such as one round of a test.
class HeapLedger {
 public:
  using Sizes = std::map<uint64_t, uint64_t>;  // by the address handed out: the block's bytes

  struct Block {
    uint64_t bytes = 0;           // as the heap counts them: the request rounded up to its unit
    std::vector<uint64_t> calls;  // return addresses, innermost first
  };

  HeapLedger(Chip& chip, IriskBoard& board) : chip_(chip), board_(board) {
    const Firmware& firmware = board_.core.firmware();
    heap_ = firmware.AddressOf("_ZN3vrm12_GLOBAL__N_15gHeapE");
    entry_ = firmware.AddressOf("vrm::general_malloc");
    exit_ = firmware.AddressOf("vrm::general_free");
  }
  HeapLedger(const HeapLedger&) = delete;
  HeapLedger& operator=(const HeapLedger&) = delete;
  ~HeapLedger() { Stop(); }

  /// The blocks in use now, from the heap's own list.
  Sizes InUse() {
    Sizes blocks;
    const uint64_t unit = Word(heap_);
    for (uint64_t block = Word(heap_ + kFirstInHeap); block != 0; block = Word(block + kNext)) {
      const uint64_t payload = block + unit;
      if ((Word(block) & ~kAdjoinsPrevious) == (payload | kAllocated)) {
        blocks[payload] = Word(block + kSize);
      }
    }
    return blocks;
  }
  static Sizes Since(const Sizes& now, const Sizes& before) {
    Sizes added;
    for (const auto& [address, bytes] : now) {
      if (const auto was = before.find(address); was == before.end() || was->second != bytes) {
        added.emplace(address, bytes);
      }
    }
    return added;
  }
  static uint64_t Bytes(const Sizes& blocks) {
    uint64_t bytes = 0;
    for (const auto& [address, size] : blocks) {
      bytes += size;
    }
    return bytes;
  }

  /// From now on the calls behind each block handed out are noted, until `Stop`.
  void Record() {
    if (recording_) {
      return;
    }
    recording_ = true;
    board_.core.Watch(entry_, [this] { Entered(); });
    board_.core.Watch(exit_, [this] {
      if (board_.core.cpu().X(0) == heap_) {
        made_.erase(board_.core.cpu().X(1));
      }
    });
  }
  void Stop() {
    if (!std::exchange(recording_, false)) {
      return;
    }
    board_.core.Unwatch(entry_);
    board_.core.Unwatch(exit_);
    for (const uint64_t back : returns_) {
      board_.core.Unwatch(back);
    }
    returns_.clear();
    pending_.clear();
  }
  /// The blocks handed out while recording and not taken back then.
  const std::map<uint64_t, Block>& made() const { return made_; }
  /// Forgets the blocks recorded so far, so that `made` holds only those of the next recording.
  void Forget() { made_.clear(); }

  /// The innermost of the calls that made the block that `makers` names (C++ names without
  /// parameters); "?" for a block that none of them made, or that was made while not recording.
  std::string MakerOf(uint64_t address, uint64_t bytes, const std::set<std::string>& makers) const {
    const auto block = made_.find(address);
    if (block == made_.end() || block->second.bytes != bytes) {
      return "?";
    }
    for (const uint64_t call : block->second.calls) {
      const std::string name = FunctionAt(call);
      if (makers.contains(name)) {
        return name;
      }
    }
    return "?";
  }
  /// How many of the blocks each maker made.
  std::map<std::string, int> Tally(const Sizes& blocks, const std::set<std::string>& makers) const {
    std::map<std::string, int> tally;
    for (const auto& [address, bytes] : blocks) {
      ++tally[MakerOf(address, bytes, makers)];
    }
    return tally;
  }

  /// A line a block with its size, then the calls that made it when they were recorded.
  std::string Describe(const Sizes& blocks) const {
    std::string text;
    for (const auto& [address, bytes] : blocks) {
      text += fmt::format("block {:#x}, {} bytes\n", address, bytes);
      const auto block = made_.find(address);
      if (block == made_.end() || block->second.bytes != bytes) {
        text += "    (made while not recording)\n";
        continue;
      }
      for (const uint64_t call : block->second.calls) {
        text += fmt::format("    {}\n", board_.core.firmware().Describe(call));
      }
    }
    return text;
  }

 private:
  static constexpr size_t kDepth = 16;
  // The heap's descriptor: its unit, a hook, then its first block. A block's header: a tag (the
  // payload's address with two flags), the previous and next blocks, the payload's size.
  static constexpr uint64_t kFirstInHeap = 16;
  static constexpr uint64_t kNext = 16;
  static constexpr uint64_t kSize = 24;
  static constexpr uint64_t kAllocated = 1;
  static constexpr uint64_t kAdjoinsPrevious = 2;
  /// The image sees host memory at two addresses, the second 4 GiB above the first.
  static constexpr uint64_t kHostAlias = uint64_t{1} << 32;

  /// Memory as the image addresses it: its own RAM, and the host's at either alias.
  std::span<uint8_t> At(uint64_t address, uint64_t size) {
    if (board_.ram.Contains(address, size)) {
      return board_.ram.Bytes(address, size);
    }
    const uint64_t host = address & ~kHostAlias;
    if (chip_.host_memory().Contains(host, size)) {
      return chip_.host_memory().Bytes(host, size);
    }
    return {};
  }
  uint64_t Word(uint64_t address) {
    const std::span<uint8_t> bytes = At(address, sizeof(uint64_t));
    uint64_t word = 0;
    if (!bytes.empty()) {
      std::memcpy(&word, bytes.data(), sizeof word);
    }
    return word;
  }
  std::string FunctionAt(uint64_t address) const {
    const std::string where = board_.core.firmware().Describe(address);
    return where.substr(0, where.find('+'));
  }

  void Entered() {
    Cpu& cpu = board_.core.cpu();
    if (cpu.X(0) != heap_) {
      return;
    }
    Block block{.calls = {cpu.X(30)}};
    for (uint64_t frame = cpu.X(29);
         frame != 0 && block.calls.size() < kDepth && !At(frame, 16).empty();) {
      block.calls.push_back(Word(frame + 8));
      frame = Word(frame);
    }
    // The caller goes on with the stack pointer it called with, which no other task shares.
    pending_[cpu.Sp()] = std::move(block);
    const uint64_t back = cpu.X(30);
    if (returns_.insert(back).second) {
      board_.core.Watch(back, [this] { Returned(); });
    }
  }
  void Returned() {
    Cpu& cpu = board_.core.cpu();
    const auto pending = pending_.find(cpu.Sp());
    if (pending == pending_.end()) {
      return;
    }
    Block block = std::move(pending->second);
    pending_.erase(pending);
    const uint64_t address = cpu.X(0);
    if (address != 0) {
      block.bytes = Word(address - Word(heap_) + kSize);
      made_[address] = std::move(block);
    }
  }

  Chip& chip_;
  IriskBoard& board_;
  uint64_t heap_ = 0;  // its descriptor
  uint64_t entry_ = 0;
  uint64_t exit_ = 0;
  bool recording_ = false;
  std::map<uint64_t, Block> pending_;  // by the caller's stack pointer
  std::set<uint64_t> returns_;         // the return addresses watched
  std::map<uint64_t, Block> made_;
};

/// What a capture object makes once, at its first set-up, and keeps until it is destroyed, which
/// is when the flow goes: by the function that asks the heap for it, how many blocks. A state
/// machine is three blocks: its record, the index of its states and the ring of its events.
using Keeps = std::map<std::string, int>;
inline constexpr int kMachineBlocks = 3;

/// A generation-12 core of the multi-camera wrapper: its SIF DMA input, its flash and replay
/// machines.
inline const Keeps kCoreKeeps = {{"irisk::CImageCaptureCoreWexa::InstallDevices", 1},
                                 {"irisk::CImageCaptureCore::FlashMachineCreate", kMachineBlocks},
                                 {"irisk::CImageCaptureCore::ReplayMachineCreate", kMachineBlocks}};
/// A camera of a dual-prime or dual-front wrapper: the DMA input for replay, the seven secondary
/// machines (flash, focus, context switch, contexts, stabilisation, APS, replay) and the
/// context-switch record.
inline const Keeps kStubKeeps = {{"irisk::CImageCaptureWexaStub::InstallDevices", 1},
                                 {"irisk::CImageCaptureQuil::Initialization", 7 * kMachineBlocks},
                                 {"irisk::CImageCaptureQuil::ContextSwitchRecordCreate", 1}};
/// A camera whose frames have been drawn on: the overlay service's record of it, made at its
/// first frame and kept as long as the service.
inline const Keeps kStreamedKeeps = {{"irisk::COverlayService::Camera", 1}};
/// A camera whose discovery found a focus actuator on its bus: the driver, which the capture
/// object owns from then on.
inline const Keeps kFocusKeeps = {{"irisk::CImageCaptureCore::AutoFocusDiscover", 1}};

/// The keeps of `cores` cores, `stubs` stubs, `streamed` cameras that streamed and `focused`
/// cameras that found a focus actuator, together.
inline Keeps KeepsOf(int cores, int stubs, int streamed = 0, int focused = 0) {
  Keeps keeps;
  for (const auto& [what, count] :
       {std::pair{&kCoreKeeps, cores}, std::pair{&kStubKeeps, stubs},
        std::pair{&kStreamedKeeps, streamed}, std::pair{&kFocusKeeps, focused}}) {
    for (const auto& [maker, blocks] : *what) {
      keeps[maker] += count * blocks;
    }
  }
  std::erase_if(keeps, [](const auto& keep) { return keep.second == 0; });
  return keeps;
}

/// The makers of every keep.
inline std::set<std::string> KeepMakers() {
  std::set<std::string> makers;
  for (const Keeps* keeps : {&kCoreKeeps, &kStubKeeps, &kStreamedKeeps, &kFocusKeeps}) {
    for (const auto& [maker, blocks] : *keeps) {
      makers.insert(maker);
    }
  }
  return makers;
}

}  // namespace sim
