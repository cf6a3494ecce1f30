// Sync sets: pairing the frames of one capture instant across the cameras of a group, and
// sending a complete set in its order on the master camera's output.

#include <algorithm>
#include <cstring>

#include "irisk/abi/host_metadata_frame.h"
#include "irisk/flow/history/CTimeMachineTamb.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// A state of the machine as CFSM::Get reports it, not an event to post. MasterSlaveProcess looks
// for it to find a capture that waits for a set.
constexpr uint32_t kCapWait = 2;

sCIspMetaDataSharedInput* InputOf(vrm::CBuffer* host) {
  if (host == nullptr || host->PlaneCount() == 0) {
    return nullptr;
  }
  return CHostMetaBuffer(host->Data<void>(), host->Size())
      .SectionAs<sCIspMetaDataSharedInput>(kHostMetaInput);
}

sMetaData* MetaOfEntry(const CTimeMachineTamb::sMSFrameDescriptor* entry) {
  vrm::CBuffer* buffer = entry->buffers[CTimeMachine::kSlotMeta];
  return buffer != nullptr && buffer->Size() >= sizeof(sMetaData) ? buffer->Data<sMetaData>()
                                                                  : nullptr;
}

bool NoMultiCamera(const sMetaData* meta) {
  return meta->history.exposureMultiCamera == 0 && meta->history.focusMultiCamera == 0;
}

}  // namespace

// Takes at most one entry with this tag from each other channel's queue into set and returns how
// many partners are still missing. The taken entries are then in no queue, so they must go back
// through PartnersPutBack or be released with the set.
uint32_t CTimeMachineTamb::PartnersTake(uint64_t channel, uint32_t tag, uint32_t needed,
                                        SyncSet& set) {
  // Each queued entry is looked at once, whether or not its partner is there.
  for (uint64_t k = 0; k < kChannels && needed != 0; ++k) {
    vrm::CFifo& queue = *tamb_[k].msQueue;
    // The count is fixed before the loop and entries that aren't taken return to the tail, so a
    // full turn keeps their order: A B C with B taken ends as A C. Stopping halfway would leave
    // the queue rotated.
    for (uint64_t n = queue.Count(); n != 0; --n) {
      auto* entry = static_cast<sMSFrameDescriptor*>(queue.Get());
      const bool match = sync_word::Tag(entry->syncWord) == tag;
      if (k == channel) {
        if (match) {
          VRM_ERROR("ch=%ld, received two frames with the same syncTag=%#x!!!\n",
                    static_cast<long>(channel), tag);
        }
      } else if (match && set[k] == nullptr && needed != 0) {
        set[k] = entry;
        --needed;
        continue;
      }
      queue.Put(entry);
    }
  }
  return needed;
}

// Entries return to the tail, not to their old place; PartnersTake matches by tag, so it finds
// them there as well.
void CTimeMachineTamb::PartnersPutBack(SyncSet& set) {
  for (uint64_t k = 0; k < kChannels; ++k) {
    if (set[k] != nullptr) {
      tamb_[k].msQueue->Put(set[k]);
    }
  }
}

CTimeMachineTamb::sMSFrameDescriptor* CTimeMachineTamb::EntryMake(uint64_t channel, sMetaData* meta,
                                                                  vrm::CBuffer** buffers,
                                                                  uint64_t count, uint64_t length,
                                                                  const void* payload) {
  // The entry takes over the buffers only once the pool has supplied one. On a null return the
  // caller's array is untouched and the buffers remain the caller's.
  auto* entry = static_cast<sMSFrameDescriptor*>(msPool_->Get());
  if (entry == nullptr) {
    VRM_WARNING("%s: ch %zu no master/slave entry free, frame dropped\n", Name(),
                static_cast<size_t>(channel));
    return nullptr;
  }
  *entry = {};
  entry->kind = 1;
  entry->input = PinIndexGet(channel, 0, 0);
  entry->bufferCount = kFrameSlots;
  for (uint64_t i = 0; i < std::min<uint64_t>(count, kFrameSlots); ++i) {
    entry->buffers[i] = std::exchange(buffers[i], nullptr);  // the entry takes them over
  }
  entry->payloadLength = length;
  if (payload != nullptr) {
    std::memcpy(entry->payload, payload, length);
  }
  entry->syncWord = meta->exposure.syncWord;
  HueMapTake(descr_[channel], meta, entry->buffers, kFrameSlots);
  return entry;
}

