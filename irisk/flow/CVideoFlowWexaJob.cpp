// A frame request's pipeline description, the decision when its job can start, its output
// buffers and the submission of its sub-jobs to the engine.

#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "irisk/engine/CIspEngineClient.h"
#include "irisk/engine/CIspEngineServer.h"
#include "irisk/flow/CVideoFlowWexa.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/job_tag.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// These four numbers index dmaEnable, one word of DMA enable bits per group; kGroupSource is not
// an index into it but a marker written to groupSource.
constexpr uint32_t kGroupRscl = 1;
constexpr uint32_t kGroupBayer = 3;
constexpr uint32_t kGroupColour = 6;
constexpr uint32_t kGroupBes = 7;
constexpr uint32_t kGroupSource = 36;  // the group source of a job of several sub-jobs

// Formats in this range need the second DMA of a scaler's pair, so GetPplInfo sets two enable bits
// for them instead of one.
bool ChromaFormat(uint32_t format) { return format >= 18 && format <= 21; }

}  // namespace

bool CVideoFlowWexa::IsLastPass(const void* description) const {
  return static_cast<const sPpl*>(description)->lastPass != 0;
}

// Takes a description from pplPool_ and freezes the channel's present settings in it, so that
// later changes to the channel do not reach a frame already queued. Returns null when the pool has
// nothing to give, and then the channel is unchanged. Otherwise the call also advances channel
// state: the sequence number, the ctf restart flag and the order of the ctf buffers.
void* CVideoFlowWexa::GetPplInfo(const sFrameExtraInfo* extra, uint64_t channel) {
  sChannelInfoWexa& c = Ch(channel);
  auto* d = static_cast<sPpl*>(pplPool_->Get());
  if (d == nullptr) {
    return nullptr;
  }
  // Descriptions are pooled, so leftovers must go. TakeOutputs depends on it too: its clean-up
  // releases each output pointer that is not null.
  std::memset(d, 0, sizeof(*d));
  VRM_ASSERT_TEXT(extra->passIndex < kFlowPasses, "a pass index above 4");
  d->pass = extra->passIndex;
  d->step = extra->stepIndex;
  d->frameIdentifier = c.passIdentifier[d->pass];
  d->multiPassMode = c.multiPassMode;
  d->multiStepMode = c.multiStepMode;
  // maxPass and maxStep are counts while pass and step start at 0, hence the + 1. With two passes
  // of one step, pass 1 step 0 is the last: 2 == 1 + 1 and 1 == 0 + 1.
  d->lastPass =
      c.maxPass[c.multiPassMode] == d->pass + 1 && c.maxStep[c.multiStepMode] == d->step + 1;
  d->pipelineMode = c.pipelineMode;
  d->dataSource = c.input.dualWindow != 0 ? 11 : c.dataSource;
  d->input = c.input;
  d->algData = c.algData;
  d->vision = c.vision;
  d->hueMap = c.hueMap;
  // All passes and steps of a frame carry the same number, because the counter moves only after
  // the last one. Two passes both get 7 and the next frame gets 8. PrepareOne matches a step with
  // its earlier step by this number.
  d->seqNum = c.seqNum;
  c.seqNum += d->lastPass;
  if (extra->syncCount >= 2 && syncOutput_ != 0 && d->lastPass != 0) {
    // The sync buffer takes its size from the vision settings, so a copy is changed and the
    // caller's record stays as it was. The low half of word1 is the width and the high half the
    // height: 0x04380780 gives 1920 by 1080.
    sFrameExtraInfo copy = *extra;
    copy.width = static_cast<uint16_t>(c.vision.word1);
    copy.height = static_cast<uint16_t>(c.vision.word1 >> 16);
    d->sync = GetSyncBuffer(&copy, channel);
  }
  std::memcpy(d->streams, c.streams, sizeof(d->streams));
  d->outputSelect = c.outputSelect[d->pass];
  // The structure copy above duplicated only the pointers. The description needs references of its
  // own, or the channel could let go of a buffer that a queued frame still uses.
  for (sFlowBaseAlgBuffer& held : d->algData.buffers) {
    if (held.buffer != nullptr) {
      held.buffer->Retain();
    }
  }
  for (uint32_t n = 0; n < 2; ++n) {
    d->stats[n] = c.stats[n];
    if (d->stats[n].buffer != nullptr) {
      d->stats[n].buffer->Retain();
    }
  }
  // In multi-step modes 2 to 5 only step 1 takes the ctf settings, whatever the destination bits
  // say. In other modes bit 5 of destinationEnables decides; the shift binds tighter than the
  // mask.
  const bool ctf = c.multiStepMode >= 2 && c.multiStepMode <= 5
                       ? d->step == 1
                       : (c.destinationEnables & 1u << 5) != 0;
  if (ctf) {
    std::memcpy(d->ctfSwitch, c.ctfSwitch, sizeof(d->ctfSwitch));
    std::memcpy(d->ctfSize, c.ctfSize, sizeof(d->ctfSize));
    d->ctfFormat = c.ctfFormat;
    d->ctfPack = c.ctfPack;
    for (uint32_t n = 0; n < 2; ++n) {
      d->ctfBuffers[n] = c.ctfBuffers[n];
      if (d->ctfBuffers[n] != nullptr) {
        d->ctfBuffers[n]->Retain();
      }
    }
    // The restart request is used up by the first description that gets here. A description
    // without ctf leaves it standing for a later one.
    d->ctfRestart = c.ctfRestart;
    c.ctfRestart = 0;
    // Each frame reads what the one before wrote.
    std::swap(c.ctfBuffers[0], c.ctfBuffers[1]);
  }
  std::memcpy(d->dmaEnable, c.dmaEnable, sizeof(d->dmaEnable));
  // This block both sets and clears bits, so it must run before the outputSelect steps below. Run
  // after them, its clearing of colour bits 7 and 8 would switch off the DMAs that outputSelect
  // bit 2 asks for.
  if (c.tileGdc[0] != 0 && c.pipelineMode != 4) {
    d->dmaEnable[kGroupColour] |= 3u << 7;
    d->dmaEnable[kGroupBes] |= 3u;
    d->companion[0] = static_cast<uint16_t>(c.companion[0]);
  } else {
    d->dmaEnable[kGroupColour] &= ~(3u << 7);
    // Without the warp pass bits 0 and 1 belong to a YUV input's two plane reads, which the
    // set-up of a YUV-to-YUV channel enables: they stay for it.
    if (c.pipelineMode != 1) {
      d->dmaEnable[kGroupBes] &= ~3u;
    }
    if (c.pipelineMode == 4) {
      d->dmaEnable[kGroupBes] |= 3u << 2;
    }
  }
  if ((d->outputSelect & 1) != 0) {
    // Each scaler owns two neighbouring bits from bit 5 up. Scaler 1 uses bit 7, and bit 8 as well
    // when its format has a second plane. The bound of 3 holds even if streamCount is larger.
    for (uint32_t s = 0; s < c.streamCount && s < 3; ++s) {
      const sFlowBaseOutStrmConfig& stream = c.streams[0][s];
      d->dmaEnable[kGroupBes] |= 1u << (5 + 2 * stream.Scaler());
      if (ChromaFormat(stream.dmaFormat)) {
        d->dmaEnable[kGroupBes] |= 1u << (6 + 2 * stream.Scaler());
      }
    }
  }
  if ((d->outputSelect & 2) != 0) {
    d->dmaEnable[kGroupBayer] |= 1u << 4;
  }
  if ((d->outputSelect & 4) != 0) {
    d->dmaEnable[kGroupColour] |= 1u << 7;
    const uint32_t format = c.streams[2][0].dmaFormat;
    if (format == 20 || format == 21) {
      d->dmaEnable[kGroupColour] |= 1u << 8;
    }
  }
  if ((d->outputSelect & 16) != 0) {
    d->dmaEnable[kGroupRscl] |= 1u << 3;
  }
  d->destinationEnables = c.destinationEnables;
  std::memcpy(d->mbnr, c.mbnrConfig, sizeof(d->mbnr));
  d->pyramid = c.pyramid;
  d->pyramidWidth = c.pyramidWidth;
  d->pyramidHeight = c.pyramidHeight;
  d->vioLevel = c.vioLevel;
  std::memcpy(d->tileGdc, c.tileGdc, sizeof(d->tileGdc));
  std::memcpy(d->strip, c.strip, sizeof(d->strip));
  return d;
}

