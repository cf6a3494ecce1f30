// The flow base's life, its channel records, the routing of its inputs, the readiness rule and
// the engine's completion path.

#include "irisk/flow/CFlowBase.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/records/frame_metadata.h"
#include "irisk/records/job_tag.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {

namespace {

// Frame references, still entries, jobs and sync buffers each get their own pool of this depth. A
// two-channel flow therefore has 20 of each, shared by its channels rather than split between
// them.
constexpr uint32_t kPoolDepth = 10;  // elements of each pool per channel
// Larger than kPoolDepth, so the sync buffers run out before the FIFO fills: with two channels, 20
// buffers against room for 24.
constexpr uint32_t kSyncFifoDepth = 12;
constexpr uint32_t kQueueDepth = 10;
// A starting value only. ChannelStarted sets it, and the metadata of frame 0 may replace it in
// DropWindowCheck.
constexpr uint32_t kFirstCountedSeq = 30;
constexpr uint32_t kDropWindow = 256;
constexpr uint32_t kDecimationSlotPreview = 17;
constexpr uint32_t kLateTagsPerChannel = 8;

}  // namespace

// Each run of transitions belongs to the state above it. A running channel has two ways to stop:
// Stop goes straight back to SETUP, while StopPending waits in STOPPING until the last job is done
// or the wait times out. Stop in SETUP leads to SETUP again, so a repeated stop is accepted. OFF
// is reached from STARTED alone, so a set-up channel needs Exit before Stopped.
const vrm::sCFSMElem CFlowBase::mFSMDefinition[] = {
    vrm::FSMBegin("FSMCh"),
    vrm::FSMState(kFlowChOff, "OFF"),
    vrm::FSMTransition(kFlowEvStarted, kFlowChStarted),
    vrm::FSMState(kFlowChStarted, "STARTED"),
    vrm::FSMTransition(kFlowEvSetup, kFlowChSetUp),
    vrm::FSMTransition(kFlowEvStopped, kFlowChOff),
    vrm::FSMState(kFlowChSetUp, "SETUP"),
    vrm::FSMTransition(kFlowEvStart, kFlowChRunning),
    vrm::FSMTransition(kFlowEvExit, kFlowChStarted),
    vrm::FSMTransition(kFlowEvStop, kFlowChSetUp),
    vrm::FSMState(kFlowChRunning, "RUNNING"),
    vrm::FSMTransition(kFlowEvStopPending, kFlowChStopping),
    vrm::FSMTransition(kFlowEvStop, kFlowChSetUp),
    vrm::FSMState(kFlowChStopping, "STOPPING"),
    vrm::FSMTransition(kFlowEvLastJobDone, kFlowChSetUp),
    vrm::FSMTransition(kFlowEvStopTimedOut, kFlowChSetUp),
    vrm::FSMEnd(),
};

// A null buffer or a fifth one is ignored and no reference is taken, so a caller that must know
// whether the buffer went in has to compare `count`. The reference taken here is given back by
// ReleaseAll.
void sSyncBuffer::Attach(vrm::CBuffer* buffer) {
  if (buffer == nullptr || count >= kBuffers) {
    return;
  }
  buffer->Retain();
  buffers[count++] = buffer;
  // Only an empty record becomes filling; one already marked dropped or complete keeps its state
  // when a buffer is added.
  if (state == kEmpty) {
    state = kFilling;
  }
}

// Slots are cleared and `count` goes to zero, so a second call releases nothing. `state` is left
// alone and remains the caller's to change.
void sSyncBuffer::ReleaseAll() {
  for (uint32_t n = 0; n < count; ++n) {
    if (buffers[n] != nullptr) {
      buffers[n]->Release();
      buffers[n] = nullptr;
    }
  }
  count = 0;
}

