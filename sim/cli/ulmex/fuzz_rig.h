// An Ulmex image under random messages: its board and host driver, made again whenever the image
// stops in one of the ways that its host's words may rightly lead to, and the quiet points at
// which its kernel heap must hold no more than once it had booted.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "sim/core/chip.h"
#include "sim/core/error.h"
#include "sim/fuzz/quiet_points.h"
#include "sim/fuzz/runner.h"

namespace sim::cli {

template <typename Board, typename Host>
class UlmexFuzzRig {
 public:
  using SetUp = std::function<void(Board&, Host&)>;

  /// `stops` are the beginnings of the crash summaries that count as the image's answer.
  UlmexFuzzRig(Chip& chip, SetUp set_up, std::span<const std::string_view> stops)
      : chip_(chip), set_up_(std::move(set_up)), stops_(stops) {
    Boot();
  }
  ~UlmexFuzzRig() { Release(); }
  UlmexFuzzRig(const UlmexFuzzRig&) = delete;
  UlmexFuzzRig& operator=(const UlmexFuzzRig&) = delete;

  Board& board() { return *board_; }
  Host& host() { return *host_; }
  uint64_t restarts() const { return restarts_; }
  /// Their figure is the bytes of the kernel heap in use, and their baseline what the image holds
  /// at each boot once the target has set it up. Which moments are quiet is the target's to say.
  fuzz::QuietPoints& quiet() { return *quiet_; }

  /// Boots the image afresh, as its host does when it loads it again.
  void Restart() {
    Release();
    Boot();
    ++restarts_;
  }

  /// After a message: false if the image runs on. If it has stopped with one of the named stops
  /// it is booted afresh and the answer is true; any other stop fails the run with its log.
  bool Stopped() {
    if (!host_->HasCrashed()) {
      return false;
    }
    const std::string summary = host_->WaitForCrash().Summary();
    if (std::ranges::none_of(stops_,
                             [&](std::string_view stop) { return summary.starts_with(stop); })) {
      Fail("{} stopped: {}", host_->core().name(), host_->WaitForCrash().Describe());
    }
    Restart();
    return true;
  }

  /// The same, and the stop's summary goes with the message, for the run to count.
  bool Stopped(fuzz::Message& message) {
    if (host_->HasCrashed()) {
      message.stop = host_->WaitForCrash().Summary();
    }
    return Stopped();
  }

  std::span<const std::string_view> stops() const { return stops_; }

  /// Shuts the image down at the end of a run, and gives its host memory back.
  void Shutdown() { Release(); }

 private:
  void Boot() {
    for (const auto& [start, end] : chip_.host_allocator().blocks()) {
      kept_.insert(start);
    }
    board_ = std::make_unique<Board>(chip_);
    host_ = std::make_unique<Host>(*board_);
    set_up_(*board_, *host_);
    host_->ExpectCrash();
    if (!quiet_) {
      quiet_.emplace(chip_, host_->core().name(), [this] {
        return fuzz::Levels{{"heap bytes", static_cast<int64_t>(host_->HeapBytesInUse())}};
      });
    }
    quiet_->Baseline();
  }

  /// The host's memory of the image that stopped goes back, so that restarts do not use it up.
  void Release() {
    if (!board_) {
      return;
    }
    host_.reset();
    board_.reset();
    std::vector<uint64_t> freed;
    for (const auto& [start, end] : chip_.host_allocator().blocks()) {
      if (!kept_.contains(start)) {
        freed.push_back(start);
      }
    }
    for (const uint64_t start : freed) {
      chip_.host_allocator().Free(start);
    }
    kept_.clear();
  }

  Chip& chip_;
  SetUp set_up_;
  std::span<const std::string_view> stops_;
  std::set<uint64_t> kept_;  // blocks that were there before this image booted
  std::unique_ptr<Board> board_;
  std::unique_ptr<Host> host_;
  std::optional<fuzz::QuietPoints> quiet_;
  uint64_t restarts_ = 0;
};

}  // namespace sim::cli
