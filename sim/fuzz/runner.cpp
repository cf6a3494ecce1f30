#include "sim/fuzz/runner.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/scope_exit.h"
#include "sim/core/error.h"

namespace sim::fuzz {
namespace {

/// Sixteen bytes to a line, at most `limit` of them.
std::string Hex(std::span<const uint8_t> bytes, size_t limit = 256) {
  std::string text;
  const size_t shown = std::min(bytes.size(), limit);
  for (size_t i = 0; i < shown; ++i) {
    text += fmt::format("{}{:02x}", i % 16 == 0 ? "\n    " : " ", bytes[i]);
  }
  if (shown < bytes.size()) {
    text += fmt::format("\n    ... {} bytes in all", bytes.size());
  }
  return text.empty() ? " (none)" : text;
}

std::optional<uint64_t> FirstNonZero(const uint8_t* bytes, uint64_t size) {
  // Nearly all of it is zero: 64 bytes at a time, which the compiler can do in a few vector
  // instructions, up to the piece that is not; then byte by byte.
  constexpr uint64_t kPiece = 64;
  uint64_t i = 0;
  for (; i + kPiece <= size; i += kPiece) {
    uint64_t words[kPiece / sizeof(uint64_t)];
    std::memcpy(words, bytes + i, kPiece);
    uint64_t any = 0;
    for (const uint64_t word : words) {
      any |= word;
    }
    if (any != 0) {
      break;
    }
  }
  for (; i < size; ++i) {
    if (bytes[i] != 0) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> FindStrayWrite(const Ram& memory, const Allocator& allocator) {
  static const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // Only the pages that have ever been touched can hold anything.
  std::vector<unsigned char> resident((memory.size() + page - 1) / page);
  if (mincore(memory.data(), memory.size(), resident.data()) != 0) {
    Fail("cannot tell which pages of host memory are in use: {}", std::strerror(errno));
  }
  const std::map<uint64_t, uint64_t>& blocks = allocator.blocks();
  for (uint64_t index = 0; index < resident.size(); ++index) {
    if ((resident[index] & 1) == 0) {
      continue;
    }
    uint64_t at = memory.base() + index * page;
    const uint64_t end = std::min(at + page, memory.base() + memory.size());
    // The blocks that overlap this page, from the one that starts at or before it.
    auto block = blocks.upper_bound(at);
    if (block != blocks.begin()) {
      --block;
    }
    while (at < end) {
      while (block != blocks.end() && block->second <= at) {
        ++block;
      }
      if (block != blocks.end() && block->first <= at) {
        at = block->second;
        continue;
      }
      const uint64_t gap_end = block == blocks.end() ? end : std::min(end, block->first);
      if (const auto offset = FirstNonZero(memory.data() + (at - memory.base()), gap_end - at)) {
        return at + *offset;
      }
      at = gap_end;
    }
  }
  return std::nullopt;
}

namespace {

/// The listed text that `text` begins with, if any.
std::optional<std::string_view> Listed(std::span<const std::string_view> texts,
                                       std::string_view text) {
  const auto found = std::ranges::find_if(
      texts, [&](std::string_view listed) { return text.starts_with(listed); });
  return found != texts.end() ? std::optional(*found) : std::nullopt;
}

/// The seed of message `index`'s own draws: the index-th number after `seed`, so that any message
/// can be drawn again without those before it.
uint64_t MessageSeed(uint64_t seed, uint64_t index) {
  return Random(seed + index * 0x9e37'79b9'7f4a'7c15).Next();
}

/// Counts what the message led to, and fails on what no design gives as an answer.
void Judge(const Target& target, const Message& message, Counts& counts) {
  if (message.stop) {
    ++counts.restarts;
    const auto listed = Listed(target.StopsByDesign(), *message.stop);
    if (!listed) {
      Fail("the image stopped, which is not its answer to this message: {}", *message.stop);
    }
    ++counts.restarts_by_design;
    ++counts.by_design[fmt::format("restart: {}", *listed)];
  }
  if (message.silence) {
    ++counts.unanswered;
    const auto listed = Listed(target.SilencesByDesign(), *message.silence);
    if (!listed) {
      Fail("no answer came: {}", *message.silence);
    }
    ++counts.unanswered_by_design;
    ++counts.by_design[fmt::format("unanswered: {}", *listed)];
  }
  if (!message.late.empty()) {
    counts.late += message.late.size();
    Fail("an answer came that the host no longer waited for: {}", message.late.front());
  }
}

/// Fails the run if blocks of host memory that were taken during it are held still.
void CheckHeld(const Allocator& allocator, uint64_t seed) {
  std::string taken;
  size_t count = 0;
  for (const auto& [start, end] : allocator.blocks()) {
    if (const uint64_t mark = allocator.MarkOf(start); mark != 0) {
      if (++count <= 8) {
        taken +=
            fmt::format("\n    {:#x}, {} bytes, taken on message {}", start, end - start, mark - 1);
      }
    }
  }
  if (count != 0) {
    Fail(
        "seed {}: {} blocks of shared memory that the host gave out during the run are held still "
        "after it:{}",
        seed, count, taken);
  }
}

}  // namespace

Counts Run(Chip& chip, Target& target, const Settings& settings) {
  Counts counts;
  const Time start = chip.Now();
  const size_t log_lines = chip.log_lines();
  chip.set_log_lines(settings.log_lines);
  const base::ScopeExit keep_log([&] { chip.set_log_lines(log_lines); });
  Allocator& allocator = chip.host_allocator();
  uint64_t checked = settings.from;  // messages before the last look at host memory
  Message message;
  bool last_good = false;
  for (uint64_t index = settings.from; index < settings.messages; ++index) {
    Generator generator(MessageSeed(settings.seed, index));
    message = {};
    allocator.set_mark(index + 1);
    const bool good = settings.good_every != 0 && index % settings.good_every == 0;
    last_good = good;
    try {
      if (good) {
        target.SendGood(generator, message);
      } else {
        target.Send(generator, message);
      }
      Judge(target, message, counts);
      ++counts.sent;
      counts.good += good ? 1 : 0;
      counts.refused += !good && message.refused ? 1 : 0;
      const bool last = index + 1 == settings.messages;
      if (last || (settings.check_every != 0 && (index + 1) % settings.check_every == 0)) {
        if (const auto stray = FindStrayWrite(chip.host_memory(), allocator)) {
          Fail(
              "host memory at {:#x}, which the host has not given out, has been written since "
              "message {} (run with --check-every 1 to find which)",
              *stray, checked);
        }
        checked = index + 1;
      }
    } catch (const Error& error) {
      allocator.set_mark(0);
      Fail("seed {}, message {} ({}{}): {}\n  bytes:{}\n  again: --seed {} --from {}",
           settings.seed, index, good ? "a good request on " : "", message.where, error.what(),
           Hex(message.bytes), settings.seed, index);
    }
    if (settings.on_progress) {
      settings.on_progress(index + 1);
    }
  }
  allocator.set_mark(0);
  try {
    target.Finish();
  } catch (const Error& error) {
    // What the image can no longer do shows first after the last message: the run from it on is
    // the shortest that may show it again.
    if (settings.messages <= settings.from) {
      Fail("seed {}, after the last message: {}", settings.seed, error.what());
    }
    const uint64_t last = settings.messages - 1;
    Fail(
        "seed {}, after the last message: {}\n  the last was message {} ({}{})\n  again: --seed {} "
        "--from {}",
        settings.seed, error.what(), last, last_good ? "a good request on " : "", message.where,
        settings.seed, last);
  }
  CheckHeld(allocator, settings.seed);
  counts.elapsed = chip.Now() - start;
  return counts;
}

std::optional<std::string> FailureOf(Chip& chip, Target& target, const Settings& settings) {
  try {
    Run(chip, target, settings);
  } catch (const Error& error) {
    return error.what();
  }
  return std::nullopt;
}

std::string Describe(const Counts& counts) {
  return fmt::format(
      "{} messages sent, {} refused, {} good requests answered; {} restarts ({} by design), {} "
      "unanswered ({} by design), {} late answers; in {:.3f} s of virtual time",
      counts.sent, counts.refused, counts.good, counts.restarts, counts.restarts_by_design,
      counts.unanswered, counts.unanswered_by_design, counts.late, ToSeconds(counts.elapsed));
}

std::string DescribeByDesign(const Counts& counts) {
  std::string text;
  for (const auto& [what, count] : counts.by_design) {
    text += fmt::format("  {:>9} {}\n", count, what);
  }
  return text;
}

}  // namespace sim::fuzz
