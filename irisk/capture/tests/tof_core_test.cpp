// A rear capture core whose sensor is a time-of-flight sensor: it owns the system's sequencer,
// the host's ToF records reach it through the core's commands, and each frame's raw buffer comes
// back with the block of the configuration that made it.

#include "irisk/capture/tests/tof_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/CImageCaptureCoreWexa.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/capture/tof/tests/tof_fixture.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::TofBank;
using testing::TofFrame;
using testing::TofSequences;

// The fixture runs a capture core against models of the sensor and the laser, with no bus or
// wrapper. The core is given plain pointers to both models, so they must outlive its use of them.
// The rig is declared first and the core last, so the core would also be destroyed before
// everything it refers to.
class CaptureTof : public ::testing::Test {
 protected:
  // Both devices are attached before Initialization, after which the tests find the sequencer in
  // tof_.
  void SetUp() override {
    core_ = std::make_unique<CTofCore>();
    core_->AttachDevice(kDeviceImageSensor, &sensor_);
    core_->AttachDevice(kDeviceStrobe, &laser_);
    core_->Initialization();
  }
  // The reverse of SetUp: the core shuts down while its devices are still attached, then lets go
  // of them, and is destroyed last.
  void TearDown() override {
    core_->DeInitialization();
    core_->AttachDevice(kDeviceStrobe, nullptr);
    core_->AttachDevice(kDeviceImageSensor, nullptr);
    core_.reset();
  }
  vrm::CNativeRig rig_;
  testing::CTofSensorModel sensor_;
  testing::CTofLaserModel laser_;
  std::unique_ptr<CTofCore> core_;
};

TEST_F(CaptureTof, TheHostsFramesAndSequenceReachTheSequencer) {
  ASSERT_NE(core_->tof_, nullptr);
  for (uint32_t id = 0; id < 4; ++id) {
    // The loop counter serves as both bank number and frame id, so frame 0 sits on bank 0 and
    // frame 3 on bank 3. Four different ids take four entries of the pool.
    const auto bank = TofBank(static_cast<uint8_t>(id));
    const auto frame = TofFrame(50000, 25000);
    ASSERT_TRUE(Send<ic_cmd::TofFrameSet>(*core_, {&bank, &frame, id}));
  }
  EXPECT_EQ(core_->tof_->FreeFrames(), CTofSequencer::kFramePool - 4);
  auto table = TofSequences({{0, 3, 1}});
  // Only the count is spoiled; the single run stays as built, so restoring the count to 1 below
  // makes the same table acceptable.
  table.count = 17;
  EXPECT_TRUE(core_->answers.empty());
  // Send is true even for a refused table: it says that the core handled the command. The refusal
  // itself shows as status 1 in answers.
  ASSERT_TRUE(Send<ic_cmd::TofFrameSequenceSet>(*core_, {&table}));
  EXPECT_FALSE(core_->tof_->sequencerActive);
  EXPECT_EQ(core_->answers, (std::vector<int>{1})) << "17 runs are refused";
  table.count = 1;
  ASSERT_TRUE(Send<ic_cmd::TofFrameSequenceSet>(*core_, {&table}));
  EXPECT_TRUE(core_->tof_->sequencerActive);
  // An accepted command adds no answer, so the one entry is still the refusal of the 17 runs.
  EXPECT_EQ(core_->answers.size(), 1u);
  EXPECT_EQ(core_->tof_->SequenceCount(), 1u);
  // Sequence 201 on all four banks draws 180 entries from the offset frames, a pool counted apart
  // from the whole frames above.
  ASSERT_TRUE(
      Send<ic_cmd::TofBuiltinSequenceSet>(*core_, {{201, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 4}}));
  EXPECT_EQ(core_->tof_->FreeOffsetFrames(), CTofSequencer::kOffsetFramePool - 180);
  ASSERT_TRUE(Send<ic_cmd::TofComplianceModeSet>(*core_, {14, true}));
  EXPECT_TRUE(core_->tof_->IsTofComplianceModeEnabled());
}

