// Which block set-ups a generation-12 frame runs, and in what order: by the channel's input kind,
// the host's processing configuration, still or preview, and the multi-pass or multi-step
// position. The set-ups only record their names here.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/tests/recording_bes.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/tests/isp_bench.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using Names = std::vector<std::string>;

// Overrides the set-up methods with recorders, so that the inherited ChannelProcess and
// ChannelMultiStepProcess, made public here, take their own decisions and leave only a list of
// names behind. No block is programmed, which is why most tests need no drivers.
class CGate : public CAlgoControlWexa {
 public:
  CGate() : CAlgoControlWexa("AlgoCtrl", nullptr, 15, kAlgoControlQueueDepth, 1) {}
  using CAlgoControlWexa::ChannelMultiStepProcess;
  using CAlgoControlWexa::ChannelProcess;
  // Grows with each recorded call; Process and Step empty it first, so a returned list belongs to
  // one run.
  Names calls;

 protected:
// The stringised method name is what the expected lists are compared with, so a renamed set-up has
// to be renamed in those lists too. The macro fits only methods that return int and take a channel
// and an entry; the four with other signatures are written out below it.
#define GATE_RECORD(name)                \
  int name(uint64_t, sEntry*) override { \
    calls.push_back(#name);              \
    return 0;                            \
  }
  GATE_RECORD(FEStatSetup)
  GATE_RECORD(RsclCropMergeSetup)
  GATE_RECORD(BLCSetup)
  GATE_RECORD(PDPSetup)
  GATE_RECORD(PDCSetup)
  GATE_RECORD(FHSSetup)
  GATE_RECORD(RNFSetup)
  GATE_RECORD(RVFSetup)
  GATE_RECORD(HRDSetup)
  GATE_RECORD(LSCSetup)
  GATE_RECORD(WBGSetup)
  GATE_RECORD(HRSetup)
  GATE_RECORD(DemosaicSetup)
  GATE_RECORD(FSCLSetup)
  GATE_RECORD(MBNRSetup)
  GATE_RECORD(CTFSetup)
  GATE_RECORD(NFSetup)
  GATE_RECORD(CCMSetup)
  GATE_RECORD(LTMSetup)
  GATE_RECORD(GOCSetup)
  GATE_RECORD(LCESetup)
  GATE_RECORD(ToneCurveSetup)
  GATE_RECORD(ColorRangeSetup)
  GATE_RECORD(YSHSetup)
  GATE_RECORD(SBMSetup)
  GATE_RECORD(VisionSetup)
  GATE_RECORD(BESSetup)
  GATE_RECORD(FDSetup)
  GATE_RECORD(HueMapSetup)
  GATE_RECORD(MainProcessingDestSetup)
  GATE_RECORD(VHDRSetup)
  GATE_RECORD(StripGDCSetup)
#undef GATE_RECORD
  void MiscSetup(uint64_t, vrm::CBuffer*, vrm::CBuffer*, const sFrameExtraInfo*) override {
    calls.push_back("MiscSetup");
  }
  void ImageSizeSetup(uint64_t, vrm::CBuffer*, vrm::CBuffer*, const sFrameExtraInfo*) override {
    calls.push_back("ImageSizeSetup");
  }
  void UpdateHostMetaData(uint64_t, vrm::CBuffer*, vrm::CBuffer*, const sFrameExtraInfo*) override {
    calls.push_back("UpdateHostMetaData");
  }
  void UpdateProcWindow(uint64_t, sEntry*) override { calls.push_back("UpdateProcWindow"); }
};

// The lists hold order as well as membership, because the tests compare whole vectors. This group
// is the only one of the raw, Bayer, YUV and luma groups that still runs with camProcMode 1.
const Names kRaw = {"RsclCropMergeSetup", "BLCSetup", "PDPSetup", "PDCSetup", "FHSSetup"};
const Names kBayer = {"RNFSetup", "RVFSetup", "HRDSetup", "LSCSetup", "WBGSetup", "HRSetup"};
const Names kDemosaic = {"DemosaicSetup", "FSCLSetup", "MBNRSetup"};
// Input kind 28 enters the frame at this group, and input kind 31 skips it together with the next
// two.
const Names kYuvA = {"CTFSetup", "NFSetup", "CCMSetup"};
const Names kYuvB = {"LTMSetup", "GOCSetup", "LCESetup", "ToneCurveSetup", "ColorRangeSetup"};
// Kept apart from the YUV lists because step 0 of multi-step mode 4 runs it without them.
const Names kLuma = {"YSHSetup", "SBMSetup"};
// Closes a completed frame: an earlier pass, or a step that others follow, ends without it.
const Names kTail = {"UpdateHostMetaData", "UpdateProcWindow"};

// Appends the parts in the order given and drops nothing, so a name expected twice would have to
// run twice. A braced set of strings in the argument becomes a part of its own.
Names Join(std::initializer_list<Names> parts) {
  Names all;
  for (const Names& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Builds one work item by hand, with the metadata buffer in slot 1 and the extra info as payload,
// and runs it on channel 0. The channel keeps its state between runs within a test, so a field
// that a test sets stays set until the test or the code under test changes it.
class AlgoWexaFrame : public ::testing::Test {
 protected:
  AlgoWexaFrame() {
    const uint64_t sizes[1] = {sizeof(sMetaData)};
    const uint64_t alignments[1] = {64};
    metas_ = std::make_unique<vrm::CBufferPoolStatic>("Metas", nullptr, 2, 1, sizes, alignments);
    meta_ = metas_->Get(vrm::kNoWait);
    // Zeroed metadata requests no special mode, so a test departs from the plain frame only by the
    // fields it writes.
    std::memset(meta_->Data(), 0, meta_->Size());
    entry_ = reinterpret_cast<sEntry*>(storage_);
    // Counts slots 0 to 2, of which only slot 1 is filled; the others stay null from the zeroed
    // storage.
    entry_->bufferCount = 3;
    entry_->buffers[1] = meta_;
    algo_ = std::make_unique<CGate>();
  }
  ~AlgoWexaFrame() override {
    // The control goes first, while the buffer that its channel may still point to and the pool
    // behind that buffer exist.
    algo_.reset();
    meta_->Release();
  }
  sMetaData& Meta() { return *meta_->Data<sMetaData>(); }
  sFrameExtraInfo& Extra() { return *static_cast<sFrameExtraInfo*>(entry_->Payload()); }
  sAlgoControlChDescr& D() { return *algo_->DescriptorGet(0); }
  sAlgoControlWexaCh& W() { return *algo_->WexaChannelGet(0); }
  Names Process() {
    algo_->calls.clear();
    algo_->ChannelProcess(0, entry_);
    return algo_->calls;
  }
  // Leaves multiStepActive set, so a later Process in the same test would still find it on.
  Names Step(uint32_t mode, uint32_t step) {
    D().multiStepActive = 1;
    D().msMode = mode;
    D().stepId = step;
    algo_->calls.clear();
    algo_->ChannelMultiStepProcess(0, entry_);
    return algo_->calls;
  }

  // Declared first, so it is built before the pool and the control and destroyed after them.
  vrm::CNativeRig rig_{{.channels = true}};
  std::unique_ptr<vrm::CBufferPoolStatic> metas_;
  vrm::CBuffer* meta_ = nullptr;
  // Room for the entry header with the extra info directly behind it, which is where Extra reads
  // the payload.
  alignas(16) uint8_t storage_[sizeof(sEntry) + sizeof(sFrameExtraInfo)] = {};
  sEntry* entry_ = nullptr;
  std::unique_ptr<CGate> algo_;
};

// The baseline: nothing is set beyond the channel's reset values, and the other tests describe
// what their settings remove from this list.
TEST_F(AlgoWexaFrame, APreviewFrameRunsEveryGroupInOrder) {
  EXPECT_EQ(Process(), Join({{"MiscSetup", "FEStatSetup", "ImageSizeSetup"},
                             kRaw,
                             kBayer,
                             kDemosaic,
                             kYuvA,
                             kYuvB,
                             kLuma,
                             {"VisionSetup", "BESSetup", "FDSetup", "MainProcessingDestSetup"},
                             kTail}));
}

TEST_F(AlgoWexaFrame, TheInputKindAndTheProcessingConfigurationCutTheGroups) {
  W().inputKind = 28;
  EXPECT_EQ(Process(), Join({{"MiscSetup", "FEStatSetup", "ImageSizeSetup"},
                             kYuvA,
                             kYuvB,
                             kLuma,
                             {"VisionSetup", "BESSetup", "FDSetup", "MainProcessingDestSetup"},
                             kTail}));
  // Also loses the YUV and luma groups, but still runs the vision and back-end set-ups.
  W().inputKind = 31;
  EXPECT_EQ(Process(), Join({{"MiscSetup", "FEStatSetup", "ImageSizeSetup", "VisionSetup",
                              "BESSetup", "FDSetup", "MainProcessingDestSetup"},
                             kTail}));
  W().inputKind = 0;
  D().camProcMode = 1;
  // Set beforehand so that the check after the run shows the frame clearing it.
  W().tileGdcFrame = 1;
  EXPECT_EQ(Process(), Join({{"MiscSetup", "FEStatSetup", "ImageSizeSetup"},
                             kRaw,
                             {"MainProcessingDestSetup"},
                             kTail}));
  EXPECT_EQ(W().tileGdcFrame, 0);
  D().camProcMode = 2;
  EXPECT_EQ(
      Process(),
      Join({{"MiscSetup", "FEStatSetup", "ImageSizeSetup", "MainProcessingDestSetup"}, kTail}));
}

TEST_F(AlgoWexaFrame, AFollowerWithARefreshDueRunsTheWholeFrontButNoBackEnd) {
  // These three fields are set together, and the expected list lacks the vision, back-end and FD
  // set-ups while the destination and the tail remain.
  W().historyFollower = 1;
  D().misc.slaveModeThisFrame = 2;
  D().misc.msRefreshDue[1] = 1;
  EXPECT_EQ(Process(), Join({{"MiscSetup", "FEStatSetup", "ImageSizeSetup"},
                             kRaw,
                             kBayer,
                             kDemosaic,
                             kYuvA,
                             kYuvB,
                             kLuma,
                             {"MainProcessingDestSetup"},
                             kTail}));
}

TEST_F(AlgoWexaFrame, AMultiPassFrameUpdatesTheHostMetadataOnItsLastPassOnly) {
  D().stillFrame = 1;
  D().multiPassActive = 1;
  D().mpMode = 2;  // five passes
  for (uint16_t pass = 0; pass < 5; ++pass) {
    D().passId = pass;
    const Names calls = Process();
    // UpdateProcWindow is the second name of the tail, so finding it last stands for the pair.
    const bool tail = calls.back() == "UpdateProcWindow";
    EXPECT_EQ(tail, pass == 4) << pass;
  }
  // A mode beyond the table is taken as no multi-pass mode.
  D().mpMode = 9;
  // With no multi-pass mode the frame has a single pass, so pass 0 is already the last and the
  // tail runs.
  D().passId = 0;
  EXPECT_EQ(Process().back(), "UpdateProcWindow");
}

TEST_F(AlgoWexaFrame, MultiStepRowsRunTheirGroups) {
  // No YUV lists and no tail: the frame is not complete after this step.
  EXPECT_EQ(Step(4, 0), Join({{"MiscSetup", "ImageSizeSetup", "VHDRSetup"},
                              kRaw,
                              kBayer,
                              kDemosaic,
                              kLuma,
                              {"MainProcessingDestSetup"}}));
  // Set so that the strip step can be seen to clear it.
  W().secondRawScaler = 1;
  EXPECT_EQ(
      Step(5, 2),
      Join({{"MiscSetup", "ImageSizeSetup", "StripGDCSetup", "MainProcessingDestSetup"}, kTail}));
  EXPECT_EQ(W().secondRawScaler, 0);
  // The parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ(Step(5, 0),
            (Names{"MiscSetup", "ImageSizeSetup", "HueMapSetup", "MainProcessingDestSetup"}));
  // Here FEStatSetup follows ImageSizeSetup, whereas ChannelProcess runs it before; FDSetup is
  // absent.
  EXPECT_EQ(Step(3, 1), Join({{"MiscSetup", "ImageSizeSetup", "FEStatSetup"},
                              kRaw,
                              kBayer,
                              kDemosaic,
                              kYuvA,
                              kYuvB,
                              kLuma,
                              {"VisionSetup", "BESSetup", "MainProcessingDestSetup"}}));
  EXPECT_EQ(Step(3, 2), Join({{"MiscSetup", "ImageSizeSetup", "MainProcessingDestSetup"}, kTail}));
  // A mode beyond the table does nothing but the common set-ups.
  EXPECT_EQ(Step(9, 0), Join({{"MiscSetup", "ImageSizeSetup", "MainProcessingDestSetup"}, kTail}));
}

// A frame whose YUV stages do not run hands no tone-mapping curves on, except to the later passes
// of multi-pass modes 3 and 4 and with the pedestal preserved.
TEST_F(AlgoWexaFrame, AFrameWithoutItsYuvStagesLetsGoOfTheToneMappingCurves) {
  vrm::CBuffer* const curves = meta_;  // any buffer: only the reference is looked at
  // Kind 31 skips the YUV stages and kind 0 runs them. Pass 0 of modes 3 and 4 keeps the curves
  // for the passes that follow, while mode 2 drops them although it is multi-pass too.
  const struct {
    uint32_t inputKind;
    uint32_t passMode;  // with a still's multi-pass active
    uint8_t preservePedestal;
    bool kept;
  } cases[] = {{31, 0, 0, false}, {31, 0, 1, true}, {0, 0, 0, true},
               {31, 3, 0, true},  {31, 4, 0, true}, {31, 2, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.inputKind << " mode " << c.passMode
                                      << " pedestal " << int{c.preservePedestal});
    W().inputKind = c.inputKind;
    W().preservePedestal = c.preservePedestal;
    D().stillFrame = c.passMode != 0 ? 1 : 0;
    D().multiPassActive = c.passMode != 0 ? 1 : 0;
    D().mpMode = c.passMode;
    D().passId = 0;
    // Put back in each round, since an earlier case may have cleared it.
    W().bayer.ltm.inUse = curves;
    Process();
    EXPECT_EQ(W().bayer.ltm.inUse, c.kept ? curves : nullptr);
  }
}

// Mode 3 step 2 builds the auxiliary pyramid from back-end output 1 as the host configured the
// auxiliary scaler's pyramid: the scaler's source and configuration, the pyramid output, a DMA
// switch for each level and the request word.
TEST_F(AlgoWexaFrame, TheAuxiliaryPyramidStepFollowsTheHostsPyramidConfiguration) {
  bench::CIspBench bench(rig_);
  CIspHWRegConfigWexa::Init(3, 3);
  {
    // The inner scope ends the register shadow and the recorder before Destroy takes down what
    // Init set up.
    CIspHWRegConfigWexa shadow("Shadow", nullptr, 0, 0);
    testing::CRecordingBes bes(&shadow);
    D().besDrv = &bes;
    D().bes[1].outW = 640;
    D().bes[1].outH = 480;
    D().bes[1].outFormat = 2;
    D().params.outPackType[1] = 0x280;
    // What the host's auxiliary-scaler pyramid command stores.
    D().auxPyrEn = 1;
    D().params.auxPyrLevels = 3;
    Step(3, 2);
    EXPECT_TRUE(bes.Has("PyrSrc 640x480 640x480"));
    EXPECT_TRUE(bes.Has("PyrSBM 0"));
    EXPECT_TRUE(bes.Has("PyrHDRMask 0"));
    EXPECT_TRUE(bes.Has("Pyr 1 3"));
    EXPECT_EQ(W().pyramidVio.width, 640);
    EXPECT_EQ(W().pyramidVio.height, 480);
    // Back-end format 2 arrives as 17: the format is translated on the way, while width, height
    // and stride (0x280 is 640) are carried over.
    EXPECT_EQ(W().pyramidVio.format, 17);
    EXPECT_EQ(W().pyramidVio.stride, 0x280u);
    // Three levels turn on 30 to 32 in the first run of switches but only 37 and 38 in the second,
    // one fewer. The neighbours 29, 35 and 41 are listed to show that the loops stay within their
    // runs.
    const struct {
      unsigned dma;
      uint8_t on;
    } switches[] = {{30, 1}, {31, 1}, {32, 1}, {33, 0}, {34, 0}, {37, 1},
                    {38, 1}, {39, 0}, {40, 0}, {29, 0}, {35, 0}, {41, 0}};
    for (const auto& s : switches) {
      EXPECT_EQ(W().dma[s.dma], s.on) << s.dma;
    }
    EXPECT_EQ(W().requestWord, 62u);
    // The recorder is a local and the channel outlives it, so the pointer is cleared before the
    // scope ends.
    D().besDrv = nullptr;
  }
  CIspHWRegConfigWexa::Destroy();
}

}  // namespace
}  // namespace irisk
