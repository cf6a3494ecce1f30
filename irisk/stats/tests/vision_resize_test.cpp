#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "base/address.h"
#include "irisk/drivers/frontend/CConfigDrvWexa.h"
#include "irisk/engine/blocks/tests/outside_judge.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/stats/CVisionResizeWexa.h"
#include "irisk/stats/vision_resize_plan.h"
#include "sim/core/device.h"
#include "sim/core/ram.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/native/native_machine.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// The resizer of pipe 0's vision block in bank 0, and its pre-processing register.
constexpr uint32_t kResizer = 0x783E4;
constexpr uint32_t kPre = 0x781E0;

// The crop-to-output ratios choose the halvings before the resizer; what is left is the resizer's.
TEST(VisionResizePlan, LevelsFollowTheRatioOfCropToOutput) {
  struct Case {
    const char* what;
    sVisionResizeInput in;
    uint8_t levelX, levelY, factorX, factorY, subsampling;
    bool wide, enlargeX, enlargeY;
    uint32_t srcWidth;
    float w, h;
  };
  const sBTRect same{0, 0, 216, 256};
  const Case cases[] = {
      {"crop as output",
       {1920, 1080, same, 216, 256, false, 0},
       0,
       0,
       0,
       0,
       0,
       false,
       false,
       false,
       1920,
       216,
       256},
      {"alternative levels",
       {1920, 1080, same, 216, 256, true, 0},
       1,
       1,
       0,
       0,
       1,
       false,
       true,
       true,
       960,
       108,
       128},
      {"pixel type keeps the plain levels",
       {1920, 1080, same, 216, 256, true, 1},
       0,
       0,
       0,
       0,
       0,
       false,
       false,
       false,
       1920,
       216,
       256},
      {"300 times the width",
       {65536, 1080, {0, 0, 64800, 256}, 216, 256, false, 0},
       0,
       0,
       0,
       0,
       0,
       true,
       false,
       false,
       32768,
       32400,
       256},
      {"wide input halves rx",
       {8192, 2048, {0, 0, 8192, 256}, 216, 256, false, 0},
       2,
       0,
       1,
       0,
       1,
       true,
       false,
       false,
       1024,
       1024,
       256},
      {"vertical 2 comes down to 1",
       {1920, 1080, {0, 0, 216, 1024}, 216, 256, false, 0},
       0,
       1,
       0,
       0,
       1,
       false,
       false,
       false,
       1920,
       216,
       512},
      {"or the horizontal goes up",
       {1920, 4096, {0, 0, 216, 4000}, 216, 256, false, 0},
       1,
       2,
       1,
       1,
       1,
       false,
       true,
       false,
       960,
       108,
       1000},
      {"64 to 128",
       {4096, 1080, {0, 0, 216 * 64, 256}, 216, 256, false, 0},
       4,
       0,
       3,
       0,
       1,
       false,
       false,
       false,
       256,
       864,
       256},
  };
  for (const Case& c : cases) {
    const sVisionResizePlan plan = VisionResizePlan(c.in);
    EXPECT_FALSE(plan.fixed) << c.what;
    EXPECT_EQ(plan.levelX, c.levelX) << c.what;
    EXPECT_EQ(plan.levelY, c.levelY) << c.what;
    EXPECT_EQ(plan.factorX, c.factorX) << c.what;
    EXPECT_EQ(plan.factorY, c.factorY) << c.what;
    EXPECT_EQ(plan.subsampling, c.subsampling) << c.what;
    EXPECT_EQ(plan.wide, c.wide) << c.what;
    EXPECT_EQ(plan.enlargeX, c.enlargeX) << c.what;
    EXPECT_EQ(plan.enlargeY, c.enlargeY) << c.what;
    EXPECT_EQ(plan.srcWidth, c.srcWidth) << c.what;
    EXPECT_EQ(plan.w, c.w) << c.what;
    EXPECT_EQ(plan.h, c.h) << c.what;
  }
  // The infrared camera's frame of 1104 x 1312 (or 1315) takes one setting whatever the crop.
  for (const uint32_t height : {1312u, 1315u}) {
    const sVisionResizePlan plan =
        VisionResizePlan({1104, height, {8, 8, 500, 500}, 100, 100, true, 1});
    ASSERT_TRUE(plan.fixed);
    const uint32_t expected[8] = {0, 0, 83968, 83968, 51150, 51150, 216, 256};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), plan.fixedValues));
    EXPECT_EQ(plan.srcWidth * 10000 + plan.srcHeight, 276u * 10000 + 328);
    EXPECT_EQ(std::lround(65536 / 1.28125), 51150);
  }
  EXPECT_FALSE(VisionResizePlan({1104, 1313, same, 216, 256, true, 1}).fixed);
}

