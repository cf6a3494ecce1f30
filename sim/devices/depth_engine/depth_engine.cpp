#include "sim/devices/depth_engine/depth_engine.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "sim/core/error.h"

namespace sim {
namespace {

// The register description's reset state, go and status registers, expanded here apart from the
// firmware's own tables so that a slip in one shows against the other.
struct ResetRun {
  uint32_t first;
  uint32_t count;
  uint32_t stride;
  uint32_t value;
  uint32_t step;
};
constexpr ResetRun kResetRuns[] = {
#define DRUSA_RESET(first, count, stride, value, step) {first, count, stride, value, step},
#include "irisk/depth/drusa_map.def"
};

// In the description's order: read channels 0 to 4, then the GDR channels.
constexpr uint32_t kGoRegisters[] = {
#define DRUSA_GO(offset) offset,
#include "irisk/depth/drusa_map.def"
};
static_assert(std::size(kGoRegisters) == DepthEngine::kReadChannels + 1);
constexpr unsigned kGdrGo = DepthEngine::kReadChannels;

constexpr uint32_t kStatusRegisters[] = {
#define DRUSA_STATUS(offset) offset,
#include "irisk/depth/drusa_map.def"
};

constexpr uint32_t kReadDone = 0x2C;
constexpr uint32_t kWriteDone = 0x1A0AC;
constexpr uint32_t kWriteError = 0x1A0B4;
constexpr uint32_t kGdrReadDone = 0x22C3C;
constexpr uint32_t kGdrWriteDone = 0x22C44;
constexpr uint32_t kGdrWriteError = 0x23038;
constexpr uint32_t kPassEnded = 1u << 31;

constexpr uint32_t kWriteEnable = 0x1A000;
constexpr uint32_t kDataCounters = 0x1A0D4;  // 8 bytes apart
constexpr uint32_t kCounterBits = 0x3FFFFF;

// Descriptors by channel. Write channels 0 and 1 sit in each other's place.
constexpr uint32_t kReadDescriptors[DepthEngine::kReadChannels] = {0x1E040, 0x1E068, 0x1E0B8,
                                                                   0x1E0E0, 0x1E108};
constexpr uint32_t kWriteDescriptors[DepthEngine::kWriteChannels] = {
    0x1F074, 0x1F040, 0x1F0A8, 0x1F0D8, 0x1F10C, 0x1F140, 0x1F170, 0x1F1A0,
    0x1F1D0, 0x1F200, 0x1F230, 0x1F260, 0x1F290, 0x1F2C0, 0x1F2F0};
constexpr uint32_t kGdrReadDescriptors[DepthEngine::kGdrReadChannels] = {
    0x22090, 0x22108, 0x22130, 0x22040, 0x220B8, 0x22068, 0x220E0,
    0x22158, 0x22180, 0x221A8, 0x221D0, 0x221F8, 0x22220, 0x22248};
constexpr uint32_t kGdrWriteDescriptors[DepthEngine::kGdrWriteChannels] = {
    0x22470, 0x224A0, 0x224D0, 0x22500, 0x22530, 0x22560, 0x22590, 0x22440};
// The GDR descriptors whose words 1 and 2 the engine keeps, besides all the main ones.
constexpr uint32_t kGdrOwned[] = {0x22090, 0x22500};

struct Layout {
  uint32_t address;
  uint32_t stride;
  uint32_t size;
};
constexpr Layout kReadLayout{0x10, 0x14, 0x1C};
constexpr Layout kWriteLayout{0x14, 0x18, 0x20};
constexpr uint32_t kOwnedWord = 0x08;  // word 2, which the engine steps

constexpr uint32_t kAddressBits = ~uint32_t{0x3F};
constexpr uint32_t kStrideBits = 0x3FFFFFC0;
constexpr unsigned kLinesShift = 16;
constexpr uint32_t kLinesBits = 0x3FFF;
constexpr uint32_t kWidthBits = 0x3FFF;
constexpr uint64_t kValueBytes = 2;
constexpr uint64_t kPointBytes = 8;
constexpr unsigned kPointChannel = 5;

/// The bytes that a write channel of `lines` lines of `line` bytes, `stride` apart, reaches:
/// up to the end of its last line.
uint64_t WriteReach(uint32_t lines, uint64_t stride, uint64_t line) {
  return lines == 0 || line == 0 ? 0 : (lines - 1) * stride + line;
}
/// The bytes of a write channel's lines together: what it writes, gaps between lines aside.
uint64_t DataBytes(const DepthEngine::Channel& channel) {
  return uint64_t{channel.lines} * channel.line;
}
constexpr uint16_t kGdrChannelBit = 0x8000;

uint64_t Fnv1a(std::span<const uint8_t> bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const uint8_t byte : bytes) {
    hash = (hash ^ byte) * 0x100000001B3ull;
  }
  return hash;
}

bool IsStatus(uint64_t offset) {
  return std::ranges::find(kStatusRegisters, offset) != std::end(kStatusRegisters);
}

bool IsCounter(uint64_t offset) {
  return offset >= kDataCounters && offset < kDataCounters + 8 * DepthEngine::kWriteChannels &&
         (offset - kDataCounters) % 8 == 0;
}

/// The line of `channel` under the default output: a stamp, then its word repeated.
void StampLine(std::span<uint8_t> line, const DepthStamp& stamp, uint32_t fill) {
  if (line.empty()) {
    return;
  }
  std::memcpy(line.data(), &stamp, std::min(line.size(), sizeof stamp));
  for (size_t at = sizeof stamp; at + 4 <= line.size(); at += 4) {
    std::memcpy(line.data() + at, &fill, 4);
  }
}

}  // namespace

