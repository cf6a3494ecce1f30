/*
 * Each of the two blocks does a job in two steps separated by a timer. A start reads the whole
 * input and computes the resized picture at once, and the timer's end writes it out, counts over
 * it, raises the done bit and may end the source. So the input, reduction and resizer registers
 * count as they stand at the go, those of the output DMA and MMS as they stand at the end, all
 * from the bank that the start chose. The blocks share the owner's banks, port and fault and write
 * lists, but each has its own timer and picture.
 */
#include "sim/devices/isp/vision.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/bits.h"
#include "sim/devices/isp/front_end_pixels.h"
#include "sim/devices/isp/memory_input.h"
#include "sim/devices/isp/value_statistics.h"

namespace sim {
namespace {

constexpr uint32_t kGoBank = base::Bit(1);
// The destination that bit 0 of the destination field stands for: 552 is bit 17, 553 bit 18.
constexpr uint32_t kFirstDestination = 535;
constexpr uint32_t kBlockDestinations[IspVision::kBlocks] = {base::Bit(552 - kFirstDestination),
                                                             base::Bit(553 - kFirstDestination)};
constexpr uint32_t kRegisters[] = {0x78000, 0x7C000};
constexpr uint32_t kInputSelect[] = {0x4F4, 0x4F8};
constexpr uint32_t kFirstFepSelect = 9;
constexpr uint32_t kInput[] = {0x90494, 0x904D4};
constexpr uint32_t kOutput[] = {0x91078, 0x910AC};
// This and the two MMS offsets count from the block's kRegisters entry, so block 1's resizer is at
// 0x7C3E4; kInput and kOutput are already offsets in the bank.
constexpr uint32_t kResizer = 0x3E4;
constexpr uint32_t kMms = 0x40C;
constexpr uint32_t kMmsResults = 0x420;
constexpr uint32_t kDoneStatus = 0x078;
constexpr uint32_t kDone[] = {base::Bit(2), base::Bit(3)};
constexpr uint32_t kAxiErrorBack = 0x7F4;
constexpr uint64_t kOne = 0x10000;  // a pixel in 16.16

/// Pixels as the block passes them on, 16 bits each.
struct Plane {
  uint32_t width = 0, height = 0;
  // Row by row without padding: the width is also the stride, and At checks no bounds.
  std::vector<uint32_t> pixels;
  uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

Plane Reduce(const MemoryFrame& frame, uint32_t preprocessing, uint32_t coefficients,
             uint32_t source_width, uint32_t source_height) {
  Plane luma;
  if ((preprocessing >> 2 & 3) == 0) {
    // Coefficients that add up to 16 keep a grey's level: 5, 9 and 2 on a quad of 1000s give 16000
    // >> 4 = 1000. Larger ones can pass 16 bits, hence the clamp below.
    const uint64_t a = coefficients & 0xFF, b = coefficients >> 8 & 0xFF,
                   c = coefficients >> 16 & 0xFF;
    // An odd last column or row has no full quad and is dropped.
    luma.width = frame.width / 2;
    luma.height = frame.height / 2;
    for (uint32_t y = 0; y < luma.height; ++y) {
      for (uint32_t x = 0; x < luma.width; ++x) {
        const uint64_t r = frame.At(2 * x, 2 * y), b_ = frame.At(2 * x + 1, 2 * y + 1);
        const uint64_t g = (frame.At(2 * x + 1, 2 * y) + frame.At(2 * x, 2 * y + 1)) / 2;
        luma.pixels.push_back(
            static_cast<uint32_t>(std::min<uint64_t>(65535, (a * r + b * g + c * b_) >> 4)));
      }
    }
  } else {
    luma.width = frame.width;
    luma.height = frame.height;
    luma.pixels.assign(frame.pixels.begin(), frame.pixels.end());
  }
  // A source size of 0 means no averaging, and a picture smaller than the source size gives a
  // quotient of 0, raised to 1. A width of 1000 for a source of 300 gives 3, and the boxed picture
  // is then 333 wide, its last column unused.
  const uint32_t fx = std::max(1u, source_width == 0 ? 1 : luma.width / source_width);
  const uint32_t fy = std::max(1u, source_height == 0 ? 1 : luma.height / source_height);
  if (fx == 1 && fy == 1) {
    return luma;
  }
  Plane boxed{luma.width / fx, luma.height / fy, {}};
  for (uint32_t y = 0; y < boxed.height; ++y) {
    for (uint32_t x = 0; x < boxed.width; ++x) {
      uint64_t sum = 0;
      for (uint32_t dy = 0; dy < fy; ++dy) {
        for (uint32_t dx = 0; dx < fx; ++dx) {
          sum += luma.At(x * fx + dx, y * fy + dy);
        }
      }
      boxed.pixels.push_back(static_cast<uint32_t>(sum / (uint64_t{fx} * fy)));
    }
  }
  return boxed;
}

/// The source pixels that an interval [from, to) in 1/65536 pixel covers, with their overlaps.
struct Cover {
  uint32_t first = 0;
  std::vector<uint64_t> weights;
};

// Needs at least one pixel. An interval from 0.5 to 2.5 pixels (0x8000 to 0x28000) gives first = 0
// and the weights 0x8000, 0x10000, 0x8000. There is always at least one weight and none is 0,
// which Resize's division relies on.
Cover Covered(uint64_t from, uint64_t to, uint32_t pixels) {
  Cover cover;
  to = std::min<uint64_t>(to, uint64_t{pixels} * kOne);
  if (from >= to) {
    // Past the source's end: its last pixel.
    cover.first = pixels - 1;
    cover.weights = {1};
    return cover;
  }
  cover.first = static_cast<uint32_t>(from / kOne);
  for (uint64_t k = cover.first; k * kOne < to; ++k) {
    const uint64_t start = std::max(from, k * kOne), end = std::min(to, (k + 1) * kOne);
    cover.weights.push_back(end - start);
  }
  return cover;
}

Plane Resize(const Plane& source, uint32_t out_width, uint32_t out_height, uint64_t x0, uint64_t y0,
             uint64_t sx, uint64_t sy) {
  Plane out{out_width, out_height, {}};
  // The columns' covers are the same for every output line, so they are worked out once.
  std::vector<Cover> columns(out_width);
  for (uint32_t i = 0; i < out_width; ++i) {
    columns[i] = Covered(x0 + i * sx, x0 + (i + 1) * sx, source.width);
  }
  for (uint32_t j = 0; j < out_height; ++j) {
    const Cover rows = Covered(y0 + j * sy, y0 + (j + 1) * sy, source.height);
    for (uint32_t i = 0; i < out_width; ++i) {
      unsigned __int128 sum = 0, total = 0;
      for (size_t m = 0; m < rows.weights.size(); ++m) {
        for (size_t n = 0; n < columns[i].weights.size(); ++n) {
          const unsigned __int128 w =
              static_cast<unsigned __int128>(rows.weights[m]) * columns[i].weights[n];
          sum += w * source.At(columns[i].first + static_cast<uint32_t>(n),
                               rows.first + static_cast<uint32_t>(m));
          total += w;
        }
      }
      // Adding half the total rounds halves up: 10 and 11 at equal weights give 11.
      out.pixels.push_back(static_cast<uint32_t>((sum + total / 2) / total));
    }
  }
  return out;
}

}  // namespace

// One pipe and the single job it may have under way. The timer's callback holds the block's
// address, so a block must not move; the owner keeps it behind a pointer.
class IspVision::Block {
 public:
  Block(IspVision& owner, unsigned number)
      : owner_(owner), number_(number), timer_(owner.clock_, [this] { Finish(); }) {}

