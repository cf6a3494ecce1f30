// The phase-detection filter on its own task: frames of a camera whose module measures the shift
// of its optics bring the lens to the true focus through the pixel-engine task; an unconfigured or
// suspended channel answers a neutral result; the multi-camera rules choose which channels run.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "irisk/pdaf/filter/pdaf_clock.h"
#include "irisk/pdaf/filter/tests/pdaf_filter_fixture.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "sim/devices/pdaf_optics/pdaf_optics.h"

namespace irisk::testing {
namespace {

int Clamped(float target) { return std::clamp(static_cast<int>(std::lround(target)), 0, 255); }

// The lens moves where each result points: from either side of the focus, the first result
// already points at it, and the lens stays within two steps of it.
TEST_F(PdafFilter, ShiftMapFramesBringTheLensToTheFocusFromEitherSide) {
  struct Case {
    int start;
    float focus;
  } cases[] = {{60, 140.0f}, {220, 140.0f}, {20, 95.5f}};
  for (const Case& c : cases) {
    ASSERT_EQ(filter_.configure(0, Camera0()), 0);
    const CPDAFResult configured = Result(0);
    EXPECT_EQ(configured.status, PDAF::kStatusNotAvailable);
    EXPECT_EQ(configured.focusPos, 9999);
    int p = c.start;
    CPDAFResult r{};
    for (int frame = 0; frame < 3; ++frame) {
      ShiftMapFrame(0, Metadata(0, p), p, c.focus);
      r = Result(0);
      const Region region = RegionMessage(0);
      EXPECT_GT(region.rect[2], 0);
      ASSERT_EQ(r.status, PDAF::kStatusTracking) << c.start << " frame " << frame;
      if (frame == 0) {
        EXPECT_NEAR(r.targetPosition, c.focus, 3.0f) << c.start;
      }
      EXPECT_EQ(r.channel, 0u);
      EXPECT_EQ(r.frameIndex, frame_ - 1);
      EXPECT_EQ(r.focusPos, p);
      p = Clamped(r.targetPosition);
    }
    EXPECT_NEAR(r.targetPosition, c.focus, 2.0f) << c.start;
    EXPECT_NEAR(static_cast<float>(p), c.focus, 2.0f) << c.start;
    EXPECT_GT(r.regionRect[2], 0);
    // A channel stop leaves the channel as it was made: it must be configured again.
    filter_.ChannelStop(0);
    EXPECT_FALSE(filter_.isEnabled(0));
    filter_.ChannelStart(0);
  }
  // Every update buffer went back to its pool.
  EXPECT_EQ(filter_.TaskPoolGet().updatePool->BufferInPoolGet(), CPDAF::kTasks);
}

// A result buffer shorter than the result is not written: it goes back to its pool, and the
// channel posts nothing, as when no buffer is free.
TEST_F(PdafFilter, AResultBufferShorterThanTheResultIsNotWritten) {
  constexpr uint64_t kShort[] = {kPdafResultBytes - 2};
  vrm::CBufferPoolStatic shorts{"PDAFShortResults", nullptr, 1, 1, kShort, kAlignments};
  ASSERT_EQ(filter_.BindBufferPool(2, 0, 0, &shorts), 0);
  ASSERT_EQ(filter_.ChannelStart(2), 0);
  ASSERT_EQ(filter_.configure(2, Camera0()), 0);
  ShiftMapFrame(2, Metadata(2, 60), 60, 140.0f);
  RegionMessage(2);
  EXPECT_FALSE(Waiting(2, 0));
  EXPECT_EQ(shorts.BufferInPoolGet(), 1u);
  filter_.ChannelStop(2);
  ASSERT_EQ(filter_.BindBufferPool(2, 0, 0, &results_), 0);
}

// A sensor without its calibration leaves the channel unconfigured: its result is the neutral one,
// and its frames only move the lens positions.
TEST_F(PdafFilter, AnUnconfiguredChannelAnswersNeutrally) {
  PDAF::Sensor s = Camera0();
  s.unit = nullptr;
  ASSERT_EQ(filter_.configure(2, s), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("PDAF:CH2 SENSOR     Not found!"), std::string::npos);
  const CPDAFResult r = Result(2);
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.focusPos, 9999);
  EXPECT_EQ(r.focusPosGoal, 9999);
  EXPECT_FLOAT_EQ(r.curveAValue, -1.0f);
  EXPECT_EQ(r.inFocusRoi[0], 0) << "ROI type";
  EXPECT_FALSE(filter_.isEnabled(2));
  // An unconfigured channel's frames are dropped quietly.
  filter_.ChannelStart(2);
  ShiftMapFrame(2, Metadata(2, 50), 50, 100.0f);
  EXPECT_FALSE(Waiting(2, 0));
  filter_.ChannelStop(2);
}

// A configured channel that is then given a description without a descriptor stops processing:
// its frames are dropped, not read against the missing descriptor.
TEST_F(PdafFilter, AChannelGivenAnUnusableSensorStopsProcessing) {
  ASSERT_EQ(filter_.configure(0, Camera0()), 0);
  Result(0);
  ASSERT_TRUE(filter_.isEnabled(0));
  PDAF::Sensor s = Camera0();
  s.descr = nullptr;
  ASSERT_EQ(filter_.configure(0, s), 0);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("PDAF:CH0 SENSOR     Not found!"), std::string::npos);
  EXPECT_EQ(Result(0).focusPos, 9999);
  EXPECT_FALSE(filter_.isEnabled(0));
  ShiftMapFrame(0, Metadata(0, 100), 100, 120.0f);
  EXPECT_FALSE(Waiting(0, 0)) << "the frame is dropped";
  EXPECT_FALSE(Waiting(0, 1)) << "and sends no region";
  // A focus-engine frame would otherwise read the power tuning of the missing descriptor.
  vrm::CBuffer* plane = maps_.Get(vrm::kNoWait);
  ASSERT_NE(plane, nullptr);
  PostFocusEngineFrame(plane, 100, PDAF::Rect{1042, 786, 1024, 768});
  EXPECT_FALSE(Waiting(0, 0));
}

