/*
 * Converts a 4:2:0 picture in host memory into a scaled ARGB one, with optional statistics of the
 * result. Takes tells whether a go is for a pipe, and Start then does the reading, checking and
 * conversion at once, keeping the pixels in picture_ and the destination in output_. A timer
 * stands for the working time; when it fires, Finish writes the pixels, counts the statistics and
 * completes the source. A go with bad programming is recorded as a fault and still completes, but
 * writes nothing.
 */
#include "sim/devices/isp/cv_pipe.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <span>

#include "base/bits.h"
#include "irisk/regmap/bank_description.h"
#include "sim/devices/isp/value_statistics.h"

namespace sim {
namespace {

constexpr uint32_t kGoBank = base::Bit(1);
// Bit 0 of a destinations field stands for 535, so the pipes' destinations 550 and 551 are bits 15
// and 16.
constexpr uint32_t kFirstDestination = 535;
constexpr unsigned kSources[IspCvPipe::kPipes] = {14, 15};
constexpr uint32_t kDestinations[IspCvPipe::kPipes] = {550, 551};
constexpr uint32_t kBase[IspCvPipe::kPipes] = {0x2C000, 0x38490};
constexpr uint32_t kLumaDma[IspCvPipe::kPipes] = {254, 257};
constexpr uint32_t kChromaDma[IspCvPipe::kPipes] = {255, 258};
constexpr uint32_t kOutputDma[IspCvPipe::kPipes] = {256, 259};
constexpr uint32_t kResults = 0xF4;
constexpr uint32_t kSourceFormat420 = 4;
constexpr uint32_t kFormat8 = 20, kFormat10 = 21, kFormatArgb = 9;
constexpr int64_t kStepOne = 16384;   // 2.14
constexpr int64_t kMatrixOne = 4096;  // 4.12

/// Where a channel's register set keeps its values, by the set's kind in the map: input sets of 36
/// and 44 bytes, output sets of 52. `size` holds the width in bits 0-13 and the height in 16-29;
/// without it the width and height are 16-bit registers of their own.
struct SetLayout {
  bool input;
  uint32_t bytes;
  uint32_t format, address, stride, size, width, height;
};
// Marks a register that a layout lacks. Offset 0 can serve for this because it is the word whose
// bit 0 enables the channel, and so is never a size, width or height.
constexpr uint32_t N = 0;
constexpr SetLayout kSetLayouts[] = {
    {true, 36, 12, 16, 20, 28, N, N},
    {true, 44, 12, 16, 20, N, 32, 36},
    {false, 52, 16, 20, 24, 32, N, N},
};

/// A channel's programming, as its set holds it.
struct Channel {
  bool enabled = false;
  uint32_t format = 0;
  uint64_t address = 0;
  uint32_t stride = 0, width = 0, height = 0;
};

// Finds the channel's register set by its DMA number, then the layout by direction and length in
// bytes. If either search fails, the default Channel comes back, which is disabled, so callers
// treat an unknown channel as one that is off.
Channel ReadChannel(const RegisterBank& bank, uint32_t dma) {
  for (const irisk::regmap::bank::Registers& set : irisk::regmap::bank::kRegisters) {
    if (set.dma != static_cast<int32_t>(dma)) {
      continue;
    }
    for (const SetLayout& layout : kSetLayouts) {
      if (layout.input != set.input || layout.bytes != set.bytes) {
        continue;
      }
      const uint32_t o = set.start;
      Channel channel{.enabled = (bank.Peek(o) & 1) != 0,
                      .format = bank.Peek(o + layout.format) >> 8 & 0xFF,
                      .address = bank.Peek(o + layout.address),
                      .stride = bank.Peek(o + layout.stride)};
      if (layout.size != N) {
        const uint32_t size = bank.Peek(o + layout.size);
        channel.width = size & 0x3FFF;
        channel.height = size >> 16 & 0x3FFF;
      } else {
        channel.width = bank.Peek(o + layout.width) & 0xFFFF;
        channel.height = bank.Peek(o + layout.height) & 0xFFFF;
      }
      return channel;
    }
  }
  return {};
}

// Reads the low `bits` bits as two's complement: flipping the sign bit and subtracting its weight
// extends the sign. For 17 bits, 0x1FFFF flips to 0xFFFF, and 65535 - 65536 = -1, while 0x10 flips
// to 0x10010 and comes back as 16.
int64_t Signed(uint32_t value, unsigned bits) {
  const uint32_t sign = 1u << (bits - 1);
  value &= (sign << 1) - 1;
  return static_cast<int64_t>(value ^ sign) - static_cast<int64_t>(sign);
}

/// An input channel's picture: samples at 16 bits.
struct Plane {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> samples;
  uint32_t At(uint32_t x, uint32_t y) const { return samples[size_t{y} * width + x]; }
};

/// The value at a position in 1/16384 sample, bilinear, positions past the last sample held to
/// it.
uint32_t Sample(const Plane& plane, int64_t x, int64_t y, uint32_t stride = 1, uint32_t lane = 0) {
  const int64_t last_x = plane.width / stride - 1, last_y = plane.height - 1;
  x = std::clamp<int64_t>(x, 0, last_x * kStepOne);
  y = std::clamp<int64_t>(y, 0, last_y * kStepOne);
  const int64_t x0 = x / kStepOne, y0 = y / kStepOne;
  const int64_t fx = x % kStepOne, fy = y % kStepOne;
  // At the last sample the fraction is 0, but its neighbour is still read, so the neighbour's
  // index is held inside the plane.
  const int64_t x1 = std::min(x0 + 1, last_x), y1 = std::min(y0 + 1, last_y);
  const auto at = [&](int64_t sx, int64_t sy) {
    return static_cast<int64_t>(
        plane.At(static_cast<uint32_t>(sx * stride + lane), static_cast<uint32_t>(sy)));
  };
  const int64_t top = at(x0, y0) * (kStepOne - fx) + at(x1, y0) * fx;
  const int64_t bottom = at(x0, y1) * (kStepOne - fx) + at(x1, y1) * fx;
  const int64_t total = top * (kStepOne - fy) + bottom * fy;
  constexpr int64_t kWhole = kStepOne * kStepOne;
  // The weights of the four samples add up to kWhole; half of it is added first so that the
  // division rounds to nearest.
  return static_cast<uint32_t>((total + kWhole / 2) / kWhole);
}

}  // namespace

// One pipe, at work for as long as its timer runs. output_ is set only when the inputs, the mode
// and the output have passed their checks, and picture_ is filled right after, so a set output_
// means a finished picture.
class IspCvPipe::Pipe {
 public:
  Pipe(IspCvPipe& owner, unsigned number)
      : owner_(owner), number_(number), timer_(owner.clock_, [this] { Finish(); }) {}

