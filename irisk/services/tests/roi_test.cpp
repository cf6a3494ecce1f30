// The region-of-interest service: its rings by time code, what it refuses of the detectors'
// records, and what it draws, judged against the same rectangles drawn by the primitives alone.
// The ISP's time code runs at 6 MHz on the kernel's clock through the board's register file, under
// a system configurator, so that records grow stale as the clock moves.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/services/CROIService.h"
#include "irisk/services/overlay_draw.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Exercises the region-of-interest service through two fixtures. The first builds the service on a
// bare rig and feeds it records with hand-picked time codes, so ring indices and refusals can be
// worked out on paper. The second adds a register file and a configurator, so that time codes come
// from a running clock and age matters. Its tests draw once through the service and once through
// the drawing primitives into two equal grey frames, then compare the bytes; a frame that must
// stay blank is compared with a fresh one.
constexpr uint32_t kTicksPerMs = 6000;

// Clears the whole record first, so that counts, flags and rectangles that a test does not set are
// zero. The owner is the channel itself, which lets the record pass the owner check of GetByIndex.
_sROIInfoNode Record(uint32_t channel, uint64_t timeStamp) {
  _sROIInfoNode node;
  std::memset(&node, 0, sizeof(node));
  node.channel = channel;
  node.ownerChannel = channel;
  node.timeStamp = timeStamp;
  return node;
}

class ROIService : public testing::Test {
 protected:
  ROIService() : roi_(std::make_unique<CROIService>("ROI", nullptr, 35, 5)) {}

  // Returns AddROI's own answer: 0 when the record is taken, -1 when it is refused.
  int Add(_eROIIndex kind, uint32_t channel, uint64_t timeStamp) {
    const _sROIInfoNode node = Record(channel, timeStamp);
    return roi_->AddROI(kind, &node);
  }

  // Declared before the service, so the rig is made first and outlives it.
  vrm::CNativeRig rig_;
  std::unique_ptr<CROIService> roi_;
};

TEST_F(ROIService, RefusesRecordsThatAreNotNewerOrNotForOneOfItsChannels) {
  EXPECT_EQ(CROIService::instance, roi_.get());
  EXPECT_EQ(Add(ROI_INDEX_FD, 2, 100), 0);
  EXPECT_EQ(Add(ROI_INDEX_FD, 2, 100), -1) << "the same time code";
  EXPECT_EQ(Add(ROI_INDEX_FD, 2, 99), -1);
  EXPECT_EQ(Add(ROI_INDEX_FD, 3, 50), 0) << "each channel has its ring";
  EXPECT_EQ(Add(ROI_INDEX_FACE_META, 2, 50), 0) << "and each kind";
  EXPECT_EQ(Add(ROI_INDEX_FD, 6, 200), -1) << "a channel past the last";
  // The largest unsigned number would pass a signed upper-bound test as -1, so it is tried as well
  // as 6.
  EXPECT_EQ(Add(ROI_INDEX_FD, 0xFFFFFFFF, 200), -1);

  uint64_t lower = 0, upper = 0;
  bool extrapolate = false;
  // Time code 0 asks for the newest record. Finding 100 there shows that the refused 99 did not
  // take its place.
  ASSERT_EQ(roi_->GetIndexByTs(ROI_INDEX_FD, 0, lower, upper, extrapolate, 2), 0);
  _sROIInfoNode out;
  ASSERT_EQ(roi_->GetByIndex(ROI_INDEX_FD, lower, &out, 2, true), 0);
  EXPECT_EQ(out.timeStamp, 100u);
  // A record that another channel produced is refused only when the caller asks.
  _sROIInfoNode foreign = Record(4, 500);
  foreign.ownerChannel = 1;
  ASSERT_EQ(roi_->AddROI(ROI_INDEX_0, &foreign), 0);
  EXPECT_EQ(roi_->GetByIndex(ROI_INDEX_0, 0, &out, 4, true), -1);
  EXPECT_EQ(roi_->GetByIndex(ROI_INDEX_0, 0, &out, 4, false), 0);
}

