// A filter whose sensor is a time-of-flight sensor: the host's frames, sequences and properties
// reach its sequencer through the command processor, the capture start writes the banks, each
// frame done stamps the frame's raw buffer, and a filter without such a sensor has no sequence.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "irisk/abi/host_metadata.h"
#include "irisk/capture/gen6/tests/quil_fixture.h"
#include "irisk/capture/gen6/tests/tof_rig.h"
#include "irisk/capture/tof/CTofSequencerQuil.h"
#include "irisk/capture/tof/tests/tof_doubles.h"
#include "irisk/capture/tof/tests/tof_fixture.h"

namespace irisk {
namespace {

using testing::TofBank;
using testing::TofFrame;
using testing::TofSequences;

constexpr uint32_t kKeep = 0xFFFFFFFF;

// The fixture puts a CTofRig between a model sensor and a model laser and calls the filter's steps
// one at a time. Nothing here starts the sensor's stream, so a test that needs one running sets
// the model's flags itself.
class QuilTof : public ::testing::Test {
 protected:
  static constexpr uint64_t kSizes[] = {4096};
  static constexpr uint64_t kHostSizes[] = {256};
  static constexpr uint64_t kAlignments[] = {64};

  void SetUp() override {
    filter_ = std::make_unique<CTofRig>(&sensor_, &laser_);
    filter_->Run();
    raw_ = pool_.Get(vrm::kNoWait);
    ASSERT_NE(raw_, nullptr);
    filter_->Raw(raw_);
    vrm::CNativeRig::LogTake();
  }
  // The filter is made to drop the raw buffer before Release, so it never holds a pointer to a
  // buffer that has been given back.
  void TearDown() override {
    filter_->Raw(nullptr);
    raw_->Release();
    // The laser is the test's, not one that discovery made.
    filter_->Attach(kDeviceStrobe, nullptr);
    filter_.reset();
  }
  /// Frames 0 to 3 on banks 0 to 3, sent as the host sends them.
  void SendFrames() {
    for (uint32_t id = 0; id < 4; ++id) {
      const sCIspTofBankCommandParams bank = TofBank(static_cast<uint8_t>(id));
      // Periods differ by bank, 50000 to 50003, so a frame written to the wrong bank or stamped in
      // the wrong order fails the comparison.
      const sCIspTofFrameConfig frame = TofFrame(50000 + id, 25000);
      ASSERT_EQ(filter_->TofFrameSet(kChannel, &bank, &frame, id), 0);
    }
  }
  /// One frame from the sensor through the filter's frame done; the block it left.
  const sTofFrameMetadata& FrameDone(bool lost = false) {
    uint8_t* raw = raw_->Data<uint8_t>();
    // Clearing first removes the last frame's block, so a version found afterwards was stamped for
    // this frame. The returned reference points into this same buffer, so its contents hold only
    // until the next call.
    std::memset(raw, 0, raw_->Size());
    sensor_.Capture(raw);
    if (lost) {
      // The capture itself has finished; one spoilt byte is what makes the filter count the frame
      // as lost, and the block's version is then expected to stay 0.
      raw[4] = 0x77;
    }
    filter_->TofFrameSeqOnFrameDone();
    return *reinterpret_cast<const sTofFrameMetadata*>(raw + sensor_.metadataOffset);
  }

