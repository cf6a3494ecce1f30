// The depth engine's driver against a register window in memory: how each write channel is
// programmed from the engine's size registers, and that a channel whose writes would pass its
// buffer is left off with nothing written; the read channels, triggers, status and read-backs;
// the configuration table's crop rules; and a configuration that cannot reach the engine.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_regs.h"
#include "irisk/depth/tests/depth_fixture.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint32_t kSizeA = 0x19008;
constexpr uint32_t kSizeB = 0x90B8;

uint32_t SizeWord(uint32_t width, uint32_t height) { return (width - 1) | (height - 1) << 16; }

class DepthDriver : public ::testing::Test {
 protected:
  DepthDriver() {
    std::memset(window_.get(), 0, sizeof(drusaRegs_t));
    driver_ = std::make_unique<CPDEDrv>("PDEDrv", nullptr, Window());
  }

  uint64_t Window() const { return reinterpret_cast<uint64_t>(window_.get()); }
  uint32_t& At(uint32_t offset) { return window_->At(offset); }
  std::vector<uint32_t> Words() const { return {window_->word, window_->word + kDrusaWindowWords}; }

  vrm::CNativeRig rig_{{.channels = true}};
  std::unique_ptr<drusaRegs_t> window_ = std::make_unique<drusaRegs_t>();
  std::unique_ptr<CPDEDrv> driver_;
};

TEST_F(DepthDriver, WriteChannelsTakeTheirSizesFromTheEngineRegisters) {
  At(kSizeA) = SizeWord(1000, 448);
  At(kSizeB) = SizeWord(524, 224);
  struct sCase {
    ePDEWMACh channel;
    uint32_t block;
    uint32_t stride;  // given
    uint32_t size;    // the size word written
    uint32_t writtenStride;
  };
  const sCase cases[] = {
      {kWma0, 0x1F074, 2112, 1000 | 448u << 16, 2112},
      {kWma1, 0x1F040, 2112, 1000 | 448u << 16, 2112},
      {kWma8, 0x1F1D0, 1088, 524 | 224u << 16, 1088},
      {kWma10, 0x1F230, 1088, 262 | 224u << 16, 1088},
      {kWma12, 0x1F290, 2112, 1000 | 448u << 16, 2112},
      {kWma14, 0x1F2F0, 2112, 500 | 448u << 16, 2112},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.channel);
    const uint64_t address = 0x80001040 + 0x13;
    const bool tiled = c.channel == kWma0 || c.channel == kWma1;
    ASSERT_TRUE(tiled ? driver_->SetWMAChannelBufferTiled(c.channel, address, c.stride, 1 << 20, 0)
                      : driver_->SetWMAChannelBuffer(c.channel, address, c.stride, 1 << 20, 0x40));
    EXPECT_EQ(At(c.block), 1u);
    EXPECT_EQ(At(c.block + 0x18), c.writtenStride);
    EXPECT_EQ(At(c.block + 0x20), c.size);
    EXPECT_EQ(At(c.block + 0x14), static_cast<uint32_t>(address + (tiled ? 0 : 0x40)) & ~0x3Fu);
    EXPECT_NE(At(0x1A000) & (1u << c.channel), 0u);
    EXPECT_NE(At(0x1A080) & (1u << c.channel), 0u);
  }
}

