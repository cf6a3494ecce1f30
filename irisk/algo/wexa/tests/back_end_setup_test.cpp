// The generation-12 back-end set-ups on a channel: the scaler calls they make, judged against the
// written rules recomputed here; the M3 buffers of an exhausted pool; the destination words; the
// distortion configuration and the host's largest-strength query through the back-end driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "irisk/abi/host_metadata_frame.h"
#include "irisk/algo/algo_control_commands.h"
#include "irisk/algo/tests/algo_control_rig.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/back_end_math.h"
#include "irisk/algo/wexa/tests/recording_bes.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/colour/CISPVisionStatsDrvWexa.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/engine/tests/isp_bench.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/geometry/distortion/tests/distortion_fixture.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/services/CProcWindowService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::CRecordingBes;

class CProbe : public CAlgoControlWexa {
 public:
  CProbe() : CAlgoControlWexa("AlgoCtrl", nullptr, 15, kAlgoControlQueueDepth, 6) {}
  using CAlgoControlWexa::AdjustAWBForHR;
  using CAlgoControlWexa::BESSetup;
  using CAlgoControlWexa::CmdBESOutputValidRectGet;
  using CAlgoControlWexa::CmdMaxGDCStrengthGet;
  using CAlgoControlWexa::ComputeRNFRadialGain;
  using CAlgoControlWexa::FDSetup;
  using CAlgoControlWexa::MainProcessingDestSetup;
  using CAlgoControlWexa::PDESetup;
  using CAlgoControlWexa::StripGDCSetup;
  using CAlgoControlWexa::UpdateProcWindow;
  using CAlgoControlWexa::VHDRSetup;
  using CAlgoControlWexa::VisionSetup;

  /// Answers with `config` for the geometry queries when it is set, as the lens's static
  /// distortion would.
  int GetGDCConfig(uint64_t channel, sGdcCfg* cfg, bool flag) override {
    if (!answerConfig) {
      return CAlgoControlWexa::GetGDCConfig(channel, cfg, flag);
    }
    *cfg = sGdcCfg{};
    cfg->strength = 1.0f;
    return 1;
  }
  using CAlgoControlWexa::FrameBegin;
  vrm::CBufferPoolStatic* M3Pool() { return warperM3Pool_; }
  bool answerConfig = false;
};

class BackEndSetup : public ::testing::Test {
 protected:
  BackEndSetup() {
    CIspHWRegConfigWexa::Init(3, 3);
    shadow_ = std::make_unique<CIspHWRegConfigWexa>("Shadow", nullptr, 0, 0);
    bes_ = std::make_unique<CRecordingBes>(shadow_.get());
    algo_ = std::make_unique<CProbe>();
    for (uint64_t channel = 0; channel < 6; ++channel) {
      algo_->DescriptorGet(channel)->besDrv = bes_.get();
    }
    const uint64_t sizes[1] = {sizeof(sMetaData)};
    const uint64_t alignments[1] = {64};
    metas_ = std::make_unique<vrm::CBufferPoolStatic>("Metas", nullptr, 1, 1, sizes, alignments);
    storage_.assign(sizeof(sEntry) + 40, 0);
    entry_ = reinterpret_cast<sEntry*>(storage_.data());
    entry_->bufferCount = 3;
    entry_->buffers[kRequestSlotMetadata] = metas_->Get(vrm::kNoWait);
    meta_ = entry_->buffers[kRequestSlotMetadata]->Data<sMetaData>();
    std::memset(meta_, 0, sizeof *meta_);
  }
  ~BackEndSetup() override {
    if (HasFailure()) {
      for (const std::string& call : bes_->calls) {
        std::printf("  %s\n", call.c_str());
      }
    }
    for (uint64_t channel = 0; channel < 6; ++channel) {
      algo_->DescriptorGet(channel)->besDrv = nullptr;  // the test's, not the controller's
    }
    algo_.reset();
    entry_->buffers[kRequestSlotMetadata]->Release();
    metas_.reset();
    bes_.reset();
    shadow_.reset();
    CIspHWRegConfigWexa::Destroy();
  }

  sAlgoControlChDescr& D(uint64_t channel = 0) { return *algo_->DescriptorGet(channel); }
  sAlgoControlWexaCh& W(uint64_t channel = 0) { return *algo_->WexaChannelGet(channel); }

  /// A 1920 x 1080 source whose main output is 1280 x 720 of all of it, with the tile GDC on.
  void MainOutput() {
    sAlgoControlChDescr& d = D();
    d.size.besSrcSize = {1920, 1080};
    d.bes[0].outEn = 1;
    d.bes[0].outW = 1280;
    d.bes[0].outH = 720;
    d.bes[0].outFormat = 1;
    d.bes[0].scalerCrop = {0, 0, 1920, 1080};
    d.gdc = 1;
    W().tileGdcFrame = 1;
  }
  /// An auxiliary output of 640 x 360 from `crop`.
  void AuxOutput(const sBTRect& crop) {
    sBesOutput& aux = D().bes[1];
    aux.outEn = 1;
    aux.outW = 640;
    aux.outH = 360;
    aux.scalerCrop = crop;
  }

  vrm::CNativeRig rig_{{.channels = true}};
  bench::CIspBench bench_{rig_};
  std::unique_ptr<CIspHWRegConfigWexa> shadow_;
  std::unique_ptr<CRecordingBes> bes_;
  std::unique_ptr<CProbe> algo_;
  std::unique_ptr<vrm::CBufferPoolStatic> metas_;
  std::vector<uint8_t> storage_;
  sEntry* entry_ = nullptr;
  sMetaData* meta_ = nullptr;
};

TEST_F(BackEndSetup, TheVirtualCropSetsTheStepsOfItsSpanOverTheOutput) {
  MainOutput();
  D().params.besVirtualCropEn = 1;
  D().params.besVirtualCrop = {160, 90, 1600, 900};
  EXPECT_EQ(algo_->BESSetup(0, nullptr), 0);
  // 1600 x 65536 / 1280 and 900 x 65536 / 720, both exactly 1.25.
  EXPECT_TRUE(bes_->Has("DDA 81920 81920 0"));
  EXPECT_TRUE(bes_->Has("Crop 160 90 0"));
  EXPECT_TRUE(bes_->Has("Out 1920x1080>1280x720 s0 f1 d18"));
  EXPECT_EQ(W().backEnd.destCode[kWexaDestCodes - 2], 28u);  // code 4: the warped main path
  EXPECT_EQ(W().backEnd.sizeClass, 1);                       // 1920 wide
}

TEST_F(BackEndSetup, AVirtualCropBeyondFourToOneIsHeldThereAndAZeroOutputGivesNoStep) {
  MainOutput();
  D().params.besVirtualCropEn = 1;
  D().params.besVirtualCrop = {0, 0, 1920, 1080};
  D().bes[0].outW = 320;
  D().bes[0].outH = 0;
  algo_->BESSetup(0, nullptr);
  EXPECT_TRUE(bes_->Has("DDA 262144 0 0"));
}

TEST_F(BackEndSetup, WithoutTheCorrectionTheMainPathBypassesTheWarp) {
  MainOutput();
  D().gdc = 0;
  algo_->BESSetup(0, nullptr);
  EXPECT_EQ(W().backEnd.destCode[3], 26u);
  EXPECT_EQ(bes_->GetWarpConfig() & (1u << 13), 1u << 13);
  EXPECT_TRUE(bes_->Has("Warp 7 1 0 1 0 0"));
  EXPECT_TRUE(bes_->Has("Warp 7 1 1 1 0 0"));
}

