// The generation-6 capture filter's own start, start of frame and stop on the placeholder sensor:
// the sensor configured and streamed, each frame's record numbered one on from the last with its
// time one frame later in ISP ticks, and the stream stopped again; what a start gives the power
// supply, the LPDP receiver and its sideband streams, and the raw DMA of a split stream.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/address.h"
#include "irisk/capture/gen6/tests/quil_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/capture/tests/dma_double.h"
#include "irisk/drivers/board/tests/quiet_power_supply.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CSensorInterfaceWexa.h"
#include "irisk/drivers/frontend/tests/receiver_model.h"
#include "irisk/records/zoom.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr uint64_t kChannel = 2;
constexpr int kFrameMs = 500;

/// The rig with the filter's own start, stream start, stop and start of frame. The stream start
/// that the host's command would ask for follows the capture start at once.
class CStreamRig : public CQuilRig {
 public:
  explicit CStreamRig(uint64_t channel = kChannel) : CQuilRig(channel, 60) {
    useCapturePrepTask_ = false;
  }
  uint64_t FramePeriodTicks() const { return framePeriodTicks_; }
  int StartExecute(bool restart = true) { return CaptureDataStartExecute(0, restart); }
  int32_t Applied() const { return appliedConfiguration_; }
  void Reset() { CaptureDataReset(); }
  int DeviceStreamingStart() { return StartDeviceStreaming(0, 0, 0); }
  void DataStop() { CaptureDataStop(false); }
  void MetaTake() { MetaBufferGet(); }
  void MetaGiveBack() { MetaBufferRelease(); }
  sMetaData* Record() const { return meta_; }
  using CImageCaptureQuil::initExposureTime_;
  using CImageCaptureQuil::PropertyAccess;
  using CImageCaptureQuil::sideband_;
  using CImageCaptureQuil::sifrRequest_;
  using CImageCaptureQuil::splitPdActive_;

 protected:
  void CaptureDataStart(unsigned rateOffset, bool restart) override {
    Note("CaptureDataStart");
    CImageCaptureQuil::CaptureDataStart(rateOffset, restart);
    StartStreaming();
  }
  int CaptureDataStartExecute(unsigned rateOffset, bool restart) override {
    return CImageCaptureQuil::CaptureDataStartExecute(rateOffset, restart);
  }
  int StartStreaming() override {
    Note("StartStreaming");
    return CImageCaptureQuil::StartStreaming();
  }
  int StartDeviceStreaming(uint32_t v, uint32_t e, uint16_t g) override {
    return CImageCaptureQuil::StartDeviceStreaming(v, e, g);
  }
  void CaptureDataStop(bool keep) override {
    Note("CaptureDataStop");
    CImageCaptureQuil::CaptureDataStop(keep);
  }
  void CaptureDataReset() override { CImageCaptureQuil::CaptureDataReset(); }
  void CaptureDataConfig() override { CImageCaptureQuil::CaptureDataConfig(); }
  void ProcessAtSOF() override { CImageCaptureQuil::ProcessAtSOF(); }
};

