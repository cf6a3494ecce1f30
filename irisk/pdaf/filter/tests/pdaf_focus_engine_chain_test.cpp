// The focus-engine processing filter and the phase-detection filter in a row, as the flow binds
// them: a camera whose sensor description has phase-detection pixels gives the processing filter
// its frames, a unit programmed from that description writes the plane of the optics' two pupil
// images for the window it was given, and in every textured tile the phase-detection filter's
// correlation of that plane must ask for the lens move to the true focus. Between the processing
// filter's preparation of a frame and its completion, the algorithm control sets up the frame's
// raw scalers and leaves their phase-detection windows in the frame's focus-engine record: the
// phase-detection filter looks for its region inside the first of them.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/frontend/CAFEProcDrvWexa.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/raw/CISPRawScaleDrvWexa.h"
#include "irisk/engine/tests/isp_bench.h"
#include "irisk/pdaf/afeproc/CAFEProc.h"
#include "irisk/pdaf/afeproc/tests/afe_proc_units.h"
#include "irisk/pdaf/filter/tests/pdaf_filter_fixture.h"
#include "irisk/records/pdaf_isp.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "sim/devices/pdaf_optics/pdaf_optics.h"
#include "vrm/testing/CFilterHarness.h"

namespace irisk::testing {
namespace {

/// A focus-engine unit that, instead of moving registers, writes into the output buffer the plane
/// that the optics give for the window it is programmed with: one site a cell of the grid.
class COpticsUnit : public CAFEProcDrvWexa {
 public:
  explicit COpticsUnit(uint32_t instance) : CAFEProcDrvWexa("Unit", nullptr, instance, 0) {}
  int Setup(const PDAF::ISP::AFEProc& params, vrm::CBuffer* output, bool* outputReady,
            bool) override {
    std::memcpy(&programmed, params.afe.outputDescriptor, sizeof programmed);
    const uint32_t bytes = params.afe.outputBytes;
    *outputReady = bytes != 0 && output != nullptr && output->Size(0) >= bytes;
    if (!*outputReady || programmed.gridStep[0] == 0 || programmed.gridStep[1] == 0) {
      return 0;
    }
    const uint32_t across = (programmed.window[2] - programmed.window[0]) / programmed.gridStep[0];
    const uint32_t rows = (programmed.window[3] - programmed.window[1]) / programmed.gridStep[1];
    const sim::AfePlane plane =
        sim::RenderAfePlane(sim::RenderPupilImages(sim::PdafScene::Textured(21, 2000, 300, 8),
                                                   optics, across, rows, 3, 17),
                            kLag, 8);
    const size_t n = std::min<size_t>(plane.words.size() * 2, output->Size(0));
    std::memset(output->Data(), 0, output->Size(0));
    std::memcpy(output->Data(), plane.words.data(), n);
    return 0;
  }
  int Bypass(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  int SetFPXTables(const PDAF::ISP::FPX&) override { return 0; }

  static constexpr uint32_t kLag = 2;  // the primary and secondary rows of this sensor's pattern
  sim::PdafOptics optics{};
  PDAF::ISP::OutputDescriptor programmed{};
};

/// The algorithm control's raw-scaler set-up of a frame, on one raw scaler over a register image.
class CRawSetUp : public CAlgoControlWexa {
 public:
  CRawSetUp() : CAlgoControlWexa("AlgoCtrl", nullptr, 15, kAlgoControlQueueDepth, 2) {}
  using CAlgoControlWexa::FrameBegin;
  using CAlgoControlWexa::PDPSetup;
};

class PdafFocusEngineChain : public PdafFilter {
 protected:
  static constexpr uint64_t kOutputSizes[] = {2 << 20};