TEST_F(ROIService, ReadsTheNewestTwentyNineOfFortyAndBracketsTimeCodes) {
  // Record i carries the time 1000 + 10 * i, so index 11 is 1110 and index 39 is 1390. Of the 40
  // added, indices 11 to 39 can still be read, which makes 29.
  for (uint64_t i = 0; i < 40; ++i) {
    ASSERT_EQ(Add(ROI_INDEX_FD, 1, 1000 + 10 * i), 0);
  }
  _sROIInfoNode out;
  EXPECT_EQ(roi_->GetByIndex(ROI_INDEX_FD, 10, &out, 1, false), -1) << "gone";
  EXPECT_EQ(roi_->GetByIndex(ROI_INDEX_FD, 11, &out, 1, false), 0);
  EXPECT_EQ(out.timeStamp, 1110u);
  EXPECT_EQ(roi_->GetByIndex(ROI_INDEX_FD, 40, &out, 1, false), -1) << "not yet there";

  // The last three fields are compared only when the result is 0; in the refused rows they are
  // filler.
  struct sCase {
    uint64_t timeStamp;
    bool extrapolate;
    int result;
    uint64_t lower, upper;
    bool extrapolated;
  };
  // 1255 lies between record 25 at 1250 and record 26 at 1260, hence the pair 25, 26, while an
  // exact hit gives the same index twice. In the extrapolated row lower is the newest record and
  // upper is 0, so upper is no neighbour there.
  const sCase cases[] = {
      {0, false, 0, 39, 39, false},     // the newest
      {1110, false, 0, 11, 11, false},  // the oldest readable, exactly
      {1390, false, 0, 39, 39, false},  // the newest, exactly
      {1255, false, 0, 25, 26, false},  // between two
      {1250, false, 0, 25, 25, false},  // a hit found by halving
      {1100, true, -1, 0, 0, true},     // older than every readable record
      {1500, false, -1, 0, 0, false},   // newer than all
      {1500, true, 0, 39, 0, true},     // ... unless extrapolation is allowed
  };
  for (const sCase& c : cases) {
    uint64_t lower = 0, upper = 0;
    // GetIndexByTs takes this flag as permission and hands it back as an answer, so the call gets
    // a copy of the case's value.
    bool extrapolate = c.extrapolate;
    ASSERT_EQ(roi_->GetIndexByTs(ROI_INDEX_FD, c.timeStamp, lower, upper, extrapolate, 1), c.result)
        << c.timeStamp;
    if (c.result == 0) {
      EXPECT_EQ(lower, c.lower) << c.timeStamp;
      EXPECT_EQ(upper, c.upper) << c.timeStamp;
      EXPECT_EQ(extrapolate, c.extrapolated) << c.timeStamp;
    }
  }
}

TEST_F(ROIService, ALoneRecordAnswersItsOwnTimeAndExtrapolatesOnlyWhenAsked) {
  ASSERT_EQ(Add(ROI_INDEX_FD, 0, 500), 0);
  // Both start at 7, so the zeros expected below must have been written by the call.
  uint64_t lower = 7, upper = 7;
  bool extrapolate = false;
  ASSERT_EQ(roi_->GetIndexByTs(ROI_INDEX_FD, 500, lower, upper, extrapolate, 0), 0);
  EXPECT_EQ(lower, 0u);
  EXPECT_EQ(upper, 0u);
  EXPECT_EQ(roi_->GetIndexByTs(ROI_INDEX_FD, 600, lower, upper, extrapolate, 0), -1);
  extrapolate = true;
  ASSERT_EQ(roi_->GetIndexByTs(ROI_INDEX_FD, 600, lower, upper, extrapolate, 0), 0);
  EXPECT_TRUE(extrapolate);
  // The flag is still true from the call before, yet a time older than the record is refused:
  // extrapolation runs forward in time only.
  EXPECT_EQ(roi_->GetIndexByTs(ROI_INDEX_FD, 400, lower, upper, extrapolate, 0), -1);

  roi_->ResetROIByChannel(0);
  extrapolate = false;
  // Asking for the newest record fails too once the ring is empty.
  EXPECT_EQ(roi_->GetIndexByTs(ROI_INDEX_FD, 0, lower, upper, extrapolate, 0), -1);
  EXPECT_EQ(roi_->GetByIndex(ROI_INDEX_FD, 0, nullptr, 0, false), -1);
  EXPECT_EQ(Add(ROI_INDEX_FD, 0, 100), 0) << "an emptied ring takes an older time again";
}