TEST(QuilStream, FramesOnePeriodApartAndTheStopEndsTheStream) {
  vrm::CNativeRig rig;
  CKernelTimeCode timeCode;
  static constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
  static constexpr uint64_t kRawSizes[] = {1024 * 1024};  // a 672 x 512 frame of 16 bits
  static constexpr uint64_t kAlignments[] = {64};
  vrm::CBufferPoolStatic meta("Meta", nullptr, 6, 1, kMetaSizes, kAlignments);
  vrm::CBufferPoolStatic raw("Raw", nullptr, 4, 1, kRawSizes, kAlignments);
  auto filter = std::make_unique<CStreamRig>();
  filter->Run();
  ASSERT_EQ(filter->BindBufferPool(kChannel, 0, CImageCaptureQuil::kPoolMeta, &meta), 0);
  ASSERT_EQ(filter->BindBufferPool(kChannel, 0, CImageCaptureQuil::kPoolRaw, &raw), 0);
  ASSERT_EQ(filter->Start(), 0);
  filter->InstallFakeSensor(CImageCaptureQuil::kFakeSensorPlaceholder);
  ASSERT_EQ(filter->CaptureStart(kChannel), 0);
  EXPECT_TRUE(filter->IsStreaming());
  EXPECT_EQ(filter->Applied(), 0) << "configuration 0 applied";
  // Without a requested rate the mode's own timing gives the rate: the placeholder's first mode
  // has 2348 clocks a line and 3264 lines at 7,663,872 clocks a second, 1 frame a second.
  EXPECT_EQ(filter->FrameRate(), 256);
  vrm::os::TaskDelay(5 * kFrameMs + 100);
  // Without a system configurator the time-stamp frequency reads 0, so the period is 0 and each
  // record keeps its own start of frame; the placeholder's frames come every 500 ms.
  EXPECT_EQ(filter->FramePeriodTicks(), 0u);
  ASSERT_GE(filter->sent.size(), 4u);
  for (size_t i = 1; i < filter->sent.size(); ++i) {
    EXPECT_EQ(filter->sent[i].frameCount, filter->sent[i - 1].frameCount + 1) << i;
    EXPECT_EQ(filter->sent[i].timestamp - filter->sent[i - 1].timestamp, kFrameMs * 6000u) << i;
  }
  EXPECT_EQ(filter->CaptureStop(kChannel, 5000), 0);
  EXPECT_TRUE(filter->HasCalled("CaptureDataStop"));
  EXPECT_FALSE(filter->IsStreaming());
  filter.reset();
}

// A zoom record kept while stopped is taken at the streaming start, each group that it flags; a
// group that it does not flag leaves the window that the configuration set up.
TEST(QuilStream, TheStartTakesTheFlaggedGroupsOfAZoomRecordKeptWhileStopped) {
  vrm::CNativeRig rig;
  CKernelTimeCode timeCode;
  static constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
  static constexpr uint64_t kAlignments[] = {64};
  vrm::CBufferPoolStatic meta("Meta", nullptr, 6, 1, kMetaSizes, kAlignments);
  auto filter = std::make_unique<CStreamRig>();
  filter->Run();
  ASSERT_EQ(filter->BindBufferPool(kChannel, 0, CImageCaptureQuil::kPoolMeta, &meta), 0);
  ASSERT_EQ(filter->Start(), 0);
  filter->InstallFakeSensor(CImageCaptureQuil::kFakeSensorPlaceholder);
  sZoomParam zoom = {};
  zoom.wholeRecord = 1;
  zoom.partChanged[kZoomPartFrontEndCrop] = 1;
  zoom.frontEndCrop = {2, 3, 100, 50};
  zoom.sensorCrop = {8, 4, 64, 48};  // not flagged
  filter->ownCommands = true;        // the update reaches the filter's own command processor
  ASSERT_EQ(filter->ZoomUpdate(kChannel, &zoom), 0);
  filter->ownCommands = false;
  ASSERT_TRUE(filter->zoom_.saved);
  constexpr int kSensorCrop = 0;  // the pending windows: the sensor crop, then the frame window
  constexpr int kFrame = 1;
  uint32_t sensorCrop[4] = {};
  std::memcpy(sensorCrop, filter->zoom_.window[kSensorCrop], sizeof sensorCrop);
  ASSERT_EQ(filter->CaptureStart(kChannel), 0);
  ASSERT_TRUE(filter->IsStreaming());
  const uint32_t frame[4] = {2, 3, 100, 50};
  EXPECT_EQ(std::memcmp(filter->zoom_.window[kFrame], frame, sizeof frame), 0);
  EXPECT_EQ(std::memcmp(filter->zoom_.window[kSensorCrop], sensorCrop, sizeof sensorCrop), 0);
  EXPECT_NE(filter->zoom_.window[kSensorCrop][2], 64u);
  EXPECT_FALSE(filter->zoom_.saved);
  EXPECT_EQ(filter->CaptureStop(kChannel, 5000), 0);
  filter.reset();
}

