// The face-detection filter of the face camera (channel 3). For each infrared frame it makes the
// network's 8-bit input from the resized 16-bit reference image, runs the face network on tensa,
// decodes the output with the face post-processor, writes the faces into the frame's host
// metadata and hands the frame on to the attention filter. Depth frames pass with empty results.
//
// A context goes: free -> taken by BufferProcessor -> on tensa -> its done message queued on
// "PostProcPipe" -> post-processed and handed on by DataProcessor -> back in the pool (or taken
// back by ChannelStopped).
#pragma once

#include <atomic>
#include <cstdint>

#include "irisk/faces/detector/fd_post_proc.h"
#include "irisk/faces/detector/fd_results.h"
#include "irisk/neural/CDcnProc.h"
#include "irisk/neural/tensa_model.h"
#include "vrm/io/CPipe.h"

namespace irisk {

class CAllocatorLinear;
struct sCIspMetaDataShared;
struct sCIspMetaDataSharedFDDCN;
struct sCIspMetaDataSharedInput;
struct sCIspMetaDataSharedCRC;
struct sMetaData;

/// Where a frame's face-detection inputs and outputs lie in its two metadata buffers. The sections
/// are located through the host metadata's header and are null unless they lie wholly inside the
/// buffer.
struct FdMetaSections {
  vrm::CBuffer* metaBuffer;
  vrm::CBuffer* sharedBuffer;
  sMetaData* meta;
  sCIspMetaDataShared* shared;
  sCIspMetaDataSharedInput* input;
  sCIspMetaDataSharedFDDCN* fd;
  uint8_t* fdDebug;
  sCIspMetaDataSharedCRC* crc;
  const uint8_t* request;  // section 2, read for its request word
  const uint8_t* depth;    // section 44, read for its validity byte and fpd word
};

struct FdProfile {
  uint64_t firstFrameTime;
  uint64_t lastDoneTime;
  uint32_t framesSeen;
  uint32_t framesDone;
  uint64_t postTimeSum;
  uint64_t latencySum;
  uint64_t netTimeSum;
  uint64_t intervalSum;
  uint64_t lastContextTime;
  uint32_t lastFrameNumber;
  uint32_t contextsTaken;
  uint32_t contextsReleased;
  uint32_t requestsSent;
  uint32_t completions;
};

/// Frame-log flag bits.
inline constexpr uint32_t kFdLogFacesMask = 0xF;
inline constexpr uint32_t kFdLogBracket = 1u << 4;
inline constexpr uint32_t kFdLogDone = 1u << 5;
inline constexpr uint32_t kFdLogInvalidInputs = 1u << 6;
inline constexpr uint32_t kFdLogNoContext = 1u << 8;
inline constexpr uint32_t kFdLogReleasedUnprocessed = 1u << 9;
inline constexpr uint32_t kFdLogNetStarted = 1u << 10;
inline constexpr uint32_t kFdLogPostEntered = 1u << 12;
inline constexpr uint32_t kFdLogInfrared = 1u << 13;
inline constexpr uint32_t kFdLogDepth = 1u << 14;
inline constexpr uint32_t kFdLogInputShift = 16;

struct FdFrameLogEntry {
  uint64_t netStart;
  uint64_t netDone;
  uint64_t processorEntry;
  uint64_t postStart;
  uint64_t postEnd;
  uint64_t done;
  uint16_t frameNumber;
  uint16_t previousFrameNumber;
  uint64_t frameTimeStamp;
  uint64_t arrival;
  uint16_t contextsInUse;
  uint16_t strobe;
  uint8_t bracketMode;
  uint8_t projectorMode;
  uint8_t bracketBytes[2];
  uint32_t flags;
};

/// The filter's properties.
enum eFdProperty : uint32_t {
  kFdPropInputSource = 0x1800,
  kFdPropInputType = 0x1801,
  kFdPropOutputConnect = 0x1802,
  kFdPropSingleFrameMode = 0x1803,
  kFdPropSizeReport = 0x1805,
  kFdPropPerfTest = 0x1806,
  kFdPropFakeBox = 0x1807,
  kFdPropEnableModels = 0x1808,
  kFdPropFloatPrintTest = 0x180A,
  kFdPropSaveIntermediate = 0x180B,
  kFdPropFlowType = 0x180C,
  kFdPropQeltStopped = 0x180D,
  kFdPropSkipFd3dForMatch = 0x180E,
  kFdPropTestNetworkOutput = 0x1810,
  kFdPropFovSet = 0x1811,
  kFdPropTestRepeatedPostProc = 0x1812,
  kFdPropTestDecimation = 0x1813,
  kFdPropTestIpc = 0x1814,
  kFdPropAllValidFrames = 0x1820,
  kFdPropMemoryReport = 0x18A0,
  kFdPropFrameLogs = 0x18A1,
  kFdPropFrameLogsAtStop = 0x18A2,
  kFdPropTestPostProc = 0x18A3,
  kFdPropPcSet = 0x18B0,
  kFdPropDebugLevels = 0x18B1,
  kFdPropDummyResult = 0x18B2,
  kFdPropNetworkSelfTest = 0x18B3,
  kFdPropRelease = 0x18B4,
};

/// The built-in configuration, test image and the test image's expected network output; null
/// when there was no memory to make them.
const FwDetectorFdPostProcConfig* FdConfiguration();
const uint8_t* FdTestImage();
const uint8_t* FdExpectedNetworkOutput();

class CFDDcnProcVorn : public CFDDcnProc {
 public:
  static constexpr uint32_t kContexts = 8;
  static constexpr uint32_t kFrameLogEntries = 500;
  static constexpr uint32_t kNetBytes = 65536;
  static constexpr uint32_t kMaxReferenceBytes = 0x1C000;
  static constexpr uint32_t kKeptPayload = 40;
  static constexpr uint32_t kUserId = 0x66646972;  // 'fdir'
  static constexpr uint64_t kChannel = 3;
  static uint32_t ModelIndexs;