TEST_F(BackEndSetup, AStepThatCutsTheTileGdcBypassesTheWarp) {
  MainOutput();
  W().tileGdcFrame = 0;  // as the auxiliary-pyramid step of multi-step mode 3 leaves it
  algo_->BESSetup(0, nullptr);
  EXPECT_EQ(W().backEnd.destCode[3], 26u);
  EXPECT_EQ(bes_->GetWarpConfig() & (1u << 13), 1u << 13);
  EXPECT_TRUE(bes_->Has("Warp 7 1 0 1 0 0"));
}

TEST_F(BackEndSetup, AnEmptyWarperPoolLeavesTheFrameWithoutM3Buffers) {
  MainOutput();
  W().backEnd.meshMode = 1;  // the M3 warp
  std::vector<vrm::CBuffer*> taken;
  while (vrm::CBuffer* b = algo_->M3Pool()->Get(vrm::kNoWait)) {
    taken.push_back(b);
  }
  ASSERT_EQ(taken.size(), 20u);
  W().dma[18] = 1;
  algo_->BESSetup(0, nullptr);  // "can not get mesh buffer"
  EXPECT_EQ(W().dma[18], 0);
  EXPECT_EQ(D().generationHeld[kWexaHeldM3], nullptr);
  for (vrm::CBuffer* b : taken) {
    b->Release();
  }
  // With buffers but no stabilisation driver to fill one, the buffer goes back at once.
  algo_->BESSetup(0, nullptr);
  EXPECT_EQ(W().dma[18], 0);
  EXPECT_EQ(D().generationHeld[kWexaHeldM3], nullptr);
  EXPECT_EQ(algo_->M3Pool()->BufferInPoolGet(), 20u);
}

TEST_F(BackEndSetup, APyramidFromTheColourOutputIsHeldTo2560Wide) {
  sAlgoControlChDescr& d = D();
  d.size.besSrcSize = {3000, 1688};
  d.auxPyrEn = 1;
  d.params.auxPyrLevels = 3;
  d.params.auxPyrFlag = 1;  // with chroma
  d.YCCEn = 1;
  d.params.clrProcCrop[0] = {0, 0, 3000, 1688};
  d.bes[0].outFormat = 0;  // the pyramid's scaler takes output 0's format
  algo_->BESSetup(0, nullptr);
  EXPECT_TRUE(bes_->Has("Out 3000x1688>2560x1440 s1 f0 d16"));
  EXPECT_EQ(W().backEnd.destCode[4], 63u);  // code 5
  // The video flow lays its pyramid buffers out for the same source and levels.
  EXPECT_EQ(W().pyramid.sourceWidth, 2560);
  EXPECT_EQ(W().pyramid.sourceHeight, 1440);
  EXPECT_EQ(W().pyramid.levelCount, 3);
  EXPECT_EQ(W().pyramid.chromaEnable, 1);
  // Level 0 off, levels 1 to 3 on, 4 and 5 off.
  const uint8_t levels[6] = {0, 1, 1, 1, 0, 0};
  for (unsigned k = 0; k < 6; ++k) {
    EXPECT_EQ(W().dma[29 + k], levels[k]) << k;
  }
}

TEST_F(BackEndSetup, NoOutputAndNoPyramidRequestSwitchesThePyramidOff) {
  D().size.besSrcSize = {1920, 1080};
  D().auxPyrEn = 1;
  algo_->BESSetup(0, nullptr);
  EXPECT_EQ(D().auxPyrEn, 0);
  EXPECT_TRUE(bes_->Has("Pyr 0 0"));
  EXPECT_EQ(W().dma[30], 0);
}

TEST_F(BackEndSetup, VideoHdrStepZeroPassesTheFrameToThePyramidAndTheWarp) {
  sAlgoControlChDescr& d = D();
  d.size.inputFrameSize = {1920, 1080};
  d.auxPyrEn = 1;
  d.stepId = 0;
  algo_->VHDRSetup(0, nullptr);
  EXPECT_EQ(d.params.auxPyrLevels, 4);
  EXPECT_TRUE(bes_->Has("Pyr 1 4"));
  EXPECT_TRUE(bes_->Has("Out 1920x1080>1920x1080 s0 f4 d20"));
  // An identity warp of one strip fits a buffer of the pool, so the frame's warp has one.
  EXPECT_EQ(W().dma[18], 1);
  EXPECT_NE(D().generationHeld[kWexaHeldM3], nullptr);
  EXPECT_NE(W().backEnd.m3Size[0], 0u);
  EXPECT_TRUE(bes_->Has("Warp 7 1 0 1 3 0"));
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(W().backEnd.m3Matrix, identity, sizeof(identity)), 0);
  const uint8_t levels[12] = {1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0};
  for (unsigned k = 0; k < 12; ++k) {
    EXPECT_EQ(W().dma[29 + k], levels[k]) << k;
  }
}

TEST_F(BackEndSetup, TheLargestStrengthComesFromTheDriverByTheInputsShape) {
  algo_->answerConfig = true;
  const struct {
    uint64_t channel;
    uint32_t winW;
    uint32_t winH;
    float strength;
  } cases[] = {
      {0, 2304, 1296, 0.75f}, {0, 4032, 2268, 0.6f}, {0, 4032, 3024, 0.5f}, {2, 4032, 3024, 1.0f}};
  for (const auto& c : cases) {
    sAlgoControlMaxGDCCmd command = {.channel = c.channel, .flag = 1, .config = {}};
    command.config.winW = c.winW;
    command.config.winH = c.winH;
    ASSERT_EQ(algo_->CmdMaxGDCStrengthGet(&command), 0);
    EXPECT_FLOAT_EQ(command.strength, c.strength) << c.winW << "x" << c.winH;
  }
  algo_->answerConfig = false;
  sAlgoControlMaxGDCCmd command = {.channel = 0, .flag = 1, .config = {}};
  command.config.winW = 2304;
  ASSERT_EQ(algo_->CmdMaxGDCStrengthGet(&command), 0);
  EXPECT_FLOAT_EQ(command.strength, 0.6f);  // no configuration
}

TEST_F(BackEndSetup, WithoutTheDistortionDriverThereIsNoConfiguration) {
  sGdcCfg cfg;
  std::memset(&cfg, 0x3C, sizeof(cfg));
  sGdcCfg before = cfg;
  EXPECT_EQ(algo_->GetGDCConfig(0, &cfg, true), 0);
  EXPECT_EQ(std::memcmp(&cfg, &before, sizeof(cfg)), 0);
  sAlgoControlValidRectCmd command = {.channel = 0, .flag = 1, .config = {}, .rect = {}};
  command.config.outW = 1280;
  command.config.outH = 720;
  EXPECT_EQ(algo_->CmdBESOutputValidRectGet(&command), 0);
  EXPECT_EQ(command.rect.width, 1280u);
  EXPECT_EQ(command.rect.height, 720u);
}

