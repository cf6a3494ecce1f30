// The window rules, judged by the examples and margins that the rules themselves promise.

#include "irisk/stats/fe_stat_windows.h"

#include <gtest/gtest.h>

#include <tuple>

namespace irisk {
namespace {

sFEStatGeometry Frame(uint32_t width, uint32_t height, uint32_t scale = 0x10000,
                      uint8_t shift = 0) {
  sFEStatGeometry g;
  g.input = {0, 0, width, height};
  g.horizontal = {scale, shift, 0};
  g.vertical = {scale, shift, 0};
  return g;
}

auto Tie(const sFEStatWindow& w) { return std::make_tuple(w.x, w.y, w.width, w.height); }

// AF windows keep 12 pixels on the left, 4 rows at the top and 58 rows below them, on 4-pixel
// steps; sizes round up to 4.
TEST(FEStatWindows, AFWindowsKeepTheirMargins) {
  const sFEStatGeometry g = Frame(640, 480);
  struct sCase {
    const char* what;
    sBTRect rect;
    std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> placed;
  };
  const sCase kCases[] = {
      {"inside", {100, 100, 201, 99}, {100, 100, 204, 100}},
      {"at the left edge", {2, 40, 64, 64}, {12, 40, 64, 64}},
      {"at the top", {40, 0, 64, 64}, {40, 4, 64, 64}},
      // Cut to the frame, then moved up so that 58 rows (and a 4-row step) remain below.
      {"at the bottom", {40, 460, 64, 64}, {40, 408, 64, 12}},
      {"wider than the frame", {0, 0, 1000, 64}, {12, 4, 640 - 24, 64}},
      // Too tall for 58 rows below: it stays where it starts, and still ends inside the frame.
      {"tall, near the top", {40, 20, 200, 440}, {40, 20, 200, 440}},
  };
  for (const sCase& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Tie(AFWindowPlace(c.rect, g)), c.placed);
  }
}

// A frame too small for the margins gives windows that stay inside it instead of wrapping round.
TEST(FEStatWindows, MarginsOfASmallFrameSaturate) {
  const sFEStatWindow af = AFWindowPlace({0, 0, 16, 16}, Frame(16, 16));
  EXPECT_EQ(af.width, 0u);
  EXPECT_LE(af.x + af.width, 16u);
  EXPECT_LE(af.y + af.height, 16u);
  const sFEStatWindow ae = AEWindowPlace({0, 0, 64, 64}, Frame(2, 2));
  EXPECT_EQ(Tie(ae), std::make_tuple(0u, 0u, 0u, 0u));
}

TEST(FEStatWindows, AEWindowsStayInsideTheFrameAndAWBWindowsAreOnlyScaled) {
  const sFEStatGeometry g = Frame(640, 480, 0x8000);  // half size
  EXPECT_EQ(Tie(AEWindowPlace({600, 100, 200, 1000}, g)), std::make_tuple(300u, 50u, 20u, 190u));
  EXPECT_EQ(Tie(AEWindowPlace({1000, 0, 8, 8}, g)), std::make_tuple(316u, 0u, 4u, 4u));
  EXPECT_EQ(Tie(AWBWindowPlace({600, 100, 200, 1000}, g)), std::make_tuple(300u, 50u, 100u, 500u));
}

TEST(FEStatWindows, DecimationShiftsAndTheCropMoveWindowsAndReadBacksUndoThem) {
  sFEStatGeometry g = Frame(1280, 960, 0x10000, 1);
  g.crop = {100, 60, 1000, 800};
  const sFEStatWindow w = AWBWindowPlace({300, 260, 400, 200}, g);
  EXPECT_EQ(Tie(w), std::make_tuple(100u, 100u, 200u, 100u));
  const sBTRect back = StatisticsToInput({w.x, w.y, w.width, w.height}, g);
  EXPECT_EQ(std::tie(back.x, back.y, back.width, back.height),
            std::make_tuple(300u, 260u, 400u, 200u));
  // A window before the crop starts at the crop, and ends at least 8 pixels into it.
  const sFEStatWindow before = AWBWindowPlace({0, 0, 50, 50}, g);
  EXPECT_EQ(Tie(before), std::make_tuple(0u, 0u, 4u, 4u));
  // A crop that is the whole input is no crop.
  g.crop = {0, 0, 1280, 960};
  EXPECT_FALSE(HasPreISPCrop(g));
}

TEST(FEStatWindows, FaceAWBWindowsNeedAPreISPCrop) {
  const sFEStatGeometry noCrop = Frame(640, 480);
  EXPECT_EQ(FaceAWBWindowPlace({100, 100, 80, 80}, noCrop).height, 0u);
  sFEStatGeometry cropped = noCrop;
  cropped.crop = {0, 0, 600, 100};
  // At most nine tenths of the crop's height are measured.
  const sFEStatWindow w = FaceAWBWindowPlace({100, 0, 80, 95}, cropped);
  EXPECT_EQ(Tie(w), std::make_tuple(100u, 0u, 80u, 92u));
}

TEST(FEStatWindows, TheFloatingWindowIsTheLowestBitOfItsMask) {
  EXPECT_EQ(FloatingWindowIndex(0b101000), 3);
  EXPECT_EQ(FloatingWindowIndex(0x8000), 15);
  EXPECT_EQ(FloatingWindowIndex(0), 0xFFFF);
}

// The face-size flag holds between its bounds: 600 keeps, 614 sets, 582 clears in modes 1 and 2.
TEST(FEStatWindows, TheFaceSizeFlagHasHysteresis) {
  struct sCase {
    bool previous;
    float diagonal;
    uint32_t mode;
    bool flag;
  };
  const sCase kCases[] = {
      {false, 600, 1, false}, {true, 600, 1, true}, {false, 614, 1, true}, {true, 582, 2, false},
      {false, 189, 0, true},  {true, 170, 0, true}, {true, 164, 0, false}, {true, 10, 7, true},
  };
  for (const sCase& c : kCases) {
    EXPECT_EQ(FaceSizeFlag(c.previous, c.diagonal, c.mode), c.flag)
        << c.previous << " " << c.diagonal << " " << c.mode;
  }
}

}  // namespace
}  // namespace irisk
