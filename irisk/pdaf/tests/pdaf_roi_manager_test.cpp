// The ROI manager: the default and tap regions, object tracking and exclusion, the prioritised
// regions with their read-out window, and the mini map's bounds.

#include <gtest/gtest.h>

#include <vector>

#include "irisk/pdaf/roi_manager.h"

namespace irisk::PDAF {
namespace {

using Roi = ROIManager::Roi;

const Rect kWindow{0, 0, 4224, 3024};

FocusTuning OpenTuning() {
  FocusTuning t{};
  for (auto& kind : t.objects) {
    for (FocusTuning::Object& o : kind) {
      o = FocusTuning::Object{};
    }
  }
  return t;
}

Roi Face(int x, int y, int w, int h, uint8_t type = kRoiHumanFace) {
  return Roi{type, Rect{x, y, w, h}, 0.75f, 1};
}

TEST(PdafRoiManager, DefaultRegionWhenNothingElse) {
  ROIManager m;
  const FocusTuning t = OpenTuning();
  Roi out[3];
  Rect clip;
  ASSERT_EQ(m.get(t, 0, kWindow, 3, out, clip), 1);
  EXPECT_EQ(out[0].type, kRoiDefault);
  EXPECT_EQ(out[0].rect.x, 2112 - 512);
  EXPECT_EQ(out[0].rect.y, 1512 - 384);
  EXPECT_EQ(out[0].rect.width, 1024);
  EXPECT_EQ(out[0].rect.height, 768);
  EXPECT_EQ(clip.width, kWindow.width);  // no window record: the whole window

  // A default rectangle keeps its centre and is brought within the tuning's sizes.
  FocusTuning sized = t;
  sized.roiMinSize[0] = 500;
  sized.roiMinSize[1] = 300;
  sized.roiMaxSize[0] = 2000;
  m.defaultRoi.rect = Rect{1000, 1000, 3000, 100};
  ASSERT_EQ(m.get(sized, 0, kWindow, 3, out, clip), 1);
  EXPECT_EQ(out[0].rect.x, 1500);
  EXPECT_EQ(out[0].rect.width, 2000);
  EXPECT_EQ(out[0].rect.y, 900);
  EXPECT_EQ(out[0].rect.height, 300);
  // Outside the window it falls back to the window's centre, clipped to a small window.
  ASSERT_EQ(m.get(sized, 0, Rect{0, 0, 600, 400}, 3, out, clip), 1);
  EXPECT_EQ(out[0].rect.x, 0);
  EXPECT_EQ(out[0].rect.width, 600);
  EXPECT_EQ(out[0].rect.height, 400);
}

TEST(PdafRoiManager, TapRegionClippedOrIgnored) {
  ROIManager m;
  const FocusTuning t = OpenTuning();
  Roi out[3];
  Rect clip;
  m.userRoi.rect = Rect{4000, 2900, 500, 500};
  ASSERT_EQ(m.get(t, 0, kWindow, 3, out, clip), 1);
  EXPECT_EQ(out[0].type, kRoiTap);
  EXPECT_EQ(out[0].rect.width, 224);
  EXPECT_EQ(out[0].rect.height, 124);
  m.userRoi.rect = Rect{5000, 100, 100, 100};  // entirely outside: the default instead
  ASSERT_EQ(m.get(t, 0, kWindow, 3, out, clip), 1);
  EXPECT_EQ(out[0].type, kRoiDefault);
}

TEST(PdafRoiManager, ObjectsOfOneKindBySize) {
  ROIManager m;  // intent 1: faces are selected at once
  FocusTuning t = OpenTuning();
  const Roi faces[] = {Face(100, 100, 100, 100), Face(1000, 1000, 68, 50),
                       Face(2000, 2000, 60, 50)};
  m.setObjects(3, faces);
  Roi out[3];
  Rect clip;
  ASSERT_EQ(m.get(t, 0, kWindow, 3, out, clip), 2);  // 3400 >= 33 % of 10000, 3000 is not
  EXPECT_EQ(out[0].rect.width, 100);
  EXPECT_EQ(out[1].rect.width, 68);
  EXPECT_EQ(out[0].detectionScore, 0.75f);

  // A face mostly outside the window is not taken even though it is selected.
  const Roi edge[] = {Face(4200, 100, 100, 100)};
  m.setObjects(1, edge);
  ASSERT_EQ(m.get(t, 0, kWindow, 3, out, clip), 1);
  EXPECT_EQ(out[0].type, kRoiDefault);

  // Faces disabled at this intent: people are taken instead.
  t.objects[0][1].minArea = 0x7FFFFFFF;
  m.enabledKinds = 0x7;
  const Roi mixed[] = {Face(100, 100, 100, 100), Face(500, 500, 200, 200, kRoiHuman)};
  for (int frame = 0; frame < 6; ++frame) {  // people are tracked: selected at the sixth frame
    m.setObjects(2, mixed);
  }
  m.applyObjectSizeConstraint(t);
  EXPECT_EQ(m.objects[0].type, kRoiHumanFace);  // faces sort first
  EXPECT_EQ(m.objects[0].excluded, 1);
  ASSERT_EQ(m.get(t, 0, kWindow, 3, out, clip), 1);
  EXPECT_EQ(out[0].type, kRoiHuman);

  // With the default added, it sorts first.
  t.objects[1][1].addDefault = 1;
  ASSERT_EQ(m.get(t, 0, kWindow, 3, out, clip), 2);
  EXPECT_EQ(out[0].type, kRoiDefault);
  EXPECT_EQ(out[1].type, kRoiHuman);
  m.enabledKinds = 0x1;  // people no longer enabled
  ASSERT_EQ(m.get(t, 0, kWindow, 3, out, clip), 1);
  EXPECT_EQ(out[0].type, kRoiDefault);
}

TEST(PdafRoiManager, TrackingScoresSelectSteadyObjects) {
  ROIManager m;
  m.intent = 0;  // the tracked block: select at 50, +10 a frame at full overlap
  const Roi face[] = {Face(1000, 1000, 200, 200)};
  for (int frame = 0; frame < 5; ++frame) {
    m.setObjects(1, face);
    EXPECT_EQ(m.objects[0].score, 10 * frame);
    EXPECT_EQ(m.objects[0].selected, 0) << frame;
  }
  m.setObjects(1, face);
  EXPECT_EQ(m.objects[0].score, 50);
  EXPECT_EQ(m.objects[0].selected, 1);
  // Half overlapping: the rectangle barely moves (weight 1) and the score drops by 5.
  const Roi moved[] = {Face(1100, 1000, 200, 200)};
  m.setObjects(1, moved);
  EXPECT_EQ(m.objects[0].score, 45);
  EXPECT_EQ(m.objects[0].rect.x, (1100 + 1000) / 2);
  // Another kind never matches: its own score starts at 0.
  const Roi other[] = {Face(1050, 1000, 200, 200, kRoiPet)};
  m.setObjects(1, other);
  EXPECT_EQ(m.objects[0].score, 0);
  // Counts beyond the list are cut to it; none or a negative count clears it.
  std::vector<Roi> many(12, Face(10, 10, 20, 20));
  m.setObjects(12, many.data());
  EXPECT_EQ(m.objects[9].type, kRoiHumanFace);
  m.setObjects(-3, many.data());
  EXPECT_EQ(m.objects[0].type, 0);
  m.setObjects(2, nullptr);
  EXPECT_EQ(m.objects[0].type, 0);
}

TEST(PdafRoiManager, SizeAndVisibilityExclude) {
  ROIManager m;
  FocusTuning t = OpenTuning();
  FocusTuning::Object& r = t.objects[0][1];
  r.sizeCheck = 1;
  r.visibleScale = 128;
  for (CurvePoint& p : r.sizeCurve) {
    p = CurvePoint{static_cast<float>(&p - r.sizeCurve) * 1000, 100};
  }
  r.visibleFraction = 128;                 // half of the object must be visible
  m.visibleRect = Rect{0, 0, 4000, 3000};  // diagonal 5000: an object needs one of 500
  struct Case {
    Rect rect;
    bool excluded;
  } cases[] = {
      {{1000, 1000, 300, 400}, false},
      {{1000, 1000, 150, 200}, true},  // too small for the visible diagonal
      {{3800, 1000, 600, 800}, true},  // a third of it visible
      {{0, 0, 4000, 3000}, false},     // 12 M pixels x 128 does not wrap
  };
  for (const Case& c : cases) {
    const Roi roi[] = {Roi{kRoiHumanFace, c.rect, 1.0f, 1}};
    m.setObjects(1, roi);
    m.applyObjectSizeConstraint(t);
    EXPECT_EQ(m.objects[0].excluded, c.excluded) << c.rect.x << "," << c.rect.width;
  }
  r.visibleFraction = 255;  // the area times 255 passes 32 bits
  const Roi whole[] = {Roi{kRoiHumanFace, {0, 0, 4000, 3000}, 1.0f, 1}};
  m.setObjects(1, whole);
  m.applyObjectSizeConstraint(t);
  EXPECT_EQ(m.objects[0].excluded, 0);
  // Not eligible: excluded whatever its size.
  const Roi ineligible[] = {Roi{kRoiHumanFace, {1000, 1000, 300, 400}, 1.0f, 0}};
  m.setObjects(1, ineligible);
  m.applyObjectSizeConstraint(t);
  EXPECT_EQ(m.objects[0].excluded, 1);
}

TEST(PdafRoiManager, ReadOutWindowAroundTheRegions) {
  ROIManager m;
  FocusTuning t = OpenTuning();
  t.windows[0] = FocusTuning::Window{2000, 1500, 100};
  t.objects[0][1].addDefault = 1;
  m.defaultRoi.rect = Rect{1500, 1000, 1000, 800};
  // The second face would make the window wider than 2000 and is dropped.
  const Roi faces[] = {Face(1000, 1000, 400, 400), Face(3500, 2500, 300, 300)};
  m.setObjects(2, faces);
  Roi out[3];
  Rect clip;
  ASSERT_EQ(m.get(t, 0, kWindow, 3, out, clip), 2);
  EXPECT_EQ(out[0].type, kRoiDefault);
  EXPECT_EQ(out[0].rect.x, 700);  // centred on the face's box (900, 900, 600, 600)
  EXPECT_EQ(out[0].rect.y, 800);
  EXPECT_EQ(clip.x, 600);
  EXPECT_EQ(clip.y, 700);
  EXPECT_EQ(clip.width, 1200);
  EXPECT_EQ(clip.height, 1000);

  // Any window mode above 1 takes the second record (here none: the whole window).
  for (const unsigned mode : {1u, 2u, 7u}) {
    ASSERT_EQ(m.get(t, mode, kWindow, 3, out, clip), 3) << mode;
    EXPECT_EQ(clip.width, kWindow.width) << mode;
  }
  // A single default is limited to the window size and grown by the margins up to it.
  ROIManager alone;
  alone.defaultRoi.rect = Rect{100, 100, 3000, 1000};
  ASSERT_EQ(alone.get(t, 0, kWindow, 3, out, clip), 1);
  EXPECT_EQ(out[0].rect.width, 2000);
  EXPECT_EQ(out[0].rect.x, 600);
  EXPECT_EQ(clip.width, 2000);
  EXPECT_EQ(clip.height, 1200);
  EXPECT_EQ(alone.get(t, 0, kWindow, 0, out, clip), 0);
}

TEST(PdafRoiManager, MiniMapKeepsWholeRowsWithinItsBounds) {
  std::vector<uint8_t> cells(100 * 128, 7);
  MiniMap map;
  map.set(1, 2, Vector2{120, 100}, 128, Rect{0, 0, 4000, 3000}, 0, 255, cells.data(), cells.size());
  EXPECT_EQ(map.size.y, 48);  // 6144 bytes hold 48 rows of 128
  EXPECT_EQ(map.rect.height, (3000 * 48 + 50) / 100);
  EXPECT_EQ(map.data[48 * 128 - 1], 7);
  map.set(1, 2, Vector2{120, 100}, 120, Rect{0, 0, 4000, 3000}, 0, 255, cells.data(), cells.size());
  EXPECT_EQ(map.size.y, 51);
  EXPECT_EQ(map.data[51 * 120 - 1], 7);
  EXPECT_EQ(map.data[51 * 120], 0);
  EXPECT_EQ(map.frame, 2u);

  // Only as many rows as the source holds are read.
  map.set(1, 3, Vector2{100, 10}, 100, Rect{0, 0, 1000, 1000}, 0, 255, cells.data(), 550);
  EXPECT_EQ(map.size.y, 5);
  EXPECT_EQ(map.rect.height, 500);
  EXPECT_EQ(map.data[499], 7);
  EXPECT_EQ(map.data[500], 0);

  // Wider than its rows, or without cells: the map is cleared.
  struct Bad {
    Vector2 size;
    uint64_t rowBytes;
  } bad[] = {{{200, 10}, 100}, {{0, 10}, 100}, {{10, 0}, 100}, {{10, 10}, 0}, {{10, 1}, 7000}};
  for (const Bad& b : bad) {
    map.set(1, 4, b.size, b.rowBytes, Rect{0, 0, 10, 10}, 0, 255, cells.data(), cells.size());
    EXPECT_EQ(map.size.x, 0) << b.rowBytes;
    EXPECT_EQ(map.frame, 0u);
    EXPECT_EQ(map.data[0], 0);
  }
}

}  // namespace
}  // namespace irisk::PDAF