TEST_F(BackEndSetup, TheRadialGainGoesToTheChannelsTableOnlyWithARadius) {
  sAlgoControlChDescr& d = D();
  for (unsigned k = 0; k < wexa::kRadialGainEntries; ++k) {
    d.params.rnfRadialGain[k] = static_cast<uint16_t>(8192 - 16 * k);
  }
  d.params.rnfRadiusScale = 4;
  algo_->ComputeRNFRadialGain(0, nullptr);  // no raw size yet: the reset's unity gains
  for (const uint16_t gain : W().rnfRadialGain) {
    ASSERT_EQ(gain, 4096);
  }
  W().rnfRadialGain[7] = 1234;
  algo_->ComputeRNFRadialGain(0, nullptr);
  EXPECT_EQ(W().rnfRadialGain[7], 1234);
  d.size.rawProcSize = {4000, 3000};
  algo_->ComputeRNFRadialGain(0, nullptr);
  uint16_t expected[wexa::kRadialGainEntries] = {};
  ASSERT_TRUE(wexa::RadialGainTable(d.params.rnfRadialGain, 4, 4000, 3000, expected));
  EXPECT_EQ(std::memcmp(W().rnfRadialGain, expected, sizeof(expected)), 0);
  // Entry 156 (radius 2496) lies 0.6 of the way from profile entry 255 to 256.
  EXPECT_EQ(W().rnfRadialGain[156], 8192 - 16 * 255 - 9);
}

TEST_F(BackEndSetup, TheDestinationWordFollowsTheFramesKindAndTheChannelsSwitches) {
  const struct {
    const char* name;
    uint8_t out0;
    uint8_t replay;
    uint8_t alt;
    uint8_t second;
    uint8_t vision;
    uint32_t camProc;
    uint8_t msMode;  // with multi-step active when not 0
    uint32_t step;
    uint8_t mpMode;  // with multi-pass active when not 0
    uint32_t pass;
    uint32_t word;
  } cases[] = {
      {"every output off loses bit 7", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x807D},
      {"main output on", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80FD},
      {"second output", 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x80FF},
      {"vision", 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x83FD},
      {"alternate destination", 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x98FD},
      {"YUV replay never sets bits 11 and 12", 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0x80},
      {"no processing", 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0},
      {"minimal processing", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x1},
      {"video HDR step 1", 1, 0, 0, 0, 0, 0, 4, 1, 0, 0, 0x180FD},
      {"video HDR step 0", 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x80CD},
      {"hue-map step 0", 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x400},
      {"auxiliary pyramid step 2", 1, 0, 0, 0, 0, 0, 3, 2, 0, 0, 0x80},
      {"first pass of mode 2", 1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0x6001},
      {"middle pass of mode 2", 1, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0x807D},
      {"last pass of mode 2", 1, 0, 0, 0, 1, 0, 0, 0, 2, 4, 0x83FD},
  };
  for (const auto& c : cases) {
    sAlgoControlChDescr& d = D();
    sAlgoControlWexaCh& w = W();
    d.bes[0].outEn = c.out0;
    d.bVIOReplay = c.replay;
    w.backEnd.altDestination = c.alt;
    w.backEnd.secondOutput = c.second;
    w.backEnd.pde.visionFlag = c.vision;
    d.camProcMode = c.camProc;
    d.multiStepActive = c.msMode != 0 ? 1 : 0;
    d.msMode = c.msMode;
    d.stepId = c.step;
    d.multiPassActive = c.mpMode != 0 ? 1 : 0;
    d.mpMode = c.mpMode;
    d.passId = static_cast<uint16_t>(c.pass);
    EXPECT_EQ(algo_->MainProcessingDestSetup(0, nullptr), 0);
    EXPECT_EQ(w.backEnd.destWord[0], c.word) << c.name;
  }
  // The first pass marks its output and clears the later passes' switches.
  EXPECT_EQ(W().dma[15], 0);  // the last case is pass 4
  D().passId = 1;
  W().dma[9] = 1;
  algo_->MainProcessingDestSetup(0, nullptr);
  EXPECT_EQ(W().dma[15], 1);
  EXPECT_EQ(W().dma[9], 0);
}

TEST_F(BackEndSetup, VideoHdrStepsSetTheirDestinationCodes) {
  sAlgoControlChDescr& d = D();
  d.multiStepActive = 1;
  d.msMode = 4;
  d.stepId = 1;
  W().backEnd.altDestination = 1;
  algo_->MainProcessingDestSetup(0, nullptr);
  const uint32_t* codes = W().backEnd.destCode;
  EXPECT_EQ(codes[0], 57u);
  EXPECT_EQ(codes[1], 0x20031u);
  EXPECT_EQ(codes[4], 45u);
  W().backEnd.altDestination = 0;
  d.stepId = 0;
  algo_->MainProcessingDestSetup(0, nullptr);
  EXPECT_EQ(codes[1], 0x10016u);
  EXPECT_EQ(codes[4], 47u);
}

TEST_F(BackEndSetup, TheUltraWideCpuTablesOfTwoStripsGoWithTheirStripsToTheFlow) {
  testing::CFakeFlow flow("VFlow", 4, algo_->FlowAckSemaphoreGet(), false);
  sAlgoControlChDescr& d = D(4);
  sAlgoControlWexaCh& w = W(4);
  d.videoFlow = &flow;
  d.size.besSrcSize = {4000, 3000};
  d.bes[0].outEn = 1;
  d.bes[0].outW = 3840;
  d.bes[0].outH = 2160;
  d.bes[0].scalerCrop = {80, 420, 3840, 2160};
  d.gdc = 1;
  w.tileGdcFrame = 1;
  d.tuningValue[0] = 1;  // the ultra-wide correction
  w.gdcBase.strength = 1.0f;
  w.gdcBase.pixelPitch = 1.0f;
  w.backEnd.meshRegenerate = 1;
  w.backEnd.twoStrip = 1;
  w.backEnd.strip = {4000, 3000, 2000, 2000, 64, 32, 1920, 1920};
  algo_->BESSetup(4, nullptr);
  EXPECT_EQ(w.backEnd.meshRegenerate, 0);
  EXPECT_EQ(w.dma[18], 1);
  EXPECT_NE(D(4).generationHeld[kWexaHeldM3], nullptr);
  EXPECT_NE(D(4).generationHeld[kWexaHeldM3 + 1], nullptr);
  EXPECT_NE(w.backEnd.m3Size[0], 0u);
  EXPECT_NE(w.backEnd.m3Size[1], 0u);
  ASSERT_EQ(flow.commands.size(), 2u);
  EXPECT_EQ(flow.commands[0].name, "SetStripConfig");
  // Two strips: the second's input starts 4000 - 2000 - 64 in, its output after the first's.
  EXPECT_EQ(flow.commands[0].words, (std::vector<uint32_t>{2, 0, 2000, 1936, 2000}));
  EXPECT_EQ(flow.commands[1].name, "SetFrameCompanionM$Config");
  // Group 0 of a companion 3840 wide: (3840 + 3) / 4 and (1920 + 3) / 4.
  EXPECT_EQ(flow.commands[1].words, (std::vector<uint32_t>{960 | 480u << 16, 0}));
  // The next frame regenerates nothing: the tables made for this one still feed the warp.
  algo_->BESSetup(4, nullptr);
  EXPECT_EQ(w.dma[18], 1);
  EXPECT_NE(D(4).generationHeld[kWexaHeldM3], nullptr);
  d.videoFlow = nullptr;
}

