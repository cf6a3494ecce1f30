// The still side of the frame history: choosing past frames for a snapshot, the best of the held
// frames, the processing word of each still output, the capture mode and the cached settings.

#include <algorithm>
#include <cstdint>

#include "base/arithmetic.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kNoBracketing = kAEBracketingNone;
constexpr uint32_t kShortExposureUs = 10000;  // below it the newest frame is taken unscored
constexpr uint64_t kWeighedFrames = 7;
// Weights of the best-frame pick, in thousandths: by age from the newest while the history keeps
// several frames, by the frame's own age counter while it keeps one.
constexpr int64_t kWeightByPosition[kWeighedFrames] = {1000, 950, 850, 850, 850, 850, 850};
constexpr int64_t kWeightByAge[4] = {1000, 950, 850, 750};
constexpr uint32_t kAgeScaleUnit = 3840;
// A window position that no frame has: the capture takes no LTM reference frame.
constexpr uint64_t kNoLtmReference = UINT64_MAX;

// Focus sums are the hardware's and may be anything: a score saturates rather than wraps.
int64_t AddSaturating(int64_t a, int64_t b) {
  // An addition overflows only when both terms have the same sign, so the sign of b tells at which
  // end to stop.
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b < 0 ? INT64_MIN : INT64_MAX;
  }
  return sum;
}
int64_t MultiplySaturating(int64_t a, int64_t b) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) {
    return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
  }
  return product;
}

}  // namespace

// Runs one capture request to its end, or hands it to the pass state machine. In list mode each
// entry names a queue position; otherwise selectionType picks a frame and count gives the window
// around it. Returns 0 when frames were found and 1 otherwise. The two early refusals change
// nothing in the channel, so the parameters of a capture in progress survive.
int CTimeMachine::SnapShotBase(ChTimeMachineDescr& d, const sTimeMachineSnapShot& request) {
  if (request.count > kSnapShotFrames) {
    VRM_ERROR("%s: ch %u snapshot of %u frames, %u at most\n", Name(),
              static_cast<unsigned>(d.channel), request.count, kSnapShotFrames);
    return 1;
  }
  if (d.multiPassFsm != nullptr && vrm::CFSM::Get(d.multiPassFsm) != kPassIdle) {
    VRM_WARNING("Previous capture in progress. Discard capture request!\n");
    return 1;
  }
  d.retain = request.retain != 0;
  d.captureTag = request.captureTag;
  d.selectionType = request.selectionType;
  const uint64_t singleCount = request.count == 0 || request.count > poolSize_ ? 1 : request.count;
  // MultiPassStart reads this flag from inside FramesProcess, so it is set before the frames are
  // processed and cleared once they are through.
  singleFrameSnapshot_ = request.listMode != 0 ? request.count == 1 : singleCount == 1;
  int status = 0;
  if (request.listMode != 0) {
    int8_t ltmIndex = 0;
    for (unsigned k = 0; k < request.count; ++k) {
      ltmIndex = std::min(ltmIndex, request.queueIndices[k]);
    }
    // The reference is the oldest frame, unless an entry asks for one before it, which no frame is.
    const uint64_t ltmReference = ltmIndex < 0 ? kNoLtmReference : 0;
    uint8_t offset = 0;  // o(k - 1): what the previous entry subtracted
    for (unsigned k = 0; k < request.count; ++k) {
      // A negative entry wraps to a large index: -1 becomes 255. As the first entry, in a shorter
      // queue, it takes the newest-frame path below.
      const auto wanted = static_cast<uint8_t>(request.queueIndices[k]);
      const bool sameAsNext =
          k + 1 < request.count && request.queueIndices[k + 1] == request.queueIndices[k];
      const bool sameAsPrevious = k > 0 && request.queueIndices[k] == request.queueIndices[k - 1];
      uint8_t rebased = wanted;
      // Taking a frame out shortens the queue, so later entries are rebased. For the list 0, 1, 1
      // without retain, entry 0 takes position 0; the first 1 subtracts 0 + 1 and peeks at
      // position 0, being retained for its twin; the second 1 subtracts 1 + 1 - 1 = 1 and takes
      // position 0.
      if (request.retain != 0 || wanted == 0 || k == 0) {
        offset = wanted;
      } else {
        const auto subtract = static_cast<uint8_t>(offset + 1 - (sameAsPrevious ? 1 : 0));
        rebased = static_cast<uint8_t>(wanted - subtract);
        offset = subtract;
      }
      d.retain = request.retain != 0 || sameAsNext;
      d.requestedIndex = wanted;
      const uint64_t held = d.frameQueue->Count();
      if (rebased < held) {
        FramesProcess(d, rebased, ltmReference, 1, request.bracketingMode, request.frameTypes[k]);
        continue;
      }
      VRM_WARNING("request index %d is not available in the queue, Qsize is %zu\n", rebased,
                  static_cast<size_t>(held));
      if (held == 0) {
        status = 1;
        break;
      }
      VRM_WARNING("send latest frame in the queue, index %zu", static_cast<size_t>(held - 1));
      d.requestedIndex = static_cast<uint8_t>(held - 1);
      FramesProcess(d, held - 1, ltmReference, 1, request.bracketingMode, request.frameTypes[k]);
    }
    d.requestedIndex = kNoIndex;
  } else if (d.frameQueue->Count() == 0) {
    status = 1;
  } else {
    const int index = PickTimeMachineFrame(d, request.presentationTime);
    if (index < 0) {
      status = 1;
    } else {
      const int64_t first = std::max<int64_t>(0, index - static_cast<int64_t>(singleCount) + 1);
      FramesProcess(d, static_cast<uint64_t>(index), static_cast<uint64_t>(first), singleCount,
                    request.bracketingMode, kCaptureFrameMain);
    }
  }
  singleFrameSnapshot_ = false;
  // A capture that waits between its passes keeps its parameters until its last pass.
  const bool passesWaiting =
      d.multiPassFsm != nullptr && vrm::CFSM::Get(d.multiPassFsm) != kPassIdle;
  if ((d.captureTag & kCaptureTagKeep) == 0 && !passesWaiting) {
    CaptureParamsReset(d);
  }
  return status;
}

