// A rear capture core that owns the time-of-flight sequencer, with the test driver of the sensor on
// the real bus controller and the simulator's model of the sensor behind it. The host's frames and
// sequences must reach the model's banks as the sensor takes them, the frames the model makes must
// come from the banks in the order the sequence gives, a lost frame must make the core resend the
// transmitter cycle, and the built-in sequences must run their frames and banks.

#include "irisk/capture/tof/tests/tof_on_the_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "irisk/capture/tests/tof_core.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/capture/tof/tests/tof_doubles.h"
#include "irisk/capture/tof/tests/tof_fixture.h"
#include "irisk/capture/tof/tof_templates.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"

namespace irisk {
namespace {

class CoreTofOnTheModel : public TofOnTheModel {
 protected:
  CoreTofOnTheModel() {
    core_ = std::make_unique<CTofCore>();
    core_->AttachDevice(kDeviceImageSensor, driver_.get());
    core_->nvStorage_ = &nvm_;
    core_->Initialization();
    core_->raw_ = raw_;
  }
  ~CoreTofOnTheModel() override {
    core_->raw_ = nullptr;
    core_->DeInitialization();
    core_->nvStorage_ = nullptr;
    core_->AttachDevice(kDeviceImageSensor, nullptr);
    core_.reset();
  }

  CTofSequencer& Tof() { return *core_->tof_; }
  /// Frames `first` on, on the banks given, each its own period so that its bank shows.
  void SendFrames(uint16_t first, std::initializer_list<uint8_t> banks) {
    uint16_t id = first;
    for (uint8_t bank : banks) {
      const sCIspTofBankCommandParams params = {bank, {bank}};
      ASSERT_TRUE(Send<ic_cmd::TofFrameSet>(*core_, {&params, HostFrame(id), id}));
      ++id;
    }
  }
  void SendSequences(std::initializer_list<sCIspTofFrameSequence> runs) {
    const sCIspTofFrameSequences table = testing::TofSequences(runs);
    ASSERT_TRUE(Send<ic_cmd::TofFrameSequenceSet>(*core_, {&table}));
    ASSERT_TRUE(core_->answers.empty()) << "the table was refused";
  }
  /// The stream's start as the core makes it: the banks, the sensor's stream, the internal sync.
  void Start() {
    ASSERT_TRUE(Tof().sequencerActive);
    Tof().links.sensorConfiguration = kStreamMode;
    ASSERT_EQ(Tof().TofFrameSeqConfigureHW(), 0);
    ASSERT_EQ(driver_->StreamingStart(), 0);
    ASSERT_EQ(driver_->SyncModeGet(), kTofSyncInternal);
    Tof().TofStartInternalFSyncTimer();
  }
  /// The next frame from the model through the core's frame done; the block it left. At the
  /// frame's V-sync the core's interrupt handling loads the next frame of a bank with sub-frames.
  const sTofFrameMetadata& FrameDone() {
    EXPECT_TRUE(NextFrameStarted()) << "no V-sync";
    Tof().applyNextFrameConfig();
    RawTake();
    core_->TofFrameDone();
    return Block();
  }

  std::unique_ptr<CTofCore> core_;
};

TEST_F(CoreTofOnTheModel, TheHostsFramesReachTheBanksAsTheSensorTakesThem) {
  SendFrames(20, {0, 1, 2, 3});
  SendSequences({{20, 23, 1}});
  EXPECT_EQ(WindowBytesWritten(), 0u) << "nothing goes to the sensor before the stream starts";
  Tof().links.sensorConfiguration = kStreamMode;
  ASSERT_EQ(Tof().TofFrameSeqConfigureHW(), 0);
  for (uint8_t bank = 0; bank < 4; ++bank) {
    const uint16_t id = 20 + bank;
    const auto image = model_.Bank(bank);
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), SensorBank(sent_[id], id))
        << "bank " << int{bank};
  }
  // The global registers: one modulation entry {0, 48, count 1} and no sub-frames.
  EXPECT_EQ(model_.Register(sim::Imx590::kModulationLast), 0);
  EXPECT_EQ(model_.Register(sim::Imx590::kModulationEntries + 1), 48);
  EXPECT_EQ(model_.Register(sim::Imx590::kModulationEntries + 3), 1);
  EXPECT_EQ(model_.Register(sim::Imx590::kSubFrames), 0);
  // The first cycle plays banks 0 to 3.
  for (uint16_t slot = 0; slot < 5; ++slot) {
    EXPECT_EQ(model_.Register(sim::Imx590::kTbcSequence + slot), slot < 4 ? slot : 4);
  }
}

