// The frame history "TimeMachine" of the generation-12 pipeline. Every frame of a channel passes
// through it on its way to algorithm control (output 0); while the channel keeps a history, the
// frame's buffers also stay in a per-channel queue, so that a still capture can pick past frames
// and have them processed again with fresh metadata. It also relays a channel's LTM, tone-curve,
// face-detection and strip-processing buffers, counts the frames that output 0 could not take,
// and runs the host's general-processing sessions.
//
// Invariants:
// - Frames are never copied: a held frame is one reference on each of its buffers, released
//   exactly once, when the frame leaves the history (evicted, taken for a still, or flushed).
// - The frame descriptors come from one pool shared by all channels; a channel never holds more
//   frames than that pool has, whatever depth the host asks for.
// - Everything runs on the filter's one task, in arrival order; the command front blocks its
//   caller until the task has run the command. No lock is taken.
#pragma once

#include <cstdint>
#include <cstring>

#include "irisk/abi/bracketing_tuning.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/frame_payload.h"
#include "irisk/records/time_machine_snapshot.h"
#include "vrm/containers/CFifo.h"
#include "vrm/io/CMultiFilter.h"

namespace vrm {
class CBuffer;
struct sFSM;
}  // namespace vrm

namespace irisk {

class CHostMetaBuffer;

/// `RegisterBankOpModeSet`'s argument: 1 toggles the bank selector on every output.
enum eBankOpMode : uint32_t;
inline constexpr auto kBankOpModeSingle = static_cast<eBankOpMode>(0);
inline constexpr auto kBankOpModeToggle = static_cast<eBankOpMode>(1);

/// `CaptureConfig`'s argument; mode 1 makes two passes of every still.
enum eTimeMachineCaptureMode : uint32_t {
  kTimeMachineCaptureSingle = 0,
  kTimeMachineCaptureTwoPass = 1,
  kTimeMachineCaptureSingleAlt = 2,
};

/// How a single-frame capture picks its frame.
enum eTimeMachineSelection : uint32_t {
  kSelectOldest = 0,
  kSelectNearestTime = 1,
  kSelectNewest = 2,
};

/// `sMetaHistoryInfo::captureFrameType`.
enum eCIspCaptureFrameType : uint32_t {
  kCaptureFrameMain = 0,
  kCaptureFrameSifr = 1,
  kCaptureFrameMainThenSifr = 2,
};

/// A still's exposure bracketing, as the controller passes it on; all ones for none.
enum eAEBracketingMode : uint32_t { kAEBracketingNone = 0xFFFFFFFF };

/// What a general-processing session's requests become: a frame on output 0, or a strip job on
/// output 4 with one or two stage buffers.
enum eGeneralProcessingType : uint32_t {
  kGeneralProcessFrame = 0,
  kGeneralProcessStrip = 1,
  kGeneralProcessStripPair = 2,
};

/// How a slave camera's frames of a synchronised set are processed; 0 sends them with the set.
enum eTimeMachineSlaveCamProcMode : uint32_t { kSlaveProcessWithSet = 0 };

/// The properties of the frame history (commands 1 and 2).
enum eTimeMachineProperty : uint32_t {
  kTMPropertyDelayedFrame = 0xD00,
  kTMPropertyMultiCamActive = 0xD01,
  kTMPropertyPassPause = 0xD02,
  kTMPropertyReserved = 0xD03,
  kTMPropertyBracketKind = 0xD04,
  kTMPropertySuspended = 0xD05,
  kTMPropertyEnqueue = 0xD06,
  kTMPropertyStillMask = 0xD07,
};

/// The command numbers of the front.
enum eTimeMachineCmd : uint32_t {
  kTMCmdReset = 0,
  kTMCmdPropertyWrite = 1,
  kTMCmdPropertyRead = 2,
  kTMCmdBankOpModeSet = 3,
  kTMCmdDepthSet = 4,
  kTMCmdSnapShot = 5,
  kTMCmdSessionStart = 6,
  kTMCmdSessionStop = 7,
  kTMCmdFlush = 8,
  kTMCmdCaptureConfig = 9,
  kTMCmdFlushMasterSlave = 10,
  kTMCmdMSControlEnable = 11,
  kTMCmdSuspendQueue = 12,
  kTMCmdPTSRangeGet = 13,
  kTMCmdLockLTM = 14,
  kTMCmdReleaseInternal = 15,
  kTMCmdSlaveProcessingConfig = 16,
  kTMCmdBracketingTuningSet = 17,
  kTMCmdPDEEnable = 18,
  kTMCmdEnqueueFrameEnable = 19,
  kTMCmdMultiCamSessionsCreate = 20,
  kTMCmdCount,
};

/// The processing word of a still output, written into its metadata; `multi_pass` names its bits.
using sMultiPassProcessing = uint32_t;
namespace multi_pass {
inline constexpr uint32_t kPassesMask = 0xF;
inline constexpr unsigned kIndexShift = 4;
inline constexpr uint32_t kFirstOfTwo = 1u << 8;
inline constexpr unsigned kKindShift = 12;
inline constexpr uint32_t kKindMask = 0xFu << kKindShift;
inline constexpr uint32_t kCaptureModeTwoPass = 1u << 16;
inline constexpr uint32_t kFinalStill = 1u << 17;
inline constexpr uint32_t kAEBracketSource = 1u << 18;
constexpr uint32_t Kind(uint32_t kind) { return kind << kKindShift; }
}  // namespace multi_pass

/// The metadata's sync word: the tag shared by one capture instant, the channels in sync.
namespace sync_word {
inline constexpr uint32_t kTagMask = 0x00FFFFFF;
inline constexpr unsigned kCountShift = 24;
inline constexpr uint32_t kCountMask = 0xFu << kCountShift;
constexpr uint32_t Tag(uint32_t word) { return word & kTagMask; }
constexpr uint32_t Count(uint32_t word) { return (word & kCountMask) >> kCountShift; }
constexpr uint32_t WithCount(uint32_t word, uint32_t count) {
  return (word & ~kCountMask) | (count & 0xF) << kCountShift;
}
}  // namespace sync_word

/// Capture-tag bits of a snapshot.
inline constexpr uint32_t kCaptureTagKeep = 1u << 16;
inline constexpr uint32_t kCaptureTagLtmReference = 1u << 17;

class CTimeMachine : public vrm::CMultiFilter {
 public:
  static constexpr uint64_t kChannels = 6;
  static constexpr uint64_t kInputs = 6;   // per channel
  static constexpr uint64_t kOutputs = 8;  // per channel
  static constexpr uint64_t kPools = 3;    // per channel
  static constexpr uint64_t kStackSize = 2048;
  static constexpr uint64_t kFrameSlots = 10;
  static constexpr uint64_t kMaxSlots = 14;
  static constexpr uint64_t kPayloadBytes = 80;
  static constexpr uint64_t kCacheEntries = 12;
  static constexpr uint64_t kSessions = 10;
  static constexpr uint16_t kNoSession = 0xFFFF;
  static constexpr uint8_t kNoIndex = 255;