TEST_F(CaptureTof, AgileFrequenciesGoToTheSequencerWithTheLaser) {
  sCIspTofAgileClockingParams params = {};
  params.pllMultiplier = 700;
  for (auto& bank : params.multipliers) {
    bank[0] = 48;
    bank[1] = 48;
  }
  // The command takes its parameters as a count of 32-bit words and a pointer. Nine words are 36
  // bytes, which the structure must not exceed or the copy would run past the vector.
  std::vector<uint32_t> words(9);
  std::memcpy(words.data(), &params, sizeof params);
  tChannelRecord<ic_cmd::SensorCurrentAgileFreqArraySet> record = {};
  record.args = {0, 8, words.data(), 0};
  ASSERT_TRUE(core_->TofCommand(ic_cmd::SensorCurrentAgileFreqArraySet::code, sizeof record,
                                reinterpret_cast<uint8_t*>(&record)));
  EXPECT_EQ(record.args.result, 1u) << "eight words are not the record";
  // The result still holds 1 from the refused call, so the 0 expected below must have been written
  // by the accepted one.
  record.args.count = 9;
  ASSERT_TRUE(core_->TofCommand(ic_cmd::SensorCurrentAgileFreqArraySet::code, sizeof record,
                                reinterpret_cast<uint8_t*>(&record)));
  EXPECT_EQ(record.args.result, 0u);
  EXPECT_EQ(sensor_.pll, 700);
}

TEST_F(CaptureTof, TheProjectorRequestSwitchesTheLaserPerBank) {
  uint32_t kind = 0;
  // One bit for each bank, bank 0 lowest: 0x5 is binary 0101, which turns on banks 0 and 2 and
  // gives the 1, 0, 1, 0 below.
  uint32_t mask = 0x5;
  tChannelRecord<ic_cmd::ProjectorRequest> record = {};
  // The request carries pointers to kind and mask, and the answer is written back through them, so
  // mask goes from 5 to 0.
  record.args = {4, 12, &kind, &mask, nullptr, 0};
  ASSERT_TRUE(core_->ProjectorCommand(ic_cmd::ProjectorRequest::code, sizeof record,
                                      reinterpret_cast<uint8_t*>(&record)));
  EXPECT_EQ(kind, 0u);
  EXPECT_EQ(mask, 0u) << "the override's result, 0, in both words";
  EXPECT_EQ(
      std::vector<uint8_t>({core_->tof_->ProjectorEnabled(0), core_->tof_->ProjectorEnabled(1),
                            core_->tof_->ProjectorEnabled(2), core_->tof_->ProjectorEnabled(3)}),
      (std::vector<uint8_t>{1, 0, 1, 0}));
  // The new mask replaces the old one and does not add to it: 0x2 turns bank 1 on and bank 0 off.
  EXPECT_EQ(core_->SetTofBankOverride(0, 0x2), 0) << "the core's own operation reaches it too";
  EXPECT_EQ(core_->tof_->ProjectorEnabled(1), 1);
  EXPECT_EQ(core_->tof_->ProjectorEnabled(0), 0);
}

TEST_F(CaptureTof, PropertiesSetTheBiasByHandAndTheSyncMode) {
  // The property takes the size of the negative bias as a positive number. The last argument
  // chooses between a write (true) and a read (false).
  core_->PropertyAccess(0x5D2, 20000000, true);  // -20 V, in micro-volts
  EXPECT_NEAR(core_->PropertyAccess(0x5D2, 0, false), 20000700.0, 50.0) << "held to a DAC code";
  EXPECT_EQ(core_->PropertyAccess(0x5D0, 0, false) & 1, 1u) << "the loop holds it";
  core_->PropertyAccess(0x5D3, 0, true);
  EXPECT_EQ(core_->PropertyAccess(0x5D3, 0, false), 0u);
  EXPECT_EQ(sensor_.SyncModeGet(), kTofSyncExternal);
  EXPECT_FLOAT_EQ(core_->tof_->CountScale(), 1.0f / 1.02f);
  // Only 0x300 of the value 0x10300 arrives as the sensor's PLL multiplier; bit 16 is not part of
  // it.
  core_->PropertyAccess(0x5D6, 0x10300, true);
  EXPECT_EQ(sensor_.pll, 0x300);
}

