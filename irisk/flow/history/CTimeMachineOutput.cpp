// One still output of the frame history: a fresh copy of the frame's metadata, its host metadata,
// the bracketing tuning's pass kind, and what is let go of afterwards.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/flow/history/CTimeMachine.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {

namespace {

constexpr int kAFWaitTicks = 2;  // ms

CHostMetaBuffer RecordOf(vrm::CBuffer* buffer) {
  return buffer != nullptr && buffer->PlaneCount() != 0
             ? CHostMetaBuffer(buffer->Data<void>(), buffer->Size())
             : CHostMetaBuffer(nullptr, 0);
}

// The index counts from 0, so on the last pass it is one short of the pass count. A single pass
// with index 0 is last at once; of two passes, index 0 gives 1 against 2 and index 1 gives 2
// against 2.
bool IsLastPass(uint32_t word) {
  using namespace multi_pass;
  return ((word >> kIndexShift) & 0xF) + 1 == (word & kPassesMask);
}

}  // namespace

// Gives the word the pass kind that the tuning sets for this bracket. It reads the bracket index
// from the output's metadata, so Output must have assigned that first. The word is left as it came
// outside the capture modes tested here, or when no tuning is set.
void CTimeMachine::SetMultiPassPerBracket(ChTimeMachineDescr& d, const sMetaData* meta,
                                          uint32_t* word) {
  using namespace multi_pass;
  sCIspBracketingTuningInfo& tuning = d.bracketingTuning;
  const uint8_t mode = meta->history.bracketingMode;
  if (meta->history.visionMode == 1 || meta->history.visionMode == 2 || tuning.bracketCount == 0 ||
      !(mode == 15 || mode == 16 || mode == 17 || meta->history.stillCapture != 0)) {
    return;
  }
  const uint8_t n = meta->ae.bracketIndex;
  if (n < tuning.bracketCount && n < kBracketEntries) {
    const sBracketEntry& entry = tuning.bracket[n];
    if (meta->history.exposureBias < 0 && entry.negativeBias != 0) {
      *word = (*word & ~kKindMask) | Kind(3);
    }
    // Comes second, so an entry that applies replaces the kind 3 given for a negative bias.
    if (entry.apply != 0) {
      *word = (*word & ~kKindMask) | Kind(entry.kind != 0 ? 4 : 3);
    }
  } else {
    // A count beyond the 21 entries has no kind for its later brackets.
    VRM_ERROR("uBracketingCount[%d] smaller total tuning bracketing count[%d]!!!\n", n,
              tuning.bracketCount);
  }
  // The last bracket uses the tuning up. With a count of 3, indices 0 and 1 leave it and index 2
  // clears it, after which Output gives out index 0 again and this method returns early.
  if (tuning.bracketCount == n + 1) {
    tuning.bracketCount = 0;
  }
}

// Decides whether this output gets a host record of its own. When none is called for, the pointer
// stays as the caller set it and Output falls back on the frame's own record. A new record is the
// caller's to release. Failure is reported only when one was needed and could not be had. The
// history fields changed here belong to the output's copy, not to the held frame.
void CTimeMachine::OutputHostMeta(ChTimeMachineDescr& d, sFrameDescriptor* frame, sMetaData* out,
                                  sMultiPassProcessing word, uint32_t captureFrameType,
                                  vrm::CBuffer** hostMeta, bool* failed) {
  sMetaHistoryInfo& h = out->history;
  const bool stillFlag = h.stillCapture != 0 || h.multiFrameStill != 0 || h.bracketStill != 0;
  bool generate = false;
  bool waitAF = false;
  if (h.stillCapture == 0) {
    if (h.multiFrameStill != 0 || h.bracketStill != 0) {
      d.requestedIndex = kNoIndex;
    } else if (d.retain != 0) {
      out->exposure.syncWord = sync_word::WithCount(out->exposure.syncWord, d.outputCountTag);
    }
  } else {
    d.requestedIndex = kNoIndex;
    h.hueMapRequest = 0;
    if ((word & multi_pass::kFinalStill) != 0) {
      h.finalStill = 1;
      h.outputReady = 1;
      generate = waitAF = true;
    } else {
      h.finalStill = 0;
    }
  }
  // For a main-then-SIFR request CaptureProcess raises d.retain around the main output. That
  // output therefore gets a fresh record here, and the frame's own is left for the SIFR output.
  const bool mainOfPair =
      h.captureFrameType == kCaptureFrameMainThenSifr && captureFrameType == kCaptureFrameMain;
  if (d.retain != 0 && (!stillFlag || mainOfPair)) {
    generate = true;
    waitAF = waitAF || stillFlag;
  }
  if (!generate) {
    return;
  }
  vrm::CBufferPool* pool = Pool(d.hostMetaPool);
  *hostMeta = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
  if (*hostMeta == nullptr) {
    VRM_ERROR("ch=%d,frame=%d: Host Meta data buffer unavailable!\n", static_cast<int>(d.channel),
              static_cast<int>(out->frameCount));
    *failed = true;
    return;
  }
  // The focus filter may still be writing this frame's focus record; a set handle says so.
  bool late = false;
  // The wait precedes the copy, which takes the focus section from the frame's record. A timeout
  // does not fail the output: the copy is made anyway and marked.
  if (waitAF && h.afReady != 0 && !vrm::os::SemaphoreWait(h.afReady, kAFWaitTicks)) {
    VRM_ERROR("%s: %s: ch %u Timeout (2ms) waiting for AF meta\n", Name(), "Output",
              static_cast<unsigned>(d.channel));
    late = true;
  }
  GenerateHostMetaData(out, *hostMeta, frame->slot[kSlotHostMeta], d, true);
  if (late) {
    if (auto* input = RecordOf(*hostMeta).SectionAs<sCIspMetaDataSharedInput>(kHostMetaInput)) {
      input->pinholeValid = 1;  // the flag that the readers take as focus-late
    }
  }
}

