// The generation-12 filter measuring a frame of known bytes on the simulator's statistics pipe: the
// filter programs the windows, the memory input and the go; the model measures the frame and
// raises its status bits, which reach the filter's handlers; the buffer is then read back here,
// byte by byte, without the firmware's reader, and every window sum is recomputed from the input.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "base/address.h"
#include "irisk/abi/fe_stats_config.h"
#include "irisk/abi/fe_stats_elements.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/frontend/CConfigDrvWexa.h"
#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "irisk/services/CTuningParamService.h"
#include "irisk/stats/CFEStatWexa.h"
#include "irisk/stats/tests/fe_stat_rig.h"
#include "sim/core/ram.h"

namespace irisk::testing_stats {
namespace {

constexpr uint64_t kHostBase = 0x4000'0000;
constexpr uint64_t kHostBytes = 0x40'0000;
constexpr uint64_t kRawAt = kHostBase + 0x1'0000;
constexpr uint64_t kStatsAt = kHostBase + 0x10'0000;
constexpr uint64_t kGuardBytes = 4096;
constexpr uint8_t kGuard = 0xCD;

constexpr uint32_t kWidth = 128;
constexpr uint32_t kHeight = 64;
constexpr uint32_t kBlock = 0x20000;  // pipe 0's statistics block in a bank

class CTestResources : public CIspRTResourceManager {
 public:
  explicit CTestResources(CFEStatsDrvWexa& driver)
      : CIspRTResourceManager("RTResources", nullptr), driver_(driver) {}
  int32_t GetStatsIndex(uint32_t) override { return 0; }
  CFEStatsDrvWexa* GetStatsDrvHandle(uint32_t) override { return &driver_; }

 private:
  CFEStatsDrvWexa& driver_;
};

/// Little-endian fields of the statistics buffer, read at their offsets in the buffer record.
class CDecoded {
 public:
  explicit CDecoded(const uint8_t* bytes) : b_(bytes) {}
  uint32_t U32(uint64_t at) const {
    uint32_t v;
    std::memcpy(&v, b_ + at, 4);
    return v;
  }
  uint16_t U16(uint64_t at) const {
    uint16_t v;
    std::memcpy(&v, b_ + at, 2);
    return v;
  }
  uint8_t U8(uint64_t at) const { return b_[at]; }

  uint32_t TotalSize() const { return U32(0); }
  uint32_t AeSize(unsigned i) const { return U32(4 + 4 * i); }
  uint32_t AwbSize(unsigned i) const { return U32(36 + 4 * i); }
  uint32_t AfSize(unsigned j) const { return U32(68 + 4 * j); }
  uint8_t AeEnable(unsigned i) const { return U8(132 + i); }
  uint8_t AwbEnable(unsigned i) const { return U8(140 + i); }
  uint8_t AfEnable(unsigned j) const { return U8(148 + j); }
  uint8_t AeValid() const { return U8(164); }
  uint8_t AwbValid() const { return U8(166); }
  uint16_t ExtendedMask() const { return U16(264); }
  int32_t AfX(unsigned j) const { return static_cast<int32_t>(U32(16132 + 4 * j)); }
  int32_t AfY(unsigned j) const { return static_cast<int32_t>(U32(16196 + 4 * j)); }
  uint16_t RowSumBytes() const { return U16(168) != 0 ? U16(170) : 0; }
  /// Where the luma row sums begin: after the histograms that are present.
  uint64_t RowSums() const {
    uint64_t p = MainOffset();
    p += U16(172) != 0 ? 16384 : 0;
    p += U16(174) != 0 ? 3072 : 0;
    p += U16(16376) != 0 ? 3072 : 0;
    p += U16(180) != 0 ? 4096 : 0;
    return p;
  }
  uint32_t MainOffset() const { return U32(16272); }
  uint32_t TileOffset() const { return U32(16288); }

  /// Where the packed window elements begin: the main area after the histograms and luma sums
  /// that are present.
  uint64_t Packed() const {
    uint64_t p = MainOffset();
    p += U16(172) != 0 ? 16384 : 0;
    p += U16(174) != 0 ? 3072 : 0;
    p += U16(16376) != 0 ? 3072 : 0;
    p += U16(180) != 0 ? 4096 : 0;
    p += U16(168) != 0 ? U16(170) : 0;
    p += U16(16370) != 0 ? U16(16372) : 0;
    return p;
  }
  /// Word k of group g of AE/AWB slot i.
  uint32_t AeAwb(unsigned i, unsigned g, unsigned k) const {
    return U32(Packed() + 4736 + 96 * i + 4 * (4 * g + k));
  }

 private:
  const uint8_t* b_;
};

/// One window's slot 0, as the model's header defines it, from the frame's bytes.
struct sExpected {
  uint32_t sum[3] = {};
  uint32_t quads = 0;
  uint32_t saturated = 0;
  uint32_t black = 0;
  uint32_t luma = 0;  // of (c_R + 2 c_G + c_B) >> 2 a quad
};

constexpr uint32_t Pack(uint32_t width, uint32_t height) { return width << 16 | height; }

/// A window of the AE/AWB kind placed in statistics pixels with unit scale, no decimation and no
/// crop: the start is kept four pixels inside the extent rounded down to four, and the size is cut
/// at that extent.
struct sPlaced {
  uint32_t x, y, w, h;
};
sPlaced Place(const sBTRect& r, uint32_t width, uint32_t height) {
  const auto axis = [](uint32_t start, uint32_t size, uint32_t extent, uint32_t* s, uint32_t* n) {
    const uint32_t limit = extent & 0xFFFC;
    *s = std::min(limit - 4, start);
    *n = *s + size > limit ? limit - *s : size;
  };
  sPlaced p{};
  axis(r.x, r.width, width, &p.x, &p.w);
  axis(r.y, r.height, height, &p.y, &p.h);
  return p;
}

/// An AF window in statistics pixels with unit scale, no decimation and no crop, from the window
/// rule in 32-bit unsigned arithmetic: starts on 4-pixel steps, at least 12 pixels in from the left
/// and 4 rows from the top; sizes rounded up to 4 and cut to leave 24 pixels and 8 rows; then
/// pulled back for 12 pixels on the right and 58 rows below, where the frame has them.
sPlaced PlaceAF(const sBTRect& r, uint32_t width, uint32_t height) {
  const auto room = [](uint32_t a, uint32_t b) { return a > b ? a - b : 0u; };
  const uint32_t x0 = r.x & 0xFFFC;
  const uint32_t y0 = r.y & 0xFFFC;
  const uint32_t w = std::min(room(width, x0 + 24), (r.width + 3) & 0x1FFFC);
  const uint32_t h = std::min(room(height, y0 + 8), (r.height + 3) & 0x1FFFC);
  uint32_t x = std::max(x0, 12u);
  uint32_t y = y0 == 0 ? 4 : y0;
  x = std::min(x, (width - w - 12) & ~3u);  // a negative margin wraps to no limit
  y = std::min(y, (height - h - 58) & ~3u);
  return {x, y, w, h};
}

class StatisticsOnTheModel : public CStatsRig {
 protected:
  StatisticsOnTheModel() {
    machine_.bus.Map(host_);
    isp_.engine_port.AddHostMemory(kHostBase, kHostBytes);
    wexa_ = std::make_unique<CFEStatWexa>("FEStatW", nullptr, 40, 16, 2);
    wexa_->ShowCmdSendWarnMsg(false);
    wexaHarness_ = std::make_unique<vrm::CFilterHarness>(*wexa_, 1, 7);
    // Known content: every byte differs from its neighbours, some saturate, some are black.
    frame_.resize(kWidth * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint32_t v = (x * 7 + y * 13 + (x * y) % 29) % 300;
        frame_[y * kWidth + x] = static_cast<uint8_t>(v > 255 ? (x % 3 == 0 ? 255 : 0) : v);
      }
    }
    std::memcpy(host_.Bytes(kRawAt, frame_.size()).data(), frame_.data(), frame_.size());
    const uint64_t rawSize[] = {kWidth * kHeight};
    const uint64_t rawStride[] = {kWidth};
    rawPool_ = std::make_unique<vrm::CBufferPoolDiscrete>("Raw", nullptr, 1, 1, rawSize, kAlign,
                                                          rawStride);
    rawPool_->Add(base::ToPointer(kRawAt), 0);
  }
  ~StatisticsOnTheModel() override {
    wexaHarness_.reset();
    wexa_.reset();
    statsPool_.reset();
    rawPool_.reset();
  }

