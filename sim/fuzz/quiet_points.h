// What an image holds at its quiet points, for a fuzz target to judge. A quiet point is a moment
// at which the image must hold no more than it did once it had booted: it is idle, and nothing
// that the host has asked of it since keeps memory by design. Which moments those are is the
// target's to say: after a stop of everything, say, or while no client has been set up since the
// boot. There the image's own figures are read (the bytes or blocks of its heap in use, the
// objects taken from each of its kernel's pools), and the buffers that the host has lent it are
// looked at. A figure above the one that the boot left, or a buffer still out, fails the run,
// naming the message after which the figure grew or that lent the buffer.
//
// The messages are named by the mark that the runner puts on host memory: the index of the
// message being sent, plus one, and 0 for the target's own work at a boot or after the last
// message. A figure that grew is reported at the quiet point that finds it, which the run's report
// names, together with the last quiet point before that found it no higher: the messages between
// them, sent again after a boot (`--from`), grow it again. A target that has a quiet point
// after every message of a stretch thus names the very message. A buffer kept is reported with
// the message that lent it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "sim/core/chip.h"
#include "sim/core/core.h"

namespace sim::fuzz {

/// An image's figures by name, each a count that must not grow: "heap bytes", "heap blocks", or a
/// kernel pool's name for the objects taken from it.
using Levels = std::map<std::string, int64_t>;

/// The figures in the reports of the framework's debug agent on "DEBUG". Heap statistics
/// (request 20) give "heap bytes", from "allocated memory: N", and "heap blocks", from "allocated
/// blocks: N" where the heap counts them; kernel objects (request 22) give each pool's objects in
/// use, from "Name: Total: T, Available = A" as T - A. Each fails the run on a report in which it
/// finds none of them.
Levels HeapLevels(std::string_view report);
Levels KernelObjectLevels(std::string_view report);

class QuietPoints {
 public:
  /// `read` gives the image's figures now. It is called only by `Baseline` and `Check`, and may
  /// run the chip (to ask the image on "DEBUG", say). At a `Check` it may leave out figures that
  /// are dear to read, which that quiet point then does not judge. `image` names the image in a
  /// report.
  QuietPoints(Chip& chip, std::string image, std::function<Levels()> read);

  /// Once the image has booted and is idle: what it holds now is the most that any later quiet
  /// point may find. Forgets the buffers lent before, which a boot takes back from the image.
  void Baseline();
  bool has_baseline() const { return baseline_set_; }

  /// The host lends the image the buffer at `address`, which the image must have given back by
  /// the next quiet point; `what` says what it is, in a report.
  void Lend(uint64_t address, std::string what);
  /// The image has given back the buffer at `address`; one that is not out is ignored.
  void GiveBack(uint64_t address);
  size_t out() const { return lent_.size(); }

  /// A quiet point. Fails the run (sim::Fail) if a buffer that the host lent is still out, naming
  /// the message that lent it, or if a figure has grown past the baseline, with every figure that
  /// did and the last quiet point that found it no higher. Less than the baseline is no fault: the
  /// image may have given back what its boot took. Without a baseline it takes one instead.
  void Check();

 private:
  struct Loan {
    std::string what;
    uint64_t mark;  // the allocator's when it was lent
  };

  /// "message N", or "the host's own work" for mark 0.
  static std::string Named(uint64_t mark);

  Chip& chip_;
  std::string image_;
  std::function<Levels()> read_;
  Levels baseline_;
  bool baseline_set_ = false;
  /// By figure, the mark of the last quiet point that found it no higher than the baseline.
  std::map<std::string, uint64_t> sound_;
  std::map<uint64_t, Loan> lent_;  // by address
};

/// For tests that plant a leak: runs `work` with the first call that the image's core makes to
/// `free` (a function that gives a heap block back, its block in the first argument, such as
/// "vrm::VrmFree" or "ulx_free") given a null block instead, so that the block stays taken as
/// though the image had forgotten it. Fails the run if `work` made no such call.
void WithOneFreeForgotten(Core& core, std::string_view free, const std::function<void()>& work);

}  // namespace sim::fuzz