// The focus engine's vertical mode, as the focus-engine processing filter wrote it into the
// frame, is the engine's ROI type: it chooses the tuning's window record. Window mode 0 limits
// the region to 2560 x 1920 pixels; the module's record of mode 1 sets no limit.
TEST_F(PdafFilter, TheEnginesVerticalModeChoosesTheWindowRecord) {
  ASSERT_EQ(filter_.configure(0, Camera0()), 0);
  Result(0);
  int32_t widths[2] = {};
  for (const uint32_t mode : {0u, 1u}) {
    vrm::CBuffer* plane = maps_.Get(vrm::kNoWait);
    ASSERT_NE(plane, nullptr);
    PostFocusEngineFrame(plane, 100, PDAF::Rect{0, 0, 4224, 3024}, mode);
    Result(0);
    widths[mode] = RegionMessage(0).rect[2];
  }
  EXPECT_GT(widths[0], 0);
  EXPECT_LE(widths[0], 2560);
  EXPECT_GT(widths[1], 2560) << "no limit in vertical mode";
}

// Focus-pixel data whose frame names no focus-engine window makes no update, and the focus map
// kept from earlier frames is no longer handed on: the map has nothing of this frame.
TEST_F(PdafFilter, AFrameWithoutWindowsDropsTheKeptFocusMap) {
  ASSERT_EQ(filter_.configure(0, Camera0()), 0);
  Result(0);
  // The filter's task is idle between frames: the test plants a map kept from earlier frames.
  const_cast<PDAF::Channel*>(filter_.ChannelGet(0))->focusMap.valid = 1;
  sMetaData m = Metadata(0, 100);
  m.pdaf.shiftMapPresent = 0;
  vrm::CBuffer* meta = metas_.Get(vrm::kNoWait);
  vrm::CBuffer* correction = metas_.Get(vrm::kNoWait);
  vrm::CBuffer* engine = metas_.Get(vrm::kNoWait);
  ASSERT_NE(engine, nullptr);
  std::memcpy(meta->Data(), &m, sizeof m);
  vrm::CBuffer* list[] = {meta, correction, engine};
  ASSERT_EQ(harness_.Post(0, 0, 0, vrm::vrmMsg::Buffers(list)), 0);
  for (vrm::CBuffer* b : list) {
    b->Release();
  }
  const CPDAFResult r = Result(0);
  EXPECT_EQ(r.focusMap[0], 0) << "no valid map";
  EXPECT_EQ(filter_.ChannelGet(0)->focusMap.valid, 0);
  RegionMessage(0);
}