  /// Windows in input pixels: AE/AWB 0 inside, set through both commands; AE/AWB 1 past the right
  /// and bottom edges, placed by the AE rule that cuts it at the frame's edge.
  void Configure(bool awbOnBoth = false) {
    ASSERT_EQ(wexa_->InputSizeConfig(kWidth, kHeight), 0);
    for (const auto component : {kFEStatHistogram, kFEStatColorHistogram}) {
      ASSERT_EQ(wexa_->ComponentEnable(component, false, true), 0);
    }
    if (rowSums_) {
      const sBTRect whole{0, 0, kWidth, kHeight};
      ASSERT_EQ(wexa_->ComponentRegionSet(kFEStatLumaRowSums, &whole, true), 0);
    }
    ASSERT_EQ(wexa_->ComponentEnable(kFEStatLumaRowSums, rowSums_, true), 0);
    for (unsigned i = 0; i < 2; ++i) {
      ASSERT_EQ(wexa_->AEWindowSet(i, &rects_[i], true), 0);
      ASSERT_EQ(wexa_->AEWindowEnable(i, true, true), 0);
      ASSERT_EQ(wexa_->AWBWindowEnable(i, true, true), 0);
    }
    ASSERT_EQ(wexa_->AWBWindowSet(0, &rects_[0], true), 0);
    if (awbOnBoth) {
      ASSERT_EQ(wexa_->AWBWindowSet(1, &rects_[1], true), 0);
    }
    ASSERT_EQ(wexa_->AFWindowSet(0, &rects_[0], true), 0);
    ASSERT_EQ(wexa_->AFWindowEnable(0, true, true), 0);
  }

  /// The place of red in each 2 x 2 quad (0-3, row by row) for the first-pixel code that `bank`
  /// programs (0 Gr, 1 R, 2 B, 3 Gb): the code with its low bit flipped. Place p then holds colour
  /// p ^ RedPlace: 0 R, 1 Gr, 2 Gb, 3 B.
  uint32_t RedPlace(unsigned bank) const { return (Peek(bank, kBlock + 0x004) & 3) ^ 1; }