  // The timer is the only busy flag, so cancelling it frees the block.
  bool IsBusy() const { return timer_.IsRunning(); }
  // The picture stays behind but is never written, as the next Start resets it; neither done bit
  // nor source end follows.
  void Forget() { timer_.Cancel(); }

  void Start(unsigned source, unsigned bank, bool complete, const MemoryFrame* live = nullptr) {
    if (IsBusy()) {
      owner_.Record(number_, FaultKind::kBusy, "a go while the block is at work");
      // Only the block that is to end the source may refuse it.
      if (complete) {
        owner_.top_level_.Refuse(source);
      }
      return;
    }
    source_ = source;
    bank_ = bank;
    complete_ = complete;
    picture_.reset();
    uint64_t pixels = 0;
    // A live frame is copied, so it need not outlive the call, and the input channel's registers
    // are not read.
    auto read = live != nullptr
                    ? std::variant<MemoryFrame, MemoryInputFault>(*live)
                    : ReadMemoryFrame(owner_.banks_[bank], kInput[number_], owner_.port_);
    // An unreadable input still starts the timer, with 0 pixels: after kStartTime the done bit and
    // the source's end come as usual, but nothing is written or counted.
    if (const auto* fault = std::get_if<MemoryInputFault>(&read)) {
      owner_.Record(number_, fault->unwired ? FaultKind::kUnwired : FaultKind::kNoInput,
                    fault->text);
      if (fault->unwired) {
        owner_.port_.RaiseAxiError(kAxiErrorBack, base::Bit(1));
      }
    } else {
      const MemoryFrame& frame = std::get<MemoryFrame>(read);
      pixels = uint64_t{frame.width} * frame.height;
      picture_ = Picture(frame);
    }
    // The pixels are the input's, before reduction: 1920 x 1080 takes 10 + 2073.6 microseconds.
    timer_.Start(kStartTime + pixels * kMicrosecond / kPixelsPerMicrosecond);
  }

