#include "sim/core/profiler.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "sim/core/core.h"
#include "sim/core/firmware.h"

namespace sim {
namespace {

constexpr uint32_t kNoFunction = UINT32_MAX;  // the root's
constexpr uint32_t kUnknown = 0;              // code that no symbol covers

bool IsCall(uint32_t instruction) {
  constexpr uint32_t kBranchWithLink = 0x9400'0000, kImmediateMask = 0xfc00'0000;
  constexpr uint32_t kBranchWithLinkToRegister = 0xd63f'0000, kRegisterMask = 0xffff'fc1f;
  return (instruction & kImmediateMask) == kBranchWithLink ||
         (instruction & kRegisterMask) == kBranchWithLinkToRegister;
}

bool IsReturn(uint32_t instruction) {
  constexpr uint32_t kReturn = 0xd65f'0000, kRegisterMask = 0xffff'fc1f;
  return (instruction & kRegisterMask) == kReturn;
}

constexpr uint32_t kExceptionReturn = 0xd69f'03e0;

}  // namespace

Profiler::Profiler(std::string image) : image_(std::move(image)) {
  nodes_.push_back({.function = kNoFunction, .parent = kRoot});
  functions_.push_back({"[unknown]", 0});
}

Profiler::~Profiler() = default;

Profiler::Tracker* Profiler::TrackerFor(Core& core) {
  if (core.name() != image_) {
    return nullptr;
  }
  if (ranges_.empty()) {
    ReadRanges(core.firmware());
  }
  return trackers_.emplace_back(std::make_unique<Tracker>(*this, core)).get();
}

// A function's symbol gives its size; a label in assembly often has none, and then runs to the
// next symbol or the end of its section. A label inside a function is part of that function.
void Profiler::ReadRanges(const Firmware& firmware) {
  const auto section_end = [&](uint64_t address) -> std::optional<uint64_t> {
    for (const Firmware::Section& section : firmware.sections()) {
      if (section.is_code && section.is_loaded && address - section.address < section.size) {
        return section.address + section.size;
      }
    }
    return std::nullopt;
  };
  std::vector<const Firmware::Symbol*> candidates;
  for (const Firmware::Symbol& symbol : firmware.symbols()) {
    if ((symbol.is_code || symbol.size == 0) && section_end(symbol.address)) {
      candidates.push_back(&symbol);
    }
  }
  // At one address, a function before a label.
  std::ranges::stable_sort(candidates, [](const Firmware::Symbol* a, const Firmware::Symbol* b) {
    return a->address != b->address ? a->address < b->address : a->is_code && !b->is_code;
  });
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Firmware::Symbol& symbol = *candidates[i];
    if (!ranges_.empty() && symbol.address < ranges_.back().end) {
      continue;  // an alias, or a label within the function before
    }
    uint64_t end = symbol.address + symbol.size;
    if (symbol.size == 0) {
      end = *section_end(symbol.address);
      for (size_t next = i + 1; next < candidates.size(); ++next) {
        if (candidates[next]->address > symbol.address) {
          end = std::min(end, candidates[next]->address);
          break;
        }
      }
    }
    const auto id = static_cast<uint32_t>(functions_.size());
    functions_.push_back({SourceName(symbol.name), symbol.address});
    ranges_.push_back({symbol.address, end, id});
  }
}

uint32_t Profiler::FunctionAt(uint64_t address) const {
  const auto above = std::ranges::upper_bound(ranges_, address, {}, &Range::start);
  if (above == ranges_.begin() || address >= std::prev(above)->end) {
    return kUnknown;
  }
  return std::prev(above)->function;
}

uint32_t Profiler::ChildOf(uint32_t parent, uint32_t function) {
  const auto [child, added] = children_.try_emplace(uint64_t{parent} << 32 | function,
                                                    static_cast<uint32_t>(nodes_.size()));
  if (added) {
    nodes_.push_back({.function = function, .parent = parent});
  }
  return child->second;
}

uint64_t Profiler::placed() const {
  uint64_t sum = 0;
  for (const std::unique_ptr<Tracker>& tracker : trackers_) {
    sum += tracker->placed();
  }
  return sum;
}

