// The attention filter of the face camera (channel 3). Input 0 takes each frame as the
// face-detection filter hands it on; for a frame with a face it crops the face on the vision pipe,
// normalises it, runs the attention and landmark networks on tensa and turns their outputs into
// attention, landmarks, occlusion and engagement; on the obstruction boards a frame without a face
// runs the object-detection network instead. Input 1 takes depth frames, whose map the feedback
// stage measures the face's distance on. Every frame's results go into its host metadata, which
// then goes on to the exposure filter on output 1.
//
// A context goes: free -> taken by BufferProcessor -> its calls on tensa -> queued on the base's
// pipe by the last completion -> post-processed and completed by FrameDone -> back in the pool.
// Everything runs on the filter's task; the client's task only marks completions and, when the
// link goes down, marks the filter, which lets its network memory go at its next frame boundary.
#pragma once

#include <atomic>
#include <cstdint>

#include "irisk/abi/general_process_operations.h"
#include "irisk/attention/QeltAttnAlgoContainer.h"
#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/engine/CIspOperationVisPipeWexa.h"
#include "irisk/faces/detector/fd_results.h"
#include "irisk/neural/CDcnProc.h"
#include "irisk/neural/tensa_model.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

class CAllocatorLinear;
class CDcnQeltMetaManager;
class CTensaClient;
struct sCIspMetaDataSharedAttention;

/// The frame status flags, as the attention section keeps them.
enum : uint64_t {
  kAttnFrameResults = 0x1,
  kAttnFrameSkipped = 0x2,
  kAttnFrameNoContext = 0x4,
  kAttnFrameContext = 0x8,
  kAttnFramePreFailed = 0x400,
  kAttnFramePostFailed = 0x800,
  kAttnFrameNoFace = 0x1000,
  kAttnFrameOd = 0x10000,
  kAttnFrameOdPreFailed = 0x20000,
  kAttnFrameOdPostFailed = 0x40000,
};

/// The filter's properties.
enum eAttnProperty : uint32_t {
  kAttnPropPcSet = 0x18B0,
  kAttnPropDebugLevels = 0x18B1,
  kAttnPropDummyResult = 0x18B2,
  kAttnPropRelease = 0x18B4,
  kAttnPropAccepted0 = 0x1900,
  kAttnPropOutputMode = 0x1902,
  kAttnPropAccepted3 = 0x1903,
  kAttnPropPerfTest = 0x1906,
  kAttnPropFakeAttention = 0x1907,
  kAttnPropEnableModels = 0x1908,
  kAttnPropEnable = 0x1909,
  kAttnPropRetryType = 0x190A,
  kAttnPropSaveIntermediate = 0x190B,
  kAttnPropFlowType = 0x190C,
  kAttnPropQeltStopped = 0x190D,
  kAttnPropBitExact = 0x1910,
  kAttnPropDepthCopy = 0x1911,
  kAttnPropForceOd = 0x1912,
  kAttnPropPdp = 0x1913,
  kAttnPropMemoryReport = 0x1914,
  kAttnPropVisPipeTest = 0x1930,
};

class CDcnAttnVorn : public CDcnProcVorn {
 public:
  using ControlBlock = AttnControlBlock;
  static constexpr uint32_t kContexts = 8;
  static constexpr uint32_t kUserId = 0x61646D74;  // 'admt'
  static constexpr uint64_t kChannel = 3;
  static constexpr uint32_t kModels = 3;
  static constexpr uint32_t kModelPrograms[kModels] = {2, 3, 8};
  static constexpr uint32_t kAttentionModel = 0;
  static constexpr uint32_t kLandmarkModel = 1;
  static constexpr uint32_t kOdModel = 2;
  static constexpr uint32_t kImageBytes = 32768;
  static constexpr uint32_t kPictureBytes = 16384;
  static constexpr uint32_t kLandmarkBytes = 8192;
  static constexpr uint32_t kAttentionOutputBytes = 256;
  static constexpr uint32_t kOdBytes = 16384;
  static constexpr uint32_t kOdOutputBytes = 2048;
  static constexpr uint32_t kDepthBytes = 114688;
  static constexpr uint32_t kNoFace = 0xFFFF;

  /// One frame in flight: the network stage's part, then the filter's own.
  struct AttnFrameContext : sDcnFrameContext {
    uint8_t inUse;
    vrm::CBuffer* buffers[4];  // Raw, sMeta, hMeta, Bufs
    const void* sourcePtr;
    uint64_t sourceLength;
    uint64_t channel;
    uint64_t cropOut;
    uint64_t rotated;
    uint64_t netImage;
    uint64_t attentionIn;
    uint64_t attentionOut;
    uint64_t landmarkOut;
    uint64_t odCropOut;
    uint64_t odNetIn;
    uint64_t odNetOut;
    sCIspFwDetectorFace face;
    uint32_t faceIndex;
    sCIspFwDetectorADResults adResults;
    sCIspFwDetectorOdResults odResults;
    CDcnQeltMetaManager* metaManager;
    uint8_t bracketed;
    uint8_t attentionSkipped;
    uint64_t frameFlags;
    uint8_t source[64];  // the buffers message's source record, kept while the frame is held
  };

