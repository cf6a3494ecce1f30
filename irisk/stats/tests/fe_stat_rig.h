// A statistics filter on its own task, over the real block driver on the simulator's ISP banks,
// with pools for frames, metadata, host metadata and statistics, and pipes on every pin.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "irisk/abi/host_metadata.h"
#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/frame_payload.h"
#include "irisk/stats/CFEStatQuil.h"
#include "sim/core/device.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/native/native_machine.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/pools/pooled.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk::testing_stats {

/// The generation-neutral filter over one pipe's driver. `expect` stands for the interrupt
/// selection of a generation: the kinds a frame waits for, each marked when its semaphore fires.
class CTestFEStat : public CFEStatQuil {
 public:
  explicit CTestFEStat(CFEStatsDrvWexa& driver, uint64_t channel = 0)
      : CFEStatQuil("FEStat", nullptr, 40, 16, channel, 1, 7, 2) {
    statsDrv_ = &driver;
    rawDma_ = driver.RawDMADrvGet();
    outDma_ = driver.OutDMADrvGet();
    blc_ = driver.BLCDrvGet();
    iblc_ = driver.IBLCDrvGet();
    afIblc_ = driver.AFIBLCDrvGet();
    lsc_ = driver.LSCDrvGet();
    Initialization();
  }

  /// What each frame waits for; 0 completes a frame as soon as it is programmed.
  uint32_t expect = 0;
  int selections = 0;
  /// The status of every answer that the filter gives through a deferral, in order.
  std::vector<int> deferredAnswers;

  void CmdAcknowledge(const vrm::sDeferredCmd& command, int status) override {
    if (!command.IsEmpty()) {
      deferredAnswers.push_back(status);
    }
    CFEStatQuil::CmdAcknowledge(command, status);
  }
  using CFEStatQuil::CmdAcknowledge;

  /// Raises a statistics semaphore as an interrupt handler would: 2 AE, 3 AWB, 4 AF, 5 LTM, 6 HR,
  /// 7 all collected.
  void Raise(unsigned semaphore) const { vrm::os::SemaphoreSignal(statSemaphore_[semaphore]); }
  vrm::Semaphore SemaphoreOf(unsigned semaphore) const { return statSemaphore_[semaphore]; }
  const sProcessingFrameDescr& Current() const { return *current_; }
  const sFEStatGeometry& GeometryOf() const { return geometry_; }
  bool ColorHistPending() const { return colorHistPending_; }
  uint32_t BankMode() const { return bankOpMode; }
  uint32_t BlackLevelGain(unsigned channel) const { return blcGain_[channel]; }
  /// The pre-ISP crop, which the generation-neutral filter leaves to its generation.
  void PreISPCropSet(const sCIspRect& crop) { geometry_.crop = crop; }

 protected:
  void StatInterruptSelect() override {
    ++selections;
    expectedSet = expect;
    collectedSet = 0;
  }
  void AEStatsProcess() override { collectedSet |= kCollectedAE; }
  void AWBStatsProcess() override { collectedSet |= kCollectedAWB; }
  void AFStatsProcess() override { collectedSet |= kCollectedAF; }
};

/// The system block's page, whose pipe-reset register the driver writes: plain storage.
class CSystemPage final : public sim::Device {
 public:
  uint64_t Read(uint64_t offset, unsigned) override { return words_[offset / 4 % 1024]; }
  void Write(uint64_t offset, unsigned, uint64_t value) override {
    words_[offset / 4 % 1024] = static_cast<uint32_t>(value);
  }

 private:
  uint32_t words_[1024] = {};
};

class CStatsRig : public ::testing::Test {
 protected:
  static constexpr uint64_t kMetaBuffers = 12;
  static constexpr uint64_t kAlign[] = {64};
  static constexpr uint64_t kMetaSize[] = {sizeof(sMetaData)};
  static constexpr uint64_t kHostSize[] = {256 * 1024};
  static constexpr uint64_t kRawSize[] = {64 * 1024};
  static constexpr uint64_t kRawStride[] = {256};

  CStatsRig() {
    filter_ = std::make_unique<CTestFEStat>(driver_);
    filter_->ShowCmdSendWarnMsg(false);
    harness_ = std::make_unique<vrm::CFilterHarness>(*filter_, 1, 7);
  }
  ~CStatsRig() override {
    harness_.reset();
    filter_.reset();
  }

