/*
 * Turns a frame, read from memory or handed over live, into exposure, white balance, focus and
 * histogram statistics. A go reaches one or both pipes; each crops and levels the pixels, folds
 * every 2 x 2 of them into a quad, and measures the quads at once. The outcome waits in the pipe's
 * job until a timer runs out, and only then reaches the result registers, host memory and the
 * status bits. Settings come from the register bank that the go names. A pipe holds one job at a
 * time, and a go that arrives meanwhile is recorded as a fault. Faults of input or output are
 * recorded too, and do not stop the run.
 */
#include "sim/devices/isp/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/bits.h"
#include "irisk/abi/fe_stats_elements.h"
#include "sim/devices/isp/level_unit.h"
#include "sim/devices/isp/memory_input.h"

namespace sim {
namespace {

constexpr uint32_t kGoBank = base::Bit(1);
// Bit 0 of a destinations word stands for destination 535, so 546 and 548 are bits 11 and 13
// (0x2800), and 547 and 549 are bits 12 and 14 (0x5000).
constexpr uint32_t kFirstDestination = 535;
// Destinations 546 and 548 are pipe 0's two halves, 547 and 549 pipe 1's.
constexpr uint32_t kPipeDestinations[IspStatistics::kPipes] = {
    base::Bit(546 - kFirstDestination) | base::Bit(548 - kFirstDestination),
    base::Bit(547 - kFirstDestination) | base::Bit(549 - kFirstDestination)};

// This and the other two-entry arrays here are indexed by pipe number. Block and Dma add the
// pipe's base, so the offsets used further down serve both pipes.
constexpr uint32_t kBlock[] = {0x20000, 0x30000};
constexpr uint32_t kInputSelect[] = {0x4E4, 0x4EC};
// An input select of 9 + n takes the live picture of front end n.
constexpr uint32_t kFirstFepSelect = 9;
constexpr uint32_t kDmaArea[] = {0x90A78, 0x90CF4};
constexpr uint32_t kRawInput[] = {0x900E8, 0x90130};
constexpr uint32_t kWindowStatus[] = {0x540, 0x5A0};
constexpr uint32_t kDmaStatus[] = {0x548, 0x5A8};
constexpr uint32_t kPipeDoneStatus = 0x06C;
constexpr uint32_t kPipeDone[] = {base::Bit(13), base::Bit(14)};
constexpr uint32_t kAxiErrorFront = 0x024;

// DMA status bits.
constexpr uint32_t kMainDone = 0x40000000;
constexpr uint32_t kRowSumsDone = 0x80000000;
constexpr uint32_t kHistogramDone = 0x1000000;
constexpr uint32_t kWindowsPacked = 0x8000000;
constexpr uint32_t kColourHistogramDone = 0x4000000;
constexpr uint32_t kLocalHistDone = 0x400000;
constexpr uint32_t kThumbnailsDone = 0x800000;
constexpr uint32_t kAfTilesDone = 0x4000;

// The colour histogram's part of the main area: 32 rows of 64 words from byte 4160.
constexpr uint32_t kColourHistogramBytes = 16384;
// Row z starts at word 1040 + 64 z, counted from the start of the histogram's part. Only the first
// 32 words of a row are bins, so the last bin is word 1040 + 31 * 64 + 31 = 3055 of 4096.
constexpr uint32_t kChromaStart = 4160, kChromaRowWords = 64, kChromaBins = 32;
constexpr uint32_t kGammaTable[] = {5, 22};
constexpr unsigned kColourHistogramBands = 16;
constexpr int64_t kCscPedestal = 7483;
// The black-level unit and the inverse black-level unit in front of every measure.
constexpr uint32_t kBlackLevelUnit = 0x250, kInverseBlackLevelUnit = 0xC50;

// The DMA area.
constexpr uint32_t kMainEnable = 0x0EC, kMainAddress = 0x0FC, kMainRoom = 0x100;
constexpr uint32_t kTileEnable = 0x108, kTileAddress = 0x118, kTileRoom = 0x11C;
constexpr uint32_t kAfTileEnable = 0x124, kAfTileAddress = 0x134, kAfTileRoom = 0x138;
// The AF tiles' registers in the block, and a tile's record: 64-bit words, the first ten measured.
constexpr uint32_t kAfTileStart = 0x4858, kAfTileEnd = 0x485C, kAfTileInterval = 0x4860;
constexpr uint32_t kAfTileOutput = 0x4864, kAfTileIntegral = 0x4868;
constexpr unsigned kAfTileWords = irisk::kAfTileBytes / 8;
constexpr unsigned kAfTileMeasured = 10;
constexpr uint32_t kThumbnailEnable = 0x140, kThumbnailAddress = 0x150, kThumbnailRoom = 0x154;
constexpr uint32_t kLocalHistEnable = 0x15C, kLocalHistAddress = 0x16C, kLocalHistRoom = 0x170;
constexpr uint32_t kThumbnails = irisk::kFEStatsThumbnails;
constexpr uint32_t kLocalHistBins = 64;
// Clears the low six bits, so every area starts on a 64-byte boundary: 0x1000007F becomes
// 0x10000040.
constexpr uint32_t kAddressBits = 0xFFFFFFC0;

constexpr uint32_t kAeAwbWindows = irisk::kFEStatsAeAwbWindows;
constexpr uint32_t kAfWindows = irisk::kFEStatsAfWindows;
// Register bases of an AE/AWB element's six groups of four words; in each group a window has 16
// bytes of its own.
constexpr uint32_t kAeAwbGroups[] = {0x4A00, 0x4A80, 0x4B00, 0x4B80, 0x4D80, 0x4E00};

// A half-open rectangle in pixels or in quads: x1 and y1 lie just outside it.
struct Rect {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Each word holds x in bits 0-12 and y in bits 16-28, so 0x00100020 is the point x 32, y 16.
  static Rect Of(uint32_t start, uint32_t end) {
    return {start & 0x1FFF, start >> 16 & 0x1FFF, end & 0x1FFF, end >> 16 & 0x1FFF};
  }
  // An end before the start counts as an empty rectangle; a plain unsigned difference would wrap
  // to billions.
  uint32_t Width() const { return x1 > x0 ? x1 - x0 : 0; }
  uint32_t Height() const { return y1 > y0 ? y1 - y0 : 0; }
};

// Registers hold signed coefficients in their low half: 0xFFFF gives -1, and the upper half is
// ignored.
int64_t Signed16(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (unsigned n = 0; n < 4; ++n) {
    out.push_back(static_cast<uint8_t>(value >> (8 * n)));
  }
}

// Appends the first `bytes` bytes of the record as they lie in the host's memory, so the struct's
// layout is the output format. `bytes` must not pass sizeof(T).
template <typename T>
void PutRecord(std::vector<uint8_t>& out, const T& record, size_t bytes) {
  const auto* at = reinterpret_cast<const uint8_t*>(&record);
  out.insert(out.end(), at, at + bytes);
}

}  // namespace

/// A frame as the pipe takes it: 16-bit pixels, and its quads' components.
struct IspStatistics::Frame {
  uint32_t width = 0, height = 0;
  // The cropped input before any levelling. Only the row and column luma sums read it; all the
  // other measures go through the quads.
  std::vector<uint16_t> pixels;
  std::vector<uint16_t> levelled;  // through the black-level units, for the quads
  uint32_t quads_x = 0, quads_y = 0;
  // Each at its own width, so that a frame's quads take a third of the room.
  struct Quad {
    uint16_t v[3];  // R, G, B at 16 bits
    uint8_t c[3];   // the window components, 0-255
    uint8_t luma;   // by the colour conversion's weights, 0-255
  };
  std::vector<Quad> quads;
  // The AF luma of each quad, 0-255, row by row apart from the rest: the focus filters run along
  // its rows, and walk nothing else.
  std::vector<uint8_t> af_luma;

