// The scene-detection filter: one stage of a channel's back end, serving up to six channels on
// one task. For each frame it builds the network inputs out of the frame's luma and chroma
// pyramids with the CV pipe, runs the detector, saliency, tracker and attribute networks on tensa,
// post-processes their outputs through the channel's algorithm container, writes the scene
// metadata buffer that it sends downstream and reports faces, objects and the salient region to
// the ROI service.
//
// There is one frame context, so at most one frame is between its network calls, and each call
// waits for tensa's answer before the next step. A call that tensa does not answer in a second
// fails its frame (nothing is posted, its buffers go back); the network buffers, which tensa may
// still write, stay allocated until the link goes down, and the late completion no longer matches
// a call. The link's down callback only marks the link; the filter's task lets the networks and
// their buffers go at its next frame, command or channel start.
#pragma once

#include <atomic>
#include <cstdint>

#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/engine/CIspOperationCvPipeWexa.h"
#include "irisk/neural/CDcnProc.h"
#include "irisk/neural/tensa_model.h"
#include "irisk/scene/filter/AcAlgorithmContainer.h"
#include "irisk/scene/filter/CAICamMetaRerove2.h"
#include "irisk/scene/filter/scene_frame_input.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CIndexPool;
class CPipe;
}  // namespace vrm

namespace irisk {

class CDebugUtility;
class CTensaClient;

class CAICamProc : public vrm::CMultiFilter {
 public:
  /// `value` is kept and read by nothing here. Input index = channel x inputs + input.
  CAICamProc(const char* name, vrm::CObject* parent, int priority, uint32_t value,
             uint64_t numChannels, uint64_t inputsPerChannel, uint64_t outputsPerChannel,
             uint64_t poolsPerChannel);

  /// Posts command 0 to the filter's task and waits for it.
  int PropertyWrite(uint64_t channel, uint32_t code, uint32_t value);
  void Info() const override { CMultiFilter::Info(); }

  struct sPropertyWrite {
    uint64_t channel;
    uint32_t code;
    uint32_t value;
  };

 protected:
  const uint32_t value_;
};

class CAICamProcRerove2 : public CAICamProc {
 public:
  static constexpr uint32_t kChannels = 6;
  static constexpr uint32_t kModels = 5;
  static constexpr uint32_t ModelIndexs[kModels] = {9, 10, 11, 12, 13};
  static constexpr uint32_t kUserId = 0x6163616D;  // 'maca'
  static constexpr uint32_t kDetSymbols = 42;
  static constexpr uint32_t kAttrSymbols = 7;
  static constexpr uint32_t kSalMapBytes = 7168;
  static constexpr int kNetWaitMs = 1000;
  static constexpr int kMetaPostMs = 20;
  static constexpr uint32_t kMaxSaliencyFrameRate = 0x5B00;  // 91 frames a second, 8.8
  /// The detector output block as its symbols lay it out.
  static constexpr uint64_t kDetOutputBytes = 2150784;

  enum eModel : uint32_t { kModelDet, kModelExemplar, kModelXcorr, kModelAttr, kModelSal };

  struct ControlBlock {
    // Statistics, cleared at the first channel start.
    uint64_t firstFrameTime;
    uint32_t frameCount;
    uint64_t lastFrameTime;
    uint32_t lastFrameNumber;
    uint32_t processedCount;
    uint32_t drainedCount;
    uint32_t startCount;
    // Settings.
    uint8_t bypass;
    uint8_t unitTestInput;
    uint8_t testBitPerfect;
    uint8_t offlineEvalMode;
    uint8_t loadExternalArgb;
    uint8_t appendCornerFaces;
    uint8_t enableTrk;
    uint8_t enableDaOnly;
    uint8_t restart;
    uint8_t enableAttr;
    uint8_t enableAttrOfflineTest;
    uint8_t metaEnableDebug;
    uint8_t metaEnableReplay;
    uint8_t skipTrkRestoreExtState;
    uint8_t enableSaliency;
    uint8_t enableSaliencyHW;
    uint8_t enableOd;
    uint8_t enableDet;
    uint8_t notifyOnTimeout;
    uint8_t privDebug;
    uint8_t saveIntermediateOutput;
    uint32_t saveInputCount;
    uint32_t dumpFrameCount;
    uint8_t frameDecimation;
    uint16_t attrMpEn;
    uint16_t trkMpEn;
  };