  // Members are built in this order and destroyed in reverse, so rig_ exists before the time code,
  // models and pools and outlives them.
  vrm::CNativeRig rig_;
  CKernelTimeCode timeCode_;
  testing::CTofSensorModel sensor_;
  testing::CTofLaserModel laser_;
  vrm::CBufferPoolStatic pool_{"Raw", nullptr, 1, 1, kSizes, kAlignments};
  vrm::CBufferPoolStatic hostPool_{"Host", nullptr, 1, 1, kHostSizes, kAlignments};
  vrm::CBuffer* raw_ = nullptr;
  std::unique_ptr<CTofRig> filter_;
};

TEST_F(QuilTof, TheHostsSequenceIsWrittenAtCaptureStartAndStampsEveryFrame) {
  ASSERT_NE(filter_->Tof(), nullptr);
  // Rates are in 1/256 of a frame a second: 120 * 256 = 30720.
  EXPECT_EQ(filter_->FrameRate(), 30720) << "120 fps until the stream sets its own";
  EXPECT_EQ(filter_->initialFrameRate_, 30720);
  EXPECT_EQ(filter_->stopTimeoutMultiplier_, 32);
  SendFrames();
  // A run is first id, last id and repeats, so {0, 3, 1} plays frames 0, 1, 2, 3 once and makes a
  // cycle of 4, the count checked below.
  const auto table = TofSequences({{0, 3, 1}});
  ASSERT_EQ(filter_->TofFrameSequenceSet(kChannel, &table), 0);
  EXPECT_TRUE(sensor_.tbcs.empty()) << "nothing is written before the capture starts";
  filter_->TofFrameSeqConfigureHW();
  for (uint8_t bank = 0; bank < 4; ++bank) {
    uint32_t period = 0;
    std::memcpy(&period, sensor_.banks[bank].data() + 1596, 4);
    // The bank holds the period most significant byte first, hence the swap; bank 2 must give
    // 50002.
    EXPECT_EQ(__builtin_bswap32(period), 50000u + bank);
  }
  ASSERT_FALSE(sensor_.tbcs.empty());
  EXPECT_EQ(sensor_.tbcs.back().frames, 4);
  sensor_.streaming = 1;
  sensor_.powered = 1;
  // Six frames run past the cycle of four, so the tags go 0, 1, 2, 3, 0, 1 and the wrap is
  // covered.
  for (uint32_t n = 0; n < 6; ++n) {
    const sTofFrameMetadata& block = FrameDone();
    EXPECT_EQ(block.version, sTofFrameMetadata::kVersion) << "frame " << n;
    EXPECT_EQ(block.config.bank.frameTag, n % 4);
    EXPECT_EQ(block.config.bank.periodCount, 50000 + n % 4);
  }
  // A lost frame is marked; a second in a row sends the cycle again.
  EXPECT_EQ(FrameDone(true).version, 0u);
  EXPECT_TRUE(sensor_.resyncs.empty());
  FrameDone(true);
  EXPECT_EQ(sensor_.resyncs.size(), 1u);
}

TEST_F(QuilTof, BuiltinComplianceAndPropertiesReachTheSequencer) {
  EXPECT_EQ(filter_->TofBuiltinSequenceSet(kChannel, 202, kKeep, kKeep, kKeep, 4), 0);
  EXPECT_EQ(filter_->Tof()->FreeOffsetFrames(), 10u) << "720 offset frames of 730";
  EXPECT_EQ(filter_->TofBuiltinSequenceSet(kChannel, 105, kKeep, kKeep, kKeep, 4), 1);
  EXPECT_EQ(filter_->TofComplianceModeSet(kChannel, 7, true), 0);
  EXPECT_EQ(filter_->Tof()->Compliance().oneShotEndId, 101);
  EXPECT_NE(filter_->TofComplianceModeSet(kChannel, 40, false), 0);

  ASSERT_EQ(filter_->PropertyWrite(kChannel, 0x5D3, 0), 0);
  // Starts at 9 so that a read which left it untouched could not pass for the 0 just written.
  uint32_t value = 9;
  ASSERT_EQ(filter_->PropertyRead(kChannel, 0x5D3, &value), 0);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(sensor_.SyncModeGet(), kTofSyncExternal);
  ASSERT_EQ(filter_->PropertyWrite(kChannel, 0x5D7, 9), 0);
  EXPECT_EQ(sensor_.specials.back(), (std::array<uint64_t, 2>{4, 9}));
  ASSERT_EQ(filter_->PropertyWrite(kChannel, 0x5D2, 20000000), 0);
  ASSERT_EQ(filter_->PropertyRead(kChannel, 0x5D0, &value), 0);
  EXPECT_EQ(value & 1, 1u) << "a bias set by hand";

  // The agile-frequency command goes to the sequence with the laser, refused when malformed.
  std::vector<uint8_t> command(sizeof(sCIspCmdChCameraAgileFreqArraySet) + 8 * sizeof(uint32_t));
  auto* agile = reinterpret_cast<sCIspCmdChCameraAgileFreqArraySet*>(command.data());
  agile->count = 9;
  const uint32_t words[9] = {900, 50, 60, 51, 61, 52, 62, 53, 63};
  std::memcpy(agile->frequencies, words, sizeof words);
  EXPECT_EQ(filter_->SensorCurrentAgileFreqArraySet(kChannel, agile), 0);
  EXPECT_EQ(sensor_.pll, 900);
  agile->frequencies[0] = 0;
  EXPECT_NE(filter_->SensorCurrentAgileFreqArraySet(kChannel, agile), 0) << "a PLL of nothing";
}

TEST_F(QuilTof, HostileSequenceTablesAreRefused) {
  SendFrames();
  sCIspTofFrameSequences table = TofSequences({{0, 3, 1}});
  // Only the count changes in a table that is otherwise well formed, so the refusal can come from
  // nothing else.
  table.count = 0;
  EXPECT_NE(filter_->TofFrameSequenceSet(kChannel, &table), 0);
  table.count = 200;
  EXPECT_NE(filter_->TofFrameSequenceSet(kChannel, &table), 0);
  EXPECT_FALSE(filter_->Tof()->sequencerActive);
  // Bank 9 lies outside the banks 0 to 3 that SendFrames fills.
  const auto bank = TofBank(9);
  const sCIspTofFrameConfig frame = TofFrame(50000, 25000);
  EXPECT_NE(filter_->TofFrameSet(kChannel, &bank, &frame, 7), 0);
}

TEST_F(QuilTof, LaserTemperaturesFillTheProjectorSectionWhereItFits) {
  SendFrames();
  const auto table = TofSequences({{0, 3, 1}});
  ASSERT_EQ(filter_->TofFrameSequenceSet(kChannel, &table), 0);
  filter_->TofFrameSeqConfigureHW();
  sensor_.streaming = 1;
  vrm::CBuffer* host = hostPool_.Get(vrm::kNoWait);
  ASSERT_NE(host, nullptr);
  uint8_t* bytes = host->Data<uint8_t>();
  std::memset(bytes, 0xA5, host->Size());
  laser_.celsius[0] = 40.25f;
  laser_.celsius[1] = 41.5f;
  filter_->HostMeta(host, 64);
  FrameDone();
  uint32_t tag = 0;
  int32_t first = 0;
  int32_t second = 0;
  std::memcpy(&tag, bytes + 64, 4);
  std::memcpy(&first, bytes + 64 + 36, 4);
  std::memcpy(&second, bytes + 64 + 44, 4);
  EXPECT_EQ(tag, 0x1100Au);
  // Temperatures are stored in 1/32 of a degree: 40.25 * 32 = 1288 and 41.5 * 32 = 1328.
  EXPECT_EQ(first, 1288);
  EXPECT_EQ(second, 1328);
  // A section that would run past the buffer is not written.
  std::memset(bytes, 0xA5, host->Size());
  // With the section at 220 the second temperature would end at 220 + 44 + 4 = 268, past the 256
  // bytes. Checking the whole buffer also shows that the section is skipped entirely, even the
  // tag, which would have fitted.
  filter_->HostMeta(host, 220);
  FrameDone();
  for (size_t i = 0; i < host->Size(); ++i) {
    ASSERT_EQ(bytes[i], 0xA5) << "byte " << i;
  }
  filter_->HostMeta(nullptr, 0);
  host->Release();
}

TEST_F(QuilTof, TheDebugChannelsSpecialFunctionsReachTheSequenceAndTheTimeout) {
  // An agile-frequency set-up from the debug channel: the PLL word, then each bank's dividers.
  EXPECT_EQ(filter_->SpecialFn(5, 0x10000 | 700, 41, 42), 0u);
  EXPECT_EQ(sensor_.pll, 700) << "the PLL word's low 16 bits";
  // The call returns 0 even when the set-up is refused, so the test has to look at the unchanged
  // PLL instead.
  EXPECT_EQ(filter_->SpecialFn(5, 0, 41, 42), 0u);
  EXPECT_EQ(sensor_.pll, 700) << "a PLL of nothing is refused as the host's would be";
  EXPECT_EQ(filter_->SpecialFn(253, 8, 0, 0), 0u);
  EXPECT_EQ(filter_->stopTimeoutMultiplier_, 8);
  // Too large a multiplier saturates: 1 << 20 becomes 0xFFFF, where plain truncation to 16 bits
  // would give 0.
  EXPECT_EQ(filter_->SpecialFn(253, 1u << 20, 0, 0), 0u);
  EXPECT_EQ(filter_->stopTimeoutMultiplier_, 0xFFFF);
}

TEST_F(QuilTof, ALaserWhoseWatchdogRanOutIsPutToStandbyAtTheFrameEnd) {
  // The frame end releases the frame's buffers; this one stays the test's.
  filter_->Raw(nullptr);
  filter_->OneFrameDone();
  EXPECT_TRUE(laser_.torch.empty()) << "a laser without a watchdog is left alone";
  laser_.watchdogExpired = true;
  filter_->OneFrameDone();
  // Comparing the whole list shows exactly one torch command for the one frame end with an expired
  // watchdog.
  EXPECT_EQ(laser_.torch, std::vector<uint32_t>{6});
  laser_.watchdogExpired = false;
  filter_->OneFrameDone();
  EXPECT_EQ(laser_.torch.size(), 1u) << "kicked again in time";
  filter_->Raw(raw_);
}

}  // namespace
}  // namespace irisk