/// The placeholder sensor on the LPDP link, at a link rate of its own, with the link channel
/// that it assigns and the sideband streams that its stream information names.
class CLinkSensor final : public CImageSensorDummy {
 public:
  CLinkSensor() : CImageSensorDummy("LinkSensor", nullptr) {}
  uint32_t InterfaceType() override { return 1; }
  uint64_t LpdpFreqGet(uint32_t) override { return rate; }
  uint32_t GetLPDPChannelAssignment(int) override { return 1; }
  sSensorStreamInfo* StreamInfoGet(uint32_t) override { return streams; }
  uint64_t rate = 5'400'000'000;
  // The sensor-interface path, then the three sideband streams.
  sSensorStreamInfo streams[4] = {};
};

/// The LPDP receiver on its register model, noting the frame size it is given and the rate it
/// is asked to train at; the training itself is the receiver's own affair.
class CLinkReceiver final : public CLPDPWexa {
 public:
  CLinkReceiver() : CLPDPWexa("LPDP", nullptr, testing_model::CReceiverModel::kLpdpTop, 0) {}
  void ResolSet(uint32_t width, uint32_t height) override {
    size = {width, height};
    CLPDPWexa::ResolSet(width, height);
  }
  int LinkTraining(uint32_t, uint16_t, int assignment) override {
    trainedAt.push_back(LinkRateOverrideGet());
    assignments.push_back(assignment);
    return 0;
  }
  using CLPDPWexa::SidebandDataConfigure;
  void SidebandDataConfigure(uint32_t channel, int, eImageSensorSideBandDataType type, uint16_t id,
                             bool enable, uint32_t chain, uint32_t, uint32_t bandwidth) override {
    links.push_back({channel, type, id, enable, chain, bandwidth});
  }
  void SidebandDMAEnable(uint32_t channel, bool enable,
                         eImageSensorSideBandDataType type) override {
    dmaEnables.push_back({channel, type, 0, enable, 0, 0});
  }
  struct sLink {
    uint32_t channel;
    uint32_t type;
    uint16_t id;
    bool enable;
    uint32_t chain;
    uint32_t bandwidth;
    bool operator==(const sLink&) const = default;
  };
  std::pair<uint32_t, uint32_t> size;
  std::vector<uint64_t> trainedAt;
  std::vector<int> assignments;
  std::vector<sLink> links;
  std::vector<sLink> dmaEnables;
};