// Starts as many queued requests as it can. Each result of 1 has taken a request off inFrameQ, so
// the loop moves on. A drop is remembered and reported at the end, but a wait takes precedence: a
// drop followed by a wait returns kPrepareWait, while a drop followed by a start and then nothing
// to do returns kPrepareDropped.
int CVideoFlowWexa::PrepareIspEngJob(uint64_t channel) {
  sChannelInfoWexa& c = Ch(channel);
  AbandonLateRuns(c);
  bool dropped = false;
  for (;;) {
    const int result = PrepareOne(c);
    if (result == 1) {
      continue;
    }
    if (result == kPrepareDropped) {
      dropped = true;
      continue;
    }
    if (result == kPrepareWait) {
      return kPrepareWait;
    }
    return dropped ? kPrepareDropped : kPrepareNone;
  }
}

// Never blocks. A channel without this pool and a pool with no free buffer both give null, so
// callers treat them alike.
vrm::CBuffer* CVideoFlowWexa::PoolTake(uint64_t channel, uint32_t pool) {
  vrm::CBufferPool* p = ChannelPool(channel, pool);
  return p != nullptr ? p->Get(vrm::kNoWait) : nullptr;
}

namespace {

bool PoolHasFree(vrm::CBufferPool* pool) { return pool != nullptr && pool->BufferInPoolGet() != 0; }

// Takes the pointer by reference and clears it, so dropping the same one again does nothing.
void Drop(vrm::CBuffer*& buffer) {
  if (buffer != nullptr) {
    buffer->Release();
    buffer = nullptr;
  }
}

}  // namespace