class CTestVision : public CVisionResizeWexa {
 public:
  using CVisionResizeWexa::CVisionResizeWexa;
  const sVisionResizeVHDRParams& VHDR() const { return *vhdr_; }
};

class VisionResize : public ::testing::Test {
 protected:
  static constexpr uint64_t kAlign[] = {64};
  static constexpr uint64_t kMetaSize[] = {sizeof(sMetaData)};
  static constexpr uint64_t kSmall[] = {1024};
  static constexpr uint64_t kOutStride[] = {256};
  static constexpr uint64_t kOutSize[] = {256 * 256};
  static constexpr uint64_t kShortSize[] = {256 * 255};
  static constexpr uint64_t kVHDRSize[] = {256 * 272};  // a quarter of 1080 lines

  VisionResize() {
    isp_.Map();
    machine_.bus.Map(0x2'2BAE'4200, 0x1400, system_);  // the top-level block's system page
    config_ =
        new CConfigDrvWexa("ConfigDrv", vrm::CRoot::Instance(), CConfigDrvWexa::kRegisterBase);
  }

  void Make(uint64_t channel = 0, uint8_t pipe = 0, bool ir = false) {
    filter_ = std::make_unique<CTestVision>("VisionRes0", nullptr, 40, 4, channel, ir, pipe);
    filter_->ShowCmdSendWarnMsg(false);
    ASSERT_EQ(filter_->BindBufferPool(CVisionResizeWexa::kPoolOutput, &outputs_), 0);
    ASSERT_EQ(filter_->BindBufferPool(CVisionResizeWexa::kPoolVHDR, &vhdrs_), 0);
    harness_ = std::make_unique<vrm::CFilterHarness>(*filter_, 1, 3);
  }
  ~VisionResize() override {
    harness_.reset();
    filter_.reset();
  }

  struct sFrame {
    uint32_t width = 1920;
    uint32_t height = 1080;
    uint32_t pixelType = 0;
    bool sifr = false;
    bool vhdr = false;
    uint16_t black = 0;
    uint32_t hostRequest = 0;  // the host metadata's request to go with the vHDR images
    uint32_t bank = 0;         // the extra information's
    uint64_t formatWord = 0;
  };
  void Post(const sFrame& frame) {
    vrm::CBuffer* meta = metas_.Get(vrm::kNoWait);
    ASSERT_NE(meta, nullptr);
    std::memset(meta->Data(), 0, sizeof(sMetaData));
    auto* m = meta->Data<sMetaData>();
    m->frameCount = ++frames_;
    m->statsGen12.rawWidth = frame.width;
    m->statsGen12.rawHeight = frame.height;
    m->statsGen12.visionPixelType = frame.pixelType;
    m->statsGen12.vhdr = frame.vhdr ? 1 : 0;
    m->sifrInput = frame.sifr ? 1 : 0;
    m->blackLevel16 = frame.black;
    m->formatWord = frame.formatWord;
    m->vhdrExposure[0] = {1000, 256, 0};
    m->vhdrExposure[1] = {1000, 256, 0};
    vrm::CBuffer* list[] = {meta, hosts_.Get(vrm::kNoWait), raws_.Get(vrm::kNoWait)};
    std::memset(list[1]->Data(), 0, list[1]->Size());
    std::memcpy(list[1]->Data<uint8_t>() + 252, &frame.hostRequest, sizeof frame.hostRequest);
    const sFrameExtraInfo info{.frameNumber = frames_, .bank = frame.bank};
    ASSERT_EQ(harness_->Post(0, vrm::vrmMsg::Buffers(list, &info, sizeof info)), 0);
    for (vrm::CBuffer* buffer : list) {
      buffer->Release();
    }
  }
  void DmaDone(uint32_t status = 1u << 2) {
    CVisionResizeWexa::ISRDMADoneIRQ(filter_.get(), status, CVisionResizeWexa::kDmaDoneSource);
  }
  /// Takes one message from the output and gives its buffers back; their number.
  size_t Drain(uint64_t output) {
    const vrm::vrmMsg message = harness_->Take(output);
    for (vrm::CBuffer* buffer : message.BufferList()) {
      buffer->Release();
    }
    return message.BufferList().size();
  }
  uint32_t Peek(uint32_t offset, unsigned bank = 0) const { return isp_.banks[bank].Peek(offset); }
  bool InputsBack() const {
    return metas_.BufferInPoolGet() == 4 && hosts_.BufferInPoolGet() == 4 &&
           raws_.BufferInPoolGet() == 4;
  }