  uint32_t Pixel(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
  const Quad& At(uint32_t qx, uint32_t qy) const { return quads[size_t{qy} * quads_x + qx]; }
  const uint8_t* AfLumaRow(uint32_t qy) const { return af_luma.data() + size_t{qy} * quads_x; }
  /// The quads whose pixels lie in the rectangle.
  Rect QuadsIn(const Rect& r) const {
    // Takes only quads that lie wholly inside: the start rounds up and the end rounds down, after
    // clipping to the frame. Columns 3 to 9 give quads 2 and 3, that is pixels 4 to 7.
    Rect q{(r.x0 + 1) / 2, (r.y0 + 1) / 2, std::min(r.x1, width) / 2, std::min(r.y1, height) / 2};
    // An empty or outlying rectangle keeps x1 >= x0 and y1 >= y0, which BandPass relies on when it
    // subtracts them as unsigned numbers.
    q.x1 = std::max(q.x1, q.x0);
    q.y1 = std::max(q.y1, q.y0);
    return q;
  }
};

// One measuring pipe. Start does all the arithmetic and Finish publishes it, so between the two
// software sees the pipe busy and none of its new results.
class IspStatistics::Pipe {
 public:
  Pipe(IspStatistics& owner, unsigned number)
      : owner_(owner), number_(number), timer_(owner.clock_, [this] { Finish(); }) {}

  bool IsMeasuring() const { return timer_.IsRunning(); }
  // Drops the pending Finish, so the job publishes nothing and completes no source. The next Start
  // overwrites what is left in job_.
  void Forget() { timer_.Cancel(); }

  void Start(unsigned source, unsigned bank, bool complete, const MemoryFrame* live = nullptr) {
    if (IsMeasuring()) {
      owner_.Record(number_, FaultKind::kBusy, "a go while the pipe measures its frame");
      // A source that waits for this pipe has to be told of the refusal, because no Finish will
      // complete it on behalf of this go.
      if (complete) {
        owner_.top_level_.Refuse(source);
      }
      return;
    }
    // The job has to be set before ReadFrame, as every register look-up takes its bank from
    // job_.bank.
    job_ = Job{.source = source, .bank = bank, .complete = complete};
    uint64_t pixels = 0;
    // When the input cannot be read the job stays empty, but the timer still runs: Finish then
    // raises the pipe's done bit and completes the source without any statistics.
    if (ReadFrame(live)) {
      Measure(frame_);
      pixels = uint64_t{frame_.width} * frame_.height;
    }
    // A live frame's lines were measured as they streamed in, so only the last step is left once
    // its readout ends; a frame from memory is read whole after the go.
    if (live != nullptr) {
      pixels = 0;
    }
    timer_.Start(kStartTime + pixels * kMicrosecond / kPixelsPerMicrosecond);
  }

 private:
  struct Job {
    unsigned source = 0;
    unsigned bank = 0;
    bool complete = false;
    // Pairs of an offset in the bank, with the block's base already added, and the value to store
    // there.
    std::vector<std::pair<uint32_t, uint32_t>> results;
    bool main_on = false;
    std::vector<uint8_t> main;
    bool tiles_on = false;
    std::vector<uint8_t> tiles;
    bool thumbnails_on = false;
    bool af_tiles_on = false;
    std::vector<uint8_t> af_tiles;
    std::vector<uint8_t> thumbnails;
    bool local_hist_on = false;
    std::vector<uint8_t> local_hist;
    uint32_t window_bits = 0;
    uint32_t dma_bits = 0;
  };

  // Peek leaves table ports alone, so measuring does not disturb software that is using them.
  uint32_t Reg(uint32_t offset) const { return owner_.banks_[job_.bank].Peek(offset); }
  uint32_t Block(uint32_t offset) const { return Reg(kBlock[number_] + offset); }
  uint32_t Dma(uint32_t offset) const { return Reg(kDmaArea[number_] + offset); }
  Rect BlockRect(uint32_t start) const { return Rect::Of(Block(start), Block(start + 4)); }
  // For windows whose starts and ends sit in two separate register arrays; the form above expects
  // the end right after the start.
  Rect BlockRect(uint32_t start, uint32_t end) const { return Rect::Of(Block(start), Block(end)); }
  void Result(uint32_t offset, uint32_t value) {
    job_.results.emplace_back(kBlock[number_] + offset, value);
  }
  // A 64-bit sum is split over two registers that need not be neighbours.
  void Result64(uint32_t low, uint32_t high, uint64_t value) {
    Result(low, static_cast<uint32_t>(value));
    Result(high, static_cast<uint32_t>(value >> 32));
  }

  LevelUnit LevelUnitAt(uint32_t unit) const;
  /// Reads the pipe's input into frame_; false when it cannot be read.
  bool ReadFrame(const MemoryFrame* live);
  void MakeQuads(Frame& frame) const;
  void Measure(const Frame& frame);
  void AeAwb(const Frame& frame);
  void Af(const Frame& frame);
  void Tiles(const Frame& frame);
  void BandPass(const Frame& frame, const Rect& quads, irisk::_AF_Stat_Elem_Wexa& e) const;
  void AfTiles(const Frame& frame);
  void Thumbnails(const Frame& frame);
  void LocalHistogram(const Frame& frame);
  std::vector<uint8_t> LumaSums(const Frame& frame, bool rows) const;
  std::vector<uint8_t> Histogram(const Frame& frame, uint32_t control) const;
  std::vector<uint8_t> ColourHistogram(const Frame& frame) const;
  void Finish();
  void Write(const char* what, uint32_t address, uint64_t room, const std::vector<uint8_t>& bytes);