  void SetUp() override {
    PdafFilter::SetUp();
    CIspHWRegConfigWexa::Init(3, 3);
    image_ = std::make_unique<CIspHWRegConfigWexa>("Channel", nullptr, 0, 0);
    scaler_ = std::make_unique<CISPRawScaleDrvWexa>("RSCL0", nullptr, image_.get(), 24,
                                                    CISPRawScaleDrvWexa::kWindow0);
    algo_ = std::make_unique<CRawSetUp>();
    sAlgoControlChDescr& d = *algo_->DescriptorGet(0);
    d.params.rawPdpEn = 1;
    const PDAF::Sensor sensor = Camera0();
    std::memcpy(d.params.pdafSensor, &sensor, sizeof sensor);
    algo_->WexaChannelGet(0)->rscl[0] = scaler_.get();
    entryStorage_.assign(kEntryBytes, 0);
    CIspRTResourceManager::instance = &units_;
    processor_ = std::make_unique<CAFEProcWexa>("AFEProc00", nullptr, 10, 0);
    ASSERT_EQ(processor_->ConfigSensorSet(Camera0()), 0);
    processorPins_ = std::make_unique<vrm::CFilterHarness>(*processor_, 2, 1);
    processor_->BindBufferPool(0, &outputs_);
    vrm::os::TaskDelay(2);
    ASSERT_EQ(filter_.configure(0, Camera0()), 0);
    Result(0);
    ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropMaxWorkload, 128, vrm::kForever), 0);
    ASSERT_EQ(filter_.PropertyWrite(0, CPDAF::kPropCorrEnable, 1, vrm::kForever), 0);
  }
  void TearDown() override {
    processorPins_.reset();
    processor_.reset();
    CIspRTResourceManager::instance = nullptr;
    algo_.reset();
    scaler_.reset();
    image_.reset();
    CIspHWRegConfigWexa::Destroy();
    PdafFilter::TearDown();
  }

  /// The algorithm control's set-up of the frame whose metadata is `meta`, its raw scaler 0
  /// cropped to the whole 4000 x 3000 frame.
  void RawSetUp(vrm::CBuffer* meta) {
    auto* entry = reinterpret_cast<sEntry*>(entryStorage_.data());
    entry->bufferCount = 3;
    entry->buffers[kRequestSlotMetadata] = meta;
    algo_->FrameBegin(0, entry);
    algo_->WexaChannelGet(0)->stats.raw.mergeCrop[0] = {0, 0, 4000, 3000};
    EXPECT_EQ(algo_->PDPSetup(0, entry), 0);
    entry->buffers[kRequestSlotMetadata] = nullptr;
  }

