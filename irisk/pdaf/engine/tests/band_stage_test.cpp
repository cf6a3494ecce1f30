#include "irisk/pdaf/engine/band_stage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "irisk/pdaf/engine/stage3.h"
#include "irisk/pdaf/engine/tests/band_fixture.h"

namespace irisk::PDAF::PixelEngine {
namespace {

using testing::AfeJob;
using testing::ClearedContext;
using testing::Plane;

// Three band lines of `n` positions.
struct Lines {
  std::vector<uint16_t> a, b, c;
  explicit Lines(size_t n) : a(n), b(n), c(n) {}
  static BandLine Of(std::vector<uint16_t>& v) {
    return BandLine{.data = reinterpret_cast<uint8_t*>(v.data()),
                    .size = static_cast<uint32_t>(v.size())};
  }
  BandLines Band() { return BandLines{Of(a), Of(b), Of(c)}; }
};

// One stream of FPC+AFE cells in mode 0: every line of the FPC plane holds {pixel, mean} per
// cell, one line per cursor step.
struct FpcStream {
  std::unique_ptr<Context> context = ClearedContext();
  Plane fpc;
  Plane afe;
  StreamCursor cursors[2];

  FpcStream(uint32_t across, uint32_t lines) : fpc(across, lines, 2), afe(across, lines, 3) {
    Context& c = *context;
    c.inputType = kInputFpcAfe;
    c.pattern = 0;
    c.cropWidth = static_cast<int32_t>(across);
    c.cropHeight = static_cast<int32_t>(lines / 2);
    c.saturationLevel = 60000;
    c.afe[0] = GeometryAFE{.width = across,
                           .height = lines / 2,
                           .x1 = across,
                           .y1 = lines / 2,
                           .phaseUpper = 0,
                           .phaseLower = -1,
                           .fpcStrideA = 4 * across,
                           .fpcStrideB = 4 * across};
  }
  void Set(uint32_t line, uint32_t x, uint16_t pixel, uint16_t mean) {
    fpc.Cell(line, x)[0] = pixel;
    fpc.Cell(line, x)[1] = mean;
  }
  void Gather(uint16_t rows, Lines& out) {
    const uint8_t* const f[2] = {fpc.bytes(), nullptr};
    const uint8_t* const a[2] = {afe.bytes(), nullptr};
    InitCursors(*context, Family::kFpcAfe, f, a, cursors);
    GatherBand(*context, rows, cursors, out.Band());
  }
};

// A band of one row keeps four times the pixel (in 64ths); the pair's other pixel is twice the
// mean less it, never below 0. Line A holds the even kind's pixel, position by position.
TEST(BandGather, OneRowBandsSplitEachPairByItsKind) {
  FpcStream s(4, 2);
  s.Set(0, 0, 6400, 12800);  // kind 0: 100 and a mean of 200
  s.Set(0, 1, 6400, 12800);  // kind 1: the same pixel is the odd one
  s.Set(0, 2, 12800, 3200);  // a mean below half the pixel
  s.Set(0, 3, 63, 63);       // below one 64th
  Lines out(4);
  s.Gather(1, out);
  EXPECT_EQ(out.a, (std::vector<uint16_t>{400, 1200, 800, 0}));
  EXPECT_EQ(out.b, (std::vector<uint16_t>{1200, 400, 0, 0}));
  EXPECT_EQ(out.c, (std::vector<uint16_t>{0, 0, 0, 0}));
}

TEST(BandGather, SaturatedPositionsAndThickBands) {
  struct Case {
    const char* what;
    uint8_t check;
    uint16_t limit;
    uint16_t rows;
    uint16_t a0;  // position 0, which has two saturated cells in the first three rows
    uint16_t a1;  // position 1, never saturated
  };
  const Case cases[] = {
      {"limit 2 reached", 1, 2, 3, kMissingSample, (((3u * 100) * 42) >> 5)},
      {"limit 3 not reached", 1, 3, 3, 0, (((3u * 100) * 42) >> 5)},
      {"without the flag only 65535 counts", 0, 2, 3, 0, (((3u * 100) * 42) >> 5)},
      {"129 rows: no signal", 0, 0, 129, 0, 0},
  };
  for (const Case& c : cases) {
    FpcStream s(2, 2 * 129);
    s.context->saturationCheck = c.check;
    s.context->saturationLimit = c.limit;
    s.context->cropHeight = 129;
    for (uint32_t line = 0; line < 129; ++line) {
      s.Set(line, 0, line == 0 || line == 2 ? 61000 : 0, 0);
      s.Set(line, 1, 6400, 6400);
    }
    Lines out(2);
    s.Gather(c.rows, out);
    if (c.a0 == kMissingSample) {
      EXPECT_EQ(out.a[0], kMissingSample) << c.what;
      EXPECT_EQ(out.b[0], kMissingSample) << c.what;
      EXPECT_EQ(out.c[0], 1) << c.what;
    } else {
      EXPECT_NE(out.a[0], kMissingSample) << c.what;
      EXPECT_EQ(out.c[0], 2) << c.what;
    }
    EXPECT_EQ(c.rows == 129 ? out.a[1] : out.b[1], c.a1) << c.what;  // kind 1: its own pixel in B
  }
}

// Column bands of a dual AFE input: a band that starts at stream 0's width reads stream 1 only,
// from the window's first row, and leaves the cursors where they were.
TEST(BandGather, ColumnBandsContinueIntoTheSecondStream) {
  auto context = ClearedContext();
  Context& c = *context;
  c.inputType = kInputAfeDual;
  c.pattern = 1;
  c.cropWidth = 6;
  c.cropHeight = 4;
  Plane left(2, 8, 4), right(4, 8, 4);
  for (uint32_t k = 0; k < 2; ++k) {
    const uint32_t width = k == 0 ? 2 : 4;
    c.afe[k] = GeometryAFE{
        .width = width, .height = 4, .x1 = width, .y1 = 4, .phaseUpper = 0, .phaseLower = 2};
  }
  for (uint32_t r = 0; r < 4; ++r) {
    const uint32_t line = testing::SecondaryLine(r, 2, 4);
    for (uint32_t x = 0; x < 4; ++x) {
      right.Cell(line, x)[3] = static_cast<uint16_t>(400 * (r + 1) + 4 * x);
      if (x < 2) {
        left.Cell(line, x)[3] = 60000;  // never read by this band
      }
    }
  }
  const uint8_t* const planes[2] = {left.bytes(), right.bytes()};
  StreamCursor cursors[2];
  InitAfeCursors(c, planes, cursors);
  const StreamCursor before = cursors[1];
  Lines out(4);
  GatherAfeColumnBand(c, 2, 2, cursors, out.Band());
  // Two cells of right's columns 0 and 1 per row, the pair's mean equal to the pixel: (sum of the
  // quarters x 64) >> 5.
  for (uint32_t r = 0; r < 4; ++r) {
    const uint32_t sum = (100 * (r + 1)) + (100 * (r + 1) + 1);
    const uint32_t own = (sum * 64) >> 5;
    // The secondary kind alternates 2, 3, 2, 3 down the column: the even one goes to line A.
    EXPECT_EQ(r % 2 == 0 ? out.a[r] : out.b[r], own) << r;
  }
  EXPECT_EQ(cursors[1].secondary.afe, before.secondary.afe);
}

// FPC column bands in mode 1: the secondary rows lie one line after the primary ones and step by
// both strides per cell row; the secondary kind alternates down the column.
TEST(BandGather, FpcColumnBandsStepTheSecondaryRows) {
  auto context = ClearedContext();
  Context& c = *context;
  c.inputType = kInputFpcAfe;
  c.pattern = 1;
  c.cropWidth = 4;
  c.cropHeight = 4;
  c.saturationLevel = 65535;
  c.afe[0] = GeometryAFE{.width = 4,
                         .height = 4,
                         .x1 = 4,
                         .y1 = 4,
                         .phaseUpper = 0,
                         .phaseLower = 2,
                         .fpcStrideA = 16,
                         .fpcStrideB = 16};
  Plane fpc(4, 8, 2), afe(4, 8, 3);
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t x = 0; x < 4; ++x) {
      const auto pixel = static_cast<uint16_t>(64 * (10 * r + x));
      fpc.Cell(2 * r + 1, x)[0] = pixel;  // secondary row r
      fpc.Cell(2 * r + 1, x)[1] = static_cast<uint16_t>(2 * pixel);
      fpc.Cell(2 * r, x)[0] = 60000;  // primary rows are not read
    }
  }
  const uint8_t* const f[2] = {fpc.bytes(), nullptr};
  const uint8_t* const a[2] = {afe.bytes(), nullptr};
  StreamCursor cursors[2];
  InitCursors(c, Family::kFpcAfe, f, a, cursors);
  Lines out(4);
  GatherColumnBand(c, 1, 2, cursors, out.Band());
  for (uint32_t r = 0; r < 4; ++r) {
    // Columns 1 and 2: a sum of 20r + 3 sixty-fourths; two columns give twice it, and a mean of
    // twice the pixel makes the partner three times the pixel.
    const uint32_t own = 2 * (20 * r + 3);
    const uint32_t partner = 3 * own;
    EXPECT_EQ(out.a[r], r % 2 == 0 ? own : partner) << r;
    EXPECT_EQ(out.b[r], r % 2 == 0 ? partner : own) << r;
  }
}