// A frame whose partners don't come can't wait for ever: at msQueueLimit_ the oldest entry is
// released to make room for the new one.
void CTimeMachineTamb::EntryQueue(uint64_t channel, sMSFrameDescriptor* entry) {
  vrm::CFifo& own = *tamb_[channel].msQueue;
  if (own.Count() >= msQueueLimit_) {
    auto* oldest = static_cast<sMSFrameDescriptor*>(own.Get());
    VRM_WARNING("Frame drops without pairing! ch %zu syncTag 0x%x isPreview %u\n",
                static_cast<size_t>(channel), sync_word::Tag(oldest->syncWord), oldest->isPreview);
    MSRelease(oldest);
  }
  own.Put(entry);
}

// On return stillMaster names a filled slot of set, which the later steps index without a test;
// previewMaster may remain kNoChannel. If several frames claim a role, the highest channel gets
// it, because the scan runs upward without stopping.
void CTimeMachineTamb::SetLeadersFind(SyncSet& set, uint64_t channel, uint8_t* previewMaster,
                                      uint8_t* stillMaster) {
  *previewMaster = kNoChannel;
  *stillMaster = kNoChannel;
  for (uint64_t k = 0; k < kChannels; ++k) {
    const sMetaData* m = set[k] != nullptr ? MetaOfEntry(set[k]) : nullptr;
    if (m == nullptr) {
      continue;
    }
    if (m->algo.previewMaster != 0) {
      *previewMaster = static_cast<uint8_t>(k);
    }
    if (m->history.stillMaster != 0) {
      *stillMaster = static_cast<uint8_t>(k);
    }
    // Without this mark the channel keeps the enqueue setting and processing mode it already had.
    // The still master is enabled whatever its enqueue field says.
    if (m->history.enqueuePresent != 0) {
      descr_[k].enqueueEnable = m->history.enqueue != 0 || m->history.stillMaster != 0;
      const unsigned entries = std::min<unsigned>(m->history.enqueueCount, 4);
      for (unsigned i = 0; i < entries; ++i) {
        if (m->history.enqueueEntry[i].channel == k) {
          descr_[k].slaveProcessingMode = static_cast<eTimeMachineSlaveCamProcMode>(
              m->history.enqueueEntry[i].slaveProcessingMode);
          break;
        }
      }
    }
  }
  if (*stillMaster == kNoChannel) {
    // No frame claims the still: the group's master leads, or the frame that completed the set.
    const uint8_t g = groupOfChannel_[channel];
    const uint8_t master = g < kGroups ? groups_[g].master : kNoChannel;
    *stillMaster =
        master < kChannels && set[master] != nullptr ? master : static_cast<uint8_t>(channel);
  }
}

// The still master and the channels in mode 0 are counted as one group, and any other mode puts
// its channel on its own. With master 0 and partners 1 and 2, where only 2 has a nonzero mode,
// channels 0 and 1 get count 2 and channel 2 gets count 1.
void CTimeMachineTamb::SetOutputCounts(SyncSet& set, uint8_t stillMaster) {
  uint32_t toSend = 0;
  for (uint64_t k = 0; k < kChannels; ++k) {
    if (set[k] != nullptr && (descr_[k].slaveProcessingMode == 0 || k == stillMaster)) {
      ++toSend;
    }
  }
  for (uint64_t k = 0; k < kChannels; ++k) {
    if (set[k] == nullptr) {
      continue;
    }
    if (sMetaData* m = MetaOfEntry(set[k])) {
      m->history.masterChannel = stillMaster;
    }
    descr_[k].outputCountTag = k != stillMaster && descr_[k].slaveProcessingMode != 0 ? 1 : toSend;
  }
}

