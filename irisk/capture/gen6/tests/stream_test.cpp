// The generation-6 capture filter's own start, start of frame and stop on the placeholder sensor:
// the sensor configured and streamed, each frame's record numbered one on from the last with its
// time one frame later in ISP ticks, and the stream stopped again.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "irisk/capture/gen6/tests/quil_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/tests/receiver_model.h"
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
  CStreamRig() : CQuilRig(kChannel, 60) { useCapturePrepTask_ = false; }
  uint64_t FramePeriodTicks() const { return framePeriodTicks_; }
  int StartExecute() { return CaptureDataStartExecute(0, true); }
  int32_t Applied() const { return appliedConfiguration_; }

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

/// The placeholder sensor on the LPDP link, at a link rate of its own.
class CLinkSensor final : public CImageSensorDummy {
 public:
  CLinkSensor() : CImageSensorDummy("LinkSensor", nullptr) {}
  uint32_t InterfaceType() override { return 1; }
  uint64_t LpdpFreqGet(uint32_t) override { return rate; }
  uint64_t rate = 5'400'000'000;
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
  int LinkTraining(uint32_t, uint16_t, int) override {
    trainedAt.push_back(LinkRateOverrideGet());
    return 0;
  }
  std::pair<uint32_t, uint32_t> size;
  std::vector<uint64_t> trainedAt;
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
  // A sensor that names no rate leaves the board's.
  sensor.rate = 0;
  EXPECT_EQ(filter->StartExecute(), 0);
  EXPECT_EQ(receiver.trainedAt, (std::vector<uint64_t>{5'400'000'000, 0}));
  filter->Attach(kDeviceLpdpReceiver, nullptr);
  filter->Attach(kDeviceImageSensor, nullptr);
  filter.reset();
}

}  // namespace
}  // namespace irisk