 private:
  // Reads the current job's bank, so bank_ must be set before Picture runs.
  uint32_t Reg(uint32_t offset) const { return owner_.banks_[bank_].Peek(offset); }

  Plane Picture(const MemoryFrame& frame) const {
    const uint32_t v = kRegisters[number_], r = v + kResizer;
    const uint32_t source = Reg(r + 0x04), output = Reg(r + 0x08);
    const Plane reduced =
        Reduce(frame, Reg(v + 0x1E0), Reg(v + 0x1E8), source & 0x1FFF, source >> 16 & 0x1FFF);
    // The source is the reduced picture's first source-size pixels.
    Plane cut = reduced;
    // A source size of 0 in either direction leaves the reduced picture uncut.
    if ((source & 0x1FFF) != 0 && (source >> 16 & 0x1FFF) != 0) {
      cut.width = std::min(reduced.width, source & 0x1FFF);
      cut.height = std::min(reduced.height, source >> 16 & 0x1FFF);
      // A narrower width is a shorter stride, so the pixels have to be packed anew.
      cut.pixels.clear();
      for (uint32_t y = 0; y < cut.height; ++y) {
        for (uint32_t x = 0; x < cut.width; ++x) {
          cut.pixels.push_back(reduced.At(x, y));
        }
      }
    }
    // Covered cannot take a source without pixels. The empty picture goes on to Finish, where an
    // enabled output DMA records a fault and MMS counts nothing.
    if (cut.width == 0 || cut.height == 0) {
      return {};
    }
    const bool disabled = (Reg(r) & 1) != 0;
    // Disabling fixes only the scale; the start position and output size still apply.
    const uint64_t sx = disabled ? kOne : Reg(r + 0x14) & 0x7FFFF;
    const uint64_t sy = disabled ? kOne : Reg(r + 0x18) & 0x7FFFF;
    // A start of 12 is 1.5 pixels, 12 * 8192 = 98304.
    const uint64_t x0 = uint64_t{Reg(r + 0x0C) & 0x1FFFF} * (kOne / 8);
    const uint64_t y0 = uint64_t{Reg(r + 0x10) & 0x1FFFF} * (kOne / 8);
    // A scale of 0 would make every interval empty, which Covered answers with the source's last
    // pixel; the least scale, 1/65536 pixel, stays at the start position instead.
    return Resize(cut, output & 0x1FFF, output >> 16 & 0x1FFF, x0, y0, std::max<uint64_t>(sx, 1),
                  std::max<uint64_t>(sy, 1));
  }