// Collects every output buffer the description needs, or none. The first shortage gives back what
// was already taken and returns kPrepareWait or kPrepareDropped; success returns 1. After a wait
// the pointers are null again, so the next attempt starts afresh with the same description.
int CVideoFlowWexa::TakeOutputs(sChannelInfoWexa& c, sFrameRequest* request, sPpl& d) {
  const uint64_t ch = c.channel;
  const bool kind2 = (request->flags & frame_request_flags::kKind2) != 0 || d.pipelineMode == 2;
  const uint32_t frame = request->extra.frameNumber;
  const auto release = [&d] {
    for (vrm::CBuffer** b : {&d.mainOutput, &d.secondOutput, &d.colourOutput, &d.select1Output,
                             &d.select3Output, &d.select4Output}) {
      Drop(*b);
    }
  };
  // A still (or mode-2) request waits while its input may still come back; others are dropped.
  const auto stillWaits = [&] {
    vrm::CBuffer* first = request->Buffer(0);
    // An input buffer that belongs to no pool, or whose pool is empty, ends the wait and the frame
    // is dropped. With no input buffer at all, the request waits.
    return kind2 && (first == nullptr || PoolHasFree(first->Pool()));
  };
  // The messages begin at different places of one list of values: the flow, the channel, the
  // frame, the frames dropped and the jobs pending.
  enum eFrom { kFromFlow, kFromChannel, kFromFrame };
  const auto say = [&](const char* text, eFrom from) {
    const int values[7] = {static_cast<int>(flowIndex_), static_cast<int>(ch),
                           static_cast<int>(frame), static_cast<int>(c.frameDropped),
                           static_cast<int>(c.jobPendingCnt)};
    // Five values are read from the starting place, so kFromFrame, at 2, reaches index 6, the last
    // one. A later starting place would need a longer list.
    const int* v = values + from;
    VRM_REPORT("WRN: ", text, v[0], v[1], v[2], v[3], v[4]);
  };
  const auto missing = [&](bool wait, const char* waitText, eFrom waitFrom, const char* dropText,
                           eFrom dropFrom) {
    release();
    if (dropReportLevel_ >= vrm::kDebugLevelWarning) {
      say(wait ? waitText : dropText, wait ? waitFrom : dropFrom);
    }
    return static_cast<int>(wait ? kPrepareWait : kPrepareDropped);
  };
  // Step 2 of multi-step mode 5 takes no main output.
  if (!(d.multiStepMode == 5 && d.step == 2)) {
    if (d.ownOutputBuffer) {
      // The caller's own buffer gets an extra reference, so the release on a later shortage is the
      // same as for a pool buffer. A null buffer here is not a shortage: the frame goes on without
      // a main output.
      d.mainOutput = request->Buffer(3);
      if (d.mainOutput != nullptr) {
        d.mainOutput->Retain();
      }
    } else if (c.streamCount != 0) {
      d.mainOutput = PoolTake(
          ch, kind2
                  ? FLOW_POOL_CAPTURE_OUTPUT
                  : (d.streams[0][0].StreamId() == 0 ? FLOW_POOL_PREVIEW : FLOW_POOL_PREVIEW_SCL1));
      if (d.mainOutput == nullptr) {
        return missing(stillWaits(), "[%d] ch=%d frame=%d,can't get YUV output buf\n", kFromFlow,
                       "flow=%d, ch=%d can't get output yuv buf, dropped frame=%d (%d) %d\n",
                       kFromFlow);
      }
    }
  }
  // In preview mode 4 the second stream is produced only for the frames ShouldOutputPreivewStrm
  // picks. For the others secondOutput stays null, which is no error. Preview mode 3 thins out the
  // colour output below in the same way.
  if (c.streamCount >= 2 && (d.previewMode != 4 || ShouldOutputPreivewStrm(ch, frame, 0.0f))) {
    d.secondOutput =
        PoolTake(ch, d.streams[0][1].StreamId() == 0 ? FLOW_POOL_PREVIEW : FLOW_POOL_PREVIEW_SCL1);
    if (d.secondOutput == nullptr) {
      return missing(stillWaits(), "[%d] ch=%d can't get YUV output buf for 2nd strm\n", kFromFlow,
                     "can't get output yuv buf for 2nd strm, dropped frame=%d (%d) %d\n",
                     kFromFrame);
    }
  }
  if ((d.outputSelect & 4) != 0 &&
      !(d.previewMode == 3 && !ShouldOutputPreivewStrm(ch, frame, 0.0f))) {
    d.colourOutput = PoolTake(ch, kind2 ? FLOW_POOL_CAPTURE_OUTPUT_YCC : FLOW_POOL_YCC_PROC_DMA);
    if (d.colourOutput == nullptr) {
      return missing(stillWaits(), "[%d] ch=%d can't get ClrProc output buf\n", kFromFlow,
                     "ch=%d can't get ClrProc output buf, dropped frame=%d (%d) %d\n",
                     kFromChannel);
    }
  }
  // For the select-1, select-3 and select-4 outputs, the number of frames in flight decides
  // between waiting and dropping, not the kind of request. With a limit of 4, a shortage at 3
  // frames waits and at 4 drops.
  const bool belowLimit = c.framesInFlight < c.framesInFlightLimit;
  if ((d.outputSelect & 2) != 0) {
    d.select1Output = PoolTake(ch, FLOW_POOL_RENDERED_RAW);
    if (d.select1Output == nullptr) {
      return missing(belowLimit, "[%d] ch=%d can't get select-1 output buf (%d)\n", kFromFlow,
                     "flow=%d, ch=%d can't get select-1 output buf, dropped frame=%d (%d) %d\n",
                     kFromFlow);
    }
  }
  if ((d.outputSelect & 16) != 0) {
    d.select4Output = PoolTake(ch, FLOW_POOL_CAPTURE_PDC_RAW);
    if (d.select4Output == nullptr) {
      return missing(belowLimit, "[%d] ch=%d can't get RSCLProc output buf (%d)\n", kFromFlow,
                     "ch=%d can't get RSCLProc output buf, dropped frame=%d (%d) %d\n",
                     kFromChannel);
    }
  }
  // The infrared pool is the fallback; only when both pools give nothing does the shortage count.
  if ((d.outputSelect & 8) != 0) {
    d.select3Output = PoolTake(ch, FLOW_POOL_RAW_PROC);
    if (d.select3Output == nullptr) {
      d.select3Output = PoolTake(ch, FLOW_POOL_IR_PDE);
    }
    if (d.select3Output == nullptr) {
      return missing(belowLimit, "[%d] ch=%d can't get RSCLProc output buf (%d)\n", kFromFlow,
                     "ch=%d can't get RSCLProc output buf, dropped frame=%d (%d) %d\n",
                     kFromChannel);
    }
  }
  return 1;
}