void CTimeMachineTamb::SetChannelsFlush(SyncSet& set) {
  for (uint64_t k = 0; k < kChannels; ++k) {
    if (set[k] != nullptr) {
      FlushChannel(descr_[k]);
    }
  }
}

// Without retain the old frames are flushed, so that TakeOldest in SendOneFrInSyncGroup later
// finds this still and not an earlier frame. It must therefore run before SetEnqueue.
void CTimeMachineTamb::SetStillChannelsPrepare(SyncSet& set) {
  for (uint64_t k = 0; k < kChannels; ++k) {
    if (set[k] == nullptr) {
      continue;
    }
    ChTimeMachineDescr& d = descr_[k];
    if (d.retain == 0) {
      FlushChannel(d);
    }
    if (d.suspended != 0 && d.suspendRequested == 0) {
      d.suspended = 0;
    }
  }
}

// Moves the set's frames into multiCapFrames_ and then posts the set event to the waiting machine.
// On return set is empty, which is why MasterSlaveProcess can leave without SetRelease.
void CTimeMachineTamb::SetToWaitingCapture(SyncSet& set) {
  // The capture waited for this set: its frames become the capture's.
  for (uint64_t k = 0; k < kChannels; ++k) {
    if (set[k] == nullptr) {
      continue;
    }
    ChTimeMachineDescr& d = descr_[k];
    FlushChannel(d);
    sMSFrameDescriptor* e = set[k];
    const bool enqueue = !IsStillRequest(MetaOfEntry(e));
    const sPutResult put =
        PutFrameInTimeMachine(d, e->input, e->buffers, kFrameSlots, e->payloadLength, e->payload,
                              true, enqueue, &e->evicted);
    ReleaseHeld(d, &multiCapFrames_[k]);
    // A still request isn't queued, so its descriptor is used directly. Any other frame went into
    // a queue that was just flushed, so the oldest entry there is that frame.
    multiCapFrames_[k] = enqueue ? TakeOldest(d) : put.descriptor;
    if (enqueue && put.descriptor == nullptr) {
      multiCapFrames_[k] = nullptr;
    }
  }
  vrm::CFSM::PostCallback(multiCapFsm_, 1);
  for (uint64_t k = 0; k < kChannels; ++k) {
    MSRelease(std::exchange(set[k], nullptr));
  }
}

void CTimeMachineTamb::SetSlaveWhiteBalance(SyncSet& set, uint8_t previewMaster) {
  if (previewMaster >= kChannels) {
    return;
  }
  const sMetaData* pm = MetaOfEntry(set[previewMaster]);
  for (uint64_t k = 0; k < kChannels && pm != nullptr; ++k) {
    if (k != previewMaster && pm->history.slaveWb[k].valid != 0) {
      tamb_[k].slaveWb = pm->history.slaveWb[k];
    }
  }
}

// A preview set is marked preview throughout. In a still set the master is not preview, but a
// partner with neither multi-camera exposure nor focus is, and that makes the marks differ.
void CTimeMachineTamb::SetPreviewMarks(SyncSet& set, uint8_t stillMaster, bool stillSet) {
  const bool masterPreview = !stillSet;
  set[stillMaster]->isPreview = masterPreview;
  bool uniform = true;
  for (uint64_t k = 0; k < kChannels; ++k) {
    if (set[k] == nullptr || k == stillMaster) {
      continue;
    }
    const sMetaData* m = MetaOfEntry(set[k]);
    set[k]->isPreview = !stillSet || (m != nullptr && NoMultiCamera(m));
    uniform = uniform && (set[k]->isPreview != 0) == masterPreview;
  }
  if (uniform) {
    return;
  }
  // A set whose marks differ goes out as single frames.
  for (uint64_t k = 0; k < kChannels; ++k) {
    sMetaData* m = set[k] != nullptr ? MetaOfEntry(set[k]) : nullptr;
    if (m != nullptr) {
      // This replaces the counts from SetOutputCounts, so it has to run after that step and before
      // SetHostRecords copies the counts to the host records.
      m->exposure.syncWord = sync_word::WithCount(m->exposure.syncWord, 1);
      m->history.outputReady = 1;
      descr_[k].outputCountTag = 1;
    }
  }
}