uint64_t DepthEngine::Storage::Read(uint64_t offset, unsigned bytes) {
  CheckAccess("tunable", offset, bytes, "read");
  return engine_.powered_ ? words[offset / 4] : 0;
}

void DepthEngine::Storage::Write(uint64_t offset, unsigned bytes, uint64_t value) {
  CheckAccess("tunable", offset, bytes, "write");
  if (!engine_.powered_) {
    ++engine_.writes_unpowered_;
    return;
  }
  words[offset / 4] = static_cast<uint32_t>(value);
}

DepthEngine::DepthEngine(Clock& clock, HostMemory host_memory)
    : clock_(clock),
      host_memory_(std::move(host_memory)),
      main_timer_(clock, [this] { Finish(main_); }),
      gdr_timer_(clock, [this] { Finish(gdr_); }) {
  Reset();
}

void DepthEngine::CheckAccess(const char* window, uint64_t offset, unsigned bytes,
                              const char* access) {
  if (bytes != 4 || offset % 4 != 0 || offset >= kBytes) {
    Fail(
        "depth engine: a {}-byte {} at {:#x} of its {} window, whose registers take 32-bit "
        "accesses only",
        bytes, access, offset, window);
  }
}

uint64_t DepthEngine::Read(uint64_t offset, unsigned bytes) {
  CheckAccess("main", offset, bytes, "read");
  return powered_ ? words_[offset / 4] : 0;
}

void DepthEngine::Write(uint64_t offset, unsigned bytes, uint64_t value) {
  CheckAccess("main", offset, bytes, "write");
  if (!powered_) {
    ++writes_unpowered_;
    return;
  }
  const auto word = static_cast<uint32_t>(value);
  if (IsStatus(offset)) {
    words_[offset / 4] &= ~word;
    UpdateLines();
    return;
  }
  if (IsCounter(offset)) {
    return;
  }
  const auto* go = std::ranges::find(kGoRegisters, offset);
  if (go == std::end(kGoRegisters)) {
    words_[offset / 4] = word;
    return;
  }
  // The go bit does not stay; the rest of the word is kept.
  words_[offset / 4] = word & ~1u;
  if ((word & 1) == 0) {
    return;
  }
  const auto channel = static_cast<unsigned>(go - std::begin(kGoRegisters));
  Unit& unit = channel == kGdrGo ? gdr_ : main_;
  if (unit.running) {
    ++dropped_goes_;
    return;
  }
  if (channel == kGdrGo) {
    Start(gdr_);
    return;
  }
  main_.gone |= 1u << channel;
  uint32_t enabled = 0;
  for (unsigned k = 0; k < kReadChannels; ++k) {
    enabled |= (words_[kReadDescriptors[k] / 4] & 1) << k;
  }
  if ((enabled & ~main_.gone) == 0) {
    Start(main_);
  }
}