uint64_t Profiler::counted() const {
  uint64_t sum = 0;
  for (const std::unique_ptr<Tracker>& tracker : trackers_) {
    sum += tracker->counted();
  }
  return sum;
}

std::vector<uint32_t> Profiler::PathTo(uint32_t node) const {
  std::vector<uint32_t> path;
  for (; node != kRoot; node = nodes_[node].parent) {
    path.push_back(nodes_[node].function);
  }
  std::ranges::reverse(path);
  return path;
}

std::vector<Profiler::FunctionCost> Profiler::Functions() const {
  // A node's children come after it, so one pass from the end sums each subtree.
  std::vector<uint64_t> subtree(nodes_.size());
  for (size_t n = nodes_.size(); n-- > 1;) {
    subtree[n] += nodes_[n].self;
    subtree[nodes_[n].parent] += subtree[n];
  }
  std::vector<FunctionCost> costs(functions_.size());
  std::vector<bool> ran(functions_.size());
  for (size_t n = 1; n < nodes_.size(); ++n) {
    const uint32_t function = nodes_[n].function;
    costs[function].self += nodes_[n].self;
    ran[function] = ran[function] || subtree[n] != 0;
    // A recursive call's cost is in its outermost call already.
    bool outermost = true;
    for (uint32_t up = nodes_[n].parent; up != kRoot && outermost; up = nodes_[up].parent) {
      outermost = nodes_[up].function != function;
    }
    if (outermost) {
      costs[function].with_callees += subtree[n];
    }
  }
  std::vector<FunctionCost> result;
  for (size_t f = 0; f < functions_.size(); ++f) {
    if (ran[f]) {
      costs[f].name = functions_[f].name;
      result.push_back(std::move(costs[f]));
    }
  }
  std::ranges::stable_sort(result, [](const FunctionCost& a, const FunctionCost& b) {
    return a.self != b.self ? a.self > b.self : a.with_callees > b.with_callees;
  });
  return result;
}

std::vector<Profiler::PathCost> Profiler::Paths() const {
  std::vector<PathCost> paths;
  for (size_t n = 1; n < nodes_.size(); ++n) {
    if (nodes_[n].self == 0) {
      continue;
    }
    PathCost& path = paths.emplace_back();
    for (const uint32_t function : PathTo(static_cast<uint32_t>(n))) {
      path.functions.push_back(functions_[function].name);
    }
    path.instructions = nodes_[n].self;
  }
  std::ranges::stable_sort(paths, std::greater{}, &PathCost::instructions);
  return paths;
}

std::string Profiler::Folded() const {
  std::string text;
  for (const PathCost& path : Paths()) {
    for (size_t i = 0; i < path.functions.size(); ++i) {
      // The form has no quoting: a name's own semicolons would split it.
      std::string name(path.functions[i]);
      std::ranges::replace(name, ';', ':');
      text += (i == 0 ? "" : ";") + name;
    }
    text += fmt::format(" {}\n", path.instructions);
  }
  return text;
}

Profiler::Tracker::Tracker(Profiler& profiler, Core& core)
    : profiler_(profiler),
      core_(&core),
      counted_at_start_(core.instructions()),
      blocks_(kCachedBlocks) {}

void Profiler::Tracker::Restart() {
  frames_.clear();
  suspended_.clear();
  node_ = kRoot;
  last_address_ = last_end_ = 0;
  last_exit_ = Exit::kOther;
  entering_ = false;
}

void Profiler::Tracker::Detach() {
  counted_at_end_ = core_->instructions();
  core_ = nullptr;
}

uint64_t Profiler::Tracker::counted() const {
  return (core_ != nullptr ? core_->instructions() : counted_at_end_) - counted_at_start_;
}

uint64_t Profiler::Tracker::Sp() const { return core_->cpu().Sp(); }

uint64_t Profiler::Tracker::Linked(uint64_t address) const {
  const std::optional<uint64_t> load = core_->load_address;
  if (!load || profiler_.FunctionAt(address) != kUnknown) {
    return address;
  }
  return address - *load + core_->firmware().link_base();
}