// TELE_ONLY runs channel 1 only: channel 0 is suspended and answers the neutral result, channel 1
// tracks. A master frame in pre-flash suspends every channel until a master frame says otherwise.
TEST_F(PdafFilter, MultiCameraBehaviourChoosesTheChannelsThatRun) {
  ASSERT_EQ(filter_.configure(0, Camera0()), 0);
  ASSERT_EQ(filter_.configure(1, Camera0()), 0);
  Result(0);
  Result(1);
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropMultiCamBehavior, 2, vrm::kForever), 0);
  ShiftMapFrame(0, Metadata(0, 100), 100, 120.0f);
  const CPDAFResult suspended = Result(0);
  RegionMessage(0);
  EXPECT_EQ(suspended.status, 0u);
  EXPECT_EQ(suspended.focusPos, 9999);
  EXPECT_EQ(filter_.ChannelGet(0)->suspended, 1);
  ShiftMapFrame(1, Metadata(1, 100), 100, 120.0f);
  EXPECT_EQ(Result(1).status, PDAF::kStatusTracking);
  RegionMessage(1);

  sMetaData flash = Metadata(1, 100);
  flash.flash.strobePhase = kFlashPhasePreflash1;
  ShiftMapFrame(1, flash, 100, 120.0f);
  EXPECT_EQ(Result(1).status, 0u);
  RegionMessage(1);
  sMetaData follower = Metadata(1, 100);
  follower.pdaf.master = 0;
  ShiftMapFrame(1, follower, 100, 120.0f);
  EXPECT_EQ(Result(1).status, 0u) << "the flash state of the last master frame holds";
  RegionMessage(1);
  ShiftMapFrame(1, Metadata(1, 100), 100, 120.0f);
  EXPECT_EQ(Result(1).status, PDAF::kStatusTracking);
  RegionMessage(1);
}

// By default only a master camera's channel runs. A standalone camera is its own AE master, so
// its frames carry the flag and its channel tracks; a frame of a camera that a group made a slave
// suspends the channel until the camera is a master again.
TEST_F(PdafFilter, ByDefaultAStandaloneCamerasChannelTracksAndASlavesIsSuspended) {
  ASSERT_EQ(filter_.configure(0, Camera0()), 0);
  Result(0);
  ShiftMapFrame(0, Metadata(0, 100), 100, 120.0f);
  EXPECT_EQ(Result(0).status, PDAF::kStatusTracking);
  EXPECT_EQ(filter_.ChannelGet(0)->suspended, 0);
  RegionMessage(0);

  sMetaData slave = Metadata(0, 100);
  slave.pdaf.master = 0;
  ShiftMapFrame(0, slave, 100, 120.0f);
  const CPDAFResult suspended = Result(0);
  RegionMessage(0);
  EXPECT_EQ(suspended.status, 0u);
  EXPECT_EQ(suspended.focusPos, 9999);
  EXPECT_EQ(filter_.ChannelGet(0)->suspended, 1);

  ShiftMapFrame(0, Metadata(0, 100), 100, 120.0f);
  EXPECT_EQ(Result(0).status, PDAF::kStatusTracking);
  EXPECT_EQ(filter_.ChannelGet(0)->suspended, 0);
  RegionMessage(0);
}