TEST_F(DepthDriver, WriteChannelThreeDerivesItsStrideAndLinesAndPointsItsSizeFromTheBuffer) {
  At(kSizeB) = SizeWord(524, 224);
  ASSERT_TRUE(driver_->SetWMAChannelBufferTiled(kWma3, 0x80000000, 9999, 1 << 20, 0));
  EXPECT_EQ(At(0x1F0D8 + 0x18), ((523u + 33) & 0x7C0));
  EXPECT_EQ(At(0x1F0D8 + 0x20), 262u | 448u << 16);
  EXPECT_EQ(At(0x1A030) & 1, 1u);
  // A 64,064-byte point list: 8,000 points after the 64-byte header, which the callers skip
  // with the offset or leave in front of the list; past a longer offset, what is left.
  struct sPoints {
    uint32_t offset, points, stride;
  };
  for (const sPoints& p :
       {sPoints{0, 8000, 64000}, sPoints{64, 8000, 64000}, sPoints{128, 7992, 63936}}) {
    SCOPED_TRACE(p.offset);
    ASSERT_TRUE(driver_->SetWMAChannelBuffer(kWma5, 0x80100000, 0, 64064, p.offset));
    EXPECT_EQ(At(0x1F140 + 0x20), p.points | 1u << 16);
    EXPECT_EQ(At(0x1F140 + 0x18), p.stride);
    EXPECT_EQ(At(0x1F140 + 0x14), 0x80100000u + p.offset);
  }
  EXPECT_FALSE(driver_->SetWMAChannelBuffer(kWma5, 0x80100000, 0, 64 + 7, 64));
  EXPECT_TRUE(driver_->SetWMAChannelBuffer(kWma5, 0x80100000, 0, 64 + 8, 64));
  EXPECT_EQ(At(0x1F140 + 0x20), 1u | 1u << 16);
  // Channel 3 through the linear form, and channels without a programmable block, do nothing.
  const std::vector<uint32_t> before = Words();
  for (ePDEWMACh channel : {kWma3, kWma2, kWma4, kWma6, kWma7, kWma11}) {
    EXPECT_FALSE(driver_->SetWMAChannelBuffer(channel, 0x80000000, 64, 1 << 20, 0));
  }
  EXPECT_FALSE(driver_->SetWMAChannel(kWma8, nullptr, 0));
  EXPECT_FALSE(driver_->SetWMAChannelBuffer(kWma8, 0, 64, 1 << 20, 0));
  EXPECT_EQ(Words(), before);
}

TEST_F(DepthDriver, AChannelThatWouldWritePastItsBufferIsLeftOffAndNothingIsWritten) {
  // The tiled copy buffer and the fitting map hold 448 lines of their strides, no more.
  struct sCase {
    ePDEWMACh channel;
    uint32_t sizeA, sizeB;
    uint32_t stride, length, offset;
    bool fits;
  };
  const sCase cases[] = {
      {kWma0, SizeWord(1000, 448), 0, 1056, 473088, 0, true},
      {kWma0, SizeWord(1000, 449), 0, 1056, 473088, 0, false},
      {kWma1, SizeWord(1000, 448), 0, 1056, 473088, 64, false},
      {kWma3, 0, SizeWord(524, 224), 0, 448 * 512, 0, true},
      {kWma3, 0, SizeWord(524, 225), 0, 448 * 512, 0, false},
      {kWma8, 0, SizeWord(524, 448), 528, 236544, 0, true},
      {kWma8, 0, SizeWord(524, 449), 528, 236544, 0, false},
      {kWma13, SizeWord(1024, 1024), 0, 2048, 1 << 20, 1, false},
      {kWma5, 0, 0, 0, 71, 0, false},
      {kWma5, 0, 0, 0, 72, 0, true},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channel << " " << c.length << " " << c.fits);
    std::memset(window_.get(), 0, sizeof(drusaRegs_t));
    At(kSizeA) = c.sizeA;
    At(kSizeB) = c.sizeB;
    const std::vector<uint32_t> before = Words();
    const bool tiled = c.channel == kWma0 || c.channel == kWma1 || c.channel == kWma3;
    const bool done =
        tiled
            ? driver_->SetWMAChannelBufferTiled(c.channel, 0x80000000, c.stride, c.length, c.offset)
            : driver_->SetWMAChannelBuffer(c.channel, 0x80000000, c.stride, c.length, c.offset);
    EXPECT_EQ(done, c.fits);
    if (!c.fits) {
      EXPECT_EQ(Words(), before);
    }
  }
  // A buffer swapped in under a programmed tiled channel must hold what the channel writes.
  std::memset(window_.get(), 0, sizeof(drusaRegs_t));
  At(kSizeA) = SizeWord(1000, 448);
  ASSERT_TRUE(driver_->SetWMAChannelBufferTiled(kWma0, 0x80000000, 1056, 473088, 0));
  EXPECT_FALSE(driver_->setMemForOutputTileWma(kWma0, 0x90000000, 473087));
  EXPECT_EQ(At(0x1F074 + 0x14), 0x80000000u);
  EXPECT_TRUE(driver_->setMemForOutputTileWma(kWma0, 0x90000040, 473088));
  EXPECT_EQ(At(0x1F074 + 0x14), 0x90000040u);
}