  struct FrameContext {
    CDcnProcWexa::FrameContext net;
    vrm::CBuffer* buffers[4];
    uint32_t channel;
    uint32_t frameNumber;
    AcFrameInput input;
    CAICamMetaRerove2 meta;
    AcResult result;
    uint8_t buffersHeld;
    uint64_t detInput;
    uint64_t detOutput;
    uint64_t salOutput;
    struct {
      uint32_t ctxIndex;
      uint32_t frameNumber;
    } doneMessage;
    sTensaIpcProgramCallParam callParams[3];  // exemplar, cross-correlation, attributes
    uint8_t runDet;
    uint8_t runSal;
    uint8_t runTrk;
  };

  /// Where the call that the filter's task waits for stands.
  enum eCallState : uint32_t { kCallIdle, kCallWaiting, kCallDone };

  struct Resource {
    AcAlgorithmContainer* algo[kChannels];
    CTensaClient* client;
    CAllocatorLinear* ipcAllocator;
    CTensaModelInfo models[kModels];
    FrameContext frameContext;
    // A frame's input and metadata as the road builds them, before it takes the frame context:
    // too large for the filter's stack.
    AcFrameInput stagedInput;
    CAICamMetaRerove2 stagedMeta;
    CTensaSharedMemoryHandle ipcHandle;
    AcDetControl detControl[kChannels];
    uint64_t detScratch;
    sCIspSymbolBuffer* detSym[kChannels];
    vrm::CPooledSemaphore* detDone;
    uint64_t salScratch;
    sCIspSymbolBuffer* salSym[kChannels];
    vrm::CPooledSemaphore* salDone;
    AcTrkControl trkControl[kChannels];
    uint64_t scratch;
    vrm::CPooledSemaphore* netDone;
    AcAttrControl attrControl[kChannels];
    uint64_t attrScratch;
    sCIspSymbolBuffer* attrSym[kChannels];
    uint32_t numChannels;
    vrm::CIndexPool* ctxPool;
    CIspOperationCvPipeWexa* cvOp;
    uint8_t* cvPioMemory;
    CIspOperationCvPipeWexa::Config cvConfig;
    CIspOperationCvPipeWexa::RunTimeResource* cvRunTime;
    CProfileUtility* profiler;
    CDebugUtility* debug;
    uint8_t* replayBuffer;
    uint64_t replayBytes;   // its size
    uint64_t replayLength;  // of the file it holds
    uint64_t detInputBytes;
    uint64_t scratchBytes;
    // The call in flight: its program, its tag and where it stands.
    std::atomic<uint32_t> callState;
    std::atomic<uint32_t> callProgram;
    std::atomic<uint32_t> callTag;
    bool ready;

    int Initialize(CAICamProcRerove2* filter, ControlBlock* const* cb, int debugLevel);
    void Release();
  };

  CAICamProcRerove2(const char* name, vrm::CObject* parent, int priority, uint32_t value,
                    uint64_t numChannels);
  ~CAICamProcRerove2() override;

  /// 12672, or with channel 0's replay output the record and the debug area: 3019264.
  uint64_t MetaDataSize() const;
  /// 1 when ready already; otherwise one attempt to set up: 0, or -1 while the client is absent
  /// or tensa cannot make the networks ready.
  int Enable();
  static void NetProcDone(sTensaIpcProgramCallParam* param, uint32_t size, void* filter);
  /// The client's down callback: marks the link down and waits, bounded, for the filter's own
  /// task to let the networks go. Whether it did.
  static bool IpcDownCb(void* filter);