  /// One frame that the filter holds: a reference on each of its buffers.
  struct sFrameDescriptor {
    uint32_t kind;  // 1, a buffer reference
    uint64_t input;
    uint64_t slotCount;  // kFrameSlots
    vrm::CBuffer* slot[kMaxSlots];
    uint64_t payloadLength;
    uint8_t payload[kPayloadBytes];
    uint64_t age;  // times the frame survived a best-frame comparison
  };
  /// Slots of a descriptor.
  enum eSlot : unsigned {
    kSlotCapture = 0,
    kSlotMeta = 1,
    kSlotHostMeta = 2,
    kSlotHueMap = 3,
    kSlotSide4 = 4,
    kSlotSide5 = 5,
    kSlotSifr = 6,
    kSlotSide7 = 7,
    kSlotLtm = 8,
    kSlotSide9 = 9,
  };

  struct ChTimeMachineDescr {
    CTimeMachine* owner;
    uint64_t channel;
    vrm::CFifo* frameQueue;  // of sFrameDescriptor, oldest first
    uint32_t bankToggle;
    eBankOpMode bankMode;
    uint64_t depth;
    uint64_t hostMetaPool;
    uint64_t metaPool;
    uint64_t hueMapPool;
    uint8_t delayedFrameOutput;
    uint32_t settingsId;
    vrm::CBuffer* keptLtm;
    vrm::CBuffer* keptToneCurve;
    vrm::CFifo* cacheQueue;  // at most one cached-settings entry
    eTimeMachineCaptureMode appliedCaptureMode;
    eTimeMachineCaptureMode requestedCaptureMode;
    uint8_t passPause;
    vrm::sFSM* multiPassFsm;
    char multiPassFsmName[24];
    uint32_t dropsInWindow;
    uint32_t dropsTotal;
    uint32_t dropStartFrame;
    uint8_t property0xD03;
    uint8_t bracketKind;
    uint8_t retain;
    uint32_t selectionType;
    uint8_t suspended;
    uint8_t suspendRequested;
    uint32_t captureTag;
    vrm::CBuffer* ltmReference;
    vrm::CBuffer* ltmReferenceMeta;
    vrm::CBuffer* hueMap;
    uint8_t enqueueEnable;
    uint8_t configuratorFlag;
    uint8_t ltmLock;
    uint8_t bracketCounter;
    uint8_t requestedIndex;
    eTimeMachineSlaveCamProcMode slaveProcessingMode;
    uint32_t outputCountTag;
    sCIspBracketingTuningInfo bracketingTuning;
    uint8_t pdeEnable;
    // The multi-pass machine's fields.
    uint32_t passCount;
    uint32_t passCounter;
    uint8_t pauseSeen;
    uint8_t passAbort;
    sFrameDescriptor* passFrame;
  };

