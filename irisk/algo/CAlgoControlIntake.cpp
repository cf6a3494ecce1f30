// What arrives on the pins: frame requests into the channel's queues, statistics that close a
// frame, and the side inputs that later frames and passes use.
#include <algorithm>
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CFlowControl.h"
#include "irisk/algo/algo_control_meta.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace algo_meta;

namespace {

// Drops one reference per non-null slot and leaves the pointers in place, so the caller must not
// use or release the array's buffers again.
void ReleaseAll(uint64_t count, vrm::CBuffer** buffers) {
  for (uint64_t i = 0; i < std::min<uint64_t>(count, vrm::vrmMsg::kMaxBuffers); ++i) {
    if (buffers[i] != nullptr) {
      buffers[i]->Release();
    }
  }
}

// A slot past the count reads as null, so callers handle a short request and an empty slot alike:
// with count 2, slot 2 gives null.
vrm::CBuffer* Slot(uint64_t count, vrm::CBuffer** buffers, unsigned slot) {
  return slot < count ? buffers[slot] : nullptr;
}

}  // namespace

bool CAlgoControl::SlotReady(unsigned type, uint64_t channel, const sMetaData& m) {
  // frameRate has 8 fraction bits, so 7680 becomes 30.0; zero falls back to 1.0. The service
  // instance is dereferenced below, so the caller tests it first.
  float rate = m.frameRate != 0 ? m.frameRate / 256.0f : 1.0f;
  int unused = 0;
  return CPipelineDecimationService::instance->IsSlotReadyToRun(
      type, static_cast<uint32_t>(channel), m.frameCount, rate, unused, 1.0f);
}

// The result points into the buffer's own memory, so it is valid only while a reference to that
// buffer is held.
sMetaData* CAlgoControl::MetaOf(vrm::CBuffer* buffer) {
  if (buffer == nullptr || buffer->PlaneCount() == 0 || buffer->Size() < sizeof(sMetaData)) {
    return nullptr;
  }
  return buffer->Data<sMetaData>();
}

sMetaData* CAlgoControl::EntryMeta(const sEntry* entry) {
  return entry != nullptr && entry->bufferCount > kRequestSlotMetadata
             ? MetaOf(entry->buffers[kRequestSlotMetadata])
             : nullptr;
}

// Entries of another kind are left alone. The count is cleared before the entry goes back to the
// pool, and the caller must not touch the entry or its metadata afterwards.
void CAlgoControl::BuffRefFree(sEntry* entry) {
  if (entry == nullptr || entry->kind != vrm::eCListMsgCmdType::kBufferReference) {
    return;
  }
  ReleaseAll(entry->bufferCount, entry->buffers);
  entry->bufferCount = 0;
  entryPool_->Return(entry);
}

// Decides who drops the buffer references. Statistics are released here after processing, a
// refused frame is released here, an accepted frame's references stay with its queue entry, and
// side inputs are handed to SideInput.
void CAlgoControl::BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers,
                                   uint64_t length, void* payload) {
  count = std::min<uint64_t>(count, vrm::vrmMsg::kMaxBuffers);
  const uint64_t channel = PinChannelGet(pin);
  const uint64_t port = PinDirectionGet(pin);
  const uint64_t type = PinTypeGet(pin);
  // The channel indexes the descriptors later on, so it is checked before any state is read.
  if (channel >= channelCount_) {
    ReleaseAll(count, buffers);
    return;
  }
  const eCAlgoControlChState state = ChannelStateGet(channel);
  if (port == kAlgoControlStatPort) {
    if (type == CALGOCONTROL_INPUT_STAT || type == CALGOCONTROL_INPUT_STAT_STILL) {
      ProcInputStat(pin, count, buffers, length, payload);
    }
    ReleaseAll(count, buffers);
    return;
  }
  if (type == CALGOCONTROL_INPUT_FRAME) {
    if (ProcInputFrame(pin, count, buffers, length, payload) != 0) {
      ReleaseAll(count, buffers);
    }
    return;
  }
  SideInput(channel, type, state, count, buffers, length, payload);
}

