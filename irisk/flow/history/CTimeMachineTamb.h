// The frame history that the generation-12 image flow creates: the base history with multi-camera
// synchronisation. The cameras of one sync group give the frames of one capture instant the same
// sync tag; the filter pairs them into sets, keeps the cameras' histories aligned, outputs a
// set's frames together and in a fixed order on the master camera's output, decides which
// cameras of a multi-camera still are sent, pairs channels for the depth pipeline and applies
// the master camera's white balance to the slaves' frames.
//
// Invariants, besides the base's:
// - A frame waiting for its partners is one entry of its channel's master/slave queue, which
//   holds the message's references. At most the queue limit of entries wait per channel; the
//   next unpaired frame drops the oldest.
// - A partner search looks at each queued entry once, so a lost partner never makes it loop.
// - The multi-camera machine runs each of its events to completion inside the call that posts it.
#pragma once

#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/records/awb_metadata.h"
#include "vrm/fsm/CFSM.h"

namespace irisk {

class CTimeMachineTamb : public CTimeMachine {
 public:
  static constexpr uint32_t kGroups = 3;
  static constexpr uint8_t kNoGroup = 255;
  static constexpr uint8_t kNoChannel = 255;
  static constexpr uint32_t kMultiCameraBit = 1u << 31;

  /// One frame waiting for its partners; it holds the message's references.
  struct sMSFrameDescriptor {
    uint32_t kind;  // 1
    uint64_t input;
    uint64_t bufferCount;  // kFrameSlots
    vrm::CBuffer* buffers[kFrameSlots];
    uint64_t payloadLength;
    uint8_t payload[kPayloadBytes];
    uint32_t syncWord;
    uint8_t isPreview;
    // While its set is being sent: its history descriptor, whether the queue holds that, and
    // the images that putting it in evicted.
    sFrameDescriptor* history;
    bool historyQueued;
    sEvicted evicted;
  };

  struct sSyncGroup {
    uint32_t configuredMask;
    uint32_t activeMask;
    uint8_t master;
    uint8_t activeCount;
    uint8_t masterChanged;
  };

  struct ChTimeMachineDescrTamb {
    vrm::CFifo* msQueue;  // of sMSFrameDescriptor
    uint8_t started;
    sSlaveCameraAWBParam slaveWb;
    uint8_t prevPreviewMaster;
    uint32_t previewMasterFrame;
  };

  /// `msDepth` 0 makes no master/slave queues.
  CTimeMachineTamb(const char* name, vrm::CObject* parent, int priority, uint32_t poolSize,
                   uint32_t msDepth);
  ~CTimeMachineTamb() override;

  void CurrTMSyncInfo() override {}
  void Info() const override;

  const sSyncGroup& Group(uint32_t group) const { return groups_[group]; }
  uint8_t GroupOf(uint64_t channel) const { return groupOfChannel_[channel]; }
  uint64_t WaitingFrames(uint64_t channel) const {
    return tamb_[channel].msQueue != nullptr ? tamb_[channel].msQueue->Count() : 0;
  }
  const ChTimeMachineDescrTamb& TambDescriptor(uint64_t channel) const { return tamb_[channel]; }

 protected:
  void ChannelStarted(uint64_t channel) override;
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CommandRun(uint32_t type, sCmdRecord* record) override;
  void ParamReset(uint64_t channel) override;
  void FramesProcess(ChTimeMachineDescr& d, uint64_t index, uint64_t ltmIndex, uint64_t count,
                     uint32_t bracketingMode, uint32_t captureFrameType) override;

 private:
  static const vrm::sCFSMElem multiCapFSMDefinition[];