TEST(CaptureTofOwner, OnlyOneCoreHoldsTheSequencerAndOthersRefuseItsCommands) {
  vrm::CNativeRig rig;
  testing::CTofSensorModel tofSensor;
  testing::CTofSensorModel second;
  auto first = std::make_unique<CTofCore>();
  auto other = std::make_unique<CTofCore>();
  first->AttachDevice(kDeviceImageSensor, &tofSensor);
  other->AttachDevice(kDeviceImageSensor, &second);
  // The order matters: the core initialised first gets the sequencer, and the second is left with
  // a null tof_ although it has a sensor of its own.
  first->Initialization();
  other->Initialization();
  EXPECT_NE(first->tof_, nullptr);
  EXPECT_EQ(other->tof_, nullptr);
  const auto table = TofSequences({{0, 0, 1}});
  EXPECT_TRUE(Send<ic_cmd::TofFrameSequenceSet>(*other, {&table}));
  EXPECT_EQ(other->answers, (std::vector<int>{1}));
  // The table refused by the other core did not reach the owner's sequencer either.
  EXPECT_EQ(first->tof_->SequenceCount(), 0u);
  EXPECT_EQ(other->SetTofBankOverride(0, 0xF), 1);
  first->DeInitialization();
  other->DeInitialization();
  for (auto* core : {first.get(), other.get()}) {
    core->AttachDevice(kDeviceImageSensor, nullptr);
  }
}

TEST_F(CaptureTof, TheInitialFrameRateReachesTheSequencerAndAStreamTakesItAtOnce) {
  // This command goes through the general CmdProcessor, not TofCommand. Rates are in 1/256 frame a
  // second: 7680 is 30 frames a second and 3840 is 15.
  auto send = [&](uint32_t rate) {
    tChannelRecord<ic_cmd::InitFrameRateSet> record = {};
    record.applyNow = 1;
    record.channel = 4;
    record.args.value = rate;
    return core_->CmdProcessor(ic_cmd::InitFrameRateSet::code, sizeof record, 0, &record);
  };
  EXPECT_EQ(send(7680), 0);
  EXPECT_EQ(core_->tof_->tofFrameRate, 7680u) << "kept for the stream start";
  // Streaming with no rate: the new rate starts the stream's timing.
  sensor_.streaming = 1;
  // The 7680 from before must be cleared first, or the next command would not meet a stream that
  // has no rate.
  EXPECT_EQ(send(0), 0);
  EXPECT_EQ(core_->tof_->tofFrameRate, 0u);
  EXPECT_EQ(send(3840), 0);
  EXPECT_EQ(core_->tof_->tofFrameRate, 3840u);
  EXPECT_EQ(core_->FrameRate(), 3840u);
  sensor_.streaming = 0;
}