// A main-then-SIFR capture sends the set twice. The first pass retains the frames because the
// second needs them again, and only the second applies the still master's own retain.
void CTimeMachineTamb::SetSend(SyncSet& set, uint8_t stillMaster, const sMetaData* master,
                               bool stillSet) {
  const uint8_t retain = descr_[stillMaster].retain;
  if (master != nullptr && master->history.captureFrameType == kCaptureFrameMainThenSifr) {
    SendInOrder(stillMaster, set, kCaptureFrameMain, 1, stillSet);
    SendInOrder(stillMaster, set, kCaptureFrameSifr, retain, stillSet);
  } else {
    SendInOrder(stillMaster, set,
                master != nullptr ? uint32_t{master->history.captureFrameType} : 0u, retain,
                stillSet);
  }
}

void CTimeMachineTamb::SetRelease(SyncSet& set) {
  for (uint64_t k = 0; k < kChannels; ++k) {
    if (set[k] == nullptr) {
      continue;
    }
    // A descriptor made for the frame and not queued is ours unless a send let go of it.
    ReleaseHeld(descr_[k], &set[k]->history);
    MSRelease(set[k]);
  }
}

// Completes a sync set or lets the frame wait for one. buffers[kSlotMeta] must hold valid
// metadata, as its sync word gives both the tag to match and the number of frames in the set.
void CTimeMachineTamb::MasterSlaveProcess(uint64_t channel, vrm::CBuffer** buffers, uint64_t count,
                                          uint64_t length, const void* payload) {
  sMetaData* meta = MetaOf(buffers[kSlotMeta]);
  SyncSet set = {};
  // The count in the sync word includes this frame, so a count of 3 needs 2 partners, and a count
  // of 1 needs none and passes straight through.
  const uint32_t needed = PartnersTake(channel, sync_word::Tag(meta->exposure.syncWord),
                                       sync_word::Count(meta->exposure.syncWord) - 1, set);
  sMSFrameDescriptor* entry = EntryMake(channel, meta, buffers, count, length, payload);
  if (entry == nullptr || needed != 0) {
    // The frame waits for its partners, or is dropped; the partners taken wait on.
    if (entry != nullptr) {
      EntryQueue(channel, entry);
    }
    PartnersPutBack(set);
    return;
  }
  set[channel] = entry;

  uint8_t previewMaster = kNoChannel;
  uint8_t stillMaster = kNoChannel;
  SetLeadersFind(set, channel, &previewMaster, &stillMaster);
  SetOutputCounts(set, stillMaster);
  sMetaData* master = MetaOfEntry(set[stillMaster]);
  const uint8_t masterGroup = groupOfChannel_[stillMaster];
  // When the group's master has changed, the histories of the whole group are flushed before the
  // new set is stored. The flag is cleared at both exits below, so one change causes one flush.
  if (masterGroup < kGroups && groups_[masterGroup].masterChanged != 0) {
    HistoryFlushGroup(groups_[masterGroup].configuredMask);
  }
  const bool stillSet = IsStillRequest(master);
  const bool replay =
      master != nullptr && master->history.frameMode == 5 && master->history.replayedStill == 0;
  if (replay) {
    if (descr_[stillMaster].depth == 0 && descr_[stillMaster].frameQueue->Count() != 0) {
      SetChannelsFlush(set);
    }
  } else {
    if (stillSet) {
      SetStillChannelsPrepare(set);
    }
    if (stillSet && multiCapFsm_ != nullptr && vrm::CFSM::Get(multiCapFsm_) == kCapWait) {
      SetToWaitingCapture(set);
      if (masterGroup < kGroups) {
        groups_[masterGroup].masterChanged = 0;
      }
      return;
    }
    SetEnqueue(set, stillMaster, previewMaster, stillSet);
  }
  SetSlaveWhiteBalance(set, previewMaster);
  // The order matters: the marks must be set before SetHostRecords and SetStillDrops read them and
  // the counts that go with them.
  SetPreviewMarks(set, stillMaster, stillSet);
  SetHostRecords(set, stillMaster);
  // Partners may be dropped here, but the still master never is, so the master pointer stays good
  // for SetSend.
  if (stillSet) {
    SetStillDrops(set, stillMaster, previewMaster);
  }
  SetSend(set, stillMaster, master, stillSet);
  if (masterGroup < kGroups) {
    groups_[masterGroup].masterChanged = 0;
  }
  SetRelease(set);
}