// Drops the references taken by StillFieldsMark and zeroes the tag, retain and bracket counter.
// The last bracket in Output and the last pass in FSMChMultiPassOutput call it too, for captures
// that outlive SnapShotBase. It leaves the bracketing tuning alone.
void CTimeMachine::CaptureParamsReset(ChTimeMachineDescr& d) {
  ReleaseRef(&d.ltmReference);
  ReleaseRef(&d.ltmReferenceMeta);
  d.captureTag = 0;
  d.retain = 0;
  d.bracketCounter = 0;
}

// Returns a queue position, 0 being the oldest, or -1 for an empty queue or an unknown selection
// type. The search by time expects timestamps to rise from oldest to newest.
int CTimeMachine::PickTimeMachineFrame(const ChTimeMachineDescr& d,
                                       uint64_t presentationTime) const {
  const uint64_t held = d.frameQueue->Count();
  if (held == 0) {
    return -1;
  }
  switch (d.selectionType) {
    case kSelectOldest:
      return 0;
    case kSelectNewest:
      return static_cast<int>(held - 1);
    case kSelectNearestTime:
      break;
    default:
      VRM_ERROR("%s: frame selection type is not supported, %d\n", Name(),
                static_cast<int>(d.selectionType));
      return -1;
  }
  auto timeOf = [this, &d](uint64_t i) {
    const sMetaData* meta = MetaOf(Peek(d, i));
    return meta != nullptr ? meta->timestamp : 0;
  };
  for (uint64_t i = 0; i < held; ++i) {
    const uint64_t t = timeOf(i);
    if (t < presentationTime) {
      continue;
    }
    // The previous frame is known to lie before the wanted time, so neither difference wraps. With
    // frames at 100 and 133 and a wanted time of 115, 15 is less than 18 and the earlier one wins;
    // on a tie the later one does.
    if (i > 0 && presentationTime - timeOf(i - 1) < t - presentationTime) {
      return static_cast<int>(i - 1);
    }
    return static_cast<int>(i);
  }
  return static_cast<int>(held - 1);
}