// Tries to start the oldest request. The request is only peeked at until its outputs are secured,
// so kPrepareWait leaves it at the head for another try. Returns 1 once it is submitted,
// kPrepareDropped when it was given up, and kPrepareNone when the channel cannot take a job now.
int CVideoFlowWexa::PrepareOne(sChannelInfoWexa& c) {
  const uint64_t ch = c.channel;
  // A job can have up to three sub-jobs and each takes one record from dmaMgrQ, so three must be
  // free before anything starts. The other limits let a job start with at most two pending and at
  // most three descriptions queued.
  if (!IsReadyToPrepare(c) || c.inFrameQ->Count() == 0 || c.jobPendingCnt > 2 ||
      DescriptionsQueued() > 3 || c.dmaMgrQ->Count() < 3) {
    return kPrepareNone;
  }
  auto* request = static_cast<sFrameRequest*>(c.inFrameQ->PeekByIndex(0));
  auto& d = *static_cast<sPpl*>(request->description);
  const auto dropOldest = [&] {
    DropOldest(c);
    return static_cast<int>(kPrepareDropped);
  };
  if (const sMetaData* m = MetadataOf(*request)) {
    // These two must be set before TakeOutputs, which chooses its buffers by them.
    d.ownOutputBuffer = m->flow.ownOutputBuffer != 0;
    d.previewMode = m->flow.previewMode;
    // Our choice, since nothing upstream asks for it: a frame goes to face and scene detection
    // whenever the channel's auxiliary pyramid is on for it and someone takes the pyramid output.
    const_cast<sMetaData*>(m)->flow.fdPyramid =
        d.pyramid.enable != 0 && OutputBound(ch, VFLOWWEXA_OUTPUT_PYR) ? 1 : 0;
  }
  if (d.frameIdentifier == kNoFrameIdentifier ||
      d.frameIdentifier >= CIspEngineClientWexa::RequestCount()) {
    // Nothing has given this pass an engine request: there are no registers to run it with.
    VRM_REPORT("FLOW ERR: ", "flow=%d, ch=%d frame=%d pass %d has no engine request; dropped\n",
               flowIndex_, static_cast<int>(ch), request->extra.frameNumber, d.pass);
    return dropOldest();
  }
  // The two pool checks here only look and take nothing, so waiting needs no clean-up.
  if ((request->flags & frame_request_flags::kMultiScale) != 0 &&
      (!PoolHasFree(ChannelPool(ch, FLOW_POOL_SBS_LOW)) ||
       !PoolHasFree(ChannelPool(ch, FLOW_POOL_SBS_HIGH)))) {
    return kPrepareWait;
  }
  if (d.tileGdc[0] != 0 && d.pipelineMode != 4 && (d.outputSelect & 4) == 0 &&
      !PoolHasFree(ChannelPool(ch, FLOW_POOL_CLR_BE_TILE))) {
    return kPrepareWait;
  }
  // Step 2 builds on the description held from step 1. If that one is gone or belongs to another
  // frame, waiting would not bring it back, so the frame is dropped.
  if (d.multiStepMode == 3 && d.step == 2) {
    const auto* held = static_cast<const sPpl*>(c.stepOneDescription);
    if (held == nullptr || held->seqNum != d.seqNum) {
      return dropOldest();
    }
  }
  // The last pass needs all three pyramid buffers of the description kept for the same sequence
  // number, and a free buffer in each pyramid pool. Unlike the pool checks above, a shortage here
  // drops the frame.
  if (d.multiStepMode == 4 && d.lastPass != 0) {
    const sPpl* kept = Kept(c, d.seqNum, 0);
    if (kept == nullptr || kept->pyramidLuma == nullptr || kept->pyramidChroma == nullptr ||
        kept->pyramidLevel0 == nullptr || !PoolHasFree(ChannelPool(ch, FLOW_POOL_AUXSCL_PYR_Y)) ||
        !PoolHasFree(ChannelPool(ch, FLOW_POOL_AUXSCL_PYR_UV)) ||
        !PoolHasFree(ChannelPool(ch, FLOW_POOL_AUXSCL_PYR_SCALE0))) {
      return dropOldest();
    }
  }
  const int taken = TakeOutputs(c, request, d);
  if (taken == kPrepareWait) {
    return kPrepareWait;
  }
  if (taken == kPrepareDropped) {
    return dropOldest();
  }
  // From here the request is no longer at the head of the queue, so dropOldest must not be used
  // for it. The failure path below hands this very request to DropFrame and RequestReturn.
  c.inFrameQ->Get();
  d.request = request;
  // Sub-job n gets this tag plus n, and StartJob and Reconnect find the description by that range.
  // A tag of 0x100 with two sub-jobs owns 0x100 and 0x101, so base tags must lie at least
  // subJobCount apart.
  d.tag = job_tag::kFlow(flowIndex_) | job_tag::kChannel(ch) | job_tag::kSequence(d.seqNum) |
          job_tag::kPass(d.pass) | job_tag::kStep(d.step);
  d.subJobCount = 0;
  d.connectionCount = 0;
  d.dmaShort = false;
  AddSubJob(c, d, d.dataSource);
  c.engineClient->DataDestinationConfig(eDataSource{d.dataSource}, eDataDestination{0},
                                        d.frameIdentifier);
  // Mode 3 has no case: it programs no DMAs and ends in NoHardwareWork below, as does a
  // description with no destinations.
  if (d.destinationEnables != 0) {
    switch (d.pipelineMode) {
      case 0:
      case 2:
        PrepareDmaRaw2Yuv(c, d);
        break;
      case 1:
        PrepareDmaYuv2Yuv(c, d);
        break;
      case 4:
        PrepareDmaYuvReplay(c, d);
        break;
      case 5:
        PrepareDmaDirectCopy(c, d);
        break;
      case 6:
        PrepareDmaSif2BesBitPerfect(c, d);
        break;
      default:
        break;
    }
  }
  if (d.dmaShort) {
    // The heap could not hold one of the run's DMAs: the engine gets nothing half-programmed, and
    // what the run took goes back as for any dropped frame.
    VRM_REPORT("FLOW ERR: ", "flow=%d, ch=%d frame=%d: no heap for its DMAs, dropped\n", flowIndex_,
               static_cast<int>(ch), request->extra.frameNumber);
    d.request = nullptr;
    DropFrame(request);
    RequestReturn(request);
    return kPrepareDropped;
  }
  // The description must be in pplInfoQ before Submit, because StartJob and Reconnect look it up
  // there by tag. Queued later, its connections would not be made and a refused sub-job would not
  // be marked.
  c.pplInfoQ->Put(&d);
  if (d.destinationEnables != 0 && d.pipelineMode != 3) {
    Submit(c, d);
  } else {
    NoHardwareWork(c, d);
  }
  if (d.multiStepMode == 4 && d.lastPass == 0) {
    c.pplInfoQ2->Put(&d);
  }
  return 1;
}