// The flow takes its index from the running count, so the first flow is 0 and the second is 1.
// IspEngineCallback compares this index with the one in a job's tag, which makes it part of how
// completions find their flow.
CFlowBase::CFlowBase(const char* name, vrm::CObject* parent, int priority, uint64_t inChannels,
                     uint64_t outChannels, uint64_t inputsPerChannel, uint64_t outputsPerChannel,
                     uint64_t poolsPerChannel, uint64_t signals)
    : CMultiFilter(name, parent, priority, inChannels, outChannels, 1, 1, inputsPerChannel,
                   outputsPerChannel, poolsPerChannel),
      channels_(inChannels),
      channelCount_(inChannels),
      flowIndex_(msFlowCnt++),
      lateTags_(kLateTagsPerChannel * inChannels) {
  const int count = static_cast<int>(kPoolDepth * inChannels);
  jobPool_ = new vrm::CPool(count, sizeof(sIspJob), alignof(sIspJob));
  requestPool_ = new vrm::CPool(count, sizeof(sFrameRequest), alignof(sFrameRequest));
  stillPool_ = new vrm::CPool(count, sizeof(sFrameRequest), alignof(sFrameRequest));
  syncPool_ = new vrm::CPool(count, sizeof(sSyncBuffer), alignof(sSyncBuffer));
  syncFifo_ = new vrm::CFifo(kSyncFifoDepth * inChannels);
  stillQ_ = new vrm::CFifo(kQueueDepth);
  for (int& level : subLevel_) {
    level = DbgLevel();
  }
  // Applies until DbgLevelSet is called, which gives the drop-report level the same value as the
  // sub-levels.
  dropReportLevel_ = static_cast<uint16_t>(flowIndex_ == 0 ? DbgLevel() : 200);
  // The wake-up signal, with its unit of the signal budget; the subclass hands it to the task it
  // spawns, which returns both when it ends.
  VRM_ASSERT_TEXT(signals >= 1, "a flow has its wake-up signal");
  wakeUp_ = vrm::SignalAcquire();
  ShowCmdSendWarnMsg(false);
}

CFlowBase::~CFlowBase() {
  --msFlowCnt;
  // Queued entries still hold buffer references and belong to pools deleted below. Both queues
  // must therefore be drained, buffers first and then the record, before any pool goes.
  if (syncFifo_ != nullptr) {
    while (syncFifo_->Count() != 0) {
      auto* sync = static_cast<sSyncBuffer*>(syncFifo_->Get());
      sync->ReleaseAll();
      syncPool_->Return(sync);
    }
  }
  while (stillQ_ != nullptr && stillQ_->Count() != 0) {
    auto* entry = static_cast<sFrameRequest*>(stillQ_->Get());
    RequestBuffersRelease(entry);
    stillPool_->Return(entry);
  }
  delete syncFifo_;
  delete stillQ_;
  delete jobPool_;
  delete requestPool_;
  delete stillPool_;
  delete syncPool_;
}

int CFlowBase::DbgLevelSet(int level) {
  for (int& sub : subLevel_) {
    sub = level;
  }
  dropReportLevel_ = static_cast<uint16_t>(level);
  return CMultiFilter::DbgLevelSet(level);
}

// -1 stands for a channel out of range or without a record, which keeps it distinct from OFF,
// whose value is 0.
int CFlowBase::ChannelState(uint64_t channel) const {
  return channel < channelCount_ && channels_[channel] != nullptr
             ? vrm::CFSM::Get(channels_[channel]->fsm)
             : -1;
}

