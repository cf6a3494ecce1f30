// The debug overlay service: what it records from the producers, and what DisplayAll draws, with
// the ISP's clock running at 6 MHz on the kernel's clock under a system configurator.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/records/ltm_metadata.h"
#include "irisk/services/CMotionService.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/overlay_draw.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Tests that need no configurator or frame: the service stands alone on the rig, and the checks
// read back through Camera, History and the public fields what the setters stored.
class OverlayService : public testing::Test {
 protected:
  OverlayService() : overlay_(std::make_unique<COverlayService>("OverlayService", nullptr)) {}

  // Members are built in declaration order and destroyed in reverse, so the rig exists before the
  // service is made and outlives it. Keep it first.
  vrm::CNativeRig rig_;
  std::unique_ptr<COverlayService> overlay_;
};

TEST_F(OverlayService, RecordsTheExposureHistoryInItsRing) {
  sDebugOverlay_ae ae = {};
  ae.exposure = 0.25f;
  ae.gain = 0;  // no gain: its logarithm is the marker
  ae.average = 0x12345;
  // Neither 6 nor the largest 32-bit value is a camera. The check after the loop shows that a
  // refused index did not fall through to camera 0.
  for (uint32_t bad : {6u, 0xFFFFFFFFu}) {
    overlay_->setAEData(bad, ae);
  }
  EXPECT_EQ(overlay_->Camera(0)->ae.average, 0u);
  overlay_->setAEData(0, ae);
  EXPECT_EQ(overlay_->History(0), nullptr) << "recorded only with its flag";

  overlay_->setOverlayFlags(OVERLAY_FLAG_AE_HISTORY);
  overlay_->setAEData(0, ae);
  EXPECT_EQ(overlay_->HistoryIndex(0), 0);
  const sDebugOverlay_aeHistoryEntry& first = overlay_->History(0)[0];
  EXPECT_FLOAT_EQ(first.exposureLog2, -2.0f);
  EXPECT_FLOAT_EQ(first.gainLog2, kLog2OfNothing);
  EXPECT_EQ(first.average, 0x2345) << "sixteen bits of it";
  // The index is a running count and does not wrap: one entry put it at 0, and 120 more bring it
  // to 120. The slot is that count modulo 120, and log2(1) = 0 tells the new entry from the old
  // -2.
  for (int i = 0; i < 120; ++i) {
    ae.exposure = 1.0f;
    overlay_->setAEData(0, ae);
  }
  EXPECT_EQ(overlay_->HistoryIndex(0), 120);
  EXPECT_FLOAT_EQ(overlay_->History(0)[0].exposureLog2, 0.0f) << "the 121st is in slot 0 again";
  overlay_->purge();
  EXPECT_EQ(overlay_->HistoryIndex(0), -1);
  EXPECT_EQ(overlay_->History(0), nullptr);
}