TEST_F(CoreTofOnTheModel, TheSensorsFramesComeFromTheBanksInTheSequencesOrder) {
  // Two runs: 30-31 twice, then 32-33 once, over banks 2, 0, 3, 1.
  SendFrames(30, {2, 0, 3, 1});
  SendSequences({{30, 31, 2}, {32, 33, 1}});
  Start();
  const uint16_t order[] = {30, 31, 30, 31, 32, 33};
  const uint8_t bankOf[] = {2, 0, 3, 1};
  for (size_t n = 0; n < 12; ++n) {
    const uint16_t id = order[n % 6];
    const sTofFrameMetadata& block = FrameDone();
    const sim::Imx590::Frame& frame = LastFrame();
    EXPECT_EQ(frame.bank, bankOf[id - 30]) << "frame " << n;
    EXPECT_EQ(frame.tag, id) << "frame " << n;
    EXPECT_EQ(LastBank(), SensorBank(sent_[id], id)) << "frame " << n << ": bytes in = bytes out";
    ASSERT_EQ(block.version, sTofFrameMetadata::kVersion) << "frame " << n << " matched";
    sCIspTofFrameConfig expected = sent_[id];
    expected.bank.frameTag = id;
    expected.global.intensity = 0;  // no laser to read back
    EXPECT_EQ(0, std::memcmp(&block.config, &expected, sizeof expected))
        << "frame " << n << ": the block holds the host's configuration";
    EXPECT_EQ(block.bank, bankOf[id - 30]);
    EXPECT_GT(block.writeCount, 0) << "frame " << n << ": its bank was written";
  }
  EXPECT_EQ(WritesWhileBusy(), 0u);
  for (const sim::Imx590::Frame& frame : model_.frames()) {
    EXPECT_FALSE(frame.cut_off) << "frame " << frame.number << " met an open update of its bank";
  }
}

TEST_F(CoreTofOnTheModel, ALostFrameMakesTheCoreResendTheCycleAtTheSecondMismatch) {
  SendFrames(40, {0, 1, 2, 3});
  SendSequences({{40, 43, 1}});
  Start();
  LostFrameResends([this]() -> const sTofFrameMetadata& { return FrameDone(); });
}