// Row bands cut the window by the plan's rotating heights, the last one to the rows left; every
// band line is four times the mean of its rows' pixel quarters.
TEST(BandStage, RowBandsFollowTheRotatingHeights) {
  struct Case {
    uint32_t rows;
    uint32_t cycle;
    std::vector<uint32_t> heights;
    uint32_t bands;
    std::vector<uint32_t> line;  // the expected band line values, band by band
  };
  // Row r holds quarters r + 1: a band of rows [p, q) sums (p+1) ... q, then * (128 / n) >> 5.
  const auto value = [](uint32_t first, uint32_t n) {
    uint32_t sum = 0;
    for (uint32_t r = first; r < first + n; ++r) {
      sum += r + 1;
    }
    return (sum * (128 / n)) >> 5;
  };
  const Case cases[] = {
      {10, 1, {4}, 3, {value(0, 4), value(4, 4), value(8, 2)}},
      {16, 2, {3, 5}, 4, {value(0, 3), value(3, 5), value(8, 3), value(11, 5)}},
      {3, 1, {3}, 2, {value(0, 3), 0}},  // nothing left for the second band
  };
  for (const Case& c : cases) {
    AfeJob job(2, 64, c.rows, 32, c.rows);
    BandPlan& plan = job.context->lineFilter[0];
    plan.segments = c.cycle;
    for (size_t k = 0; k < c.heights.size(); ++k) {
      plan.segmentLength[k] = c.heights[k];
    }
    plan.blockCount = c.bands;
    for (uint32_t y = 0; y < c.rows; ++y) {
      for (uint32_t x = 0; x < 64; ++x) {
        job.SetPair(y, x, static_cast<uint16_t>(4 * (y + 1)), static_cast<uint16_t>(4 * (y + 1)));
      }
    }
    job.Run();
    for (uint32_t i = 0; i < c.bands; ++i) {
      const CorrelationRecord& r = job.context->correlation[0][plan.windows * i];
      ASSERT_GT(r.count, 0u);
      EXPECT_EQ(r.moments[8].sumA, static_cast<float>(c.line[i] * r.count))
          << c.rows << " rows, band " << i;
    }
  }
}