  ControlBlock& Control(uint32_t channel) { return *cb[channel]; }
  Resource& Res() { return *resource; }
  bool Initialized() const { return initialized != 0; }

  /// The procedure of a ten-procedure network for `count` crops under `mask`.
  static uint32_t ProcedureChoice(uint32_t count, uint32_t mask);
  /// Whether the saliency network runs on a frame: due by the schedule, switched on, and the
  /// frame rate (8.8) below 91 frames a second.
  static bool SaliencyRuns(const AcSalScheduleInfo& schedule, const ControlBlock& control,
                           uint16_t frameRate);
  /// Overwrites faces n to n + 4 with the five corner test faces (n = min(numFaces, 5)).
  static void AppendCornerFaces(AcResult& result);

 protected:
  void Info() const override {}
  void ChannelStarted(uint64_t channel) override;
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int CmdPropertyWrite(const sPropertyWrite& command);

 private:
  static constexpr uint64_t kStackSize = 6144;
  static constexpr int kPipeDepth = 10;
  static constexpr uint64_t kPostProcInput = 1;

  void ReleaseMessage(uint64_t count, vrm::CBuffer** buffers);
  /// Lets the networks go when the link went down or a late completion freed the context.
  void FrameBoundary();
  void ReleaseResource();
  /// Returns the context and its buffers after a failed frame; the metadata buffer goes back
  /// unposted.
  void FailFrame(FrameContext& context, uint32_t index);
  void FrameDone(FrameContext& context, uint32_t index);
  int DetectionStage(FrameContext& context, uint32_t index);
  int TrackerStage(FrameContext& context, uint32_t index);
  int AttributeStage(FrameContext& context, uint32_t index);
  int PreProcessor(FrameContext& context);
  void DetPostProcessor2(FrameContext& context);
  /// One crop job into `destination`, when it is enabled.
  void AcCropFromYuvPyramid(const AcCropResizeCfg& cfg, const FrameContext& context,
                            uint64_t destination);
  /// Saves the tracker's state for replay and runs its pre-processing; its status.
  int TrkPreProcessor(FrameContext& context, AcTrkNetInputCropControls* crops);
  void TrkPostProcessor(FrameContext& context);
  /// The attribute symbols of this frame's procedure; the procedure.
  uint32_t AttrSetNetOutputSym(uint32_t numFaces, uint32_t channel);
  void AttrPostProcessor(FrameContext& context);
  /// One network call and its wait. 0 when it completed; -1 when no call went out; -2 when it
  /// timed out (the frame fails).
  /// The buffers and procedure of a tracker or attribute call.
  struct sNetCall {
    const uint64_t* kind2;
    uint32_t count2;
    const uint64_t* kind0;
    uint32_t count0;
    const uint64_t* kind1;
    uint32_t count1;
    sTensaIpcProgramCallParam* param;
    uint32_t procedure;
  };
  /// `call` is null for the detector and the saliency network.
  int CallAndWait(eModel model, uint32_t index, const char* what, const sNetCall* call);
  int AcTrkNetProcessor(const uint64_t* kind2, uint32_t count2, const uint64_t* kind0,
                        uint32_t count0, const uint64_t* kind1, uint32_t count1,
                        sTensaIpcProgramCallParam* param, eModel model, uint32_t procedure,
                        uint32_t index, uint32_t frameNumber);
  void DumpIntermediate(const FrameContext& context, bool det, bool sal);
  vrm::CPooledSemaphore* DoneOf(uint32_t program) const;

  uint8_t initialized = 0;
  std::atomic<uint8_t> ipcDown{0};
  vrm::Semaphore signal_;
  Resource* resource = nullptr;
  ControlBlock* cb[kChannels] = {};
  vrm::CPipe* postProcPipe[kChannels] = {};
  uint32_t cropDumps_ = 0;
};

}  // namespace irisk