// Finishes the host record before it is posted. It must come after OutputHostMeta, which may still
// change the sync word that is copied from the metadata here.
void CTimeMachine::OutputSifr(sMetaData* out, vrm::CBuffer* buffer, uint32_t captureFrameType,
                              uint8_t requestedIndex) {
  const CHostMetaBuffer record = RecordOf(buffer);
  auto* sifr = record.SectionAs<sCIspMetaDataSharedSifr>(kHostMetaSecondaryExposure);
  auto* input = record.SectionAs<sCIspMetaDataSharedInput>(kHostMetaInput);
  // Covers a null buffer too, so the buffer can be used below without a test.
  if (sifr == nullptr || input == nullptr) {
    return;
  }
  input->captureFrameType = static_cast<uint8_t>(captureFrameType);
  if (captureFrameType == kCaptureFrameSifr) {
    sAEMetaData& ae = out->ae;
    // Taken before the exposure fields are replaced, and widened to 64 bits before the
    // multiplication. With 20000 us and 5000 us at equal gain the ratio is 4 × 256 = 1024: the
    // metadata gets 4.0 and the record 1024, capped at 65535.
    const uint64_t before = uint64_t{ae.exposureTimeUs} * ae.analogGain;
    ae.exposureClocks = ae.sifrExposureClocks;
    ae.exposureTimeUs = ae.sifrExposureTimeUs;
    ae.analogGain = ae.sifrAnalogGain;
    ae.sensorDigitalGain = ae.sifrDigitalGain;
    ae.ispGain = ae.sifrIspGain;
    const uint64_t after = uint64_t{ae.exposureTimeUs} * ae.analogGain;
    const uint64_t ratio = base::DivideOrZero(before * 256, after);
    ae.exposureRatio = static_cast<float>(ratio) / 256.0f;
    input->sifrRatio = static_cast<uint16_t>(std::min<uint64_t>(ratio, 0xFFFF));
    // The record now describes the secondary exposure, from its start.
    auto* header = buffer->Data<sCIspMetaDataShared>();
    header->frameTimeLow = sifr->startTime[0];
    header->frameTimeHigh = sifr->startTime[1];
  }
  input->syncWord = out->exposure.syncWord;
  input->requestedIndex = requestedIndex;
}