  sim::NativeMachine machine_;
  sim::IspHardware isp_{machine_.clock, machine_.bus};
  sim::RegisterFile system_;
  vrm::CNativeRig rig_;
  CConfigDrvWexa* config_ = nullptr;
  vrm::CBufferPoolStatic metas_{"Meta", nullptr, 4, 1, kMetaSize, kAlign};
  vrm::CBufferPoolStatic hosts_{"Host", nullptr, 4, 1, kSmall, kAlign};
  vrm::CBufferPoolStatic raws_{"Raw", nullptr, 4, 1, kSmall, kAlign};
  vrm::CBufferPoolStatic outputs_{"Out", nullptr, 2, 1, kOutSize, kAlign, kOutStride};
  vrm::CBufferPoolStatic vhdrs_{"VHDR", nullptr, 2, 1, kVHDRSize, kAlign, kOutStride};
  std::unique_ptr<CTestVision> filter_;
  std::unique_ptr<vrm::CFilterHarness> harness_;
  uint32_t frames_ = 0;
};

// A frame's crop reaches the resizer's registers as the plan says: with the default settings
// (216 x 256 of 216 x 256, the alternative levels) the crop is halved and the resizer enlarges;
// after one DMA-done the image goes on consumer 0 behind the frame's raw, metadata and host
// buffers, and everything is given back.
TEST_F(VisionResize, AFrameIsProgrammedScaledAndPassedOn) {
  Make();
  Post({});
  EXPECT_EQ(Peek(kResizer) & 0x31, 0x30u) << "on, enlarging both ways";
  EXPECT_EQ(Peek(kResizer + 0x04), 960u | 540u << 16);
  EXPECT_EQ(Peek(kResizer + 0x08), 216u | 256u << 16);
  EXPECT_EQ(Peek(kResizer + 0x14), 32768u) << "108 / 216 in 16.16";
  EXPECT_EQ(Peek(kResizer + 0x20), 131072u);
  EXPECT_EQ(Peek(kPre) & 0x3, 1u) << "subsampling on";
  EXPECT_EQ(Peek(kPre) >> 8 & 0xF, 0u) << "factor codes 0";
  DmaDone();
  vrm::vrmMsg out = harness_->Take(0);
  ASSERT_EQ(out.BufferList().size(), 4u);
  EXPECT_EQ(out.BufferList()[3]->Payload(), 256u * 256);
  EXPECT_EQ(out.BufferList()[1]->Data<sMetaData>()->frameCount, 1u);
  for (vrm::CBuffer* buffer : out.BufferList()) {
    buffer->Release();
  }
  EXPECT_EQ(filter_->State(), CVisionResizeWexa::kStateReady);
  EXPECT_TRUE(InputsBack());
  EXPECT_EQ(outputs_.BufferInPoolGet(), 2u);
}