TEST(BandStage, DisabledStageTouchesNoRecord) {
  AfeJob job(2, 64, 24, 32, 12);
  job.context->correlationEnable = 0;
  job.context->estimatorOption = 1;
  for (uint32_t y = 0; y < 24; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      job.SetPair(y, x, 1000, 1200);
    }
  }
  std::memset(job.context->lineBufferArea, 0x5A, sizeof job.context->lineBufferArea);
  job.Run();
  for (const CorrelationRecord& r : job.context->correlation[0]) {
    EXPECT_EQ(r.count, 0u);
  }
  for (uint32_t t = 0; t < 4; ++t) {
    EXPECT_EQ(job.Correlation(t).status, 0);
    EXPECT_EQ(job.Correlation(t).a, 0u);
  }
  EXPECT_EQ(job.context->estimatorOption, 1);
  EXPECT_EQ(job.context->lineBufferArea[100], 0x5A);
}

// The double-cell AFE mode's column bands start again at the window's first row, whatever the
// row bands consumed.
TEST(BandStage, DoubleCellColumnBandsStartAtTheFirstRow) {
  AfeJob job(4, 16, 12, 8, 6);
  for (uint32_t r = 0; r < 12; ++r) {
    for (uint32_t x = 0; x < 16; ++x) {
      const auto v = static_cast<uint16_t>(4 * (100 + 10 * r + x));
      job.SetPair(testing::SecondaryLine(r, 1, 12), x, v, v);
      job.SetPair(testing::PrimaryLine(r, 1), x, 0, 0);
    }
  }
  const BandPlan& columns = job.context->lineFilter[1];
  ASSERT_GT(columns.blockCount, 1u);
  ASSERT_GT(columns.windows, 0u);
  job.Run();
  // Band k's line holds, for row r, four times the mean of its columns' quarters: a ramp of 40 per
  // row, which the upsampling keeps exact. The first window's mean is the ramp at the window's
  // centre.
  uint32_t first = 0;
  for (uint32_t k = 0; k < 2; ++k) {
    const uint32_t n = columns.segmentLength[k % columns.segments];
    ASSERT_EQ(128 % n, 0u);
    const CorrelationRecord& rec = job.context->correlation[1][columns.windows * k];
    ASSERT_GT(rec.count, 0u);
    float base = 0;
    for (uint32_t x = first; x < first + n; ++x) {
      base += static_cast<float>(100 + x) * 4 / static_cast<float>(n);
    }
    const float centre =
        (static_cast<float>(columns.margin) + static_cast<float>(rec.count - 1) / 2) /
        static_cast<float>(columns.upsample);
    EXPECT_NEAR(rec.moments[8].sumA / static_cast<float>(rec.count), base + 40 * centre, 1e-3)
        << "band " << k;
    first += n;
  }
}

}  // namespace
}  // namespace irisk::PDAF::PixelEngine