  /// The cached settings of a channel: its LTM and tone-curve buffers when they last changed.
  struct sCachedSetting {
    uint32_t kind;  // 1
    vrm::CBuffer* slot[4];
    uint32_t frameNumber;
  };

  CTimeMachine(const char* name, vrm::CObject* parent, int priority, uint32_t poolSize);
  ~CTimeMachine() override;

  // The command front: each call waits until the filter's task has run it, and returns its status.
  int Reset(uint32_t channel);
  int PropertyWrite(uint32_t channel, uint32_t id, uint32_t value);
  int PropertyRead(uint32_t channel, uint32_t id, uint32_t* value);
  int RegisterBankOpModeSet(uint32_t channel, eBankOpMode mode);
  int DepthSet(uint32_t channel, uint16_t depth, uint16_t selectionType);
  /// `channel` may carry the multi-camera bit 31 and a still mask in bits 16-30.
  int SnapShot(uint32_t channel, sTimeMachineSnapShot* request);
  int GeneralProcessSessionStart(eGeneralProcessingType type, uint16_t* session);
  int GeneralProcessSessionStop(uint16_t session, uint16_t* active);
  int FlushCapturedFrames(uint32_t channel);
  int CaptureConfig(uint32_t channel, eTimeMachineCaptureMode mode);
  int FlushMasterSlaveSyncFrames(uint32_t channel);
  int MSControlEnable(uint32_t mask);
  int SuspendQueue(uint32_t channel, uint16_t value);
  int PTSRangeGet(uint32_t channel, uint64_t* first, uint64_t* last);
  int LockLTM(uint32_t channel, bool lock);
  int CmdReleaseInternalBuffers(uint32_t channel);
  int SlaveCameraProcessingConfig(uint32_t channel, eTimeMachineSlaveCamProcMode mode);
  int BracketingTuningSet(uint32_t channel, const sCIspBracketingTuningInfo* tuning);
  int PDEEnable(uint32_t channel, bool first, bool second);
  int EnqueueFrameEnable(uint32_t channel, bool enable, bool second);
  int MultiCamSessionsCreate(bool create, uint32_t groups, const uint32_t masks[3],
                             const uint8_t groupOfChannel[6]);

  /// What tests and `Info` read of a channel.
  const ChTimeMachineDescr& Descriptor(uint64_t channel) const { return descr_[channel]; }
  uint64_t HeldFrames(uint64_t channel) const { return descr_[channel].frameQueue->Count(); }
  uint64_t FreeDescriptors() const { return framePool_.Count(); }

  void Info() const override;

  // The multi-pass machine: its states and events, and its enter actions, whose context is the
  // channel's descriptor.
  enum eMultiPassState : int { kPassIdle = 0, kPassWait = 1, kPassOutput = 2 };
  enum eMultiPassEvent : int { kPassStart = 0, kPassNext = 1, kPassPause = 2, kPassDone = 3 };
  static int FSMChMultiPassInit(void* context, int repeat);
  static int FSMChMultiPassOutput(void* context, int repeat);