// The block's input takes the frame's format word by its fields: the raw pixel format index
// picks the input DMA's format, the packing its pack type, and the sensor's first-pixel type the
// block's two-bit input depth.
TEST_F(VisionResize, TheInputTakesTheFormatWordsPixelFormatPackingAndFirstPixel) {
  constexpr uint32_t kInputDma = 0x78000 + 0x144D4 + 0x3FC0;
  const struct {
    uint64_t rawFormat, firstPixel, packing;
    uint32_t dmaFormat;
  } cases[] = {{11, 3, 0, 16}, {3, 1, 1, 3}, {14, 2, 1, 10}};
  Make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rawFormat);
    sFrame frame;
    frame.formatWord = 2 | uint64_t{1} << format_word::kInputModeShift |
                       c.rawFormat << format_word::kPixelFormatShift |
                       c.firstPixel << format_word::kFirstPixelShift |
                       c.packing << format_word::kPackingShift;
    Post(frame);
    EXPECT_EQ(Peek(kInputDma + 0x0C) >> 8 & 0xFF, c.dmaFormat);
    EXPECT_EQ(Peek(kInputDma + 0x0C) >> 16 & 1, c.packing != 0 ? 1u : 0u) << "unpacked";
    EXPECT_EQ(Peek(0x78004) & 3, c.firstPixel);
    DmaDone();
    Drain(0);
  }
}

// The infrared camera's frame takes the fixed setting, whatever the crop and output.
TEST_F(VisionResize, TheInfraredFrameTakesTheFixedSetting) {
  Make();
  ASSERT_EQ(filter_->OutputSizeSet(0, 99), 0);  // ignored: a zero side
  Post({.width = 1104, .height = 1312, .pixelType = 1});
  EXPECT_EQ(Peek(kResizer + 0x04), 276u | 328u << 16);
  EXPECT_EQ(Peek(kResizer + 0x08), 216u | 256u << 16);
  EXPECT_EQ(Peek(kResizer + 0x14), 83968u);
  EXPECT_EQ(Peek(kResizer + 0x1C), 51150u);
  EXPECT_EQ(Peek(kResizer) & 0x30, 0u);
  EXPECT_EQ(Peek(kPre) & 0xF, 2u | 2u << 2);
  EXPECT_EQ(Peek(kPre) >> 8 & 0xF, 2u | 2u << 2);
  DmaDone();
  Drain(0);
}

// A SIFR frame writes twice: the first DMA-done is not the end. Pipe 1's filter hears only its
// own bit.
TEST_F(VisionResize, ASifrFrameWaitsForItsSecondDmaDone) {
  Make(1, 1);
  Post({.sifr = true});
  // Channel 1 with bank value 0 programs bank 1, here of pipe 1's block.
  EXPECT_EQ(Peek(0x7C3E4 + 0x08, 1), 216u | 256u << 16);
  EXPECT_EQ(Peek(0x7C3E4 + 0x08, 0), 0u);
  DmaDone(1u << 2);
  DmaDone(1u << 3);
  EXPECT_EQ(filter_->State(), CVisionResizeWexa::kStateProcessing);
  DmaDone(1u << 3);
  EXPECT_EQ(filter_->State(), CVisionResizeWexa::kStateReady);
  Drain(0);
}

// With the IR output on, the second block writes the frame unscaled, and both images go on; on
// channel 3 a bank value of 1 selects bank 1.
TEST_F(VisionResize, TheIROutputIsTheFrameUnscaled) {
  static constexpr uint64_t kIRStride[] = {1024};
  static constexpr uint64_t kIRSize[] = {1024 * 480};
  vrm::CBufferPoolStatic irs{"IR", nullptr, 1, 1, kIRSize, kAlign, kIRStride};
  Make(3, 0, true);
  ASSERT_EQ(filter_->BindBufferPool(CVisionResizeWexa::kPoolIR, &irs), 0);
  ASSERT_EQ(filter_->PropertyWrite(0, CVisionResize::kPropertyIROutput, 1), 0);
  Post({.width = 640, .height = 480, .bank = 1});
  EXPECT_EQ(Peek(0x7C3E4, 1) & 1, 1u) << "the IR resizer is bypassed";
  EXPECT_EQ(Peek(0x7C3E4 + 0x04, 1), 640u | 480u << 16);
  EXPECT_EQ(Peek(0x7C3E4 + 0x14, 1), 65536u);
  EXPECT_EQ(Peek(kResizer + 0x08, 1), 216u | 256u << 16);
  EXPECT_EQ(Peek(kResizer + 0x08, 0), 0u);
  DmaDone();
  EXPECT_EQ(Drain(0), 4u);
  EXPECT_EQ(Drain(1), 3u);
  EXPECT_EQ(irs.BufferInPoolGet(), 1u);
  ASSERT_EQ(filter_->PropertyWrite(0, CVisionResize::kPropertyIROutput, 0), 0);
}