// Sends one output of a held frame, then lets OutputRelease decide whether the frame goes. Edits
// for the output are made on a copy of the metadata, so a frame that goes out twice starts from
// the same values. Returns -1 when a metadata or host buffer is lacking, else the result of the
// post. The frame may be gone after the call.
int CTimeMachine::Output(ChTimeMachineDescr& d, sFrameDescriptor* frame, sMultiPassProcessing word,
                         uint32_t captureFrameType, uint64_t outputChannel) {
  using namespace multi_pass;
  if (captureFrameType > kCaptureFrameMainThenSifr) {
    VRM_ERROR("invalid captureFrameType!!!! %d, change to capture main frame\n",
              static_cast<int>(captureFrameType));
    captureFrameType = kCaptureFrameMain;
  }
  // What the caller asked for decides what is let go of afterwards, whatever the output becomes.
  const uint32_t requestedType = captureFrameType;
  const sMetaData* source = MetaOf(frame);
  vrm::CBufferPool* pool = Pool(d.metaPool);
  vrm::CBuffer* metaBuffer = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
  sMetaData* out = MetaOf(metaBuffer);
  if (out == nullptr || source == nullptr) {
    VRM_ERROR("ch=%d,frame=%d Meta data buffer unavailable!\n", static_cast<int>(d.channel),
              source != nullptr ? static_cast<int>(source->frameCount) : -1);
    ReleaseRef(&metaBuffer);
    // The output is skipped; a frame that it would have let go of is let go of all the same.
    const bool pending = source != nullptr && source->history.stillCapture != 0 &&
                         (source->history.stillType == 1 ||
                          (source->history.stillType == 2 && source->history.stillMaster != 0));
    OutputRelease(d, frame, word, captureFrameType, pending);
    return -1;
  }
  std::memcpy(out, source, sizeof(sMetaData));
  sMetaHistoryInfo& h = out->history;
  const bool stillFlag = h.stillCapture != 0 || h.multiFrameStill != 0 || h.bracketStill != 0;
  // The counter advances only while a bracketing tuning is pending. The index must be set before
  // SetMultiPassPerBracket looks up its entry.
  if (d.bracketingTuning.bracketCount != 0 &&
      (stillFlag || (d.captureTag & kCaptureTagLtmReference))) {
    out->ae.bracketIndex = d.bracketCounter++;
  } else {
    out->ae.bracketIndex = 0;
  }
  SetMultiPassPerBracket(d, out, &word);

  vrm::CBuffer* newHost = nullptr;
  bool failed = false;
  OutputHostMeta(d, frame, out, word, captureFrameType, &newHost, &failed);
  // The same test by which CaptureProcess sends a still twice, so that the frame survives the
  // first of the two outputs.
  const bool twoStillCapture =
      h.stillCapture != 0 && (h.stillType == 1 || (h.stillType == 2 && h.stillMaster != 0));
  if (failed) {
    ReleaseRef(&metaBuffer);
    OutputRelease(d, frame, word, captureFrameType, twoStillCapture);
    return -1;
  }
  // The frame's own record is only borrowed; newHost alone is released at the end.
  vrm::CBuffer* host = newHost != nullptr ? newHost : frame->slot[kSlotHostMeta];

  const bool sifrOn = out->sifrEnabled != 0;
  if (captureFrameType == kCaptureFrameSifr && !sifrOn) {
    VRM_WARNING(
        "Request capture frame type is sifr but sifr is off, send the main frame for capture "
        "instead\n");
    captureFrameType = kCaptureFrameMain;
  }
  h.captureFrameType = static_cast<uint8_t>(captureFrameType);
  h.captureFrameTypeWord = captureFrameType;
  OutputSifr(out, host, captureFrameType, d.requestedIndex);
  h.frameMode = 1;
  out->gen12.multiPass = word;

  sFramePayload payload{};
  payload.frameNumber = out->frameCount;
  payload.width = static_cast<uint16_t>(out->exposure.imageWidth);
  payload.height = static_cast<uint16_t>(out->exposure.imageHeight);
  payload.captureMode = static_cast<uint16_t>(d.appliedCaptureMode);
  payload.stillChannelMask = static_cast<uint8_t>(stillChannelMaskCopy_);
  payload.origin = kFrameOriginStill;
  payload.bankSelect = NextBankSelector(d);
  const bool burst = h.bracketStill != 0 || h.multiFrameStill != 0;
  payload.flags =
      frame->slot[kSlotHueMap] != nullptr && !burst ? frame_flags::kHueMap : frame_flags::kNoHueMap;
  if (((d.captureTag & kCaptureTagLtmReference) != 0 && h.bracketStill != 0) || h.stillPass != 0) {
    payload.flags |= frame_flags::kLtmReference;
    if (const sMetaData* reference = MetaOf(d.ltmReferenceMeta)) {
      // The tone of the LTM reference frame, so that every frame of the capture is toned alike.
      out->tone = reference->tone;
      out->toneColour = reference->toneColour;
      out->ae.exposureRatio = reference->ae.exposureRatio;
    }
  }
  const bool twoStill = twoStillCapture;
  // The first output of a two-output still carries the retain flag whatever d.retain says, since
  // finalStill is 0 there; the second follows d.retain.
  const bool retainInConsumer = twoStill && h.finalStill == 0 ? true : d.retain != 0;
  if (retainInConsumer) {
    payload.flags |= frame_flags::kRetain;
  }
  VRM_WARNING_AT(DbgLevel() - 10,
                 "TM Output: frame=%d ch=%ld retain %d repLTMBuf %d tag 0x%x %x HM %d FT %d sifr "
                 "%d %d %d %d mask %x\n",
                 static_cast<int>(out->frameCount), static_cast<long>(d.channel), d.retain,
                 d.ltmReference != nullptr, d.captureTag, word, host != nullptr,
                 static_cast<int>(captureFrameType), sifrOn, h.stillCapture, h.stillType,
                 h.finalStill, stillChannelMask_);

  vrm::CBuffer* const* slot = frame->slot;
  vrm::CBuffer* image =
      captureFrameType == kCaptureFrameSifr ? slot[kSlotSifr] : slot[kSlotCapture];
  if (host == nullptr) {
    VRM_ERROR("ch=%zu,frame=%d:hostMeta buf unavailable for still capture.\n",
              static_cast<size_t>(d.channel), static_cast<int>(out->frameCount));
  }
  vrm::CBuffer* const list[] = {image,
                                metaBuffer,
                                host,
                                slot[kSlotHueMap],
                                slot[kSlotSide4],
                                slot[kSlotSide5],
                                slot[kSlotCapture],
                                slot[kSlotSide7],
                                d.ltmReference,
                                slot[kSlotSide9],
                                slot[kSlotSifr]};
  // The count of 11 must match the list above.
  const int result =
      PostOut(outputChannel, CTIMEMACHINE_OUTPUT_FRAME, list, 11, &payload, sizeof(payload));

  const bool lastBracket = h.bracketStill != 0 && out->ae.bracketLast != 0;
  if ((h.stillCapture != 0 && !retainInConsumer) || lastBracket) {
    // SnapShotBase leaves the parameters alone under the keep tag, so the last bracket clears them
    // here.
    if (lastBracket && (d.captureTag & kCaptureTagKeep) != 0) {
      CaptureParamsReset(d);
    }
    stillChannelMask_ &= ~(1u << d.channel);
    d.bracketCounter = 0;
  }
  // The copy is what the payloads carry. It stays until the last channel has cleared its bit, so a
  // channel that finishes early does not change the mask the others send.
  if (stillChannelMask_ == 0) {
    stillChannelMaskCopy_ = 0;
  }
  ReleaseRef(&newHost);
  // The type asked for, not the one sent. With SIFR off, the second output of a pair becomes a
  // main one, and given that type OutputRelease would keep the frame for a SIFR output that has
  // already been made.
  OutputRelease(d, frame, word, requestedType, twoStill);
  ReleaseRef(&metaBuffer);
  return result;
}