const Profiler::Tracker::Block& Profiler::Tracker::Lookup(uint64_t address, uint32_t bytes) {
  Block& block = blocks_[(address >> 2) & (kCachedBlocks - 1)];
  if (block.address != address || block.bytes != bytes) {
    const uint64_t linked = Linked(address);
    const std::optional<uint32_t> last = core_->firmware().InstructionAt(linked + bytes - 4);
    block = {.address = address,
             .bytes = bytes,
             .function = profiler_.FunctionAt(linked),
             .exit = !last                       ? Exit::kOther
                     : IsCall(*last)             ? Exit::kCall
                     : IsReturn(*last)           ? Exit::kReturn
                     : *last == kExceptionReturn ? Exit::kExceptionReturn
                                                 : Exit::kOther};
  }
  return block;
}

void Profiler::Tracker::Charge(uint64_t address, uint32_t bytes, uint64_t instructions) {
  const Block& block = Lookup(address, bytes);
  if (std::exchange(entering_, false)) {
    frames_.push_back(entered_);
    node_ = profiler_.ChildOf(kRoot, block.function);
  } else {
    Arrive(address, block.function);
  }
  profiler_.nodes_[node_].self += instructions;
  placed_ += instructions;
  last_address_ = address;
  last_end_ = address + bytes;
  last_exit_ = block.exit;
}

void Profiler::Tracker::Enter(uint64_t resume, uint64_t sp) {
  if (std::exchange(entering_, false)) {
    // The handler of the exception before ran nothing: its vector was where this one came.
    frames_.push_back(entered_);
    node_ = profiler_.ChildOf(kRoot, profiler_.FunctionAt(Linked(resume)));
  } else {
    Arrive(resume, profiler_.FunctionAt(Linked(resume)));
  }
  entered_ = {.caller = node_, .resume = resume, .sp = sp, .exception = true};
  entering_ = true;
}

// The way from the last block to `address`, in `function`. A block cut short (by an exception, or
// a wait that stopped the core) goes on from the middle, and did not take its last branch.
void Profiler::Tracker::Arrive(uint64_t address, uint32_t function) {
  if (address <= last_address_ || address >= last_end_) {
    switch (last_exit_) {
      case Exit::kCall:
        Call(last_end_, function);
        break;
      case Exit::kReturn:
        Return(address, false);
        break;
      case Exit::kExceptionReturn:
        Return(address, true);
        break;
      case Exit::kOther:
        break;
    }
  }
  last_exit_ = Exit::kOther;
  last_address_ = last_end_ = address;
  // A branch into another function is a tail call: that function returns for this one.
  const Node& node = profiler_.nodes_[node_];
  if (node.function != function) {
    node_ = profiler_.ChildOf(node_ == kRoot ? kRoot : node.parent, function);
  }
}

void Profiler::Tracker::Call(uint64_t resume, uint32_t function) {
  if (frames_.size() < kDeepestChain) {
    frames_.push_back({.caller = node_, .resume = resume, .sp = Sp(), .exception = false});
    node_ = profiler_.ChildOf(node_, function);
  }
}

// A return lands where a frame of this stack said it would, with the stack pointer that it had.
// A handler may return from an exception elsewhere than it came from, but on the same stack. Any
// other landing is on another stack: the kernel has switched, and that stack's chain resumes, or
// starts if it is new to the profile.
void Profiler::Tracker::Return(uint64_t target, bool from_exception) {
  const uint64_t sp = Sp();
  const auto lands = [&](const Frame& frame) {
    return frame.sp == sp && (frame.resume == target || (from_exception && frame.exception));
  };
  for (size_t i = frames_.size(); i-- > 0;) {
    if (lands(frames_[i])) {
      node_ = frames_[i].caller;
      frames_.resize(i);
      return;
    }
  }
  std::vector<Frame> resumed;
  if (const auto other = suspended_.find(sp); other != suspended_.end()) {
    if (lands(other->second.frames.back())) {
      resumed = std::move(other->second.frames);
    }
    suspended_.erase(other);
  }
  if (!frames_.empty()) {
    if (suspended_.size() >= kMostSuspended) {
      suspended_.clear();  // chains of stacks that never resumed
    }
    const uint64_t key = frames_.back().sp;
    suspended_[key] = {std::move(frames_)};
  }
  frames_ = std::move(resumed);
  node_ = kRoot;
  if (!frames_.empty()) {
    node_ = frames_.back().caller;
    frames_.pop_back();
  }
}

}  // namespace sim