void DepthEngine::Reset() {
  main_timer_.Cancel();
  gdr_timer_.Cancel();
  for (Unit* unit : {&main_, &gdr_}) {
    unit->gone = 0;
    unit->running = false;
  }
  std::ranges::fill(words_, 0);
  std::ranges::fill(tunables_.words, 0);
  for (const ResetRun& run : kResetRuns) {
    for (uint32_t k = 0; k < run.count; ++k) {
      words_[(run.first + k * run.stride) / 4] = run.value + k * run.step;
    }
  }
}

void DepthEngine::Start(Unit& unit) {
  Pass pass{
      .number = static_cast<uint32_t>(passes_.size() + 1), .gdr = unit.gdr, .start = clock_.Now()};
  const auto channel_at = [this](unsigned number, uint32_t descriptor, const Layout& layout) {
    const uint32_t size = words_[(descriptor + layout.size) / 4];
    return Channel{.number = number,
                   .descriptor = descriptor,
                   .address = words_[(descriptor + layout.address) / 4] & kAddressBits,
                   .stride = words_[(descriptor + layout.stride) / 4] & kStrideBits,
                   .lines = size >> kLinesShift & kLinesBits,
                   .width = size & kWidthBits};
  };
  const std::span<const uint32_t> reads =
      unit.gdr ? std::span<const uint32_t>(kGdrReadDescriptors) : kReadDescriptors;
  const std::span<const uint32_t> writes =
      unit.gdr ? std::span<const uint32_t>(kGdrWriteDescriptors) : kWriteDescriptors;
  for (unsigned n = 0; n < reads.size(); ++n) {
    if ((words_[reads[n] / 4] & 1) != 0) {
      Channel channel = channel_at(n, reads[n], kReadLayout);
      channel.bytes = uint64_t{channel.lines} * channel.stride;
      channel.hash = Fnv1a(Reach(channel, unit.gdr, "read"));
      pass.reads.push_back(channel);
    }
  }
  for (unsigned n = 0; n < writes.size(); ++n) {
    const bool masked = unit.gdr || (words_[kWriteEnable / 4] >> n & 1) != 0;
    if (masked && (words_[writes[n] / 4] & 1) != 0) {
      Channel channel = channel_at(n, writes[n], kWriteLayout);
      const uint64_t unit_bytes = !unit.gdr && n == kPointChannel ? kPointBytes : kValueBytes;
      channel.line = channel.width * unit_bytes;
      channel.bytes = WriteReach(channel.lines, channel.stride, channel.line);
      Reach(channel, unit.gdr, "write");
      pass.writes.push_back(channel);
    }
  }
  clock_.Trace("depth", "{} pass {} starts: {} read and {} write channels",
               unit.gdr ? "GDR" : "main", pass.number, pass.reads.size(), pass.writes.size());
  unit.gone = 0;
  unit.running = true;
  unit.pass = passes_.size();
  passes_.push_back(std::move(pass));
  if (fault_ != Fault::kHang) {
    unit.timer->Start(pass_time_);
  }
}