  IspStatistics& owner_;
  unsigned number_;
  Timer timer_;
  Job job_;
  Frame frame_;
};

LevelUnit IspStatistics::Pipe::LevelUnitAt(uint32_t unit) const {
  return LevelUnit::At(unit, [this](uint32_t offset) { return Block(offset); });
}

// Fills frame_ with the cropped pixels, their levelled copy and the quads. It returns false, with
// the fault already recorded, only for an input from memory.
bool IspStatistics::Pipe::ReadFrame(const MemoryFrame* live) {
  // A live frame is the front end's, which both pipes may measure: it is read where it lies.
  std::variant<MemoryFrame, MemoryInputFault> read;
  if (live == nullptr) {
    read = ReadMemoryFrame(owner_.banks_[job_.bank], kRawInput[number_], owner_.port_);
    if (const auto* fault = std::get_if<MemoryInputFault>(&read)) {
      owner_.Record(number_, fault->unwired ? FaultKind::kUnwired : FaultKind::kNoInput,
                    fault->text);
      // Input outside host memory also shows to software as an AXI error; other input faults are
      // only recorded.
      if (fault->unwired) {
        owner_.port_.RaiseAxiError(kAxiErrorFront, base::Bit(1));
      }
      return false;
    }
  }
  // This refers into `read` or to the caller's frame, so no pixels are copied until the rows below
  // are.
  const MemoryFrame& input = live != nullptr ? *live : std::get<MemoryFrame>(read);
  // The frame of the last go, whose buffers are written over: a frame is megabytes.
  Frame& frame = frame_;
  frame.width = input.width;
  frame.height = input.height;
  const uint32_t frame_size = Block(0x000);
  // The size register can only crop: 0 keeps the input's size, and a value above it has no effect.
  // A 1920-wide input with 1000 here is cut to its left 1000 columns.
  if ((frame_size & 0x3FFF) != 0) {
    frame.width = std::min(frame.width, frame_size & 0x3FFF);
  }
  if ((frame_size >> 16 & 0x1FFF) != 0) {
    frame.height = std::min(frame.height, frame_size >> 16 & 0x1FFF);
  }
  frame.pixels.resize(size_t{frame.width} * frame.height);
  frame.levelled.resize(frame.pixels.size());
  const LevelUnit black = LevelUnitAt(kBlackLevelUnit);
  const LevelUnit inverse = LevelUnitAt(kInverseBlackLevelUnit);
  const uint32_t first_code = Block(0x004) & 3;
  for (uint32_t y = 0; y < frame.height; ++y) {
    // The two strides differ after a crop: the source steps by the input's full width, the
    // destination by the cropped width.
    const uint16_t* in = input.pixels.data() + size_t{y} * input.width;
    uint16_t* out = frame.pixels.data() + size_t{y} * frame.width;
    std::copy_n(in, frame.width, out);
    uint16_t* levelled = frame.levelled.data() + size_t{y} * frame.width;
    if (!black.on && !inverse.on) {
      std::copy_n(in, frame.width, levelled);
      continue;
    }
    // A row holds two colours, at its even and its odd columns.
    for (uint32_t odd = 0; odd < 2; ++odd) {
      // With first code 1, red at (0, 0), row 0 gives colours 1 and 0 (R, Gr) and row 1 gives 3
      // and 2 (Gb, B). The colour depends only on parity, so the channels are looked up once per
      // half row.
      const unsigned colour = (2 * (y & 1) + odd) ^ first_code;
      const LevelUnit::Channel first = black.Of(colour), second = inverse.Of(colour);
      for (uint32_t x = odd; x < frame.width; x += 2) {
        // The black-level unit acts first and the inverse unit on its result; with clamping or
        // rounding in between, the two are not interchangeable.
        levelled[x] = static_cast<uint16_t>(second.Apply(first.Apply(in[x])));
      }
    }
  }
  MakeQuads(frame);
  return true;
}

// Reduces each 2 x 2 of levelled pixels to one quad, so an odd last column or row is left out.
// Coefficients are read once, before the loops.
void IspStatistics::Pipe::MakeQuads(Frame& frame) const {
  // Colour of pixel (0, 0), as the firmware's first-pixel codes give it: 0 Gr, 1 R, 2 B, 3 Gb;
  // the rows of the table below are by the place of red, the code's exclusive-or 1.
  const uint32_t first = (Block(0x004) & 3) ^ 1;
  static constexpr unsigned kOrder[4][4] = {
      {0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};  // R, Gr, Gb, B at places 0-3
  unsigned place_of[4];  // the place of R, Gr, Gb and B in the quad
  for (unsigned place = 0; place < 4; ++place) {
    // Inverts the table's row: it tells which colour sits at a place, and here the place of each
    // colour is needed. For code 0 the row is {1, 0, 3, 2}, which puts R at place 1 and Gr at
    // place 0.
    place_of[kOrder[first][place]] = place;
  }
  frame.quads_x = frame.width / 2;
  frame.quads_y = frame.height / 2;
  frame.quads.resize(size_t{frame.quads_x} * frame.quads_y);
  frame.af_luma.resize(frame.quads.size());
  int64_t offsets[3], gains[3], luma[3], weights[3];
  for (unsigned k = 0; k < 3; ++k) {
    offsets[k] = Signed16(Block(0x4384 + 4 * k));
    // Gains are unsigned with 0x4000 as 1, matching the shift by 14 below, while the offsets and
    // both sets of weights are signed.
    gains[k] = Block(0x43CC + 4 * k) & 0xFFFF;
    luma[k] = Signed16(Block(0x45B4 + 4 * k));
    weights[k] = Signed16(Block(0x405C + 4 * k));
  }
  const int64_t weight_sum = weights[0] + weights[1] + weights[2];
  for (uint32_t qy = 0; qy < frame.quads_y; ++qy) {
    // The quad's places 0-3: the upper row's two pixels, then the lower row's.
    const uint16_t* upper = frame.levelled.data() + size_t{2 * qy} * frame.width;
    const uint16_t* rows[2] = {upper, upper + frame.width};
    const uint16_t* colours[4];  // R, Gr, Gb and B of the row's first quad, two pixels apart
    for (unsigned k = 0; k < 4; ++k) {
      // Place / 2 picks the row and place % 2 the column, so place 3 is the lower row's odd
      // column. Later quads are then reached by stepping two pixels.
      colours[k] = rows[place_of[k] / 2] + place_of[k] % 2;
    }
    Frame::Quad* quad = frame.quads.data() + size_t{qy} * frame.quads_x;
    uint8_t* af_luma = frame.af_luma.data() + size_t{qy} * frame.quads_x;
    for (uint32_t qx = 0; qx < frame.quads_x; ++qx) {
      const uint32_t colour[4] = {colours[0][2 * qx], colours[1][2 * qx], colours[2][2 * qx],
                                  colours[3][2 * qx]};  // R, Gr, Gb, B
      Frame::Quad& q = quad[qx];
      q.v[0] = static_cast<uint16_t>(colour[0]);
      q.v[1] = static_cast<uint16_t>((colour[1] + colour[2]) >> 1);
      q.v[2] = static_cast<uint16_t>(colour[3]);
      int64_t y = 0;
      for (unsigned k = 0; k < 3; ++k) {
        // With offset 0 and gain 0x4000, a value of 0x8000 stays 0x8000 and its window component
        // becomes 128. The clamp keeps negative or overlarge products from wrapping when they are
        // narrowed.
        const int64_t scaled =
            std::clamp<int64_t>(((q.v[k] + offsets[k]) * gains[k]) >> 14, 0, 65535);
        q.c[k] = static_cast<uint8_t>(std::min<uint32_t>(255, static_cast<uint32_t>(scaled) >> 8));
        // The AF luma takes the 16-bit values before the offsets and gains above. Weights that add
        // up to 0x4000 map 65535 to (65535 * 16384) >> 22 = 255.
        y += luma[k] * q.v[k];
      }
      af_luma[qx] = static_cast<uint8_t>(std::clamp<int64_t>(y >> 22, 0, 255));
      int64_t weighted = 0;
      // Weights that cancel out leave the luma at 0 instead of dividing by zero; Tiles tests the
      // same sum and uses a fixed mix in that case.
      if (weight_sum != 0) {
        weighted = (weights[0] * q.c[0] + weights[1] * q.c[1] + weights[2] * q.c[2]) / weight_sum;
      }
      // Signed weights can push the average below 0 or above 255, even though each component is
      // within the range.
      q.luma = static_cast<uint8_t>(std::clamp<int64_t>(weighted, 0, 255));
    }
  }
}

// Fills the job from the frame. The order of the calls that append to job_.main is the layout of
// the main area in memory, so moving one moves everything behind it.
void IspStatistics::Pipe::Measure(const Frame& frame) {
  job_.main_on = (Dma(kMainEnable) & 1) != 0;
  job_.tiles_on = (Dma(kTileEnable) & 1) != 0;
  struct Unmeasured {
    bool on;
    const char* what;
  };
  const Unmeasured unmeasured[] = {
      {(Dma(0x000) & 1) != 0, "fixed-pattern noise"},
  };
  for (const Unmeasured& u : unmeasured) {
    if (u.on) {
      // The request is recorded and the remaining measures still run.
      owner_.Record(number_, FaultKind::kNotMeasured,
                    fmt::format("{} is asked for, and this model does not measure it", u.what));
    }
  }

  // The parts before the elements, in their order.
  if ((Block(0x4180) & 1) != 0) {
    const std::vector<uint8_t> h = ColourHistogram(frame);
    job_.main.insert(job_.main.end(), h.begin(), h.end());
    job_.dma_bits |= kColourHistogramDone;
  }
  if ((Block(0x470C) & 1) != 0) {
    const std::vector<uint8_t> h = Histogram(frame, 0x470C);
    job_.main.insert(job_.main.end(), h.begin(), h.end());
    job_.dma_bits |= kHistogramDone;
  }
  // The second histogram raises no bit of its own, and neither do the column sums below; only the
  // first histogram and the row sums do.
  if ((Block(0x4768) & 1) != 0) {
    const std::vector<uint8_t> h = Histogram(frame, 0x4768);
    job_.main.insert(job_.main.end(), h.begin(), h.end());
  }
  const uint32_t luma = Block(0x4484);
  if ((luma & 1) != 0) {
    const std::vector<uint8_t> rows = LumaSums(frame, true);
    job_.main.insert(job_.main.end(), rows.begin(), rows.end());
    job_.dma_bits |= kRowSumsDone;
  }
  if ((luma & 2) != 0) {
    const std::vector<uint8_t> columns = LumaSums(frame, false);
    job_.main.insert(job_.main.end(), columns.begin(), columns.end());
  }
  AeAwb(frame);
  Af(frame);
  Tiles(frame);
  if (job_.main_on) {
    job_.dma_bits |= kMainDone;
  } else {
    // With the main area off, none of its parts may report done. This must stay ahead of the
    // blocks below, whose outputs have their own areas and whose bits do not depend on the main
    // one. The register results and window bits are kept.
    job_.dma_bits = 0;
  }
  job_.thumbnails_on = (Dma(kThumbnailEnable) & 1) != 0;
  if (job_.thumbnails_on) {
    Thumbnails(frame);
    job_.dma_bits |= kThumbnailsDone;
  }
  job_.local_hist_on = (Dma(kLocalHistEnable) & 1) != 0;
  if (job_.local_hist_on) {
    LocalHistogram(frame);
    job_.dma_bits |= kLocalHistDone;
  }
  job_.af_tiles_on = (Dma(kAfTileEnable) & 1) != 0;
  if (job_.af_tiles_on) {
    AfTiles(frame);
    job_.dma_bits |= kAfTilesDone;
  }
}

// Returns three runs of 256 counters, 3072 bytes in all: luma, then red, then blue. `control` is
// the offset of the histogram's first register, so one routine serves both sets.
std::vector<uint8_t> IspStatistics::Pipe::Histogram(const Frame& frame, uint32_t control) const {
  // The offsets and scales follow the control word; the region lies 0x4C past it.
  std::vector<uint32_t> bins(3 * 256);
  const Rect q = frame.QuadsIn(BlockRect(control + 0x4C));
  int64_t offsets[3], scales[3];
  for (unsigned c = 0; c < 3; ++c) {
    offsets[c] = Block(control + 4 + 4 * c) & 0xFFFF;
    scales[c] = Block(control + 0x10 + 4 * c) & 0x1FFFF;
  }
  for (uint32_t qy = q.y0; qy < q.y1; ++qy) {
    for (uint32_t qx = q.x0; qx < q.x1; ++qx) {
      const Frame::Quad& quad = frame.At(qx, qy);
      const int64_t u[3] = {(quad.v[0] + 2 * quad.v[1] + quad.v[2]) >> 2, quad.v[0], quad.v[2]};
      for (unsigned c = 0; c < 3; ++c) {
        // A scale of 0x10000 spreads the 16-bit range over the 256 bins: 65535 * 65536 >> 24 =
        // 255. Values outside are clamped to the first or last bin, so every quad is counted once
        // in each run.
        const int64_t bin = std::clamp<int64_t>(((u[c] - offsets[c]) * scales[c]) >> 24, 0, 255);
        ++bins[256 * c + static_cast<size_t>(bin)];
      }
    }
  }
  std::vector<uint8_t> out;
  for (const uint32_t b : bins) {
    Put32(out, b);
  }
  return out;
}

// Counts quads by their chroma in the gamma table's domain, on a 32 x 32 grid. All words outside
// the grid remain 0, yet they are part of the output, which has a fixed size.
std::vector<uint8_t> IspStatistics::Pipe::ColourHistogram(const Frame& frame) const {
  const double cosine = static_cast<double>(Signed16(Block(0x40D8)));
  const double sine = static_cast<double>(Signed16(Block(0x40E4)));
  const double offset_x = static_cast<double>(Signed16(Block(0x4100) - kCscPedestal));
  const double offset_y = static_cast<double>(Signed16(Block(0x4104) - kCscPedestal));
  // The first luma threshold settles the unit: above 256, the gamma table's values are multiplied
  // by 256 before they meet the thresholds and offsets.
  const double unit = (Block(0x4190) & 0xFFFF) > 256 ? 256 : 1;
  const double scale_x = (Block(0x4218) & 0x1FFFF) / 65536.0;
  const double scale_y = (Block(0x4220) & 0x1FFFF) / 65536.0;
  // The table is indexed with 8-bit quad values, so it needs at least 256 entries.
  const std::span<const uint32_t> gamma = owner_.banks_[job_.bank].Table(kGammaTable[number_], 1);

  // The luma bands: the 15 thresholds (in the offsets' unit) and the 4-bit weight of each band.
  uint32_t thresholds[kColourHistogramBands - 1], codes[kColourHistogramBands];
  bool weighted = false;
  for (unsigned k = 0; k < kColourHistogramBands; ++k) {
    codes[k] = Block(0x41D0 + 4 * k) & 0xF;
    // If all sixteen codes are 0 the weighting is off and each quad counts 1. Once any code is
    // set, a band with code 0 leaves its quads out.
    weighted = weighted || codes[k] != 0;
    if (k + 1 < kColourHistogramBands) {
      thresholds[k] = Block(0x4190 + 4 * k) & 0xFFFF;
    }
  }
  std::vector<uint32_t> bins(kColourHistogramBytes / 4);
  const Rect q = frame.QuadsIn(BlockRect(0x4188));
  for (uint32_t qy = q.y0; qy < q.y1; ++qy) {
    for (uint32_t qx = q.x0; qx < q.x1; ++qx) {
      const Frame::Quad& quad = frame.At(qx, qy);
      const uint32_t log_luma = gamma[quad.luma] & 0xFFFF;
      uint32_t weight = 1;
      if (weighted) {
        const uint32_t level = log_luma * static_cast<uint32_t>(unit);
        unsigned band = 0;
        // Stops at the first threshold above the level, so the thresholds are expected in rising
        // order. With 100 and 200 first, a level of 150 falls in band 1; one that reaches all
        // fifteen falls in band 15.
        while (band + 1 < kColourHistogramBands && level >= thresholds[band]) {
          ++band;
        }
        weight = codes[band];
        if (weight == 0) {
          continue;
        }
      }
      const double y = log_luma;
      // Differences from the luma's entry, so a quad whose components and luma are equal gives 0
      // on both axes whatever its brightness.
      const double r = (gamma[quad.c[0]] & 0xFFFF) - y, b = (gamma[quad.c[2]] & 0xFFFF) - y;
      // A rotation and scaling of the two differences, in which a coefficient of 4096 stands for
      // 1.
      const double u = (r * cosine - b * sine) / 4096, v = (b * cosine + r * sine) / 4096;
      // Floor matters below zero: a cast would turn -0.5 into bin 0, where floor gives -1 and the
      // quad is dropped. With scale 1, offset 20 and no colour difference, the bin is 20 - 16 = 4.
      const double x = std::floor(scale_x * (u * unit + offset_x) - 16);
      const double z = std::floor(scale_y * (v * unit + offset_y) - 16);
      // Quads off the grid are not counted at all, unlike in Histogram, which gathers them in its
      // end bins.
      if (x >= 0 && x < kChromaBins && z >= 0 && z < kChromaBins) {
        bins[(kChromaStart / 4) + static_cast<size_t>(z) * kChromaRowWords +
             static_cast<size_t>(x)] += weight;
      }
    }
  }
  std::vector<uint8_t> out;
  for (const uint32_t word : bins) {
    Put32(out, word);
  }
  return out;
}

// Adds up the high bytes of the raw pixels, one 32-bit word for every four rows or columns of the
// region.
std::vector<uint8_t> IspStatistics::Pipe::LumaSums(const Frame& frame, bool rows) const {
  const Rect r = BlockRect(0x4488);
  const uint32_t lines = rows ? r.Height() : r.Width();
  std::vector<uint8_t> out;
  for (uint32_t word = 0; word < lines / 4; ++word) {
    uint32_t sum = 0;
    for (uint32_t n = 4 * word; n < 4 * word + 4; ++n) {
      const uint32_t line = (rows ? r.y0 : r.x0) + n;
      const uint32_t from = rows ? r.x0 : r.y0;
      const uint32_t to = rows ? std::min(r.x1, frame.width) : std::min(r.y1, frame.height);
      // Lines beyond the frame add nothing, but their word is still written, so later sums keep
      // their place.
      if (line >= (rows ? frame.height : frame.width)) {
        continue;
      }
      for (uint32_t m = from; m < to; ++m) {
        sum += (rows ? frame.Pixel(m, line) : frame.Pixel(line, m)) >> 8;
      }
    }
    Put32(out, sum);
  }
  // The output takes one byte per line, with lines that do not fill a group of four left out of
  // the sums. Ten lines give two words, 8 bytes, then two zero bytes.
  out.resize(lines, 0);
  return out;
}

void IspStatistics::Pipe::AeAwb(const Frame& frame) {
  for (uint32_t i = 0; i < kAeAwbWindows; ++i) {
    const uint32_t control = Block(0x4414 + 4 * i);
    // Bit 31 enables the window. A window that is off adds no record to the main area, so the
    // records behind it move up.
    if ((control & base::Bit(31)) == 0) {
      continue;
    }
    irisk::_AEAWB_Stat_Elem e{};
    const Rect q = frame.QuadsIn(BlockRect(0x4434 + 4 * i, 0x4454 + 4 * i));
    for (uint32_t qy = q.y0; qy < q.y1; ++qy) {
      for (uint32_t qx = q.x0; qx < q.x1; ++qx) {
        const Frame::Quad& quad = frame.At(qx, qy);
        for (unsigned k = 0; k < 3; ++k) {
          e.componentSum[k][0] += quad.c[k];
        }
        ++e.pixelCount[0];
        const auto [low, high] = std::minmax({quad.c[0], quad.c[1], quad.c[2]});
        // Counts quads with any component at 255, and below it those with all three at 0. Both
        // depend on the largest component alone.
        e.extended[0][0] += high == 255 ? 1 : 0;
        e.extended[1][0] += high == 0 ? 1 : 0;
        static_cast<void>(low);
      }
    }
    const auto* words = reinterpret_cast<const uint32_t*>(&e);
    for (unsigned g = 0; g < 6; ++g) {
      for (unsigned k = 0; k < 4; ++k) {
        // The element's first 24 words also go to registers. Window 2, group 1, word 3 lands at
        // 0x4A80 + 32 + 12 = 0x4AAC of the block.
        Result(kAeAwbGroups[g] + 16 * i + 4 * k, words[4 * g + k]);
      }
    }
    const bool extended = (control & base::Bit(30)) != 0;
    // Bit 30 chooses the whole element; otherwise only its leading part is written, so records in
    // one area can differ in length.
    PutRecord(job_.main, e, extended ? sizeof(e) : irisk::kAeAwbElemShortBytes);
    // AE/AWB windows take the status bits from 16 up, since the AF windows use those from 0.
    job_.window_bits |= 0x10000u << i;
    job_.dma_bits |= kWindowsPacked;
  }
}

// Measures each enabled focus window with four short row filters, plain luma sums and the
// band-pass filters, then sends the results to registers and, in selected parts, to the main area.
void IspStatistics::Pipe::Af(const Frame& frame) {
  const uint32_t enables = Block(0x4560);
  for (uint32_t j = 0; j < kAfWindows; ++j) {
    const uint32_t control = Block(0x4490 + 4 * j);
    if ((control & base::Bit(31)) == 0) {
      continue;
    }
    irisk::_AF_Stat_Elem_Wexa e{};
    const Rect q = frame.QuadsIn(BlockRect(0x44D0 + 4 * j, 0x4510 + 4 * j));
    for (unsigned f = 0; f < 4; ++f) {
      // Bits 4 to 7 switch the four filters for all windows together. A filter that is off leaves
      // its sums, count and peak at 0.
      if ((enables & base::Bit(4 + f)) == 0) {
        continue;
      }
      int64_t taps[4];
      for (unsigned n = 0; n < 4; ++n) {
        taps[n] = Signed16(Block(0x4574 + 16 * f + 4 * n));
      }
      uint32_t largest = 0;
      for (uint32_t qy = q.y0; qy < q.y1; ++qy) {
        const uint8_t* y = frame.AfLumaRow(qy);
        // All four taps must fall inside the window, so ten quads in a row give seven places.
        // Adding to qx, not subtracting from x1, keeps windows narrower than four quads from
        // wrapping.
        for (uint32_t qx = q.x0; qx + 3 < q.x1; ++qx) {
          int64_t sum = 0;
          for (unsigned n = 0; n < 4; ++n) {
            sum += taps[n] * y[qx + n];
          }
          // The shift rounds towards minus infinity before the magnitude is taken, so a sum of -1
          // counts as 1 while a sum of 1 counts as 0.
          const int64_t r = sum >> 8;
          const uint64_t magnitude = static_cast<uint64_t>(std::llabs(r));
          e.firstSum[f] += magnitude;
          e.secondSum[f] += magnitude * magnitude;
          ++e.count[f];
          largest = std::max(largest, static_cast<uint32_t>(magnitude));
        }
      }
      // The largest magnitude found by the filter in this window.
      e.auxValue[f].value = largest;
    }
    for (uint32_t qy = q.y0; qy < q.y1; ++qy) {
      const uint8_t* row = frame.AfLumaRow(qy);
      for (uint32_t qx = q.x0; qx < q.x1; ++qx) {
        const uint64_t y = row[qx];
        e.secondSumTail[0] += y;
        e.secondSumTail[1] += y * y;
      }
    }
    BandPass(frame, q, e);
    for (unsigned k = 0; k < 4; ++k) {
      Result64(0x5000 + 16 * j + 4 * k, 0x5200 + 16 * j + 4 * k, e.firstSum[k]);
      Result64(0x5E00 + 32 * j + 4 * k, 0x6000 + 32 * j + 4 * k, e.secondSum[k]);
      // The counts are laid out the other way round from the sums: grouped by filter, 64 bytes
      // each, with the windows 4 bytes apart.
      Result(0x5C00 + 64 * k + 4 * j, e.count[k]);
    }
    for (unsigned k = 0; k < 2; ++k) {
      // The luma sums follow the four filters' squares in the same 32 bytes per window, which is
      // why those step by 32 and not by 16.
      Result64(0x5E10 + 32 * j + 4 * k, 0x6010 + 32 * j + 4 * k, e.secondSumTail[k]);
    }
    const uint32_t aux[] = {0x6200 + 8 * j, 0x6204 + 8 * j, 0x6280 + 8 * j, 0x6284 + 8 * j};
    for (unsigned k = 0; k < 4; ++k) {
      Result(aux[k], e.auxValue[k].value);
    }
    for (unsigned k = 0; k < 6; ++k) {
      Result64(0x5400 + 32 * j + 4 * k, 0x5600 + 32 * j + 4 * k, e.partA[k]);
      Result64(0x5800 + 32 * j + 4 * k, 0x5A00 + 32 * j + 4 * k, e.partB[k]);
      Result(0x6400 + 32 * j + 4 * k, e.countPart[k]);
    }
    // The base, then the parts that the window's switches select.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&e);
    // The base is always written; bits 24 and 25 add a part each, and either of bits 26 and 27
    // adds the last one. A reader needs the window's control word to know the record's length.
    const bool parts[] = {true, (control & base::Bit(24)) != 0, (control & base::Bit(25)) != 0,
                          (control & (base::Bit(26) | base::Bit(27))) != 0};
    for (unsigned p = 0; p < irisk::kAfElemParts; ++p) {
      if (parts[p]) {
        const irisk::sAfElemPartPlace& place = irisk::kAfElemPartPlaces[p];
        job_.main.insert(job_.main.end(), bytes + place.offset, bytes + place.offset + place.bytes);
      }
    }
    job_.window_bits |= base::Bit(j);
    job_.dma_bits |= kWindowsPacked;
  }
}

// Each filter's eight horizontal taps run once along every row of quads, and its three vertical
// taps then join three rows' results: the same sums as the 8 x 3 footprint at each place, as the
// integers add up in any order.
void IspStatistics::Pipe::BandPass(const Frame& frame, const Rect& q,
                                   irisk::_AF_Stat_Elem_Wexa& e) const {
  // The 8 x 3 footprint fits nowhere in a smaller window. Leaving here also keeps the unsigned
  // counts below from wrapping.
  if (q.x1 - q.x0 < 8 || q.y1 - q.y0 < 3) {
    return;
  }
  const uint32_t places_x = q.x1 - q.x0 - 7, places_y = q.y1 - q.y0 - 2;
  std::vector<int64_t> lines(size_t{places_x} * (q.y1 - q.y0));
  for (unsigned n = 0; n < 6; ++n) {
    // A filter takes 0x2C bytes: eight horizontal taps, then three vertical ones from 0x20. The
    // last two filters start at 0x467C, not at 0x4678 where the first four end, so one stride
    // cannot reach all six.
    const uint32_t filter = n < 4 ? 0x45C8 + 0x2C * n : 0x467C + 0x2C * (n - 4);
    int64_t h[8], w[3];
    bool any_h = false, any_w = false;
    for (unsigned m = 0; m < 8; ++m) {
      h[m] = Signed16(Block(filter + 4 * m));
      any_h = any_h || h[m] != 0;
    }
    for (unsigned s = 0; s < 3; ++s) {
      w[s] = Signed16(Block(filter + 0x20 + 4 * s));
      any_w = any_w || w[s] != 0;
    }
    // Places are counted even for a filter whose taps are all zero. A window of 20 x 10 quads has
    // 13 * 8 = 104 of them.
    e.countPart[n] += places_x * places_y;
    if (!any_h || !any_w) {
      continue;  // every place gives 0
    }
    for (uint32_t z = q.y0; z < q.y1; ++z) {
      const uint8_t* y = frame.AfLumaRow(z);
      int64_t* line = lines.data() + size_t{z - q.y0} * places_x;
      for (uint32_t i = 0; i < places_x; ++i) {
        const uint8_t* at = y + q.x0 + i;
        int64_t sum = 0;
        for (unsigned m = 0; m < 8; ++m) {
          sum += h[m] * at[m];
        }
        line[i] = sum;
      }
    }
    for (uint32_t j = 0; j < places_y; ++j) {
      const int64_t* line = lines.data() + size_t{j} * places_x;
      for (uint32_t i = 0; i < places_x; ++i) {
        const int64_t sum =
            w[0] * line[i] + w[1] * line[i + places_x] + w[2] * line[i + 2 * size_t{places_x}];
        // Rounding happens once, after both passes; shifting the horizontal sums earlier would
        // change the results.
        const uint64_t magnitude = static_cast<uint64_t>(std::llabs(sum >> 16));
        e.partA[n] += magnitude;
        e.partB[n] += magnitude * magnitude;
      }
    }
  }
}

// Measures a grid of focus tiles with the same filters, taps and enable bits as the AF windows,
// and appends one record per tile, row by row.
void IspStatistics::Pipe::AfTiles(const Frame& frame) {
  const Rect region = BlockRect(kAfTileStart, kAfTileEnd);
  const uint32_t interval = Block(kAfTileInterval);
  const uint32_t w = interval & 0xFFF, h = interval >> 16 & 0xFFF;
  // Only whole tiles count: a region 100 pixels wide with tiles of 30 has 3 columns. An interval
  // of 0 gives no tiles instead of a division by zero.
  const uint32_t columns = w == 0 ? 0 : region.Width() / w;
  const uint32_t rows = h == 0 ? 0 : region.Height() / h;
  const uint32_t outputs = Block(kAfTileOutput), integral = Block(kAfTileIntegral);
  const uint32_t enables = Block(0x4560);
  int64_t taps[4][4];
  for (unsigned f = 0; f < 4; ++f) {
    for (unsigned n = 0; n < 4; ++n) {
      taps[f][n] = Signed16(Block(0x4574 + 16 * f + 4 * n));
    }
  }
  using Sums = std::array<uint64_t, kAfTileWords>;
  std::vector<Sums> own(size_t{columns} * rows);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      const Rect tile{region.x0 + c * w, region.y0 + r * h, region.x0 + (c + 1) * w,
                      region.y0 + (r + 1) * h};
      const Rect q = frame.QuadsIn(tile);
      Sums& t = own[size_t{r} * columns + c];
      for (uint32_t qy = q.y0; qy < q.y1; ++qy) {
        const uint8_t* row = frame.AfLumaRow(qy);
        for (uint32_t qx = q.x0; qx < q.x1; ++qx) {
          const uint64_t y = row[qx];
          t[8] += y;
          t[9] += y * y;
          // The filter stops at the tile's own edge, so no place is shared between neighbours; the
          // luma sums above still take every quad.
          for (unsigned f = 0; f < 4 && qx + 3 < q.x1; ++f) {
            if ((enables & base::Bit(4 + f)) == 0) {
              continue;
            }
            int64_t sum = 0;
            for (unsigned n = 0; n < 4; ++n) {
              sum += taps[f][n] * row[qx + n];
            }
            const uint64_t magnitude = static_cast<uint64_t>(std::llabs(sum >> 8));
            t[f] += magnitude;
            t[4 + f] += magnitude * magnitude;
          }
        }
      }
    }
  }
  // Each output that is on is the tile's own sum, or in integral mode the sum over every tile
  // above and to the left of it, itself included.
  std::vector<Sums> out(own.size());
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      const size_t i = size_t{r} * columns + c;
      for (unsigned k = 0; k < kAfTileMeasured; ++k) {
        if ((outputs & base::Bit(k)) == 0) {
          continue;
        }
        uint64_t v = own[i][k];
        if ((integral & base::Bit(k)) != 0) {
          // Above plus left counts the upper-left block twice, so it is taken off once. With 2 x 2
          // tiles of 1 each, the last is 1 + 2 + 2 - 1 = 4. The row-by-row order guarantees that
          // the three neighbours are already summed.
          v += (c > 0 ? out[i - 1][k] : 0) + (r > 0 ? out[i - columns][k] : 0) -
               (c > 0 && r > 0 ? out[i - columns - 1][k] : 0);
        }
        out[i][k] = v;
      }
    }
  }
  job_.af_tiles.reserve(out.size() * irisk::kAfTileBytes);
  for (const Sums& t : out) {
    for (uint64_t v : t) {
      Put32(job_.af_tiles, static_cast<uint32_t>(v));
      Put32(job_.af_tiles, static_cast<uint32_t>(v >> 32));
    }
  }
}