TEST_F(ROIService, TheOverlayPropertySplitsItsWord) {
  // The low 20 bits, 0x00102, are the enable mask, the next four, 0xF, the filter, and the top
  // four, 0xA, the tag. The nibble between them, 3, turns the second rectangles on.
  roi_->DisplaySettingsSet(0xA3F00102);
  EXPECT_EQ(roi_->enableMask, 0x00102u);
  EXPECT_EQ(roi_->filterId, 0xFu);
  EXPECT_TRUE(roi_->showSecondaryRects);
  EXPECT_EQ(roi_->tag, 0xAu);
  // Setting bit 11 makes 0x00102 into 0x00902, and clearing bit 8 then leaves 0x00802. Bit 1
  // belongs to neither call and must survive both.
  roi_->DisplayEnable(DISPLAY_ID_KEYPOINTS, true);
  roi_->DisplayEnable(DISPLAY_ID_AF_WINDOWS, false);
  EXPECT_EQ(roi_->enableMask, 0x00802u);
  roi_->DisplaySettingsSet(0x00000000);
  EXPECT_FALSE(roi_->showSecondaryRects);
}

// Drawing, with the ISP's clock running.

constexpr int32_t kW = 64, kH = 48;

// A 64 by 48 picture: 3072 bytes of luma at 60 and 1536 of chroma at 128, which has half the rows
// at the same stride. The service draws through the buffer and the primitives through Frame(),
// both onto the same two vectors. The buffer is given their addresses, so the vectors must not be
// resized nor the object copied.
struct CFrameBuffer {
  CFrameBuffer() : luma(kW * kH, 60), chroma(kW * kH / 2, 128), buffer(nullptr, false) {
    void* addresses[] = {luma.data(), chroma.data()};
    const uint64_t sizes[] = {luma.size(), chroma.size()};
    const uint64_t strides[] = {kW, kW};
    buffer.Assign(0, 2, addresses, sizes, strides);
  }
  sOverlayFrame Frame() {
    sOverlayFrame frame;
    frame.luma = luma.data();
    frame.chroma = chroma.data();
    frame.width = kW;
    frame.height = kH;
    frame.stride = kW;
    return frame;
  }
  // Compares the pixels and leaves out the buffer, whose addresses differ from one object to the
  // next.
  bool operator==(const CFrameBuffer& other) const {
    return luma == other.luma && chroma == other.chroma;
  }
  bool Untouched() const { return *this == CFrameBuffer(); }

  std::vector<uint8_t> luma;
  std::vector<uint8_t> chroma;
  vrm::CBuffer buffer;
};

class ROIDrawing : public testing::Test {
 protected:
  ROIDrawing() {
    board_testing::CBootInfo::Set(6, {});
    configurator_ = std::make_unique<CSystemConfiguratorWexa>("SysConfigurator", nullptr, false);
    roi_ = std::make_unique<CROIService>("ROI", nullptr, 0, 0);
    // Lets the clock move on before a test takes its first time code.
    vrm::os::TaskDelay(10);
  }
  // Takes the service away before the configurator, the reverse of their making, while the rig and
  // the register file still stand.
  ~ROIDrawing() override {
    roi_.reset();
    configurator_.reset();
  }

  board_testing::CRegisterFile registers_;
  vrm::CNativeRig rig_;
  std::unique_ptr<CSystemConfiguratorWexa> configurator_;
  std::unique_ptr<CROIService> roi_;
};