TEST_F(OverlayService, MapsAndTablesAreKnownByTheAddressOfTheirName) {
  // Two named arrays are distinct objects, so their addresses must differ. Two equal string
  // literals could be merged by the compiler into one address, and the test would then prove
  // nothing.
  static const char kName[] = "map";
  static const char kSameText[] = "map";
  const uint8_t data[4] = {};
  EXPECT_EQ(overlay_->setMap(0, kName, data, 2, 2, 2, DEBUG_OVERLAY_GEN_U8, DEBUG_OVERLAY_MAP_GREY),
            0);
  // No test code set this flag: registering a map turns its drawing on.
  EXPECT_EQ(overlay_->overlayFlags, OVERLAY_FLAG_MAPS);
  EXPECT_EQ(overlay_->setMap(0, kName, data, 2, 1, 1, DEBUG_OVERLAY_GEN_U8, DEBUG_OVERLAY_MAP_GREY),
            0);
  EXPECT_EQ(overlay_->Camera(0)->registrations, 1) << "an update";
  EXPECT_EQ(overlay_->Camera(0)->maps[0].width, 1);
  EXPECT_EQ(
      overlay_->setMap(0, kSameText, data, 2, 2, 2, DEBUG_OVERLAY_GEN_U8, DEBUG_OVERLAY_MAP_GREY),
      0);
  EXPECT_EQ(overlay_->Camera(0)->registrations, 2) << "the same text elsewhere is another map";

  // Forty array elements give forty different addresses, which is all that counts for a name here.
  // They are static because the service may hold on to the pointers.
  static char names[40][4];
  // Starts at 2 for the two maps registered above, so 30 of the 40 calls succeed and the last 10
  // are refused, leaving 2 + 30 = 32.
  int stored = 2;
  for (int i = 0; i < 40; ++i) {
    stored += overlay_->setMap(0, names[i], data, 2, 2, 2, DEBUG_OVERLAY_GEN_U8,
                               DEBUG_OVERLAY_MAP_GREY) == 0;
  }
  EXPECT_EQ(stored, 32);
  EXPECT_EQ(overlay_->setLut(0, names[0], data, 4, DEBUG_OVERLAY_GEN_U8, DEBUG_OVERLAY_LUT_LINE, 0),
            0)
      << "tables have their own slots";
  EXPECT_EQ(overlay_->Camera(0)->registrations, 33) << "but count with the maps";
  EXPECT_EQ(overlay_->setLut(7, names[0], data, 4, DEBUG_OVERLAY_GEN_U8, DEBUG_OVERLAY_LUT_LINE, 0),
            -1);

  sLTMMetaDataBuffer* ltm = reinterpret_cast<sLTMMetaDataBuffer*>(1);  // kept, never read
  overlay_->setLTMData(1, ltm);
  // Null does not clear the stored buffer; the pointer from the call before stays in place.
  overlay_->setLTMData(1, nullptr);
  EXPECT_EQ(overlay_->Camera(1)->ltm, ltm);
}

TEST_F(OverlayService, SummarisesTheToneCurvesWhenAsked) {
  auto ltm = std::make_unique<sLTMMetaDataBuffer>();
  // The largest entry is 256 * 255 = 65280, which still fits in 16 bits. The sum is 255 * (256 *
  // 257 / 2) = 8388480, the figure expected in the log.
  for (unsigned i = 0; i < kLtmCurvePoints; ++i) {
    ltm->globalCurveTable[i] = static_cast<uint16_t>(i * 255);
  }
  // The curve is found through this address, here the buffer's own table. The mean curve's address
  // is left unset, and the last check of this test depends on that.
  ltm->globalCurveAddress = ltm->globalCurveTable;
  // Empties the log of whatever construction wrote, so that the next take holds the output of one
  // setLTMData call.
  vrm::CNativeRig::LogTake();
  overlay_->setLTMData(0, ltm.get());
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "") << "only with print flag bit 3";
  overlay_->printFlags = 1u << 3;
  overlay_->setLTMData(0, ltm.get());
  // A straight ramp: 70 % of its sum is reached at entry 216, half at 181, and the entries
  // visited in the signature's order are all 257 of them, whose XOR is 0.
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(
      log.find("globTC:lut:'AAABBBBBCCCCCDDDDDEEEEEFFFFFGGGGGGHHHHHIIIIIJJJJJKKKKKLLLLLMMMMMNNNN"
               "NOOOOOPPPPPPQQQQQRRRRRSSSSSTTTTTUUUUUVVVVVWWWWWXXXXXXYYYYYZZ'\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("globTC{sum=8388480, 70perc=216 70val=55080 median=181 sign=0000}\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("avgLTC"), std::string::npos) << "no average curve was given";
}

TEST_F(OverlayService, TheHorizonAsksOnlyWhenItsFlagIsSet) {
  // 5 is a marker that shows whether an output was written. With the flag set but no motion
  // service, gz becomes 1 while angle keeps the caller's value, so a caller has to initialise
  // angle before the call.
  float angle = 5, gz = 5;
  overlay_->getHorizon(&angle, &gz);
  EXPECT_EQ(angle, 5);
  EXPECT_EQ(gz, 5);
  overlay_->setOverlayFlags(OVERLAY_FLAG_HORIZON);
  overlay_->getHorizon(&angle, &gz);  // no motion service: no gravity
  EXPECT_EQ(angle, 5);
  EXPECT_EQ(gz, 1.0f);
}