// The infrared camera's filter, the one made with its IR block, marks each frame whose scaled
// image it passes on as the face detector's down-scale, so that the frame history relays it
// there; another camera's frames stay unmarked.
TEST_F(VisionResize, AnInfraredCamerasScaledImageIsMarkedForTheFaceDetector) {
  for (const bool infrared : {false, true}) {
    Make(3, 0, infrared);
    Post({.width = 1104, .height = 1312, .pixelType = 1});
    DmaDone();
    const vrm::vrmMsg out = harness_->Take(0);
    ASSERT_EQ(out.BufferList().size(), 4u);
    EXPECT_EQ(out.BufferList()[1]->Data<sMetaData>()->history.visionMode,
              infrared ? kVisionModeFaceDetection : 0u)
        << (infrared ? "infrared" : "colour");
    for (vrm::CBuffer* buffer : out.BufferList()) {
      buffer->Release();
    }
    harness_.reset();
    filter_.reset();
  }
}

// Without an output buffer that can hold the image the frame ends at once, with nothing on
// consumer 0; the pool's too short buffer is not handed to the block.
TEST_F(VisionResize, WithoutAnOutputBufferTheFrameEndsAtOnce) {
  vrm::CBufferPoolStatic shortOutputs{"Short", nullptr, 1, 1, kShortSize, kAlign, kOutStride};
  Make();
  ASSERT_EQ(filter_->BindBufferPool(CVisionResizeWexa::kPoolOutput, &shortOutputs), 0);
  Post({});
  EXPECT_EQ(filter_->State(), CVisionResizeWexa::kStateReady);
  EXPECT_TRUE(InputsBack());
  EXPECT_EQ(shortOutputs.BufferInPoolGet(), 1u);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("output buffer unavailable"), std::string::npos);
  ASSERT_EQ(filter_->BindBufferPool(CVisionResizeWexa::kPoolOutput, &outputs_), 0);
}

// A stop with a frame in flight waits for its DMA-done, but not for ever: after the bound the stop
// is answered as failed, the DMA is off and nothing is passed on. The frames queued behind the one
// in flight are not processed either: every buffer goes back with the stop, so that the pools can
// be taken down, and the next start waits for a new frame.
TEST_F(VisionResize, AStopWhoseDmaDoneNeverComesEndsAfterTheBound) {
  Make();
  Post({});
  Post({});
  Post({});
  ASSERT_EQ(filter_->State(), CVisionResizeWexa::kStateProcessing);
  EXPECT_EQ(filter_->Stop(), -1);
  EXPECT_EQ(filter_->State(), CVisionResizeWexa::kStateIdle);
  EXPECT_TRUE(InputsBack());
  EXPECT_EQ(outputs_.BufferInPoolGet(), 2u);
  EXPECT_EQ(Peek(0x78000 + 0x19078) & 1, 0u) << "the resizer's output DMA is off";
  EXPECT_NE(vrm::CNativeRig::LogTake().find("no DMA done"), std::string::npos);
  ASSERT_EQ(filter_->Start(), 0);
  vrm::os::TaskDelay(1);
  EXPECT_EQ(filter_->State(), CVisionResizeWexa::kStateReady);

  // After a new start frames run again.
  Post({});
  vrm::os::TaskDelay(1);
  DmaDone();
  EXPECT_EQ(filter_->State(), CVisionResizeWexa::kStateReady);
  EXPECT_EQ(Drain(0), 4u);
  EXPECT_TRUE(InputsBack());
}