// Returns 0 once the queue has taken the request and 1 when it is refused, in which case the
// caller still owns the buffers. The metadata is edited in place, so its decisions travel with the
// frame.
int CAlgoControl::ProcInputFrame(uint64_t pin, uint64_t count, vrm::CBuffer** buffers,
                                 uint64_t length, void* payload) {
  sMetaData* m = MetaOf(Slot(count, buffers, kRequestSlotMetadata));
  // The outgoing entry adds two statistics-header slots to the request's.
  if (m == nullptr || count > kRequestMaxBuffers || m->channel >= channelCount_) {
    VRM_ERROR("frame request refused: metadata %s, %zu buffers\n", m == nullptr ? "absent" : "ok",
              static_cast<size_t>(count));
    return 1;
  }
  // The metadata's channel decides, not the pin's; a mismatch is only logged and the request goes
  // on under the metadata's channel.
  const uint64_t channel = m->channel;
  if (channel != PinChannelGet(pin)) {
    VRM_ERROR("frame request of ch=%zu arrived on the pin of ch=%zu\n",
              static_cast<size_t>(channel), static_cast<size_t>(PinChannelGet(pin)));
  }
  sAlgoControlChDescr& d = descriptors_[channel];
  const eCAlgoControlChState state = ChannelStateGet(channel);
  // The edits to flowKind and flags go into this zero-filled copy, which is what gets queued. A
  // short payload leaves zeros behind it, and a long one is cut to the entry's size.
  uint8_t copy[kEntryPayloadBytes] = {};
  std::memcpy(copy, payload, std::min<uint64_t>(length, sizeof(copy)));
  auto* extra = reinterpret_cast<sFrameExtraInfo*>(copy);

  ++d.bufRecvd;
  m->algo.timeCode = IspTimeCodeGet();
  // This must come before still is derived, because the queue, the counters and the use case all
  // follow from flowKind.
  if (m->frameKind == kMetaFrameKindReprocess) {
    extra->flowKind = reprocessAsStill_ != 0 ? kAlgoControlFlowStill : kAlgoControlFlowVideo;
  }
  const bool still = extra->flowKind == kAlgoControlFlowStill;
  vrm::CMsgQueue* queue = still ? d.stillQ : d.inQ;
  if (still) {
    expectedStillMask_ = extra->stillChannelMask;
    vrm::CLogger::Log(
        "Algo: ch=%ld,frame=%d,StatMS=%d,prevMS=%d,syncTag=%d,flash=%d,hrOn=%d,state=%d,"
        "mpOnGoing=%d,msOnGoing=%d\n",
        static_cast<long>(channel), m->frameCount, m->algo.statsMaster, m->algo.previewMaster,
        SyncTag(*m), m->flashFrame, m->algo.hrOn, state, d.mpOnGoing, d.msOnGoing);
  }
  const bool bracketed = d.bracketingTuning.bracketCount != 0 && IsBracketed(*m);
  const uint8_t bracketIndex = m->algoControl.bracketIndex;
  // A bracketed frame whose index is outside the table gets no entry: HR is then switched off for
  // it, while the noise reduction keeps the use case's setting.
  const sBracketEntry* bracket = bracketed && bracketIndex < kBracketEntries
                                     ? &d.bracketingTuning.bracket[bracketIndex]
                                     : nullptr;
  if (m->sifrEnabled != 0) {
    bool hr = m->algo.hrOn != 0 && Slot(count, buffers, kRequestSlotHrA) != nullptr &&
              Slot(count, buffers, kRequestSlotHrB) != nullptr && d.hrEn[still ? 1 : 0] != 0;
    if (bracketed) {
      hr = hr && bracket != nullptr && bracket->hr != 0;
    }
    m->algo.hrOn = hr ? 1 : 0;
    if (vrm::CBuffer* companion = Slot(count, buffers, kRequestSlotCaptureCompanion)) {
      if (companion->PlaneCount() != 0 && companion->Size() >= 2 * sizeof(uint32_t)) {
        std::memcpy(m->algoControl.companionValue, companion->Data(),
                    sizeof(m->algoControl.companionValue));
      }
    }
    AdjustAWBForHR(channel, buffers[kRequestSlotMetadata]);
  } else if (m->algo.hrOn != 0) {
    VRM_ERROR("ch %zu HR cannot be on for non SIFR config!!", static_cast<size_t>(channel));
    m->algo.hrOn = 0;
  }
  // Tested before the still counters are raised, so a refusal here has nothing to undo.
  if (queue->Count() >= queueDepth_ || entryPool_->Count() == 0) {
    VRM_ERROR("Input queue full,ch=%ld,frame=%d,still=%d\n", static_cast<long>(channel),
              m->frameCount, still ? 1 : 0);
    return 1;
  }
  if (still) {
    ++stillInQ_;
    ++d.stillReq;
  }
  if (d.orderSync != 0 && m->algo.outsideOrdering == 0) {
    // Channel 1 gets code 0, channel 0 without previewMaster gets 1, and the rest keep their own
    // number. The FIFO holds the number itself cast to a pointer, never an address: tag 5 with
    // code 1 is stored as 0x01000005.
    const uint64_t code =
        channel == 1 ? 0 : (channel == 0 && m->algo.previewMaster == 0 ? 1 : channel);
    const uintptr_t arrival = SyncTag(*m) | code << 24;
    orderFifo_[still ? 1 : 0]->Put(reinterpret_cast<const void*>(arrival));
  }
  const unsigned useCase = !still                               ? kUseCaseVideo
                           : m->algoControl.stillAlternate != 0 ? kUseCaseStillAlternate
                                                                : kUseCaseStill;
  bool mbnr = d.mbnr[useCase].mbnrMode == 1 && d.mbnrHwEn[useCase] != 0;
  // A bracket entry replaces the use case's result altogether, including its mbnrHwEn condition.
  if (bracket != nullptr) {
    mbnr = bracket->mbnr == 1;
  }
  extra->flags = static_cast<uint8_t>((extra->flags & ~extra_info_flags::kMultiScale) |
                                      (mbnr ? extra_info_flags::kMultiScale : 0));
  m->gen12.multiStep = 0;
  m->algoControl.hrProcessing = 0;
  const unsigned kind = still ? 1 : 0;
  const bool tileGdc = d.tileGdc[kind][0] != 0 && d.tileGdc[kind][1] != 0;
  uint32_t mode = kMultiStepNone;
  // With HR on, tile GDC still takes the step mode but hrProcessing stays 1. Without HR, a hold
  // request comes before tile GDC.
  if (m->algo.hrOn != 0) {
    m->algoControl.hrProcessing = 1;
    mode = tileGdc ? kMultiStepTileGDC : kMultiStepHR;
  } else {
    mode = m->algo.holdUntilReleased != 0 ? kMultiStepHold
           : tileGdc                      ? kMultiStepTileGDC
                                          : kMultiStepNone;
  }
  // Applied before the pyramid test below, which reads outEn and YCCEn, so the frame that triggers
  // a switch is already judged by the new values.
  PendingSwitchesApply(d, *m);
  if (CPipelineDecimationService::instance != nullptr) {
    if (d.decimationSwitch != 0) {
      m->algoControl.slotReady[0] = SlotReady(22, channel, *m) ? 1 : 0;
    }
    m->algoControl.slotReady[1] = m->algo.previewMaster != 0 && SlotReady(23, channel, *m) ? 1 : 0;
    m->algoControl.slotReady[2] =
        m->algoControl.slot25Request != 0 && SlotReady(25, channel, *m) ? 1 : 0;
  }
  // A pyramid pass replaces whichever mode was chosen above, a hold included.
  if (!still && m->algo.previewMaster != 0 && d.auxPyrEn != 0 &&
      (d.bes[0].outEn != 0 || d.bes[1].outEn != 0 || d.YCCEn != 0)) {
    m->algo.pyramid = OkToGeneratePyramid(&d, m) ? 1 : 0;
    if (m->algo.pyramid != 0 && PyramidPassCheck(channel, m)) {
      mode = kMultiStepPyramid;
    }
  }
  const uint32_t passMode = PassMode(*m);
  PassCountSet(*m, passMode < kMultiPassModes ? kMultiPassCounts[passMode] : 1);
  // Replay forces the single mode kMultiStepNone. The mode and count are written together because
  // ProcInputStat finds a frame's last report by the same tables.
  const uint32_t stepMode = d.bVIOReplay != 0 ? kMultiStepNone : mode;
  StepModeSet(*m, stepMode);
  StepCountSet(*m, kMultiStepCounts[stepMode]);
  ISPPowerControl();
  if (queue->Put(pin, count, buffers, sizeof(copy), copy) != 0) {
    VRM_ERROR("Input queue full,ch=%ld,frame=%d,still=%d\n", static_cast<long>(channel),
              m->frameCount, still ? 1 : 0);
    // The counters were raised before Put, so a failed Put takes them back.
    if (still) {
      --stillInQ_;
      --d.stillReq;
    }
    return 1;
  }
  // The start is prepared from the head of the queue, which may be an older frame than this one. A
  // still also waits until no multi-pass or multi-step work is going on.
  if (state == CALGOCONTROL_CHSTATE_IDLE && (!still || (d.mpOnGoing == 0 && d.msOnGoing == 0)) &&
      StartOfFrameInit(channel, EntryMeta(queue->PeekByIndex(0)), still)) {
    ChannelEvent(channel, CALGOCONTROL_CHEV_FRAME);
  }
  return 0;
}

