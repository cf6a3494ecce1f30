#include "sim/fuzz/quiet_points.h"

#include <fmt/format.h>

#include <regex>
#include <utility>

#include "base/scope_exit.h"
#include "sim/core/error.h"

namespace sim::fuzz {

Levels HeapLevels(std::string_view report) {
  static const std::regex kLine(R"(allocated (memory|blocks): (\d+))");
  Levels levels;
  const std::string text(report);
  for (std::sregex_iterator line(text.begin(), text.end(), kLine), end; line != end; ++line) {
    levels[(*line)[1] == "memory" ? "heap bytes" : "heap blocks"] = std::stoll((*line)[2]);
  }
  if (levels.empty()) {
    Fail("the heap statistics say nothing of the memory allocated:\n{}", report);
  }
  return levels;
}

Levels KernelObjectLevels(std::string_view report) {
  static const std::regex kLine(R"((\w+): Total: (\d+), Available = (-?\d+))");
  Levels levels;
  const std::string text(report);
  for (std::sregex_iterator line(text.begin(), text.end(), kLine), end; line != end; ++line) {
    levels[(*line)[1]] = std::stoll((*line)[2]) - std::stoll((*line)[3]);
  }
  if (levels.empty()) {
    Fail("the report of kernel objects names no pool:\n{}", report);
  }
  return levels;
}

QuietPoints::QuietPoints(Chip& chip, std::string image, std::function<Levels()> read)
    : chip_(chip), image_(std::move(image)), read_(std::move(read)) {}

void QuietPoints::Baseline() {
  baseline_ = read_();
  baseline_set_ = true;
  sound_.clear();
  for (const auto& [name, level] : baseline_) {
    sound_[name] = chip_.host_allocator().mark();
  }
  lent_.clear();
}

void QuietPoints::Lend(uint64_t address, std::string what) {
  lent_[address] = {std::move(what), chip_.host_allocator().mark()};
}

void QuietPoints::GiveBack(uint64_t address) { lent_.erase(address); }

void QuietPoints::Check() {
  if (!baseline_set_) {
    Baseline();
    return;
  }
  if (!lent_.empty()) {
    const auto& [address, loan] = *lent_.begin();
    Fail(
        "{} has kept {} buffers that the host lent it past a quiet point; the first, {} at {:#x}, "
        "was lent by {}",
        image_, lent_.size(), loan.what, address, Named(loan.mark));
  }
  const uint64_t mark = chip_.host_allocator().mark();
  std::string grown;
  for (const auto& [name, level] : read_()) {
    const auto was = baseline_.find(name);
    const int64_t before = was != baseline_.end() ? was->second : 0;
    if (level <= before) {
      sound_[name] = mark;
      continue;
    }
    const auto sound = sound_.find(name);
    grown +=
        fmt::format("{}{} {} (was {}; no more {})", grown.empty() ? "" : ", ", name, level, before,
                    sound != sound_.end() && sound->second != 0
                        ? fmt::format("at the quiet point in message {}", sound->second - 1)
                        : std::string("once it had booted"));
  }
  if (!grown.empty()) {
    Fail("{} holds more at a quiet point than once it had booted: {}", image_, grown);
  }
}

std::string QuietPoints::Named(uint64_t mark) {
  return mark != 0 ? fmt::format("message {}", mark - 1) : std::string("the host's own work");
}

void WithOneFreeForgotten(Core& core, std::string_view free, const std::function<void()>& work) {
  const uint64_t entry = core.firmware().AddressOf(free);
  bool forgotten = false;
  // The action runs before the function's first instruction, which then reads the null.
  core.Watch(entry, [&] {
    if (!std::exchange(forgotten, true)) {
      core.cpu().SetX(0, 0);
    }
  });
  const base::ScopeExit unwatch([&] { core.Unwatch(entry); });
  work();
  if (!forgotten) {
    Fail("{} made no call to {} to forget", core.name(), free);
  }
}

}  // namespace sim::fuzz