/// The face detector, recording its input.
class CRecordingFd : public CISPLOSTRADrv {
 public:
  CRecordingFd() : CISPLOSTRADrv("FD", nullptr) {}
  void SetInputPictureSize(uint16_t w, uint16_t h, sBTRect crop) override {
    width = w;
    height = h;
    input = crop;
  }
  uint16_t width = 0;
  uint16_t height = 0;
  sBTRect input = {};
};

TEST_F(BackEndSetup, ABinnedFaceDetectorHalvesItsCropOnEvenColumns) {
  CRecordingFd fd;
  D().fdDrv = &fd;
  D().params.fdHalfWidth = 1;
  sMetaData* m = meta_;
  m->fd.cropPresent = 1;
  m->fd.detectionWidth = 1280;
  m->fd.detectionHeight = 720;
  const uint16_t crop[4] = {7, 10, 1001, 600};
  std::memcpy(m->fd.crop, crop, sizeof(crop));
  algo_->FrameBegin(0, entry_);
  algo_->FDSetup(0, entry_);
  EXPECT_EQ(fd.width, 640);
  EXPECT_EQ(fd.height, 720);
  EXPECT_EQ(fd.input.x, 2u);        // 7 / 2 = 3, to even
  EXPECT_EQ(fd.input.width, 500u);  // 1001 / 4 x 2
  EXPECT_EQ(fd.input.y, 10u);
  EXPECT_EQ(W().backEnd.fd.ran, 0);  // face detection is not enabled
  D().fdDrv = nullptr;
}

TEST_F(BackEndSetup, APdeInputSmallerThanItsTargetSwitchesThePdeOff) {
  sAlgoControlChDescr& d = D();
  d.size.besSrcSize = {1920, 1080};
  d.bes[0].outEn = 1;
  d.bes[0].outW = 1280;
  d.bes[0].outH = 720;
  d.pdeEnPreview = 1;
  algo_->VisionSetup(0, nullptr);  // 1280 x 720 feeds a 640 x 400 target through BES scaler 0
  EXPECT_EQ(d.pdeEnPreview, 1);
  EXPECT_EQ(W().dma[17], 1);
  EXPECT_TRUE(bes_->Has("Out 0x0>640x400 s0 f4 d16"));  // the crop maps through no service
  d.bes[0].outW = 320;
  d.bes[0].outH = 240;
  W().dma[17] = 0;
  algo_->DbgLevelSet(vrm::kDebugLevelError);
  vrm::CNativeRig::LogTake();
  algo_->VisionSetup(0, nullptr);
  const std::string refused = vrm::CNativeRig::LogTake();
  EXPECT_NE(refused.find("input size 320x240 is smaller than output size 640x512"),
            std::string::npos)
      << refused;
  EXPECT_EQ(d.pdeEnPreview, 0);
  EXPECT_EQ(W().backEnd.pde.fromBesScaler, 0);
  EXPECT_EQ(W().dma[17], 0);
  // It stays off until the host enables it again, and a PDE that is off is not refused again on
  // every frame.
  algo_->VisionSetup(0, nullptr);
  EXPECT_EQ(d.pdeEnPreview, 0);
  EXPECT_EQ(W().dma[17], 0);
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("not enable PDE"), std::string::npos);
}

TEST_F(BackEndSetup, TheZoomReportCombinesTheFrontScalerTheCropsAndTheDigitalZoom) {
  MainOutput();
  sAlgoControlChDescr& d = D();
  d.bes[1].outEn = 1;
  d.bes[1].outW = 640;
  d.bes[1].outH = 360;
  d.bes[1].scalerCrop = {0, 0, 1920, 1080};
  d.fscl = 1;
  sWexaBackEndState& b = W().backEnd;
  b.mainZoomRef[0] = b.auxZoomRef[0] = 1920;
  b.mainZoomRef[1] = b.auxZoomRef[1] = 1080;
  b.requestedCrop[0] = {480, 270, 960, 540};  // 2x on the main output
  b.requestedCrop[1] = {640, 360, 640, 360};  // 3x on the auxiliary one
  b.requestedOutput0[0] = 1280;
  b.requestedOutput0[1] = 720;
  // The front scaler halves a 4032 x 3024 crop.
  meta_->algo.frontScalerOutputSize = (1512u << 16) | 2016u;
  meta_->backEnd.fesCropWidth = 4032;
  meta_->backEnd.fesCropHeight = 3024;
  struct {
    uint8_t digitalZoom;
    uint16_t mainZoom;
    uint16_t auxZoom;
  } cases[] = {
      // 0.5 x 2 and 0.5 x 3.
      {0, 1024, 1536},
      // A 1600 x 900 window of a 1920 x 1080 reference: the main ratio falls to 2 x 5/6 (1706
      // in 1/1024, truncated), the auxiliary one is taken through the window's share of output 0:
      // 1920 x 1600 / 1280 = 2400 over 640 is 3840, times 2048 >> 10 gives 7680.
      {1, 853, 3840},
  };
  for (const auto& c : cases) {
    meta_->backEnd.digitalZoom = c.digitalZoom;
    meta_->backEnd.digitalZoomWidth = 1600;
    meta_->backEnd.digitalZoomHeight = 900;
    meta_->backEnd.digitalZoomRefWidth = 1920;
    meta_->backEnd.digitalZoomRefHeight = 1080;
    algo_->FrameBegin(0, entry_);
    algo_->BESSetup(0, entry_);
    EXPECT_EQ(b.mainZoom, c.mainZoom) << int{c.digitalZoom};
    EXPECT_EQ(b.auxZoom, c.auxZoom) << int{c.digitalZoom};
  }
}

TEST_F(BackEndSetup, TheAuxiliaryScalerReadsTheMainOutputOnlyWhenChainedAndOnTheLastPass) {
  struct {
    uint8_t mode;
    uint8_t gdc;
    uint8_t multiPass;
    uint16_t pass;
    uint32_t code3;
  } cases[] = {
      {1, 0, 0, 0, 47},  // chained
      {2, 1, 0, 0, 47},  // chained with the tile GDC
      {2, 0, 0, 0, 26},  // mode 2 without the tile GDC
      {0, 1, 0, 0, 26},  // off
      {1, 0, 1, 0, 26},  // the first of two passes
      {1, 0, 1, 1, 47},  // the last of two passes
  };
  for (const auto& c : cases) {
    bes_->calls.clear();
    MainOutput();
    D().params.auxCascadeEn = c.mode;
    W().tileGdcFrame = c.gdc;
    D().multiPassActive = c.multiPass;
    D().mpMode = 1;  // two passes
    D().passId = c.pass;
    algo_->BESSetup(0, nullptr);
    EXPECT_EQ(W().backEnd.destCode[2], c.code3)
        << int{c.mode} << " " << int{c.gdc} << " " << c.pass;
    EXPECT_EQ(bes_->Has("Src 1280x720 1"), c.code3 == 47) << int{c.mode};
  }
}

// The vision statistics driver with the pre-processing calls that the raw resize makes.
class CRecordingVision : public CISPVisionStatsDrvWexa {
 public:
  explicit CRecordingVision(CIspHWRegConfigWexa* shadow)
      : CISPVisionStatsDrvWexa("VisStatsDrv00", nullptr, shadow) {}
  int PreProcessingScaleFactorSet(uint8_t h, uint8_t v) override {
    scale[0] = h;
    scale[1] = v;
    return CISPVisionStatsDrvWexa::PreProcessingScaleFactorSet(h, v);
  }
  int PreProcessingConfig(eVisionDrvPreInputPixType type, eVisionDrvPreDownSize down,
                          bool wide) override {
    downSize = static_cast<uint32_t>(down);
    wideInput = wide;
    return CISPVisionStatsDrvWexa::PreProcessingConfig(type, down, wide);
  }
  uint8_t scale[2] = {9, 9};
  uint32_t downSize = 9;
  bool wideInput = false;
};

