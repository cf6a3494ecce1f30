// Output: a programmed frame, pass or step goes to its flow as an 8-buffer message, and an outgoing
// entry that holds its buffers and statistics-header copies waits in the channel's sent queue
// until the frame's statistics come back. Under the channel's ordering, finished frames of several
// channels leave in the order in which their requests arrived.
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_meta.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/records/frame_extra_info.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace algo_meta;

namespace {

vrm::CBuffer* SlotOf(const sEntry* entry, unsigned slot) {
  return slot < entry->bufferCount ? entry->buffers[slot] : nullptr;
}

const sAlgoControlProcessedFrame& Processed(const sEntry* entry) {
  return *static_cast<const sAlgoControlProcessedFrame*>(const_cast<sEntry*>(entry)->Payload());
}

}  // namespace

sEntry* CAlgoControl::OutgoingBuild(sAlgoControlChDescr& d, sEntry* entry) {
  const uint64_t count = std::min<uint64_t>(entry->bufferCount, kRequestMaxBuffers);
  vrm::CBuffer* list[vrm::vrmMsg::kMaxBuffers] = {};
  for (uint64_t i = 0; i < count; ++i) {
    list[i] = entry->buffers[i];
  }
  for (unsigned block = 0; block < kStatBlocks; ++block) {
    const bool enabled = block == 0 ? d.stats0En != 0 : d.stats1En != 0;
    vrm::CBuffer* header = enabled ? statHeaderPool_->Get(vrm::kNoWait) : nullptr;
    if (header != nullptr) {
      std::memcpy(header->Data(), d.statHeader[block], kStatHeaderBytes);
      header->PayloadSet(kStatHeaderBytes);
    }
    list[count + block] = header;
  }
  const auto* extra = static_cast<const sFrameExtraInfo*>(entry->Payload());
  sAlgoControlProcessedFrame payload = {};
  payload.requestId = static_cast<uint16_t>(d.ispReqId);
  std::memcpy(&payload.requestWord0, extra, 2 * sizeof(uint32_t));
  const uint32_t mp = d.multiPassActive != 0 ? (d.mpMode & 0xF) | (d.passId & 0xF) << 4 : 0;
  const uint32_t ms = d.multiStepActive != 0 ? (d.msMode & 0xF) << 8 | (d.stepId & 0xF) << 12 : 0;
  payload.passStep = static_cast<uint16_t>(mp | ms);
  payload.flags = static_cast<uint8_t>(
      (extra->flags & 1) | (d.mbnrApplied != 0 ? processed_flags::kMbnrApplied : 0) |
      ((extra->flags & 4) == 0 ? processed_flags::kNotRequestBit2 : 0) |
      (extra->flowKind & 7) << processed_flags::kKindShift);
  if (sMetaData* m = EntryMeta(entry)) {
    if (d.ltmUsed == 0 || d.ltmLatest == nullptr ||
        d.ltmLatest->Size() < sizeof(sLTMMetaDataBuffer)) {
      m->algoControl.ltmGain = 1.0f;
    } else {
      m->algoControl.ltmGain = d.ltmLatest->Data<const sLTMMetaDataBuffer>()->curveGain;
    }
  }
  FillHITHInfo(d.channel, &payload);
  uint8_t enables = 0;
  for (unsigned i = 0; i < 6; ++i) {
    enables |= static_cast<uint8_t>((d.decimationEnables[2 + i] != 0 ? 1 : 0) << i);
  }
  payload.statsEnables = enables;
  auto* outgoing = static_cast<sEntry*>(entryPool_->Get());
  if (outgoing == nullptr) {
    for (unsigned block = 0; block < kStatBlocks; ++block) {
      if (list[count + block] != nullptr) {
        list[count + block]->Release();
      }
    }
    return nullptr;
  }
  *outgoing = {.kind = vrm::eCListMsgCmdType::kBufferReference,
               .value = entry->value,
               .length = sizeof(payload),
               .bufferCount = count + 2};
  // The outgoing entry holds references of its own; the request keeps its until it is freed.
  for (uint64_t i = 0; i < count + 2; ++i) {
    outgoing->buffers[i] = list[i];
    if (i < count && list[i] != nullptr) {
      list[i]->Retain();
    }
  }
  std::memcpy(outgoing->Payload(), &payload, sizeof(payload));
  return outgoing;
}