// The record stays the caller's to allocate and free; this only enters it in `channels_` and
// creates its machine and queues. UnInitChannelInfoBase is the counterpart and deletes what is
// created here.
void CFlowBase::InitChannelInfoBase(uint64_t index, sChannelInfoBase* record) {
  channels_[index] = record;
  record->channel = static_cast<uint32_t>(index);
  char name[vrm::CObject::kNameSize];
  vrm::CLogger::snprintInternal(name, sizeof(name), "FSMCh%u", static_cast<unsigned>(index));
  record->fsm = vrm::CFSM::instance->Create(mFSMDefinition, name, this, kFlowChOff, 16);
  VRM_ASSERT_TEXT(record->fsm != nullptr, "the flow's channel machine");
  record->inFrameQ = new vrm::CFifo(kQueueDepth);
  record->ispJobQ = new vrm::CFifo(kQueueDepth);
  record->pplInfoQ = new vrm::CFifo(kQueueDepth);
  record->pplInfoQ2 = new vrm::CFifo(kQueueDepth);
  // Starts empty. Until slots are put in, IsReadyToPrepare refuses a channel that has no frames in
  // flight.
  record->dmaMgrQ = new vrm::CFifo(kQueueDepth);
  record->frameDropped = 0;
  record->jobPendingCnt = 0;
  record->jobDoneCnt = 0;
  record->oppMissed = 0;
  // The limits start at one pass and one step, so a channel with no multi-pass configuration runs
  // each frame once.
  for (uint32_t n = 0; n < kFlowPasses; ++n) {
    record->maxPass[n] = 1;
  }
  for (uint32_t n = 0; n < kFlowStepModes; ++n) {
    record->maxStep[n] = 1;
  }
}

void CFlowBase::UnInitChannelInfoBase(sChannelInfoBase* record) {
  vrm::CFSM::instance->Delete(record->fsm);
  record->fsm = nullptr;
  delete record->inFrameQ;
  delete record->ispJobQ;
  delete record->pplInfoQ;
  delete record->pplInfoQ2;
  delete record->dmaMgrQ;
  record->inFrameQ = record->ispJobQ = record->pplInfoQ = record->pplInfoQ2 = record->dmaMgrQ =
      nullptr;
}

// Needs a valid channel whose record has been initialised, as neither is checked. Started and
// Stopped call it for every channel, so all records must be in place before the filter starts.
void CFlowBase::Post(uint64_t channel, int event) {
  vrm::CFSM::PostCallback(channels_[channel]->fsm, event);
}

void CFlowBase::Started() {
  for (uint64_t ch = 0; ch < channelCount_; ++ch) {
    Post(ch, kFlowEvStarted);
  }
}

void CFlowBase::Stopped() {
  for (uint64_t ch = 0; ch < channelCount_; ++ch) {
    Post(ch, kFlowEvStopped);
  }
}

void CFlowBase::ChannelStarted(uint64_t channel) {
  if (channel < channelCount_) {
    channels_[channel]->frameDropped = 0;
    channels_[channel]->firstCountedSeq = kFirstCountedSeq;
  }
}

namespace {

/// An element of a pool, zeroed; null when all are out.
template <typename Element>
Element* Zeroed(vrm::CPool& pool) {
  auto* element = static_cast<Element*>(pool.Get());
  if (element != nullptr) {
    std::memset(element, 0, sizeof(*element));
  }
  return element;
}

}  // namespace

sFrameRequest* CFlowBase::RequestGet() { return Zeroed<sFrameRequest>(*requestPool_); }

// Gives back the record only. Its buffers must already have been released or handed on, or their
// references are lost with it.
void CFlowBase::RequestReturn(sFrameRequest* request) { requestPool_->Return(request); }

sIspJob* CFlowBase::JobGet() { return Zeroed<sIspJob>(*jobPool_); }

void CFlowBase::JobReturn(sIspJob* job) { jobPool_->Return(job); }

void CFlowBase::RequestBuffersRelease(sFrameRequest* request) {
  for (uint64_t n = 0; n < request->bufferCount; ++n) {
    if (request->buffers[n] != nullptr) {
      request->buffers[n]->Release();
      request->buffers[n] = nullptr;
    }
  }
  request->bufferCount = 0;
}

// Sums over all channels of the flow, not just one; IsReadyToPrepare uses it to tell whether any
// channel still has work that will complete.
uint32_t CFlowBase::DescriptionsQueued() const {
  uint64_t total = 0;
  for (uint64_t ch = 0; ch < channelCount_; ++ch) {
    if (channels_[ch] != nullptr) {
      total += channels_[ch]->pplInfoQ->Count() + channels_[ch]->pplInfoQ2->Count();
    }
  }
  return static_cast<uint32_t>(total);
}