  /// Replaces the frame in host memory: `pixel(x, y, colour)` with colour 0 R, 1 Gr, 2 Gb, 3 B by
  /// the order that `bank` programs.
  template <typename F>
  void Fill(unsigned bank, F pixel) {
    const uint32_t order = RedPlace(bank);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint32_t position = (y & 1) * 2 + (x & 1);
        frame_[y * kWidth + x] = static_cast<uint8_t>(pixel(x, y, position ^ order));
      }
    }
    std::memcpy(host_.Bytes(kRawAt, frame_.size()).data(), frame_.data(), frame_.size());
  }

  /// A 16-bit pixel of colour p (0 R, 1 Gr, 2 Gb, 3 B) through the black-level unit and then the
  /// inverse black-level unit that `bank` programs, by the model's rule.
  int64_t Levelled(unsigned bank, unsigned p, int64_t v) const {
    static constexpr unsigned kChannel[4] = {1, 0, 3, 2};  // the units' channels: Gr, R, B, Gb
    const unsigned c = kChannel[p];
    const auto s17 = [](uint32_t w) {
      return static_cast<int64_t>(w & 0x1FFFF) - ((w & 0x10000) != 0 ? 0x20000 : 0);
    };
    for (const uint32_t unit : {kBlock + 0x250u, kBlock + 0xC50u}) {
      bool on = (Peek(bank, unit) & 1) == 0;
      bool programmed = false;
      for (unsigned k = 0; k < 4; ++k) {
        programmed = programmed || (Peek(bank, unit + 0x14 + 4 * k) & 0xFFFF) != 0;
      }
      if (!on || !programmed) {
        continue;
      }
      const uint32_t word = Peek(bank, unit + 0x14 + 4 * c);
      const int64_t gain = int64_t{word & 0xFFFF} << (word >> 20 & 7);
      const int64_t low = std::max<int64_t>(0, s17(Peek(bank, unit + 0x44 + 4 * c)));
      const int64_t high_word = Peek(bank, unit + 0x54 + 4 * c) & 0xFFFF;
      const int64_t high = std::max(low, high_word == 0 ? int64_t{65535} : high_word);
      v = std::clamp((v + s17(Peek(bank, unit + 0x24 + 4 * c))) * gain / 4096 +
                         s17(Peek(bank, unit + 0x34 + 4 * c)),
                     low, high);
    }
    return v;
  }
  /// The 16-bit value of colour p at (x, y) of the frame as the statistics' quads take it.
  int64_t QuadInput(unsigned bank, unsigned p, uint32_t x, uint32_t y) const {
    return Levelled(bank, p, int64_t{frame_[y * kWidth + x]} << 8);
  }
  /// Component k of an 8-bit input level after the black levels and the offset and gain that
  /// `bank` programs.
  uint32_t Stage(unsigned bank, unsigned k, uint32_t level) const {
    const int64_t offset = static_cast<int16_t>(Peek(bank, kBlock + 0x4384 + 4 * k));
    const int64_t gain = Peek(bank, kBlock + 0x43CC + 4 * k) & 0xFFFF;
    const int64_t in = int64_t{level} << 8;
    const int64_t v = k == 0   ? Levelled(bank, 0, in)
                      : k == 2 ? Levelled(bank, 3, in)
                               : (Levelled(bank, 1, in) + Levelled(bank, 2, in)) >> 1;
    const int64_t scaled = std::clamp<int64_t>(((v + offset) * gain) >> 14, 0, 65535);
    return std::min<uint32_t>(255, static_cast<uint32_t>(scaled >> 8));
  }

  /// The statistics pool: one buffer of ConfigGet's size in host memory, guard bytes behind it.
  void StatsPool() {
    sCFEStatConfig config{};
    ASSERT_EQ(wexa_->ConfigGet(&config), 0);
    bytes_ = config.bufferBytes;
    ASSERT_GT(bytes_, 19584u);
    ASSERT_LT(bytes_ + kGuardBytes, kHostBytes - (kStatsAt - kHostBase));
    std::memset(host_.Bytes(kStatsAt, bytes_ + kGuardBytes).data(), kGuard, bytes_ + kGuardBytes);
    const uint64_t size[] = {bytes_};
    statsPool_ =
        std::make_unique<vrm::CBufferPoolDiscrete>("FEStatsAll", nullptr, 1, 1, size, kAlign);
    statsPool_->Add(base::ToPointer(kStatsAt), 0);
    ASSERT_EQ(wexa_->BindBufferPool(0, statsPool_.get()), 0);
  }

  /// Posts a memory-input frame of 8-bit pixels on `bank`, runs the model until it is done and
  /// hands the filter the status bits that the model raised.
  void Run(uint32_t bank) {
    vrm::CBuffer* meta = metaPool_.Get(vrm::kNoWait);
    ASSERT_NE(meta, nullptr);
    std::memset(meta->Data(), 0, sizeof(sMetaData));
    auto* metadata = meta->Data<sMetaData>();
    metadata->frameCount = ++frames_;
    metadata->formatWord = uint64_t{1} << format_word::kInputModeShift;  // memory input, format 0
    metadata->statsGen12.awbEnable = 1;
    vrm::CBuffer* raw = rawPool_->Get(vrm::kNoWait);
    ASSERT_NE(raw, nullptr);
    vrm::CBuffer* list[] = {raw, meta, nullptr};
    sCaptureRequest request{.frameNumber = frames_,
                            .width = static_cast<uint16_t>(kWidth),
                            .height = static_cast<uint16_t>(kHeight),
                            .parity = bank};
    ASSERT_EQ(wexaHarness_->Post(0, vrm::vrmMsg::Buffers(list, &request, sizeof request)), 0);
    meta->Release();
    raw->Release();
    machine_.Advance(5 * sim::kMillisecond);
    EXPECT_TRUE(isp_.statistics.faults().empty())
        << (isp_.statistics.faults().empty() ? "" : isp_.statistics.faults()[0].text);
    const auto status = [&](uint64_t offset) {
      return static_cast<uint32_t>(isp_.top_level.Read(offset, 4));
    };
    CFEStatWexa::ISRStatIRQ(wexa_.get(), status(0x540), eHemrikInterruptSource{37});
    CFEStatWexa::ISRStatDMAIRQ(wexa_.get(), status(0x548), eHemrikInterruptSource{35});
    CFEStatWexa::ISRPipeIRQ(wexa_.get(), status(0x06C), eHemrikInterruptSource{56});
    EXPECT_EQ(wexa_->State(), CFEStatQuil::kStateIdle) << "the model's bits do not end the frame";
  }

  /// Slot 0 of the window over [x0, x1) x [y0, y1), by the model's rule, from `bank`'s gains.
  sExpected Expect(unsigned bank, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
    const uint32_t order = RedPlace(bank);
    const uint32_t size = Peek(bank, kBlock + 0x000);
    const uint32_t width = (size & 0x3FFF) != 0 ? size & 0x3FFF : kWidth;
    const uint32_t height = (size >> 16 & 0x1FFF) != 0 ? size >> 16 & 0x1FFF : kHeight;
    int32_t offset[3];
    uint32_t gain[3];
    for (unsigned k = 0; k < 3; ++k) {
      offset[k] = static_cast<int16_t>(Peek(bank, kBlock + 0x4384 + 4 * k));
      gain[k] = Peek(bank, kBlock + 0x43CC + 4 * k) & 0xFFFF;
    }
    const auto component = [&](unsigned k, int64_t v) {
      const int64_t scaled = std::clamp<int64_t>(((v + offset[k]) * gain[k]) >> 14, 0, 65535);
      return std::min<uint32_t>(255, static_cast<uint32_t>(scaled >> 8));
    };
    // The tiles' second class takes the luma of the colour conversion's weights, once set.
    int64_t weight[3];
    for (unsigned k = 0; k < 3; ++k) {
      weight[k] = static_cast<int16_t>(Peek(bank, kBlock + 0x405C + 4 * k) & 0xFFFF);
    }
    const int64_t weightSum = weight[0] + weight[1] + weight[2];
    sExpected e;
    for (uint32_t y = 0; y + 1 < std::min(height, kHeight); y += 2) {
      for (uint32_t x = 0; x + 1 < std::min(width, kWidth); x += 2) {
        if (x < x0 || y < y0 || x + 1 >= x1 || y + 1 >= y1) {
          continue;
        }
        // Position p of the quad holds colour p ^ order: 0 R, 1 Gr, 2 Gb, 3 B.
        int64_t colour[4];
        for (unsigned p = 0; p < 4; ++p) {
          colour[p ^ order] = QuadInput(bank, p ^ order, x + p % 2, y + p / 2);
        }
        const int64_t v[3] = {colour[0], (colour[1] + colour[2]) >> 1, colour[3]};
        bool some255 = false, all0 = true;
        uint32_t c[3];
        for (unsigned k = 0; k < 3; ++k) {
          c[k] = component(k, v[k]);
          e.sum[k] += c[k];
          some255 |= c[k] == 255;
          all0 &= c[k] == 0;
        }
        e.luma +=
            weightSum != 0
                ? static_cast<uint32_t>(std::clamp<int64_t>(
                      (weight[0] * c[0] + weight[1] * c[1] + weight[2] * c[2]) / weightSum, 0, 255))
                : (c[0] + 2 * c[1] + c[2]) >> 2;
        ++e.quads;
        e.saturated += some255;
        e.black += all0;
      }
    }
    return e;
  }

  /// The sums of the horizontal focus filters over the AF window [x0, x1) x [y0, y1), by the
  /// model's rule from `bank`'s luma weights and taps: per filter that is on, the sum of |r|, the
  /// sum of r^2 and the places, r being the taps over a quad and its three right neighbours.
  struct sFocus {
    bool on[4] = {};
    uint64_t first[4] = {};
    uint64_t second[4] = {};
    uint32_t count[4] = {};
  };
  sFocus Focus(unsigned bank, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
    const uint32_t order = RedPlace(bank);
    const auto signed16 = [&](uint32_t offset) {
      return int64_t{static_cast<int16_t>(Peek(bank, kBlock + offset) & 0xFFFF)};
    };
    const int64_t weight[3] = {signed16(0x45B4), signed16(0x45B8), signed16(0x45BC)};
    const auto luma = [&](uint32_t x, uint32_t y) {
      int64_t colour[4];
      for (unsigned p = 0; p < 4; ++p) {
        colour[p ^ order] = QuadInput(bank, p ^ order, x + p % 2, y + p / 2);
      }
      const int64_t v[3] = {colour[0], (colour[1] + colour[2]) >> 1, colour[3]};
      return std::clamp<int64_t>((weight[0] * v[0] + weight[1] * v[1] + weight[2] * v[2]) >> 22, 0,
                                 255);
    };
    sFocus focus;
    for (unsigned f = 0; f < 4; ++f) {
      focus.on[f] = (Peek(bank, kBlock + 0x4560) >> (4 + f) & 1) != 0;
      if (!focus.on[f]) {
        continue;
      }
      for (uint32_t y = y0 + (y0 & 1); y + 1 < y1; y += 2) {
        for (uint32_t x = x0 + (x0 & 1); x + 7 < x1; x += 2) {
          int64_t sum = 0;
          for (unsigned n = 0; n < 4; ++n) {
            sum += signed16(0x4574 + 16 * f + 4 * n) * luma(x + 2 * n, y);
          }
          const int64_t r = sum >> 8;
          focus.first[f] += static_cast<uint64_t>(r < 0 ? -r : r);
          focus.second[f] += static_cast<uint64_t>(r * r);
          ++focus.count[f];
        }
      }
    }
    return focus;
  }

  /// Histogram `c` (0 luma, 1 red, 2 blue) of every quad of the frame on `bank`, by the model's
  /// rule with offset 0 and scale 0x10000: the bin is the high byte of the quad's 16-bit value.
  std::vector<uint32_t> Histogram(unsigned bank, unsigned c) const {
    const uint32_t order = RedPlace(bank);
    std::vector<uint32_t> bins(256);
    for (uint32_t y = 0; y + 1 < kHeight; y += 2) {
      for (uint32_t x = 0; x + 1 < kWidth; x += 2) {
        uint32_t colour[4];
        for (unsigned p = 0; p < 4; ++p) {
          colour[p ^ order] =
              static_cast<uint32_t>(QuadInput(bank, p ^ order, x + p % 2, y + p / 2));
        }
        const uint32_t r = colour[0], g = (colour[1] + colour[2]) >> 1, b = colour[3];
        const uint32_t u[3] = {(r + 2 * g + b) >> 2, r, b};
        ++bins[std::min<uint32_t>(u[c] >> 8, 255)];
      }
    }
    return bins;
  }

  /// Everything that one frame on `bank` must show.
  void Check(unsigned bank) {
    const uint8_t* stats = host_.Bytes(kStatsAt, bytes_ + kGuardBytes).data();
    const CDecoded d(stats);
    sCFEStatConfig config{};
    ASSERT_EQ(wexa_->ConfigGet(&config), 0);
    EXPECT_EQ(d.TotalSize() % 64, 0u);
    EXPECT_EQ(d.TotalSize(), config.bufferBytes);
    // The pool was sized before the frame's queued commands turned the histograms off: the
    // buffer may be larger than the frame needs, never smaller.
    EXPECT_LE(d.TotalSize(), bytes_);
    EXPECT_EQ(d.TileOffset(), 19584u);
    for (uint64_t at = bytes_; at < bytes_ + kGuardBytes; ++at) {
      ASSERT_EQ(stats[at], kGuard) << "written " << at - bytes_ << " bytes past the buffer";
    }

    for (unsigned i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const sPlaced p = Place(rects_[i], kWidth, kHeight);
      // The region that the firmware programmed is the one its header describes.
      EXPECT_EQ(Peek(bank, kBlock + 0x4434 + 4 * i), p.y << 16 | p.x);
      EXPECT_EQ(Peek(bank, kBlock + 0x4454 + 4 * i), (p.y + p.h) << 16 | (p.x + p.w));
      EXPECT_EQ(d.AeSize(i), Pack(p.w, p.h));
      EXPECT_EQ(d.AwbSize(i), Pack(p.w, p.h));
      EXPECT_EQ(d.AeEnable(i), 1);
      EXPECT_EQ(d.AwbEnable(i), 1);

      const sExpected e = Expect(bank, p.x, p.y, p.x + p.w, p.y + p.h);
      ASSERT_GT(e.quads, 0u);
      for (unsigned g = 0; g < 3; ++g) {
        EXPECT_EQ(d.AeAwb(i, g, 0), e.sum[g]) << "group " << g;
      }
      EXPECT_EQ(d.AeAwb(i, 3, 0), e.quads);
      for (unsigned g = 0; g < 4; ++g) {
        for (unsigned k = 1; k < 4; ++k) {
          EXPECT_EQ(d.AeAwb(i, g, k), 0u) << "group " << g << " slot " << k;
        }
      }
      if ((d.ExtendedMask() >> i & 1) != 0) {
        EXPECT_EQ(d.AeAwb(i, 4, 0), e.saturated);
        EXPECT_EQ(d.AeAwb(i, 5, 0), e.black);
      }
    }
    for (unsigned i = 2; i < 8; ++i) {
      EXPECT_EQ(d.AeEnable(i), (Peek(bank, kBlock + 0x4414 + 4 * i) >> 31) & 1) << i;
    }
    EXPECT_EQ(d.AeValid(), 1);
    EXPECT_EQ(d.AwbValid(), 1);
    EXPECT_EQ(d.AfEnable(0), 1);
    const sPlaced af = PlaceAF(rects_[0], kWidth, kHeight);
    EXPECT_EQ(Peek(bank, kBlock + 0x44D0), af.y << 16 | af.x);
    EXPECT_EQ(Peek(bank, kBlock + 0x4510), (af.y + af.h) << 16 | (af.x + af.w));
    EXPECT_EQ(d.AfX(0), static_cast<int32_t>(af.x));
    EXPECT_EQ(d.AfY(0), static_cast<int32_t>(af.y));
    EXPECT_EQ(d.AfSize(0), Pack(af.w, af.h));
    // AF window 0's slot: the first sums, second sums and counts of the four horizontal filters.
    const sFocus focus = Focus(bank, af.x, af.y, af.x + af.w, af.y + af.h);
    const uint64_t slot = d.Packed() + 5504;
    const auto u64 = [&](uint64_t at) { return uint64_t{d.U32(at + 4)} << 32 | d.U32(at); };
    unsigned filters = 0;
    for (unsigned f = 0; f < 4; ++f) {
      SCOPED_TRACE(testing::Message() << "focus filter " << f);
      filters += focus.on[f];
      EXPECT_EQ(focus.on[f], focus.count[f] != 0 && focus.first[f] != 0);
      EXPECT_EQ(u64(slot + 8 * f), focus.first[f]);
      EXPECT_EQ(u64(slot + 32 + 8 * f), focus.second[f]);
      EXPECT_EQ(d.U32(slot + 64 + 4 * f), focus.count[f]);
    }
    EXPECT_GT(filters, 0u) << "no focus filter is on";
  }

  /// Takes the frame off the filter's three statistics pins, and off the HDR and shading pins
  /// where the frame's thumbnails went to them as well.
  void Drain(bool localStatistics = false) {
    const std::vector<unsigned> outputs =
        localStatistics ? std::vector<unsigned>{0, 1, 2, 3, 5} : std::vector<unsigned>{0, 1, 2};
    for (const unsigned output : outputs) {
      const vrm::vrmMsg message = wexaHarness_->Take(output);
      for (vrm::CBuffer* buffer : message.BufferList()) {
        if (buffer != nullptr) {
          buffer->Release();
        }
      }
    }
  }

  sim::Ram host_{kHostBase, kHostBytes};
  CConfigDrvWexa config_{"WexaConfigDrv", nullptr, CConfigDrvWexa::kRegisterBase};
  CTestResources resources_{driver_};
  std::unique_ptr<CFEStatWexa> wexa_;
  std::unique_ptr<vrm::CFilterHarness> wexaHarness_;
  std::unique_ptr<vrm::CBufferPoolDiscrete> rawPool_;
  std::unique_ptr<vrm::CBufferPoolDiscrete> statsPool_;
  std::vector<uint8_t> frame_;
  uint64_t bytes_ = 0;
  bool rowSums_ = false;
  const sBTRect rects_[2] = {{16, 8, 64, 32}, {96, 40, 64, 40}};
};