// The vHDR road's fixed settings: at black level 0 a gain of 1 and no offset, the two curves alike
// for equal exposures and the square root of the level; the inverse radial gains exact.
TEST_F(VisionResize, TheVHDRSettingsFollowTheBlackLevelAndTheGains) {
  Make();
  uint16_t gains[257];
  std::fill_n(gains, 257, 4096);
  gains[0] = 0;
  gains[1] = 1;
  gains[2] = 8192;
  gains[3] = 3000;
  ASSERT_EQ(filter_->RadialGainInit(5, gains), 0);
  Post({.sifr = true, .vhdr = true});
  const sVisionResizeVHDRParams& p = filter_->VHDR();
  EXPECT_EQ(p.ygocGain, 4096);
  EXPECT_EQ(p.ygocOffset[0], 0u);
  EXPECT_EQ(p.rvcRadialScale, 5);
  EXPECT_EQ(p.inverseRadialGains[0], 4096);
  EXPECT_EQ(p.inverseRadialGains[1], 65535);
  EXPECT_EQ(p.inverseRadialGains[2], 2048);
  EXPECT_EQ(p.inverseRadialGains[3], 16777216 / 3000);
  EXPECT_EQ(p.inverseRadialGains[4], 4096);
  for (unsigned i = 0; i < 65; ++i) {
    EXPECT_EQ(p.curveA[i], p.curveB[i]);
    const float m = std::min(1024.0f * static_cast<float>(i), 65535.0f) / 65536.0f;
    EXPECT_EQ(p.curveA[i], static_cast<uint16_t>(std::sqrt(m) * 4095.0f)) << i;
  }
  EXPECT_EQ(p.vnfDotDetect[0] * 100 + p.vnfDotDetect[32], 816u);
  EXPECT_EQ(p.vnfCoefficients[12], 1u << 31);
  EXPECT_EQ(p.vnfCoefficients[7], 1u << 31 | 5);
  EXPECT_EQ(filter_->State(), CVisionResizeWexa::kStateProcessing);
  DmaDone();
  EXPECT_EQ(filter_->State(), CVisionResizeWexa::kStateProcessing);
  DmaDone();
  EXPECT_EQ(Drain(2), 3u);  // the host metadata did not ask to go along
  EXPECT_EQ(vhdrs_.BufferInPoolGet(), 2u);

  // A black level takes its share off the gain and the offset.
  ASSERT_EQ(filter_->Stop(), 0);
  ASSERT_EQ(filter_->Start(), 0);
  Post({.sifr = true, .vhdr = true, .black = 4096, .hostRequest = 1});
  EXPECT_EQ(filter_->VHDR().ygocGain, static_cast<uint16_t>(65535.0f / 61439.0f * 4096.0f));
  EXPECT_EQ(filter_->VHDR().ygocOffset[0], (0x20000u - 4096) & 0x1FFFF);
  // Both curves are made from this start's black level: for equal exposures they are one curve,
  // 0 up to the black level and the square root of the stretched level above it.
  for (unsigned i = 0; i < 65; ++i) {
    EXPECT_EQ(filter_->VHDR().curveB[i], filter_->VHDR().curveA[i]) << i;
  }
  EXPECT_EQ(filter_->VHDR().curveB[4], 0);
  EXPECT_GT(filter_->VHDR().curveB[5], 0);
  DmaDone();
  DmaDone();
  EXPECT_EQ(Drain(2), 4u);
}

// A vHDR frame comes in SIFR split mode, as its SIFR flag says; one without the flag is dropped
// with its buffers, and the filter takes the next frame.
TEST_F(VisionResize, AVHDRFrameWithoutItsSifrFlagIsDropped) {
  Make();
  Post({.vhdr = true});
  EXPECT_EQ(filter_->State(), CVisionResizeWexa::kStateReady);
  EXPECT_TRUE(InputsBack());
  EXPECT_EQ(vhdrs_.BufferInPoolGet(), 2u);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("not in SIFR split mode"), std::string::npos);
  Post({.sifr = true, .vhdr = true});
  EXPECT_EQ(filter_->State(), CVisionResizeWexa::kStateProcessing);
  DmaDone();
  DmaDone();
  EXPECT_EQ(Drain(2), 3u);
}