void CAlgoControl::OutputAction(sAlgoControlChDescr& d) {
  const uint64_t ch = d.channel;
  sEntry* entry = d.curEntry;
  sMetaData* m = EntryMeta(entry);
  const uint32_t passes = PassCountOf(d.mpMode);
  const uint32_t steps = StepCountOf(d.msMode);
  const bool lastStep = d.multiStepActive == 0 || d.stepId + 1 == steps;
  const bool last = lastStep && (d.multiPassActive == 0 || d.passId + 1u == passes);
  if (entry == nullptr) {
    d.ispReq = nullptr;
    d.ispReqId = UINT32_MAX;
    return;
  }
  const auto* extra = static_cast<const sFrameExtraInfo*>(entry->Payload());
  const bool still = extra->flowKind == kAlgoControlFlowStill;
  if (still && d.stillFlow != nullptr) {
    SendReqToStillFlow(ch, entry);
  } else {
    SendReqToFlow(ch, entry);
  }
  sEntry* outgoing = OutgoingBuild(d, entry);
  if (outgoing == nullptr) {
    // No entry to keep the frame in: it goes out untracked, and its statistics return the request.
    VRM_ERROR("ch=%ld no entry for the outgoing frame\n", static_cast<long>(ch));
  } else {
    Deliver(d, outgoing, last);
  }
  const bool multiPass = d.multiPassActive != 0;
  // The last bracket of a bracketed still ends the host's bracketing table; a multi-pass bracket
  // keeps its entry for every pass.
  const bool lastBracket = last && still && m != nullptr && d.bracketingTuning.bracketCount != 0 &&
                           IsBracketed(*m) &&
                           m->algoControl.bracketIndex + 1u == d.bracketingTuning.bracketCount;
  if (last) {
    if (multiPass) {
      d.heldStillEntry = nullptr;
    }
    if (d.heldVideoEntry == entry) {
      d.heldVideoEntry = nullptr;
    }
    if (d.heldStillEntry == entry) {
      d.heldStillEntry = nullptr;
    }
    if (m != nullptr && still && d.groupMember != 0 && m->history.enqueueCount >= 3 &&
        MultiCameraBits(*m)) {
      stillDoneMask_ |= 1u << ch;
      if (stillDoneMask_ == expectedStillMask_) {
        stillDoneMask_ = 0;
        lastSyncStillChannel_ = 255;
      }
    }
    BuffRefFree(entry);
    m = nullptr;
    if (multiPass) {
      MultiPassInfoInit(d, 0, UINT32_MAX, false, false, UINT32_MAX);
    }
  } else {
    AdvancePass(d, m, last, lastStep);
  }
  const bool stepPosted = StepAdvance(d, m, last, lastStep);
  d.curEntry = nullptr;
  d.ispReq = nullptr;
  d.ispReqId = UINT32_MAX;
  d.prevStillFrame = d.stillFrame;
  if (lastBracket) {
    d.bracketingTuning.bracketCount = 0;
  }
  bool passPosted = false;
  if (!stepPosted && !last && d.multiPassActive != 0) {
    const uint32_t cell = d.mpMode < kMultiPassModes && d.passId < kMultiPassModes
                              ? d.mpDataDependency[d.mpMode][d.passId]
                              : 0;
    if (cell == 0 || d.dataExp == d.dataAct) {
      ChannelEvent(ch, CALGOCONTROL_CHEV_NEXT_PASS);
      passPosted = true;
    }
  }
  if (!stepPosted && !passPosted && d.inQ->Count() != 0) {
    TaskSignal();
  }
}