// Records that name a bank, a count or a table the sensor does not have are refused while the
// sequence runs, and nothing of them reaches the sensor: its banks, its cycle and its frames go on
// as the running sequence gives them.
TEST_F(CoreTofOnTheModel, HostileRecordsWhileStreamingAreRefusedAndNeverReachTheSensor) {
  SendFrames(60, {0, 1, 2, 3});
  SendSequences({{60, 63, 1}});
  Start();
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(FrameDone().version, sTofFrameMetadata::kVersion);
  }
  const size_t before = model_.writes().size();
  std::vector<std::vector<uint8_t>> banks;
  for (uint8_t bank = 0; bank < 4; ++bank) {
    const auto image = model_.Bank(bank);
    banks.emplace_back(image.begin(), image.end());
  }

  size_t hostile = 0;
  auto refused = [&](bool sent) {
    ASSERT_TRUE(sent);
    ++hostile;
    ASSERT_EQ(core_->answers.size(), hostile) << "record " << hostile << " was taken";
    EXPECT_EQ(core_->answers.back(), 1);
  };
  const sCIspTofBankCommandParams fifthBank = {4, {4}};
  const sCIspTofBankCommandParams bankOne = {1, {1}};
  sCIspTofFrameConfig entries = TofModelFrame(kModelPeriod, kModelExposure);
  entries.global.modulation.entriesMinusOne = 16;  // one more than the sensor's table
  sCIspTofFrameConfig subFrames = TofModelFrame(kModelPeriod, kModelExposure);
  subFrames.global.subFrames = 3;
  sCIspTofFrameConfig noUnits = TofModelFrame(kModelPeriod, kModelExposure);
  noUnits.global.modulation.entries[0].count = 0;
  refused(Send<ic_cmd::TofFrameSet>(*core_, {&fifthBank, HostFrame(61), 61}));
  refused(Send<ic_cmd::TofPreloadFrameSet>(*core_, {&fifthBank, HostFrame(61)}));
  for (const sCIspTofFrameConfig* frame : {&entries, &subFrames, &noUnits}) {
    // Frame 61 runs now: a record taken would be a runtime update of its bank.
    refused(Send<ic_cmd::TofFrameSet>(*core_, {&bankOne, frame, 61}));
    refused(Send<ic_cmd::TofPreloadFrameSet>(*core_, {&bankOne, frame}));
  }
  const sCIspTofBankXyShiftParams shift = {2, 0};
  const uint8_t bytePair[2] = {1, 2};
  refused(Send<ic_cmd::TofOffsetFrameSet>(
      *core_, {&fifthBank, &shift, bytePair, &HostFrame(62)->global, 62, kOffsetXyShift}));
  refused(Send<ic_cmd::TofOffsetFrameSet>(
      *core_, {&bankOne, &shift, bytePair, &entries.global, 61, kOffsetModulation}));
  sCIspTofFrameSequences seventeen = testing::TofSequences({{60, 63, 1}});
  seventeen.count = 17;
  refused(Send<ic_cmd::TofFrameSequenceSet>(*core_, {&seventeen}));
  refused(Send<ic_cmd::TofBuiltinSequenceSet>(*core_, {{103, 4, kTofKeep, kTofKeep, 0}}));
  refused(Send<ic_cmd::TofBuiltinSequenceSet>(*core_,
                                              {{999, kTofKeep, kTofKeep, kTofKeep, kTofAllBanks}}));
  EXPECT_EQ(model_.writes().size(), before) << "a refused record wrote to the sensor";

  // The running sequence goes on, frame for frame, from the banks it loaded.
  for (size_t n = 0; n < 8; ++n) {
    const uint16_t id = 60 + n % 4;
    const sTofFrameMetadata& block = FrameDone();
    EXPECT_EQ(LastFrame().tag, id) << "frame " << n;
    EXPECT_EQ(LastFrame().bank, n % 4) << "frame " << n;
    EXPECT_EQ(LastBank(), banks[n % 4]) << "frame " << n;
    EXPECT_EQ(block.version, sTofFrameMetadata::kVersion) << "frame " << n;
  }
  for (uint16_t slot = 0; slot < 5; ++slot) {
    EXPECT_EQ(model_.Register(sim::Imx590::kTbcSequence + slot), slot < 4 ? slot : 4);
  }
  EXPECT_EQ(WritesWhileBusy(), 0u);
}