  bool IsBusy() const { return timer_.IsRunning(); }
  // Stops the work without completing the source, and nothing is written; the next Start clears
  // the old picture.
  void Forget() { timer_.Cancel(); }

  void Start(unsigned source, unsigned bank) {
    if (IsBusy()) {
      owner_.Record(number_, FaultKind::kBusy, "a go while the pipe is at work");
      // The refusal goes to the new source; the go under way keeps its state and completes as
      // usual.
      owner_.top_level_.Refuse(source);
      return;
    }
    source_ = source;
    bank_ = bank;
    picture_.clear();
    // Without this reset, a go that fails its checks would write with the destination of the one
    // before.
    output_.reset();
    uint64_t pixels = 0;
    // Prepare sets the output size that the time is worked out from. When it fails, the timer runs
    // for kStartTime alone, so the source still gets its completion.
    if (Prepare()) {
      pixels = uint64_t{out_width_} * out_height_;
    }
    timer_.Start(kStartTime + pixels * kMicrosecond / kPixelsPerMicrosecond);
  }

 private:
  struct Output {
    uint64_t address;
    uint32_t stride;
  };

  uint32_t Reg(uint32_t offset) const { return owner_.banks_[bank_].Peek(offset); }
  uint32_t Field(uint32_t offset) const { return Reg(kBase[number_] + offset); }