// Ties a free DMA record to the next sub-job. Without a free record it returns false and leaves
// subJobCount as it was. New sub-jobs start as not deferred.
bool CVideoFlowWexa::AddSubJob(sChannelInfoWexa& c, sPpl& d, uint32_t source) {
  VRM_ASSERT_TEXT(d.subJobCount < kMaxSubJobs, "more than three sub-jobs");
  auto* slot = static_cast<sDmaSlot*>(c.dmaMgrQ->Get());
  if (slot == nullptr) {
    return false;
  }
  sSubJob& job = d.subJobs[d.subJobCount];
  job = {slot, source, d.tag + d.subJobCount, 0, 0};
  ++d.subJobCount;
  return true;
}

// Hands one sub-job to the engine. The job is counted first, so that a completion arriving at once
// finds it in the count, and its connections are made before the source starts to deliver.
void CVideoFlowWexa::StartJob(sChannelInfoWexa& c, const sIspJob& job, bool grouped) {
  ++c.jobPendingCnt;
  Reconnect(c, job);
  if (c.engineClient->SourceGo(eDataSource{job.source}, job.frameIdentifier, job.managerIndex,
                               job.tag, 0, grouped ? 1 : 0, false) != 0) {
    // The engine refused the sub-job: it will not report it, so complete it here.
    VRM_REPORT("FLOW ERR: ", "flow=%d the engine refused sub-job %#x\n", flowIndex_, job.tag);
    // The mark has to be in place before the completion is sent below, so that whoever handles the
    // completion can see that the run did not happen.
    for (uint64_t n = 0; n < c.pplInfoQ->Count(); ++n) {
      auto* d = static_cast<sPpl*>(c.pplInfoQ->PeekByIndex(n));
      if (job.tag >= d->tag && job.tag < d->tag + d->subJobCount) {
        d->droppedPartner |= 2;  // bit 1: the run did not take place
      }
    }
    SendIspEngJobDoneAck(job.tag);
  }
}