TEST_F(ROIDrawing, TheLatestFacesAreDrawnWhileFreshAndNotAfterASecond) {
  // 6000 ticks at 6 MHz are 1000 microseconds; the bound leaves room for rounding in the
  // conversion.
  ASSERT_GT(ClockToMicroSecondConvert(6000), 990u) << "a time code of 6 MHz";
  _sROIInfoNode node = Record(3, IspTimeCodeGet());
  node.layout = 1;
  node.itemCount = 40;  // more than the record holds: only its sixteen are read
  node.items[0].rect = {0.1f, 0.1f, 0.3f, 0.3f};
  node.items[0].colour = 4;
  node.items[0].secondaryRect[1] = {0.5f, 0.5f, 0.2f, 0.2f};
  node.items[0].secondaryColour = 2;
  node.items[0].showSecondary = 1;
  // This item has a proper rectangle but is absent from the expected picture, so its score alone
  // must keep it out.
  node.items[1].rect = {0.6f, 0.1f, 0.2f, 0.2f};
  node.items[1].score = -300.0f;  // hidden
  // A count far past the array must be cut to what the record holds, or the drawing would read
  // beyond it.
  node.extraCount = 0xFFFFFFFF;
  node.extras[0].rect[1] = {0.05f, 0.7f, 0.2f, 0.2f};
  node.extras[0].showSecondary = 1;
  node.extras[0].colour = 5;
  ASSERT_EQ(roi_->AddROI(ROI_INDEX_FD, &node), 0);

  CFrameBuffer drawn;
  roi_->DrawLatestRect(ROI_INDEX_FD, &drawn.buffer, kW, kH, 3, 0, 0, 0, 0);
  EXPECT_TRUE(drawn.Untouched()) << "kind 1 is not enabled";
  roi_->DisplaySettingsSet(0x01000002);  // kind 1, with the second rectangles
  // The last argument is the tag. The word just set has 0 in its top nibble, so a call with 1
  // draws nothing and the next one, with 0, draws.
  roi_->DrawLatestRect(ROI_INDEX_FD, &drawn.buffer, kW, kH, 3, 0, 0, 0, 1);
  EXPECT_TRUE(drawn.Untouched()) << "another tag";
  roi_->DrawLatestRect(ROI_INDEX_FD, &drawn.buffer, kW, kH, 3, 0, 0, 0, 0);

  CFrameBuffer expected;
  const sOverlayFrame frame = expected.Frame();
  drawWholeRect({0.1f, 0.1f, 0.3f, 0.3f}, frame, _eColor{4}, true);
  drawWholeRect({0.5f, 0.5f, 0.2f, 0.2f}, frame, _eColor{2}, true);
  drawWholeRect({0.05f, 0.7f, 0.2f, 0.2f}, frame, _eColor{5}, true);
  EXPECT_TRUE(drawn == expected);

  // One millisecond past the limit. The record and the settings are unchanged, so age alone leaves
  // the frame blank.
  vrm::os::TaskDelay(1001);
  CFrameBuffer stale;
  roi_->DrawLatestRect(ROI_INDEX_FD, &stale.buffer, kW, kH, 3, 0, 0, 0, 0);
  EXPECT_TRUE(stale.Untouched());
}

TEST_F(ROIDrawing, DisplayNodesDrawTheirSizedItemsForASecond) {
  sROIDisplayNode node = {};
  node.timeStamp = IspTimeCodeGet();
  node.count = 3;
  node.items[0] = {0.1f, 0.1f, 0.2f, 0.2f, 3};
  node.items[1] = {0.5f, 0.5f, 0.0f, 0.2f, 3};  // no width: left out
  node.items[2] = {0.5f, 0.4f, 0.3f, 0.3f, 9};
  roi_->DisplaySetNode(1, DISPLAY_ID_FOCUS_ROI, node);
  roi_->DisplayEnable(DISPLAY_ID_FOCUS_ROI, true);

  CFrameBuffer drawn;
  roi_->DisplayAll(1, &drawn.buffer, kW, kH, 0, 0, 0, 0);
  CFrameBuffer expected;
  drawWholeRect({0.1f, 0.1f, 0.2f, 0.2f}, expected.Frame(), _eColor{3}, true);
  drawWholeRect({0.5f, 0.4f, 0.3f, 0.3f}, expected.Frame(), _eColor{9}, true);
  EXPECT_TRUE(drawn == expected) << "saliency is off: the nodes alone";

  // The node is still fresh, so the mismatch between filter 2 here and 3 in the call is what stops
  // the drawing.
  roi_->filterId = 2;
  CFrameBuffer other;
  roi_->Display(DISPLAY_ID_FOCUS_ROI, 1, &other.buffer, kW, kH, 3, 0, 0, 0);
  EXPECT_TRUE(other.Untouched()) << "another filter's call";

  vrm::os::TaskDelay(1500);
  CFrameBuffer stale;
  roi_->Display(DISPLAY_ID_FOCUS_ROI, 1, &stale.buffer, kW, kH, 0, 0, 0, 0);
  EXPECT_TRUE(stale.Untouched()) << "1.5 s old";
}