// A return before the queue walk leaves the frame held. The pass index in the word tells the last
// pass from earlier ones, and its final-still bit marks the second of two still outputs.
void CTimeMachine::OutputRelease(ChTimeMachineDescr& d, sFrameDescriptor* frame, uint32_t word,
                                 uint32_t captureFrameType, bool twoStill) {
  const sMetaData* meta = MetaOf(frame);
  const bool stillFlag =
      meta != nullptr && (meta->history.stillCapture != 0 || meta->history.multiFrameStill != 0 ||
                          meta->history.bracketStill != 0);
  if ((d.retain != 0 && !stillFlag) || !IsLastPass(word)) {
    return;  // the frame stays
  }
  if (twoStill && (word & multi_pass::kFinalStill) == 0) {
    return;  // its final output is still to come
  }
  if (meta != nullptr && meta->history.captureFrameType == kCaptureFrameMainThenSifr &&
      captureFrameType == kCaptureFrameMain) {
    return;  // it stays for its SIFR output
  }
  // A frame that a retained capture peeked at is still in the queue: it leaves it first.
  vrm::CFifo& queue = *d.frameQueue;
  // The count is taken once and the whole queue goes round, so the other frames keep their order:
  // A, B, C without B becomes A, C. A frame already taken out is not met, and the walk changes
  // nothing. The release comes last, when the queue no longer points at the frame.
  for (uint64_t n = queue.Count(); n != 0; --n) {
    void* held = queue.Get();
    if (held != frame) {
      queue.Put(held);
    }
  }
  ReleaseOneFrame(frame);
}

}  // namespace irisk