  bool FrameEntry(uint64_t channel, vrm::CBuffer** buffers, uint64_t count, uint64_t length,
                  const void* payload);
  void MasterSlaveProcess(uint64_t channel, vrm::CBuffer** buffers, uint64_t count, uint64_t length,
                          const void* payload);
  /// The entries of one complete set, by channel.
  using SyncSet = sMSFrameDescriptor* [kChannels];
  // A set's steps, in the order that MasterSlaveProcess takes them.
  /// Takes from the other channels' queues the partners of the frame with `tag`, `needed` at
  /// most; how many are still missing.
  uint32_t PartnersTake(uint64_t channel, uint32_t tag, uint32_t needed, SyncSet& set);
  void PartnersPutBack(SyncSet& set);
  /// The frame's entry, which takes its buffers over; null, and the frame dropped, without one.
  sMSFrameDescriptor* EntryMake(uint64_t channel, sMetaData* meta, vrm::CBuffer** buffers,
                                uint64_t count, uint64_t length, const void* payload);
  /// Queues the entry to wait for its partners, dropping the oldest of a full queue.
  void EntryQueue(uint64_t channel, sMSFrameDescriptor* entry);
  /// Who leads the set, and each channel's enqueue settings from its frame.
  void SetLeadersFind(SyncSet& set, uint64_t channel, uint8_t* previewMaster, uint8_t* stillMaster);
  void SetOutputCounts(SyncSet& set, uint8_t stillMaster);
  void SetChannelsFlush(SyncSet& set);
  void SetStillChannelsPrepare(SyncSet& set);
  /// Hands the set to the capture that waits for it, and lets the entries go.
  void SetToWaitingCapture(SyncSet& set);
  /// The preview master's white balance for each other camera.
  void SetSlaveWhiteBalance(SyncSet& set, uint8_t previewMaster);
  /// Which frames go out as previews; a set whose marks differ goes out as single frames.
  void SetPreviewMarks(SyncSet& set, uint8_t stillMaster, bool stillSet);
  void SetSend(SyncSet& set, uint8_t stillMaster, const sMetaData* master, bool stillSet);
  void SetRelease(SyncSet& set);
  void SetEnqueue(SyncSet& set, uint8_t stillMaster, uint8_t previewMaster, bool stillSet);
  void SetHostRecords(SyncSet& set, uint8_t stillMaster);
  uint32_t SetStillDrops(SyncSet& set, uint8_t stillMaster, uint8_t previewMaster);
  void AssignPairedChannelsForPDE(SyncSet& set, uint8_t master);
  void SendInOrder(uint8_t master, SyncSet& set, uint32_t captureType, uint8_t retain,
                   bool stillSet);
  void SendOneFrInSyncGroup(uint8_t master, uint64_t channel, sMSFrameDescriptor* entry,
                            uint32_t captureType, uint8_t retain, bool stillSet);
  void SlaveAWBProcess(uint64_t channel, sMetaData* meta);
  void MSRelease(sMSFrameDescriptor* entry);
  void MSFlush(uint64_t channel);
  void HistoryFlushGroup(uint32_t mask);
  void ReleaseHeld(ChTimeMachineDescr& d, sFrameDescriptor** frame);
  void GroupsRecount();
  bool MultiSnapShot(uint32_t word, const sTimeMachineSnapShot& request, int* status);
  static void SlaveWbDefaults(sSlaveCameraAWBParam* record);

  int FSMCheckQueue(int repeat);
  int FSMOutputMultiCap(int repeat);
  sFrameDescriptor* GetSlaveFrame(uint64_t channel, uint32_t tag);

  const uint64_t msDepth_;
  uint64_t msQueueLimit_ = 1;
  vrm::CHeapArray<ChTimeMachineDescrTamb> tamb_;
  vrm::CPool* msPool_ = nullptr;
  vrm::sFSM* multiCapFsm_ = nullptr;
  uint8_t multiCamActive_ = 0;
  uint8_t multiCapMaster_ = kNoChannel;
  uint32_t groupCount_ = 0;
  uint8_t activeChannelCount_ = 0;
  uint8_t groupOfChannel_[kChannels];
  sSyncGroup groups_[kGroups] = {};
  sFrameDescriptor* multiCapFrames_[kChannels] = {};
  sFrameDescriptor* masterStillFrame_ = nullptr;
  uint32_t masterFrameIndex_ = 0;
  uint32_t captureFrameType_ = 0;
  bool multiSnapshot_ = false;  // while a multi-camera snapshot picks its frames
};

}  // namespace irisk