// Gathers colour and luma sums over a grid of tiles, row by row. The sums are always worked out,
// and Finish writes them only if the tile area is enabled.
void IspStatistics::Pipe::Tiles(const Frame& frame) {
  const Rect r = BlockRect(0x4478);
  const uint32_t interval = Block(0x4480);
  const int64_t weight_sum =
      Signed16(Block(0x405C)) + Signed16(Block(0x4060)) + Signed16(Block(0x4064));
  const uint32_t h = interval & 0xFFF, v = interval >> 16 & 0xFFF;
  if (h == 0 || v == 0) {
    return;
  }
  // Rounds up, unlike the AF tiles: a width of 100 with an interval of 30 gives 4 columns, the
  // last clipped to 10 pixels by the minimum below.
  const uint32_t columns = (r.Width() + h - 1) / h, rows = (r.Height() + v - 1) / v;
  for (uint32_t row = 0; row < rows; ++row) {
    for (uint32_t column = 0; column < columns; ++column) {
      const Rect tile{r.x0 + column * h, r.y0 + row * v, std::min(r.x1, r.x0 + (column + 1) * h),
                      std::min(r.y1, r.y0 + (row + 1) * v)};
      irisk::_TILE_Stat_Elem e{};
      const Rect q = frame.QuadsIn(tile);
      for (uint32_t qy = q.y0; qy < q.y1; ++qy) {
        for (uint32_t qx = q.x0; qx < q.x1; ++qx) {
          const Frame::Quad& quad = frame.At(qx, qy);
          // Both entries of these fields receive the same sums, as this model does not split a
          // tile between them.
          for (unsigned k = 0; k < 2; ++k) {
            e.redSum[k] += quad.c[0];
            e.blueSum[k] += quad.c[2];
            ++e.pixelCount[k];
          }
          e.secondSum[0] += quad.c[1];
          // Without usable luma weights, a 1-2-1 mix of the window components stands in for the
          // luma.
          e.secondSum[1] +=
              weight_sum != 0 ? quad.luma : (quad.c[0] + 2 * quad.c[1] + quad.c[2]) >> 2;
        }
      }
      PutRecord(job_.tiles, e, sizeof(e));
    }
  }
}