// In WIDE_MASTER the results of all channels go out together; when channel 0 has nothing, every
// channel says NO_DATA.
TEST_F(PdafFilter, WideMasterWithoutChannel0MakesEveryChannelNoData) {
  ASSERT_EQ(filter_.configure(0, Camera0()), 0);
  ASSERT_EQ(filter_.configure(1, Camera0()), 0);
  Result(0);
  Result(1);
  ASSERT_EQ(filter_.setMultiCamBehavior(kMultiCamWideMaster), 0);
  ShiftMapFrame(1, Metadata(1, 100), 100, 120.0f);
  const CPDAFResult r0 = Result(0);
  const CPDAFResult r1 = Result(1);
  RegionMessage(1);
  EXPECT_EQ(r0.status, PDAF::kStatusNoData);
  EXPECT_EQ(r1.status, PDAF::kStatusNoData);
  EXPECT_EQ(r1.focusPosGoal, r1.focusPos);
  EXPECT_EQ(filter_.ChannelGet(1)->controller.forced, 1);
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

// Focus pixels of a defocused lens: the left and right pixels of each horizontal pair see a
// textured scene displaced against each other by a disparity linear in the defocus (0.3 px in
// focus, 2.5 x 3.4 lens steps a pixel on this module, 8 pixels a cell). Through the AFE input,
// the task's correlation pass must find in every textured tile the lens move to the focus.
class PdafFocusPixels : public PdafFilter {
 protected:
  static constexpr PDAF::Rect kWindow{18 + 8 * 128, 18 + 8 * 96, 1024, 768};
  static constexpr uint32_t kAcross = 128;
  static constexpr uint32_t kRows = 96;
  static constexpr uint32_t kLag = 2;
  static constexpr uint64_t kPlaneSizes[] = {uint64_t{kAcross} * 2 * kRows * 8};

  static double Texture(double x, double y) {
    return 2000 + 600 * std::sin(0.71 * x + 0.3 * y) + 450 * std::sin(0.23 * x + 1.1) +
           300 * std::cos(1.37 * x - 0.2 * y);
  }

  /// One AFE frame at lens position `p` with the scene in focus at `focus`.
  void FocusPixelFrame(int p, int focus) {
    const double disparity = 0.3 + (focus - p) / (2.5 * 3.4);
    const double displacement = -disparity / 8;  // cells; the second image lies to the left
    PostPlane(p, [&](uint16_t* words) { FillTexture(words, displacement); });
  }
  void FillTexture(uint16_t* words, double displacement) {
    std::memset(words, 0, kPlaneSizes[0]);
    auto cell = [&](uint32_t line, uint32_t x) { return words + (size_t{line} * kAcross + x) * 4; };
    for (uint32_t r = 0; r < kRows; ++r) {
      const uint32_t primary = r <= kLag ? r : 2 * r - kLag;
      const uint32_t secondary = 2 * r + kLag + 1 < kRows + r ? 2 * r + kLag + 1 : kRows + r;
      for (uint32_t x = 0; x < kAcross; ++x) {
        // The pair's two pixels; each site carries its own and the pair's mean as a difference.
        const auto even = static_cast<int32_t>(std::lround(Texture(x, r)));
        const auto odd = static_cast<int32_t>(std::lround(Texture(x - displacement, r)));
        const int32_t mean = (even + odd) / 2;
        const bool first = (x & 1) == 0;
        const int32_t pixel = first ? even : odd;
        const int32_t diff = first ? mean - pixel : pixel - mean;
        uint16_t* h = cell(primary, x);
        h[0] = static_cast<uint16_t>((diff << 3) | 4);
        h[3] = static_cast<uint16_t>(pixel);
        uint16_t* v = cell(secondary, x);  // the vertical pairs see no texture
        v[0] = 4;
        v[3] = 2000;
      }
    }
  }
  /// Posts an AFE frame at lens position `p` whose plane `fill` writes.
  template <typename Fill>
  void PostPlane(int p, Fill fill) {
    vrm::CBuffer* plane = planes_.Get(vrm::kNoWait);
    ASSERT_NE(plane, nullptr);
    fill(plane->Data<uint16_t>());
    PostFocusEngineFrame(plane, p, kWindow);
  }

  /// Channel 0 on camera 0, with the correlation pass over every tile of a frame.
  void CorrelateEveryTile() {
    ASSERT_EQ(filter_.configure(0, Camera0()), 0);
    Result(0);
    ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropMaxWorkload, 128, vrm::kForever), 0);
    ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropCorrEnable, 1, vrm::kForever), 0);
  }
  /// Takes the frame's result; each tile whose correlation was accepted must take the lens from
  /// `lens` to within `tolerance` of `focus`. Returns how many were accepted.
  int AcceptedNear(int lens, int focus, float tolerance) {
    Result(0);
    RegionMessage(0);
    int accepted = 0;
    for (const PDAF::Region& region : filter_.ChannelGet(0)->scene.regions) {
      for (int t = 0; t < region.tileCount.x * region.tileCount.y; ++t) {
        const PDAF::PixelEngine::Measurement& m = region.tiles[t].result.correlation;
        if (m.status != PDAF::PixelEngine::kStatusAccepted) {
          continue;
        }
        ++accepted;
        EXPECT_NEAR(static_cast<float>(lens) + m.defocus, static_cast<float>(focus), tolerance)
            << "lens " << lens;
      }
    }
    return accepted;
  }

  vrm::CBufferPoolStatic planes_{"PDAFPlanes", nullptr, 2, 1, kPlaneSizes, kAlignments};
};

