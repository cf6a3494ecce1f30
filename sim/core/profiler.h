// Where an image's instructions go: each block that a core runs is charged to the function that
// holds it, under the chain of calls that led there. The chain is kept from what the processor
// does (calls, returns, exception entries and returns), one chain for each stack that the firmware
// runs on, so that a task that a kernel switches to starts again from where it was left, and is
// never charged to the task that ran before it. An exception handler's chain starts afresh: what a
// handler costs is not put on the code that it interrupted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sim {

class Core;
class Firmware;

class Profiler {
 public:
  /// Every core whose image is `image` is profiled, from its first start on.
  explicit Profiler(std::string image);
  Profiler(const Profiler&) = delete;
  Profiler& operator=(const Profiler&) = delete;
  ~Profiler();

  const std::string& image() const { return image_; }

  struct FunctionCost {
    std::string name;
    uint64_t self;  // instructions in the function's own code
    uint64_t with_callees;
  };
  struct PathCost {
    std::vector<std::string_view> functions;  // the outermost first
    uint64_t instructions;                    // in the last one's own code
  };

  /// The instructions that the profile places, and those that the profiled cores counted over the
  /// same time; the two agree unless the profile has lost some.
  uint64_t placed() const;
  uint64_t counted() const;
  size_t cores() const { return trackers_.size(); }

  /// Every function that ran, the costliest first.
  std::vector<FunctionCost> Functions() const;
  /// Every chain of calls that ended in code that ran, the costliest first.
  std::vector<PathCost> Paths() const;
  /// One line for each path, "outer;inner;innermost instructions", which flame-graph tools read.
  std::string Folded() const;

  // For Core.
  class Tracker;
  /// The tracker of a core that starts; none if its image is not the one profiled.
  Tracker* TrackerFor(Core& core);

 private:
  struct Node {
    uint32_t function;
    uint32_t parent;
    uint64_t self = 0;
  };
  struct Function {
    std::string name;
    uint64_t address;
  };
  struct Range {
    uint64_t start;
    uint64_t end;
    uint32_t function;
  };

  void ReadRanges(const Firmware& firmware);
  uint32_t FunctionAt(uint64_t address) const;
  uint32_t ChildOf(uint32_t parent, uint32_t function);
  std::vector<uint32_t> PathTo(uint32_t node) const;

  static constexpr uint32_t kRoot = 0;

  std::string image_;
  std::vector<Node> nodes_;
  std::unordered_map<uint64_t, uint32_t> children_;  // by parent and function
  std::vector<Function> functions_;
  std::vector<Range> ranges_;  // of the image's code, by address
  std::vector<std::unique_ptr<Tracker>> trackers_;
};

/// The state of one core's chains. Core calls it from its block hook and its exception entry.
class Profiler::Tracker {
 public:
  Tracker(Profiler& profiler, Core& core);

  /// The core starts again from reset: every chain is dropped.
  void Restart();
  /// `instructions` of the block at `address` are about to run.
  void Charge(uint64_t address, uint32_t bytes, uint64_t instructions);
  /// The core takes an exception, to return to `resume` on the stack at `sp`.
  void Enter(uint64_t resume, uint64_t sp);
  /// The core goes; what it counted is kept.
  void Detach();

  uint64_t placed() const { return placed_; }
  uint64_t counted() const;

 private:
  /// How a block ends, which tells what its successor is to the chain.
  enum class Exit : uint8_t { kOther, kCall, kReturn, kExceptionReturn };

  struct Block {
    uint64_t address = ~uint64_t{0};
    uint32_t bytes = 0;
    uint32_t function = 0;
    Exit exit = Exit::kOther;
  };
  struct Frame {
    uint32_t caller;  // the node to go back to
    uint64_t resume;
    uint64_t sp;
    bool exception;
  };
  struct Suspended {
    std::vector<Frame> frames;
  };

  static constexpr size_t kCachedBlocks = 1 << 16;
  static constexpr size_t kDeepestChain = 4096;
  static constexpr size_t kMostSuspended = 1 << 16;

  /// The link address of code that runs where the host loaded the image.
  uint64_t Linked(uint64_t address) const;
  const Block& Lookup(uint64_t address, uint32_t bytes);
  void Arrive(uint64_t address, uint32_t function);
  void Call(uint64_t resume, uint32_t function);
  void Return(uint64_t target, bool from_exception);
  uint64_t Sp() const;

  Profiler& profiler_;
  Core* core_;
  uint64_t counted_at_start_;
  uint64_t counted_at_end_ = 0;
  uint64_t placed_ = 0;

  std::vector<Block> blocks_;
  std::vector<Frame> frames_;
  uint32_t node_ = kRoot;
  /// Other stacks' chains, by the stack pointer at which each is to resume.
  std::unordered_map<uint64_t, Suspended> suspended_;

  uint64_t last_address_ = 0;
  uint64_t last_end_ = 0;
  Exit last_exit_ = Exit::kOther;
  bool entering_ = false;  // an exception was taken after the last block
  Frame entered_{};
};

}  // namespace sim
