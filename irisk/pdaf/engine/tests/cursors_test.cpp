#include "irisk/pdaf/engine/cursors.h"

#include <gtest/gtest.h>

#include "irisk/pdaf/engine/tests/engine_fixture.h"

namespace irisk::PDAF::PixelEngine {
namespace {

using testing::ClearedContext;
using testing::PrimaryLine;
using testing::SecondaryLine;

struct InterleaveCase {
  uint32_t mode;
  uint32_t height;
  uint32_t y0;
};

class InterleavedCursors : public ::testing::TestWithParam<InterleaveCase> {};

// Both roles visit exactly the lines of their sub-image, one cell row per advance, from any first
// row of the window.
TEST_P(InterleavedCursors, VisitTheLinesOfTheirSubImage) {
  const auto [mode, height, y0] = GetParam();
  auto context = ClearedContext();
  context->pattern = mode;
  context->afe[0] = GeometryAFE{.width = 3,
                                .height = height,
                                .x0 = 1,
                                .y0 = y0,
                                .x1 = 3,
                                .y1 = height,
                                .phaseUpper = 0,
                                .phaseLower = 1};
  const uint32_t cell = AfeCellSamples(Family::kAfeOnly, mode);
  std::vector<uint16_t> plane(size_t{3} * cell * 2 * height);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(plane.data());
  const uint8_t* const fpc[2] = {nullptr, nullptr};
  const uint8_t* const afe[2] = {base, nullptr};
  StreamCursor cursors[2];
  InitCursors(*context, Family::kAfeOnly, fpc, afe, cursors);
  const uint64_t lineBytes = uint64_t{3} * cell * 2;
  const uint32_t lag = InterleaveLag(mode);
  for (uint32_t r = y0; r < height; ++r) {
    const uint64_t column = uint64_t{cell} * 2;  // x0 = 1
    EXPECT_EQ(static_cast<uint64_t>(cursors[0].primary.afe - base),
              PrimaryLine(r, lag) * lineBytes + column)
        << "primary row " << r;
    EXPECT_EQ(static_cast<uint64_t>(cursors[0].secondary.afe - base),
              SecondaryLine(r, lag, height) * lineBytes + column)
        << "secondary row " << r;
    AdvanceRow(Family::kAfeOnly, cursors[0], Role::kPrimary, cursors[0].primary);
    AdvanceRow(Family::kAfeOnly, cursors[0], Role::kSecondary, cursors[0].secondary);
  }
  EXPECT_EQ(cursors[1].primary.count, 0u);
  EXPECT_EQ(cursors[1].primary.kind, -1);
  EXPECT_EQ(cursors[1].secondary.phase, -1);
}

INSTANTIATE_TEST_SUITE_P(Modes, InterleavedCursors,
                         ::testing::Values(InterleaveCase{1, 8, 0}, InterleaveCase{1, 8, 1},
                                           InterleaveCase{1, 8, 5}, InterleaveCase{1, 8, 7},
                                           InterleaveCase{3, 8, 0}, InterleaveCase{3, 9, 2},
                                           InterleaveCase{3, 8, 6}, InterleaveCase{4, 8, 0},
                                           InterleaveCase{4, 5, 4}, InterleaveCase{4, 8, 3}));

TEST(Cursors, ModeOneWithHeightEightVisitsTheListedLines) {
  const uint32_t primary[] = {0, 1, 2, 4, 6, 8, 10, 12};
  const uint32_t secondary[] = {3, 5, 7, 9, 11, 13, 14, 15};
  for (uint32_t r = 0; r < 8; ++r) {
    EXPECT_EQ(PrimaryLine(r, 2), primary[r]);
    EXPECT_EQ(SecondaryLine(r, 2, 8), secondary[r]);
  }
}

// The FPC strides are halved with truncation, and mode 3 leads with its secondary line.
TEST(Cursors, FpcPositionsFollowTheStridesOfTheirMode) {
  auto context = ClearedContext();
  context->pattern = 3;
  context->afe[0] = GeometryAFE{.width = 4,
                                .height = 8,
                                .x0 = 0,
                                .y0 = 0,
                                .x1 = 4,
                                .y1 = 8,
                                .phaseUpper = 2,
                                .phaseLower = 3,
                                .fpcOffset = 10,
                                .fpcStrideA = 33,
                                .fpcStrideB = 40};
  std::vector<uint16_t> fpcPlane(4096), afePlane(4096);
  const uint8_t* fpcBase = reinterpret_cast<const uint8_t*>(fpcPlane.data());
  const uint8_t* const fpc[2] = {fpcBase, nullptr};
  const uint8_t* const afe[2] = {reinterpret_cast<const uint8_t*>(afePlane.data()), nullptr};
  StreamCursor cursors[2];
  InitCursors(*context, Family::kFpcAfe, fpc, afe, cursors);
  EXPECT_EQ(cursors[0].fpcStrideEven, 16u);
  EXPECT_EQ(cursors[0].fpcStrideOdd, 20u);
  EXPECT_EQ(cursors[0].secondary.fpc - fpcBase, 10);
  EXPECT_EQ(cursors[0].primary.fpc - fpcBase, 10 + 32);
  EXPECT_EQ(cursors[0].secondary.phase, 0);
  EXPECT_EQ(cursors[0].primary.phase, 1);
  AdvanceRow(Family::kFpcAfe, cursors[0], Role::kSecondary, cursors[0].secondary);
  EXPECT_EQ(cursors[0].secondary.fpc - fpcBase, 10 + 72);
  EXPECT_EQ(cursors[0].secondary.kind, 2);  // flipped from 3
}

// A window that reaches past its plane's own size is treated as absent, so nothing outside the
// plane is ever read through it.
TEST(Cursors, WindowsOutsideTheirPlaneGiveEmptyStreams) {
  auto context = ClearedContext();
  context->pattern = 0;
  context->afe[0] = GeometryAFE{.width = 4, .height = 8, .x0 = 0, .y0 = 0, .x1 = 5, .y1 = 8};
  context->afe[1] = GeometryAFE{.width = 4, .height = 8, .x0 = 0, .y0 = 2, .x1 = 4, .y1 = 9};
  std::vector<uint16_t> plane(4096);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(plane.data());
  const uint8_t* const fpc[2] = {nullptr, nullptr};
  const uint8_t* const afe[2] = {p, p};
  StreamCursor cursors[2];
  InitCursors(*context, Family::kAfeOnly, fpc, afe, cursors);
  for (const auto& s : cursors) {
    EXPECT_EQ(s.primary.count, 0u);
    EXPECT_EQ(s.primary.afe, nullptr);
  }
}

}  // namespace
}  // namespace irisk::PDAF::PixelEngine