// A switch takes effect from its frame number onward: with pendingOutFrame 100, frame 99 keeps the
// old value and frame 100 takes the new one. Outputs are handled in rising order, so output 0
// records the state of 1 and 2 before their own switches, and output 2 sees 0 and 1 after theirs.
void CAlgoControl::PendingSwitchesApply(sAlgoControlChDescr& d, const sMetaData& m) {
  for (unsigned output = 0; output < kBackEndOutputs; ++output) {
    sBesOutput& bes = d.bes[output];
    if (bes.pendingOutEn == 0 || m.frameCount < bes.pendingOutFrame) {
      continue;
    }
    bes.outEn = bes.pendingValue;
    bes.pendingOutEn = 0;
    if (output == 0) {
      bes.recorded = static_cast<uint8_t>(d.bes[1].outEn | d.bes[2].outEn << 1);
    } else if (output == 2) {
      bes.recorded = d.bes[0].outEn != 0 && d.bes[1].outEn != 0 ? 1 : 0;
    }
    d.outputChanged = 1;
  }
  if (d.yccEnRequest != 0 && m.frameCount >= d.yccEnValue) {
    d.YCCEn = d.yccPendingValue;
    d.yccEnRequest = 0;
    d.outputChanged = 1;
  }
}

// Every table slot is set, to null when the holder is missing or too small. Only pointers are
// copied and no reference is added.
void CAlgoControl::StatsTableUnpack(uint64_t count, vrm::CBuffer* const* buffers,
                                    vrm::CBuffer** table) {
  std::fill(table, table + kStatTableSlots, nullptr);
  const vrm::CBuffer* holder = count != 0 && buffers != nullptr ? buffers[0] : nullptr;
  if (holder != nullptr && holder->Size() >= kStatTableSlots * sizeof(vrm::CBuffer*)) {
    std::memcpy(table, holder->Data<const uint8_t>(), kStatTableSlots * sizeof(vrm::CBuffer*));
  }
}