void CAlgoControl::Deliver(sAlgoControlChDescr& d, sEntry* outgoing, bool last) {
  const sMetaData* m = EntryMeta(outgoing);
  const auto& processed = Processed(outgoing);
  const bool still = (processed.flags >> processed_flags::kKindShift & 7) == kAlgoControlFlowStill;
  if (!last || d.orderSync == 0 || m == nullptr || m->algo.outsideOrdering != 0) {
    OutputBufferToFlow(d.channel, outgoing);
    return;
  }
  vrm::CFifo* fifo = orderFifo_[still ? 1 : 0];
  vrm::CMsgQueue* q = outGoingQ_[still ? 1 : 0];
  void* head = nullptr;
  if (fifo->PeekByIndex(0, &head) != 0) {
    // Nothing recorded to wait for (the ordering began after the request came): deliver now.
    OutputBufferToFlow(d.channel, outgoing);
    return;
  }
  const uint64_t code = reinterpret_cast<uintptr_t>(head) >> 24 & 0xFF;
  if (code == m->channel) {
    fifo->Get(&head);
    OutputBufferToFlow(d.channel, outgoing);
    if (q->Count() != 0) {
      fifo->Get(&head);
      sEntry* waiting = q->GetBuffRef();
      const sMetaData* wm = EntryMeta(waiting);
      OutputBufferToFlow(wm != nullptr && wm->channel < channelCount_ ? wm->channel : d.channel,
                         waiting);
    }
    return;
  }
  if (q->Put(outgoing) != 0) {
    VRM_ERROR("ch=%ld outgoing queue is full: the frame leaves out of order\n",
              static_cast<long>(d.channel));
    OutputBufferToFlow(d.channel, outgoing);
  }
}

void CAlgoControl::OutputBufferToFlow(uint64_t channel, sEntry* outgoing) {
  if (outgoing == nullptr || channel >= channelCount_) {
    return;
  }
  sAlgoControlChDescr& d = descriptors_[channel];
  const bool still =
      (Processed(outgoing).flags >> processed_flags::kKindShift & 7) == kAlgoControlFlowStill;
  if (still && d.stillFlow != nullptr) {
    SendFrameBufferToStillFlow(channel, outgoing);
  } else {
    SendFrameBufferToFlow(channel, outgoing);
  }
  if (d.sentQ->Count() < queueDepth_ && d.sentQ->Put(outgoing) == 0) {
    // kept until its statistics come back
  } else {
    VRM_ERROR("queue is full, size %zu", static_cast<size_t>(d.sentQ->Count()));
    // Its statistics will still return the engine request; the entry itself goes now.
    BuffRefFree(outgoing);
  }
  if (still) {
    ++d.stillFramesSent;
  } else {
    ++d.videoFramesSent;
  }
}

void CAlgoControl::SendFrameBufferToFlow(uint64_t channel, sEntry* outgoing) {
  FrameMessagePost(channel, outgoing, false);
}

void CAlgoControl::SendFrameBufferToStillFlow(uint64_t channel, sEntry* outgoing) {
  FrameMessagePost(channel, outgoing, true);
  if (outgoing != nullptr && outgoing->bufferCount > 0 && outgoing->buffers[0] != nullptr) {
    outgoing->buffers[0]->Release();
    outgoing->buffers[0] = nullptr;
  }
}