// Scores frames by their focus sums, scaled and then weighted by age, and returns an index into
// the array, which must run from oldest to newest. It falls back on the newest when that one's
// exposure is short, its metadata is missing or no score is above 0; -1 means no frames.
int CTimeMachine::PickBestTimeMachineFrame(const ChTimeMachineDescr& d,
                                           sFrameDescriptor* const* frames, uint64_t count) const {
  if (count == 0) {
    return -1;
  }
  const int newest = static_cast<int>(count - 1);
  const sMetaData* last = MetaOf(frames[newest]);
  if (last == nullptr || last->ae.exposureTimeUs < kShortExposureUs) {
    return newest;
  }
  int best = -1;
  int64_t bestScore = 0;
  // More than the weighed frames are not compared: only the newest of them count.
  const uint64_t first = count > kWeighedFrames ? count - kWeighedFrames : 0;
  for (uint64_t i = first; i < count; ++i) {
    const sMetaData* meta = MetaOf(frames[i]);
    if (meta == nullptr) {
      continue;
    }
    int64_t score = 0;
    for (int64_t sum : meta->history.focusSum) {
      score = AddSaturating(score, sum);
    }
    if (meta->history.fullResolution == 0) {
      score >>= 2;
    }
    if (meta->history.statsScale == 1) {
      score >>= 1;
    } else if (meta->history.statsScale == 2) {
      score >>= 2;
    }
    if (score < 0) {
      continue;
    }
    int64_t weight = 0;
    if (d.depth >= 2) {
      weight = kWeightByPosition[count - 1 - i];
    } else {
      // At age 1, a scale of 3840 gives step 1 and weight 950, a scale of 1920 step 2 and weight
      // 850. From step 4 on the weight is 0 and the frame cannot win.
      const uint64_t step =
          base::DivideOrZero(frames[i]->age * kAgeScaleUnit, uint64_t{meta->history.ageScale});
      weight = step < 4 ? kWeightByAge[step] : 0;
    }
    // Weights are thousandths; the score is kept whole and the product saturates.
    const int64_t weighed = MultiplySaturating(score, weight);
    // Strictly greater, so of equal scores the older frame is kept, and a score of 0 never wins.
    if (weighed > bestScore) {
      bestScore = weighed;
      best = static_cast<int>(i);
    }
  }
  return best < 0 ? newest : best;
}

// Writes the request into the held frame's own metadata, which Output copies from, so it has to
// run before the frame is output.
void CTimeMachine::StillFieldsMark(ChTimeMachineDescr& d, sFrameDescriptor* frame,
                                   uint32_t bracketingMode, uint32_t captureFrameType,
                                   bool ltmReference) {
  if (sMetaData* meta = MetaOf(frame)) {
    meta->history.bracketingMode = static_cast<uint8_t>(bracketingMode);
    meta->history.captureFrameType = static_cast<uint8_t>(captureFrameType);
    meta->history.captureFrameTypeWord = captureFrameType;
    meta->history.outputReady = 1;
    if (bracketingMode != kNoBracketing) {
      meta->history.stillPass = 1;
    }
    if (d.retain == 0) {
      meta->exposure.syncWord = sync_word::WithCount(meta->exposure.syncWord, 1);
    }
  }
  if (ltmReference && bracketingMode != kNoBracketing) {
    if (frame->slot[kSlotLtm] == nullptr) {
      const sMetaData* meta = MetaOf(frame);
      VRM_WARNING("LTM buffer has not sent to TM. No LTM buffer for still frame %u\n",
                  meta != nullptr ? meta->frameCount : 0);
    }
    // The references outlast the frame, which may be released before the last output that takes
    // its tone from it.
    Replace(&d.ltmReference, frame->slot[kSlotLtm]);
    Replace(&d.ltmReferenceMeta, frame->slot[kSlotMeta]);
  }
}