TEST_F(StatisticsOnTheModel, TheWindowSumsAreThoseOfTheInputBytes) {
  Configure();
  StatsPool();
  Run(0);
  Check(0);
  Drain();
}

// The tiles and the histogram set while the filter is stopped, so that the layout that ConfigGet
// gives already holds them: each tile's element sits where the header's tile area and counts put
// it, and holds the sums of its part of the frame; the histogram opens the main area.
TEST_F(StatisticsOnTheModel, TheTileSumsAndTheHistogramAreThoseOfTheInputBytes) {
  ASSERT_EQ(wexa_->Stop(), 0);
  Configure();
  constexpr uint32_t kTileWidth = 32, kTileHeight = 16;
  const sBTRect whole{0, 0, kWidth, kHeight};
  ASSERT_EQ(wexa_->TileSetup(kTileWidth, kTileHeight, &whole, true), 0);
  ASSERT_EQ(wexa_->ComponentEnable(kFEStatHistogram, true, true), 0);
  ASSERT_EQ(wexa_->ComponentRegionSet(kFEStatHistogram, &whole, true), 0);
  const sCFEStatHist0Config histogram{.scale = {0x10000, 0x10000, 0x10000}, .offset = {0, 0, 0}};
  ASSERT_EQ(wexa_->Hist0ConfigSet(&histogram), 0);
  StatsPool();
  ASSERT_EQ(wexa_->Start(), 0);
  Run(0);
  const uint8_t* stats = host_.Bytes(kStatsAt, bytes_).data();
  const CDecoded d(stats);
  const uint32_t columns = d.U16(192), rows = d.U16(194);
  ASSERT_EQ(columns, kWidth / kTileWidth);
  ASSERT_EQ(rows, kHeight / kTileHeight);
  ASSERT_EQ(d.U32(16292), columns * rows * sizeof(_TILE_Stat_Elem));
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      SCOPED_TRACE(testing::Message() << "tile " << c << ", " << r);
      _TILE_Stat_Elem tile;
      std::memcpy(&tile, stats + d.TileOffset() + (r * columns + c) * sizeof tile, sizeof tile);
      const sExpected e =
          Expect(0, c * kTileWidth, r * kTileHeight, (c + 1) * kTileWidth, (r + 1) * kTileHeight);
      ASSERT_GT(e.quads, 0u);
      EXPECT_EQ(tile.redSum[0], e.sum[0]);
      EXPECT_EQ(tile.secondSum[0], e.sum[1]);
      EXPECT_EQ(tile.blueSum[0], e.sum[2]);
      EXPECT_EQ(tile.pixelCount[0], e.quads);
      EXPECT_EQ(tile.redSum[1], e.sum[0]);
      EXPECT_EQ(tile.secondSum[1], e.luma);
      EXPECT_EQ(tile.blueSum[1], e.sum[2]);
      EXPECT_EQ(tile.pixelCount[1], e.quads);
    }
  }
  ASSERT_NE(d.U16(174), 0);
  ASSERT_EQ(d.U16(172), 0);  // no colour histogram before it
  for (unsigned c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    const std::vector<uint32_t> expected = Histogram(0, c);
    std::vector<uint32_t> measured(256);
    std::memcpy(measured.data(), stats + d.MainOffset() + 1024 * c, 1024);
    EXPECT_EQ(measured, expected);
  }
  Drain();
}