void CAlgoControl::FrameMessagePost(uint64_t channel, sEntry* outgoing, bool still) {
  if (outgoing == nullptr || channel >= channelCount_) {
    return;
  }
  sAlgoControlChDescr& d = descriptors_[channel];
  const sMetaData* m = EntryMeta(outgoing);
  const auto& processed = Processed(outgoing);
  const uint32_t mpMode = processed.passStep & 0xF;
  const uint32_t pass = processed.passStep >> 4 & 0xF;
  const uint32_t msMode = processed.passStep >> 8 & 0xF;
  const uint32_t step = processed.passStep >> 12 & 0xF;
  const uint8_t kind = processed.flags >> processed_flags::kKindShift & 7;
  const bool hr = m != nullptr && m->algo.hrOn != 0;
  vrm::CBuffer* list[kFlowFrameBuffers] = {};
  list[kFlowBufferImage] = !still && msMode == kMultiStepHold && step == 1
                               ? SlotOf(outgoing, kRequestSlotAlternateImage)
                               : SlotOf(outgoing, kRequestSlotImage);
  list[kFlowBufferMetadata] = SlotOf(outgoing, kRequestSlotMetadata);
  list[kFlowBufferParameters] = SlotOf(outgoing, kRequestSlotParameters);
  if (m != nullptr && IsReprocess(*m)) {
    list[kFlowBufferReprocessSource] = SlotOf(outgoing, kRequestSlotReprocessSource);
  }
  if (hr) {
    list[kFlowBufferHrCompanionA] = SlotOf(outgoing, kRequestSlotHrA);
    list[kFlowBufferHrCompanionB] = SlotOf(outgoing, kRequestSlotHrB);
  }
  if (still) {
    list[kFlowBufferStillCompanion] = SlotOf(outgoing, kRequestSlotStillCompanion);
  }
  list[kFlowBufferCompanion] = SlotOf(outgoing, kRequestSlotCompanion);
  sAlgoControlFlowFrame payload = {};
  payload.frameNumber = m != nullptr ? m->frameCount : 0;
  payload.processedWord2 = processed.requestWord1;
  payload.passIndex = still ? static_cast<uint8_t>(pass) : 0;
  payload.stepIndex = static_cast<uint8_t>(step);
  const bool outside = m != nullptr && m->algo.outsideOrdering != 0;
  if (!still) {
    payload.orderingGroup = outside ? 1 : (m != nullptr ? OrderingGroup(*m) : 0);
  } else {
    const CSystemConfigurator* configurator = CSystemConfigurator::instance;
    const bool frontPair = (channel == 2 || channel == 3) && configurator != nullptr &&
                           configurator->SysConfigGet()->frontPairSync != 0 && !outside;
    payload.orderingGroup = frontPair && m != nullptr ? OrderingGroup(*m) : 1;
  }
  payload.requestKind = kind;
  uint8_t flags =
      (processed.flags & processed_flags::kRequestBit0) != 0 ? flow_frame_flags::kRequestBit0 : 0;
  if ((processed.flags & processed_flags::kMbnrApplied) != 0) {
    flags |= flow_frame_flags::kMbnrApplied;
  }
  const bool endsSequence = (msMode == kMultiStepHR && step == 1) ||
                            (msMode == kMultiStepPyramid && step == 2) ||
                            (msMode == kMultiStepTileGDC && step == 0);
  if (still ? hr : endsSequence) {
    flags |= flow_frame_flags::kStepOrHr;
  }
  payload.flags = flags;
  const vrm::vrmMsg message =
      vrm::vrmMsg::Buffers(list, &payload, sizeof(payload), flowMessages_++);
  const uint64_t pin =
      OutputPinIndexGet(channel, still ? CALGOCONTROL_OUTPUT_FLOW_STILL : CALGOCONTROL_OUTPUT_FLOW);
  vrm::CPipe* pipe = Output(pin);
  if (pipe == nullptr || CIOObject::Deliver(pin, message, vrm::kNoWait) != 0) {
    VRM_ERROR("%s CAlgoControl to CFLow pipe full\n", Name());
    if (kind == kAlgoControlFlowStill) {
      stillInQ_ = stillInQ_ != 0 ? stillInQ_ - 1 : 0;
    }
  } else if (!flowAckSemaphore_.Wait(kFlowAckTimeout)) {
    // A flow that never answers must not stop every channel of this task; the frame counts as
    // taken, and its statistics or the stop close it.
    VRM_ERROR("ch=%ld the flow did not take frame %d in time\n", static_cast<long>(channel),
              payload.frameNumber);
  }
  const bool frameEnds = pass + 1 == PassCountOf(mpMode) && step + 1 == StepCountOf(msMode);
  if (frameEnds && m != nullptr && ChInSync(*m) != 0) {
    (still ? d.lastStillSyncTag : d.lastVideoSyncTag) = SyncTag(*m);
  }
}

void CAlgoControl::FlushSentQueue(uint64_t channel) {
  if (channel >= channelCount_) {
    return;
  }
  sAlgoControlChDescr& d = descriptors_[channel];
  while (sEntry* entry = d.sentQ->GetBuffRef()) {
    ReturnIspClientReq(channel, Processed(entry).requestId);
    BuffRefFree(entry);
  }
  DrainStatPipe(channel, CALGOCONTROL_INPUT_STAT);
}

}  // namespace irisk