TEST_F(PdafFocusPixels, TheCorrelationOfEachTilePointsAtTheFocus) {
  CorrelateEveryTile();
  constexpr int kFocus = 120;
  for (const int lens : {70, 120, 170}) {
    FocusPixelFrame(lens, kFocus);
    EXPECT_GT(AcceptedNear(lens, kFocus, 1.5f), 0) << "lens " << lens;
  }
}

// The same through the optics model: the two pupil images of a textured scene, blurred with the
// defocus and under noise, as the focus engine's plane gives them. Disparity in cells: 0.3 pixel
// in focus and 2.5 x 3.4 lens steps a pixel, 8 pixels a cell.
TEST_F(PdafFocusPixels, TheCorrelationOfBlurredNoisyPupilImagesPointsAtTheFocus) {
  CorrelateEveryTile();
  constexpr int kFocus = 120;
  const sim::PdafScene scene = sim::PdafScene::Textured(21, 2000, 300, 8);
  for (const int lens : {60, 100, 120, 150, 190}) {
    const sim::PdafOptics optics{.lens_position = static_cast<double>(lens),
                                 .focus_position = kFocus,
                                 .in_focus_disparity = 0.3 / 8,
                                 .disparity_per_step = 1 / (8 * 2.5 * 3.4),
                                 .blur_per_step = 0.004};
    const sim::AfePlane afe =
        sim::RenderAfePlane(sim::RenderPupilImages(scene, optics, kAcross, kRows, 3, 17), kLag, 8);
    ASSERT_EQ(afe.words.size() * 2, kPlaneSizes[0]);
    PostPlane(lens, [&](uint16_t* words) { std::memcpy(words, afe.words.data(), kPlaneSizes[0]); });
    EXPECT_GT(AcceptedNear(lens, kFocus, 2.0f), 10) << "lens " << lens;
  }
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

// A plane shorter than the job reads fails the update before the kernel runs: nothing of it is
// used, and the task goes back to the pool.
TEST_F(PdafFocusPixels, APlaneShorterThanTheJobIsRefused) {
  ASSERT_EQ(filter_.configure(0, Camera0()), 0);
  Result(0);
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropMaxWorkload, 128, vrm::kForever), 0);
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropLogging, 0x2, vrm::kForever), 0);
  constexpr uint64_t kShort[] = {4096};
  vrm::CBufferPoolStatic shorts{"PDAFShort", nullptr, 1, 1, kShort, kAlignments};
  vrm::CBuffer* plane = shorts.Get(vrm::kNoWait);
  vrm::CBuffer* meta = metas_.Get(vrm::kNoWait);
  sMetaData m = Metadata(0, 100);
  m.pdaf.shiftMapPresent = 0;
  m.afeProc.windowA = {1042, 786, 1024, 768};
  m.afeProc.pdpCrop[0] = {1042, 786, 1024, 768};
  std::memcpy(meta->Data(), &m, sizeof m);
  vrm::CNativeRig::LogTake();
  vrm::CBuffer* list[] = {meta, plane};
  ASSERT_EQ(harness_.Post(0, 0, 1, vrm::vrmMsg::Buffers(list)), 0);
  plane->Release();
  meta->Release();
  EXPECT_EQ(Result(0).status, 0u);
  RegionMessage(0);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("(input shorter than the job reads)"), std::string::npos);
  EXPECT_NE(log.find("(skip, update failed)"), std::string::npos);
  EXPECT_EQ(filter_.TaskPoolGet().updatePool->BufferInPoolGet(), CPDAF::kTasks);
  EXPECT_EQ(shorts.BufferInPoolGet(), 1u);
}