// The roles are the same pointers in the same order, so only the table may be released, not both.
void CAlgoControl::StatsTableRoles(vrm::CBuffer* const* table, vrm::CBuffer** roles) {
  std::copy(table, table + kStatTableSlots, roles);
}

int CAlgoControl::ProcInputStat(uint64_t pin, uint64_t count, vrm::CBuffer** buffers,
                                uint64_t length, void* payload) {
  const uint64_t channel = PinChannelGet(pin);
  sAlgoControlChDescr& d = descriptors_[channel];
  const eCAlgoControlChState state = ChannelStateGet(channel);
  sAlgoControlStatPayload stat = {};
  std::memcpy(&stat, payload, std::min<uint64_t>(length, sizeof(stat)));
  // Only the final step of the final pass counts as last: with 2 steps and 3 passes, that is
  // stepIndex 1 with passIndex 2. Modes outside the tables leave this true.
  bool last = true;
  if (stat.multiStepMode < kMultiStepModes && stat.multiPassMode < kMultiPassModes) {
    last = stat.stepIndex + 1u == kMultiStepCounts[stat.multiStepMode] &&
           stat.passIndex + 1u == kMultiPassCounts[stat.multiPassMode];
  } else {
    VRM_ERROR("statistics of ch=%zu with modes %u, %u beyond the tables\n",
              static_cast<size_t>(channel), stat.multiPassMode, stat.multiStepMode);
  }
  sEntry* found = nullptr;
  // Entries are taken off the queue and put back when they don't match. The count is fixed
  // beforehand, so each is looked at once at most and a search without a match ends.
  for (uint64_t i = 0, n = d.sentQ->Count(); i < n && found == nullptr; ++i) {
    sEntry* entry = d.sentQ->GetBuffRef();
    const auto* processed = static_cast<sAlgoControlProcessedFrame*>(entry->Payload());
    // Only the low 16 bits of the reported id are compared, so 0x10005 matches 5.
    if (processed->requestId == static_cast<uint16_t>(stat.requestId)) {
      found = entry;
    } else {
      d.sentQ->Put(entry);
    }
  }
  d.frameDropped += stat.droppedCount;
  const bool still = PinTypeGet(pin) == CALGOCONTROL_INPUT_STAT_STILL;
  // The message's one buffer carries the frame's statistics as a table of references; each of
  // them is released here once, the table buffer itself by the caller.
  vrm::CBuffer* table[kStatTableSlots] = {};
  StatsTableUnpack(count, buffers, table);
  vrm::CBuffer* roles[kStatTableSlots] = {};
  StatsTableRoles(table, roles);
  if (found != nullptr) {
    if (still && last) {
      stillInQ_ = stillInQ_ != 0 ? stillInQ_ - 1 : 0;
      ISPPowerControl();
    }
    // A report with drops skips the statistics, but the entry and buffers are still released
    // below.
    if (stat.droppedCount == 0) {
      if (still) {
        ChannelStatStillProcess(channel, roles, found, &stat);
      } else {
        ChannelStatProcess(channel, roles, found, &stat);
      }
      if (last && found->bufferCount > kRequestSlotParameters &&
          found->buffers[kRequestSlotParameters] != nullptr) {
        CompressedSizeProcess(channel, found);
      }
    }
    const sMetaData* m = EntryMeta(found);
    // The matched entry is already off sentQ, so a count of 0 means no other frame is out. Either
    // that or reaching the change frame releases the waiting command, once.
    if (d.waitDrain != 0 && ((m != nullptr && m->frameCount >= d.outputChangeFrameNumber) ||
                             (last && d.sentQ->Count() == 0))) {
      DeferredRelease(&d.waitOutputCmd, 0);
      d.waitDrain = 0;
      d.outputChangeFrameNumber = UINT32_MAX;
    }
    if (last && m != nullptr && IsReprocess(*m)) {
      vrm::os::TaskDelay(30);
      DeferredRelease(&d.goCmd, 0);
    }
    // Freed only now because m points into one of this entry's buffers.
    BuffRefFree(found);
  }
  ReturnIspClientReq(channel, stat.requestId);
  // Runs even when no entry matched, since the table's references have to be dropped either way.
  StatsBuffFree(kStatTableSlots, table);
  if (last && d.stillFrame == 0 && d.mpOnGoing == 0 && d.msOnGoing == 0) {
    std::memset(traceLevels_, static_cast<uint8_t>(DbgLevel()), sizeof(traceLevels_));
  }
  // A channel waiting for a resource retries its own frame instead of looking for new work; the
  // state is the one read on entry.
  if (state == CALGOCONTROL_CHSTATE_WAIT_RESOURCE) {
    ChannelEvent(channel, CALGOCONTROL_CHEV_RESOURCE_RETRY);
  } else {
    NextWork(channel, state);
  }
  return 1;
}