// The commands keep what they set; a format above 6 and an unknown property are ignored.
TEST_F(VisionResize, CommandsKeepTheirSettings) {
  Make();
  ASSERT_EQ(filter_->OutputFormatSet(eDMAPixelFormat{7}), 0);
  ASSERT_EQ(filter_->PropertyWrite(0, 6656, 1), 0);
  struct {
    uint32_t property;
    uint32_t value;
  } read{6656, 9};
  ASSERT_EQ(filter_->CmdCall(CVisionResize::kCmdPropertyRead, &read), 0);
  EXPECT_EQ(read.value, 1u);
  read = {6657, 9};
  ASSERT_EQ(filter_->CmdCall(CVisionResize::kCmdPropertyRead, &read), 0);
  EXPECT_EQ(read.value, 9u);
  const sBTRect crop{16, 8, 432, 512};
  ASSERT_EQ(filter_->InputCropSet(&crop), 0);
  uint8_t plain = 0;
  ASSERT_EQ(filter_->CmdCall(CVisionResize::kCmdAltSubsampleSet, &plain), 0);
  Post({});
  EXPECT_EQ(Peek(kResizer + 0x0C), 8u * 8) << "x halved, in eighths";
  EXPECT_EQ(Peek(kResizer + 0x10), 4u * 8);
  DmaDone();
  Drain(0);
}

// The filter on the simulator's vision block, judged by OpenCV: the filter programs the block for a
// frame as it would for a live camera (input select, routing, subsampler, resizer, output DMA); the
// test stands in for the front end and hands the block the frame's picture with the destinations
// that the camera's go names; the small image that the block writes into host memory must equal an
// area resize of the same picture, made by OpenCV from the frame's bytes.
class VisionResizeOnTheModel : public VisionResize {
 protected:
  static constexpr uint64_t kHostBase = 0x4000'0000;
  static constexpr uint64_t kHostBytes = 0x10'0000;
  static constexpr uint64_t kOutAt = kHostBase + 0x1'0000;
  static constexpr uint32_t kOutWidth = 216;
  static constexpr uint32_t kOutHeight = 256;
  static constexpr uint32_t kOutStride = 448;  // 216 pixels of 14 bits, two bytes each, to 64
  static constexpr uint32_t kDoneStatus = 0x078;
  static constexpr uint32_t kGoOfSource0 = 0x2D4;
  static constexpr uint32_t kGoDestinations = 0x1FF'FFFF;  // bits 4-28 of a go word
  static constexpr uint8_t kGuard = 0xA5;

  VisionResizeOnTheModel() {
    machine_.bus.Map(host_);
    isp_.engine_port.AddHostMemory(kHostBase, kHostBytes);
    const uint64_t size[] = {uint64_t{kOutStride} * kOutHeight};
    const uint64_t stride[] = {kOutStride};
    hostOutputs_ =
        std::make_unique<vrm::CBufferPoolDiscrete>("HostOut", nullptr, 1, 1, size, kAlign, stride);
    hostOutputs_->Add(base::ToPointer(kOutAt), 0);
  }
  ~VisionResizeOnTheModel() override {
    harness_.reset();
    filter_.reset();
  }

  struct sCase {
    const char* what;
    uint32_t width, height;
    uint32_t pixelType;  // the metadata's vision pixel-type word: 0 a Bayer frame
    sBTRect crop;        // in frame pixels
    // What the resizer sees, by the Part's level table worked by hand: the picture is reduced by
    // these factors (a Bayer quad counts as the first halving) and the crop with it.
    uint32_t factorX, factorY;
  };

  /// An 8-bit frame with detail at every scale: gradients, a coarse checker and a hash.
  static uint8_t Pixel(uint32_t x, uint32_t y) {
    const uint32_t hash = (x * 2654435761u ^ y * 40503u) >> 11;
    return static_cast<uint8_t>((x / 3 + y / 2 + ((x / 5 + y / 7) % 2) * 60 + hash % 41) % 256);
  }