TEST(PdafClock, TimeCodesBecomeUnitsWithoutOverflowAndZeroWithoutAFrequency) {
  struct Case {
    uint64_t code;
    uint32_t frequency;
    uint64_t perSecond;
    uint64_t expected;
  } cases[] = {
      {6000000, 6000000, 1000, 1000},
      {9000, 6000000, 1000000, 1500},
      {12345, 0, 1000, 0},
      // 40 days at 6 MHz: the plain product would pass 2^64 in microseconds.
      {uint64_t{6000000} * 86400 * 40 + 3, 6000000, 1000000, uint64_t{86400} * 40 * 1000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PDAF::TimeCodeTo(c.code, c.frequency, c.perSecond), c.expected) << c.code;
  }
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

// Trace flag 1 prints the channel's focus-engine trace after each update: a head that names the
// channel and frame, then the record in Base64 lines of 108 characters, 992 bytes and 8 a tile.
TEST_F(PdafFilter, TraceFlagsPrintTheChannelsTraceAfterEachUpdate) {
  ASSERT_EQ(filter_.configure(0, Camera0()), 0);
  Result(0);
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropTraces, 1, vrm::kForever), 0);
  vrm::CNativeRig::LogTake();
  const sMetaData m = Metadata(0, 100);
  ShiftMapFrame(0, m, 100, 120.0f);
  Result(0);
  RegionMessage(0);
  const std::string log = vrm::CNativeRig::LogTake();
  const std::string head = ":pdaf:{\"ch\":0,\"index\":" + std::to_string(m.frameCount) +
                           ",\"type\":\"channel\",\"data\":\"..\n";
  ASSERT_NE(log.find(head), std::string::npos) << log.substr(0, 200);
  size_t lines = 0;
  for (size_t at = log.find(":pdaf:.."); at != std::string::npos;
       at = log.find(":pdaf:..", at + 1)) {
    ++lines;
  }
  const PDAF::Channel& ch = *filter_.ChannelGet(0);
  int tiles = 0;
  for (const PDAF::Region& r : ch.scene.regions) {
    tiles += r.isSet != 0 ? r.tileCount.x * r.tileCount.y : 0;
  }
  const size_t characters = 4 * ((992 + 8 * static_cast<size_t>(tiles) + 2) / 3);
  EXPECT_EQ(lines, (characters + 107) / 108) << tiles << " tiles";
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

// The detections of the ROI service become the channel's objects before its frame: faces first,
// then the classed detections of the second list, ten at the most; a class without an object type
// is skipped.
class PdafObjects : public PdafFilter {
 protected:
  CROIService rois_{"ROIs", nullptr, 0, 0};
  CProcWindowService windows_{"ProcWindows", nullptr, CProcWindowService::kMaxChannels};
};

TEST_F(PdafObjects, FacesAndClassedDetectionsBecomeTheChannelsObjects) {
  _sROIInfoNode node{};
  node.channel = 0;
  node.timeStamp = 0;
  node.itemCount = 3;
  for (uint32_t i = 0; i < node.itemCount; ++i) {
    node.items[i].rect = {0.1f * static_cast<float>(i), 0.2f, 0.1f, 0.1f};
    node.items[i].score = 0.5f + 0.1f * static_cast<float>(i);
    node.items[i].isFace = i != 1 ? 1 : 0;
  }
  node.extraCount = 3;
  node.extras[0].objectClass = 1;  // a human body
  node.extras[1].objectClass = 3;  // no object type: skipped
  node.extras[2].objectClass = 4;  // a pet
  ASSERT_EQ(rois_.AddROI(ROI_INDEX_FD, &node), 0);
  ASSERT_EQ(filter_.configure(0, Camera0()), 0);
  Result(0);
  ShiftMapFrame(0, Metadata(0, 100), 100, 120.0f);
  Result(0);
  RegionMessage(0);
  const PDAF::ROIManager& m = filter_.RoiManagerGet(0);
  const uint8_t expected[] = {PDAF::kRoiHumanFace, PDAF::kRoiHumanFace, PDAF::kRoiHumanFace,
                              PDAF::kRoiHuman, PDAF::kRoiPet};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(m.objects[i].type, expected[i]) << i;
  }
  EXPECT_EQ(m.objects[5].type, 0) << "the list ends";
  EXPECT_EQ(m.objects[1].eligible, 0) << "the face's own flag";
  EXPECT_FLOAT_EQ(m.objects[2].detectionScore, 0.7f);

  // Eleven faces: the first ten, and nothing of the second list.
  node.itemCount = 11;
  for (uint32_t i = 0; i < node.itemCount; ++i) {
    node.items[i].isFace = 1;
  }
  node.timeStamp = 1;
  ASSERT_EQ(rois_.AddROI(ROI_INDEX_FD, &node), 0);
  ShiftMapFrame(0, Metadata(0, 100), 100, 120.0f);
  Result(0);
  RegionMessage(0);
  for (int i = 0; i < PDAF::ROIManager::kMaxObjects; ++i) {
    EXPECT_EQ(m.objects[i].type, PDAF::kRoiHumanFace) << i;
  }
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

