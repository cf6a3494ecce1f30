// The generation-6 filter's time-of-flight sequencer with the test driver of the sensor on the
// real bus controller and the simulator's model of the sensor behind it: the host's frames and
// sequences reach the model's banks as the sensor takes them and its frames come from them in the
// sequence's order, a lost frame makes the filter resend the transmitter cycle, and the built-in
// sequences run their frames and banks.

#include "irisk/capture/tof/tests/tof_on_the_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "irisk/capture/gen6/tests/tof_rig.h"
#include "irisk/capture/tof/CTofSequencerQuil.h"
#include "irisk/capture/tof/tests/tof_doubles.h"
#include "irisk/capture/tof/tests/tof_fixture.h"
#include "irisk/capture/tof/tof_templates.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"

namespace irisk {
namespace {

class QuilTofOnTheModel : public TofOnTheModel {
 protected:
  QuilTofOnTheModel() {
    filter_ = std::make_unique<CTofRig>(driver_.get(), nullptr, &nvm_);
    filter_->Run();
    filter_->Raw(raw_);
  }
  ~QuilTofOnTheModel() override {
    filter_->Raw(nullptr);
    filter_.reset();
  }

  CTofSequencer& Tof() { return *filter_->Tof(); }
  /// Frames `first` on, on the banks given; with `subFrames`, each of that many sub-frames of the
  /// one multiplier.
  void SendFrames(uint16_t first, std::initializer_list<uint8_t> banks, uint8_t subFrames = 0) {
    uint16_t id = first;
    for (uint8_t bank : banks) {
      const sCIspTofBankCommandParams params = {bank, {bank}};
      HostFrame(id);
      sCIspTofFrameConfig& frame = sent_[id];
      frame.global.subFrames = subFrames;
      for (uint8_t k = 1; k < subFrames; ++k) {
        frame.global.modulation.entries[k] = frame.global.modulation.entries[0];
      }
      ASSERT_EQ(filter_->TofFrameSet(kChannel, &params, &frame, id), 0);
      ++id;
    }
  }
  void SendSequences(std::initializer_list<sCIspTofFrameSequence> runs) {
    const sCIspTofFrameSequences table = testing::TofSequences(runs);
    ASSERT_EQ(filter_->TofFrameSequenceSet(kChannel, &table), 0);
  }
  /// The device streaming start as the filter makes it: the banks, the stream, the internal sync.
  void Start() {
    ASSERT_TRUE(Tof().sequencerActive);
    filter_->TofFrameSeqConfigureHW();
    ASSERT_EQ(driver_->StreamingStart(), 0);
    ASSERT_EQ(driver_->SyncModeGet(), kTofSyncInternal);
    filter_->TofStartInternalFSyncTimer();
  }
  /// The next frame from the model through the filter's frame done; the block it left.
  const sTofFrameMetadata& FrameDone() {
    RawTake();
    filter_->TofFrameSeqOnFrameDone();
    return Block();
  }