// Applies the recorded connections of this sub-job's source when it starts rather than when it was
// prepared. A sub-job may have waited in ispJobQ, and by then other jobs can have connected the
// source differently. Tag ranges do not overlap, so the search ends at the first match.
void CVideoFlowWexa::Reconnect(sChannelInfoWexa& c, const sIspJob& job) {
  for (uint64_t n = 0; n < c.pplInfoQ->Count(); ++n) {
    const auto* d = static_cast<const sPpl*>(c.pplInfoQ->PeekByIndex(n));
    if (job.tag < d->tag || job.tag >= d->tag + d->subJobCount) {
      continue;
    }
    for (uint32_t k = 0; k < d->connectionCount; ++k) {
      if (d->connections[k].source == job.source) {
        c.engineClient->DataDestinationConfig(eDataSource{job.source},
                                              eDataDestination{d->connections[k].destination},
                                              job.frameIdentifier);
      }
    }
    return;
  }
}

void CVideoFlowWexa::QueueSubJobs(sChannelInfoWexa& c, const sPpl& d, bool deferredOnly) {
  for (uint32_t n = 0; n < d.subJobCount; ++n) {
    const sSubJob& s = d.subJobs[n];
    if (deferredOnly && s.deferred == 0) {
      continue;
    }
    sIspJob* job = JobGet();
    VRM_ASSERT_TEXT(job != nullptr, "the sub-job records are out");
    job->frameIdentifier = d.frameIdentifier;
    job->managerIndex = s.slot->index;
    job->tag = s.tag;
    job->source = s.source;
    // StartWaitingJobs tells the two cases apart by this field: a lone sub-job names its own
    // source, while members of a group carry the marker 36.
    job->groupSource = d.subJobCount == 1 ? s.source : kGroupSource;
    job->lastOfJob = n + 1 == d.subJobCount;
    job->deferred = s.deferred;
    c.ispJobQ->Put(job);
  }
}