// Shrinks the region to block means, 16 bits each. The enabled thumbnails are interleaved: all of
// them for one block, then the next block.
void IspStatistics::Pipe::Thumbnails(const Frame& frame) {
  const Rect r = BlockRect(0x66C8);
  const uint32_t factors = Block(0x66D4);
  // The masks drop bit 0, so a factor is an even number of pixels: 33 acts as 32.
  const uint32_t dx = factors & 0x1FFE, dy = factors >> 16 & 0x1FFE;
  std::vector<uint32_t> selects;
  for (uint32_t t = 0; t < kThumbnails; ++t) {
    const uint32_t control = Block(0x66B0 + 4 * t);
    if ((control & 1) != 0) {
      selects.push_back(control >> 8 & 7);
    }
  }
  if (dx == 0 || dy == 0 || selects.empty()) {
    return;
  }
  for (uint32_t j = 0; j < r.Height() / dy; ++j) {
    for (uint32_t i = 0; i < r.Width() / dx; ++i) {
      const Rect block{r.x0 + i * dx, r.y0 + j * dy, r.x0 + (i + 1) * dx, r.y0 + (j + 1) * dy};
      const Rect q = frame.QuadsIn(block);
      uint64_t sums[4] = {};  // luma, R, G, B
      uint64_t quads = 0;
      for (uint32_t qy = q.y0; qy < q.y1; ++qy) {
        for (uint32_t qx = q.x0; qx < q.x1; ++qx) {
          const Frame::Quad& quad = frame.At(qx, qy);
          sums[0] += (quad.v[0] + 2 * quad.v[1] + quad.v[2]) >> 2;
          for (unsigned k = 0; k < 3; ++k) {
            sums[1 + k] += quad.v[k];
          }
          ++quads;
        }
      }
      for (const uint32_t select : selects) {
        // Select 0 is luma and 1 to 3 are R, G and B; 4 to 7 fall back to luma. A block with no
        // quads in the frame gives 0, which keeps the later blocks in place.
        const uint64_t mean = quads == 0 ? 0 : sums[select < 4 ? select : 0] / quads;
        job_.thumbnails.push_back(static_cast<uint8_t>(mean));
        job_.thumbnails.push_back(static_cast<uint8_t>(mean >> 8));
      }
    }
  }
}