TEST_F(DepthDriver, ABuiltImagesSizesAreHeldAgainstTheBuffersBeforeTheEngineWrites) {
  // The engine's sizes are those of the register image that the build left in the window.
  RegsUpdate update;
  ASSERT_TRUE(update.IsReady());
  const sCIspCmdChDrusaCalibration calibration = testing::SyntheticCalibration();
  ASSERT_EQ(update.CreateRegistersList(calibration,
                                       *RegsUpdate::GetDepthConfigPreset(kDepthPresetProjector)),
            0);
  update.CopyToRegs(window_.get(), false);
  const uint32_t rg = At(kSizeB);
  const unsigned lines = ((rg >> 16) & 0x3FF) + 1;
  const unsigned stride = (((rg & 0x3FF) + 1) * 2 + 63) & ~63u;
  const std::vector<uint32_t> before = Words();
  for (ePDEWMACh channel : {kWma8, kWma9, kWma10}) {
    EXPECT_FALSE(driver_->SetWMAChannelBuffer(channel, 0x80000000, stride, lines * stride - 1, 0));
  }
  EXPECT_EQ(Words(), before);
  EXPECT_TRUE(driver_->SetWMAChannelBuffer(kWma8, 0x80000000, stride, lines * stride, 0));
}

TEST_F(DepthDriver, ReadChannelsTriggersStatusAndReadBacks) {
  driver_->SetRMAChannel(kRma1, 0x12345678, 0);
  driver_->SetRMAStride(kRma1, 0xFFFFFFFF);
  EXPECT_EQ(At(0x1E078), 0x12345640u);
  EXPECT_EQ(At(0x1E07C), 0x3FFFFFC0u);
  At(kSizeB) = SizeWord(524, 224);
  At(0x74) = 0xF0;
  EXPECT_FALSE(driver_->SetRMAChannelDR(kRma0, 0x80000000, 448 * 1088 - 1, 1088));
  EXPECT_EQ(At(0x1E050), 0u);
  ASSERT_TRUE(driver_->SetRMAChannelDR(kRma0, 0x80000040, 448 * 1088, 1088));
  EXPECT_EQ(At(0x1E050), 0x80000040u);
  EXPECT_EQ(At(0x1E05C), 448u << 16 | 262);
  EXPECT_EQ(At(0xB0), 448u << 16 | 262 << 2);
  EXPECT_EQ(At(0x1E054), 1088u);
  EXPECT_EQ(At(0x74), 0xFDu);
  EXPECT_EQ(At(0x1000), 0x40000001u);

  driver_->DMATrigger(kRma0And1);
  driver_->DMATrigger(kRma2To4);
  driver_->DMATrigger(kRmaGdr);
  for (uint32_t go : {0x3Cu, 0x40u, 0x48u, 0x4Cu, 0x50u, 0x22CA8u}) {
    EXPECT_EQ(At(go), 1u) << std::hex << go;
  }
  At(0x2C) = 5;
  At(0x22C3C) = 6;
  At(0x22C44) = 7;
  driver_->StoreRMADoneStatus();
  EXPECT_EQ(driver_->RMADoneStatus()[0], 5u);
  EXPECT_EQ(driver_->RMADoneStatus()[2], 7u);
  driver_->DMAResetStatus();
  for (uint32_t status : {0x1A0ACu, 0x1A0B4u, 0x23038u, 0x2Cu, 0x22C3Cu, 0x22C44u}) {
    EXPECT_EQ(At(status), 0xFFFFFFFFu);
  }

  At(0x1A000) = 1u << 8;
  At(0x1A0D4 + 8 * 8) = 0xFFFFFFFF;
  At(0x1A0D4 + 8 * 9) = 77;
  At(0x1A0D4 + 8 * 5) = 1234;
  EXPECT_EQ(driver_->GetWMADataCounter(kWma8), 0x3FFFFFu);
  EXPECT_EQ(driver_->GetWMADataCounter(kWma9), 0u);  // not enabled
  EXPECT_EQ(driver_->GetWMADataCounter(kWma5), 1234u);
  EXPECT_EQ(driver_->GetWMADataCounter(static_cast<ePDEWMACh>(15)), 0u);

  At(0xC4) = 656u << 16 | 552;
  unsigned short w = 0, h = 0;
  driver_->GetRMASize(kRma1, &w, &h);
  EXPECT_EQ(w, 552);
  EXPECT_EQ(h, 656);
  driver_->GetRMASize(kRma2, &w, &h);
  EXPECT_EQ(w, 0);
  driver_->GetRGSize(&w, &h);
  EXPECT_EQ(w, 524);
  EXPECT_EQ(h, 224);
  driver_->ResetWMAChannels();
  EXPECT_EQ(At(0x1A000), 0u);
}