TEST_F(BackEndSetup, TheRawResizeCentresItsCropAndPreScalesByTheRatio) {
  struct {
    uint32_t width, height, targetW, targetH;
    uint8_t minimumStep;
    uint32_t downSize;
    bool wide;
    uint8_t scale;
    uint32_t source, startX8, stepX, stepY;
  } cases[] = {
      // 5000 x 3000 to 640 x 480: the 4:3 crop is 4000 wide, centred at 500; the input is over
      // 4096, so the crop and source are halved: 2000 / 640 = 3.125, 3000 / 480 = 6.25.
      {5000, 3000, 640, 480, 0, 0, true, 0, (3000u << 16) | 2500, 250 * 8, 0x32000, 0x64000},
      // The same with the minimum step: one step each way, the source and the crop halved
      // again.
      {5000, 3000, 640, 480, 1, 1, true, 0, (1500u << 16) | 1250, 125 * 8, 0x19000, 0x32000},
      // 4000 x 3000 to 320 x 240: a ratio of 12.5 takes one pre-scale step, which leaves the
      // resizer 6.25, within its step's range.
      {4000, 3000, 320, 240, 0, 1, false, 0, (1500u << 16) | 2000, 0, 0x64000, 0x64000},
  };
  CRecordingVision vision(shadow_.get());
  W().visStatsDrv = &vision;
  for (const auto& c : cases) {
    sAlgoControlChDescr& d = D();
    d.rawResize = 1;
    d.size.frameCrop = {0, 0, c.width, c.height};
    d.visionOutW = c.targetW;
    d.visionOutH = c.targetH;
    W().backEnd.pde.minimumStep = c.minimumStep;
    W().dma[13] = 1;
    algo_->FrameBegin(0, entry_);
    ASSERT_EQ(algo_->VisionSetup(0, entry_), 0);
    const uint32_t r = CISPVisionStatsDrvWexa::kPipe0ResBlock;
    EXPECT_EQ(vision.downSize, c.downSize) << c.width;
    EXPECT_EQ(vision.wideInput, c.wide) << c.width;
    EXPECT_EQ(vision.scale[0], c.scale) << c.width;
    EXPECT_EQ(blocks::RegRead(*shadow_, r + 0x04), c.source) << c.width;
    EXPECT_EQ(blocks::RegRead(*shadow_, r + 0x08), (c.targetH << 16) | c.targetW) << c.width;
    EXPECT_EQ(blocks::RegRead(*shadow_, r + 0x0C), c.startX8) << c.width;
    EXPECT_EQ(blocks::RegRead(*shadow_, r + 0x14), c.stepX) << c.width;
    EXPECT_EQ(blocks::RegRead(*shadow_, r + 0x18), c.stepY) << c.width;
    EXPECT_EQ(W().dma[12], 1);
    EXPECT_EQ(W().dma[13], 0);
    EXPECT_EQ(W().backEnd.pde.pdeFlag, 1);
    EXPECT_EQ(W().backEnd.pde.target[0], c.targetW);
  }
  W().visStatsDrv = nullptr;
}

TEST_F(BackEndSetup, AWideMainOutputFeedsThePdeThroughTheVisionPipeWithItsPreShifts) {
  CRecordingVision vision(shadow_.get());
  W(2).visStatsDrv = &vision;
  sAlgoControlChDescr& d = D(2);
  d.size.besSrcSize = {4000, 3000};
  d.bes[0].outEn = 1;
  d.bes[0].outW = 4000;
  d.bes[0].outH = 3000;
  d.pdeEnPreview = 1;
  algo_->FrameBegin(2, entry_);
  ASSERT_EQ(algo_->VisionSetup(2, entry_), 0);
  // 640 is below a quarter of 4000, so the vision pipe takes it: (4000 - 1) / 2048 gives one
  // horizontal shift and 2000 / 640 = 3.1 adds none; 3000 / 480 = 6.25 gives one vertical shift.
  EXPECT_EQ(W(2).backEnd.pde.fromBesScaler, 0);
  EXPECT_EQ(W(2).dma[12], 1);
  EXPECT_EQ(W(2).dma[17], 0);
  EXPECT_EQ(W(2).backEnd.pde.pdeFlag, 1);
  EXPECT_EQ(vision.scale[0], 1);
  EXPECT_EQ(vision.scale[1], 1);
  EXPECT_EQ(vision.downSize, 1u);
  const uint32_t r = CISPVisionStatsDrvWexa::kPipe0ResBlock;
  EXPECT_EQ(blocks::RegRead(*shadow_, r + 0x04), (1500u << 16) | 2000);
  EXPECT_EQ(blocks::RegRead(*shadow_, r + 0x08), (480u << 16) | 640);  // the 4:3 target
  EXPECT_EQ(blocks::RegRead(*shadow_, r + 0x14), 0x32000u);            // 2000 / 640
  EXPECT_EQ(blocks::RegRead(*shadow_, r + 0x18), 0x32000u);            // 1500 / 480
  // Output 0 is on, so scaler 0 is not turned to the vision pipe.
  EXPECT_FALSE(bes_->Has("Out 4000x3000>4000x3000 s0 f4 d16"));
  W(2).visStatsDrv = nullptr;
}

TEST_F(BackEndSetup, TheUltraWideCaptureTablesAreRecomputedOnlyWhenTheirGeometryChanges) {
  sAlgoControlChDescr& d = D(4);
  d.size.besSrcSize = {1920, 1080};
  d.bes[0].outEn = 1;
  d.bes[0].outW = 1280;
  d.bes[0].outH = 720;
  d.bes[0].scalerCrop = {0, 0, 1920, 1080};
  d.visionOutW = 640;
  d.visionOutH = 480;
  d.visionOutHWide = 360;
  d.pdeEnPreview = 1;
  auto frame = [&] {
    meta_->pde.gdcStrength = 0;
    meta_->pde.gdcTableId = 0;
    algo_->FrameBegin(4, entry_);
    algo_->VisionSetup(4, entry_);
    return meta_->pde.gdcTableId;
  };
  const uint32_t first = frame();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(meta_->pde.gdcStrength, 0.5f);          // the ultra-wide camera's PDE strength
  EXPECT_EQ(W(4).backEnd.pde.targetSize[1], 360u);  // 1280 x 720 is a wide source
  // An identical frame keeps the tables and their identifier, and still copies them.
  EXPECT_EQ(frame(), first);
  EXPECT_EQ(meta_->pde.gdcStrength, 0.5f);
  // A 4:3 source changes the target, and with it the tables.
  d.bes[0].outH = 960;
  EXPECT_EQ(frame(), first + 1);
  EXPECT_EQ(W(4).backEnd.pde.targetSize[1], 480u);
  // Channel 2 computes no capture tables.
  sAlgoControlChDescr& d2 = D(2);
  d2.size.besSrcSize = {1920, 1080};
  d2.bes[0].outEn = 1;
  d2.bes[0].outW = 1280;
  d2.bes[0].outH = 720;
  d2.pdeEnPreview = 1;
  meta_->pde.gdcTableId = 0;
  algo_->FrameBegin(2, entry_);
  algo_->VisionSetup(2, entry_);
  EXPECT_EQ(meta_->pde.gdcTableId, 0u);
}

