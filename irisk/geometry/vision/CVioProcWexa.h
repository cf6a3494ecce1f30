// The visual-inertial front end: per frame of a channel it runs the host's list of resolution-
// key passes on the vision engine over the frame's pyramid image, and packs their results, with
// the run-time parameters and a copy of the image if asked, into an output buffer of a fixed
// layout that goes downstream with the pyramid buffer.
//
// The host defines what runs (an operation list and an action list), sizes the output's sections
// and enables channels through the controller. The lists arrive as commands on the filter's task
// and are checked there; the sizes and the enable flags are plain words that the controller's
// task writes and the filter's task reads. The engine resources exist while any channel is
// enabled.
#pragma once

#include <cstdint>

#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspOperationResKeyWexa.h"
#include "irisk/geometry/vision/vio_lists.h"
#include "vrm/containers/CFifo.h"
#include "vrm/io/CMultiFilter.h"

namespace irisk {

/// The host's run-time parameters: -1 keeps a value.
struct sCIspCmdChVioRunTimeParam {
  int32_t frameRate;
  int32_t threshold;
};

class CVioProc : public vrm::CMultiFilter {
 public:
  static constexpr uint32_t kChannels = 8;

  enum : int32_t { kCmdSetConfig = 0, kCmdSetParameters = 1, kCmdPropertyWrite = 2 };
  /// Ours: the enable flags changed, and the engine resources follow them on the filter's task.
  static constexpr int32_t kCmdEnableChanged = 3;

  CVioProc(const char* name, vrm::CObject* parent, int priority, uint32_t word, uint64_t channels);

  /// Each posts to the filter's task and waits for it: 0, or -1 when it was refused.
  int SetConfig(uint64_t channel, uint32_t type, const void* data, uint32_t length);
  int SetParameters(uint64_t channel, const sCIspCmdChVioRunTimeParam& parameters);
  int PropertyWrite(uint64_t channel, uint32_t property, uint32_t value);

  /// Whether the channel is enabled; channels below 8.
  virtual int ChannelEnableGet(uint64_t channel) const = 0;

  void Info() const override;

 protected:
  struct sConfigArguments {
    uint64_t channel;
    uint32_t type;
    uint32_t length;
    const void* data;
    int32_t result;  // the handler's answer
  };
  struct sParameterArguments {
    uint64_t channel;
    sCIspCmdChVioRunTimeParam parameters;
    int32_t result;
  };
  struct sPropertyArguments {
    uint64_t channel;
    uint32_t property;
    uint32_t value;
  };

  uint32_t word_;
};

class CVioProcWexa : public CVioProc {
 public:
  static constexpr uint32_t kHeaderBytes = 64;
  static constexpr uint32_t kParametersAt = 64;
  static constexpr uint32_t kParametersBytes = 512;
  static constexpr uint32_t kBlobAt = 576;
  static constexpr uint32_t kReserveExtra = 2048;
  /// No section may be larger than this; it keeps the sums far from wrapping.
  static constexpr uint32_t kSectionLimit = 64u << 20;
  static constexpr int kPassTimeout = 100;  // ms
  static constexpr uint32_t kClientType = 3;
  static constexpr uint32_t kManagers = 3;
  static constexpr uint32_t kFifoEntries = 512;
  /// Where a seven-buffer pass writes its results: one 64-byte line at its seventh buffer.
  static constexpr uint32_t kReadBackBytes = 64;
  static constexpr uint16_t kReadBackFormat = 8;

  /// The output buffer's first 64 bytes.
  struct sOutputHeader {
    uint32_t version;  // 1
    uint32_t frameNumber;
    uint32_t sectionCount;  // 4
    uint32_t outputSize;
    uint32_t reserved[4];
    struct {
      uint32_t offset;
      uint32_t size;
    } sections[4];  // parameters, blob, reserve, dump
  };

  /// What the video flow sends with the pyramid image and the frame buffer.
  struct sInputTail {
    uint32_t frameNumber;
    uint16_t width;
    uint16_t height;
    uint32_t plane;  // the pyramid plane that the passes and the dump read
  };

  struct sStatistics {
    uint64_t frames;
    uint64_t firstTimeCode;
    uint64_t setupTicks;
    uint64_t engineTicks;
    uint64_t completionTicks;
  };

  CVioProcWexa(const char* name, vrm::CObject* parent, int priority, uint32_t word,
               uint64_t channels);
  ~CVioProcWexa() override;