TEST_F(CaptureTof, TheLasersTemperaturesGoIntoTheProjectorSectionWhereTheHostListsIt) {
  for (uint32_t id = 0; id < 4; ++id) {
    const auto bank = TofBank(static_cast<uint8_t>(id));
    const auto frame = TofFrame(50000, 25000);
    ASSERT_TRUE(Send<ic_cmd::TofFrameSet>(*core_, {&bank, &frame, id}));
  }
  const auto table = TofSequences({{0, 3, 1}});
  ASSERT_TRUE(Send<ic_cmd::TofFrameSequenceSet>(*core_, {&table}));
  ASSERT_TRUE(core_->tof_->sequencerActive);
  static constexpr uint64_t kHostSizes[] = {4096};
  static constexpr uint64_t kRawSizes[] = {4096};
  static constexpr uint64_t kAlignments[] = {64};
  vrm::CBufferPoolStatic hostPool("Host", nullptr, 1, 1, kHostSizes, kAlignments);
  vrm::CBufferPoolStatic rawPool("Raw", nullptr, 1, 1, kRawSizes, kAlignments);
  // The test holds these buffers itself and lends them to the core. They are released and the
  // core's pointers cleared at the end, before the pools go out of scope and TearDown runs.
  core_->hostMeta_ = hostPool.Get(vrm::kNoWait);
  core_->raw_ = rawPool.Get(vrm::kNoWait);
  ASSERT_NE(core_->hostMeta_, nullptr);
  ASSERT_NE(core_->raw_, nullptr);
  const size_t bytes = core_->hostMeta_->Size();
  auto* header = core_->hostMeta_->Data<sCIspMetaDataShared>();
  laser_.celsius[0] = 31.5f;
  laser_.celsius[1] = -2.25f;

  // A buffer that does not list the section keeps its bytes.
  std::memset(header, 0, bytes);
  HostMetaLayOut(1, kHostMetaSectionBytes, bytes, header);
  // The copy is taken after the layout is written, so the comparison covers the header as well as
  // the section bytes.
  const std::vector<uint8_t> before(core_->hostMeta_->Data<uint8_t>(),
                                    core_->hostMeta_->Data<uint8_t>() + bytes);
  core_->TofFrameDone();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), core_->hostMeta_->Data<uint8_t>()));

  // The first argument is a mask with one bit for each section, so this layout lists the projector
  // section and nothing else.
  HostMetaLayOut(uint64_t{1} << kHostMetaProjector, kHostMetaSectionBytes, bytes, header);
  core_->TofFrameDone();
  const CHostMetaBuffer host(header, bytes);
  const auto* section = host.SectionAs<sCIspMetaDataSharedProjector>(kHostMetaProjector);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->magic, 0x100A);
  EXPECT_EQ(section->firing, 1);
  // The laser's first reading lands in entry 1 and its second in entry 3, as signed numbers in
  // 1/32 degree: 31.5 * 32 = 1008 and -2.25 * 32 = -72.
  EXPECT_EQ(section->temperatures[1], 1008) << "31.5 degrees with five fraction bits";
  EXPECT_EQ(section->temperatures[3], -72);

  core_->hostMeta_->Release();
  core_->raw_->Release();
  core_->hostMeta_ = nullptr;
  core_->raw_ = nullptr;
}

TEST_F(CaptureTof, TheSequencerReadsTheModulesCalibrationMemory) {
  testing::CMemoryModel memory(std::vector<uint8_t>(64, 0x5A));
  // SetUp has already initialised the core without a memory, so it is shut down and started again
  // for the sequencer to read this one.
  core_->DeInitialization();
  core_->nvStorage_ = &memory;
  core_->Initialization();
  ASSERT_NE(core_->tof_, nullptr);
  ASSERT_NE(sensor_.nvm, nullptr) << "the memory's image went to the sensor";
  EXPECT_EQ(static_cast<const uint8_t*>(sensor_.nvm)[63], 0x5A);
  // The memory is local to this test. The core drops it and is initialised again without it, so
  // TearDown finds the state that SetUp left.
  core_->DeInitialization();
  core_->nvStorage_ = nullptr;
  core_->Initialization();
}

// A stop gives a sensor on the internal sync the sync that ends its last frame, which the stop
// then waits for.
TEST_F(CaptureTof, AStopSyncsTheSensorOnceSoThatItsLastFrameEnds) {
  sensor_.SetSyncMode(kTofSyncInternal);
  sensor_.powered = 1;
  // The stop is measured against this count, so syncs made earlier do not matter.
  const uint32_t before = sensor_.manualSyncs;
  core_->ProcessStopping();
  EXPECT_EQ(sensor_.manualSyncs, before + 1);
}

TEST_F(CaptureTof, ALaserWhoseWatchdogRanOutIsPutToStandbyAtTheFrameDone) {
  core_->OneFrameDone();
  EXPECT_TRUE(laser_.torch.empty()) << "a laser whose watchdog runs is left alone";
  laser_.watchdogExpired = true;
  core_->OneFrameDone();
  // The model's torch list grows with each request, so a single entry means that one expired frame
  // made one request.
  EXPECT_EQ(laser_.torch, std::vector<uint32_t>{6});
  laser_.watchdogExpired = false;
  core_->OneFrameDone();
  EXPECT_EQ(laser_.torch.size(), 1u) << "kicked again in time";
}

}  // namespace
}  // namespace irisk