namespace irisk::PDAF::PixelEngine {
namespace {

// Random planes of 12-bit pixels, with pair means within 511 of them, through the scalar and the
// vector forms give the same records and the same output, for every family, pattern and one or
// two inputs. (The vector form adds eight samples in 16 bits: band values stay below 8192.) Only 1
// selects the vector form: any other value of the word runs the scalar one.
TEST(BandStage, VectorAndScalarFormsAgree) {
  std::mt19937 random(3);
  for (const uint32_t type : {kInputFpcAfe, kInputFpcAfeDual, kInputAfe, kInputAfeDual}) {
    const bool dual = type == kInputFpcAfeDual || type == kInputAfeDual;
    const Family family = type <= kInputFpcAfeDual ? Family::kFpcAfe : Family::kAfeOnly;
    for (uint32_t mode = 0; mode <= 4; ++mode) {
      Plane afe0(13, 40, 8), afe1(11, 40, 8), fpc0(13, 40, 4), fpc1(11, 40, 4);
      for (Plane* p : {&afe0, &afe1}) {
        for (size_t i = 0; i < p->data.size(); ++i) {
          const uint32_t r = static_cast<uint32_t>(random());
          switch (i % 4) {
            case 0:
              p->data[i] = testing::DiffWord(static_cast<int32_t>(r % 1023) - 511, r >> 29);
              break;
            case 3:
              p->data[i] = static_cast<uint16_t>(1024 + r % 3072);
              break;
            default:
              p->data[i] = static_cast<uint16_t>(r);
          }
        }
      }
      for (Plane* p : {&fpc0, &fpc1}) {
        for (auto& w : p->data) {
          w = static_cast<uint16_t>(random());
        }
      }
      std::vector<std::unique_ptr<Context>> runs;
      for (const uint32_t vector : {0u, 1u, 2u}) {
        auto context = ClearedContext();
        Context& c = *context;
        c.inputType = type;
        c.pattern = mode;
        c.useNeon = vector;
        testing::SetRandomPlaneWindows(c, dual);
        c.tileWidth = 6;
        c.tileHeight = 6;
        c.tilesX = dual ? 3 : 2;
        c.tilesY = 3;
        c.windowSize[0] = 1;
        c.windowSize[1] = 2;
        testing::CorrelationSettings(c);
        c.sensorTuning.blendEnabled = 1;
        BuildLineFilters(c);
        SetupBuffers(&c);
        const uint8_t* const fpc[2] = {fpc0.bytes(), dual ? fpc1.bytes() : nullptr};
        const uint8_t* const afe[2] = {afe0.bytes(), dual ? afe1.bytes() : nullptr};
        RunBandStage(c, family, fpc, afe);
        RunStage3(c);
        runs.push_back(std::move(context));
      }
      const std::string what = std::string(InputTypeName(type)) + " mode " + std::to_string(mode);
      for (size_t k = 1; k < runs.size(); ++k) {
        EXPECT_EQ(
            std::memcmp(runs[0]->correlation, runs[k]->correlation, sizeof runs[0]->correlation), 0)
            << what << " useNeon " << k;
        EXPECT_EQ(std::memcmp(&runs[0]->output, &runs[k]->output, sizeof(Output)), 0)
            << what << " useNeon " << k;
      }
      EXPECT_GT(runs[0]->correlation[0][0].count, 0u) << what;
      EXPECT_NE(runs[0]->correlation[0][0].moments[8].sumA, 0.0f) << what;
    }
  }
}

}  // namespace
}  // namespace irisk::PDAF::PixelEngine