// Outputs a window of count frames ending at index. With retain they are only peeked at; without
// it every frame up to the end of the window leaves the queue, and those older than the window are
// released without being output.
void CTimeMachine::FramesProcess(ChTimeMachineDescr& d, uint64_t index, uint64_t ltmIndex,
                                 uint64_t count, uint32_t bracketingMode,
                                 uint32_t captureFrameType) {
  const uint64_t held = d.frameQueue->Count();
  if (held == 0 || count == 0) {
    return;
  }
  // Index 5 and count 3 give 3 to 5. Index 1 and count 3 would go below 0, so the window starts at
  // 0 and keeps its length, ending at 2 or at the newest frame.
  const uint64_t first = index + 1 >= count ? index + 1 - count : 0;
  const uint64_t last = std::min(first + count - 1, held - 1);
  d.outputCountTag = 1;
  if (d.retain != 0) {
    if ((ltmIndex < first || ltmIndex > last) && ltmIndex < held) {
      StillFieldsMark(d, Peek(d, ltmIndex), bracketingMode, captureFrameType, true);
    }
    // Collected first: an output may release a frame, which moves the later ones up.
    sFrameDescriptor* window[kMaxSlots + 2] = {};
    const uint64_t n = std::min<uint64_t>(last - first + 1, sizeof(window) / sizeof(window[0]));
    for (uint64_t i = 0; i < n; ++i) {
      window[i] = Peek(d, first + i);
    }
    for (uint64_t i = 0; i < n; ++i) {
      StillFieldsMark(d, window[i], bracketingMode, captureFrameType, first + i == ltmIndex);
      CaptureProcess(d, window[i], captureFrameType, d.channel);
    }
    return;
  }
  for (uint64_t position = 0; position <= last; ++position) {
    sFrameDescriptor* frame = TakeOldest(d);
    if (frame == nullptr) {
      break;
    }
    const bool ltm = position == ltmIndex;
    if (position < first) {
      // Marked although it is about to go, because the LTM reference may be one of these frames.
      StillFieldsMark(d, frame, bracketingMode, captureFrameType, ltm);
      ReleaseOneFrame(frame);
      continue;
    }
    StillFieldsMark(d, frame, bracketingMode, captureFrameType, ltm);
    // Once a pass run has started, the state machine holds the frame through passFrame, and it
    // must not be output here as well.
    if (!MultiPassStart(d, frame, captureFrameType)) {
      CaptureProcess(d, frame, captureFrameType, d.channel);
    }
  }
}

uint32_t CTimeMachine::PassesOfCaptureMode(eTimeMachineCaptureMode mode, uint32_t passes) {
  switch (mode) {
    case kTimeMachineCaptureSingle:
    case kTimeMachineCaptureSingleAlt:
      return 1;
    case kTimeMachineCaptureTwoPass:
      return 2;
    default:
      return passes;
  }
}

// The history outputs a frame in passes itself only where the host pauses between them: a
// snapshot of one frame, taken out of the history, in a capture mode of several passes, with the
// pass pause set. Without the pause such a capture goes out once, its processing word carrying
// the pass kind, and algorithm control runs the passes of that kind.
bool CTimeMachine::MultiPassStart(ChTimeMachineDescr& d, sFrameDescriptor* frame,
                                  uint32_t captureFrameType) {
  using namespace multi_pass;
  const sMetaData* meta = MetaOf(frame);
  if (!singleFrameSnapshot_ || d.multiPassFsm == nullptr ||
      vrm::CFSM::Get(d.multiPassFsm) != kPassIdle || d.passPause == 0 || d.retain != 0 ||
      captureFrameType != kCaptureFrameMain || meta == nullptr || meta->history.stillCapture != 0) {
    return false;
  }
  const uint32_t passes = PassesOfCaptureMode(d.appliedCaptureMode, d.passCount);
  // Only the plain capture of a mode of passes: bracket kinds keep their one output.
  if (passes < 2 || StillWord(d, meta) != (1 | Kind(1) | kCaptureModeTwoPass)) {
    return false;
  }
  // The pass output reads these fields from the descriptor, so they are in place before the event
  // is posted. If the post fails, the caller keeps the frame and outputs it at once.
  d.passCount = passes;
  d.passCounter = 0;
  d.passAbort = 0;
  d.passFrame = frame;
  if (vrm::CFSM::PostCallback(d.multiPassFsm, kPassStart) != 0) {
    d.passFrame = nullptr;
    return false;
  }
  return true;
}