TEST_F(OverlayService, AStrayInstanceClearsTheOneThatIsKnown) {
  // Construction makes the newest object the known instance, displacing the fixture's. Deleting it
  // leaves null and does not bring the fixture's service back, although that one is still alive.
  auto* stray = new COverlayService("OverlayService", nullptr);
  EXPECT_EQ(COverlayService::instance, stray);
  delete stray;
  EXPECT_EQ(COverlayService::instance, nullptr);
  EXPECT_EQ(COverlayService::GetOrCreate(), COverlayService::instance);
  // The fixture owns just the service it made itself, so the one obtained through GetOrCreate has
  // to be deleted here.
  delete COverlayService::instance;
}

// Drawing.

constexpr int32_t kW = 640, kH = 480;

// One picture with two descriptions of the same memory: buffer is what the service draws into, and
// Frame() is what the drawing primitives take. A test can therefore compare the service's output
// with an expected picture drawn by hand. The vectors must not be resized, since both descriptions
// hold their addresses.
struct CFrame {
  explicit CFrame(bool planar = true)
      : luma(kW * kH * (planar ? 1 : 2), 60),
        chroma(planar ? kW * kH / 2 : 0, 128),
        buffer(nullptr, false) {
    // For a packed frame the plane count passed to Assign is 1, so the second entry of each array
    // does not count.
    void* addresses[] = {luma.data(), chroma.data()};
    const uint64_t sizes[] = {luma.size(), chroma.size()};
    const uint64_t strides[] = {planar ? kW : 2u * kW, kW};
    buffer.Assign(0, planar ? 2 : 1, addresses, sizes, strides);
  }
  // An empty chroma vector is what marks the frame as packed. The result is returned by value but
  // points at this object's planes, so drawing into the temporary changes the picture.
  sOverlayFrame Frame() {
    sOverlayFrame frame;
    frame.luma = luma.data();
    frame.chroma = chroma.empty() ? nullptr : chroma.data();
    frame.width = kW;
    frame.height = kH;
    frame.stride = chroma.empty() ? 2 * kW : kW;
    frame.packed = chroma.empty();
    return frame;
  }
  bool operator==(const CFrame& other) const {
    return luma == other.luma && chroma == other.chroma;
  }
  // Compares with a newly built frame of the same layout, so the starting values 60 and 128 are
  // stated in the constructor alone.
  bool Untouched() const { return *this == CFrame(!chroma.empty()); }

  // The planes are declared before the buffer, which is therefore destroyed while the memory it
  // describes still exists.
  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;
  vrm::CBuffer buffer;
};

class OverlayDrawing : public testing::Test {
 protected:
  OverlayDrawing() {
    board_testing::CBootInfo::Set(6, {});
    configurator_ = std::make_unique<CSystemConfiguratorWexa>("SysConfigurator", nullptr, false);
    overlay_ = std::make_unique<COverlayService>("OverlayService", nullptr);
    vrm::os::TaskDelay(10);
  }
  // The service goes before the configurator it was created under. The rig and the register file
  // are plain members, so they are destroyed after this body has run.
  ~OverlayDrawing() override {
    overlay_.reset();
    configurator_.reset();
  }
  void Draw(CFrame& frame, uint64_t channel = 0) {
    overlay_->DisplayAll(channel, &frame.buffer, kW, kH, 0, 0, 0, 0);
  }

  board_testing::CRegisterFile registers_;
  vrm::CNativeRig rig_;
  std::unique_ptr<CSystemConfiguratorWexa> configurator_;
  std::unique_ptr<COverlayService> overlay_;
};