TEST(QuilStream, AnLpdpSensorsStartGivesTheReceiverItsFrameSizeAndLinkRate) {
  vrm::CNativeRig rig;
  CKernelTimeCode timeCode;
  testing_model::CReceiverModel registers;
  CLinkReceiver receiver;
  CLinkSensor sensor;
  auto filter = std::make_unique<CStreamRig>();
  filter->Run();
  filter->Attach(kDeviceImageSensor, &sensor);
  filter->Attach(kDeviceLpdpReceiver, &receiver);
  EXPECT_EQ(filter->StartExecute(), 0);
  const sCImageSensorConfig* mode = sensor.ConfigGet(0);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(receiver.size.first, mode->width);
  EXPECT_EQ(receiver.size.second, mode->height);
  EXPECT_EQ(receiver.trainedAt, std::vector<uint64_t>{5'400'000'000});
  EXPECT_EQ(receiver.assignments, std::vector<int>{1}) << "the sensor's link channel";
  // A sensor that names no rate leaves the board's.
  sensor.rate = 0;
  EXPECT_EQ(filter->StartExecute(), 0);
  EXPECT_EQ(receiver.trainedAt, (std::vector<uint64_t>{5'400'000'000, 0}));
  filter->Attach(kDeviceLpdpReceiver, nullptr);
  filter->Attach(kDeviceImageSensor, nullptr);
  filter.reset();
}

// Channel 4's sideband streams go to queue 34. The last stream that the sensor's information
// enables is routed by its data type at the stream's start; the stop unlinks the first enabled one
// of the third, first and second streams, and the third one ends the split-PD readout with it.
TEST(QuilStream, AnLpdpSensorsSidebandStreamIsRoutedAtTheStartAndUnlinkedAtTheStop) {
  using sLink = CLinkReceiver::sLink;
  vrm::CNativeRig rig;
  CKernelTimeCode timeCode;
  testing_model::CReceiverModel registers;
  CLinkReceiver receiver;
  CLinkSensor sensor;
  constexpr uint64_t kSidebandChannel = 4;
  constexpr uint32_t kQueue = 34;
  auto filter = std::make_unique<CStreamRig>(kSidebandChannel);
  filter->Run();
  filter->Attach(kDeviceImageSensor, &sensor);
  filter->Attach(kDeviceLpdpReceiver, &receiver);
  sensor.streams[0].enabled = 1;
  sensor.streams[1] = {.enabled = 1, .dataType = 0x12};
  sensor.streams[3] = {.enabled = 1, .dataType = 0x30};
  filter->DeviceStreamingStart();
  EXPECT_EQ(filter->sideband_, 0x8005);
  EXPECT_EQ(receiver.links, (std::vector<sLink>{{4, 0, 0x30, true, kQueue, 127}}));
  EXPECT_EQ(receiver.dmaEnables, (std::vector<sLink>{{4, 0, 0, true, 0, 0}}));
  filter->splitPdActive_ = true;
  receiver.links.clear();
  filter->DataStop();
  EXPECT_EQ(receiver.links, (std::vector<sLink>{{4, 0, 0x30, false, kQueue, 127}}));
  EXPECT_FALSE(filter->splitPdActive_);

  // Without the third stream the first is the one unlinked, and the split-PD readout stays.
  sensor.streams[3] = {};
  filter->DeviceStreamingStart();
  EXPECT_EQ(filter->sideband_, 0x8001);
  filter->splitPdActive_ = true;
  receiver.links.clear();
  filter->DataStop();
  EXPECT_EQ(receiver.links, (std::vector<sLink>{{4, 0, 0x12, false, kQueue, 127}}));
  EXPECT_TRUE(filter->splitPdActive_);
  filter->Attach(kDeviceLpdpReceiver, nullptr);
  filter->Attach(kDeviceImageSensor, nullptr);
  filter.reset();
}

/// The placeholder sensor with its secondary readout on.
class CSplitSensor final : public CImageSensorDummy {
 public:
  CSplitSensor() : CImageSensorDummy("SplitSensor", nullptr) {}
  int IsSifrOnGet(uint32_t) override { return 1; }
};

/// A raw DMA that notes the bank that each window and format went to.
class CBankedDma final : public testing::CQuietDma {
 public:
  CBankedDma() : CQuietDma("RawDma") {}
  struct sWindow {
    eRegisterBankSelection bank;
    uint16_t width;
    uint16_t height;
    bool operator==(const sWindow&) const = default;
  };
  int RegionSet(uint16_t, uint16_t, uint16_t width, uint16_t height) override {
    regions.push_back({BankInUse(), width, height});
    return 0;
  }
  int Config(uint16_t width, uint16_t height, eDMAPixelFormat, eFEPixelPackType,
             eDMACompandExpandType) override {
    configs.push_back({BankInUse(), width, height});
    return 0;
  }
  std::vector<sWindow> regions;
  std::vector<sWindow> configs;
};

// A split stream writes the two halves of each frame through the DMA's two register banks: both
// banks get the half-height window, and the stream goes on in bank 0. A whole stream programs the
// bank in use with the whole frame.
TEST(QuilStream, ASplitStreamGivesBothRawDmaBanksTheHalfFrame) {
  using sWindow = CBankedDma::sWindow;
  vrm::CNativeRig rig;
  CKernelTimeCode timeCode;
  CSplitSensor sensor;
  CBankedDma dma;
  auto filter = std::make_unique<CStreamRig>();
  filter->Run();
  filter->Attach(kDeviceImageSensor, &sensor);
  filter->Attach(kDeviceRawDmaDestination, &dma);
  filter->Reset();
  const sCImageSensorConfig* mode = sensor.ConfigGet(0);
  ASSERT_NE(mode, nullptr);
  const uint16_t w = mode->width;
  const auto half = static_cast<uint16_t>(mode->height / 2);
  filter->sifrRequest_ = true;
  ASSERT_EQ(filter->StartExecute(false), 0);
  const std::vector<sWindow> split = {{kRegisterBank1, w, half}, {kRegisterBank0, w, half}};
  EXPECT_EQ(dma.regions, split);
  EXPECT_EQ(dma.configs, split);
  EXPECT_EQ(dma.BankInUse(), kRegisterBank0);

  dma.regions.clear();
  dma.configs.clear();
  filter->sifrRequest_ = false;
  ASSERT_EQ(filter->StartExecute(false), 0);
  const std::vector<sWindow> whole = {{kRegisterBank0, w, mode->height}};
  EXPECT_EQ(dma.regions, whole);
  EXPECT_EQ(dma.configs, whole);
  filter->Attach(kDeviceRawDmaDestination, nullptr);
  filter->Attach(kDeviceImageSensor, nullptr);
  filter.reset();
}

/// A power supply that notes which rails it is asked to switch on and how often it is waited for.
class CRailSupply final : public testing::CQuietPowerSupply {
 public:
  CRailSupply() : CQuietPowerSupply("RailSupply") {}
  bool TurnOnPower(uint32_t channel, ePowerRail rail) override {
    railsOn.push_back({channel, rail});
    return true;
  }
  int WaitHWReady() override {
    ++waits;
    return 0;
  }
  bool TurnOffPower(uint32_t, ePowerRail) override { return true; }
  bool IsPowerOn(uint32_t, ePowerRail) override { return on; }
  std::vector<std::pair<uint32_t, ePowerRail>> railsOn;
  bool on = false;
  int waits = 0;
};

/// The filter started on the placeholder sensor, with a record taken from a pool of four; the
/// filter goes before the pools and the rig.
class CPlaceholderStream {
 public:
  static constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
  static constexpr uint64_t kRawSizes[] = {1024 * 1024};
  static constexpr uint64_t kAlignments[] = {64};
  /// Fatal when the filter cannot take its pool, start or take a record.
  void Start() {
    ASSERT_NO_FATAL_FAILURE(Install());
    filter->MetaTake();
    ASSERT_NE(filter->Record(), nullptr);
  }
  /// The filter's task and pool, and the placeholder sensor.
  void Install() {
    filter->Run();
    ASSERT_EQ(filter->BindBufferPool(kChannel, 0, CImageCaptureQuil::kPoolMeta, &meta), 0);
    ASSERT_EQ(filter->Start(), 0);
    filter->InstallFakeSensor(CImageCaptureQuil::kFakeSensorPlaceholder);
  }
  vrm::CNativeRig rig;
  CKernelTimeCode timeCode;
  vrm::CBufferPoolStatic meta{"Meta", nullptr, 4, 1, kMetaSizes, kAlignments};
  // For a test that streams: four 672 x 512 frames of 16 bits.
  vrm::CBufferPoolStatic raw{"Raw", nullptr, 4, 1, kRawSizes, kAlignments};
  std::unique_ptr<CStreamRig> filter = std::make_unique<CStreamRig>();
};

// A capture start switches every rail of the channel on and waits for the supply before it talks
// to the sensor, also when the supply's record has them on already; it takes the strobe type of
// the exposure filter's start values into the record as its projector mode and, as those values
// name no exposure, the host's initial exposure time.
TEST(QuilStream, ACaptureStartPowersTheChannelAndTakesTheProjectorModeOfTheStartValues) {
  CPlaceholderStream stream;
  ASSERT_NO_FATAL_FAILURE(stream.Start());
  CStreamRig* const filter = stream.filter.get();
  // Kind 2, strobe type 4 (a dot pattern) in bits 16-23, no start gain or exposure.
  uint32_t words[4] = {0x2004FFFF, 0xFFFF, 0, 0};
  filter->ControlWords(words);
  filter->initExposureTime_ = 12000;
  CRailSupply supply;
  CPowerSupply* const before = std::exchange(CPowerSupply::instance, &supply);
  const int started = filter->StartExecute();
  supply.on = true;
  const int again = filter->StartExecute();
  CPowerSupply::instance = before;
  ASSERT_EQ(started, 0);
  ASSERT_EQ(again, 0);
  EXPECT_EQ(supply.railsOn, (std::vector<std::pair<uint32_t, ePowerRail>>{{kChannel, kRailAll},
                                                                          {kChannel, kRailAll}}));
  EXPECT_EQ(supply.waits, 2);
  EXPECT_EQ(filter->Record()->ae.strobe.projectorMode, 2u);
  EXPECT_EQ(filter->Record()->ae.exposureTimeUs, 12000u);
  filter->MetaGiveBack();
}

// With the keep-exposure switch (property 0x53C) a stop saves the frame's exposure, gains, white
// balance and colour matrix, and the next start writes them into its fresh record.
TEST(QuilStream, AStopThatKeepsTheExposureGivesTheNextStartItsGainsAndColours) {
  CPlaceholderStream stream;
  ASSERT_NO_FATAL_FAILURE(stream.Start());
  CStreamRig* const filter = stream.filter.get();
  sAEMetaData& ae = filter->Record()->ae;
  ae.exposureTimeUs = 20000;
  ae.analogGain = 1024;
  ae.sensorDigitalGain = 300;
  ae.ispGain = 280;
  const int16_t ccm[9] = {5000, -700, -204, -900, 5400, -404, 100, -1500, 5496};
  std::memcpy(ae.ccm, ccm, sizeof ccm);
  const uint16_t wb[4] = {6000, 4096, 4096, 7000};
  std::memcpy(filter->Record()->wbGain, wb, sizeof wb);
  filter->PropertyAccess(0x53C, 1, true);
  filter->DataStop();
  filter->MetaGiveBack();
  filter->MetaTake();
  ASSERT_NE(filter->Record(), nullptr);
  ASSERT_NE(filter->Record()->ae.ccm[0], ccm[0]) << "a fresh record has the uncalibrated matrix";
  ASSERT_EQ(filter->StartExecute(), 0);
  const sAEMetaData& restored = filter->Record()->ae;
  EXPECT_EQ(restored.exposureTimeUs, 20000u);
  EXPECT_EQ(restored.analogGain, 1024);
  EXPECT_EQ(std::vector<int16_t>(restored.ccm, restored.ccm + 9),
            std::vector<int16_t>(ccm, ccm + 9));
  EXPECT_EQ(std::vector<uint16_t>(filter->Record()->wbGain, filter->Record()->wbGain + 4),
            std::vector<uint16_t>(wb, wb + 4));
  filter->MetaGiveBack();
}

// A frame that runs without capture (here by the data path's standby nibble; the synchronised
// pairs' 8-line frames run so too) is ended by its frame sync. The placeholder ends it with its
// frame done as well, which must not end the whole frame set up after it before that frame has
// begun: each record keeps its own start, a period on from the last, two across the frame without
// capture.
TEST(QuilStream, AFrameWithoutCaptureDoesNotEndTheNextBeforeItStarts) {
  constexpr uint32_t kPropDataPath = 0x500;
  constexpr uint32_t kLive = 3, kStandby = 0x13;
  CPlaceholderStream stream;
  ASSERT_NO_FATAL_FAILURE(stream.Install());
  CStreamRig* const filter = stream.filter.get();
  ASSERT_EQ(filter->BindBufferPool(kChannel, 0, CImageCaptureQuil::kPoolRaw, &stream.raw), 0);
  ASSERT_EQ(filter->CaptureStart(kChannel), 0);
  vrm::os::TaskDelay(2 * kFrameMs + kFrameMs / 2);
  filter->PropertyAccess(kPropDataPath, kStandby, true);
  vrm::os::TaskDelay(kFrameMs);
  filter->PropertyAccess(kPropDataPath, kLive, true);
  vrm::os::TaskDelay(5 * kFrameMs);
  ASSERT_GE(filter->sent.size(), 6u);
  int gaps = 0;
  for (size_t i = 1; i < filter->sent.size(); ++i) {
    SCOPED_TRACE(i);
    const sMetaData& record = filter->sent[i];
    EXPECT_EQ(record.frameCount, filter->sent[i - 1].frameCount + 1);
    const uint64_t step = record.timestamp - filter->sent[i - 1].timestamp;
    if (step == 2 * kFrameMs * 6000u) {
      ++gaps;
    } else {
      EXPECT_EQ(step, kFrameMs * 6000u);
    }
  }
  EXPECT_EQ(gaps, 1) << "one frame ran without capture";
  EXPECT_EQ(filter->CaptureStop(kChannel, 5000), 0);
}

// A front camera whose sensor streams into another sensor interface than its channel's number
// (channel 2 on interface 1, as board 16 wires it) has the front-end unit of its channel
// programmed, the one that the channel's statistics and interrupts take: the start enables the
// interface in unit 2's control and leaves unit 1's alone. The ISP's two register banks are memory
// here.
TEST(QuilStream, AFrontCameraProgramsTheFrontEndUnitOfItsChannelNotOfItsInterface) {
  constexpr uint64_t kBank = 0x100000, kInterface1 = 0xC000 + 0x88, kFirstFep = 0x10000;
  constexpr uint64_t kFepStride = 0x4000;
  constexpr uint32_t kInterfaceEnabled = 1u << 6;
  constexpr int32_t kInterface = 1;
  std::unique_ptr<uint8_t, decltype(&std::free)> isp(
      static_cast<uint8_t*>(std::aligned_alloc(kBank, 2 * kBank)), &std::free);
  ASSERT_NE(isp, nullptr);
  std::memset(isp.get(), 0, 2 * kBank);
  const uint64_t base = base::ToAddress(isp.get());
  CSensorInterfaceWexa sif("SensorCtrl", nullptr, base + kInterface1, base + kBank + kInterface1);
  const auto control = [&](uint64_t bank, uint64_t fep) {
    uint32_t value = 0;
    std::memcpy(&value, isp.get() + bank + kFirstFep + kFepStride * fep, sizeof value);
    return value;
  };
  CPlaceholderStream stream;
  ASSERT_NO_FATAL_FAILURE(stream.Install());
  CStreamRig* const filter = stream.filter.get();
  filter->SifIndexSet(kInterface);
  filter->Attach(kDeviceSensorInterface, &sif);
  ASSERT_EQ(filter->BindBufferPool(kChannel, 0, CImageCaptureQuil::kPoolRaw, &stream.raw), 0);
  ASSERT_EQ(filter->CaptureStart(kChannel), 0);
  EXPECT_TRUE(sif.HasFep());
  EXPECT_NE((control(0, kChannel) | control(kBank, kChannel)) & kInterfaceEnabled, 0u);
  EXPECT_EQ(control(0, kInterface) | control(kBank, kInterface), 0u)
      << "the unit of the interface's number belongs to another channel";
  EXPECT_EQ(filter->CaptureStop(kChannel, 5000), 0);
  filter->Attach(kDeviceThumbnailDma, nullptr);
  filter->Attach(kDeviceSensorInterface, nullptr);
}

}  // namespace
}  // namespace irisk