  // Memory and results come before the done bit and the source's end, so that whoever these wake
  // finds them in place. Statistics do not depend on the output DMA being on.
  void Finish() {
    if (picture_) {
      Write(*picture_);
      if ((Reg(kRegisters[number_] + kMms) & 1) != 0) {
        Statistics(*picture_);
      }
    }
    owner_.top_level_.RaiseStatus(kDoneStatus, kDone[number_]);
    if (complete_) {
      owner_.top_level_.Complete(source_);
    }
  }

  void Write(const Plane& picture) {
    const uint32_t o = kOutput[number_];
    if ((Reg(o) & 1) == 0) {
      return;
    }
    const std::optional<PixelLayout> layout = LayoutOfFormat(Reg(o + 0x10));
    const uint64_t address = Reg(o + 0x14) & 0xFFFFFFC0;
    const uint32_t stride = Reg(o + 0x18), size = Reg(o + 0x20);
    const uint32_t width = size & 0x3FFF, height = size >> 16 & 0x3FFF;
    if (!layout || width == 0 || height == 0 || stride < layout->LineBytes(width) ||
        picture.width == 0 || picture.height == 0) {
      owner_.Record(number_, FaultKind::kOutput,
                    fmt::format("its output DMA cannot write {} x {} at a stride of {} in format "
                                "{:#x}, or it has no picture",
                                width, height, stride, Reg(o + 0x10)));
      return;
    }
    // The last line needs only its own bytes: 3 lines of 1920 bytes at a stride of 2048 take 2 *
    // 2048 + 1920 = 6016.
    const uint64_t bytes = uint64_t{stride} * (height - 1) + layout->LineBytes(width);
    const std::span<uint8_t> memory = owner_.port_.HostMemory(address, bytes);
    if (memory.empty()) {
      owner_.Record(number_, FaultKind::kUnwired,
                    fmt::format("its output at {:#x} is outside host memory", address));
      owner_.port_.RaiseAxiError(kAxiErrorBack, base::Bit(0));
      return;
    }
    std::vector<uint16_t> line(width);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t v =
            picture.At(std::min(x, picture.width - 1), std::min(y, picture.height - 1));
        // A 10-bit format shifts by 6, so 65535 becomes 1023.
        line[x] = static_cast<uint16_t>(v >> (16 - layout->bits));
      }
      layout->Pack(line, memory.subspan(size_t{y} * stride, layout->LineBytes(width)));
    }
    owner_.written_.push_back({owner_.clock_.Now(), number_, address, bytes});
  }

  /// MMS: over the window of the resized picture, the values in range.
  void Statistics(const Plane& picture) {
    const uint32_t m = kRegisters[number_] + kMms;
    const uint32_t corner = Reg(m + 0x08), extent = Reg(m + 0x0C), range = Reg(m + 0x10);
    const uint32_t left = corner & 0xFFF, top = corner >> 16 & 0x1FFF;
    const uint32_t width = extent & 0xFFF, height = extent >> 16 & 0x1FFF;
    // In a picture 640 wide, a window at 600 of width 100 ends at 640. One that begins past the
    // edge makes the loops below empty.
    const uint32_t right = width == 0 ? picture.width : std::min(picture.width, left + width);
    const uint32_t bottom = height == 0 ? picture.height : std::min(picture.height, top + height);
    ValueStatistics counted{.low = range & 0xFFFF, .high = range >> 16 == 0 ? 0xFFFF : range >> 16};
    for (uint32_t y = top; y < bottom; ++y) {
      for (uint32_t x = left; x < right; ++x) {
        counted.Add(picture.At(x, y));
      }
    }
    const uint32_t r = kRegisters[number_] + kMmsResults;
    // Stored even when nothing was counted, so an earlier job's results do not remain.
    counted.Store(owner_.banks_[bank_], r, r + 4, 4);
  }

