// The generation-6 capture filter of the test rig on its own task, with its pools bound, and the
// commands that the tests send it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "irisk/capture/gen6/tests/quil_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/testing/CNativeRig.h"
#include "vrm/testing/CSender.h"

namespace irisk {

constexpr uint64_t kChannel = 2;
constexpr int kPriority = 60;
constexpr int kFrameMs = 500;

#pragma pack(push, 4)
/// A test command: the channel, the apply-now flag and a word that its handler notes.
struct sTestCommand {
  uint64_t channel;
  uint8_t applyNow;
  uint32_t word;
};
#pragma pack(pop)
static_assert(offsetof(sTestCommand, word) == 12);

/// A capture stop sent from a task of its own, so that the test can go on signalling meanwhile.
class CStopSender : public vrm::CSender {
 public:
  explicit CStopSender(CQuilRig& filter)
      : CSender([&filter] { return filter.CaptureStop(2, vrm::kForever); }) {}
};

/// The filter on its own task, set up, with its metadata and raw pools bound and started.
class QuilFlow : public ::testing::Test {
 protected:
  static constexpr uint64_t kMetaSizes[] = {sizeof(sMetaData)};
  static constexpr uint64_t kRawSizes[] = {64 * 1024};
  static constexpr uint64_t kAlignments[] = {64};

  void SetUp() override {
    filter_ = std::make_unique<CQuilRig>(kChannel, kPriority);
    meta_ =
        std::make_unique<vrm::CBufferPoolStatic>("Meta", nullptr, 6, 1, kMetaSizes, kAlignments);
    raw_ = std::make_unique<vrm::CBufferPoolStatic>("Raw", nullptr, 4, 1, kRawSizes, kAlignments);
    filter_->Run();
    ASSERT_EQ(filter_->BindBufferPool(kChannel, 0, CImageCaptureQuil::kPoolMeta, meta_.get()), 0);
    ASSERT_EQ(filter_->BindBufferPool(kChannel, 0, CImageCaptureQuil::kPoolRaw, raw_.get()), 0);
    // Signals reach a started object only.
    ASSERT_EQ(filter_->Start(), 0);
  }

  void TearDown() override {
    if (filter_->MainState() != quil::Stopped && filter_->MainState() != quil::ResetDone) {
      filter_->CaptureStop(kChannel, 5000);
    }
    filter_.reset();
    meta_.reset();
    raw_.reset();
  }

  /// Queues a test command; what its post to the machine gave.
  int Send(uint32_t word, bool applyNow) {
    const sTestCommand command{kChannel, static_cast<uint8_t>(applyNow ? 1 : 0), word};
    EXPECT_EQ(filter_->CmdSend(CQuilRig::kCmdQueued, command, vrm::kForever), 0);
    return filter_->lastPost;
  }
  int Trigger() {
    const sTestCommand command{kChannel, 1, 0};
    EXPECT_EQ(filter_->CmdSend(CQuilRig::kCmdTrigger, command, vrm::kForever), 0);
    return filter_->lastPost;
  }
  void UseDummySensor() { filter_->InstallFakeSensor(CImageCaptureQuil::kFakeSensorPlaceholder); }
  /// A sensor of the test's, given the filter's frame signals.
  void UseSensor(CImageSensor* sensor) {
    filter_->Attach(kDeviceImageSensor, sensor);
    sensor->AttachSema(static_cast<uint64_t>(filter_->Signal(kQuilSignalRisingVsync)),
                       static_cast<uint64_t>(filter_->Signal(kQuilSignalFallingVsync)),
                       static_cast<uint64_t>(filter_->Signal(kQuilSignalFrameDone)));
  }

  vrm::CNativeRig rig_;
  CKernelTimeCode timeCode_;
  std::unique_ptr<CQuilRig> filter_;
  std::unique_ptr<vrm::CBufferPoolStatic> meta_;
  std::unique_ptr<vrm::CBufferPoolStatic> raw_;
};

}  // namespace irisk