// Builds the word of a single pass: a pass count of 1, the kind of the first case that matches,
// and the two-pass flag when that mode is applied. The order counts: a master still takes its kind
// from bracketKind even with a negative exposure bias. The last case, in two-pass mode, is exactly
// the word that MultiPassStart looks for.
sMultiPassProcessing CTimeMachine::StillWord(const ChTimeMachineDescr& d,
                                             const sMetaData* meta) const {
  using namespace multi_pass;
  const uint32_t twoPass =
      d.appliedCaptureMode == kTimeMachineCaptureTwoPass ? kCaptureModeTwoPass : 0;
  if (meta == nullptr) {
    return 1;
  }
  const sMetaHistoryInfo& h = meta->history;
  if (h.stillCapture != 0 && h.stillMaster != 0) {
    return 1 | Kind(d.bracketKind != 0 ? 2 : 0) | twoPass;
  }
  const uint8_t mode = h.bracketingMode;
  if ((mode == 6 || mode == 1) && h.exposureBias < 0 && h.visionMode != 1 && h.visionMode != 2) {
    return 1 | Kind(3) | twoPass;
  }
  if (h.bracketSource == 2 && (mode == 3 || mode == 8)) {
    return 1 | Kind(2) | kAEBracketSource | twoPass;
  }
  return twoPass != 0 ? 1 | Kind(1) | twoPass : 1;
}

void CTimeMachine::CaptureProcess(ChTimeMachineDescr& d, sFrameDescriptor* frame,
                                  uint32_t captureFrameType, uint64_t outputChannel) {
  using namespace multi_pass;
  sMetaData* meta = MetaOf(frame);
  const uint32_t word = StillWord(d, meta);
  const sMetaHistoryInfo* h = meta != nullptr ? &meta->history : nullptr;
  if (h != nullptr && h->stillCapture != 0) {
    Output(d, frame, word, captureFrameType, outputChannel);
    const bool masterSecond = h->stillType == 2 && h->stillMaster != 0;
    // The first output lacks the final-still bit, so OutputRelease keeps the frame and its
    // metadata can still be changed. The second sets the bit and drops the kind.
    if (h->stillType == 1 || masterSecond) {
      if (masterSecond) {
        meta->exposure.syncWord = sync_word::WithCount(meta->exposure.syncWord, 1);
      }
      Output(d, frame, (word & ~kKindMask) | kFinalStill, captureFrameType, outputChannel);
    }
    return;
  }
  const bool sifrOn = meta != nullptr && meta->sifrEnabled != 0;
  switch (captureFrameType) {
    case kCaptureFrameSifr:
      Output(d, frame, sifrOn ? (word & ~kKindMask) | Kind(3) : word, kCaptureFrameSifr,
             outputChannel);
      break;
    case kCaptureFrameMainThenSifr: {
      // Retain is forced for the main output, which keeps the frame held and gives that output a
      // host record of its own. It is restored before the SIFR output, which can then release the
      // frame.
      const uint8_t retain = d.retain;
      d.retain = 1;
      Output(d, frame, word, kCaptureFrameMain, outputChannel);
      d.retain = retain;
      Output(d, frame, (word & ~kKindMask) | Kind(sifrOn ? 3 : 0), kCaptureFrameSifr,
             outputChannel);
      break;
    }
    default:
      Output(d, frame, word, captureFrameType, outputChannel);
      break;
  }
}

// StillWord and the pass count go by the applied mode, so a requested one has no effect on them
// until this runs.
void CTimeMachine::UpdateCaptureMode(ChTimeMachineDescr& d) {
  if (d.appliedCaptureMode != d.requestedCaptureMode) {
    d.appliedCaptureMode = d.requestedCaptureMode;
  }
}