// Chooses between three ways to run a job. A request flagged to wait is queued whole while
// anything is pending or queued; a lone sub-job starts at once; of several, the deferred ones are
// queued and the rest start together.
void CVideoFlowWexa::Submit(sChannelInfoWexa& c, sPpl& d) {
  d.submittedAt = IspTimeCodeGet();
  const auto record = [&d](uint32_t n) {
    const sSubJob& s = d.subJobs[n];
    // The two zeros stand for the group fields, which StartJob does not read.
    return sIspJob{d.frameIdentifier, s.slot->index, s.tag, s.source, 0, 0, s.deferred};
  };
  if ((d.request->flags & frame_request_flags::kWait) != 0 &&
      (c.jobPendingCnt != 0 || c.ispJobQ->Count() != 0)) {
    QueueSubJobs(c, d, false);
    return;
  }
  if (d.subJobCount == 1) {
    StartJob(c, record(0), false);
    return;
  }
  // The lock spans the whole group start, so each path from here must reach the unlock. Deferred
  // sub-jobs go into ispJobQ before the first start, so they are already waiting when the others
  // finish.
  CIspEngineServer::lockCmpnReq();
  QueueSubJobs(c, d, true);
  for (uint32_t n = 0; n < d.subJobCount; ++n) {
    if (d.subJobs[n].deferred == 0) {
      StartJob(c, record(n), true);
    }
  }
  CIspEngineServer::unlockCmpnReq();
}