// DropFrame goes first because it needs the request's contents; once returned, the record may be
// handed out again.
bool CFlowBase::DropOldest(sChannelInfoBase& record) {
  auto* oldest = static_cast<sFrameRequest*>(record.inFrameQ->Get());
  if (oldest == nullptr) {
    return false;
  }
  DropFrame(oldest);
  RequestReturn(oldest);
  return true;
}

void CFlowBase::DropWindowCheck(sChannelInfoBase& r, uint32_t frame, uint64_t count,
                                vrm::CBuffer** buffers) {
  // Frame 0 may carry metadata in its second buffer. The size is checked before the data is read
  // as sMetaData, and a shorter buffer leaves the value from ChannelStarted in force.
  if (frame == 0 && count >= 2 && buffers[1] != nullptr &&
      buffers[1]->Size() >= sizeof(sMetaData)) {
    const auto* metadata = buffers[1]->Data<sMetaData>();
    r.firstCountedSeq = metadata->flow.frameRate;
  }
  // Runs at frames 0, 256, 512 and so on. The count is cleared even when the level suppresses the
  // report, so each report covers one window only. If frame 256 never arrives, the count carries
  // on to 512.
  if (frame % kDropWindow == 0 && r.windowDrops != 0) {
    if (dropReportLevel_ >= vrm::kDebugLevelError) {
      VRM_REPORT("FLOW ERR: ", "flow=%d, ch=%ld seq=%d: %d frames dropped over last 256 frames\n",
                 flowIndex_, static_cast<long>(r.channel), r.seqNum, r.windowDrops);
    }
    r.windowDrops = 0;
  }
}

void CFlowBase::BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers,
                                uint64_t length, void* payload) {
  const uint64_t channel = PinChannelGet(pin);
  const uint64_t input = PinNumberGet(pin);
  sFrameExtraInfo extra{};
  // A short payload leaves the remaining fields zero and a long one is cut off at the size of the
  // structure.
  std::memcpy(&extra, payload, std::min<uint64_t>(length, sizeof(extra)));
  // The request's buffer array holds kMaxBuffers entries, and the copies below trust this bound.
  count = std::min<uint64_t>(count, vrm::vrmMsg::kMaxBuffers);
  if (channel >= channelCount_ || channels_[channel] == nullptr ||
      (input != FLOWBASE_INPUT_FRAME && input != FLOWBASE_INPUT_STILL)) {
    CMultiFilter::BufferProcessor(pin, count, buffers, length, payload);
    return;
  }
  if (input == FLOWBASE_INPUT_FRAME) {
    FrameRequestProcess(channel, count, buffers, extra);
    return;
  }
  auto* entry = static_cast<sFrameRequest*>(stillPool_->Get());
  // The pool holds ten entries per channel but the queue takes ten for the whole flow. With two
  // channels the queue can be full while entries remain, so an entry already taken has to go back.
  if (entry == nullptr || stillQ_->Count() >= stillQ_->Capacity()) {
    if (entry != nullptr) {
      stillPool_->Return(entry);
    }
    VRM_REPORT("FLOW ERR: ", "flow=%d, ch=%ld still input queue is full, frame=%d dropped\n",
               flowIndex_, static_cast<long>(channel), extra.frameNumber);
    CMultiFilter::BufferProcessor(pin, count, buffers, length, payload);
    return;
  }
  std::memset(entry, 0, sizeof(*entry));
  entry->channel = static_cast<uint32_t>(channel);
  entry->bufferCount = count;
  std::memcpy(entry->buffers, buffers, count * sizeof(vrm::CBuffer*));
  entry->extra = extra;
  stillQ_->Put(entry);
  CheckSyncBufferQ();
}