// Writes 64 counters of 16 bits, 128 bytes, for each whole block of the region. A block size of 0
// yields no output.
void IspStatistics::Pipe::LocalHistogram(const Frame& frame) {
  const Rect r = BlockRect(0x66E0);
  const uint32_t size = Block(0x66E8);
  const uint32_t bw = size & 0x1FFF, bh = size >> 16 & 0x1FFF;
  if (bw == 0 || bh == 0) {
    return;
  }
  for (uint32_t j = 0; j < r.Height() / bh; ++j) {
    for (uint32_t i = 0; i < r.Width() / bw; ++i) {
      const Rect block{r.x0 + i * bw, r.y0 + j * bh, r.x0 + (i + 1) * bw, r.y0 + (j + 1) * bh};
      const Rect q = frame.QuadsIn(block);
      uint32_t bins[kLocalHistBins] = {};
      for (uint32_t qy = q.y0; qy < q.y1; ++qy) {
        for (uint32_t qx = q.x0; qx < q.x1; ++qx) {
          const Frame::Quad& quad = frame.At(qx, qy);
          const uint32_t luma = (quad.v[0] + 2 * quad.v[1] + quad.v[2]) >> 2;
          // The top six of the luma's 16 bits choose the bin, so 0x8000 goes to bin 32 and the
          // index cannot pass 63.
          uint32_t& bin = bins[luma >> 10];
          // The counter sticks at 0xFFFF, since only its low 16 bits are written out.
          bin = std::min<uint32_t>(bin + 1, 0xFFFF);
        }
      }
      for (const uint32_t bin : bins) {
        job_.local_hist.push_back(static_cast<uint8_t>(bin));
        job_.local_hist.push_back(static_cast<uint8_t>(bin >> 8));
      }
    }
  }
}