// Puts the still master in first; if its history doesn't take the frame, the partners are left out
// too, so no partner is stored without its master.
void CTimeMachineTamb::SetEnqueue(SyncSet& set, uint8_t stillMaster, uint8_t /*previewMaster*/,
                                  bool stillSet) {
  auto put = [this](uint64_t k, sMSFrameDescriptor* e, bool forceFifo) {
    ChTimeMachineDescr& d = descr_[k];
    const bool enqueue = !IsStillRequest(MetaOfEntry(e));
    const sPutResult result =
        PutFrameInTimeMachine(d, e->input, e->buffers, kFrameSlots, e->payloadLength, e->payload,
                              forceFifo, enqueue, &e->evicted);
    e->history = result.descriptor;
    // This decides who owns the descriptor: true means the queue holds it, false with a history
    // set means the entry does and must release it or pass it on.
    e->historyQueued = enqueue && result.descriptor != nullptr;
    return result.taken;
  };
  if (!put(stillMaster, set[stillMaster], false)) {
    return;
  }
  for (uint64_t k = 0; k < kChannels; ++k) {
    if (set[k] == nullptr || k == stillMaster) {
      continue;
    }
    if (!stillSet && descr_[k].enqueueEnable == 0) {
      continue;
    }
    put(k, set[k], true);
  }
}

// Outside the PDE case, copies each frame's sync word into its host record with the count to be
// output: a metadata count of 3 and an outputCountTag of 1 give the same tag with count 1. Still
// master 2 keeps the count already in the record.
void CTimeMachineTamb::SetHostRecords(SyncSet& set, uint8_t stillMaster) {
  const ChTimeMachineDescr& md = descr_[stillMaster];
  if (md.pdeEnable != 0) {
    if (stillMaster != 2) {
      AssignPairedChannelsForPDE(set, stillMaster);
    }
    return;
  }
  for (uint64_t k = 0; k < kChannels; ++k) {
    if (set[k] == nullptr) {
      continue;
    }
    sMetaData* m = MetaOfEntry(set[k]);
    sCIspMetaDataSharedInput* input = InputOf(set[k]->buffers[kSlotHostMeta]);
    if (m == nullptr) {
      continue;
    }
    if (stillMaster == 2) {
      if (input != nullptr) {
        input->syncWord =
            sync_word::WithCount(m->exposure.syncWord, sync_word::Count(input->syncWord));
      }
    } else {
      m->history.outputReady = 1;
      if (input != nullptr) {
        input->syncWord = sync_word::WithCount(m->exposure.syncWord, descr_[k].outputCountTag);
      }
    }
  }
}