TEST_F(OverlayDrawing, ALineStandsInTheLayoutOfTheFrameHeight) {
  overlay_->Camera(2)->frameInterval = 0.04f;
  overlay_->setOverlayFlags(OVERLAY_FLAG_FPS);
  CFrame drawn;
  Draw(drawn, 2);
  // 480 rows: the unit is min(int(2.4 + 0.5), 480 / 72) = 2, the glyphs (480 + 120) / 240 = 2,
  // the first baseline 20 units down and the column 10 units in; colour 24 over its contrast.
  CFrame expected;
  const sOverlayYUV c24 = OverlayColour(24);
  // With a unit of 2 the column is 10 * 2 = 20 and the baseline 20 * 2 = 40; the rate in the text
  // is 1 / 0.04 = 25.
  drawString("FPS: Fr:0.040 s=25.00fps", 20, 40, expected.Frame(), c24, true, 2, c24.y + 128);
  EXPECT_TRUE(drawn == expected);

  CFrame packed(false);
  Draw(packed, 2);
  CFrame packedExpected(false);
  drawString("FPS: Fr:0.040 s=25.00fps", 20, 40, packedExpected.Frame(), c24, true, 2, c24.y + 128);
  EXPECT_TRUE(packed == packedExpected) << "a one-plane frame twice as wide in bytes is packed";

  // The suspend flag wins over any element whose flag is also set.
  overlay_->setOverlayFlags(OVERLAY_FLAG_FPS | OVERLAY_FLAG_SUSPEND);
  CFrame suspended;
  Draw(suspended, 2);
  EXPECT_TRUE(suspended.Untouched());
  CFrame bad;
  overlay_->DisplayAll(6, &bad.buffer, kW, kH, 0, 0, 0, 0);
  EXPECT_TRUE(bad.Untouched());
}

TEST_F(OverlayDrawing, TheTimedMessageEndsAfterItsDuration) {
  overlay_->setOverlayFlags(OVERLAY_FLAG_MESSAGE);
  overlay_->MessageSet("hello", 100);
  CFrame shown;
  Draw(shown);
  CFrame expected;
  const sOverlayYUV c9 = OverlayColour(9);
  drawString("hello", 20, 40, expected.Frame(), c9, true, 2, c9.y + 128);
  EXPECT_TRUE(shown == expected);

  vrm::os::TaskDelay(150);
  CFrame gone;
  Draw(gone);
  EXPECT_TRUE(gone.Untouched());
  EXPECT_EQ(overlay_->messageTime, 0u);
}

TEST_F(OverlayDrawing, AMapIsDrawnWhileItsProducerUpdatesItAndFreedAfterFiveSeconds) {
  static const char kName[] = "grid";
  static uint8_t cells[4 * 3];
  for (int i = 0; i < 12; ++i) {
    // Cell (row, column) holds (4 * row + column) * 20, which gives each cell its own value: 20
    // for (0, 1) and 220 for the last, (2, 3).
    cells[i] = static_cast<uint8_t>(i * 20);
  }
  ASSERT_EQ(
      overlay_->setMap(1, kName, cells, 4, 4, 3, DEBUG_OVERLAY_GEN_U8, DEBUG_OVERLAY_MAP_COLOUR),
      0);
  CFrame drawn;
  Draw(drawn, 1);
  EXPECT_FALSE(drawn.Untouched()) << "only the map's flag is set, and it is drawn";
  // Cell (0, 1) of the colour map is the jet colour of 20 wherever it lands: find it.
  const sOverlayYUV jet20 = MapByteColour(20);
  int cellPixels = 0;
  for (uint8_t v : drawn.luma) {
    cellPixels += v == jet20.y;
  }
  EXPECT_GT(cellPixels, 100);
  // 480 rows: boxes grow from 88 to 256 pixels while they fit, so the 4 x 3 map's cells are 85
  // pixels square, from a tenth of the width in and a tenth of the height down.
  EXPECT_EQ(drawn.luma[50 * kW + 64], MapByteColour(0).y);
  // The map starts at column 64 and row 48. Column 150 is 86 pixels in, just past the first
  // 85-pixel cell; the next check uses row 2, column 3, the cell with 220.
  EXPECT_EQ(drawn.luma[50 * kW + 150], jet20.y);
  EXPECT_EQ(drawn.luma[(48 + 2 * 85 + 1) * kW + 64 + 3 * 85 + 1], MapByteColour(220).y);
  // Chroma has half the rows, so luma row 50 is chroma row 25. The column is even, which makes
  // this byte U and not V.
  EXPECT_EQ(drawn.chroma[(50 / 2) * kW + 150], jet20.u);
  EXPECT_EQ(drawn.luma[50 * kW + 64 + 4 * 85 + 2], 60) << "right of the map";
  EXPECT_EQ(drawn.luma[(48 + 3 * 85 + 2) * kW + 100], 60) << "below it, above its name";

  vrm::os::TaskDelay(5100);
  CFrame stale;
  Draw(stale, 1);
  EXPECT_TRUE(stale.Untouched());
  EXPECT_EQ(overlay_->Camera(1)->maps[0].data, nullptr) << "the slot is free again";
  EXPECT_EQ(overlay_->Camera(1)->registrations, 0);
}