  /// Runs one frame through the filter and the block; the 14-bit picture that came out.
  std::vector<uint16_t> Run(const sCase& c) {
    std::memset(host_.Bytes(kOutAt, kOutStride * (kOutHeight + 1)).data(), kGuard,
                kOutStride * (kOutHeight + 1));
    EXPECT_EQ(filter_->InputCropSet(&c.crop), 0);
    Post({.width = c.width, .height = c.height, .pixelType = c.pixelType});
    EXPECT_EQ(filter_->State(), CVisionResizeWexa::kStateProcessing);

    // The camera's go carries the destinations that the filter routed its sensor interface to;
    // the front end hands the picture on at readout done. (The front end's model refuses the go
    // itself, its sensor interface not being set up here, so the go bit reads back set; the word
    // keeps the destinations.)
    EXPECT_EQ(config_->SourceGo(eDataSource{0}, kRegisterBank0, kRegisterBank0), 1);
    const uint32_t go = static_cast<uint32_t>(isp_.top_level.Read(kGoOfSource0, 4));
    const sim::front_end::Picture picture{
        .width = c.width, .height = c.height, .bits = 8, .pixel = [](uint32_t x, uint32_t y) {
          return static_cast<uint16_t>(Pixel(x, y));
        }};
    isp_.vision.Live(0, 0, go >> 4 & kGoDestinations, picture);
    machine_.Advance(20 * sim::kMillisecond);
    for (const auto& fault : isp_.vision.faults()) {
      ADD_FAILURE() << c.what << ": " << fault.text;
    }
    isp_.vision.ClearFaults();
    DmaDone(static_cast<uint32_t>(isp_.top_level.Read(kDoneStatus, 4)));
    isp_.top_level.Write(kDoneStatus, 4, 0xFFFFFFFF);

    EXPECT_EQ(Drain(0), 4u) << c.what;
    EXPECT_EQ(host_.Bytes(kOutAt + kOutStride * kOutHeight, 1)[0], kGuard) << "past the image";
    std::vector<uint16_t> image(kOutWidth * kOutHeight);
    for (uint32_t y = 0; y < kOutHeight; ++y) {
      std::memcpy(&image[y * kOutWidth], host_.Bytes(kOutAt + y * kOutStride, 2 * kOutWidth).data(),
                  2 * kOutWidth);
    }
    return image;
  }

  sim::Ram host_{kHostBase, kHostBytes};
  std::unique_ptr<vrm::CBufferPoolDiscrete> hostOutputs_;
};

// A mono frame and a Bayer frame, each cropped off-centre and scaled down by ratios that are not
// whole: the block's image is OpenCV's area resize of the same crop, within the block's rounding
// (one code of the 14 bits that it writes).
TEST_F(VisionResizeOnTheModel, TheImageIsAnAreaResizeOfTheCrop) {
  if (!judge::Available() || std::system("/usr/bin/python3 -c 'import cv2' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no OpenCV for /usr/bin/python3";
  }
  // Mono: ratios 2.75 and 2.19 give one halving each way before the resizer. Bayer: 5 gives two
  // halvings across (the quad and one more), 3.13 one down (the quad). What is left for the
  // resizer (1.375 and 1.09375, 1.25 and 1.5625) is exact in its 16.16 step, so that OpenCV's
  // exact ratio and the block's programmed one cover the same pixels.
  const sCase cases[] = {
      {"mono", 640, 600, 2, {30, 20, 594, 560}, 2, 2},
      {"bayer", 1280, 960, 0, {64, 32, 1080, 800}, 4, 2},
  };
  Make();
  ASSERT_EQ(filter_->BindBufferPool(CVisionResizeWexa::kPoolOutput, hostOutputs_.get()), 0);
  std::ostringstream json;
  json << "{\"output\": [" << kOutWidth << ", " << kOutHeight << "], \"cases\": [";
  for (const sCase& c : cases) {
    const std::vector<uint16_t> image = Run(c);
    json << (&c == cases ? "" : ", ") << "{\"what\": \"" << c.what << "\", \"width\": " << c.width
         << ", \"height\": " << c.height << ", \"bayer\": " << (c.pixelType == 0 ? "true" : "false")
         << ", \"crop\": [" << c.crop.x << ", " << c.crop.y << ", " << c.crop.width << ", "
         << c.crop.height << "], \"factors\": [" << c.factorX << ", " << c.factorY
         << "], \"frame\": [";
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        json << (x + y == 0 ? "" : ",") << int{Pixel(x, y)};
      }
    }
    json << "], \"image\": [";
    for (size_t i = 0; i < image.size(); ++i) {
      json << (i == 0 ? "" : ",") << image[i];
    }
    json << "]}";
  }
  json << "]}";
  judge::ExpectJudged(__FILE__, "vision_resize_judge.py", json.str());
}

}  // namespace
}  // namespace irisk