  struct ControlBlock {
    uint32_t inputSource;
    uint32_t inputType;
    bool outputDisconnected;
    bool skipNetwork;
    bool singleFrameMode;
    FwDetectorOcStorage ocStorage;
    float fovCenterX;
    float fovCenterY;
    float fovRadius;
    bool allowOnlineCustomization;
    bool disableFov;
    bool frameLogsAtStop;
    bool frameLogsPaced;
    bool depthInputActive;
    bool saveIntermediate;
    bool skipFd3dForMatch;
    bool perfTest;
    bool testNetworkOutput;
    bool allValidFrames;
    bool testRepeatedPostProc;
    bool bypassTensa;
    uint32_t testDecimation;
    uint32_t fakeBox;
    uint32_t reserved;
    uint32_t flowType;
    FdProfile profile;
    uint64_t outputPathStamp;
    bool fovMismatchReported;
    bool irFrameSeen;
    bool depthFrameSeen;
    uint32_t lastIrFrame;
    uint32_t lastDepthFrame;
    bool dummyResultLoaded;
    uint8_t dummyFace[kFwDetectorFaceHead];
  };

  struct FdNetContext {
    vrm::CBuffer* buffers[4];
    vrm::CBuffer* reference;
    uint32_t payloadLength;
    bool inUse;
    uint64_t channel;
    uint32_t frameNumber;
    uint32_t logIndex;
    bool atTensa;  // its call went out and its completion has not come: tensa may write its buffers
    uint64_t netInput;
    uint64_t netOutput;
    uint64_t netStart;
    uint64_t netDone;
    struct {
      uint32_t ctxIndex;
      uint32_t frameNumber;
    } doneMessage;
    uint8_t payload[kKeptPayload];
    sCIspFwDetectorFDResults results;
    // The network stage's part: the client keeps a pointer to its call parameters while the call
    // waits for room at tensa.
    sDcnFrameContext net;
    bool bracket11or12;
    uint64_t resultFlags;
    FdMetaSections meta;
  };

  struct Resource {
    CTensaClient* client;
    CAllocatorLinear* allocator;
    CTensaModelInfo modelInfo;
    void* blockBase;
    uint64_t blockSize;
    uint32_t sharedMemoryHandle;
    uint64_t scratchAddress;
    FwDetectorFdPostProc* postProcessor;
    FwDetectorFdPostProcState* postProcessorState;
    FdNetContext contexts[kContexts];
    vrm::CIndexPool* contextPool;
    const FwDetectorFdPostProcConfig* configuration;
    uint16_t frameLogIndex;
    FdFrameLogEntry frameLog[kFrameLogEntries];
    bool ready;

    int Initialize(CFDDcnProcVorn* filter, ControlBlock* control, int debugLevel);
    int IpcResourceAcquire();
    void Release();
  };

  CFDDcnProcVorn(const char* name, vrm::CObject* parent, int priority, uint32_t value,
                 uint64_t channels);
  ~CFDDcnProcVorn() override;

  void Info() const override;
  ControlBlock& Control() { return *control_; }
  Resource& Res() { return *resource_; }
  bool Initialized() const { return initialized_; }
  /// Releases the resource under the lock, so that the next frame initialises again.
  void ReleaseResource();

  static void NetProcDone(sTensaIpcProgramCallParam* callParameters, uint32_t length, void* filter);
  /// The client's down callback: marks the link down and waits, bounded, for the filter's own
  /// task to let the resource go. Whether it did.
  static bool IpcDownCb(void* filter);

  /// Prints the frame log and checks its frame numbers; -1 when nothing is logged.
  int showFrameLogs(bool paced) const;
  /// Runs a post-processor of its own `runs` times on the test image.
  void FdPostProcRepeatTest(uint32_t runs);