  IspVision& owner_;
  unsigned number_;
  Timer timer_;
  unsigned source_ = 0;
  unsigned bank_ = 0;
  bool complete_ = false;
  // Absent when the input could not be read; present but of size 0 when nothing was left to
  // resize.
  std::optional<Plane> picture_;
};

IspVision::IspVision(Clock& clock, std::array<RegisterBank, 2>& banks, IspTopLevel& top_level,
                     IspEnginePort& port)
    : clock_(clock), banks_(banks), top_level_(top_level), port_(port) {
  for (unsigned n = 0; n < kBlocks; ++n) {
    blocks_[n] = std::make_unique<Block>(*this, n);
  }
}

// Defined here because destroying the blocks needs Block's full definition.
IspVision::~IspVision() = default;

unsigned IspVision::Takes(uint32_t go, uint32_t destinations) const {
  const RegisterBank& bank = banks_[(go & kGoBank) != 0 ? 1 : 0];
  unsigned blocks = 0;
  for (unsigned n = 0; n < kBlocks; ++n) {
    if ((destinations & kBlockDestinations[n]) != 0 && (bank.Peek(kInput[n]) & 1) != 0) {
      blocks |= 1u << n;
    }
  }
  return blocks;
}

uint32_t IspVision::DestinationsOf(unsigned blocks) {
  uint32_t destinations = 0;
  for (unsigned n = 0; n < kBlocks; ++n) {
    if ((blocks >> n & 1) != 0) {
      destinations |= kBlockDestinations[n];
    }
  }
  return destinations;
}

void IspVision::Start(unsigned source, uint32_t go, unsigned blocks, bool complete) {
  const unsigned bank = (go & kGoBank) != 0 ? 1 : 0;
  for (unsigned n = 0; n < kBlocks; ++n) {
    if ((blocks >> n & 1) != 0) {
      // Only the highest block named may end the source, so Complete comes at most once per start:
      // for blocks = 3, block 0 sees 3 >> 1 = 1 and block 1 sees 3 >> 2 = 0.
      blocks_[n]->Start(source, bank, complete && (blocks >> (n + 1)) == 0);
    }
  }
}

void IspVision::Live(unsigned fep, unsigned bank, uint32_t destinations,
                     const front_end::Picture& picture) {
  std::optional<MemoryFrame> frame;
  for (unsigned n = 0; n < kBlocks; ++n) {
    if ((destinations & kBlockDestinations[n]) == 0 ||
        (top_level_.Read(kInputSelect[n], 4) & 0x3F) != fep + kFirstFepSelect) {
      continue;
    }
    // Converted only once a block wants it, then shared by both.
    if (!frame) {
      frame = FrameOf(picture);
    }
    // The source number 0 is never used, since complete is false.
    blocks_[n]->Start(0, bank, false, &*frame);
  }
}

bool IspVision::IsBusy(unsigned block) const { return blocks_.at(block)->IsBusy(); }

// Stops the jobs only; the recorded faults and writes stay.
void IspVision::LosePower() {
  for (auto& block : blocks_) {
    block->Forget();
  }
}

void IspVision::Record(unsigned block, FaultKind kind, std::string text) {
  // The trace must come before the text is moved into the fault.
  clock_.Trace("isp", "vision block {}: {}", block, text);
  faults_.push_back({clock_.Now(), block, kind, std::move(text)});
}

}  // namespace sim