  /// Makes the statistics pool of `count` buffers of the size that ConfigGet asks for.
  uint64_t StatsPoolMake(unsigned count, uint64_t bytes = 0) {
    sCFEStatConfig config{};
    EXPECT_EQ(filter_->ConfigGet(&config), 0);
    statsCount_ = count;
    const uint64_t size[] = {bytes != 0 ? bytes : config.bufferBytes};
    statsPool_ =
        std::make_unique<vrm::CBufferPoolStatic>("FEStatsAll", nullptr, count, 1, size, kAlign);
    EXPECT_EQ(filter_->BindBufferPool(0, statsPool_.get()), 0);
    return config.bufferBytes;
  }

  struct sFrame {
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t bank = 0;
    bool withHost = false;
    bool withRaw = false;
    uint64_t formatWord = 0;
    vrm::Semaphore programmed = 0;
    vrm::Semaphore unprogrammed = 0;
  };

  /// Posts one frame on input 0; the filter holds the only references after this returns.
  /// `edit` may fill the metadata first.
  void FramePost(const sFrame& frame, const std::function<void(sMetaData*)>& edit = {}) {
    vrm::CBuffer* meta = metaPool_.Get(vrm::kNoWait);
    ASSERT_NE(meta, nullptr);
    std::memset(meta->Data(), 0, sizeof(sMetaData));
    auto* metadata = meta->Data<sMetaData>();
    metadata->channel = 0;
    metadata->formatWord = frame.formatWord;
    metadata->frameCount = ++frames_;
    if (edit) {
      edit(metadata);
    }
    vrm::CBuffer* list[3] = {nullptr, meta, nullptr};
    if (frame.withRaw) {
      list[0] = rawPool_.Get(vrm::kNoWait);
    }
    if (frame.withHost) {
      list[2] = hostPool_.Get(vrm::kNoWait);
      std::memset(list[2]->Data(), 0, sizeof(sCIspMetaDataShared));
    }
    sCaptureRequest request{.frameNumber = frames_,
                            .width = static_cast<uint16_t>(frame.width),
                            .height = static_cast<uint16_t>(frame.height),
                            .parity = frame.bank,
                            .ackReady = frame.programmed,
                            .spareList = frame.unprogrammed};
    ASSERT_EQ(harness_->Post(0, vrm::vrmMsg::Buffers(list, &request, sizeof request)), 0);
    for (vrm::CBuffer* buffer : list) {
      if (buffer != nullptr) {
        buffer->Release();
      }
    }
  }

  /// A register of a bank, as the bank model holds it.
  uint32_t Peek(unsigned bank, uint32_t offset) const { return isp_.banks[bank].Peek(offset); }

  /// The buffers of every pool are back: nothing that the filter took is held.
  bool AllReturned() const {
    return metaPool_.BufferInPoolGet() == kMetaBuffers && hostPool_.BufferInPoolGet() == 4 &&
           rawPool_.BufferInPoolGet() == 2 &&
           (statsPool_ == nullptr || statsPool_->BufferInPoolGet() == statsCount_);
  }

  sim::NativeMachine machine_;
  sim::IspHardware isp_{machine_.clock, machine_.bus};
  CSystemPage system_;
  bool mapped_ = Map();
  vrm::CNativeRig rig_;
  CFEStatsDrvWexa driver_{"StatsDrv", nullptr, 0, 0};
  vrm::CBufferPoolStatic metaPool_{"ICMeta", nullptr, kMetaBuffers, 1, kMetaSize, kAlign};
  vrm::CBufferPoolStatic hostPool_{"HostMeta", nullptr, 4, 1, kHostSize, kAlign};
  vrm::CBufferPoolStatic rawPool_{"Raw", nullptr, 2, 1, kRawSize, kAlign, kRawStride};
  std::unique_ptr<vrm::CBufferPoolStatic> statsPool_;
  uint64_t statsCount_ = 0;
  std::unique_ptr<CTestFEStat> filter_;
  std::unique_ptr<vrm::CFilterHarness> harness_;
  uint32_t frames_ = 0;

 private:
  bool Map() {
    isp_.Map();
    machine_.bus.Map(0x2'2BAE'4000, 0x1000, system_);
    return true;
  }
};

}  // namespace irisk::testing_stats