namespace irisk::PDAF::PixelEngine {
namespace {

// The double-cell FPC modes gather their row bands from the first and third sample of every cell
// of the primary rows, stream 0's cells then stream 1's, and bring the sums to four times their
// mean in 64ths. Mode 2 has one FPC line per cell row; mode 4 interleaves the secondary and the
// primary rows and must step both strides per cell row, or every row of a band would be the
// window's first one again.
TEST(BandStage, DoubleCellFpcRowBandsStepDownTheRows) {
  struct Case {
    const char* what;
    uint32_t mode;
    bool dual;
    uint32_t rows;   // per band
    uint32_t bands;  // the last one is checked
  };
  const Case cases[] = {
      {"mode 2, one row", 2, false, 1, 1},     {"mode 2, three rows", 2, false, 3, 1},
      {"mode 2, second band", 2, false, 3, 2}, {"mode 2, two streams", 2, true, 3, 1},
      {"mode 4, three rows", 4, false, 3, 1},  {"mode 4, second band", 4, false, 2, 2},
      {"mode 4, two streams", 4, true, 2, 2},
  };
  constexpr uint32_t kRows = 8;
  constexpr uint32_t kAcross[2] = {4, 3};
  // Cell x of cell row r of stream k: the first sample in 64ths, the third 50 more.
  const auto first = [](uint32_t k, uint32_t r, uint32_t x) { return 100 * k + 10 * r + x + 1; };
  for (const Case& t : cases) {
    auto context = testing::ClearedContext();
    Context& c = *context;
    c.inputType = t.dual ? kInputFpcAfeDual : kInputFpcAfe;
    c.pattern = t.mode;
    c.correlationEnable = 1;
    c.cropHeight = kRows;
    c.cropWidth = static_cast<int32_t>(kAcross[0] + (t.dual ? kAcross[1] : 0));
    BandPlan& plan = c.lineFilter[0];
    plan.segments = 1;
    plan.segmentLength[0] = t.rows;
    plan.blockCount = t.bands;
    plan.lineLength = static_cast<uint32_t>(c.cropWidth);
    plan.upsample = 1;
    plan.upLength = plan.lineLength;
    SetupBuffers(&c);
    std::vector<Plane> fpc, afe;
    const uint32_t streams = t.dual ? 2 : 1;
    for (uint32_t k = 0; k < streams; ++k) {
      const uint32_t across = kAcross[k];
      const uint32_t lineBytes = 8 * across;  // four samples per double cell
      c.afe[k] = GeometryAFE{.width = across,
                             .height = kRows,
                             .x1 = across,
                             .y1 = kRows,
                             .phaseUpper = 0,
                             .phaseLower = t.mode == 4 ? 1 : -1,
                             .fpcStrideA = lineBytes,
                             .fpcStrideB = lineBytes};
      fpc.emplace_back(across, 2 * kRows, 4);
      afe.emplace_back(across, 2 * kRows, 6);
      for (uint32_t r = 0; r < kRows; ++r) {
        // Mode 4 leads each cell row with its secondary line; the primary one follows it.
        const uint32_t line = t.mode == 4 ? 2 * r + 1 : r;
        for (uint32_t x = 0; x < across; ++x) {
          fpc[k].Cell(line, x)[0] = static_cast<uint16_t>(64 * first(k, r, x));
          fpc[k].Cell(line, x)[2] = static_cast<uint16_t>(64 * (first(k, r, x) + 50));
          if (t.mode == 4) {
            fpc[k].Cell(2 * r, x)[0] = 60000;  // secondary lines: not part of the row bands
            fpc[k].Cell(2 * r, x)[2] = 60000;
          }
        }
      }
    }
    const uint8_t* const f[2] = {fpc[0].bytes(), t.dual ? fpc[1].bytes() : nullptr};
    const uint8_t* const a[2] = {afe[0].bytes(), t.dual ? afe[1].bytes() : nullptr};
    RunBandStage(c, Family::kFpcAfe, f, a);

    const uint32_t top = (t.bands - 1) * t.rows;  // the last band's first row
    BandLine lineA{.data = c.lineBufferArea + c.lineBuffers[kProfileA].offset, .size = 8};
    BandLine lineB{.data = c.lineBufferArea + c.lineBuffers[kProfileB].offset, .size = 8};
    for (uint32_t p = 0; p < static_cast<uint32_t>(c.cropWidth); ++p) {
      const uint32_t k = p < kAcross[0] ? 0 : 1;
      const uint32_t x = k == 0 ? p : p - kAcross[0];
      uint32_t sum = 0;
      for (uint32_t r = top; r < top + t.rows; ++r) {
        sum += first(k, r, x);
      }
      const uint32_t scale = 128 / t.rows;
      EXPECT_EQ(lineA.Get(p), (sum * scale) >> 5) << t.what << ", position " << p;
      EXPECT_EQ(lineB.Get(p), ((sum + 50 * t.rows) * scale) >> 5) << t.what << ", position " << p;
    }
  }
}

}  // namespace
}  // namespace irisk::PDAF::PixelEngine