// Thumbnails set by the zoom update: a region of 8 x 8 blocks of 16 x 8 pixels gives each
// thumbnail 8 x 8 samples, each the mean luma of its block's quads, in the area and of the size
// that the layout gives; the block writes no more than that.
TEST_F(StatisticsOnTheModel, TheThumbnailsAreBlockMeansOfTheInputBytes) {
  ASSERT_EQ(wexa_->Stop(), 0);
  Configure();
  const sCFEStatThumbnailConfig thumbnail{.thumbnail = 0, .enable = 1, .generator = 0, .input = 0};
  ASSERT_EQ(wexa_->ThumbnailConfigSet(&thumbnail, true), 0);
  const sCFEStatZoomRect whole{0, 0, kWidth, kHeight};
  const sCFEStatZoomRect none{0, 0, 0, 0};
  constexpr uint32_t kBlockWidth = 16, kBlockHeight = 8;
  ASSERT_EQ(wexa_->StatZoomUpdate(kWidth, kHeight, &whole, 32, 16, &whole, &none, &whole, &whole,
                                  kBlockWidth, kBlockHeight),
            0);
  StatsPool();
  ASSERT_EQ(wexa_->Start(), 0);
  Run(0);
  const uint8_t* stats = host_.Bytes(kStatsAt, bytes_).data();
  const CDecoded d(stats);
  constexpr uint32_t kColumns = kWidth / kBlockWidth, kRows = kHeight / kBlockHeight;
  EXPECT_EQ(d.U32(16308), 2 * kColumns * kRows);
  const uint32_t order = RedPlace(0);
  for (uint32_t r = 0; r < kRows; ++r) {
    for (uint32_t c = 0; c < kColumns; ++c) {
      uint64_t sum = 0, quads = 0;
      for (uint32_t y = r * kBlockHeight; y < (r + 1) * kBlockHeight; y += 2) {
        for (uint32_t x = c * kBlockWidth; x < (c + 1) * kBlockWidth; x += 2) {
          uint32_t colour[4];
          for (unsigned p = 0; p < 4; ++p) {
            colour[p ^ order] =
                static_cast<uint32_t>(QuadInput(0, p ^ order, x + p % 2, y + p / 2));
          }
          sum += (colour[0] + colour[1] + colour[2] + colour[3]) >> 2;
          ++quads;
        }
      }
      EXPECT_EQ(d.U16(d.U32(16304) + 2 * (r * kColumns + c)), sum / quads)
          << "block " << c << ", " << r;
    }
  }
  Drain(true);
}