TEST_F(CoreTofOnTheModel, TheBuiltInMultiBankSequencePlaysItsTemplatesFromTheirBanks) {
  ASSERT_TRUE(Send<ic_cmd::TofBuiltinSequenceSet>(
      *core_, {{101, kTofKeep, kTofKeep, kTofKeep, kTofAllBanks}}));
  ASSERT_TRUE(core_->answers.empty());
  Start();
  for (uint8_t bank = 0; bank < 4; ++bank) {
    sCIspTofFrameConfig model = {};
    tof::FrameTemplate(static_cast<tof::eTemplate>(tof::kTemplateM0 + bank), &model);
    const auto image = model_.Bank(bank);
    EXPECT_EQ(0, std::memcmp(image.data() + 2, &model.bank.spCfg, sizeof model.bank.spCfg))
        << "bank " << int{bank} << " holds its template's spots";
  }
  const uint16_t first = model_.Bank(0)[0] << 8 | model_.Bank(0)[1];
  EXPECT_TRUE(first == 10000 || first == 20000) << first;
  for (size_t n = 0; n < 8; ++n) {
    const sTofFrameMetadata& block = FrameDone();
    EXPECT_EQ(LastFrame().bank, n % 4);
    EXPECT_EQ(LastFrame().tag, first + n % 4);
    EXPECT_EQ(LastFrame().sub_frames, 2) << "the templates have two sub-frames";
    EXPECT_EQ(block.version, sTofFrameMetadata::kVersion) << "frame " << n;
  }
}

TEST_F(CoreTofOnTheModel, TheBuiltInSingleBankSequencePlaysItsFramesFromTheOneBank) {
  // Each frame's V-sync loads the one bank with the frame after it. The test's clock runs a
  // millisecond at a time, so the readout is made long enough for that load to end within it.
  model_.SetFrameSize(sim::Imx590::kDefaultWidth, 1024);
  ASSERT_TRUE(
      Send<ic_cmd::TofBuiltinSequenceSet>(*core_, {{103, 1, kTofKeep, kTofKeep, kTofAllBanks}}));
  ASSERT_TRUE(core_->answers.empty());
  Start();
  const uint16_t first = model_.Bank(1)[0] << 8 | model_.Bank(1)[1];
  EXPECT_TRUE(first == 10000 || first == 20000) << first;
  SubFramesFromOneBank(first, [this]() -> const sTofFrameMetadata& { return FrameDone(); });
}

TEST_F(CoreTofOnTheModel, ComplianceModePlaysItsFramesFromTheOneBank) {
  ASSERT_TRUE(Send<ic_cmd::TofComplianceModeSet>(*core_, sICTofComplianceArgs{14, false}));
  ASSERT_TRUE(core_->answers.empty());
  Start();
  ComplianceFromOneBank([this]() -> const sTofFrameMetadata& { return FrameDone(); });
}

TEST_F(CoreTofOnTheModel, ComplianceModeRunsFreeAtThirtyFramesASecond) {
  // Below 120 fps a sequence of the host's is paced by bursts; compliance frames run free, also
  // once the new rate is applied at the first cycle's end.
  Tof().tofFrameRate = 7680;
  ASSERT_TRUE(Send<ic_cmd::TofComplianceModeSet>(*core_, sICTofComplianceArgs{14, false}));
  ASSERT_TRUE(core_->answers.empty());
  Start();
  ComplianceFromOneBank([this]() -> const sTofFrameMetadata& { return FrameDone(); });
  EXPECT_EQ(Tof().appliedFrameRate, 7680u);
}

TEST_F(CoreTofOnTheModel, ComplianceSentToAStreamWithoutASequencePlaysAtThirtyFramesASecond) {
  // The sensor streams, waiting for its sync, before any sequence: the compliance frames go in at
  // once and run free.
  Tof().tofFrameRate = 7680;
  Tof().TofSetInternalFSync(1);
  Tof().links.sensorConfiguration = kStreamMode;
  ASSERT_EQ(driver_->StreamingStart(), 0);
  ASSERT_TRUE(Send<ic_cmd::TofComplianceModeSet>(*core_, sICTofComplianceArgs{14, false}));
  ASSERT_TRUE(core_->answers.empty());
  ASSERT_TRUE(Tof().sequencerActive);
  ComplianceFromOneBank([this]() -> const sTofFrameMetadata& { return FrameDone(); });
}