void CTimeMachine::CacheSetting(ChTimeMachineDescr& d, uint32_t frameNumber) {
  auto* entry = static_cast<sCachedSetting*>(cachePool_.Get());
  if (entry == nullptr) {
    VRM_WARNING("%s: ch %u no cached-settings entry free\n", Name(),
                static_cast<unsigned>(d.channel));
    return;
  }
  *entry = {.kind = 1,
            .slot = {nullptr, d.keptLtm, d.keptToneCurve, nullptr},
            .frameNumber = frameNumber};
  // The entry holds references of its own, so the kept buffers may be replaced while it waits.
  // Whoever removes the entry must release them before returning it to the pool.
  for (vrm::CBuffer* buffer : entry->slot) {
    if (buffer != nullptr) {
      buffer->Retain();
    }
  }
  if (d.cacheQueue->Count() >= d.cacheQueue->Capacity()) {
    auto* old = static_cast<sCachedSetting*>(d.cacheQueue->Get());
    for (vrm::CBuffer*& buffer : old->slot) {
      ReleaseRef(&buffer);
    }
    cachePool_.Return(old);
  }
  d.cacheQueue->Put(entry);
}

void CTimeMachine::ClearCachedSetting(ChTimeMachineDescr& d) {
  ReleaseRef(&d.keptLtm);
  ReleaseRef(&d.keptToneCurve);
  while (auto* entry = static_cast<sCachedSetting*>(d.cacheQueue->Get())) {
    for (vrm::CBuffer*& buffer : entry->slot) {
      ReleaseRef(&buffer);
    }
    cachePool_.Return(entry);
  }
}

int CTimeMachine::FSMChMultiPassInit(void* context, int /*repeat*/) {
  auto* d = static_cast<ChTimeMachineDescr*>(context);
  d->owner->UpdateCaptureMode(*d);
  // Modes without a pass count of their own keep the one already there.
  d->passCount = PassesOfCaptureMode(d->appliedCaptureMode, d->passCount);
  d->passCounter = 0;
  d->passAbort = 0;
  d->passFrame = nullptr;
  return 0;
}

int CTimeMachine::FSMChMultiPassOutput(void* context, int /*repeat*/) {
  using namespace multi_pass;
  auto* d = static_cast<ChTimeMachineDescr*>(context);
  sFrameDescriptor* frame = d->passFrame;
  if (frame == nullptr) {
    return vrm::CFSM::PostCallback(d->multiPassFsm, kPassDone);
  }
  // Each of these outputs is one pass already: algorithm control runs as many engine passes as
  // the word's pass kind asks for, so a kind here would run the whole capture again for every
  // pass. The word keeps the kind plain and marks the pass by its count, index and first-pass bit.
  uint32_t word = (d->passCount & kPassesMask) | (d->passCounter & 0xF) << kIndexShift;
  if (d->appliedCaptureMode == kTimeMachineCaptureTwoPass) {
    word |= d->passCounter == 0 ? kFirstOfTwo : 0;
  }
  const sMetaData* meta = MetaOf(frame);
  // Worked out before Output, which may release the frame, and its metadata with it, on the last
  // pass.
  const bool burst =
      meta != nullptr && (meta->history.bracketStill != 0 || meta->history.multiFrameStill != 0);
  d->owner->Output(*d, frame, word, kCaptureFrameMain, d->channel);
  ++d->passCounter;
  d->pauseSeen = d->passPause;
  if (d->passCounter >= d->passCount) {
    // SnapShotBase left the parameters in place while passes were waiting, so the last pass resets
    // them.
    if ((d->captureTag & kCaptureTagKeep) == 0) {
      d->owner->CaptureParamsReset(*d);
    }
    return vrm::CFSM::PostCallback(d->multiPassFsm, kPassDone);
  }
  // An abort or a burst skips the pause, not the remaining passes.
  const bool pause = d->passPause != 0 && d->passAbort == 0 && !burst;
  return vrm::CFSM::PostCallback(d->multiPassFsm, pause ? kPassPause : kPassNext);
}

}  // namespace irisk