  /// Writes a frame's results into its face-detection section, when that section exists.
  static void FdMetaWriteResults(const FdMetaSections& meta,
                                 const sCIspFwDetectorFDResults& results, uint64_t flags);
  /// Locates the frame's sections in its two metadata buffers.
  static FdMetaSections MetaSectionsOf(vrm::CBuffer* metaBuffer, vrm::CBuffer* sharedBuffer);

 protected:
  void Started() override { FilterStarted(); }
  void Stopped() override { FilterStopped(); }
  void ChannelStarted(uint64_t channel) override;
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int CmdPropertyWrite(const CDcnProc::sPropertyWrite& command);
  int FilterStarted() { return 0; }
  int FilterStopped() { return 0; }

  void FrameOutput(uint64_t channel, uint32_t ignored, vrm::CBuffer* const* buffers,
                   uint32_t length, const void* payload);
  void FrameOutput_D(uint64_t channel, uint32_t ignored, vrm::CBuffer* const* buffers,
                     uint32_t length, const void* payload);

 private:
  // The handlers of the property writes, one for each property.
  struct sPropertyWriters;
  static constexpr uint64_t kStackSize = 4096;
  static constexpr int kPipeDepth = 10;
  static constexpr uint64_t kPostProcInput = 3;

  /// One attempt to make the resource ready; frames pass on unprocessed until one succeeds.
  int InitializeOnce();
  /// A link that went down is let go of here, on the filter's task, between frames.
  void ReleaseIfLinkDown();
  void SizeReport() const;
  void MemoryReport() const;
  void SetFov(uint32_t flowType);
  // A frame's way in, step by step; a step that turns the frame away logs why.
  /// Readies the resource at the first frame (and sets up the bit-perfect test); false while it
  /// cannot be made ready.
  bool ReadyForFrame();
  /// The frame's four buffers, both metadata buffers among them.
  bool InputsPresent(uint64_t count, vrm::CBuffer* const* buffers);
  /// Clears what an earlier frame may have left in the face sections; the resume word.
  static uint32_t FaceSectionsClear(const FdMetaSections& meta);
  /// The frame's entry of the frame log, filled from its metadata; its index.
  uint32_t FrameLogOpen(uint64_t input, uint32_t frame, const sMetaData& frameMeta,
                        uint64_t arrival);
  /// An infrared frame wants the projector dark, a depth frame its pattern.
  bool InputMatchesProjector(bool infraredInput, bool depthInput, uint32_t frame,
                             const sMetaData& frameMeta);
  /// The face section's times, output path and field of view; the reference saved when asked.
  void FaceSectionStamp(sCIspMetaDataSharedFDDCN& fd, uint32_t resume, uint32_t frame,
                        const vrm::CBuffer& reference);
  void FrameArrivalTrace(sCIspMetaDataSharedFDDCN& fd, FdFrameLogEntry& entry, bool depthPath,
                         bool infraredInput);
  /// A depth frame goes on at once, with empty results.
  void DepthFrameDeliver(const FdMetaSections& meta, uint64_t channel, uint32_t frame,
                         vrm::CBuffer** buffers, uint32_t kept, const void* payload);
  /// The frame takes a network context and goes to tensa, or is dropped without one.
  void FrameToNetwork(const FdMetaSections& meta, uint64_t channel, uint32_t frame,
                      uint32_t logIndex, uint64_t arrival, vrm::CBuffer** buffers, uint32_t kept,
                      const void* payload);
  void NetProcess(uint32_t index);
  void PostDone(FdNetContext& context);
  void Default(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
               void* payload);
  /// The frame's four buffers to an output, when it is bound and holds raw and buffer `second`.
  void Deliver(uint64_t output, vrm::CBuffer* const* buffers, uint32_t second, uint32_t length,
               const void* payload);
  void ReleaseContext(FdNetContext& context, uint32_t index);
  FdFrameLogEntry* LogEntry(uint32_t index);
  void Report(const FdNetContext& context, const FdFrameLogEntry& entry);

  bool initialized_ = false;
  vrm::Semaphore signal_;
  ControlBlock* control_ = nullptr;
  Resource* resource_ = nullptr;
  vrm::CPooledResource lock_;
  std::atomic<bool> linkDown_{false};
  vrm::CPipe* postProcPipe_ = nullptr;
  uint64_t postProcPin_ = 0;
};

}  // namespace irisk

namespace irisk {

/// The face-detection filter as the image flow makes it.
class CFDDcnProcWexa : public CFDDcnProcVorn {
 public:
  CFDDcnProcWexa(const char* name, vrm::CObject* parent, int priority, uint32_t value,
                 uint64_t channels)
      : CFDDcnProcVorn(name, parent, priority, value, channels) {}
};

}  // namespace irisk
