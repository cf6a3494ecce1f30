#include "sim/fuzz/runner.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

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
  for (uint64_t i = 0; i < size; ++i) {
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

Counts Run(Chip& chip, Target& target, const Settings& settings) {
  Generator generator(settings.seed);
  Counts counts;
  const Time start = chip.Now();
  uint64_t checked = 0;  // messages before the last look at host memory
  Message message;
  for (uint64_t index = 0; index < settings.messages; ++index) {
    message = {};
    const bool good = settings.good_every != 0 && index % settings.good_every == 0;
    try {
      if (good) {
        target.SendGood(generator, message);
        ++counts.good;
      } else {
        target.Send(generator, message);
        counts.refused += message.refused ? 1 : 0;
      }
      ++counts.sent;
      const bool last = index + 1 == settings.messages;
      if (last || (settings.check_every != 0 && (index + 1) % settings.check_every == 0)) {
        if (const auto stray = FindStrayWrite(chip.host_memory(), chip.host_allocator())) {
          Fail(
              "host memory at {:#x}, which the host has not given out, has been written since "
              "message {} (run with --check-every 1 to find which)",
              *stray, checked);
        }
        checked = index + 1;
      }
    } catch (const Error& error) {
      Fail("seed {}, message {} ({}{}): {}\n  bytes:{}", settings.seed, index,
           good ? "a good request on " : "", message.where, error.what(), Hex(message.bytes));
    }
    if (settings.on_progress) {
      settings.on_progress(index + 1);
    }
  }
  counts.elapsed = chip.Now() - start;
  return counts;
}

std::string Describe(const Counts& counts) {
  return fmt::format(
      "{} messages sent, {} refused, {} good requests answered, in {:.3f} s of "
      "virtual time",
      counts.sent, counts.refused, counts.good, ToSeconds(counts.elapsed));
}

}  // namespace sim::fuzz