  /// Reads `rows` rows of `width` samples through an input channel.
  std::optional<Plane> Input(uint32_t dma, const char* what, uint32_t width, uint32_t rows) {
    const Channel channel = ReadChannel(owner_.banks_[bank_], dma);
    if (!channel.enabled) {
      owner_.Record(number_, FaultKind::kInput, fmt::format("its {} input is off", what));
      return std::nullopt;
    }
    const uint32_t format = channel.format;
    const uint64_t address = channel.address;
    const uint32_t stride = channel.stride;
    // 10-bit samples take two bytes each, so 1920 of them need a stride of at least 3840.
    const uint32_t bytes = format == kFormat10 ? 2 : 1;
    if ((format != kFormat8 && format != kFormat10) || stride < uint64_t{width} * bytes) {
      owner_.Record(number_, FaultKind::kInput,
                    fmt::format("its {} input cannot give {} samples a row at a stride of {} in "
                                "format {}",
                                what, width, stride, format));
      return std::nullopt;
    }
    // The last row needs its samples but not its padding: 1080 rows of 1920 bytes at a stride of
    // 4096 span 4096 x 1079 + 1920 = 4421504 bytes. `rows` must be at least 1, which Prepare
    // ensures by refusing heights under 2.
    const uint64_t length = uint64_t{stride} * (rows - 1) + uint64_t{width} * bytes;
    const std::span<uint8_t> memory = owner_.port_.HostMemory(address, length);
    if (memory.empty()) {
      owner_.Record(number_, FaultKind::kUnwired,
                    fmt::format("its {} input at {:#x} is outside host memory", what, address));
      return std::nullopt;
    }
    Plane plane{width, rows, {}};
    plane.samples.reserve(size_t{width} * rows);
    for (uint32_t y = 0; y < rows; ++y) {
      const uint8_t* line = memory.data() + size_t{y} * stride;
      for (uint32_t x = 0; x < width; ++x) {
        // Both formats are shifted up to 16 bits, so that the conversion needs no knowledge of the
        // depth: 8-bit 0xFF becomes 0xFF00 and 10-bit 0x3FF becomes 0xFFC0. The 10-bit sample sits
        // in the low bits of a little-endian pair, and the mask drops the six bits above it.
        plane.samples.push_back(bytes == 1
                                    ? uint32_t{line[x]} << 8
                                    : (uint32_t{line[2 * x]} | line[2 * x + 1] << 8) << 6 & 0xFFFF);
      }
    }
    return plane;
  }

  bool Prepare() {
    const uint32_t control = Field(0x00);
    const uint32_t window = Field(0x04), size = Field(0x44);
    const uint32_t width = window & 0x3FFF, height = window >> 16 & 0x1FFF;
    out_width_ = size & 0xFFF;
    out_height_ = size >> 16 & 0x1FFF;
    if ((control & 3) != 0 || (control >> 4 & 7) != kSourceFormat420 || width < 2 || height < 2 ||
        out_width_ == 0 || out_height_ == 0) {
      owner_.Record(
          number_, FaultKind::kMode,
          fmt::format("operation {}, source format {}, a {} x {} window into {} x {}", control & 3,
                      control >> 4 & 7, width, height, out_width_, out_height_));
      return false;
    }
    // Both inputs are read before either result is tested, so one go can record a fault for each.
    // The output is checked only when both have succeeded.
    const std::optional<Plane> luma = Input(kLumaDma[number_], "luma", width, height);
    // A chroma row holds two interleaved components at half the luma's width, and there are half
    // as many rows. An odd luma width loses its last column here: 1921 gives 1920 samples, or 960
    // pairs.
    const std::optional<Plane> chroma =
        Input(kChromaDma[number_], "chroma", width / 2 * 2, height / 2);
    if (!luma || !chroma || !OutputReady()) {
      return false;
    }
    Convert(*luma, *chroma);
    return true;
  }

  bool OutputReady() {
    const Channel channel = ReadChannel(owner_.banks_[bank_], kOutputDma[number_]);
    const uint32_t format = channel.format;
    const uint64_t address = channel.address;
    const uint32_t stride = channel.stride, width = channel.width, height = channel.height;
    // The channel may be larger than the picture, which then fills its top left part; a smaller
    // one is refused.
    if (!channel.enabled || format != kFormatArgb || width < out_width_ || height < out_height_ ||
        stride < 4 * out_width_) {
      owner_.Record(number_, FaultKind::kOutput,
                    fmt::format("its output cannot take {} x {} ARGB pixels: {} x {} at a stride "
                                "of {} in format {}",
                                out_width_, out_height_, width, height, stride, format));
      return false;
    }
    const uint64_t bytes = uint64_t{stride} * (out_height_ - 1) + 4 * out_width_;
    if (owner_.port_.HostMemory(address, bytes).empty()) {
      owner_.Record(number_, FaultKind::kUnwired,
                    fmt::format("its output at {:#x} is outside host memory", address));
      return false;
    }
    output_ = Output{address, stride};
    return true;
  }