  // On the controller's task.
  void SetBlobSize(uint64_t channel, uint32_t size);
  void SetReserveSize(uint64_t channel, uint32_t reserve, uint32_t dump);
  uint32_t GetOutputSize(uint64_t channel);
  int SetEnable(uint64_t channel, int32_t value);
  int ChannelEnableGet(uint64_t channel) const override;

  int FilterStarted() { return 0; }
  int FilterStopped() { return 0; }

  bool Initialised() const { return initialised_; }
  /// The engine resources, for whoever plays the engine in a test.
  CIspEngineClientWexa* Client() const { return client_; }
  CISPLogicalDMAManagerWexa* Manager(uint32_t n) const {
    return n < kManagers ? managers_[n] : nullptr;
  }
  bool HasRequestRecord() const { return requestConfig_ != nullptr; }
  const vrm::CFifo* Fifo() const { return fifo_; }
  /// The PIO memories: the operations' reserve of three, and the area of their slots.
  const uint8_t* PioMemory() const { return pioMemory_; }
  const uint8_t* PioArea() const { return pioArea_; }
  /// The operation of a global slot (0-255) or a local one (256-511), when it was made.
  const CIspOperationResKeyWexa* Operation(uint32_t slot) const {
    return slot < vio::kOperations       ? global_[slot]
           : slot < 2 * vio::kOperations ? local_[slot - vio::kOperations]
                                         : nullptr;
  }
  /// The read-back description of the last seven-buffer pass of each parity.
  const sCIspBuffer& ReadBack(unsigned parity) const { return readBack_[parity & 1]; }
  const sStatistics& Statistics() const { return statistics_; }

  static int ISRVisProcDone(void* context, uint32_t status, eHemrikInterruptSource source,
                            uint32_t requestIndex, uint32_t userValue);

 protected:
  void Started() override { FilterStarted(); }
  void Stopped() override { FilterStopped(); }
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore) override { return 0; }

 private:
  struct sList {
    uint8_t* data;
    uint32_t length;
  };
  struct sChannel {
    sList lists[2];  // by eCIspVioConfigType
    uint32_t blobSize;
    uint32_t reserveSize;
    uint32_t dumpSize;
    uint32_t outputSize;
    int32_t frameRate;
    int32_t threshold;
    int32_t enable;
  };

  int CmdSetConfig(const sConfigArguments& a);
  void PostInit();
  void PostDeInit();
  /// The operation of a global slot (0-255) or a local one (256-511), made or configured anew
  /// with the channel's run-time threshold.
  CIspOperationResKeyWexa* Configure(uint64_t channel, uint32_t slot, uint8_t* entry);
  bool FrameRun(uint64_t channel, vrm::CBuffer* input, uint32_t plane, vrm::CBuffer* output);
  bool GlobalsConfigure(uint64_t channel);
  bool ActionRun(uint64_t channel, const vio::sVioActionEntry& action, bool first,
                 vrm::CBuffer* input, uint32_t plane, vrm::CBuffer* output, unsigned parity);
  void HeaderWrite(uint64_t channel, uint32_t frameNumber, vrm::CBuffer* input, uint32_t plane,
                   vrm::CBuffer* output) const;

  sChannel channels_[kChannels] = {};
  CIspOperationResKeyWexa* global_[vio::kOperations] = {};
  CIspOperationResKeyWexa* local_[vio::kOperations] = {};
  // Shared memory while initialised: three operations' worth of PIO memory, and the area of one
  // PIO slot an operation, the global ones first and then the local ones.
  uint8_t* pioMemory_ = nullptr;
  uint8_t* pioArea_ = nullptr;
  uint8_t localConfigured_[vio::kOperations] = {};
  uint8_t globalConfigured_[vio::kOperations] = {};
  /// Runs one pass on the manager and semaphore of its parity and waits for it for a bounded time.
  bool PassRun(CIspOperationResKeyWexa& op, unsigned parity, CIspOperationWexa::_sBufferInfo** list,
               uint32_t count, bool readBack);

  CIspEngineClientWexa* client_ = nullptr;
  uint32_t interruptHandle_ = 0;
  CIspHWRegConfigWexa* requestConfig_ = nullptr;
  uint32_t requestIndex_ = 0;
  CISPLogicalDMAManagerWexa* managers_[kManagers] = {};
  uint32_t managerIndexes_[kManagers] = {};
  vrm::CFifo* fifo_ = nullptr;
  vrm::Semaphore semaphores_[2] = {};
  /// Completions still owed to each semaphore by passes whose wait ran out.
  uint32_t late_[2] = {};
  sCIspBuffer readBack_[2] = {};
  bool initialised_ = false;
  sStatistics statistics_ = {};
};

}  // namespace irisk
