// The face-driven AF window: faces from the region-of-interest service at the frame's time move
// the face's AF window, with hysteresis on the face's size.

#include <tuple>

#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "irisk/stats/tests/fe_stat_rig.h"

namespace irisk::testing_stats {
namespace {

constexpr uint16_t kFaceWindow = 5;

class FEStatFaces : public CStatsRig {
 protected:
  FEStatFaces() {
    // A 1000 x 1000 sensor: a face's pixels are its thousandths.
    sProcWindowRect crops[kProcWindowCrops] = {};
    sProcWindowSize sizes[kProcWindowSizes] = {};
    sizes[PROC_WINDOW_SIZE_SENSOR] = {1000, 1000};
    windows_.ProcWindowSet(0, 0, crops, sizes, false, 0, 1u << PROC_WINDOW_SIZE_SENSOR, {}, {},
                           false, false, false, false);
    EXPECT_EQ(filter_->InputSizeConfig(1000, 1000), 0);
    const sBTRect window{400, 400, 200, 200};
    EXPECT_EQ(filter_->AFWindowSet(kFaceWindow, &window, true), 0);
    EXPECT_EQ(filter_->AF4FDWindowSet(kFaceWindow, 4096, true), 0);
    EXPECT_EQ(filter_->AF4FDEnableSet(true, true), 0);
    EXPECT_EQ(filter_->CropScaleWindowSet(1000, 1000, &window, true), 0);
    StatsPoolMake(1);
  }

  /// A frame at time `time` with a face of `width` x 4 thousandths there; whether the frame's
  /// face AF window holds the face.
  bool FaceFrame(uint64_t time, uint16_t width) {
    _sROIInfoNode& node = *node_;
    node = {};
    node.channel = 0;
    node.timeStamp = time;
    node.itemCount = 1;
    node.selectedItem = 0;
    node.items[0].rect = {0.1f, 0.1f, width / 1000.0f, 0.004f};
    EXPECT_EQ(roi_.AddROI(ROI_INDEX_FD, &node), 0);
    FramePost({.width = 1000, .height = 1000}, [&](sMetaData* m) {
      m->timestamp = time;
      m->stats.captureModeWord = 1;
    });
    return filter_->Header().faceAfWindowSize != 0;
  }

  CROIService roi_{"ROI", nullptr, 0, 0};
  CProcWindowService windows_{"Windows", nullptr, 6};
  std::unique_ptr<_sROIInfoNode> node_ = std::make_unique<_sROIInfoNode>();
};

// In capture mode 1 the face takes the window from a diagonal of 614 and lets it go at 582; in
// between it keeps what it had.
TEST_F(FEStatFaces, TheFaceWindowFollowsAFaceWithHysteresis) {
  struct sCase {
    uint16_t width;  // on 4-pixel steps; the face is 4 high, so its diagonal is just above it
    bool held;
  };
  uint64_t time = 1000;
  for (const sCase c : {sCase{600, false}, sCase{616, true}, sCase{600, true}, sCase{580, false},
                        sCase{600, false}}) {
    time += 1000;
    EXPECT_EQ(FaceFrame(time, c.width), c.held) << c.width;
    // The face's window lies on the face, or back where the host set it.
    sBTRect window{};
    ASSERT_EQ(filter_->AFWindowGet(kFaceWindow, &window), 0);
    EXPECT_EQ(window.x, c.held ? 100u : 400u) << c.width;
  }
  EXPECT_TRUE(AllReturned());
}

// The face's AWB windows: 40 and 60 per cent of the face, centred on it, programmed from the frame
// after the face was seen and only with a pre-ISP crop; without a face they are off.
TEST_F(FEStatFaces, TheFacesAWBWindowsNeedAPreISPCrop) {
  const auto face = [&](uint64_t time) {
    _sROIInfoNode& node = *node_;
    node = {};
    node.timeStamp = time;
    node.itemCount = 1;
    node.selectedItem = 0;
    node.items[0].rect = {0.2f, 0.2f, 0.4f, 0.4f};  // 400 pixels, centred at 400
    EXPECT_EQ(roi_.AddROI(ROI_INDEX_FD, &node), 0);
    FramePost({.width = 1000, .height = 1000}, [&](sMetaData* m) { m->timestamp = time; });
  };
  const auto window = [&](int index) {
    sBTRect rect{};
    EXPECT_EQ(filter_->AWBWindowGet(index, &rect), 0);
    return std::make_tuple(rect.x, rect.y, rect.width, rect.height,
                           driver_.IsAWBAEWindowEnable(static_cast<uint16_t>(index)));
  };
  FramePost({.width = 1000, .height = 1000});  // no face yet
  EXPECT_EQ(window(2), std::make_tuple(0u, 0u, 100u, 100u, false));
  face(2000);
  face(3000);
  EXPECT_EQ(window(2), std::make_tuple(0u, 0u, 100u, 100u, false));  // no crop: left alone
  filter_->PreISPCropSet({0, 0, 1000, 800});
  face(4000);
  EXPECT_EQ(window(2), std::make_tuple(320u, 320u, 160u, 160u, true));
  EXPECT_EQ(window(3), std::make_tuple(280u, 280u, 240u, 240u, true));
  EXPECT_EQ(filter_->Header().awbWindowSize[2], 160u << 16 | 160);
  EXPECT_TRUE(AllReturned());
}

}  // namespace
}  // namespace irisk::testing_stats