  std::unique_ptr<CTofRig> filter_;
};

TEST_F(QuilTofOnTheModel, TheHostsFramesReachTheBanksAndComeBackInTheSequencesOrder) {
  SendFrames(50, {3, 1, 0, 2});
  SendSequences({{50, 51, 2}, {52, 53, 1}});
  EXPECT_EQ(WindowBytesWritten(), 0u) << "nothing goes to the sensor before the stream starts";
  Start();
  const uint8_t bankOf[] = {3, 1, 0, 2};
  const uint16_t order[] = {50, 51, 50, 51, 52, 53};
  for (size_t n = 0; n < 12; ++n) {
    const uint16_t id = order[n % 6];
    const sTofFrameMetadata& block = FrameDone();
    EXPECT_EQ(LastFrame().bank, bankOf[id - 50]) << "frame " << n;
    EXPECT_EQ(LastFrame().tag, id) << "frame " << n;
    EXPECT_EQ(LastBank(), SensorBank(sent_[id], id)) << "frame " << n << ": bytes in = bytes out";
    ASSERT_EQ(block.version, sTofFrameMetadata::kVersion) << "frame " << n << " matched";
    sCIspTofFrameConfig expected = sent_[id];
    expected.bank.frameTag = id;
    expected.global.intensity = 0;  // no laser to read back
    EXPECT_EQ(0, std::memcmp(&block.config, &expected, sizeof expected)) << "frame " << n;
    EXPECT_GT(block.writeCount, 0) << "frame " << n << ": its bank was written";
  }
  EXPECT_EQ(WritesWhileBusy(), 0u);
}

TEST_F(QuilTofOnTheModel, FramesWithSubFramesReloadTheirBanksAndFollowTheCycle) {
  // Six frames on four banks, two of them shared, and a cycle of banks that changes from one
  // cycle to the next: each bank must be loaded again while the stream runs, and each cycle sent.
  SendFrames(50, {3, 1, 0, 2, 3, 1}, 2);
  SendSequences({{50, 51, 2}, {52, 55, 1}});
  Start();
  const uint8_t bankOf[] = {3, 1, 0, 2, 3, 1};
  const uint16_t order[] = {50, 51, 50, 51, 52, 53, 54, 55};
  for (size_t n = 0; n < 16; ++n) {
    SCOPED_TRACE(n);
    const uint16_t id = order[n % 8];
    const sTofFrameMetadata& block = FrameDone();
    EXPECT_EQ(LastFrame().tag, id);
    EXPECT_EQ(LastFrame().bank, bankOf[id - 50]);
    EXPECT_EQ(LastFrame().sub_frames, 2);
    EXPECT_FALSE(LastFrame().cut_off);
    EXPECT_EQ(LastBank(), SensorBank(sent_[id], id)) << "bytes in = bytes out";
    EXPECT_EQ(block.version, sTofFrameMetadata::kVersion) << "matched";
  }
  EXPECT_EQ(WritesWhileBusy(), 0u);
}

TEST_F(QuilTofOnTheModel, ALostFrameMakesTheFilterResendTheCycleAtTheSecondMismatch) {
  SendFrames(60, {0, 1, 2, 3});
  SendSequences({{60, 63, 1}});
  Start();
  LostFrameResends([this]() -> const sTofFrameMetadata& { return FrameDone(); });
}

TEST_F(QuilTofOnTheModel, TheBuiltInLongExposureSequencePlaysEachBankWithItsOwnMaskTable) {
  ASSERT_EQ(
      filter_->TofBuiltinSequenceSet(kChannel, 204, kTofKeep, kTofKeep, kTofKeep, kTofAllBanks), 0);
  Start();
  for (uint8_t bank = 0; bank < 4; ++bank) {
    const auto image = model_.Bank(bank);
    // A sensor of no known variant: period 900360 and exposure 873077, most significant first.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 1592, image.begin() + 1600),
              (std::vector<uint8_t>{0x00, 0x0D, 0xBD, 0x08, 0x00, 0x0D, 0x52, 0x75}));
    EXPECT_EQ(image[436], (bank & 1) + 1) << "mask mode";
    for (uint8_t table = 0; table < 4; ++table) {
      const size_t at = 438 + 2 * (table * kTofScanRows + 7);
      EXPECT_EQ(image[at] << 8 | image[at + 1], table == bank ? 0x0FFF : 0)
          << "bank " << int{bank} << " table " << int{table};
    }
  }
  EXPECT_EQ(model_.Register(sim::Imx590::kModulationEntries + 1), 44);
  for (uint16_t n = 0; n < 8; ++n) {
    const sTofFrameMetadata& block = FrameDone();
    EXPECT_EQ(LastFrame().bank, n % 4);
    EXPECT_EQ(LastFrame().tag, 53248 + n % 4);
    EXPECT_EQ(block.version, sTofFrameMetadata::kVersion) << "frame " << n;
  }
}

TEST_F(QuilTofOnTheModel, TheBuiltInFineRasterScanMovesTheSpotsInTheSensorsBanks) {
  ASSERT_EQ(
      filter_->TofBuiltinSequenceSet(kChannel, 202, kTofKeep, kTofKeep, kTofKeep, kTofAllBanks), 0);
  EXPECT_EQ(Tof().FreeOffsetFrames(), CTofSequencer::kOffsetFramePool - 720);
  sCIspTofFrameConfig pattern = {};
  tof::FrameTemplate(tof::kTemplateS2, &pattern);
  Start();
  // Frame 11264 + 4p + b shows bank b at position p of the first row: moved p + 1 right.
  for (uint16_t n = 0; n < 12; ++n) {
    const sTofFrameMetadata& block = FrameDone();
    ASSERT_EQ(LastFrame().tag, 11264 + n);
    EXPECT_EQ(LastFrame().bank, n % 4);
    EXPECT_EQ(block.version, sTofFrameMetadata::kVersion) << "frame " << n;
    const std::vector<uint8_t>& bank = LastBank();
    const int moved = n / 4 + 1;
    EXPECT_EQ(bank[2], pattern.bank.spCfg.spx[0] + moved) << "frame " << n;
    EXPECT_EQ(bank[146], pattern.bank.spCfg.spy[0]) << "frame " << n;
  }
}

TEST_F(QuilTofOnTheModel, TheBuiltInSingleBankSequencePlaysItsFramesFromTheOneBank) {
  // Four frames of two sub-frames from bank 1 alone: each frame done loads the bank with the
  // frame after next.
  ASSERT_EQ(filter_->TofBuiltinSequenceSet(kChannel, 103, 1, kTofKeep, kTofKeep, kTofAllBanks), 0);
  const uint32_t first = Tof().PreviousFrame()->frameId;
  EXPECT_TRUE(first == 10000 || first == 20000) << first;
  Start();
  SubFramesFromOneBank(first, [this]() -> const sTofFrameMetadata& { return FrameDone(); });
}

TEST_F(QuilTofOnTheModel, ComplianceModePlaysItsFramesFromTheOneBank) {
  ASSERT_EQ(filter_->TofComplianceModeSet(kChannel, 14, false), 0);
  Start();
  ComplianceFromOneBank([this]() -> const sTofFrameMetadata& { return FrameDone(); });
}

/// A built-in sequence, the one made before it (0: none), and the frames it plays: `frames`
/// consecutive ids from `first`, over all banks in turn or from the one selected.
struct sBuiltInCase {
  uint32_t type;
  uint32_t banks;
  uint32_t before;
  uint16_t first;
  uint16_t frames;
};

class QuilTofBuiltInOnTheModel : public QuilTofOnTheModel,
                                 public ::testing::WithParamInterface<sBuiltInCase> {};

TEST_P(QuilTofBuiltInOnTheModel, PlaysItsFramesInOrderFromItsBanks) {
  const sBuiltInCase& c = GetParam();
  if (c.before != 0) {
    ASSERT_EQ(
        filter_->TofBuiltinSequenceSet(kChannel, c.before, kTofKeep, kTofKeep, kTofKeep, c.banks),
        0);
  }
  ASSERT_EQ(filter_->TofBuiltinSequenceSet(kChannel, c.type, kTofKeep, kTofKeep, kTofKeep, c.banks),
            0);
  Start();
  for (uint16_t n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    const sTofFrameMetadata& block = FrameDone();
    EXPECT_EQ(LastFrame().tag, c.first + n % c.frames);
    EXPECT_EQ(LastFrame().bank, c.banks == kTofAllBanks ? n % 4 : c.banks);
    EXPECT_FALSE(LastFrame().cut_off);
    EXPECT_EQ(block.version, sTofFrameMetadata::kVersion) << "matched";
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, QuilTofBuiltInOnTheModel,
                         ::testing::Values(sBuiltInCase{101, kTofAllBanks, 0, 10000, 4},
                                           sBuiltInCase{101, 2, 0, 10000, 1},
                                           sBuiltInCase{102, kTofAllBanks, 0, 10000, 4},
                                           sBuiltInCase{201, kTofAllBanks, 0, 0, 180},
                                           sBuiltInCase{201, 0, 0, 0, 45},
                                           sBuiltInCase{203, 3, 0, 50176, 70},
                                           sBuiltInCase{301, kTofAllBanks, 0, 0, 180},
                                           sBuiltInCase{302, 1, 0, 11264, 180},
                                           sBuiltInCase{303, kTofAllBanks, 0, 50176, 280},
                                           sBuiltInCase{304, kTofAllBanks, 204, 53248, 4}));

}  // namespace
}  // namespace irisk