  /// One raw frame at lens position `p` through the processing unit and on to the phase-detection
  /// filter, with the algorithm control's set-up in between when `rawSetUp`; the number of tiles
  /// whose accepted correlation takes the lens to within `tolerance` of `focus` (every accepted
  /// one must).
  int Frame(int p, int focus, float tolerance, bool rawSetUp = true) {
    unit0_.optics = sim::PdafOptics{.lens_position = static_cast<double>(p),
                                    .focus_position = static_cast<double>(focus),
                                    .in_focus_disparity = 0.3 / 8,
                                    .disparity_per_step = 1 / (8 * 2.5 * 3.4),
                                    .blur_per_step = 0.004};
    vrm::CBuffer* meta = metas_.Get(vrm::kNoWait);
    EXPECT_NE(meta, nullptr);
    if (meta == nullptr) {
      return 0;
    }
    sMetaData m = Metadata(0, p);
    m.timestamp = static_cast<uint64_t>(frame_) * 100'000 * (IspTimestampFrequency() / 1'000'000);
    m.pdaf.shiftMapPresent = 0;
    m.pdaf.sensorCrop[2] = 4000;
    m.pdaf.sensorCrop[3] = 3000;
    // The record of a frame starts as a copy of the last one, the windows of that frame included.
    m.afeProc.pdpCrop[0] = {1, 2, 3, 4};
    std::memcpy(meta->Data(), &m, sizeof m);
    sFrameExtraInfo extra{};
    extra.width = 4000;
    extra.height = 3000;
    vrm::CBuffer* raw[] = {meta};
    EXPECT_EQ(processorPins_->Post(0, vrm::vrmMsg::Buffers(raw, &extra, sizeof extra)), 0);
    vrm::os::TaskDelay(2);
    const sAFEWindow& window = meta->Data<sMetaData>()->afeProc.pdpCrop[0];
    // The preparation starts the frame's focus-engine record afresh, the last frame's windows too.
    EXPECT_EQ(window.x | window.y | window.width | window.height, 0u);
    if (rawSetUp) {
      RawSetUp(meta);
      // Raw scaler 0 reads the whole frame: its window on the sensor is the sensor crop's.
      EXPECT_EQ(window.width, 4000u);
      EXPECT_EQ(window.height, 3000u);
    }
    const sAFEWindow setUp = window;
    meta->Release();
    CAFEProc::ISRAfeProcIRQ(processor_.get(), 1u, eHemrikInterruptSource{60});
    CAFEProc::ISRAfePipeIRQ(processor_.get(), 1u << 9, eHemrikInterruptSource{59});
    vrm::os::TaskDelay(2);
    vrm::vrmMsg posted;
    if (processorPins_->Out(0).Pend(&posted, vrm::kNoWait) != 0) {
      ADD_FAILURE() << "the processing filter posted nothing";
      return 0;
    }
    vrm::CBuffer* frame = posted.buffers.list[0];
    vrm::CBuffer* plane = posted.buffers.list[1];
    sMetaData& out = *frame->Data<sMetaData>();
    // The unit's second window, its whole focus area, comes with the frame too.
    EXPECT_GT(out.afeProc.windowB.width, out.afeProc.windowA.width);
    // What the algorithm control left stays to the end of the frame.
    EXPECT_EQ(std::memcmp(&out.afeProc.pdpCrop[0], &setUp, sizeof setUp), 0);
    vrm::CBuffer* list[] = {frame, plane};
    EXPECT_EQ(harness_.Post(0, 0, 1, vrm::vrmMsg::Buffers(list)), 0);
    frame->Release();
    plane->Release();
    Result(0);
    RegionMessage(0);
    int near = 0;
    for (const PDAF::Region& region : filter_.ChannelGet(0)->scene.regions) {
      for (int t = 0; t < region.tileCount.x * region.tileCount.y; ++t) {
        const PDAF::PixelEngine::Measurement& c = region.tiles[t].result.correlation;
        if (c.status == PDAF::PixelEngine::kStatusAccepted) {
          EXPECT_NEAR(static_cast<float>(p) + c.defocus, static_cast<float>(focus), tolerance)
              << "lens " << p;
          ++near;
        }
      }
    }
    return near;
  }

  COpticsUnit unit0_{0};
  COpticsUnit unit1_{1};
  CTestAFEProcUnits units_{&unit0_, &unit1_};
  vrm::CBufferPoolStatic outputs_{"AFEOut", nullptr, 2, 1, kOutputSizes, kAlignments};
  std::unique_ptr<CAFEProcWexa> processor_;
  std::unique_ptr<vrm::CFilterHarness> processorPins_;
  bench::CIspBench bench_{rig_};
  std::unique_ptr<CIspHWRegConfigWexa> image_;
  std::unique_ptr<CISPRawScaleDrvWexa> scaler_;
  std::unique_ptr<CRawSetUp> algo_;
  std::vector<uint8_t> entryStorage_;
};

TEST_F(PdafFocusEngineChain, TheProcessedPlaneOfTheSensorsFocusPixelsPointsAtTheFocus) {
  constexpr int kFocus = 120;
  for (const int lens : {60, 120, 190}) {
    EXPECT_GT(Frame(lens, kFocus, 2.0f), 10) << "lens " << lens;
  }
  EXPECT_GT(unit0_.programmed.gridStep[0], 0u);
  EXPECT_EQ(outputs_.BufferInPoolGet(), 2u);
  EXPECT_EQ(metas_.BufferInPoolGet(), 4u);
}

// A frame whose raw scalers were not set up has no statistics window: there is no region to
// look in, and no tile is measured.
TEST_F(PdafFocusEngineChain, WithoutTheRawScalersWindowNoTileIsMeasured) {
  EXPECT_EQ(Frame(70, 120, 2.0f, false), 0);
  EXPECT_GT(Frame(70, 120, 2.0f), 10);
}

}  // namespace
}  // namespace irisk::testing