void DepthEngine::Finish(Unit& unit) {
  unit.running = false;
  Pass& pass = passes_[unit.pass];
  pass.done = true;
  uint32_t read_bits = kPassEnded;
  for (const Channel& channel : pass.reads) {
    read_bits |= 1u << channel.number;
  }
  uint32_t write_bits = 0;
  uint32_t error_bits = 0;
  if (fault_ == Fault::kError) {
    error_bits = kPassEnded;
    for (const Channel& channel : pass.writes) {
      error_bits |= 1u << channel.number;
    }
  } else {
    std::vector<Output> outputs;
    for (Channel& channel : pass.writes) {
      outputs.push_back({channel, Reach(channel, unit.gdr, "write")});
      channel.counter = static_cast<uint32_t>(DataBytes(channel) / 8);
      write_bits |= 1u << channel.number;
    }
    if (scene) {
      scene(pass, outputs);
    } else {
      for (const Output& output : outputs) {
        const auto channel =
            static_cast<uint16_t>(output.channel.number | (unit.gdr ? kGdrChannelBit : 0));
        const uint32_t fill = pass.number << 16 | channel;
        if (output.bytes.empty()) {
          continue;
        }
        for (uint32_t line = 0; line < output.channel.lines; ++line) {
          const DepthStamp stamp{.tag = kDepthStampTag,
                                 .pass = pass.number,
                                 .channel = channel,
                                 .line = static_cast<uint16_t>(line),
                                 .bytes = static_cast<uint32_t>(DataBytes(output.channel))};
          StampLine(output.bytes.subspan(line * output.channel.stride, output.channel.line), stamp,
                    fill);
        }
      }
    }
  }
  if (!unit.gdr) {
    for (unsigned n = 0; n < kWriteChannels; ++n) {
      words_[(kDataCounters + 8 * n) / 4] = 0;
    }
    if (fault_ != Fault::kError) {
      for (const Channel& channel : pass.writes) {
        words_[(kDataCounters + 8 * channel.number) / 4] = channel.counter & kCounterBits;
      }
    }
  }
  words_[(unit.gdr ? kGdrReadDone : kReadDone) / 4] |= read_bits;
  words_[(unit.gdr ? kGdrWriteDone : kWriteDone) / 4] |= write_bits;
  words_[(unit.gdr ? kGdrWriteError : kWriteError) / 4] |= error_bits;
  StepOwnedWords(unit.gdr, pass.number);
  clock_.Trace("depth", "{} pass {} ends", unit.gdr ? "GDR" : "main", pass.number);
  UpdateLines();
}

// What the engine keeps in words 1 and 2 is not described; it counts its passes in word 2, so
// that a register image copied over the descriptors shows whether it kept them.
void DepthEngine::StepOwnedWords(bool gdr, uint32_t pass) {
  const auto step = [&](uint32_t descriptor) { words_[(descriptor + kOwnedWord) / 4] = pass; };
  if (gdr) {
    std::ranges::for_each(kGdrOwned, step);
    return;
  }
  std::ranges::for_each(kReadDescriptors, step);
  std::ranges::for_each(kWriteDescriptors, step);
}

std::span<uint8_t> DepthEngine::Reach(const Channel& channel, bool gdr, const char* kind) {
  const uint64_t bytes = channel.bytes;
  if (bytes == 0) {
    return {};
  }
  const std::span<uint8_t> memory = host_memory_(channel.address, bytes);
  if (memory.size() != bytes && bytes == uint64_t{channel.lines} * channel.stride) {
    Fail(
        "depth engine: {} {}channel {} (descriptor {:#x}) reaches {} lines of {} bytes from "
        "{:#x}, which is not all wired host memory",
        kind, gdr ? "GDR " : "", channel.number, channel.descriptor, channel.lines, channel.stride,
        channel.address);
  }
  if (memory.size() != bytes) {
    Fail(
        "depth engine: {} {}channel {} (descriptor {:#x}) reaches {} lines of {} bytes, {} apart, "
        "from {:#x}, which is not all wired host memory",
        kind, gdr ? "GDR " : "", channel.number, channel.descriptor, channel.lines,
        bytes - (channel.lines - 1) * channel.stride, channel.stride, channel.address);
  }
  return memory;
}

void DepthEngine::UpdateLines() {
  const auto any = [this](std::initializer_list<uint32_t> offsets) {
    return std::ranges::any_of(offsets, [this](uint32_t at) { return words_[at / 4] != 0; });
  };
  interrupt.Set(powered_ && any({kReadDone, kWriteDone, kWriteError}));
  gdr_interrupt.Set(powered_ && any({kGdrReadDone, kGdrWriteDone, kGdrWriteError}));
}

void DepthEngine::SetPower(bool on) {
  if (on == powered_) {
    return;
  }
  Reset();
  if (!on) {
    std::ranges::fill(words_, 0);
  }
  powered_ = on;
  UpdateLines();
}

void DepthEngine::LosePower() {
  Reset();
  powered_ = true;
  fault_ = Fault::kNone;
  pass_time_ = kDefaultPassTime;
  passes_.clear();
  dropped_goes_ = 0;
  writes_unpowered_ = 0;
  UpdateLines();
}

uint32_t DepthEngine::Peek(uint32_t offset) const { return words_.at(offset / 4); }

void DepthEngine::Poke(uint32_t offset, uint32_t value) {
  words_.at(offset / 4) = value;
  UpdateLines();
}

}  // namespace sim