TEST_F(ROIDrawing, TheSaliencyMapStaysInsideTheFrameAndItsCells) {
  auto node = std::make_unique<sROISaliencyNode>();
  std::memset(node.get(), 0, sizeof(*node));
  node->timeStamp = IspTimeCodeGet();
  node->boxCount = 1;
  node->boxes[0] = {0.25f, 0.25f, 0.5f, 0.5f};
  node->mapWidth = 4;
  node->mapHeight = 4;
  node->mapStride = 4;
  node->mapValid = 1;
  // The cells run 0, 16, 32 up to 240, all different, so a shifted or transposed map shows up in
  // the comparison.
  for (int i = 0; i < 16; ++i) {
    node->map[i] = static_cast<uint8_t>(i * 16);
  }
  roi_->SaliencySetNode(0, *node);
  // Scale nibble 0 (6 pixels a cell), a margin of 40 pixels, the bottom-right corner: the map's
  // corner lands at (64 - 24 - 40, 48 - 24 - 40) = (0, -16), partly above the frame.
  roi_->saliencySettings = uint64_t{2} << 32 | 40u << 8 | 1;
  CFrameBuffer drawn;
  roi_->SaliencyDisplay(0, &drawn.buffer, kW, kH, 0, 0, 0);

  CFrameBuffer expected;
  const sOverlayFrame frame = expected.Frame();
  drawWholeRect({0.25f, 0.25f, 0.5f, 0.5f}, frame, _eColor{1}, true);
  // Four cells of 6 pixels make 24 rows. Starting at -16, the first 16 are clipped and the last 8
  // are drawn at the top of the frame.
  drawMap(frame, 0, -16, node->map, 4, 4, 4, 6);
  // The box is drawn a second time, scaled into the map: it starts at 0.25 * 24 = 6 pixels across
  // and 6 - 16 = -10 down, and is 12 pixels square. Dividing by kW and kH turns this back into
  // fractions of the frame.
  drawWholeRect({(0.25f * 24 + 0) / kW, (0.25f * 24 - 16) / kH, 0.5f * 24 / kW, 0.5f * 24 / kH},
                frame, _eColor{1}, true);
  EXPECT_TRUE(drawn == expected);

  // Sizes that would read past the map's bytes are the detector's fault: nothing is drawn.
  node->mapWidth = 200;
  node->mapHeight = 100;
  node->mapStride = 200;
  roi_->SaliencySetNode(0, *node);
  CFrameBuffer refused;
  roi_->SaliencyDisplay(0, &refused.buffer, kW, kH, 0, 0, 0);
  // The box in this node is still valid, but it is not drawn either: bad map sizes refuse the node
  // whole.
  EXPECT_TRUE(refused.Untouched());

  // A limit of 1 asks for a frame at least nine times as tall as wide.
  node->mapWidth = 4;
  node->mapHeight = 4;
  node->mapStride = 4;
  roi_->SaliencySetNode(0, *node);
  // The map sizes are good again and the other settings stay, so only the limit can refuse this 64
  // by 48 frame.
  roi_->saliencySettings |= uint64_t{1} << 24;
  CFrameBuffer wide;
  roi_->SaliencyDisplay(0, &wide.buffer, kW, kH, 0, 0, 0);
  EXPECT_TRUE(wide.Untouched());
}

}  // namespace
}  // namespace irisk