void CFlowBase::FrameRequestProcess(uint64_t channel, uint64_t count, vrm::CBuffer** buffers,
                                    const sFrameExtraInfo& extra) {
  sChannelInfoBase& r = *channels_[channel];
  DropWindowCheck(r, extra.frameNumber, count, buffers);
  // From here the request owns the buffers. Without a request there is no owner, so they are
  // released on the spot.
  sFrameRequest* request = RequestGet();
  if (request == nullptr) {
    // Every reference is out (ten per channel): the request cannot be held.
    VRM_REPORT("FLOW ERR: ", "flow=%d, ch=%ld no frame-request reference, drop frame=%d\n",
               flowIndex_, static_cast<long>(channel), extra.frameNumber);
    for (uint64_t n = 0; n < count; ++n) {
      if (buffers[n] != nullptr) {
        buffers[n]->Release();
      }
    }
  } else {
    std::memcpy(request->words, &extra, sizeof(request->words));
    request->channel = static_cast<uint32_t>(channel);
    uint8_t flags = extra.flowKind == kAlgoControlFlowStill ? frame_request_flags::kKind2 : 0;
    if ((extra.flags & extra_info_flags::kNoRawInputOnOutput0) != 0) {
      flags |= frame_request_flags::kNoRawInput;
    }
    if ((extra.flags & extra_info_flags::kMultiScale) != 0) {
      flags |= frame_request_flags::kMultiScale;
    }
    if ((extra.flags & extra_info_flags::kWaitForEarlierJobs) != 0) {
      flags |= frame_request_flags::kWait;
    }
    request->flags = flags;
    request->bufferCount = count;
    std::memcpy(request->buffers, buffers, count * sizeof(vrm::CBuffer*));
    request->extra = extra;
    request->description = GetPplInfo(&extra, channel);
    if (request->description == nullptr) {
      VRM_REPORT("FLOW ERR: ", "flow=%d, ch=%ld no pipeline description, drop frame=%d\n",
                 flowIndex_, static_cast<long>(channel), extra.frameNumber);
      DropFrame(request);
      RequestReturn(request);
    } else {
      // Counts frames rather than requests: a frame sent as three passes adds one, with its last
      // pass. Earlier passes can thus be queued while the count is still zero, a case
      // IsReadyToPrepare treats separately.
      r.framesInFlight += IsLastPass(request->description) ? 1 : 0;
      r.inFrameQ->Put(request);
      // Preparation is tried at once, so with resources free the request need not wait for a
      // wake-up. A result of 3 is counted as a missed opportunity.
      if (PrepareIspEngJob(channel) == 3) {
        ++r.oppMissed;
      }
      // Checked after the attempt above, which may have made room. If the tenth request is still
      // queued, the oldest is dropped to leave nine, so the next Put finds a place and newer
      // frames win over stale ones.
      if (r.inFrameQ->Count() >= kQueueDepth) {
        const auto* oldest = static_cast<const sFrameRequest*>(r.inFrameQ->PeekByIndex(0));
        if (DbgLevel() >= vrm::kDebugLevelError) {
          VRM_REPORT("FLOW ERR: ",
                     "flow=%d, ch=%d inputFrameBufQ is full (%d,%d), drop frame=%d (%d) %d %d\n",
                     flowIndex_, static_cast<int>(channel), r.framesInFlight,
                     static_cast<int>(kQueueDepth + r.pplInfoQ->Count() + r.pplInfoQ2->Count()),
                     oldest->extra.frameNumber, r.frameDropped, r.jobPendingCnt,
                     DescriptionsQueued());
        }
        DropOldest(r);
      }
    }
  }
  // Algorithm control waits for this before it sends the channel's next frame.
  if (r.frameRequestSemaphore != 0) {
    // Reached on the drop paths too; otherwise one dropped frame would leave algorithm control
    // waiting.
    vrm::os::SemaphoreSignal(r.frameRequestSemaphore);
  }
}

int CFlowBase::SignalProcessor(vrm::Semaphore signal) {
  if (signal != wakeUp_) {
    return ExtraSignalProcessor(signal);
  }
  // Goes first because a late completion can free a slot that the preparations below may use.
  LateCompletionsRun();
  // The channel that sent the latest frame is served last.
  for (uint64_t ch = 0; ch < channelCount_; ++ch) {
    // With three channels and channel 1 the latest sender, the order is 0, 2, 1. This keeps one
    // busy channel from taking the free resources each time.
    if (ch != lastOutputChannel_ && channels_[ch] != nullptr && channels_[ch]->inFrameQ->Count()) {
      PrepareIspEngJob(ch);
    }
  }
  if (lastOutputChannel_ < channelCount_ && channels_[lastOutputChannel_] != nullptr &&
      channels_[lastOutputChannel_]->inFrameQ->Count() != 0) {
    PrepareIspEngJob(lastOutputChannel_);
  }
  return 0;
}