// Stills go first unless multi-pass or multi-step work is going on, and a still that cannot start
// does not fall back to inQ. StartOfFrameInit runs here, so call this only for an idle channel and
// follow true with the frame event.
bool CAlgoControl::ChannelMayStart(uint64_t c) {
  sAlgoControlChDescr& d = descriptors_[c];
  if (d.mpOnGoing != 0 || d.msOnGoing != 0 || d.stillQ->Count() == 0) {
    return d.inQ->Count() != 0 && StartOfFrameInit(c, EntryMeta(d.inQ->PeekByIndex(0)), false);
  }
  return StartOfFrameInit(c, EntryMeta(d.stillQ->PeekByIndex(0)), true);
}

// Starts one channel at most, trying the others in rising order before the reporting one, so a
// busy channel does not keep the rest waiting.
void CAlgoControl::NextWork(uint64_t channel, eCAlgoControlChState state) {
  int64_t started = -1;
  for (uint64_t c = 0; c < channelCount_ && started < 0; ++c) {
    if (c != channel && ChannelStateGet(c) == CALGOCONTROL_CHSTATE_IDLE && ChannelMayStart(c)) {
      started = static_cast<int64_t>(c);
    }
  }
  // The reporting channel only while idle: in WAIT_GO the start of frame would rewrite the held
  // frame's state before it goes out.
  if (started < 0 && state == CALGOCONTROL_CHSTATE_IDLE && ChannelMayStart(channel)) {
    started = static_cast<int64_t>(channel);
  }
  if (started >= 0) {
    ChannelEvent(static_cast<uint64_t>(started), CALGOCONTROL_CHEV_FRAME);
  }
  if (stillInQ_ != 0) {
    // With nothing started, the reporting channel's still flow is signalled instead.
    const sAlgoControlChDescr& s = descriptors_[started >= 0 ? started : channel];
    if (s.stillFlow != nullptr) {
      s.stillFlow->QueueSignal();
    }
  }
}

// Unlike NextWork, this can start several idle channels in one call, and it looks only at inQ, not
// at waiting stills.
int CAlgoControl::SignalProcessor(vrm::Semaphore signal) {
  if (signal != taskSignal_) {
    return 0;
  }
  for (uint64_t c = 0; c < channelCount_; ++c) {
    sAlgoControlChDescr& d = descriptors_[c];
    if (d.inQ->Count() != 0 && ChannelStateGet(c) == CALGOCONTROL_CHSTATE_IDLE &&
        StartOfFrameInit(c, EntryMeta(d.inQ->PeekByIndex(0)), false)) {
      ChannelEvent(c, CALGOCONTROL_CHEV_FRAME);
    }
  }
  return 0;
}

// Wakes the check in SignalProcessor, which acts on this semaphore alone.
void CAlgoControl::TaskSignal() { vrm::os::SemaphoreSignal(taskSignal_); }

// Only the channel part of the pin is used; its direction and type make no difference here.
void CAlgoControl::DataProcessor(uint64_t pin, uint64_t length, void* payload) {
  FODDataProcess(PinChannelGet(pin), payload, length);
}

}  // namespace irisk