// The local histogram: 64 bins a block of the quads' luma, block after block, where the layout
// puts it and of the layout's size.
TEST_F(StatisticsOnTheModel, TheLocalHistogramCountsTheInputBytes) {
  ASSERT_EQ(wexa_->Stop(), 0);
  Configure();
  constexpr uint32_t kBlockWidth = 32, kBlockHeight = 32;
  const sCFEStatLocalhistConfig local{
      .input = 0, .blockWidth = kBlockWidth, .blockHeight = kBlockHeight};
  ASSERT_EQ(wexa_->LocalhistConfigSet(&local, true), 0);
  const sBTRect whole{0, 0, kWidth, kHeight};
  ASSERT_EQ(wexa_->ComponentRegionSet(kFEStatLocalHistogram, &whole, true), 0);
  ASSERT_EQ(wexa_->ComponentEnable(kFEStatLocalHistogram, true, true), 0);
  StatsPool();
  ASSERT_EQ(wexa_->Start(), 0);
  Run(0);
  const uint8_t* stats = host_.Bytes(kStatsAt, bytes_).data();
  const CDecoded d(stats);
  constexpr uint32_t kAcross = kWidth / kBlockWidth, kDown = kHeight / kBlockHeight, kBins = 64;
  EXPECT_EQ(d.U16(238), kBins);
  EXPECT_EQ(d.U32(16324), (kAcross * kDown * kBins * 2 + 63) & ~63u);
  const uint32_t order = RedPlace(0);
  for (uint32_t b = 0; b < kAcross * kDown; ++b) {
    std::vector<uint32_t> expected(kBins);
    const uint32_t bx = b % kAcross * kBlockWidth, by = b / kAcross * kBlockHeight;
    for (uint32_t y = by; y < by + kBlockHeight; y += 2) {
      for (uint32_t x = bx; x < bx + kBlockWidth; x += 2) {
        uint32_t colour[4];
        for (unsigned p = 0; p < 4; ++p) {
          colour[p ^ order] = static_cast<uint32_t>(QuadInput(0, p ^ order, x + p % 2, y + p / 2));
        }
        const uint32_t g = (colour[1] + colour[2]) >> 1;
        ++expected[((colour[0] + 2 * g + colour[3]) >> 2) >> 10];
      }
    }
    std::vector<uint32_t> measured(kBins);
    for (uint32_t k = 0; k < kBins; ++k) {
      measured[k] = d.U16(d.U32(16320) + 2 * (b * kBins + k));
    }
    EXPECT_EQ(measured, expected) << "block " << b;
  }
  Drain(true);
}

// With one bank programmed while the other runs, the frame of bank 1 measures by bank 1's
// registers and its buffer says the same.
TEST_F(StatisticsOnTheModel, BankModeOneMeasuresTheOtherBank) {
  ASSERT_EQ(wexa_->RegisterBankOpModeSet(1), 0);
  Configure();
  StatsPool();
  Run(1);
  Check(1);
  Drain();
}

// Every part of the main area that this block measures, judged from outside by a decoder and a
// numpy model of the block written apart from the firmware (statistics_judge.py): the colour
// histogram, the histogram and histogram 0B with settings of their own, the luma row and column
// sums, the AE/AWB elements and the AF elements with their band-pass parts, both as packed and in
// their fixed slots, and the regions the block measures against those asked for; the same frame
// passes the window, size and guard checks of the tests above. The untuned focus chain of a
// sensor's default tuning programs the band-pass filters. No command of the filter turns the column
// sums on or sets histogram 0B's scales, so those go to the block through the filter's own driver,
// on both banks.
class StatisticsJudgedFromOutside : public StatisticsOnTheModel {
 protected:
  class CTuning final : public CSensorTuningParam {
   public:
    CTuning() : CSensorTuningParam("Tuning", nullptr) {}
  };

  StatisticsJudgedFromOutside() {
    service_.DefaultTuningParamRegister(&tuning_);
    sAfStatsConfig* af = tuning_.GetAfStatsConfig();
    af->bayer2Y[0] = 4096;
    af->bayer2Y[1] = 8192;
    af->bayer2Y[2] = 4096;
  }