// Publishes the job when the timer runs out. Enables were taken at the go, but addresses and rooms
// are read from the bank now, so changes made to them in between take effect.
void IspStatistics::Pipe::Finish() {
  RegisterBank& bank = owner_.banks_[job_.bank];
  for (const auto& [offset, value] : job_.results) {
    bank.StoreResult(offset, value);
  }
  if (job_.main_on) {
    Write("main", Dma(kMainAddress) & kAddressBits, uint64_t{Dma(kMainRoom)} * 4, job_.main);
  }
  if (job_.tiles_on && !job_.tiles.empty()) {
    Write("tile", Dma(kTileAddress) & kAddressBits, uint64_t{Dma(kTileRoom)} * 4, job_.tiles);
  }
  if (job_.thumbnails_on) {
    Write("thumbnail", Dma(kThumbnailAddress) & kAddressBits, uint64_t{Dma(kThumbnailRoom)} * 2,
          job_.thumbnails);
  }
  if (job_.local_hist_on) {
    Write("local histogram", Dma(kLocalHistAddress) & kAddressBits,
          uint64_t{Dma(kLocalHistRoom)} * 2, job_.local_hist);
  }
  if (job_.af_tiles_on) {
    Write("AF tile", Dma(kAfTileAddress) & kAddressBits, uint64_t{Dma(kAfTileRoom)} * 4,
          job_.af_tiles);
  }
  IspTopLevel& top = owner_.top_level_;
  // Status comes after the registers and memory, so whoever reacts to a bit finds the data in
  // place. The done bits are raised even where Write refused an area.
  top.RaiseStatus(kWindowStatus[number_], job_.window_bits);
  top.RaiseStatus(kDmaStatus[number_], job_.dma_bits);
  top.RaiseStatus(kPipeDoneStatus, kPipeDone[number_]);
  // The job is moved out first, so that job_ is already empty for anything Complete sets off,
  // while the source is still at hand.
  const Job job = std::move(job_);
  job_ = Job{};
  if (job.complete) {
    top.Complete(job.source);
  }
}