/// Channel 0's geometry: every crop the whole `full` frame, every size `full` but `sizes`.
void FrameGeometry(CProcWindowService& windows, sProcWindowSize full,
                   std::initializer_list<std::pair<eProcWindowSize, sProcWindowSize>> sizes) {
  sProcWindowRect crops[kProcWindowCrops] = {};
  sProcWindowSize table[kProcWindowSizes] = {};
  for (auto& c : crops) {
    c = {0, 0, full.width, full.height};
  }
  for (auto& z : table) {
    z = full;
  }
  for (const auto& [which, size] : sizes) {
    table[which] = size;
  }
  windows.ProcWindowSet(0, 0, crops, table, false, 0xFFFF, 0x3FFF, {}, {}, false, false, false,
                        false);
}

TEST_F(BackEndSetup, ChannelZerosPdeTakesItsLensTableOnNormalFramesThroughAnM3Buffer) {
  // The front scaler halves a 4000 x 3000 sensor.
  CProcWindowService windows("Svc", nullptr, 6, [] { return 10u; });
  FrameGeometry(windows, {4000, 3000}, {{PROC_WINDOW_SIZE_FSCL_OUTPUT, {2000, 1500}}});
  windows.FsclEnableSet(0, true, true);
  // The wide camera is calibrated in its own pair only; the tele-wide pair has no calibration.
  const std::unique_ptr<CDistMultiDrv> multi(CDistMultiDrv::CreateOnce(nullptr));
  multi->AddLensPair(kLensPairTeleWide);
  multi->AddLensPair(kLensPairWideOnly);
  CDistDrv* wide = multi->PairDrvGet(kLensPairWideOnly);
  const sDistortionCalData cal =
      testing::Calibration(testing::sLensSpec{}, testing::eCoefficientPlace::kPairTable);
  const sExtBaseCalData ext = testing::PairTableExtrinsics(1, {{10, 0, 0}, {0, 0, 0}});
  wide->SetCalibrationData(0, &cal, &ext);
  wide->SetCalibrationData(1, &cal, &ext);
  wide->SetSensorSize(0, 4000, 3000);
  wide->SetSensorSize(1, 4000, 3000);
  wide->SetImageSize(1, 2000, 1500);
  GDCTable expected = {};
  unsigned extent = 0;
  ASSERT_EQ(wide->GetStaticGDCMemTable(expected.entry, 1, &extent), 0);
  ASSERT_NE(expected.entry[200], 0);
  ASSERT_EQ(wide->NewStaticGDCTable(1), 1);

  sAlgoControlChDescr& d = D(0);
  d.size.frameCrop = {0, 0, 4000, 3000};
  d.bes[0].outEn = 1;
  d.bes[0].outW = 2000;
  d.bes[0].outH = 1500;
  d.visionOutW = 640;
  d.visionOutH = 480;
  d.pdeEnPreview = 1;
  meta_->centre2Adj[0] = 2010.4f;
  meta_->centre2Adj[1] = 1499.6f;
  sWexaPdeState& pde = W().backEnd.pde;
  auto frame = [&](bool marked) {
    meta_->backEnd.captureMark = marked ? 1 : 0;
    pde.normalFrame = marked ? 0 : 1;
    W().dma[18] = 0;
    bes_->calls.clear();
    algo_->FrameBegin(0, entry_);
    sProcWindowRect window[kProcWindowCrops] = {};
    sProcWindowSize size[kProcWindowSizes] = {};
    EXPECT_EQ(algo_->PDESetup(0, 2000, 1500, true, *window, *size), 0);
  };

  // A normal frame takes the tele-wide pair, which has no table yet: no correction.
  frame(false);
  EXPECT_TRUE(bes_->Has("Gdc 0 0"));
  EXPECT_EQ(W().dma[18], 0);
  EXPECT_EQ(pde.staticTableRead, 0);
  // A capture frame reads the wide pair's new static table, and acknowledges it, but a capture
  // frame's PDE is not corrected.
  frame(true);
  EXPECT_EQ(pde.staticTableRead, 1);
  EXPECT_EQ(wide->NewStaticGDCTable(1), 0);
  EXPECT_EQ(std::memcmp(&pde.memTable, &expected, sizeof expected), 0);
  EXPECT_TRUE(bes_->Has("Gdc 0 0"));
  EXPECT_EQ(W().dma[18], 0);
  // The next normal frame keeps that table: the warp command of the PDE's crop, about the
  // rounded centre mapped onto the front scaler's output, in 1/16 pixel.
  frame(false);
  ASSERT_EQ(W().dma[18], 1);
  EXPECT_TRUE(bes_->Has("Gdc 1 0"));
  EXPECT_FALSE(bes_->Has("Gdc 0 0"));
  EXPECT_TRUE(bes_->Has("Warp 7 0 0 1 3 1"));
  ASSERT_EQ(W().backEnd.m3Size[0], 141u);
  const auto* command = D().generationHeld[kWexaHeldM3]->Data<uint8_t>();
  auto at = [&](unsigned offset) {
    int32_t v = 0;
    std::memcpy(&v, command + offset, sizeof v);
    return v;
  };
  EXPECT_EQ(at(0) & 0xFFFF, 6);
  EXPECT_EQ(at(8), 1005 * 16);
  EXPECT_EQ(at(12), 750 * 16);
  EXPECT_EQ(std::memcmp(command + 20, &expected, sizeof expected), 0);
  EXPECT_EQ(at(532 + 8), 16 * 2000);  // the right edge of the 2000-wide crop over 640 columns

  // With the dynamic switch a capture frame reads the table at the frame's image distance.
  pde.dynamicTable = 1;
  meta_->imageDistScaled = 1100000;
  GDCTable dynamic = {};
  ASSERT_EQ(wide->GetGDCMemTable(dynamic.entry, 1, 1100000, &extent, true), 0);
  ASSERT_NE(std::memcmp(&dynamic, &expected, sizeof expected), 0);
  frame(true);
  EXPECT_EQ(std::memcmp(&pde.memTable, &dynamic, sizeof dynamic), 0);
  pde.dynamicTable = 0;

  // Without an M3 buffer the PDE runs uncorrected.
  std::vector<vrm::CBuffer*> taken = {D().generationHeld[kWexaHeldM3]};
  D().generationHeld[kWexaHeldM3] = nullptr;
  while (vrm::CBuffer* b = algo_->M3Pool()->Get(vrm::kNoWait)) {
    taken.push_back(b);
  }
  frame(false);
  EXPECT_EQ(W().dma[18], 0);
  EXPECT_TRUE(bes_->Has("Gdc 0 0"));
  for (vrm::CBuffer* b : taken) {
    b->Release();
  }
}