  void ConfigureAll() {
    ASSERT_EQ(wexa_->Stop(), 0);
    rowSums_ = true;
    Configure();
    ASSERT_EQ(wexa_->ComponentEnable(kFEStatColorHistogram, true, true), 0);
    ASSERT_EQ(wexa_->ComponentRegionSet(kFEStatColorHistogram, &kColourRegion, true), 0);
    sFEStatCSCConfig csc{};
    csc.lumaWeight[0] = 77;
    csc.lumaWeight[1] = 150;
    csc.lumaWeight[2] = 29;
    csc.rotationCos = 4096;
    csc.rotationSin = 0;
    csc.chromaOffset[0] = 117;
    csc.chromaOffset[1] = 66;
    ASSERT_EQ(wexa_->CSCConfigSet(&csc), 0);
    // Luma bands in whole log steps, each weighing its quads by a code of its own.
    sFEStatColorHistConfig colour{.xScale = 16384, .yScale = 65536};
    for (unsigned k = 0; k < 15; ++k) {
      colour.table[k] = static_cast<uint16_t>(60 + 12 * k);
    }
    for (unsigned k = 0; k < 16; ++k) {
      colour.codes[k] = static_cast<uint8_t>(1 + k % 7);
    }
    ASSERT_EQ(wexa_->ColorHistConfigSet(&colour), 0);
    uint16_t gamma[kFEStatGammaEntries];
    for (unsigned v = 0; v < kFEStatGammaEntries; ++v) {
      gamma[v] = static_cast<uint16_t>(v == 0 ? 0 : std::lround(32 * std::log2(v)));
    }
    ASSERT_EQ(wexa_->CSCGammaSet(gamma, kFEStatGammaEntries), 0);
    ASSERT_EQ(wexa_->ComponentEnable(kFEStatHistogram, true, true), 0);
    ASSERT_EQ(wexa_->ComponentRegionSet(kFEStatHistogram, &kWhole, true), 0);
    const sCFEStatHist0Config histogram{.scale = {0x10000, 0x10000, 0x10000}, .offset = {0, 0, 0}};
    ASSERT_EQ(wexa_->Hist0ConfigSet(&histogram), 0);
    ASSERT_EQ(wexa_->ComponentEnable(kFEStatHistogram0B, true, true), 0);
    ASSERT_EQ(wexa_->ComponentRegionSet(kFEStatHistogram0B, &kRegion0B, true), 0);
    for (const eRegisterBankSelection bank : {kRegisterBank1, kRegisterBank0}) {
      driver_.RegisterBankSelect(bank);
      ASSERT_EQ(driver_.LumaColSumEnable(true), 0);
      for (uint16_t c = 0; c < 3; ++c) {
        ASSERT_EQ(driver_.Histogram0BScaleOffsetSet(c, 0x18000, 0x1000), 0);
      }
    }
    StatsPool();
    ASSERT_EQ(wexa_->Start(), 0);
  }

  /// The frame, the block's registers and gamma table on `bank`, and the buffer, for the judge.
  std::string Case(const char* what, unsigned bank) {
    const std::string file =
        testing::TempDir() + "statistics_judge_bank" + std::to_string(bank) + ".bin";
    FILE* out = std::fopen(file.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (out != nullptr) {
      std::fwrite(host_.Bytes(kStatsAt, bytes_).data(), 1, bytes_, out);
      std::fclose(out);
    }
    std::ostringstream json;
    json << "{\"what\": \"" << what << "\", \"width\": " << kWidth << ", \"height\": " << kHeight
         << ", \"buffer\": \"" << file << "\", \"present\": [\"colour histogram\", "
         << "\"histogram\", \"histogram 0B\", \"row sums\", \"column sums\"], \"regions\": {";
    const auto region = [&](const char* name, const sBTRect& r, bool last = false) {
      json << "\"" << name << "\": [" << r.x << ", " << r.y << ", " << r.width << ", " << r.height
           << "]" << (last ? "" : ", ");
    };
    region("colour histogram", kColourRegion);
    region("histogram", kWhole);
    region("histogram 0B", kRegion0B);
    region("row sums", kWhole, true);
    json << "}, \"frame\": [";
    for (size_t i = 0; i < frame_.size(); ++i) {
      json << (i == 0 ? "" : ",") << int{frame_[i]};
    }
    json << "], \"registers\": [";
    constexpr uint32_t kBlockWords = 0x6800 / 4;
    for (uint32_t k = 0; k < kBlockWords; ++k) {
      json << (k == 0 ? "" : ",") << Peek(bank, kBlock + 4 * k);
    }
    json << "], \"gamma\": [";
    const std::span<const uint32_t> table = isp_.banks[bank].Table(kGammaTable, 1);
    for (size_t k = 0; k < table.size(); ++k) {
      json << (k == 0 ? "" : ",") << table[k];
    }
    json << "]}";
    return json.str();
  }

  /// One frame on the bank of `bankMode` (0 or 1), with everything on, judged.
  void MeasureAndJudge(uint32_t bankMode) {
    if (!judge::Available()) {
      GTEST_SKIP() << "no numpy for /usr/bin/python3";
    }
    ASSERT_EQ(wexa_->RegisterBankOpModeSet(bankMode), 0);
    ConfigureAll();
    Run(bankMode);
    Check(bankMode);
    const std::string what = "bank mode " + std::to_string(bankMode);
    judge::ExpectJudged(__FILE__, "statistics_judge.py",
                        "{\"cases\": [" + Case(what.c_str(), bankMode) + "]}");
    Drain();
  }

  static constexpr uint32_t kGammaTable = 5;  // pipe 0's colour-histogram gamma
  static constexpr sBTRect kWhole{0, 0, kWidth, kHeight};
  static constexpr sBTRect kColourRegion{8, 4, 112, 56};
  static constexpr sBTRect kRegion0B{32, 16, 64, 32};
  CTuningParamService service_{"TuningService", nullptr};
  CTuning tuning_;
};

TEST_F(StatisticsJudgedFromOutside, EveryMeasuredPartHoldsTheSumsOfTheInputBytes) {
  MeasureAndJudge(0);
}

TEST_F(StatisticsJudgedFromOutside, TheSameThroughBankModeOne) { MeasureAndJudge(1); }

// The AWB rule does not cut a window at the frame's edge; the per-frame check that does runs after
// the header was taken, so the first frame's header still gives the uncut size. From the next
// frame on, the header, the registers and the measured region agree.
TEST_F(StatisticsOnTheModel, AnAwbWindowPastTheEdgeIsMeasuredAsItsHeaderSaysFromTheNextFrame) {
  Configure(true);
  StatsPool();
  Run(0);
  Drain();
  machine_.Advance(5 * sim::kMillisecond);  // the go that ends the first frame's source runs out
  Run(0);
  Check(0);
  Drain();
}

// Flat and patterned fields. The frame is programmed first (its colour order and gains are in the
// bank), then the field is written, then a second frame measures it.
class FieldsOnTheModel : public StatisticsOnTheModel {
 protected:
  template <typename F>
  const uint8_t* Measure(F pixel) {
    if (!programmed_) {
      Configure();
      StatsPool();
      Run(0);
      Drain();
      programmed_ = true;
    }
    machine_.Advance(5 * sim::kMillisecond);
    Fill(0, pixel);
    Run(0);
    return host_.Bytes(kStatsAt, bytes_).data();
  }