void IspStatistics::Pipe::Write(const char* what, uint32_t address, uint64_t room,
                                const std::vector<uint8_t>& bytes) {
  // An area is written whole or not at all: data larger than the room is recorded as a fault, not
  // cut short.
  if (bytes.size() > room) {
    owner_.Record(number_, FaultKind::kTooSmall,
                  fmt::format("its {} area of {} bytes passes the DMA's room of {} bytes", what,
                              bytes.size(), room));
    return;
  }
  // Nothing to write is no fault, and the address is not even looked at.
  if (bytes.empty()) {
    return;
  }
  const std::span<uint8_t> memory = owner_.port_.HostMemory(address, bytes.size());
  if (memory.empty()) {
    owner_.Record(number_, FaultKind::kUnwired,
                  fmt::format("its {} area at {:#x} is outside host memory", what, address));
    owner_.port_.RaiseAxiError(kAxiErrorFront, base::Bit(0));
    return;
  }
  std::copy(bytes.begin(), bytes.end(), memory.begin());
  // Logs only areas that really reached memory, with their time, pipe, address and size.
  owner_.written_.push_back({owner_.clock_.Now(), number_, address, bytes.size()});
}

IspStatistics::IspStatistics(Clock& clock, std::array<RegisterBank, 2>& banks,
                             IspTopLevel& top_level, IspEnginePort& port)
    : clock_(clock), banks_(banks), top_level_(top_level), port_(port) {
  for (unsigned p = 0; p < kPipes; ++p) {
    // The pipes are built in the body because each one's timer needs clock_ to be bound already.
    pipes_[p] = std::make_unique<Pipe>(*this, p);
  }
}

// Defined here, where Pipe is a complete type, as the owning pointers need that to delete the
// pipes.
IspStatistics::~IspStatistics() = default;

// Returns a mask of the pipes, bit p for pipe p, that a go sends a frame from memory to. A pipe
// needs one of its destination bits and also its raw input switched on in the bank that the go
// names.
unsigned IspStatistics::Takes(uint32_t go, uint32_t destinations) const {
  const RegisterBank& bank = banks_[(go & kGoBank) != 0 ? 1 : 0];
  unsigned pipes = 0;
  for (unsigned p = 0; p < kPipes; ++p) {
    if ((destinations & kPipeDestinations[p]) != 0 && (bank.Peek(kRawInput[p]) & 1) != 0) {
      pipes |= 1u << p;
    }
  }
  return pipes;
}

// Gives both halves' bits for each pipe in the mask, even if the go named only one of them.
uint32_t IspStatistics::DestinationsOf(unsigned pipes) {
  uint32_t destinations = 0;
  for (unsigned p = 0; p < kPipes; ++p) {
    if ((pipes >> p & 1) != 0) {
      destinations |= kPipeDestinations[p];
    }
  }
  return destinations;
}

void IspStatistics::Start(unsigned source, uint32_t go, unsigned pipes, bool complete) {
  const unsigned bank = (go & kGoBank) != 0 ? 1 : 0;
  // With both pipes named, the second to finish ends the source: pipe 1 starts last and, with
  // the same frame size, finishes last.
  for (unsigned p = 0; p < kPipes; ++p) {
    if ((pipes >> p & 1) != 0) {
      // No higher pipe remains in the mask. For a mask of 3, pipe 0 sees 3 >> 1 = 1 and is not
      // last, so only pipe 1 completes the source.
      const bool last = (pipes >> (p + 1)) == 0;
      pipes_[p]->Start(source, bank, complete && last);
    }
  }
}

// Offers a front end's picture to each pipe that is among the destinations and has that front end
// selected. No source is waiting, so the 0 passed to Start is never completed or refused.
void IspStatistics::Live(unsigned fep, unsigned bank, uint32_t destinations,
                         const front_end::Picture& picture) {
  std::optional<MemoryFrame> frame;
  for (unsigned p = 0; p < kPipes; ++p) {
    if ((destinations & kPipeDestinations[p]) == 0 ||
        (top_level_.Read(kInputSelect[p], 4) & 0x3F) != fep + kFirstFepSelect) {
      continue;
    }
    // The picture is converted at most once, and only if a pipe takes it. Both pipes may share it
    // because Start finishes reading the frame before it returns.
    if (!frame) {
      frame = FrameOf(picture);
    }
    pipes_[p]->Start(0, bank, false, &*frame);
  }
}

bool IspStatistics::IsMeasuring(unsigned pipe) const { return pipes_.at(pipe)->IsMeasuring(); }

void IspStatistics::LosePower() {
  for (auto& pipe : pipes_) {
    pipe->Forget();
  }
}

void IspStatistics::Record(unsigned pipe, FaultKind kind, std::string text) {
  // The trace has to come first, as the text is moved into the fault list on the next line.
  clock_.Trace("isp", "statistics pipe {}: {}", pipe, text);
  faults_.push_back({clock_.Now(), pipe, kind, std::move(text)});
}

}  // namespace sim