  struct Resource {
    CTensaClient* tensaClient;
    CAllocatorLinear* allocator;
    CDcnQeltMetaManager* metaManager;
    CIspOperationVisPipeWexa::RunTimeResource* visResource;
    CIspOperationVisPipeWexa* visPipe;
    QeltAttnAlgoContainer* container;
    AttnFrameContext contexts[kContexts];
    CTensaModelInfo models[kModels];
    CTensaSharedMemoryHandle sharedMemory;
    uint32_t sharedMemoryType;
    uint64_t scratchSize;
    uint32_t pioSize;
    uint64_t pioMemory;
    uint64_t scratchBuffer;
    uint64_t depthBuffer;
    uint64_t depthTimestamp;
    uint32_t depthFrameNumber;
    uint32_t depthStatus;
    CProfileUtility* profiler;
    uint8_t initialised;
    // The vision-pipe configuration that the passes edit before each run.
    sCIspGeneralProcessGCPrimConf_VisPipesKey visConfig;

    /// 0, or -1 when the neural-engine client is not ready, a network cannot be made ready on
    /// tensa, its buffers do not fit the filter's, or there is no memory for them.
    int Initialize(CDcnAttnVorn* filter, ControlBlock* controlBlock, int debugLevel);
    /// Everything after the networks: memory, the vision pipe and the container; it sets
    /// `initialised`. 0 or -1, with nothing kept.
    int Prepare(ControlBlock* controlBlock, int debugLevel);
    int IpcResourceAcquire();
    /// Frees what Initialize made and gives back the frames it held; nothing when not
    /// initialised.
    void Release(CDcnAttnVorn* filter);
  };

  CDcnAttnVorn(const char* name, vrm::CObject* parent, int priority, uint32_t value,
               uint64_t channels);
  ~CDcnAttnVorn() override;

  ControlBlock& Control() { return *control_; }
  Resource& Res() { return *resource_; }
  bool Initialized() const { return resource_->initialised != 0; }
  /// Lets the network resources go under the lock; the next frame initialises again.
  void ReleaseResource();

  /// The client's down callback: marks the link down and waits, bounded, for the filter's own
  /// task to let the resources go. Whether it did.
  static bool IpcDownCb(void* filter);

  /// Completes a frame: results, feedback, the attention section, the ROI and the hand-off of
  /// the host metadata on output 1, then the buffers go back. `index` counts only with flag 0x8,
  /// 0x1 or 0x10000.
  void FrameDone(uint64_t channel, uint64_t count, vrm::CBuffer** buffers, uint64_t sourceLength,
                 const void* source, uint32_t index, uint64_t flags);
  int PreProcessor(AttnFrameContext& context);
  int OdPreProcessor(AttnFrameContext& context);
  int AdPostProcessor(uint32_t index);
  int OdPostProcessor(uint32_t index);
  int PostProcessor(uint32_t index) override;
  FrameContext* ctxs(uint32_t index) override;

 protected:
  void ChannelStarted(uint64_t channel) override;
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdPropertyWrite(uint32_t type, uint64_t size, void* command) override;
  int CmdHandler2(uint32_t, uint64_t, void*) override { return 0; }
  void LinkDown() override { ReleaseIfLinkDown(); }

 private:
  int AdFrameProcessor(AttnFrameContext& context, uint32_t index);
  int OdFrameProcessor(AttnFrameContext& context, uint32_t index);
  /// One attempt to make the resource ready; frames pass on unprocessed until one succeeds.
  int InitializeOnce();
  void ReleaseIfLinkDown();
  void Default(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
               void* payload);
  /// Gives a held context's buffers back and its index to the pool.
  void ContextRelease(AttnFrameContext& context, uint32_t index);
  /// One plane for the vision pipe.
  static sCIspBuffer Plane(uint64_t address, uint32_t width, uint32_t height, uint32_t pitch,
                           uint16_t format);
  int RunVisPipe(const sCIspBuffer& input, uint64_t output, uint32_t outputs);
  void SetPdp(const AttnFrameContext& context);
  void PcSet(uint32_t value);
  void MemoryReport() const;
  void VisPipeSelfTest();

  ControlBlock* control_ = nullptr;
  Resource* resource_ = nullptr;
  vrm::CPooledResource lock_;
  std::atomic<bool> linkDown_{false};
};

/// The attention filter as the image flow makes it.
class CDcnAttnWexa : public CDcnAttnVorn {
 public:
  CDcnAttnWexa(const char* name, vrm::CObject* parent, int priority, uint32_t value,
               uint64_t channels)
      : CDcnAttnVorn(name, parent, priority, value, channels) {}
};

}  // namespace irisk