  bool programmed_ = false;
};

TEST_F(FieldsOnTheModel, AFlatFieldsAeMeansAreItsLevelAfterTheGains) {
  for (const uint32_t level : {0u, 1u, 77u, 128u, 254u}) {
    SCOPED_TRACE(level);
    const CDecoded d(Measure([&](uint32_t, uint32_t, uint32_t) { return level; }));
    for (unsigned i = 0; i < 2; ++i) {
      const uint32_t quads = d.AeAwb(i, 3, 0);
      ASSERT_GT(quads, 0u);
      for (unsigned g = 0; g < 3; ++g) {
        EXPECT_EQ(d.AeAwb(i, g, 0), quads * Stage(0, g, level)) << "window " << i << " group " << g;
      }
      if ((d.ExtendedMask() >> i & 1) != 0) {
        const bool black =
            Stage(0, 0, level) == 0 && Stage(0, 1, level) == 0 && Stage(0, 2, level) == 0;
        EXPECT_EQ(d.AeAwb(i, 5, 0), black ? quads : 0u);
      }
    }
    Drain();
  }
  // The set-up takes the black level off and applies a gain: the stages are not the identity, so
  // the sums above did follow them.
  EXPECT_NE(Stage(0, 1, 128), 128u);
}

// Red at twice green once the programmed black level is off: the input's red level is the one
// whose corrected value is twice green's, and the AWB sums are 2:1 within a code a quad.
TEST_F(FieldsOnTheModel, RedAtTwiceGreenGivesAwbSumsTwoToOne) {
  constexpr uint32_t kGreen = 80, kBlue = 90;
  uint32_t red = 0;
  const CDecoded d(Measure([&](uint32_t, uint32_t, uint32_t colour) {
    if (red == 0) {
      // The input level whose corrected value comes nearest twice green's.
      const int64_t twice = 2 * int64_t{Stage(0, 1, kGreen)};
      for (uint32_t level = 1; level < 256; ++level) {
        if (std::abs(int64_t{Stage(0, 0, level)} - twice) <
            std::abs(int64_t{Stage(0, 0, red)} - twice)) {
          red = level;
        }
      }
    }
    return colour == 0 ? red : colour == 3 ? kBlue : kGreen;
  }));
  const uint32_t quads = d.AeAwb(0, 3, 0);
  ASSERT_GT(quads, 0u);
  EXPECT_EQ(d.AeAwb(0, 0, 0), quads * Stage(0, 0, red));
  EXPECT_EQ(d.AeAwb(0, 1, 0), quads * Stage(0, 1, kGreen));
  EXPECT_EQ(d.AeAwb(0, 2, 0), quads * Stage(0, 2, kBlue));
  const int64_t twice = 2 * int64_t{d.AeAwb(0, 1, 0)};
  EXPECT_LE(std::abs(int64_t{d.AeAwb(0, 0, 0)} - twice), int64_t{quads})
      << d.AeAwb(0, 0, 0) << " against twice " << d.AeAwb(0, 1, 0);
  Drain();
}

// A chart of vertical bars, sharp and then blurred by a box of five pixels along the rows: every
// focus filter that the set-up turns on responds more to the sharp chart, in both of its sums.
TEST_F(FieldsOnTheModel, ASharpChartBeatsABlurredOneInTheFocusSums) {
  const auto bars = [](int x) { return ((x + 64) / 8) % 2 != 0 ? 200 : 20; };
  const auto blurred = [&](int x) {
    int sum = 0;
    for (int dx = -2; dx <= 2; ++dx) {
      sum += bars(x + dx);
    }
    return sum / 5;
  };
  // The first sums, then the second sums, of the four horizontal filters of AF window 0.
  const auto focus = [&](const CDecoded& d) {
    std::vector<uint64_t> sums;
    const uint64_t at = d.Packed() + 5504;
    for (unsigned k = 0; k < 8; ++k) {
      sums.push_back(uint64_t{d.U32(at + 8 * k + 4)} << 32 | d.U32(at + 8 * k));
    }
    return sums;
  };
  const std::vector<uint64_t> sharp = focus(
      CDecoded(Measure([&](uint32_t x, uint32_t, uint32_t) { return uint32_t(bars(int(x))); })));
  Drain();
  const std::vector<uint64_t> soft = focus(
      CDecoded(Measure([&](uint32_t x, uint32_t, uint32_t) { return uint32_t(blurred(int(x))); })));
  Drain();
  const uint32_t on = Peek(0, kBlock + 0x4560) >> 4 & 0xF;
  ASSERT_NE(on, 0u) << "no focus filter is on";
  for (unsigned f = 0; f < 4; ++f) {
    if ((on >> f & 1) == 0) {
      continue;
    }
    EXPECT_GT(sharp[f], soft[f]) << "first sum of filter " << f;
    EXPECT_GT(sharp[4 + f], soft[4 + f]) << "second sum of filter " << f;
  }
}

// Bands of flicker: at a line time of 625 us, a 16-row period is 100 Hz. The row sums follow the
// bands and their strongest frequency is the bands'.
TEST_F(FieldsOnTheModel, AStripedFieldShowsInTheRowSums) {
  constexpr uint32_t kPeriod = 16;
  rowSums_ = true;
  const CDecoded d(Measure([](uint32_t x, uint32_t y, uint32_t) {
    return (y % kPeriod) < kPeriod / 2 ? 160u + x % 3 : 40u + x % 3;
  }));
  ASSERT_EQ(d.RowSumBytes(), kHeight);
  std::vector<double> rows;
  for (uint32_t i = 0; i < kHeight / 4; ++i) {
    uint32_t want = 0;
    for (uint32_t y = 4 * i; y < 4 * i + 4; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        want += frame_[y * kWidth + x];
      }
    }
    EXPECT_EQ(d.U32(d.RowSums() + 4 * i), want) << "word " << i;
    rows.push_back(d.U32(d.RowSums() + 4 * i));
  }
  // The bands last kPeriod / 4 words: the strongest bin of the words' spectrum is theirs.
  const size_t n = rows.size();
  size_t strongest = 0;
  double best = -1;
  for (size_t f = 1; f < n / 2 + 1; ++f) {
    double re = 0, im = 0;
    for (size_t t = 0; t < n; ++t) {
      re += rows[t] * std::cos(2 * M_PI * f * t / n);
      im -= rows[t] * std::sin(2 * M_PI * f * t / n);
    }
    if (re * re + im * im > best) {
      best = re * re + im * im;
      strongest = f;
    }
  }
  EXPECT_EQ(strongest, n / (kPeriod / 4));
  Drain();
}

}  // namespace
}  // namespace irisk::testing_stats