 protected:
  /// The record of every command: number, channel, then the arguments.
  struct sCmdRecord {
    uint32_t channel;  // low 16 bits; group commands add a mask and bit 31
    int32_t status;    // the command's answer, written by the task
    alignas(8) uint8_t arguments[168];
  };
  /// The evicted frame's parts that an output may carry as its delayed frame.
  struct sEvicted {
    vrm::CBuffer* image = nullptr;
    vrm::CBuffer* hostMeta = nullptr;
  };
  struct sPutResult {
    sFrameDescriptor* descriptor = nullptr;
    bool taken = false;
  };

  // The filter's handlers.
  void Stopped() override;
  void ChannelStarted(uint64_t channel) override;
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  /// Runs one command of the front and returns its status.
  virtual int CommandRun(uint32_t type, sCmdRecord* record);

  virtual void ParamReset(uint64_t channel);
  /// Called after the sync-group membership changes.
  virtual void CurrTMSyncInfo() {}

  /// Posts one command to the task and waits; results come back in `record`.
  int Post(uint32_t type, sCmdRecord* record);
  template <typename Arguments>
  int Post(uint32_t type, uint32_t channel, Arguments* arguments) {
    static_assert(sizeof(Arguments) <= sizeof(sCmdRecord::arguments));
    sCmdRecord record{.channel = channel};
    std::memcpy(record.arguments, arguments, sizeof(Arguments));
    const int status = Post(type, &record);
    std::memcpy(arguments, record.arguments, sizeof(Arguments));
    return status;
  }
  template <typename Arguments>
  static Arguments ArgumentsOf(const sCmdRecord* record) {
    Arguments value;
    std::memcpy(&value, record->arguments, sizeof(Arguments));
    return value;
  }

  // The frame path.
  void FramePath(ChTimeMachineDescr& d, vrm::CBuffer** buffers, uint64_t count, uint64_t length,
                 const void* payload);
  void SideInput(ChTimeMachineDescr& d, uint64_t input, vrm::CBuffer** buffers, uint64_t count,
                 uint64_t length, const void* payload);
  /// Takes the channel's next HueMap buffer when the frame asks for one.
  void HueMapTake(ChTimeMachineDescr& d, const sMetaData* meta, vrm::CBuffer** buffers,
                  uint64_t count);
  sPutResult PutFrameInTimeMachine(ChTimeMachineDescr& d, uint64_t input, vrm::CBuffer** buffers,
                                   uint64_t count, uint64_t length, const void* payload,
                                   bool forceFifo, bool enqueue, sEvicted* evicted);
  void OutputPreviewFrame(ChTimeMachineDescr& d, vrm::CBuffer** buffers, uint64_t count,
                          uint64_t length, const void* payload, const sEvicted& evicted,
                          uint64_t outputChannel);
  void ReleaseOneFrame(sFrameDescriptor* frame);
  /// Whether a descriptor is back in the pool, or held in the channel's queue.
  bool IsFreeDescriptor(const sFrameDescriptor* frame) const;
  bool IsQueued(const ChTimeMachineDescr& d, const sFrameDescriptor* frame) const;
  void FlushChannel(ChTimeMachineDescr& d);
  uint32_t NextBankSelector(ChTimeMachineDescr& d);
  /// Posts without waiting; a full or unbound pipe loses the message.
  int PostOut(uint64_t channel, uint64_t output, vrm::CBuffer* const* list, uint64_t count,
              const void* payload = nullptr, uint64_t length = 0, int timeout = 0);

