// The overlay's drawing primitives, judged by a picture that overlay_reference.py drew from their
// written rules, and by the few rules that the picture does not show.

#include "irisk/services/overlay_draw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "irisk/services/tests/overlay_reference.h"

namespace irisk {
namespace {

namespace ref = reference;

constexpr uint8_t kBackground = 60;

struct CTestFrame {
  CTestFrame(int32_t w, int32_t h, bool withChroma = true, uint32_t stride = 0)
      : luma(static_cast<size_t>(stride != 0 ? stride : w) * h, kBackground),
        chroma(withChroma ? luma.size() / 2 : 0, 128) {
    frame.luma = luma.data();
    frame.chroma = withChroma ? chroma.data() : nullptr;
    frame.width = w;
    frame.height = h;
    frame.stride = stride != 0 ? stride : w;
  }
  uint8_t Y(int32_t c, int32_t r) const { return luma[r * frame.stride + c]; }
  uint8_t U(int32_t c, int32_t r) const { return chroma[(r / 2) * frame.stride + (c & ~1)]; }
  int Changed() const {
    int n = 0;
    for (uint8_t v : luma) {
      n += v != kBackground;
    }
    return n;
  }

  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;
  sOverlayFrame frame;
};

/// The frame as a grey picture, the chroma plane below the luma, for a person to look at.
void SavePicture(const CTestFrame& f, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fprintf(file, "P5\n%d %d\n255\n", f.frame.stride, f.frame.height * 3 / 2);
  std::fwrite(f.luma.data(), 1, f.luma.size(), file);
  std::fwrite(f.chroma.data(), 1, f.chroma.size(), file);
  std::fclose(file);
}

void DrawScene(CTestFrame& f) {
  sOverlayFrame& frame = f.frame;
  fillRect(-3, 40, 20, 20, frame, {200, 90, 160}, true);
  drawLine(1, 1, 61, 9, frame, {235, 128, 128}, true);
  drawLine(0, 20, 70, 20, frame, {180, 60, 200}, false);
  drawLine(50, -5, 50, 30, frame, {120, 200, 60}, true);
  drawLine(10, 47, 20, 10, frame, {235, 128, 128}, true);
  drawWholeRect({0.5f, 0.55f, 0.6f, 0.5f}, frame, sOverlayYUV{81, 90, 240}, true);
  frame.xOffset = 4;
  frame.yOffset = 2;
  drawWholeRect({0.05f, 0.5f, 0.25f, 0.2f}, frame, sOverlayYUV{145, 54, 34}, true);
  frame.xOffset = 0;
  frame.yOffset = 0;
  drawString("Hi 0.5", 2, 16, frame, {235, 128, 128}, true, 1, 0x1F0);
  drawString("ABCDEFGHIJ", 30, 32, frame, {16, 128, 128}, true, 1, -1);
  const uint8_t map[] = {0, 40, 80, 120, 160, 200, 240, 255, 10, 70, 130, 190};
  drawMap(frame, 53, 39, map, 4, 4, 3, 5);
}

TEST(OverlayDraw, TheSceneMatchesThePictureDrawnFromTheRules) {
  CTestFrame f(ref::kWidth, ref::kHeight);
  DrawScene(f);
  SavePicture(f, testing::TempDir() + "overlay_scene.pgm");
  int lumaDiffs = 0, chromaDiffs = 0;
  for (size_t i = 0; i < f.luma.size(); ++i) {
    lumaDiffs += f.luma[i] != ref::kLuma[i];
  }
  for (size_t i = 0; i < f.chroma.size(); ++i) {
    chromaDiffs += f.chroma[i] != ref::kChroma[i];
  }
  EXPECT_EQ(lumaDiffs, 0) << "see " << testing::TempDir() << "overlay_scene.pgm";
  EXPECT_EQ(chromaDiffs, 0);
}

TEST(OverlayDraw, APackedOutlineWritesQuadsAndTextOnlyLuma) {
  // 32 x 16 pixels of Y,U,Y,V: two bytes a pixel, no chroma plane.
  CTestFrame f(32, 16, false, 64);
  f.frame.packed = true;
  drawWholeRect({0.25f, 0.25f, 0.5f, 0.5f}, f.frame, sOverlayYUV{200, 10, 20}, true);
  // L = 8, T = 4, R = 24, B = 12: quads from byte 16 up to 48 on rows 4-6 and 12-14.
  const uint8_t quad[] = {200, 10, 200, 20};
  for (int32_t row : {4, 5, 6, 12, 13, 14}) {
    for (int32_t byte = 16; byte < 48; ++byte) {
      ASSERT_EQ(f.luma[row * 64 + byte], quad[byte % 4]) << row << " " << byte;
    }
    EXPECT_EQ(f.luma[row * 64 + 52], kBackground);
  }
  // The sides run from T to B; the bottom edge's two further rows end before the right quad.
  EXPECT_EQ(f.luma[12 * 64 + 48], 200);
  EXPECT_EQ(f.luma[13 * 64 + 48], kBackground);
  EXPECT_EQ(f.luma[8 * 64 + 16], 200);  // left side
  EXPECT_EQ(f.luma[8 * 64 + 49], 10);   // right side
  EXPECT_EQ(f.luma[8 * 64 + 20], kBackground);
  EXPECT_EQ(f.luma[3 * 64 + 16], kBackground);

  CTestFrame text(32, 16, false, 64);
  text.frame.packed = true;
  drawString("-", 0, 10, text.frame, {99, 1, 2}, true, 1, -1);
  // '-' is a bar of four pixels three rows above the baseline, and only luma bytes are written.
  for (int32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(text.Y(c, 7), 99);
  }
  EXPECT_EQ(text.Changed(), 4);
}

TEST(OverlayDraw, FillsAndLinesClipAndKeepToTheirPlanes) {
  CTestFrame f(16, 8);
  fillRect(-4, 3, 30, 30, f.frame, {100, 1, 2}, false);
  EXPECT_EQ(f.Changed(), 0) << "a planar fill without chroma draws nothing";
  fillRect(-4, 3, 30, 30, f.frame, {100, 1, 2}, true);
  EXPECT_EQ(f.Y(0, 2), 100) << "rows start at an even one";
  EXPECT_EQ(f.Y(15, 7), 100);
  EXPECT_EQ(f.Y(0, 1), kBackground);
  EXPECT_EQ(f.U(0, 2), 1);
  EXPECT_EQ(f.U(0, 0), 128) << "its chroma stays in its rows";

  // Without a chroma plane a sloped line and an outline write luma alone.
  CTestFrame luma(16, 8, false);
  drawLine(0, 0, 14, 6, luma.frame, {200, 1, 2}, true);
  drawWholeRect({0.1f, 0.1f, 0.5f, 0.5f}, luma.frame, sOverlayYUV{200, 1, 2}, true);
  EXPECT_EQ(luma.Y(0, 0), 200);
  int lastColumn = 0;
  for (int32_t r = 0; r < 8; ++r) {
    lastColumn += luma.Y(14, r) == 200;
  }
  EXPECT_EQ(lastColumn, 1);
}

TEST(OverlayDraw, TextStopsAtTheEdgeAndTakesItsScale) {
  CTestFrame f(16, 16);
  int32_t pen = 11;
  EXPECT_EQ(drawChar('A', &pen, 10, f.frame, {200, 128, 128}, true, 1), -1);
  EXPECT_EQ(pen, 11) << "the pen stays";
  pen = 10;
  EXPECT_EQ(drawChar('A', &pen, 10, f.frame, {200, 128, 128}, true, 1), 0);
  EXPECT_EQ(pen, 16);
  CTestFrame none(16, 0);
  EXPECT_EQ(drawChar('A', &pen, 10, none.frame, {200, 128, 128}, true, 1), -1);

  EXPECT_EQ(OverlayDefaultScale(359), 1);
  EXPECT_EQ(OverlayDefaultScale(1080), 5);
  // A character outside the font is a three-pixel blank, and so is one below the space.
  EXPECT_EQ(OverlayGlyph('~').width, 3);
  EXPECT_EQ(OverlayGlyph('\n').height, 0);
  EXPECT_EQ(OverlayGlyph('O').bitmap, OverlayGlyph('0').bitmap);

  CTestFrame shadow(32, 16);
  drawStringWithShadow("-", 2, 10, shadow.frame, 46, false, 1);
  // Colour 46 is colour 0: luma 0, its shadow 0x80 a pixel to the right.
  EXPECT_EQ(shadow.Y(2, 7), 0);
  EXPECT_EQ(shadow.Y(6, 7), 0x80) << "the shadow's baseline rounds down to the same even row";
}

TEST(OverlayDraw, ThePickerAveragesTheWindowInsideTheFrame) {
  CTestFrame f(16, 16);
  fillRect(0, 0, 16, 16, f.frame, {128, 128, 128}, true);
  sOverlaySample s = getYUVRGB(-4, -4, 8, 8, f.frame, true);
  EXPECT_EQ(s.y, 128);
  EXPECT_EQ(s.r, 130);
  EXPECT_EQ(s.g, 130);
  EXPECT_EQ(s.b, 130);
  // Dark blue-ish: B goes negative and stays so.
  fillRect(0, 0, 16, 16, f.frame, {16, 20, 128}, true);
  s = getYUVRGB(0, 0, 4, 4, f.frame, true);
  EXPECT_EQ(s.b, -217);
  EXPECT_EQ(getYUVRGB(0, 0, 4, 4, f.frame, false).y, 0) << "no colour without chroma";
  EXPECT_EQ(getYUVRGB(40, 40, 4, 4, f.frame, true).y, 0) << "nothing inside the frame";
}

TEST(OverlayDraw, MapBytesFollowTheJetScale) {
  // The ends and the middle of the scale in video-range BT.601.
  const sOverlayYUV low = MapByteColour(0);     // (0, 0, 128)
  const sOverlayYUV mid = MapByteColour(128);   // (128, 255, 128) by the scale's rule
  const sOverlayYUV high = MapByteColour(255);  // (132, 0, 0)
  EXPECT_EQ(low.y, ((25 * 128 + 128) >> 8) + 16);
  EXPECT_EQ(mid.y, ((66 * 128 + 129 * 255 + 25 * 128 + 128) >> 8) + 16);
  EXPECT_EQ(high.v, ((112 * 132 + 128) >> 8) + 128);
  CTestFrame f(8, 8, false);
  const uint8_t map[] = {1};
  drawMap(f.frame, 0, 0, map, 1, 1, 1, 4);
  EXPECT_EQ(f.Changed(), 0) << "no chroma plane, no map";
}

}  // namespace
}  // namespace irisk