// A producer that stamps its map after the drawing took the time (it runs on its own task) has
// the freshest map of all: it is drawn and kept, not taken for one five seconds old.
TEST_F(OverlayDrawing, AMapStampedAfterTheDrawingTookTheTimeIsFresh) {
  static const char kName[] = "late";
  static uint8_t cells[2 * 2] = {10, 60, 110, 160};
  ASSERT_EQ(
      overlay_->setMap(1, kName, cells, 2, 2, 2, DEBUG_OVERLAY_GEN_U8, DEBUG_OVERLAY_MAP_COLOUR),
      0);
  // At 6 MHz, 1000 ticks are about 167 microseconds ahead. An age computed by plain unsigned
  // subtraction would wrap to a huge number here and make the map look stale.
  overlay_->Camera(1)->maps[0].timeStamp = IspTimeCodeGet() + 1000;
  CFrame drawn;
  Draw(drawn, 1);
  EXPECT_FALSE(drawn.Untouched());
  EXPECT_EQ(overlay_->Camera(1)->maps[0].data, cells) << "the slot is kept";
  EXPECT_EQ(overlay_->Camera(1)->registrations, 1);
}

TEST_F(OverlayDrawing, TheHorizonSnapsToLevelOrFollowsGravity) {
  // The overlay is not handed this service, yet the drawing finds it, so it has to exist before
  // the first Draw.
  CMotionService motion("motion", nullptr, 64, 4);
  // Gravity is tilted by the given angle in the x-y plane, with a small z part. The times must
  // rise from call to call for the later sample to be the latest. A failed ASSERT leaves this
  // lambda alone, not the test.
  auto gravityAt = [&](float angle, uint64_t time) {
    sMotionDataMeta sample{};
    sample.ispTime = time;
    sample.kind = kMotionSampleConverted;
    sample.gravity = {std::cos(angle), std::sin(angle), 0.1f};
    ASSERT_EQ(motion.AddMotionData(&sample), 0);
  };
  overlay_->setOverlayFlags(OVERLAY_FLAG_HORIZON);
  // 0.0012 rad is about 0.07 degrees, inside the 0.1 degree within which the horizon snaps to
  // level.
  gravityAt(0.0012f, 100);
  CFrame level;
  Draw(level);
  // Within 0.1 degree of level: two bands 8 rows thick at a third and two thirds, colour 36.
  CFrame bands;
  fillRect(0, kH / 3, kW, 8, bands.Frame(), OverlayColour(36), true);
  fillRect(0, 2 * kH / 3, kW, 8, bands.Frame(), OverlayColour(36), true);
  EXPECT_TRUE(level == bands);

  gravityAt(0.3f, 200);
  CFrame tilted;
  Draw(tilted);
  // Two lines through the frame's thirds at 0.3 rad, in colour 17: the row of the line at the
  // frame's left edge rises by tan(0.3) of the half width from its third.
  const uint8_t y17 = OverlayColour(17).y;
  // tan(0.3) * 320 is 98.99, cut to 98, so the upper line is expected near row 160 + 98 = 258.
  const int32_t expectedRow = kH / 3 + static_cast<int32_t>(std::tan(0.3) * kW / 2);
  // Searching from the top finds the upper of the two lines first. If no pixel matches, row stays
  // -1 and the comparison fails.
  int32_t row = -1;
  for (int32_t r = 0; r < kH && row < 0; ++r) {
    if (tilted.luma[r * kW + 2] == y17) {
      row = r;
    }
  }
  EXPECT_NEAR(row, expectedRow, 3);
}

