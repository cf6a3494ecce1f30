// A depth job as the engine receives it: the configuration's register image carried into the
// window by the second PIO DMA engine, judged word by word against an image built apart from the
// driver, with the engine's own descriptor words kept; cached images that follow the calibration;
// a copy that the PIO DMA refuses or never ends, and a build that fails, reach no register; and
// the job's DMA channels held against the buffers with the sizes that the copied image gives.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_regs.h"
#include "irisk/depth/tests/depth_bench.h"
#include "irisk/depth/tests/depth_fixture.h"
#include "irisk/engine/CPIODMA.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint32_t kMarker = 0xA5A5A5A5;

/// Words 1 and 2 of every DMA channel descriptor: the engine's, kept by a copy.
std::set<uint32_t> EngineOwnedWords() {
  std::vector<uint32_t> blocks = {0x1E040, 0x1E068, 0x1E0B8, 0x1E0E0, 0x1E108, 0x1F040,
                                  0x1F074, 0x1F0A8, 0x1F0D8, 0x1F10C, 0x22090, 0x22500};
  for (uint32_t i = 0; i < 10; ++i) {
    blocks.push_back(0x1F140 + 0x30 * i);
  }
  std::set<uint32_t> words;
  for (uint32_t block : blocks) {
    words.insert(block + 4);
    words.insert(block + 8);
  }
  return words;
}

bool Sent(uint32_t offset) {
  for (const sDrusaRange& range : kDrusaSentRanges) {
    if (offset >= range.offset && offset < range.offset + range.bytes) {
      return true;
    }
  }
  return false;
}

class DepthJob : public ::testing::Test {
 protected:
  DepthJob() {
    Fill();
    pio_ = std::make_unique<CPIODMA>("PIO2", nullptr, pio::kSecondEngine);
    driver_ = std::make_unique<CPDEDrv>("PDEDrv", nullptr, kDrusaWindow);
    vrm::CNativeRig::LogTake();
  }
  ~DepthJob() override {
    driver_.reset();
    pio_.reset();
  }

  /// Marks every word; what the engine keeps in its descriptors is distinct, so that a copy over
  /// it shows.
  void Fill() {
    for (uint32_t& word : bench_.regs->word) {
      word = kMarker;
    }
    for (uint32_t offset : owned_) {
      bench_.regs->At(offset) = 0xE0000000 | offset;
    }
  }
  unsigned Prepare(eCPDERegsType type, unsigned width = 552, unsigned height = 656,
                   unsigned variant = 0) {
    return driver_->PrepareCfgWexa(calibration_, type, variant, width, height, true, 0, 0, 0, 0,
                                   false);
  }
  std::vector<uint32_t> Words() const {
    return {bench_.regs->word, bench_.regs->word + kDrusaWindowWords};
  }

  vrm::CNativeRig rig_{{.channels = true}};
  testing::CDepthBench bench_{rig_};
  const std::set<uint32_t> owned_ = EngineOwnedWords();
  sCIspCmdChDrusaCalibration calibration_ = testing::SyntheticCalibration();
  std::unique_ptr<CPIODMA> pio_;
  std::unique_ptr<CPDEDrv> driver_;
};

TEST_F(DepthJob, AConfigurationArrivesWholeInOneCopyAndKeepsTheEngineOwnedWords) {
  ASSERT_EQ(Prepare(kRegsProjectorScaled), 0u);
  ASSERT_EQ(bench_.pio.commands, 1u);
  EXPECT_EQ(bench_.pio.words, 260u);
  ASSERT_EQ(bench_.pio.packets.size(), 65u);
  uint32_t bytes = 0;
  for (size_t i = 0; i < bench_.pio.packets.size(); ++i) {
    const sim::pio::GenericPacket& packet = bench_.pio.packets[i];
    EXPECT_EQ(packet.destination.address, kDrusaSentRanges[i].offset) << i;
    EXPECT_EQ(packet.bytes, kDrusaSentRanges[i].bytes) << i;
    EXPECT_TRUE(packet.source.advances && packet.destination.advances) << i;
    bytes += packet.bytes;
  }
  EXPECT_EQ(bytes, 25852u);

  // The same configuration built apart from the driver.
  RegsUpdate reference;
  ASSERT_EQ(reference.CreateRegistersList(calibration_, driver_->DepthConfig()), 0);
  const drusaRegs_t* image = reference.GetRegisters(kDepthPresetProjectorScaled, false);
  ASSERT_NE(image, nullptr);
  int wrong = 0;
  for (uint32_t offset = 0; offset < kDrusaWindowBytes && wrong < 10; offset += 4) {
    const uint32_t expected = owned_.count(offset) != 0 ? 0xE0000000 | offset
                              : Sent(offset)            ? image->At(offset)
                                                        : kMarker;
    if (bench_.regs->At(offset) != expected) {
      ADD_FAILURE() << std::hex << "word 0x" << offset << " is 0x" << bench_.regs->At(offset)
                    << ", not 0x" << expected;
      ++wrong;
    }
  }
}