int CFlowBase::ExtraSignalProcessor(vrm::Semaphore signal) {
  if (DbgLevel() >= vrm::kDebugLevelError) {
    VRM_REPORT("FLOW ERR: ", "unsupported signal=%d\n", static_cast<int>(signal));
  }
  return 0;
}

void CFlowBase::QueueSignal() { vrm::os::SemaphoreSignal(wakeUp_); }

// Not a pure test: it may drop the oldest request, so call it only when about to prepare a job,
// and on the flow's task.
bool CFlowBase::IsReadyToPrepare(sChannelInfoBase& r) {
  if (vrm::CFSM::Get(r.fsm) != kFlowChRunning || r.inFrameQ->Count() == 0) {
    return false;
  }
  // Only passes that are not the last of their frame are queued. They may run whenever a
  // DMA-manager slot is free, and the limits below do not apply.
  if (r.framesInFlight == 0) {
    return r.dmaMgrQ->Count() != 0;
  }
  if (r.framesInFlight > r.framesInFlightLimit) {
    DropOldest(r);
    return true;
  }
  // Requests and descriptions count together. With a limit of 4, two requests and one description
  // pass; three requests and one description do not.
  if (r.inFrameQ->Count() + r.pplInfoQ->Count() + r.pplInfoQ2->Count() < r.queueLimit) {
    return true;
  }
  // Over the limit, a request is dropped only if no channel has a description queued. While one is
  // queued, its completion can still relieve the backlog, so nothing is thrown away.
  if (DescriptionsQueued() == 0) {
    DropOldest(r);
  }
  return true;
}

// Without a decimation service no frame is held back.
bool CFlowBase::ShouldOutputPreivewStrm(uint64_t channel, uint32_t frame, float rate) const {
  CPipelineDecimationService* service = CPipelineDecimationService::instance;
  if (service == nullptr) {
    return true;
  }
  int unused = 0;
  return service->IsSlotReadyToRun(kDecimationSlotPreview, static_cast<uint32_t>(channel), frame,
                                   rate, unused, 1.0f);
}

bool CFlowBase::OutputBound(uint64_t channel, uint32_t output) const {
  return Output(OutputIndexGet(channel, 0, output)) != nullptr;
}

vrm::CBufferPool* CFlowBase::ChannelPool(uint64_t channel, uint32_t pool) const {
  return Pool(PoolIndexGet(channel, 0, pool));
}

bool CFlowBase::PostOutput(uint64_t channel, uint32_t output,
                           std::span<vrm::CBuffer* const> buffers, const void* payload,
                           size_t length) {
  vrm::CPipe* pipe = Output(OutputIndexGet(channel, 0, output));
  if (pipe == nullptr) {
    return false;
  }
  // The message number is used up even if the post is then refused, so a lost message shows as a
  // gap in the numbers. An unbound output returns earlier and uses none.
  const vrm::vrmMsg message = vrm::vrmMsg::Buffers(buffers, payload, length, deliveredMessages_++);
  if (pipe->Post(message, vrm::kNoWait) != 0) {
    VRM_WARNING_AT(subLevel_[1], "flow=%d, ch=%ld output %u is full; the message is lost\n",
                   flowIndex_, static_cast<long>(channel), output);
    return false;
  }
  return true;
}

int CFlowBase::IspEngineCallback(void* context, uint32_t /*status*/,
                                 eHemrikInterruptSource /*source*/, uint32_t /*requestIndex*/,
                                 uint32_t tag) {
  auto* flow = static_cast<CFlowBase*>(context);
  // The tag alone decides whether the completion is this flow's. No job state is touched here,
  // because that belongs to the flow's task.
  if (job_tag::kFlow.Get(tag) != flow->flowIndex_) {
    return 1;
  }
  flow->SendIspEngJobDoneAck(tag);
  return 0;
}