TEST_F(OverlayDrawing, HybridFocusRegionsAreDrawnOnTheirOwnCameraWithoutOffsets) {
  sDebugOverlay_hybridAF af = {};
  af.channel = 1;
  af.drawPrimary = 1;
  for (uint32_t i = 0; i < kHybridAfRegions; ++i) {
    af.primaryRoi[i] = {0.05f * i, 0.1f, 0.04f, 0.2f};
  }
  overlay_->setHybridAFData(1, af);
  overlay_->setOverlayFlags(OVERLAY_FLAG_HYBRID_AF);
  CFrame other;
  Draw(other, 0);
  EXPECT_TRUE(other.Untouched()) << "camera 1's regions on camera 0's frame";
  CFrame drawn;
  // The 30 and 20 are offsets that must leave the regions where they are: the expected boxes are
  // drawn without them.
  overlay_->DisplayAll(1, &drawn.buffer, kW, kH, 0, 30, 20, 0);
  CFrame expected;
  for (uint32_t i = 0; i < 15; ++i) {  // the sixteenth only with the third mode
    drawWholeRect({0.05f * i, 0.1f, 0.04f, 0.2f}, expected.Frame(), _eColor{8}, true);
  }
  EXPECT_TRUE(drawn == expected);
}

TEST_F(OverlayDrawing, AHistoryTableWithANegativeCursorIsLeftOut) {
  static const char kName[] = "hist";
  static const uint16_t values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The negative cursor is accepted at registration, which returns 0; it is the drawing that
  // leaves the table out.
  ASSERT_EQ(
      overlay_->setLut(0, kName, values, 8, DEBUG_OVERLAY_GEN_U16, DEBUG_OVERLAY_LUT_HISTORY, -3),
      0);
  CFrame drawn;
  Draw(drawn);
  EXPECT_TRUE(drawn.Untouched());
  ASSERT_EQ(
      overlay_->setLut(0, kName, values, 8, DEBUG_OVERLAY_GEN_U16, DEBUG_OVERLAY_LUT_HISTORY, 3),
      0);
  // The same frame can be used again because the first Draw left it untouched. The second setLut
  // has the same name address, so it updates slot 0, whose peak becomes the largest value, 8.
  Draw(drawn);
  EXPECT_FALSE(drawn.Untouched());
  EXPECT_FLOAT_EQ(overlay_->Camera(0)->luts[0].peak, 8.0f);
}

}  // namespace
}  // namespace irisk