TEST_F(DepthJob, CachedImagesServeOnlyWhatTheyWereBuiltFor) {
  // Where the engine reads the image tells a fresh build (the working image) from a cached one.
  const auto source = [&] { return bench_.pio.packets.at(0).source.address; };
  ASSERT_EQ(Prepare(kRegsCrop), 0u);  // a miss: built, cached and copied
  const uint64_t built = source();
  const std::vector<uint32_t> first = Words();
  Fill();
  ASSERT_EQ(Prepare(kRegsCrop), 0u);  // from the cache
  const uint64_t cached = source();
  EXPECT_NE(cached, built);
  EXPECT_EQ(Words(), first);
  // Anything that shapes the image makes the cache a miss: another calibration, a mode, a size.
  const auto rebuiltAfter = [&](auto change) {
    change();
    EXPECT_EQ(Prepare(kRegsCrop), 0u);
    const bool rebuilt = source() == built;
    EXPECT_EQ(Prepare(kRegsCrop), 0u);
    return rebuilt && source() == cached;
  };
  EXPECT_TRUE(rebuiltAfter([&] { calibration_.planeDist = 450; }));
  EXPECT_TRUE(rebuiltAfter([&] { driver_->SetBitExact(true); }));
  EXPECT_TRUE(rebuiltAfter([&] { driver_->InvalidateCaches(); }));
  EXPECT_EQ(Prepare(kRegsCrop, 960, 540), 0u);
  EXPECT_EQ(source(), built);
  // Another variant is another request: built again, and again once back to the first.
  EXPECT_EQ(Prepare(kRegsCrop, 960, 540, 1), 0u);
  EXPECT_EQ(source(), built);
  EXPECT_EQ(Prepare(kRegsCrop, 960, 540), 0u);
  EXPECT_EQ(source(), built);
  EXPECT_EQ(Prepare(kRegsCrop, 960, 540), 0u);
  EXPECT_EQ(source(), cached);
}

TEST_F(DepthJob, WhatThePioDmaTakesWasCleanedToMemorySinceItLastChanged) {
  bench_.ModelCaches();
  constexpr uint64_t kCopyBytes = 25852 + 65 * 16;  // the ranges and their packets
  ASSERT_EQ(Prepare(kRegsProjectorScaled), 0u);
  EXPECT_EQ(bench_.cleanBytesTaken, kCopyBytes);
  // Built and cached, then served from the cache; between the two the engine moves its own
  // descriptor words, which the copy takes into the cached image before it sends it.
  ASSERT_EQ(Prepare(kRegsCrop), 0u);
  bench_.regs->At(0x1E048) = 0x1234;
  bench_.regs->At(0x1F148) = 0x5678;
  ASSERT_EQ(Prepare(kRegsCrop), 0u);
  EXPECT_EQ(bench_.regs->At(0x1E048), 0x1234u);
  // The split phase-detection geometry sends the working image once more.
  EXPECT_TRUE(driver_->SetSplitPDMode(640, 480, 20, false, 4095, 4095, false));
  EXPECT_EQ(bench_.pio.commands, 4u);
  EXPECT_EQ(bench_.cleanBytesTaken, 4 * kCopyBytes);
}

TEST_F(DepthJob, ACachedImageServesAgainOnceTheModesAreBackToThoseItWasBuiltUnder) {
  // A front stereo pair sets the colour image's format for its colour pass and the infrared
  // image's for its second pass: the colour pass of the next pair finds its image cached.
  const auto source = [&] { return bench_.pio.packets.at(0).source.address; };
  ASSERT_TRUE(driver_->SetInputFormat(1, 0, 1280));
  ASSERT_EQ(Prepare(kRegsCrop), 0u);
  const uint64_t built = source();
  ASSERT_TRUE(driver_->SetInputFormat(3, 1, 1104));
  ASSERT_EQ(Prepare(kRegsCropFit), 0u);
  EXPECT_EQ(source(), built);
  ASSERT_TRUE(driver_->SetInputFormat(1, 0, 1280));
  ASSERT_EQ(Prepare(kRegsCrop), 0u);
  EXPECT_NE(source(), built);
  // Another stride shapes another image.
  ASSERT_TRUE(driver_->SetInputFormat(1, 0, 1344));
  ASSERT_EQ(Prepare(kRegsCrop), 0u);
  EXPECT_EQ(source(), built);
}