/// A host-metadata buffer with the frame description and the geometry section, given to the
/// entry as its buffer 2.
class HostReport {
 public:
  explicit HostReport(sEntry* entry) : entry_(entry) {
    buffer_ = pool_.Get(vrm::kNoWait);
    auto* header = buffer_->Data<sCIspMetaDataShared>();
    std::memset(header, 0, kBytes);
    uint32_t bytes[kHostMetaSections] = {};
    bytes[kHostMetaInput] = kHostMetaSectionBytes[kHostMetaInput];
    bytes[kHostMetaGeometry] = kHostMetaSectionBytes[kHostMetaGeometry];
    HostMetaLayOut(1ull << kHostMetaInput | 1ull << kHostMetaGeometry, bytes, kBytes, header);
    header->version = kHostMetaVersion;
    entry_->buffers[kRequestSlotParameters] = buffer_;
  }
  ~HostReport() {
    entry_->buffers[kRequestSlotParameters] = nullptr;
    buffer_->Release();
  }
  template <typename Section>
  Section& At(unsigned section) {
    return *reinterpret_cast<Section*>(
        buffer_->Data<uint8_t>() + buffer_->Data<sCIspMetaDataShared>()->sectionOffset[section]);
  }
  sCIspMetaDataSharedInput& Info() { return At<sCIspMetaDataSharedInput>(kHostMetaInput); }
  sCIspMetaDataSharedGeometry& Geometry() {
    return At<sCIspMetaDataSharedGeometry>(kHostMetaGeometry);
  }

 private:
  static constexpr uint64_t kBytes = 8192;
  static constexpr uint64_t kSizes[1] = {kBytes};
  static constexpr uint64_t kAlignments[1] = {64};
  vrm::CBufferPoolStatic pool_{"Host", nullptr, 1, 1, kSizes, kAlignments};
  sEntry* entry_;
  vrm::CBuffer* buffer_ = nullptr;
};

TEST_F(BackEndSetup, TheOutputsAreReportedInTheFrameDescriptionAndTheGeometrySection) {
  // The main output is 1280 x 720 of a 1920 x 1080 frame, the auxiliary 640 x 360.
  CProcWindowService windows("Svc", nullptr, 6, [] { return 10u; });
  FrameGeometry(windows, {1920, 1080},
                {{PROC_WINDOW_SIZE_SCL0, {1280, 720}},
                 {PROC_WINDOW_SIZE_SCL1, {640, 360}},
                 {PROC_WINDOW_SIZE_CAPTURE, {960, 540}}});
  HostReport host(entry_);
  MainOutput();
  AuxOutput({0, 0, 1920, 1080});
  sAlgoControlChDescr& d = D();
  d.params.outBufW[0] = 1296;  // the main output lies 8 columns into its buffer
  d.params.outBufH[0] = 720;
  d.params.outExtraLines[0] = 8;
  d.params.chromaOffsetH[0] = 3;
  d.params.chromaOffsetV[0] = 5;
  sWexaBackEndState& b = W().backEnd;
  b.mainZoomRef[0] = b.auxZoomRef[0] = 1920;
  b.mainZoomRef[1] = b.auxZoomRef[1] = 1080;
  b.requestedCrop[0] = {480, 270, 960, 540};  // 2x
  b.requestedCrop[1] = {0, 0, 1920, 1080};
  b.throttledMode = 1;
  meta_->backEndWords.throttledWords[0] = 7;
  meta_->backEndWords.throttledWords[1] = 9;
  algo_->FrameBegin(0, entry_);
  algo_->BESSetup(0, entry_);

  const sCIspMetaDataSharedInput& info = host.Info();
  const uint16_t full[4] = {0, 0, 1920, 1080};
  EXPECT_EQ(std::memcmp(info.crop, full, sizeof full), 0);
  EXPECT_EQ(std::memcmp(info.outputRect, full, sizeof full), 0);
  const uint16_t zoom[4] = {2048, 1024, 2048, 1024};
  EXPECT_EQ(std::memcmp(info.zoomFactors, zoom, sizeof zoom), 0);
  EXPECT_EQ(info.frontScalerZoom, 1024);  // no front scaler
  EXPECT_EQ(info.throttledWords[0], 7u);
  EXPECT_EQ(info.throttledWords[1], 9u);
  const uint16_t outputSizes[2][2] = {{1280, 720}, {640, 360}};
  EXPECT_EQ(std::memcmp(info.outputSizes, outputSizes, sizeof outputSizes), 0);

  const sCIspMetaDataSharedGeometry& g = host.Geometry();
  EXPECT_EQ(g.rawOutputType, 4);
  EXPECT_EQ(g.rawOutputEnable, 1);  // format 1
  EXPECT_EQ(g.width, 1280);
  EXPECT_EQ(g.height, 720);
  EXPECT_EQ(g.extraLines, 8);
  EXPECT_EQ(g.formatBytes[0], 3);
  EXPECT_EQ(g.formatBytes[1], 5);
  const uint16_t valid[4] = {0, 0, 1280, 720};
  EXPECT_EQ(std::memcmp(g.crop, valid, sizeof valid), 0);
  // The main output's window, centred in its buffer and held to the valid rectangle; the
  // auxiliary output's whole; no still window.
  const uint32_t windowsOut[3][4] = {{8, 0, 1272, 720}, {0, 0, 640, 360}, {}};
  EXPECT_EQ(std::memcmp(g.outputWindow, windowsOut, sizeof windowsOut), 0)
      << g.outputWindow[0][0] << " " << g.outputWindow[0][2] << " " << g.outputWindow[1][2];

  // With the decimation bypass only the output sizes are reported.
  std::memset(&host.Info(), 0, sizeof info);
  std::memset(&host.Geometry(), 0, sizeof g);
  b.decimationBypass = 1;
  algo_->BESSetup(0, entry_);
  EXPECT_EQ(std::memcmp(info.outputSizes, outputSizes, sizeof outputSizes), 0);
  EXPECT_EQ(info.zoomFactors[0], 0);
  EXPECT_EQ(g.rawOutputType, 0);

  // A still of a sensor crop: the valid rectangle is the crop on the output, and the still window
  // the stored window clipped to where the output's crop lands in the capture.
  b.decimationBypass = 0;
  std::memset(&host.Info(), 0, sizeof info);
  static_cast<sFrameExtraInfo*>(entry_->Payload())->flowKind = kAlgoControlFlowStill;
  d.bes[2].outEn = 1;
  d.bes[2].outW = 1000;
  d.bes[2].outH = 750;
  d.bes[2].outFormat = 4;
  d.bes[2].scalerCrop = {0, 0, 1920, 1080};
  meta_->algo.inputRect = {0, 0, 1920, 1080};
  meta_->algo.frameCrop = {480, 270, 960, 540};
  b.storedWindow = {10, 20, 800, 600};
  algo_->FrameBegin(0, entry_);
  algo_->BESSetup(0, entry_);
  const uint16_t stillCrop[4] = {0, 0, 960, 540};  // the crop relative to the sensor crop
  EXPECT_EQ(std::memcmp(info.crop, stillCrop, sizeof stillCrop), 0);
  const uint16_t stillZoom[4] = {1024, 1024, 0, 0};
  EXPECT_EQ(std::memcmp(info.zoomFactors, stillZoom, sizeof stillZoom), 0);
  EXPECT_EQ(g.rawOutputEnable, 0);  // format 4
  EXPECT_EQ(g.width, 1000);
  const uint16_t stillValid[4] = {250, 187, 500, 375};
  EXPECT_EQ(std::memcmp(g.crop, stillValid, sizeof stillValid), 0);
  const uint32_t stillWindows[3][4] = {{}, {}, {10, 20, 800, 540}};
  EXPECT_EQ(std::memcmp(g.outputWindow, stillWindows, sizeof stillWindows), 0)
      << g.outputWindow[2][0] << " " << g.outputWindow[2][2] << " " << g.outputWindow[2][3];
}