// Focus-pixel correction data comes in pairs, one for each focus-engine window: window A alone
// takes pair A, both windows take both pairs, window B alone takes pair B in the first place. A
// window whose pair is missing makes no update and sends no region, though the channel's result
// still goes out; no window at all is an empty update. The task's buffer lines name the planes
// that the job took, in order.
TEST_F(PdafFilter, CorrectionPairsFollowTheFocusEngineWindows) {
  constexpr sCIspRect kA{146, 114, 1024, 768};
  constexpr sCIspRect kB{146 + 1024, 114, 1024, 768};
  constexpr sCIspRect kAB{146, 114, 2048, 768};
  struct Case {
    bool windowA, windowB;
    bool pairA, pairB;
    std::vector<int> planes;  // the buffers of the message that the job takes
    const sCIspRect* region;  // where the region lies; null: no region message
  } cases[] = {
      {true, false, true, false, {1, 2}, &kA},      {true, false, false, true, {}, nullptr},
      {true, true, true, true, {1, 2, 3, 4}, &kAB}, {true, true, true, false, {}, nullptr},
      {false, true, false, true, {3, 4}, &kB},      {false, false, true, true, {}, &kA},
  };
  ASSERT_EQ(filter_.configure(0, Camera0()), 0);
  Result(0);
  ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropLogging, 0x12, vrm::kForever), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.windowA << c.windowB << c.pairA << c.pairB);
    vrm::CNativeRig::LogTake();
    sMetaData m = Metadata(0, 100);
    m.pdaf.shiftMapPresent = 0;
    if (c.windowA) {
      m.afeProc.windowA = {kA.x, kA.y, kA.width, kA.height};
      m.pdaf.correctionWindow[0] = kA;
      m.afeProc.pdpCrop[0] = {kA.x, kA.y, kA.width, kA.height};
    }
    if (c.windowB) {
      m.afeProc.windowB = {kB.x, kB.y, kB.width, kB.height};
      m.pdaf.correctionWindow[1] = kB;
      m.afeProc.pdpCrop[1] = {kB.x, kB.y, kB.width, kB.height};
    }
    if (!c.windowA && !c.windowB) {
      m.afeProc.pdpCrop[0] = {kA.x, kA.y, kA.width, kA.height};
    }
    vrm::CBuffer* list[5] = {metas_.Get(vrm::kNoWait)};
    std::memcpy(list[0]->Data(), &m, sizeof m);
    for (int i = 1; i <= 4; ++i) {
      if (i <= 2 ? c.pairA : c.pairB) {
        list[i] = maps_.Get(vrm::kNoWait);
        ASSERT_NE(list[i], nullptr);
      }
    }
    ASSERT_EQ(harness_.Post(0, 0, 0, vrm::vrmMsg::Buffers(list)), 0);
    for (vrm::CBuffer* b : list) {
      if (b != nullptr) {
        b->Release();
      }
    }
    Result(0);
    const std::string log = vrm::CNativeRig::LogTake();
    EXPECT_NE(log.find("DROPPED"), std::string::npos) << log;
    std::string taken;
    for (size_t k = 0; k < c.planes.size(); ++k) {
      char line[64];
      std::snprintf(line, sizeof line, "(id: %zu, %p)", k, static_cast<void*>(list[c.planes[k]]));
      taken += line;
    }
    std::string released;
    for (size_t at = log.find("(id: "); at != std::string::npos; at = log.find("(id: ", at + 1)) {
      released += log.substr(at, log.find(')', at) - at + 1);
    }
    EXPECT_EQ(released, taken) << log;
    if (c.region == nullptr) {
      EXPECT_EQ(log.find("DMARECV"), std::string::npos) << "no update: " << log;
      EXPECT_FALSE(Waiting(0, 1)) << "no region";
      continue;
    }
    const Region r = RegionMessage(0);
    if (c.windowA || c.windowB) {
      const int32_t x = r.rect[0] + r.rect[2] / 2;
      const int32_t y = r.rect[1] + r.rect[3] / 2;
      EXPECT_GE(x, static_cast<int32_t>(c.region->x));
      EXPECT_LT(x, static_cast<int32_t>(c.region->x + c.region->width));
      EXPECT_GE(y, static_cast<int32_t>(c.region->y));
      EXPECT_LT(y, static_cast<int32_t>(c.region->y + c.region->height));
    } else {
      EXPECT_NE(log.find("(skip, empty dmas)"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace irisk::testing

namespace irisk::testing {
namespace {

// On the board with a focus map, a module with one makes it from the frames that ask for it,
// while the focus engine runs in the module's map mode: the map's tiles go out with the result,
// and the region message asks the focus engine to stay in that mode.
class PdafFocusMap : public PdafFilter {
 protected:
  static constexpr uint32_t kFocusMapBoard = 196;
  static constexpr uint64_t kPlaneBytes = 4 << 20;
  PdafFocusMap() : PdafFilter(kFocusMapBoard) {}

  HostPlanes<kPlaneBytes> planes_{"PDAFMapPlanes"};
};

TEST_F(PdafFocusMap, FramesInTheMapModeFillTheResultsFocusMap) {
  const PDAF::SensorDescr& d = PDAF::SENSORDESCR_YF_IMX403_1X1HVD;
  ASSERT_GT(d.tuning.focusMapWidth, 0);
  ASSERT_EQ(
      filter_.configure(0, PDAF::Sensor{&d, &ZeroUnit(), PDAF::Rect{0, 0, d.sizeX, d.sizeY}, 1, 1}),
      0);
  Result(0);
  std::mt19937 random(5);
  for (const uint32_t mode : {0u, static_cast<uint32_t>(d.tuning.focusMapMode)}) {
    SCOPED_TRACE(mode);
    vrm::CBuffer* plane = planes_.Get();
    ASSERT_NE(plane, nullptr);
    auto* words = plane->Data<uint16_t>();
    for (size_t i = 0; i < kPlaneBytes / 2; ++i) {
      words[i] = static_cast<uint16_t>(random());
    }
    vrm::CBuffer* meta = metas_.Get(vrm::kNoWait);
    ASSERT_NE(meta, nullptr);
    sMetaData m = Metadata(0, 100);
    m.pdaf.shiftMapPresent = 0;
    m.pdaf.focusMap = 1;
    m.afeProc.verticalMode = mode;
    const sCIspRect window{static_cast<uint32_t>(d.sizeX / 4), static_cast<uint32_t>(d.sizeY / 4),
                           static_cast<uint32_t>(d.sizeX / 2), static_cast<uint32_t>(d.sizeY / 2)};
    m.afeProc.windowA = {window.x, window.y, window.width, window.height};
    m.afeProc.pdpCrop[0] = m.afeProc.windowA;
    std::memcpy(meta->Data(), &m, sizeof m);
    vrm::CBuffer* list[] = {meta, plane};
    ASSERT_EQ(harness_.Post(0, 0, 1, vrm::vrmMsg::Buffers(list)), 0);
    plane->Release();
    meta->Release();
    const CPDAFResult r = Result(0);
    PDAF::FocusMap map;
    std::memcpy(&map, r.focusMap, sizeof map);
    const Region region = RegionMessage(0);
    if (mode == 0) {
      EXPECT_EQ(map.valid, 0) << "the map waits for its mode";
      EXPECT_EQ(region.verticalMode, d.tuning.focusMapMode) << "and asks for it";
      continue;
    }
    ASSERT_EQ(map.valid, 1);
    EXPECT_EQ(map.sequence, m.pdaf.sequenceNumber);
    EXPECT_EQ(map.lensPosition, 100);
    EXPECT_GT(map.tilesAcross, 0);
    EXPECT_GT(map.subsetAcross, 0);
    EXPECT_GE(map.mapX, window.x);
    EXPECT_LE(map.mapX + map.mapWidth, window.x + window.width);
    EXPECT_EQ(region.verticalMode, d.tuning.focusMapMode);
  }
}

}  // namespace
}  // namespace irisk::testing