  void Convert(const Plane& luma, const Plane& chroma) {
    const uint32_t luma_start = Field(0x48), chroma_start = Field(0x4C);
    const uint32_t luma_step = Field(0x50), chroma_step = Field(0x54);
    // Start positions are in eighths of a sample and are brought to the 1/16384 units of Sample: a
    // start of 4 becomes 8192, half a sample. Steps are already in those units, so a step of 32768
    // moves two samples per output pixel and halves the picture.
    const int64_t lx0 = (luma_start & 0xFFFF) * kStepOne / 8;
    const int64_t ly0 = (luma_start >> 16) * kStepOne / 8;
    const int64_t cx0 = (chroma_start & 0xFFFF) * kStepOne / 8;
    const int64_t cy0 = (chroma_start >> 16) * kStepOne / 8;
    // Setting bit 0 skips the matrix alone; the offsets before and after it and the limits still
    // apply.
    const bool convert = (Field(0x5C) & 1) == 0;
    int64_t before[3], matrix[9], after[3], low[3], high[3];
    for (int k = 0; k < 3; ++k) {
      before[k] = Signed(Field(0x68 + 4 * k), 17);
      after[k] = Signed(Field(0x98 + 4 * k), 17);
      low[k] = Signed(Field(0xA4 + 4 * k), 17);
      // The upper limit is read unsigned, while the lower one is signed and may be negative.
      high[k] = Field(0xB0 + 4 * k) & 0xFFFF;
    }
    for (int k = 0; k < 9; ++k) {
      matrix[k] = Signed(Field(0x74 + 4 * k), 16);
    }
    picture_.resize(size_t{out_width_} * out_height_);
    for (uint32_t j = 0; j < out_height_; ++j) {
      for (uint32_t i = 0; i < out_width_; ++i) {
        const int64_t in[3] = {
            Sample(luma, lx0 + i * int64_t{luma_step & 0xFFFF},
                   ly0 + j * int64_t{luma_step >> 16}) +
                before[0],
            Sample(chroma, cx0 + i * int64_t{chroma_step & 0xFFFF},
                   cy0 + j * int64_t{chroma_step >> 16}, 2, 0) +
                before[1],
            Sample(chroma, cx0 + i * int64_t{chroma_step & 0xFFFF},
                   cy0 + j * int64_t{chroma_step >> 16}, 2, 1) +
                before[2],
        };
        uint32_t pixel = 0xFF000000;
        for (int k = 0; k < 3; ++k) {
          int64_t v = in[k];
          if (convert) {
            const int64_t dot =
                matrix[3 * k] * in[0] + matrix[3 * k + 1] * in[1] + matrix[3 * k + 2] * in[2];
            // Adding half before the shift rounds to nearest, and halves go up: a product of 6144
            // (1.5) gives 2 and -6144 gives -1.
            v = (dot + kMatrixOne / 2) >> 12;
          }
          // std::clamp needs its lower bound not to exceed its upper one. If the limits are
          // programmed the wrong way round, the maximum makes the two equal and the value becomes
          // the lower limit.
          v = std::clamp(v + after[k], low[k], std::max(low[k], high[k]));
          // The second clamp removes negative values that a negative lower limit lets through. The
          // top eight of the 16 bits are kept, and channels 0, 1 and 2 land in bits 16-23, 8-15
          // and 0-7, below the opaque alpha.
          pixel |= static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 0xFFFF) >> 8) << (16 - 8 * k);
        }
        picture_[size_t{j} * out_width_ + i] = pixel;
      }
    }
  }

  // Completion comes last, so that the pixels and the statistics are in place when the source is
  // told. The statistics registers are read now, from the bank the go selected, and not at Start
  // like those of the conversion.
  void Finish() {
    if (output_) {
      Write();
      if ((Field(0xD8) & 1) != 0) {
        Statistics();
      }
    }
    owner_.top_level_.Complete(source_);
  }

  void Write() {
    const uint64_t bytes = uint64_t{output_->stride} * (out_height_ - 1) + 4 * out_width_;
    const std::span<uint8_t> memory = owner_.port_.HostMemory(output_->address, bytes);
    for (uint32_t j = 0; j < out_height_; ++j) {
      for (uint32_t i = 0; i < out_width_; ++i) {
        const uint32_t pixel = picture_[size_t{j} * out_width_ + i];
        for (int b = 0; b < 4; ++b) {
          // The lowest byte goes first, so a pixel of 0xFF112233 lies in memory as 33 22 11 FF.
          // Bytes between the end of a row and the next stride are left alone.
          memory[size_t{j} * output_->stride + 4 * i + b] = static_cast<uint8_t>(pixel >> 8 * b);
        }
      }
    }
  }

  void Statistics() {
    const uint32_t corner = Field(0xE0), extent = Field(0xE4);
    const uint32_t left = corner & 0xFFF, top = corner >> 16 & 0x1FFF;
    uint32_t width = extent & 0xFFF, height = extent >> 16 & 0x1FFF;
    // If either extent is 0, both are replaced by the picture's size.
    if (width == 0 || height == 0) {
      width = out_width_;
      height = out_height_;
    }
    // The window is cut to the picture: left = 1000 and width = 500 in a picture 1280 wide cover
    // columns 1000 to 1279. A corner past the edge leaves the loops empty, and the results are
    // stored with nothing counted.
    const uint32_t right = std::min(out_width_, left + width);
    const uint32_t bottom = std::min(out_height_, top + height);
    RegisterBank& bank = owner_.banks_[bank_];
    const uint32_t r = kBase[number_] + kResults;
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t range = Field(0xE8 + 4 * k);
      ValueStatistics counted{.low = range & 0xFFFF, .high = range >> 16};
      for (uint32_t y = top; y < bottom; ++y) {
        for (uint32_t x = left; x < right; ++x) {
          counted.Add(picture_[size_t{y} * out_width_ + x] >> (16 - 8 * k) & 0xFF);
        }
      }
      // The three channels' words interleave: each kind of word of channel k at 4 k past its
      // first, the kinds 12 bytes apart.
      counted.Store(bank, r + 4 * k, r + 0x0C + 4 * k, 0x0C);
    }
  }

  IspCvPipe& owner_;
  unsigned number_;
  Timer timer_;
  unsigned source_ = 0;
  unsigned bank_ = 0;
  uint32_t out_width_ = 0, out_height_ = 0;
  std::vector<uint32_t> picture_;
  std::optional<Output> output_;
};