// Completes a description that gives the engine nothing to do, through the same acknowledgement as
// a refused sub-job. For the last pass of mode 3 it first attaches the buffers of the oldest kept
// description to the sync buffer; that description is only peeked at and stays queued.
void CVideoFlowWexa::NoHardwareWork(sChannelInfoWexa& c, sPpl& d) {
  if (d.multiPassMode == 3 && d.lastPass != 0 && syncOutput_ != 0 && d.sync != nullptr &&
      c.pplInfoQ2->Count() != 0) {
    const auto* kept = static_cast<const sPpl*>(c.pplInfoQ2->PeekByIndex(0));
    d.sync->Attach(kept->mainOutput);
    if (kept->request != nullptr) {
      d.sync->Attach(kept->request->Buffer(1));
      d.sync->Attach(kept->request->Buffer(2));
    }
    d.sync->Attach(kept->algOutputs[kAlgFirst]);
  }
  // Counted just as StartJob counts a job, since the acknowledgement that follows is the same.
  ++c.jobPendingCnt;
  SendIspEngJobDoneAck(d.tag);
}

// Starts the next waiting job, or the next part of a group. With A not deferred and B deferred
// queued for one job, the first call starts A and stops at B; the next call starts B, since the
// deferred test is skipped for the first record.
void CVideoFlowWexa::StartWaitingJobs(sChannelInfoWexa& c) {
  auto* head = static_cast<sIspJob*>(c.ispJobQ->PeekByIndex(0));
  if (head == nullptr) {
    return;
  }
  if (head->lastOfJob != 0 && head->groupSource != kGroupSource) {
    c.ispJobQ->Get();
    // StartJob reads the record by reference, so it goes back with JobReturn only afterwards.
    StartJob(c, *head, false);
    JobReturn(head);
    return;
  }
  CIspEngineServer::lockCmpnReq();
  bool first = true;
  while (auto* job = static_cast<sIspJob*>(c.ispJobQ->PeekByIndex(0))) {
    if (!first && job->deferred != 0) {
      break;
    }
    first = false;
    c.ispJobQ->Get();
    StartJob(c, *job, true);
    // Read before JobReturn, because the record may be reused once it is returned.
    const bool last = job->lastOfJob != 0;
    JobReturn(job);
    if (last) {
      break;
    }
  }
  CIspEngineServer::unlockCmpnReq();
}

}  // namespace irisk