TEST_F(DepthDriver, EveryChannelThatAGoStartsIsHeldAgainstItsBufferBeforeTheGo) {
  // A read descriptor: enable at its first word, stride at +0x14, lines at +0x1C; a write one
  // (its block) stride at +0x18, lines at +0x20.
  const auto read = [&](uint32_t first, uint32_t lines, uint32_t stride) {
    At(first) = 1;
    At(first + 0x14) = stride;
    At(first + 0x1C) = lines << 16;
  };
  const auto write = [&](uint32_t block, uint32_t lines, uint32_t stride) {
    At(block) = 1;
    At(block + 0x18) = stride;
    At(block + 0x20) = lines << 16;
  };
  constexpr uint32_t kLines = 240;
  constexpr uint32_t kStride = 1280;
  constexpr uint32_t kBytes = kLines * kStride;
  struct sCase {
    const char* why;
    ePDERMACh trigger;
    uint32_t shortBy;  // bytes the buffer lacks
    const char* log;
  };
  const sCase cases[] = {
      {"GDR read channel 2, its buffer whole", kRmaGdr, 0, nullptr},
      {"GDR read channel 2, a line short", kRmaGdr, kStride,
       "GDR read channel 2: 240 lines of 1280 bytes pass its 305920-byte buffer"},
      {"GDR write channel 3, a byte short", kRmaGdr, 1, "GDR write channel 3: 240 lines"},
      {"read channel 3, a line short", kRma2To4, kStride, "read channel 3: 240 lines"},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.why);
    std::memset(window_.get(), 0, sizeof(drusaRegs_t));
    vrm::CNativeRig::LogTake();
    const bool gdr = c.trigger == kRmaGdr;
    const bool writeShort = c.log != nullptr && std::strstr(c.log, "write") != nullptr;
    if (gdr) {
      read(0x22140 - 0x10, kLines, kStride);   // GDR read channel 2
      write(0x22514 - 0x14, kLines, kStride);  // GDR write channel 3
      driver_->GDRSetRMAChannel(static_cast<eGDRRMACh>(2), 0x80000000,
                                kBytes - (writeShort ? 0 : c.shortBy));
      driver_->GDRSetWMAChannel(static_cast<eGDRWMACh>(3), 0x80100000,
                                kBytes - (writeShort ? c.shortBy : 0));
    } else {
      read(0x1E0E0, kLines, kStride);  // read channel 3
      driver_->SetRMAChannel(kRma3, 0x80000000, kBytes - c.shortBy);
    }
    // The other unit's channels are not the go's concern.
    EXPECT_TRUE(driver_->PassChannelsHold(gdr ? kRma0And1 : kRmaGdr));
    EXPECT_EQ(driver_->PassChannelsHold(c.trigger), c.shortBy == 0);
    const std::string log = vrm::CNativeRig::LogTake();
    if (c.log != nullptr) {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
  }

  // A channel that reads every other line of s bytes, s into the frame, ends s short of its
  // last stride: the frame holds it exactly.
  std::memset(window_.get(), 0, sizeof(drusaRegs_t));
  constexpr uint32_t kHalf = 640;
  read(0x1E040, kLines, 2 * kHalf);
  read(0x1E068, kLines, 2 * kHalf);
  driver_->SetRMAChannel(kRma0, 0x80000000, 2 * kHalf * kLines, kHalf);
  driver_->SetRMAChannel(kRma1, 0x80000000 + kHalf, 2 * kHalf * kLines - kHalf, kHalf);
  EXPECT_TRUE(driver_->PassChannelsHold(kRma0And1));
  driver_->SetRMAChannel(kRma1, 0x80000000 + kHalf, 2 * kHalf * kLines - kHalf - 1, kHalf);
  EXPECT_FALSE(driver_->PassChannelsHold(kRma0And1));
  // Taken as whole lines it would pass the frame's end by s.
  driver_->SetRMAChannel(kRma1, 0x80000000 + kHalf, 2 * kHalf * kLines - kHalf);
  EXPECT_FALSE(driver_->PassChannelsHold(kRma0And1));

  // A write channel whose size grew after it was given its buffer, and one that a register
  // image enables without a buffer, keep the go from starting the engine.
  std::memset(window_.get(), 0, sizeof(drusaRegs_t));
  At(kSizeB) = SizeWord(524, 224);
  ASSERT_TRUE(driver_->SetWMAChannelBuffer(kWma8, 0x80000000, 1088, 224 * 1088, 0));
  EXPECT_TRUE(driver_->PassChannelsHold(kRma0));
  At(0x1F1D0 + 0x20) = 225u << 16;
  EXPECT_FALSE(driver_->PassChannelsHold(kRma0));
  At(0x1F1D0 + 0x20) = 224u << 16;
  write(0x1F10C, 1, 64);  // write channel 4
  At(0x1A000) |= 1u << 4;
  EXPECT_FALSE(driver_->PassChannelsHold(kRma0));
  EXPECT_NE(vrm::CNativeRig::LogTake().find("write channel 4: 1 lines of 64 bytes pass its 0-byte"),
            std::string::npos);
}