IspCvPipe::IspCvPipe(Clock& clock, std::array<RegisterBank, 2>& banks, IspTopLevel& top_level,
                     IspEnginePort& port)
    : clock_(clock), banks_(banks), top_level_(top_level), port_(port) {
  for (unsigned n = 0; n < kPipes; ++n) {
    pipes_[n] = std::make_unique<Pipe>(*this, n);
  }
}

IspCvPipe::~IspCvPipe() = default;

// Looks for the luma enable in the bank that this go selects, so a pipe programmed in the other
// bank does not count. Returns -1 when no pipe takes the go.
int IspCvPipe::Takes(unsigned source, uint32_t go, uint32_t destinations) const {
  const RegisterBank& bank = banks_[(go & kGoBank) != 0 ? 1 : 0];
  for (unsigned n = 0; n < kPipes; ++n) {
    if (source == kSources[n] && (destinations & DestinationOf(n)) != 0 &&
        ReadChannel(bank, kLumaDma[n]).enabled) {
      return static_cast<int>(n);
    }
  }
  return -1;
}

uint32_t IspCvPipe::DestinationOf(unsigned pipe) {
  return base::Bit(kDestinations[pipe] - kFirstDestination);
}

void IspCvPipe::Start(unsigned pipe, unsigned source, uint32_t go) {
  pipes_.at(pipe)->Start(source, (go & kGoBank) != 0 ? 1 : 0);
}

bool IspCvPipe::IsBusy(unsigned pipe) const { return pipes_.at(pipe)->IsBusy(); }

// The sources of abandoned goes get no completion.
void IspCvPipe::LosePower() {
  for (auto& pipe : pipes_) {
    pipe->Forget();
  }
}

void IspCvPipe::Record(unsigned pipe, FaultKind kind, std::string text) {
  // The trace must come before the push, which moves the text away.
  clock_.Trace("isp", "CV pipe {}: {}", pipe, text);
  faults_.push_back({clock_.Now(), pipe, kind, std::move(text)});
}

}  // namespace sim