namespace irisk {
namespace {

// Every element at once, with data that runs to the frame's edges, into planes with guard bytes
// on either side: nothing may be written outside the frame's own bytes.
TEST_F(OverlayDrawing, EveryElementStaysInsideItsFrame) {
  // 4096 bytes are about six rows of 640, so a write that lands further out than that would not be
  // noticed by the guards.
  constexpr size_t kGuard = 4096;
  // The second height is less than one 85-pixel map cell of the 480-row layout, which puts the
  // elements under pressure at the bottom edge.
  for (const int32_t height : {480, 64}) {
    std::vector<uint8_t> luma(kGuard + kW * height + kGuard, 0xA5);
    std::vector<uint8_t> chroma(kGuard + kW * height / 2 + kGuard, 0xA5);
    vrm::CBuffer buffer(nullptr, false);
    void* addresses[] = {luma.data() + kGuard, chroma.data() + kGuard};
    const uint64_t sizes[] = {uint64_t{kW} * height, uint64_t{kW} * height / 2};
    const uint64_t strides[] = {kW, kW};
    buffer.Assign(0, 2, addresses, sizes, strides);

    sDebugOverlay_camera& camera = *overlay_->Camera(0);
    camera.frameInterval = 1 / 30.0f;
    camera.ae = {};
    camera.ae.validTime = 1;
    camera.ae.exposure = 0.01f;
    camera.ae.gain = 4;
    camera.ae.sifrExposure = 0.001f;
    camera.ae.sifrGain = 2;
    camera.icExposure = 0.02f;
    camera.icGain = 1;
    camera.hrGainDown = 0.5f;
    camera.wb.rScale = 1.5f;
    camera.afDistance = 1;
    // Static, because the camera record keeps bare pointers to these arrays. It also zeroes them,
    // so the global histogram has a single filled bin.
    static float local[48 * 64], global[256];
    for (int i = 0; i < 48 * 64; ++i) {
      local[i] = static_cast<float>(i % 64);
    }
    global[10] = 5;
    camera.localHistograms = local;
    camera.globalHistogram = global;
    auto ltm = std::make_unique<sLTMMetaDataBuffer>();
    for (unsigned i = 0; i < kLtmCurvePoints; ++i) {
      ltm->globalCurveTable[i] = ltm->globalCurveEncodedTable[i] = static_cast<uint16_t>(i * 255);
    }
    ltm->globalCurveAddress = ltm->globalCurveTable;
    ltm->globalCurveEncodedAddress = ltm->globalCurveEncodedTable;
    ltm->meanCurveAddress = ltm->meanCurveTable;
    ltm->localTableAddress = ltm->localTable;
    ltm->rowPitchBytes = 1088;
    ltm->gridColumns = 8;
    ltm->gridRows = 6;
    overlay_->setLTMData(0, ltm.get());
    sDebugOverlay_hybridAF af = {};
    af.valid = 1;
    af.drawPrimary = af.drawSecondary = af.drawDetails = af.drawLabels = 1;
    af.roiSetSelect = 1;
    af.subWindowCount = 40;
    for (uint32_t i = 0; i < kHybridAfRegions; ++i) {
      // Each region runs to 0.9 + 0.2 = 1.1, past the right and bottom edges. The values below go
      // out of range too: a sub-window at 1.5, and sources and colours that start at -20 and -10.
      af.primaryRoi[i] = af.secondaryRoi[i] = {0.9f, 0.9f, 0.2f, 0.2f};
      af.subWindowU[i] = 1.5f;
      af.roiSource[i] = static_cast<int8_t>(i * 7 - 20);
      af.roiColour[i] = static_cast<int32_t>(i * 5) - 10;
    }
    overlay_->setHybridAFData(0, af);
    static const char* const kNames[] = {"u8",  "u16", "u32", "s8", "s16",
                                         "s32", "f32", "f64", "rgb"};
    static double cells[64 * 3];
    for (int i = 0; i < 64 * 3; ++i) {
      // Values run from -40 to 258, beyond both ends of a byte. Producers declare these doubles as
      // nine different types, so for most of them the same bytes read as unrelated numbers.
      cells[i] = (i * 37) % 300 - 40;
    }
    for (uint32_t type = 0; type <= DEBUG_OVERLAY_GEN_RGB_F32; ++type) {
      // The remainders spread the types over the modes, so one drawing covers many combinations.
      // Tables stop at F64; the RGB type is registered as a map alone.
      overlay_->setMap(0, kNames[type], cells, 24, 8, 8, static_cast<eDebugOverlay_genType>(type),
                       static_cast<eDebugOverlay_mapMode>(type % 7));
      if (type <= DEBUG_OVERLAY_GEN_F64) {
        overlay_->setLut(0, kNames[type], cells, 40, static_cast<eDebugOverlay_genType>(type),
                         static_cast<eDebugOverlay_lutMode>(type % 5), 30);
      }
    }
    overlay_->setOverlayFlags(0x7FFFFFFF);
    overlay_->MessageSet("a message that is far too long to fit on one line of this frame", 1000);
    // Works on a copy, as setAEData is given the record while camera refers to the service's own
    // state. 130 entries overrun the 120-slot ring, so the drawn history has wrapped.
    sDebugOverlay_ae ae = camera.ae;
    for (int i = 0; i < 130; ++i) {
      ae.average = i * 3;
      overlay_->setAEData(0, ae);
    }
    overlay_->DisplayAll(0, &buffer, kW, height, 0, 0, 0, 0);
    for (size_t i = 0; i < kGuard; ++i) {
      ASSERT_EQ(luma[i], 0xA5);
      ASSERT_EQ(luma[luma.size() - 1 - i], 0xA5);
      ASSERT_EQ(chroma[i], 0xA5);
      ASSERT_EQ(chroma[chroma.size() - 1 - i], 0xA5);
    }
    if (height == 480) {
      FILE* file = std::fopen((testing::TempDir() + "overlay_everything.pgm").c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fprintf(file, "P5\n%d %d\n255\n", kW, height);
      std::fwrite(luma.data() + kGuard, 1, kW * height, file);
      std::fclose(file);
    }
    // Runs while ltm and the buffer of this round still exist, and gives the next height an empty
    // exposure history.
    overlay_->purge();
  }
}

}  // namespace
}  // namespace irisk
