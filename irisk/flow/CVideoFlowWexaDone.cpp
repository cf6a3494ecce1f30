// The end of an engine run: matching a completion to its description, starting the sub-jobs that
// waited, delivering the frame and the algorithm data, and releasing what the run held. Also the
// drop of a frame request and the register dump.

#include <cstring>
#include <utility>

#include "base/port.h"
#include "irisk/bases/CDebugUtility.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/flow/CVideoFlowWexa.h"
#include "irisk/records/alg_data_payload.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/job_tag.h"
#include "irisk/services/COverlayService.h"
#include "irisk/services/CROIService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"
#include PORT_HEADER(base, bus.h)

namespace irisk {

namespace {

constexpr uint64_t kBankZero = 0x2'2B80'0000;
constexpr uint32_t kRegisterWords = 152919;
constexpr uint32_t kDirectWords = 256;
constexpr uint8_t kPartnerDropped = 1 << 0;  // `droppedPartner` bit 0: a later step was dropped
constexpr uint8_t kRunRefused = 1 << 1;      // `droppedPartner` bit 1: the engine refused a sub-job

void Decrement(uint32_t& count) { count = count != 0 ? count - 1 : 0; }

void Drop(vrm::CBuffer*& buffer) {
  if (buffer != nullptr) {
    buffer->Release();
    buffer = nullptr;
  }
}

/// The main output message's payload.
struct sFrameOut {
  uint32_t frameNumber;
  uint16_t width;
  uint16_t height;
};

}  // namespace

const sMetaData* CVideoFlowWexa::MetadataOf(const sFrameRequest& request) {
  vrm::CBuffer* buffer = request.Buffer(1);
  return buffer != nullptr && buffer->Size() >= sizeof(sMetaData) ? buffer->Data<sMetaData>()
                                                                  : nullptr;
}

CVideoFlowWexa::sPpl* CVideoFlowWexa::FindDescription(sChannelInfoWexa& c, uint32_t tag) {
  // A sub-job's tag can equal a later step's own tag: match the oldest sub-job not yet done.
  for (uint64_t n = 0; n < c.pplInfoQ->Count(); ++n) {
    auto* d = static_cast<sPpl*>(c.pplInfoQ->PeekByIndex(n));
    for (uint32_t k = 0; k < d->subJobCount; ++k) {
      if (d->subJobs[k].tag == tag && d->subJobs[k].done == 0) {
        d->subJobs[k].done = 1;
        return d;
      }
    }
  }
  return nullptr;
}

int CVideoFlowWexa::ProcessIspEngJobDone(uint32_t tag) {
  const uint64_t channel = job_tag::kChannel.Get(tag);
  if (channel >= channelCount_) {
    return 0;
  }
  sChannelInfoWexa& c = Ch(channel);
  if (sPpl* d = FindDescription(c, tag)) {
    ++d->subJobsDone;
    if (d->subJobsDone < d->subJobCount) {
      Decrement(c.jobPendingCnt);
      ++c.jobDoneCnt;
      if (c.jobPendingCnt == 0 && c.ispJobQ->Count() != 0) {
        auto* job = static_cast<sIspJob*>(c.ispJobQ->Get());
        StartJob(c, *job, true);
        JobReturn(job);
      }
    }
  }
  while (c.pplInfoQ->Count() != 0) {
    auto* head = static_cast<sPpl*>(c.pplInfoQ->PeekByIndex(0));
    if (head->subJobsDone < head->subJobCount) {
      break;
    }
    c.pplInfoQ->Get();
    Complete(c, head);
  }
  for (uint64_t ch = 0; ch < channelCount_; ++ch) {
    if (channels_[ch]->inFrameQ->Count() != 0) {
      QueueSignal();
      break;
    }
  }
  return 0;
}

void CVideoFlowWexa::Abandon(sChannelInfoWexa& c, sPpl* d) {
  VRM_REPORT("FLOW ERR: ", "ch=%ld frame %d: its buffers are kept, the engine may write them\n",
             static_cast<long>(c.channel),
             d->request != nullptr ? static_cast<int>(d->request->extra.frameNumber) : -1);
  for (uint32_t n = 0; n < d->subJobCount; ++n) {
    c.dmaMgrQ->Put(d->subJobs[n].slot);
  }
  if (d->request != nullptr) {
    RequestReturn(d->request);
  }
  ForgetKept(c, d);
  pplPool_->Return(d);
}

int CVideoFlowWexa::AbandonLateRuns(sChannelInfoWexa& c) {
  const uint64_t limit = uint64_t{IspTimestampFrequency()} * kJobTimeoutMs / 1000;
  const uint64_t now = IspTimeCodeGet();
  int result = 0;
  while (c.pplInfoQ->Count() != 0) {
    auto* head = static_cast<sPpl*>(c.pplInfoQ->PeekByIndex(0));
    if (head->subJobsDone < head->subJobCount) {
      if (now - head->submittedAt <= limit) {
        break;
      }
      if (SubLevel(1) >= vrm::kDebugLevelError) {
        VRM_REPORT("FLOW ERR: ", "No response from ispEngine for ch=%ld!!!\n",
                   static_cast<long>(c.channel));
      }
      c.pplInfoQ->Get();
      DisconnectAll(c, *head);
      // Its sub-jobs that still wait to start never will; those that started are given up.
      uint32_t pending = head->subJobCount - head->subJobsDone;
      for (uint64_t n = c.ispJobQ->Count(); n-- > 0;) {
        auto* job = static_cast<sIspJob*>(c.ispJobQ->Get());
        if (job->tag >= head->tag && job->tag < head->tag + head->subJobCount) {
          JobReturn(job);
          pending = pending != 0 ? pending - 1 : 0;
        } else {
          c.ispJobQ->Put(job);
        }
      }
      c.jobPendingCnt = c.jobPendingCnt > pending ? c.jobPendingCnt - pending : 0;
      // The frame goes the way of a dropped one, so that the consumers still see its number.
      Decrement(c.framesInFlight);
      c.frameDropped += head->lastPass;
      if (head->request != nullptr) {
        AlgDataPost(c.channel, *head, head->request->extra.frameNumber, true);
      }
      Abandon(c, head);
      result = -1;
      // The runs that waited for it may go now.
      if (c.ispJobQ->Count() != 0 && vrm::CFSM::Get(c.fsm) == kFlowChRunning) {
        StartWaitingJobs(c);
      }
      continue;
    }
    c.pplInfoQ->Get();
    Complete(c, head);
  }
  return result;
}

void CVideoFlowWexa::DisconnectAll(sChannelInfoWexa& c, const sPpl& d) {
  for (uint32_t n = 0; n < d.subJobCount; ++n) {
    c.engineClient->DataDestinationConfig(eDataSource{d.subJobs[n].source}, eDataDestination{0},
                                          d.frameIdentifier);
  }
}

void CVideoFlowWexa::Complete(sChannelInfoWexa& c, sPpl* d) {
  const uint64_t ch = c.channel;
  DisconnectAll(c, *d);
  if (c.ispJobQ->Count() != 0 && vrm::CFSM::Get(c.fsm) == kFlowChRunning) {
    StartWaitingJobs(c);
  }
  Decrement(c.jobPendingCnt);
  ++c.jobDoneCnt;
  const bool stopping = vrm::CFSM::Get(c.fsm) == kFlowChStopping;
  const auto lastOfStop = [&] {
    if (stopping && c.jobPendingCnt == 0) {
      while (c.ispJobQ->Count() != 0) {
        JobReturn(static_cast<sIspJob*>(c.ispJobQ->Get()));
      }
      Post(ch, kFlowEvLastJobDone);
    }
  };
  if ((d->droppedPartner & kRunRefused) != 0) {
    // Nothing ran: the frame goes the way of a dropped one.
    Decrement(c.framesInFlight);
    c.frameDropped += d->lastPass;
    AlgDataPost(ch, *d, d->request->extra.frameNumber, true);
    FreePplResource(d, c);
    lastOfStop();
    return;
  }
  if (d->lastPass != 0) {
    OutputFrame(ch, *d);
  } else if (d->multiStepMode == 4 && d->step == 0 && d->pyramidLuma != nullptr &&
             OutputBound(ch, VFLOWWEXA_OUTPUT_PYR)) {
    const sMetaData* m = MetadataOf(*d->request);
    if (m != nullptr && m->flow.fdPyramid != 0) {
      OutputFDPyr(ch, *d);
    }
  }
  if (!stopping) {
    OutputAlgData(ch, *d);
  }
  lastOfStop();
  if (d->lastPass != 0) {
    const uint32_t seqNum = d->seqNum;
    // The kept earlier steps of the frame (step 1 in modes 3 and 5, every step in mode 4) and
    // the kept pass of a multi-pass frame end with its last run.
    const bool second = (d->pass != 0 && d->multiPassMode == 3) || d->multiStepMode == 3 ||
                        d->multiStepMode == 5 || d->multiStepMode == 4;
    FreePplResource(d, c);
    if (second) {
      FreeSecondQueue(c, seqNum);
    }
    return;
  }
  const sMetaData* m = d->request != nullptr ? MetadataOf(*d->request) : nullptr;
  if (d->pass == 0 && d->multiPassMode != 0 && m != nullptr && (m->flow.multiPassKeep & 1) != 0) {
    // Pass 0 keeps its select-1 output for the frame's last pass.
    BufferSwap(c.keptSelect1, nullptr);
    c.keptSelect1 = std::exchange(d->select1Output, nullptr);
    FreePplResource(d, c);
    return;
  }
  const bool keep = (d->step + 1 == c.maxStep[d->multiStepMode] && d->multiPassMode == 3) ||
                    (d->multiStepMode == 5 && d->step == 1) ||
                    (d->multiStepMode == 3 && d->step == 1 && d->droppedPartner == 0);
  if (d->multiStepMode == 4 && (d->droppedPartner & kPartnerDropped) == 0) {
    return;  // kept in the second queue since its preparation
  }
  if (keep) {
    c.pplInfoQ2->Put(d);
  } else {
    FreePplResource(d, c);
  }
}

bool CVideoFlowWexa::Running(const sChannelInfoWexa& c, const sPpl* d) {
  for (uint64_t n = 0; n < c.pplInfoQ->Count(); ++n) {
    if (c.pplInfoQ->PeekByIndex(n) == d) {
      return true;
    }
  }
  return false;
}

void CVideoFlowWexa::ForgetKept(sChannelInfoWexa& c, const sPpl* d) {
  for (uint64_t n = c.pplInfoQ2->Count(); n-- > 0;) {
    auto* e = static_cast<sPpl*>(c.pplInfoQ2->Get());
    if (e != d) {
      c.pplInfoQ2->Put(e);
    }
  }
}

CVideoFlowWexa::sPpl* CVideoFlowWexa::Kept(const sChannelInfoWexa& c, uint32_t seqNum, int step,
                                           const sPpl* not_) {
  for (uint64_t n = 0; n < c.pplInfoQ2->Count(); ++n) {
    auto* e = static_cast<sPpl*>(c.pplInfoQ2->PeekByIndex(n));
    if (e != not_ && e->seqNum == seqNum && (step < 0 || e->step == step)) {
      return e;
    }
  }
  return nullptr;
}

void CVideoFlowWexa::FreeSecondQueue(sChannelInfoWexa& c, uint32_t seqNum) {
  for (uint64_t n = c.pplInfoQ2->Count(); n-- > 0;) {
    auto* e = static_cast<sPpl*>(c.pplInfoQ2->Get());
    // A step still running stays until its own completion frees it.
    if (e->seqNum == seqNum && !Running(c, e)) {
      FreePplResource(e, c);
    } else {
      c.pplInfoQ2->Put(e);
    }
  }
}

void CVideoFlowWexa::TakeKeptMainOutput(const sChannelInfoWexa& c, sPpl& d) {
  // In multi-pass mode 3 the main image is made on a middle pass, which the second queue keeps;
  // the last pass wrote nothing into its own main buffer. The frame goes out with the image, and
  // the unwritten buffer is released with the kept pass.
  if (d.multiPassMode != 3 || (d.outputSelect & 1) != 0) {
    return;
  }
  for (uint64_t n = 0; n < c.pplInfoQ2->Count(); ++n) {
    auto* e = static_cast<sPpl*>(c.pplInfoQ2->PeekByIndex(n));
    if (e != &d && e->seqNum == d.seqNum && (e->outputSelect & 1) != 0 &&
        e->mainOutput != nullptr) {
      std::swap(d.mainOutput, e->mainOutput);
      return;
    }
  }
}

void CVideoFlowWexa::OutputFrame(uint64_t channel, sPpl& d) {
  sChannelInfoWexa& c = Ch(channel);
  Decrement(c.framesInFlight);
  sFrameRequest* request = d.request;
  const sMetaData* m = MetadataOf(*request);
  TakeKeptMainOutput(c, d);
  DrawPreview(channel, d);
  vrm::CBuffer* slots[8] = {};
  if (d.streams[0][0].ToSink()) {
    slots[0] = d.mainOutput;
  }
  slots[1] = request->Buffer(2);
  if (d.streams[0][1].ToSink()) {
    slots[2] = d.secondOutput;
  }
  if (d.streams[2][0].ToSink()) {
    slots[3] = d.colourOutput;
  }
  if ((request->flags & frame_request_flags::kNoRawInput) == 0) {
    slots[4] =
        m != nullptr && m->flow.rawInputSelection == 1 ? request->Buffer(6) : request->Buffer(0);
    // The last step of a pyramid-fusion frame gives back the image that its step 0 read.
    const sPpl* first = d.multiStepMode == 4 ? Kept(c, d.seqNum, 0, &d) : nullptr;
    if (first != nullptr && first->request != nullptr) {
      slots[4] = first->request->Buffer(0);
    }
  }
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (configurator != nullptr && configurator->RawAuxSwitchGet() != 0) {
    if (d.rawAuxOutput != nullptr && DbgLevel() >= vrm::kDebugLevelError) {
      VRM_REPORT("FLOW ERR: ", "bufOutRawAux buffer is not delivered\n");
    }
    if ((request->flags & frame_request_flags::kNoRawInput) == 0) {
      slots[5] = request->Buffer(7);
    }
  } else {
    slots[5] = d.rawAuxOutput;
  }
  // A multi-pass frame's select outputs are those of the pass that the second queue keeps.
  const sPpl* pass = d.multiPassMode == 3 ? Kept(c, d.seqNum, -1, &d) : nullptr;
  const sPpl& selects = pass != nullptr ? *pass : d;
  slots[6] = selects.select4Output != nullptr ? selects.select4Output : selects.select3Output;
  if (d.algData.firstAlgOutput != 0) {
    slots[7] = d.algOutputs[kAlgFirst];
  } else if (m != nullptr && (m->flow.multiPassKeep & 1) != 0 && c.keptSelect1 != nullptr) {
    // The select-1 output that pass 0 kept goes out with the last pass.
    Drop(d.select1Output);
    d.select1Output = std::exchange(c.keptSelect1, nullptr);
    slots[7] = d.select1Output;
  }
  // The pipe takes its own reference to each buffer it carries.
  const sFrameOut payload = {request->extra.frameNumber, d.streams[0][0].width,
                             d.streams[0][0].height};
  const uint32_t now = static_cast<uint32_t>(IspTimeCodeGet());
  if (m != nullptr && flowIndex_ != 0 && DbgLevel() >= vrm::kDebugLevelError) {
    VRM_REPORT("FLOW ERR: ",
               "VideoFlow OutputFrame:[%d] ch=%ld,frame=%d,%d,latency=%d,%d us(%d,%d),bufOut=%p\n",
               flowIndex_, static_cast<long>(channel), payload.frameNumber,
               static_cast<int>(m->frameCountWord & 0xFFFFFF),
               static_cast<int>(ClockToMicroSecondConvert(now - m->flow.startTime)),
               static_cast<int>(ClockToMicroSecondConvert(now - m->flow.secondStamp)),
               m->flow.startTime, m->flow.secondStamp, static_cast<void*>(d.mainOutput));
  }
  if (m != nullptr && m->flow.frameRate != 0 && DbgLevel() > 20) {
    const uint32_t count = (m->frameCountWord & 0xFFFFFF) != 0 ? (m->frameCountWord & 0xFFFFFF)
                                                               : payload.frameNumber + 1;
    if (count % m->flow.frameRate == 0) {
      vrm::CLogger::Print("FLOW: [%d] ch=%ld, frame=%d,%d,latency=%d,%d (us), cadence=%d (us)\n",
                          flowIndex_, static_cast<long>(channel), payload.frameNumber, count,
                          static_cast<int>(ClockToMicroSecondConvert(now - m->flow.startTime)),
                          static_cast<int>(ClockToMicroSecondConvert(now - m->flow.secondStamp)),
                          static_cast<int>(ClockToMicroSecondConvert(now - c.lastOutputTime)));
    }
  }
  c.lastOutputTime = now;
  PostOutput(channel, FLOWBASE_OUTPUT_FRAME, slots, &payload, sizeof(payload));
  if (m != nullptr) {
    OutputPyramids(channel, d, *m);
  }
  lastOutputChannel_ = channel;
}

void CVideoFlowWexa::DrawPreview(uint64_t channel, sPpl& d) {
  CROIService* roi = CROIService::instance;
  if (roi == nullptr || d.pipelineMode == 2) {
    return;
  }
  // The first preview that exists and is not compressed: second stream, main output, colour.
  struct sCandidate {
    vrm::CBuffer* buffer;
    const sFlowBaseOutStrmConfig& stream;
  };
  const sCandidate candidates[] = {{d.secondOutput, d.streams[0][1]},
                                   {d.mainOutput, d.streams[0][0]},
                                   {d.colourOutput, d.streams[2][0]}};
  for (const sCandidate& c : candidates) {
    if (c.buffer == nullptr || c.stream.Compressed()) {
      continue;
    }
    const auto ch = static_cast<uint32_t>(channel);
    for (_eROIIndex kind : {ROI_INDEX_0, ROI_INDEX_FD}) {
      roi->DrawLatestRect(kind, c.buffer, c.stream.width, c.stream.height, ch, 0, 0, 0, 0);
    }
    roi->DisplayAll(ch, c.buffer, c.stream.width, c.stream.height, 0, 0, 0, 0);
    COverlayService::GetOrCreate()->DisplayAll(channel, c.buffer, c.stream.width, c.stream.height,
                                               d.request->extra.frameNumber, 0, 0, 0);
    c.buffer->WriteBack();  // the processor drew into it
    if (roi->previewDumpCount != 0 && PreviewWrite(*c.buffer, c.stream)) {
      --roi->previewDumpCount;
    }
    return;
  }
}

bool CVideoFlowWexa::PreviewWrite(const vrm::CBuffer& buffer,
                                  const sFlowBaseOutStrmConfig& stream) {
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  CDebugUtility* utility = configurator != nullptr ? configurator->GetDebugUtility() : nullptr;
  if (utility == nullptr) {
    return false;
  }
  // The planes go out as one file when they lie one after the other, else the first alone.
  uint64_t length = buffer.Size(0);
  for (uint64_t plane = 1; plane < buffer.PlaneCount(); ++plane) {
    if (buffer.Data<uint8_t>(plane) != buffer.Data<uint8_t>(0) + length) {
      break;
    }
    length += buffer.Size(plane);
  }
  return utility->fileWrite(buffer.Data<uint8_t>(), static_cast<uint32_t>(length),
                            "jolvek/preview%d-%d-%zu.raw", static_cast<int>(stream.width),
                            static_cast<int>(stream.height),
                            static_cast<size_t>(buffer.Stride())) == 0;
}

void CVideoFlowWexa::OutputPyramids(uint64_t channel, sPpl& d, const sMetaData& m) {
  sChannelInfoWexa& c = Ch(channel);
  sFrameRequest* request = d.request;
  if (d.pyramidLuma != nullptr && OutputBound(channel, VFLOWWEXA_OUTPUT_PYR) &&
      m.flow.fdPyramid != 0 && d.multiStepMode != 4) {
    OutputFDPyr(channel, d);
  }
  if (m.flow.vioPyramid != 0) {
    vrm::CBuffer* vio = d.pyramidLuma;
    if (c.vioFactor >= 1024 && c.vioFactor <= 2047) {
      if ((d.outputSelect & 1) != 0) {
        vio = c.streamCount <= 1 ? d.mainOutput : d.secondOutput;
      } else if ((d.outputSelect & 4) != 0) {
        vio = d.colourOutput;
      } else {
        vio = nullptr;
      }
    }
    if (vio != nullptr && OutputBound(channel, VFLOWWEXA_OUTPUT_VIO)) {
      struct {
        uint32_t frameNumber;
        uint16_t width;
        uint16_t height;
        uint32_t level;
      } payload = {request->extra.frameNumber, d.pyramidWidth, d.pyramidHeight, d.vioLevel};
      vrm::CBuffer* slots[2] = {vio, request->Buffer(2)};
      if (!PostOutput(channel, VFLOWWEXA_OUTPUT_VIO, slots, &payload, sizeof(payload)) &&
          DbgLevel() >= vrm::kDebugLevelWarning) {
        VRM_REPORT("WRN: ", "VIO can not keep up, drop pyramid output ch=%ld,frame=%d\n",
                   static_cast<long>(channel), request->extra.frameNumber);
      }
    }
  }
  if (m.flow.output6Switch[0] != 0 && m.flow.output6Switch[1] != 0 && d.pyramidLuma != nullptr &&
      OutputBound(channel, VFLOWWEXA_OUTPUT_BLURM)) {
    const sFrameOut payload = {request->extra.frameNumber, d.pyramid.sourceWidth,
                               d.pyramid.sourceHeight};
    vrm::CBuffer* slots[2] = {d.pyramidLuma, request->Buffer(1)};
    PostOutput(channel, VFLOWWEXA_OUTPUT_BLURM, slots, &payload, sizeof(payload));
  }
  const bool output3 = m.flow.output3Switch[0] != 0 ||
                       ((m.flow.output3Value != 0xFFFFFFFF || c.outputSideSwitch != 0) &&
                        m.flow.output3Switch[1] != 0);
  if (m.flow.outputMode == 1 && syncOutput_ == 0 && output3) {
    vrm::CBuffer* slots[5] = {d.select3Output != nullptr ? d.select3Output : request->Buffer(0),
                              request->Buffer(1), request->Buffer(2), request->Buffer(3),
                              d.mainOutput != nullptr ? d.mainOutput : d.colourOutput};
    PostOutput(channel, FLOWBASE_OUTPUT_RSCL_PRESCALE, slots, &request->extra,
               sizeof(request->extra));
  }
}

void CVideoFlowWexa::OutputFDPyr(uint64_t channel, sPpl& d) {
  sChannelInfoWexa& c = Ch(channel);
  vrm::CBuffer* slots[4] = {d.request->Buffer(1), nullptr, d.pyramidLuma, d.pyramidChroma};
  const sFrameOut payload = {d.request->extra.frameNumber, d.pyramid.sourceWidth,
                             d.pyramid.sourceHeight};
  if (!PostOutput(channel, VFLOWWEXA_OUTPUT_PYR, slots, &payload, sizeof(payload))) {
    ++c.fdDrops;
  }
  if (d.request->extra.frameNumber % 256 == 0 && c.fdDrops != 0) {
    if (dropReportLevel_ >= vrm::kDebugLevelWarning) {
      VRM_REPORT("WRN: ",
                 "ch=%ld: JOLVEK can not keep up! JOLVEK input drop count=%d over last "
                 "256 frames\n",
                 static_cast<long>(channel), c.fdDrops);
    }
    c.fdDrops = 0;
  }
}

void CVideoFlowWexa::AlgDataPost(uint64_t channel, const sPpl& d, uint32_t frame, bool dropped) {
  if (!OutputBound(channel, FLOWBASE_OUTPUT_ALG_DATA)) {
    return;
  }
  vrm::CBuffer* message = PoolTake(channel, FLOW_POOL_ALGO);
  if (message == nullptr) {
    VRM_REPORT("FLOW ERR: ", "flow=%d, ch=%ld no algorithm-data buffer for frame=%d\n", flowIndex_,
               static_cast<long>(channel), frame);
    return;
  }
  const uint32_t slotCount = kAlgOutputs;
  vrm::CBuffer* held[kAlgOutputs] = {};
  if (!dropped && message->Size() >= sizeof(held)) {
    for (uint32_t n = 0; n < slotCount; ++n) {
      held[n] = d.algOutputs[n];
      if (n == kAlgFirst && d.algData.firstAlgOutput != 0) {
        held[n] = nullptr;  // it travels with the frame instead
      }
      if (held[n] != nullptr) {
        held[n]->Invalidate();
        held[n]->Retain();
      }
    }
  }
  if (message->Size() >= sizeof(held)) {
    std::memcpy(message->Data<uint8_t>(), held, sizeof(held));
  }
  sFlowAlgDataPayload payload = {};
  payload.frameNumber = frame;
  payload.requestId = d.frameIdentifier;
  payload.droppedCount = dropped ? 1 : 0;
  payload.multiPassMode = d.multiPassMode;
  payload.multiStepMode = d.multiStepMode;
  payload.passIndex = d.pass;
  payload.stepIndex = d.step;
  if (!dropped) {
    std::memcpy(payload.algDataWords, d.algData.messageWords, sizeof(payload.algDataWords));
  }
  vrm::CBuffer* list[1] = {message};
  if (!PostOutput(channel, FLOWBASE_OUTPUT_ALG_DATA, list, &payload, sizeof(payload))) {
    // The references it carried would otherwise never come back.
    for (vrm::CBuffer* buffer : held) {
      if (buffer != nullptr) {
        buffer->Release();
      }
    }
  }
  message->Release();  // the pipe holds its own
}

void CVideoFlowWexa::SyncBufferForget(const sSyncBuffer* sync) {
  const auto forget = [sync](void* description) {
    auto* d = static_cast<sPpl*>(description);
    if (d != nullptr && d->sync == sync) {
      d->sync = nullptr;
    }
  };
  for (uint64_t ch = 0; ch < channelCount_; ++ch) {
    sChannelInfoWexa& c = Ch(ch);
    for (uint64_t n = 0; n < c.inFrameQ->Count(); ++n) {
      forget(static_cast<sFrameRequest*>(c.inFrameQ->PeekByIndex(n))->description);
    }
    for (vrm::CFifo* queue : {c.pplInfoQ, c.pplInfoQ2}) {
      for (uint64_t n = 0; n < queue->Count(); ++n) {
        forget(queue->PeekByIndex(n));
      }
    }
    forget(c.stepOneDescription);
  }
}

void CVideoFlowWexa::OutputAlgData(uint64_t channel, sPpl& d) {
  AlgDataPost(channel, d, d.request->extra.frameNumber, false);
  if (d.sync != nullptr && syncOutput_ != 0) {
    if (d.sync->state != sSyncBuffer::kReleased) {
      d.sync->state = sSyncBuffer::kComplete;
    }
    d.sync->owner->CheckSyncBufferQ();
  }
}

void CVideoFlowWexa::FreePplResource(sPpl* d, sChannelInfoWexa& c) {
  for (vrm::CBuffer** b :
       {&d->mainOutput, &d->secondOutput, &d->colourOutput, &d->select1Output, &d->select3Output,
        &d->select4Output, &d->rawAuxOutput, &d->multiScale[0], &d->multiScale[1], &d->pyramidLuma,
        &d->pyramidChroma, &d->pyramidLevel0, &d->ctfBuffers[0], &d->ctfBuffers[1],
        &d->stats[0].buffer, &d->stats[1].buffer}) {
    Drop(*b);
  }
  for (vrm::CBuffer*& buffer : d->algOutputs) {
    Drop(buffer);
  }
  for (sFlowBaseAlgBuffer& held : d->algData.buffers) {
    Drop(held.buffer);
  }
  if (d->request != nullptr) {
    RequestBuffersRelease(d->request);
    RequestReturn(d->request);
    d->request = nullptr;
  }
  const uint32_t source = d->subJobCount != 0 ? d->subJobs[d->subJobCount - 1].source : 0;
  for (uint32_t n = 0; n < d->subJobCount; ++n) {
    sDmaSlot* slot = d->subJobs[n].slot;
    if (slot->manager != nullptr) {
      slot->manager->DisableAllDMABySource(eDataSource{source});
    }
    c.dmaMgrQ->Put(slot);
  }
  d->subJobCount = 0;
  if (c.stepOneDescription == d) {
    c.stepOneDescription = nullptr;
  }
  // A multi-step run is kept from its preparation: a freed one is kept no longer.
  ForgetKept(c, d);
  pplPool_->Return(d);
}

void CVideoFlowWexa::DropFrame(sFrameRequest* request) {
  auto* d = static_cast<sPpl*>(request->description);
  RequestBuffersRelease(request);
  if (d == nullptr) {
    return;
  }
  sChannelInfoWexa& c = Ch(request->channel);
  AlgDataPost(c.channel, *d, request->extra.frameNumber, true);
  if (d->sync != nullptr && syncOutput_ != 0) {
    d->sync->state = sSyncBuffer::kDropped;
    CheckSyncBufferQ();
  }
  if (c.seqNum > c.firstCountedSeq) {
    ++c.windowDrops;
  }
  c.ctfRestart = 1;
  if (d->lastPass != 0) {
    Decrement(c.framesInFlight);
    ++c.frameDropped;
  }
  if (d->multiStepMode == 3 && d->step == 2) {
    for (uint64_t n = 0; n < c.pplInfoQ->Count(); ++n) {
      auto* e = static_cast<sPpl*>(c.pplInfoQ->PeekByIndex(n));
      if (e->seqNum == d->seqNum && e->step == 1) {
        e->droppedPartner |= kPartnerDropped;
      }
    }
    FreeSecondQueue(c, d->seqNum);
  } else if (d->multiStepMode == 4 && d->lastPass != 0) {
    // Earlier steps still running are marked, and freed when they end.
    for (uint64_t n = 0; n < c.pplInfoQ->Count(); ++n) {
      auto* e = static_cast<sPpl*>(c.pplInfoQ->PeekByIndex(n));
      if (e->seqNum == d->seqNum) {
        e->droppedPartner |= kPartnerDropped;
      }
    }
    FreeSecondQueue(c, d->seqNum);
  }
  FreePplResource(d, c);
  request->description = nullptr;
}

void CVideoFlowWexa::DumpHWRegisters(uint64_t channel, uint32_t start, uint32_t count,
                                     uint32_t requestIndex, bool direct) {
  vrm::os::TaskDelay(1);
  const sChannelInfoWexa& c = Ch(channel);
  start &= ~3u;
  const uint32_t first = start / 4;
  if (first >= kRegisterWords) {
    return;
  }
  if (count == 0 || count > kRegisterWords - first) {
    count = kRegisterWords - first;
  }
  // Nothing in flight and no request for the first pass: the registers as they stand.
  if (requestIndex == 0xFFFF && c.pplInfoQ->Count() == 0 &&
      c.passIdentifier[0] == kNoFrameIdentifier) {
    direct = true;
  }
  if (requestIndex == 0xFFFF) {
    requestIndex = c.pplInfoQ->Count() != 0
                       ? static_cast<const sPpl*>(c.pplInfoQ->PeekByIndex(0))->frameIdentifier
                       : c.currentIdentifier;
  }
  // With no run in flight and no current request there is no register image to read.
  if (requestIndex >= CIspEngineClientWexa::RequestCount()) {
    direct = true;
  }
  uint32_t lines = 0;
  const auto line = [&lines](uint32_t offset, uint32_t value) {
    vrm::CLogger::Print(":: %#x, %#x\n", offset, value);
    if (++lines % 8 == 0) {
      vrm::os::TaskDelay(2);
    }
  };
  if (direct) {
    vrm::CLogger::Print("Dump direct from HW\n");
    vrm::CLogger::Print("RegDump: START\n");
    for (uint32_t n = 0; n < kDirectWords; ++n) {
      line(4 * n, base::port::Load<uint32_t>(kBankZero + 4 * n));
    }
    for (uint32_t n = first; n < first + count; ++n) {
      line(4 * n, base::port::Load<uint32_t>(kBankZero + 4 * n));
    }
  } else {
    vrm::CLogger::Print("RegDump: START\n");
    CIspHWRegConfigWexa* config = CIspEngineClientWexa::RequestConfig(requestIndex);
    for (uint32_t n = first; n < first + count; ++n) {
      uint32_t value = 0;
      config->ReadRegValue(4 * n, value);
      line(4 * n, value);
    }
  }
  vrm::CLogger::Print("RegDump: END\n");
}

}  // namespace irisk