void CTimeMachineTamb::AssignPairedChannelsForPDE(SyncSet& set, uint8_t master) {
  sMetaData* mm = MetaOfEntry(set[master]);
  if (mm == nullptr) {
    return;
  }
  mm->history.outputReady = 1;
  if (sCIspMetaDataSharedInput* input = InputOf(set[master]->buffers[kSlotHostMeta])) {
    // The record takes the count before the tag is reset to 1 on the next line; swapped, the host
    // record would lose the set's count.
    input->syncWord = sync_word::WithCount(mm->exposure.syncWord, descr_[master].outputCountTag);
    descr_[master].outputCountTag = 1;
    for (uint64_t k = 0; k < kChannels; ++k) {
      if (set[k] == nullptr || k == master) {
        continue;
      }
      sMetaData* m = MetaOfEntry(set[k]);
      sCIspMetaDataSharedInput* slave = InputOf(set[k]->buffers[kSlotHostMeta]);
      if (slave == nullptr || m == nullptr) {
        VRM_ERROR("No Hostmetadata available! slave ch %u, frameCount %u\n",
                  static_cast<unsigned>(k), m != nullptr ? m->frameCount : 0);
        continue;
      }
      slave->syncWord = sync_word::WithCount(m->exposure.syncWord, descr_[k].outputCountTag);
    }
  }
  // Channels 1 and 0, and 0 and 4, make depth pairs; 4 pairs with none.
  int pair = -1;
  if (master == 1) {
    pair = 0;
  } else if (master == 0) {
    pair = 4;
  } else if (master != 4) {
    return;
  }
  // With master 0, set 0, 1, 4 and channel 4 in mode 0, channels 0 and 4 get count 2 and
  // outputReady 0, while channel 1 gets count 1 and outputReady 1. A pair of -1 matches no
  // channel, so for master 4 every partner goes out singly.
  for (uint64_t k = 0; k < kChannels; ++k) {
    sMetaData* m = set[k] != nullptr ? MetaOfEntry(set[k]) : nullptr;
    if (m == nullptr || k == master) {
      continue;
    }
    if (static_cast<int>(k) == pair) {
      if (descr_[k].slaveProcessingMode != 0 && set[master]->isPreview != 0) {
        descr_[k].outputCountTag = 1;
      } else {
        m->history.outputReady = 0;
        mm->history.outputReady = 0;
        descr_[k].outputCountTag = 2;
        descr_[master].outputCountTag = 2;
      }
    } else {
      m->history.outputReady = 1;
      descr_[k].outputCountTag = 1;
    }
  }
}

uint32_t CTimeMachineTamb::SetStillDrops(SyncSet& set, uint8_t stillMaster, uint8_t previewMaster) {
  uint32_t sent = 1;  // the still master itself
  for (uint64_t k = 0; k < kChannels; ++k) {
    sMSFrameDescriptor* e = set[k];
    const sMetaData* m = e != nullptr ? MetaOfEntry(e) : nullptr;
    if (m == nullptr || k == stillMaster) {
      continue;
    }
    // Mask 0 excludes no channel. With mask 0b011, channel 2 gives 0b011 >> 2 = 0 and is outside,
    // so its frame is dropped unless it is marked preview or comes from the preview master with
    // feOnTheFly at 0.
    const bool outsideMask = stillChannelMask_ != 0 && (stillChannelMask_ >> k & 1) == 0;
    const bool drop = e->isPreview == 0 && (k != previewMaster || m->history.feOnTheFly != 0) &&
                      (outsideMask || NoMultiCamera(m));
    const char* format =
        drop ? "TM: Drop still frame %u from ch %zu. pMasterCh %u sMasterCh %u Mask 0x%x aeMulti "
               "%u fMulti %u FEOtf %u\n"
             : "TM: Send still frame %u from ch %zu. pMasterCh %u sMasterCh %u Mask 0x%x aeMulti "
               "%u fMulti %u FEOtf %u\n";
    if (drop || e->isPreview == 0) {
      VRM_WARNING_AT(DbgLevel() - 10, format, m->frameCount, static_cast<size_t>(k), previewMaster,
                     stillMaster, stillChannelMask_, m->history.exposureMultiCamera,
                     m->history.focusMultiCamera, m->history.feOnTheFly);
    }
    if (drop) {
      // An unqueued descriptor belongs to the entry and must be released before the entry goes; a
      // queued one stays in the history.
      if (e->history != nullptr && !e->historyQueued) {
        ReleaseOneFrame(e->history);
      }
      MSRelease(e);
      set[k] = nullptr;
      continue;
    }
    if (descr_[stillMaster].configuratorFlag != 0) {
      MetaOfEntry(e)->history.outputReady = e->isPreview == 0;
    }
    ++sent;
  }
  if (stillMaster == 2 || descr_[stillMaster].pdeEnable == 0) {
    for (uint64_t k = 0; k < kChannels; ++k) {
      sMetaData* m = set[k] != nullptr ? MetaOfEntry(set[k]) : nullptr;
      if (m == nullptr) {
        continue;
      }
      const uint32_t inSync = sync_word::Count(m->exposure.syncWord);
      if (inSync != sent) {
        VRM_WARNING_AT(DbgLevel() - 10,
                       "TM: pMetaData channelsInSync is %u, sending total frames %u\n", inSync,
                       sent);
        // Counts are only lowered: 3 in the sync word with 2 sent becomes 2. A frame set to 1 by
        // SetPreviewMarks keeps its 1.
        if (sent < inSync) {
          m->exposure.syncWord = sync_word::WithCount(m->exposure.syncWord, sent);
          VRM_WARNING_AT(DbgLevel() - 10, "TM: Overwrite pMetaData channelsInSync to %u\n", sent);
        }
      }
    }
  }
  return sent;
}