  // The still side.
  int SnapShotBase(ChTimeMachineDescr& d, const sTimeMachineSnapShot& request);
  int PickTimeMachineFrame(const ChTimeMachineDescr& d, uint64_t presentationTime) const;
  int PickBestTimeMachineFrame(const ChTimeMachineDescr& d, sFrameDescriptor* const* frames,
                               uint64_t count) const;
  virtual void FramesProcess(ChTimeMachineDescr& d, uint64_t index, uint64_t ltmIndex,
                             uint64_t count, uint32_t bracketingMode, uint32_t captureFrameType);
  void StillFieldsMark(ChTimeMachineDescr& d, sFrameDescriptor* frame, uint32_t bracketingMode,
                       uint32_t captureFrameType, bool ltmReference);
  void CaptureProcess(ChTimeMachineDescr& d, sFrameDescriptor* frame, uint32_t captureFrameType,
                      uint64_t outputChannel);
  /// The processing word of a frame's still output before its capture frame type is seen.
  sMultiPassProcessing StillWord(const ChTimeMachineDescr& d, const sMetaData* meta) const;
  /// Hands a frame that a one-frame snapshot took out of the history to the multi-pass machine,
  /// which outputs it in the passes of the capture mode; false when the capture is not one the
  /// history makes in passes.
  bool MultiPassStart(ChTimeMachineDescr& d, sFrameDescriptor* frame, uint32_t captureFrameType);
  /// The passes of a capture in `mode`; `passes` for a mode that names none.
  static uint32_t PassesOfCaptureMode(eTimeMachineCaptureMode mode, uint32_t passes);
  int Output(ChTimeMachineDescr& d, sFrameDescriptor* frame, sMultiPassProcessing word,
             uint32_t captureFrameType, uint64_t outputChannel);
  void OutputHostMeta(ChTimeMachineDescr& d, sFrameDescriptor* frame, sMetaData* out,
                      sMultiPassProcessing word, uint32_t captureFrameType, vrm::CBuffer** hostMeta,
                      bool* failed);
  void OutputSifr(sMetaData* out, vrm::CBuffer* record, uint32_t captureFrameType,
                  uint8_t requestedIndex);
  void OutputRelease(ChTimeMachineDescr& d, sFrameDescriptor* frame, uint32_t word,
                     uint32_t captureFrameType, bool twoStill);
  void SetMultiPassPerBracket(ChTimeMachineDescr& d, const sMetaData* meta, uint32_t* word);
  void UpdateCaptureMode(ChTimeMachineDescr& d);
  void CacheSetting(ChTimeMachineDescr& d, uint32_t frameNumber);
  void ClearCachedSetting(ChTimeMachineDescr& d);
  void CaptureParamsReset(ChTimeMachineDescr& d);
  void ReleaseRef(vrm::CBuffer** buffer);
  static void Replace(vrm::CBuffer** kept, vrm::CBuffer* buffer);

  /// Registers a general-processing request's noise model for its channel's sensor.
  static void NoiseModelRegister(uint8_t channel, uint32_t sensorId, const uint32_t (&words)[4]);

  // Host metadata.
  void GenerateHostMetaData(const sMetaData* meta, vrm::CBuffer* target, vrm::CBuffer* source,
                            const ChTimeMachineDescr& d, bool fullCopy);
  static void GenerateHostMetaDataSharedInput(uint8_t* destination, const uint8_t* source);
  static void GenerateHostMetaDataSharedAF(uint8_t* destination, const uint8_t* source);
  static void FillHostMetaData(const sMetaData* meta, vrm::CBuffer* record);

  // General processing.
  int SessionStart(eGeneralProcessingType type, uint16_t* session);
  int SessionStop(uint16_t session, uint16_t* active);
  void GeneralProcessing(ChTimeMachineDescr& d, vrm::CBuffer** buffers, uint64_t count);
  void GenerateMetaData(const ChTimeMachineDescr& d, vrm::CBuffer* description,
                        vrm::CBuffer* request, sMetaData* meta, eGeneralProcessingType sessionType);

  /// The buffer's metadata record, or null when it has none or is too short for one.
  static sMetaData* MetaOf(vrm::CBuffer* buffer);
  static sMetaData* MetaOf(const sFrameDescriptor* frame) { return MetaOf(frame->slot[kSlotMeta]); }
  static bool IsStillRequest(const sMetaData* meta);
  sFrameDescriptor* Peek(const ChTimeMachineDescr& d, uint64_t index) const {
    return static_cast<sFrameDescriptor*>(d.frameQueue->PeekByIndex(index));
  }
  sFrameDescriptor* TakeOldest(ChTimeMachineDescr& d) {
    return static_cast<sFrameDescriptor*>(d.frameQueue->Get());
  }

  const uint32_t poolSize_;
  vrm::CHeapArray<ChTimeMachineDescr> descr_;
  vrm::CPool framePool_;
  vrm::CPool cachePool_;
  struct sSession {
    eGeneralProcessingType type;
    uint8_t active;
  } sessions_[kSessions] = {};
  uint32_t stillChannelMask_ = 0;
  uint32_t stillChannelMaskCopy_ = 0;
  // Set while a snapshot that takes a single frame hands it over.
  bool singleFrameSnapshot_ = false;
};

}  // namespace irisk