TEST_F(BackEndSetup, AReplayTakesItsOutputsFromItsFirstPassesReport) {
  HostReport host(entry_);
  MainOutput();
  AuxOutput({100, 50, 1280, 720});
  sAlgoControlChDescr& d = D();
  d.bes[0].outFormat = 5;
  d.params.outExtraLines[0] = 8;
  d.params.chromaOffsetH[0] = 3;
  algo_->FrameBegin(0, entry_);
  algo_->BESSetup(0, entry_);  // the first pass writes its report
  ASSERT_EQ(host.Geometry().rawOutputType, 4);
  EXPECT_EQ(host.Geometry().rawOutputEnable, 0);  // format 5

  // The replay's own outputs differ; its first pass's report gives them back.
  d.bes[0] = {};
  d.bes[0].outEn = 1;
  d.bes[1].scalerCrop = {};
  d.params.outExtraLines[0] = 0;
  d.params.chromaOffsetH[0] = 0;
  meta_->frameKind = kMetaFrameKindReprocess;
  algo_->FrameBegin(0, entry_);
  algo_->BESSetup(0, entry_);
  const sBTRect full = {0, 0, 1920, 1080};
  EXPECT_EQ(std::memcmp(&d.bes[0].scalerCrop, &full, sizeof full), 0);
  EXPECT_EQ(d.bes[0].outW, 1280u);
  EXPECT_EQ(d.bes[0].outH, 720u);
  EXPECT_EQ(d.bes[0].outFormat, 4u);  // the format flag 0 gives format 4
  EXPECT_EQ(d.bes[1].scalerCrop.x, 100u);
  EXPECT_EQ(d.bes[1].scalerCrop.width, 1280u);
  EXPECT_EQ(d.params.outExtraLines[0], 8);
  EXPECT_EQ(d.params.chromaOffsetH[0], 3);
  EXPECT_EQ(host.Geometry().rawOutputType, 4);  // a replay leaves the type

  // With the selector the main output takes the auxiliary crop; with a still window, its own
  // crop with its size held to the crop.
  struct {
    uint8_t select;
    uint32_t stillWidth;
    sBTRect crop;
    uint32_t width;
    uint32_t height;
  } const kCases[] = {
      {1, 0, {100, 50, 1280, 720}, 1280, 720},
      {0, 64, {10, 20, 640, 480}, 640, 480},
  };
  for (const auto& c : kCases) {
    host.Info().outputCropSelect = c.select;
    const uint16_t own[4] = {10, 20, 640, 480};
    std::memcpy(host.Info().crop, own, sizeof own);
    host.Geometry().outputWindow[2][2] = c.stillWidth;
    host.Geometry().outputWindow[2][3] = c.stillWidth;
    algo_->FrameBegin(0, entry_);
    algo_->BESSetup(0, entry_);
    EXPECT_EQ(std::memcmp(&d.bes[0].scalerCrop, &c.crop, sizeof c.crop), 0) << int{c.select};
    EXPECT_EQ(d.bes[0].outW, c.width) << int{c.select};
    EXPECT_EQ(d.bes[0].outH, c.height) << int{c.select};
  }

  // A report of another type gives nothing back.
  host.Geometry().rawOutputType = 9;
  d.bes[0].outW = 99;
  algo_->FrameBegin(0, entry_);
  algo_->BESSetup(0, entry_);
  EXPECT_EQ(d.bes[0].outW, 99u);
}

TEST_F(BackEndSetup, StripStepsOtherThanOneAndTwoProgramNothing) {
  for (const uint32_t step : {0u, 3u}) {
    D().stepId = step;
    bes_->calls.clear();
    algo_->StripGDCSetup(0, nullptr);
    EXPECT_TRUE(bes_->calls.empty()) << step;
  }
  D().size.besSrcSize = {4000, 3000};
  W().backEnd.strip = {4000, 3000, 2000, 2000, 64, 32, 1920, 1920};
  D().bes[0].outH = 2160;
  D().stepId = 1;
  algo_->StripGDCSetup(0, nullptr);
  EXPECT_TRUE(bes_->Has("Out 2064x3000>1952x2160 s0 f4 d20"));  // the first strip and its overlap
}

TEST_F(BackEndSetup, TheWindowOfAnM3WarpedOutputIsShrunkForTheConsumers) {
  CProcWindowService windows("Svc", nullptr, 6, [] { return 10u; });
  ASSERT_EQ(CProcWindowService::instance, &windows);
  sAlgoControlChDescr& d = D();
  d.bes[0].outEn = 1;
  d.bes[0].scalerCrop = {0, 0, 1920, 1080};
  W().backEnd.pyramidSize[0] = 960;
  W().backEnd.pyramidSize[1] = 540;
  meta_->frameCount = 5;
  algo_->FrameBegin(0, entry_);
  auto crop = [&] {
    sBTRect r = {};
    windows.ProcWindowAbsoluteCropGet(0, PROC_WINDOW_CROP_SCL4, &r, 5);
    return r;
  };
  algo_->UpdateProcWindow(0, entry_);
  EXPECT_EQ(crop().width, 1920u);
  W().backEnd.m3Active = 1;
  algo_->UpdateProcWindow(0, entry_);
  const sBTRect r = crop();
  EXPECT_EQ(r.x, 87u);
  EXPECT_EQ(r.y, 49u);
  EXPECT_EQ(r.width, 1745u);
  EXPECT_EQ(r.height, 982u);
  sRectSize size = {};
  windows.ProcWindowOutputSizeGet(0, PROC_WINDOW_SIZE_SCL4, &size, 5);
  EXPECT_EQ(size.width, 960u);
  EXPECT_EQ(size.height, 540u);
  d.stillFrame = 1;  // a still-flow channel publishes nothing
  d.bes[0].scalerCrop = {0, 0, 640, 480};
  algo_->UpdateProcWindow(0, entry_);
  EXPECT_EQ(crop().width, 1745u);
}

TEST(BackEndHr, TheHrGainsAreNormalisedWithAnExposureRatio) {
  vrm::CNativeRig rig;
  CProbe algo;
  auto m = std::make_unique<sMetaData>();
  *m = sMetaData{};
  const uint16_t gains[4] = {8192, 4096, 4096, 6144};
  std::memcpy(m->wbGain, gains, sizeof(gains));
  m->backEndWords.ratioGain = 777;
  algo.AdjustAWBForHR(0, m.get());  // no ratio: the gains as they are, and the reference word
  EXPECT_EQ(std::memcmp(m->hr.gain, gains, sizeof(gains)), 0);
  EXPECT_EQ(m->hr.reference, 777u);
  m->tone.hdrRatioValid = 1;
  m->backEndWords.wbNormaliser = 8192;
  algo.AdjustAWBForHR(0, m.get());
  const uint16_t normalised[4] = {4096, 2048, 2048, 3072};
  EXPECT_EQ(std::memcmp(m->hr.gain, normalised, sizeof(normalised)), 0);
  m->backEndWords.wbNormaliser = 0;
  algo.AdjustAWBForHR(0, m.get());
  EXPECT_EQ(m->hr.gain[0], 0);
  m->backEndWords.wbNormaliser = 1;  // 8192 x 4096 would pass 16 bits: held
  algo.AdjustAWBForHR(0, m.get());
  EXPECT_EQ(m->hr.gain[0], 0xFFFF);
}

}  // namespace
}  // namespace irisk