TEST_F(CoreTofOnTheModel, TheBuiltInRasterScanMovesTheSpotsInTheSensorsBanks) {
  ASSERT_TRUE(Send<ic_cmd::TofBuiltinSequenceSet>(
      *core_, {{201, kTofKeep, kTofKeep, kTofKeep, kTofAllBanks}}));
  ASSERT_TRUE(core_->answers.empty());
  sCIspTofFrameConfig pattern = {};
  tof::FrameTemplate(tof::kTemplateS1, &pattern);
  Start();
  // Frame 4p + b shows bank b at position p of the first row: the template moved 2p + 2 right.
  for (uint16_t id = 0; id < 16; ++id) {
    const sTofFrameMetadata& block = FrameDone();
    ASSERT_EQ(LastFrame().tag, id);
    EXPECT_EQ(LastFrame().bank, id % 4);
    EXPECT_EQ(block.version, sTofFrameMetadata::kVersion) << "frame " << id;
    const std::vector<uint8_t>& bank = LastBank();
    const int moved = 2 * (id / 4) + 2;
    EXPECT_EQ(bank[2], pattern.bank.spCfg.spx[0] + moved) << "frame " << id;
    EXPECT_EQ(bank[2 + 143], pattern.bank.spCfg.spx[143] + moved) << "frame " << id;
    EXPECT_EQ(bank[146], pattern.bank.spCfg.spy[0]) << "frame " << id;
  }
}

// The other built-in sequences, on all four banks and on one: every frame the sensor makes is
// matched, comes from the bank the sequence gives it and carries its id; a scan's ids run on, the
// others' ids are the first plus the bank.
struct sBuiltinRun {
  uint32_t type;
  uint32_t banks;  // 4: all banks, else that bank alone
  uint16_t first;
  bool idsRun;
};

class CoreTofBuiltinOnTheModel : public CoreTofOnTheModel,
                                 public ::testing::WithParamInterface<sBuiltinRun> {};

TEST_P(CoreTofBuiltinOnTheModel, PlaysEachFrameFromItsBankWithItsId) {
  const sBuiltinRun run = GetParam();
  ASSERT_TRUE(Send<ic_cmd::TofBuiltinSequenceSet>(
      *core_, {{run.type, kTofKeep, kTofKeep, kTofKeep, run.banks}}));
  ASSERT_TRUE(core_->answers.empty());
  Start();
  for (uint16_t n = 0; n < 12; ++n) {
    SCOPED_TRACE(::testing::Message() << "frame " << n);
    const sTofFrameMetadata& block = FrameDone();
    const uint8_t bank = run.banks < 4 ? run.banks : n % 4;
    EXPECT_EQ(LastFrame().bank, bank);
    EXPECT_EQ(LastFrame().tag, run.idsRun ? run.first + n : run.first + bank);
    EXPECT_FALSE(LastFrame().cut_off);
    EXPECT_EQ(block.version, sTofFrameMetadata::kVersion);
  }
  if (run.type == 203) {
    // Each step of the sweep gives every bank the byte pair (j, j + 70).
    sCIspTofFrameConfig config = {};
    const size_t at = reinterpret_cast<const uint8_t*>(&config.bank.spCfg.bytePair) -
                      reinterpret_cast<const uint8_t*>(&config.bank);
    const std::vector<uint8_t>& image = LastBank();
    EXPECT_EQ(image[at], 2);
    EXPECT_EQ(image[at + 1], 72);
  }
}

INSTANTIATE_TEST_SUITE_P(Types, CoreTofBuiltinOnTheModel,
                         ::testing::Values(sBuiltinRun{202, kTofAllBanks, 11264, true},
                                           sBuiltinRun{203, kTofAllBanks, 50176, true},
                                           sBuiltinRun{204, kTofAllBanks, 53248, false},
                                           sBuiltinRun{201, 2, 0, true},
                                           sBuiltinRun{204, 1, 53248, false}));

}  // namespace
}  // namespace irisk