TEST_F(DepthJob, ACopyThatThePioDmaRefusesOrAFailedBuildReachesNoRegister) {
  bench_.pio.queueState = 0;
  const std::vector<uint32_t> before = Words();
  EXPECT_EQ(static_cast<int>(Prepare(kRegsProjectorScaled)), CPDEDrv::kCopyFailed);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("the PIO DMA refused the register image"),
            std::string::npos);
  EXPECT_EQ(Words(), before);
  bench_.pio.queueState = 2;
  ASSERT_EQ(Prepare(kRegsProjectorScaled), 0u);
  // A crop that the engine would have to scale up more than twice fails the update: nothing of
  // it is written.
  const std::vector<uint32_t> built = Words();
  EXPECT_EQ(static_cast<int>(driver_->SetDepthScaleCrop(calibration_, kRegsProjectorScaled, 552,
                                                        656, true, 0, 0, 400, 1000)),
            -100);
  EXPECT_EQ(Words(), built);
  EXPECT_EQ(bench_.pio.commands, 1u);
}

TEST_F(DepthJob, ACopyThatNeverEndsFailsTheConfigurationAfterABoundedWait) {
  bench_.pio.hold = true;
  EXPECT_EQ(static_cast<int>(Prepare(kRegsProjectorScaled)), CPDEDrv::kCopyFailed);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("did not end within 100 ms"), std::string::npos);
  // While that copy has not ended the engine takes no other: the configurations fail, each after
  // a bounded wait, and none waits for ever behind it.
  EXPECT_EQ(static_cast<int>(Prepare(kRegsProjectorScaled)), CPDEDrv::kCopyFailed);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("the register image copy before has not ended"),
            std::string::npos);
  EXPECT_EQ(bench_.pio.commands, 1u);
  // Once it ends, late, the next one goes through.
  bench_.CompleteHeld();
  EXPECT_EQ(Prepare(kRegsProjectorScaled), 0u);
  EXPECT_EQ(bench_.pio.commands, 2u);
}

TEST_F(DepthJob, ADriverRemovedWhileACopyIsOutstandingIsNotReachedByItsLateCompletion) {
  bench_.pio.hold = true;
  EXPECT_EQ(static_cast<int>(Prepare(kRegsProjectorScaled)), CPDEDrv::kCopyFailed);
  driver_.reset();
  EXPECT_NE(vrm::CNativeRig::LogTake().find("removed with a register image copy outstanding"),
            std::string::npos);
  bench_.CompleteHeld();  // late, after its driver is gone
  // A driver made afterwards copies as any other.
  driver_ = std::make_unique<CPDEDrv>("PDEDrv", nullptr, kDrusaWindow);
  EXPECT_EQ(Prepare(kRegsProjectorScaled), 0u);
  EXPECT_EQ(bench_.pio.commands, 2u);
}

TEST_F(DepthJob, TheJobsChannelsAreHeldAgainstTheBuffersAtTheCopiedSizes) {
  ASSERT_EQ(Prepare(kRegsProjector), 0u);
  // The write channels size themselves from the image now in the engine.
  const uint32_t rg = bench_.regs->At(0x90B8);
  const uint32_t width = (rg & 0x3FF) + 1;
  const uint32_t height = ((rg >> 16) & 0x3FF) + 1;
  const uint32_t stride = (width * 2 + 63) & ~63u;  // 16-bit samples, 64-byte lines
  const uint64_t map = 0x80000000;
  ASSERT_TRUE(driver_->SetWMAChannelBuffer(kWma8, map, stride, 797696, 0));
  EXPECT_EQ(bench_.regs->At(0x1F1D0 + 0x20), width | height << 16);
  EXPECT_EQ(bench_.regs->At(0x1F1D0 + 0x14), static_cast<uint32_t>(map));
  ASSERT_TRUE(driver_->SetWMAChannelBuffer(kWma5, map + 0x100000, 0, 64064, 0));
  EXPECT_EQ(bench_.regs->At(0x1F140 + 0x20), 8000u | 1u << 16);
  // The depth map of an output larger than the host's buffer stays off.
  const std::vector<uint32_t> before = Words();
  EXPECT_FALSE(driver_->SetWMAChannelBuffer(kWma9, map, stride, stride * height - 64, 0));
  EXPECT_EQ(Words(), before);
  // The read channel of the frame: two lines per line of the RG size, at the frame's stride.
  EXPECT_FALSE(driver_->SetRMAChannelDR(kRma0, map, 2 * height * 1152 - 1, 1152));
  EXPECT_TRUE(driver_->SetRMAChannelDR(kRma0, map, 2 * height * 1152, 1152));
  EXPECT_EQ(bench_.regs->At(0x1E05C), (2 * height) << 16 | width >> 1);
}

}  // namespace
}  // namespace irisk
