// The face-driven AF window: faces from the region-of-interest service at the frame's time move
// the face's AF window, with hysteresis on the face's size.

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

}  // namespace
}  // namespace irisk::testing_stats