TEST_F(DepthDriver, SplitPdMetadataFollowsTheScaleBits) {
  At(0x1F1F0) = 40 | 30u << 16;
  At(0x1F1E8) = 96;
  At(0x1F248) = 48;
  At(0x90CC) = 1;
  struct sCase {
    uint32_t control;
    uint16_t margin, s, scale;
  };
  for (const sCase& c : {sCase{0x700, 120, 32, 16384}, sCase{0x600, 60, 16, 8192}}) {
    At(0x1000) = c.control;
    uint16_t v[10] = {};
    driver_->GetSplitPdMetaData(10, 20, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                                &v[8], &v[9]);
    EXPECT_EQ(v[0], 10 + c.margin);
    EXPECT_EQ(v[1], 20 + c.margin);
    EXPECT_EQ(v[2], 40 * c.s + 10 + c.margin);
    EXPECT_EQ(v[3], 30 * c.s + 20 + c.margin);
    EXPECT_EQ(v[4], 40);
    EXPECT_EQ(v[5], 30);
    EXPECT_EQ(v[6], 96);
    EXPECT_EQ(v[7], 48);
    EXPECT_EQ(v[8], static_cast<uint16_t>(16 - 32));
    EXPECT_EQ(v[9], c.scale);
  }
}

TEST_F(DepthDriver, ConfigurationsLoadTheirPresetsAndCropRules) {
  const sCIspCmdChDrusaCalibration calibration = testing::SyntheticCalibration();
  // Type 16 builds preset 20 and leaves the engine alone.
  const std::vector<uint32_t> before = Words();
  EXPECT_EQ(driver_->PrepareCfg(calibration, kRegsSplitPd, 0, 640, 480, true, 0, 0, 0, 0), 0u);
  EXPECT_EQ(driver_->DepthConfig().preset, kDepthPresetSplitPd);
  EXPECT_EQ(Words(), before);
  struct sCase {
    eCPDERegsType type;
    unsigned variant, width, height;
    bool defaultCrop;
    short srcW, srcH;
    uint8_t preset;
    uint16_t cropW, cropH;
  };
  const sCase cases[] = {
      {kRegsPortrait, 0, 640, 480, true, 0, 0, 7, 1920, 1440},
      {kRegsPortrait, 0, 480, 720, true, 0, 0, 7, 1920, 1080},
      {kRegsPortraitScaled, 0, 640, 480, false, 2100, 1575, 8, 1000, 750},
      {kRegsPortraitScaled, 0, 640, 480, true, 2100, 1575, 8, 1920, 1440},
      // A source width of 40000 cut to 16 bits comes out negative: no crop, not a wrapped one.
      {kRegsPortraitScaled, 0, 640, 480, false, static_cast<short>(40000), 1575, 8, 0, 750},
      {kRegsRearPortrait, 0, 960, 540, true, 0, 0, 15, 960, 540},
      {kRegsRearPortrait, 0, 640, 480, true, 0, 0, 14, 640, 480},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.width << "x" << c.height);
    // No PIO DMA here: the image is built, but the configuration cannot reach the engine.
    EXPECT_EQ(static_cast<int>(driver_->PrepareCfg(calibration, c.type, c.variant, c.width,
                                                   c.height, c.defaultCrop, 0, 0, c.srcW, c.srcH)),
              CPDEDrv::kCopyFailed);
    EXPECT_EQ(driver_->DepthConfig().preset, c.preset);
    EXPECT_EQ(driver_->DepthConfig().cropWidth, c.cropW);
    EXPECT_EQ(driver_->DepthConfig().cropHeight, c.cropH);
  }
  EXPECT_EQ(Words(), before);
  // The variants switch the projector presets and shift the input phase.
  driver_->PrepareCfg(calibration, kRegsProjectorScaled, 2, 552, 656, true, 0, 0, 0, 0);
  EXPECT_EQ(driver_->DepthConfig().preset, 17);
  EXPECT_EQ(driver_->DepthConfig().rgAltRamp, 1);
  EXPECT_EQ(driver_->DepthConfig().inputOffset, 0.25);
  EXPECT_EQ(driver_->DepthConfig().outputCropScale, 1);
}

TEST_F(DepthDriver, InputFormatsAndAlignedMemory) {
  EXPECT_TRUE(driver_->SetInputFormat(3, 1, 1104));
  EXPECT_TRUE(driver_->SetInputFormat(1, 0, 1104));
  EXPECT_FALSE(driver_->SetInputFormat(3, 0, 1104));
  EXPECT_FALSE(driver_->SetInputFormat(2, 1, 1104));
  for (unsigned long alignment : {64ul, 128ul}) {
    void* block = driver_->allocateAligneddMem(1000, alignment);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
    std::memset(block, 0xA5, 1000);
    driver_->aligned_free(block);
  }
  driver_->aligned_free(nullptr);
}

}  // namespace
}  // namespace irisk