void CTimeMachineTamb::SendInOrder(uint8_t master, SyncSet& set, uint32_t captureType,
                                   uint8_t retain, bool stillSet) {
  const sMetaData* mm = MetaOfEntry(set[master]);
  auto one = [&](uint64_t k) {
    sMSFrameDescriptor* e = set[k];
    if (e == nullptr) {
      return;
    }
    if (k != master && mm != nullptr) {
      if (sMetaData* m = MetaOfEntry(e)) {
        m->history.stillCapture = mm->history.stillCapture;
        m->history.stillType = mm->history.stillType;
        m->history.captureFrameType = static_cast<uint8_t>(captureType);
      }
    }
    // In a main-then-SIFR capture a preview entry already went out in the main pass, so the SIFR
    // pass would only repeat it.
    if (e->isPreview != 0 && captureType == kCaptureFrameSifr) {
      return;
    }
    SendOneFrInSyncGroup(master, k, e, captureType, retain, stillSet);
  };
  const bool slavesFirst = descr_[master].configuratorFlag != 0;
  if (!slavesFirst) {
    one(master);
  }
  for (uint64_t k = 0; k < kChannels; ++k) {
    if (k != master) {
      one(k);
    }
  }
  if (slavesFirst) {
    one(master);
  }
}

void CTimeMachineTamb::SendOneFrInSyncGroup(uint8_t master, uint64_t channel,
                                            sMSFrameDescriptor* entry, uint32_t captureType,
                                            uint8_t retain, bool stillSet) {
  ChTimeMachineDescr& d = descr_[channel];
  if (sMetaData* meta = MetaOfEntry(entry)) {
    SlaveAWBProcess(channel, meta);
  }
  if (entry->isPreview != 0) {
    OutputPreviewFrame(d, entry->buffers, kFrameSlots, entry->payloadLength, entry->payload,
                       entry->evicted, master);
    // The preview goes out from the entry's own buffers, so a descriptor made for it and not
    // queued is released unsent.
    if (stillSet && entry->history != nullptr && !entry->historyQueued) {
      ReleaseOneFrame(std::exchange(entry->history, nullptr));
    }
    return;
  }
  sFrameDescriptor* frame = nullptr;
  // SetStillChannelsPrepare flushed a channel that has no retain, so the oldest frame is the one
  // from this set; if it was never queued, the descriptor on the entry is sent instead.
  if (stillSet && retain == 0) {
    frame = TakeOldest(d);
    if (frame == nullptr && entry->history != nullptr && !entry->historyQueued) {
      frame = std::exchange(entry->history, nullptr);
    }
  } else if (retain != 0) {
    frame = entry->history;
    // After a main pass the entry keeps the descriptor, so the SIFR pass or SetRelease can still
    // use it.
    if (frame != nullptr && !entry->historyQueued && captureType != kCaptureFrameMain) {
      entry->history = nullptr;  // this last send takes it
    }
  } else {
    frame = TakeOldest(d);
  }
  if (frame == nullptr) {
    return;
  }
  if (frame == entry->history && entry->historyQueued) {
    entry->history = nullptr;  // the send takes it out of the queue or leaves it there
  }
  // The pass's retain is lent to the descriptor for this call alone, since the two passes can need
  // different values.
  const uint8_t saved = d.retain;
  d.retain = retain;
  // Each send of a set is one capture type: the two sends of a main-then-SIFR capture output the
  // main frames and then the SIFR frames, once each.
  CaptureProcess(d, frame, captureType, master);
  d.retain = saved;
}

}  // namespace irisk