int CFlowBase::SendIspEngJobDoneAck(uint32_t tag) {
  const uint64_t channel = job_tag::kChannel.Get(tag);
  // Matches the command payload layout: channel, reserved word, then the command's own data.
  struct {
    uint64_t channel;
    uint64_t reserved;
    uint32_t tag;
  } arguments = {channel, 0, tag};
  vrm::CPipe* pipe =
      channel < inChannels_ ? Input(PinIndexGet(channel, 0, FLOWBASE_INPUT_JOB_DONE)) : nullptr;
  // Must not wait, since the engine's callback comes through here. A missing pipe is treated like
  // a full one.
  const int status =
      pipe != nullptr
          ? pipe->Post(vrm::vrmMsg::Command(kFlowCmdJobDone, &arguments, sizeof(arguments)),
                       vrm::kNoWait)
          : -1;
  if (status == 0) {
    return 0;
  }
  if (DbgLevel() >= vrm::kDebugLevelError) {
    VRM_REPORT("FLOW ERR: ", "IspEngine Job Ack queue is overflowed for ch=%d\n",
               static_cast<int>(channel));
  }
  // A lost completion would keep its job pending and its slot out for good: keep the tag for
  // the task, which the wake-up signal sends to it.
  bool kept = false;
  {
    // The caller and the flow's task both change the tag list, so the count and the entry must
    // change together.
    vrm::CScopedLock hold(lateLock_);
    if (lateCount_ < lateTags_.size()) {
      lateTags_[lateCount_++] = tag;
      kept = true;
    }
  }
  if (!kept) {
    VRM_REPORT("FLOW ERR: ", "flow=%d a completion of job %#x is lost\n", flowIndex_, tag);
    return status;
  }
  // Signalled after the lock is released, with the tag already stored, so the woken task finds it.
  // Zero is returned because the completion is delayed, not lost.
  vrm::os::SemaphoreSignal(wakeUp_);
  return 0;
}

bool CFlowBase::LateCompletionsRun() {
  uint32_t tags[64];
  uint64_t count = 0;
  {
    // Tags are copied out under the lock and run after it, so SendIspEngJobDoneAck can store
    // further tags while jobs complete. With 70 waiting, 64 are taken, the other six move to the
    // front and `lateCount_` becomes 6.
    vrm::CScopedLock hold(lateLock_);
    count = std::min<uint64_t>(lateCount_, std::size(tags));
    std::copy_n(lateTags_.data(), count, tags);
    std::copy(lateTags_.data() + count, lateTags_.data() + lateCount_, lateTags_.data());
    lateCount_ -= count;
  }
  for (uint64_t n = 0; n < count; ++n) {
    ProcessIspEngJobDone(tags[n]);
  }
  return count != 0;
}

void CFlowBase::Info() const {
  CMultiFilter::Info();
  for (uint64_t ch = 0; ch < channelCount_; ++ch) {
    const sChannelInfoBase* r = channels_[ch];
    // Channels without a record are skipped, so this can be called before all of them are set up.
    if (r == nullptr) {
      continue;
    }
    vrm::CLogger::Print(
        "flow=%d,ch=%d,inFrameQSize=%d,ispJobQSize=%d,pplInfoQSize=%d, dmaMgrQSize=%d\n",
        flowIndex_, static_cast<int>(ch), static_cast<int>(r->inFrameQ->Count()),
        static_cast<int>(r->ispJobQ->Count()), static_cast<int>(r->pplInfoQ->Count()),
        static_cast<int>(r->dmaMgrQ->Count()));
    vrm::CLogger::Print("seqNum=%d, jobDoneCnt=%d, jobPendingCnt=%d, frameDropped=%d\n", r->seqNum,
                        r->jobDoneCnt, r->jobPendingCnt, r->frameDropped);
    vrm::CFSM::Log(r->fsm, nullptr);
  }
}

}  // namespace irisk
