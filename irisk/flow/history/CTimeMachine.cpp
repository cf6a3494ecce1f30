/*
 * Keeps a short history of captured frames per channel and passes live frames, stills and side
 * data on to the connected outputs. BufferProcessor routes each message by its pin: pin 0 runs
 * FramePath, which either sends the frame straight out or first stores it through
 * PutFrameInTimeMachine, and then ends in CaptureProcess for a still or OutputPreviewFrame for a
 * live frame. The channels share one pool of frame descriptors, while each has its own queue,
 * counters and multi-pass state machine. Buffers are reference counted: whatever outlives the
 * message is retained, and BufferProcessor drops the message's own references at the end.
 */
#include "irisk/flow/history/CTimeMachine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/records/flow_numbers.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kDropReportMask = 0xFF;  // one report per 256 frames at most
constexpr uint32_t kDropStartFrame = 30;
constexpr uint64_t kMultiPassRing = 4;

using enum CTimeMachine::eMultiPassState;
using enum CTimeMachine::eMultiPassEvent;

// A capture of several passes starts from idle into output. From there "next" enters output again
// for another pass, "pause" parks the machine in wait until the next "next", and "done" leads back
// to idle from either state.
const vrm::sCFSMElem kMultiPassTable[] = {
    vrm::FSMBegin("multiPassChFSMDefinition"),
    vrm::FSMState(kPassIdle, "idle", &CTimeMachine::FSMChMultiPassInit),
    vrm::FSMTransition(kPassStart, "start", kPassOutput, "output"),
    vrm::FSMState(kPassWait, "wait"),
    vrm::FSMTransition(kPassNext, "next", kPassOutput, "output"),
    vrm::FSMTransition(kPassDone, "done", kPassIdle, "idle"),
    vrm::FSMState(kPassOutput, "output", &CTimeMachine::FSMChMultiPassOutput),
    vrm::FSMTransition(kPassNext, "next", kPassOutput, "output"),
    vrm::FSMTransition(kPassPause, "pause", kPassWait, "wait"),
    vrm::FSMTransition(kPassDone, "done", kPassIdle, "idle"),
    vrm::FSMEnd(),
};

const sSystemConfig* SysConfig() {
  return CSystemConfigurator::instance != nullptr ? CSystemConfigurator::instance->SysConfigGet()
                                                  : nullptr;
}

// Messages may carry fewer buffers than a path looks at, so a position past the end reads as null,
// the same as an empty position.
vrm::CBuffer* At(vrm::CBuffer** buffers, uint64_t count, uint64_t index) {
  return index < count ? buffers[index] : nullptr;
}

}  // namespace

CTimeMachine::CTimeMachine(const char* name, vrm::CObject* parent, int priority, uint32_t poolSize)
    : CMultiFilter(name, parent, priority, kChannels, kChannels, 1, 1, kInputs, kOutputs, kPools),
      poolSize_(poolSize),
      descr_(kChannels),
      framePool_(static_cast<int>(poolSize), sizeof(sFrameDescriptor), alignof(sFrameDescriptor)),
      cachePool_(kCacheEntries, sizeof(sCachedSetting), alignof(sCachedSetting)) {
  for (uint64_t c = 0; c < kChannels; ++c) {
    ChTimeMachineDescr& d = descr_[c];
    d = {};
    d.owner = this;
    d.channel = c;
    // The descriptor pool is shared by the channels, so each queue has room for the whole pool in
    // case one channel holds all of it. The minimum of 1 covers a pool size of 0.
    d.frameQueue = new vrm::CFifo(std::max<uint64_t>(poolSize, 1));
    d.cacheQueue = new vrm::CFifo(1);
    snprintf(d.multiPassFsmName, sizeof(d.multiPassFsmName), "MultiPassFSMCh%u",
             static_cast<unsigned>(c));
    if (vrm::CFSM::instance != nullptr) {
      d.multiPassFsm = vrm::CFSM::instance->Create(kMultiPassTable, d.multiPassFsmName, &d,
                                                   kPassIdle, kMultiPassRing);
    }
    CTimeMachine::ParamReset(c);
  }
  // The task is spawned only after the loop, when every channel has its queues and parameters.
  Spawn(kStackSize);
  Setup();
}

CTimeMachine::~CTimeMachine() {
  // The task ends first, because the loop below releases and deletes what it works on. framePool_
  // is a member and outlives this body, so descriptors can still be returned to it here.
  CmdTaskDie();
  for (ChTimeMachineDescr& d : descr_) {
    FlushChannel(d);
    ClearCachedSetting(d);
    for (vrm::CBuffer** kept : {&d.ltmReference, &d.ltmReferenceMeta, &d.hueMap}) {
      ReleaseRef(kept);
    }
    if (d.passFrame != nullptr) {
      ReleaseOneFrame(std::exchange(d.passFrame, nullptr));  // a capture waiting between passes
    }
    if (d.multiPassFsm != nullptr && vrm::CFSM::instance != nullptr) {
      vrm::CFSM::instance->Delete(d.multiPassFsm);
    }
    delete d.frameQueue;
    delete d.cacheQueue;
  }
}

// Runs in the constructor as well, right after the descriptor was cleared, so the kept buffers are
// null then and releasing them does nothing.
void CTimeMachine::ParamReset(uint64_t channel) {
  ChTimeMachineDescr& d = descr_[channel];
  // NextBankSelector flips the toggle before returning it, so starting at 1 makes the first
  // selector 0, then 1, then 0 again.
  d.bankToggle = 1;
  d.bankMode = kBankOpModeSingle;
  d.depth = 0;
  d.hostMetaPool = PoolIndexGet(channel, 0, CTIMEMACHINE_POOL_FULL_RES_META);
  d.metaPool = PoolIndexGet(channel, 0, CTIMEMACHINE_POOL_META);
  d.hueMapPool = PoolIndexGet(channel, 0, CTIMEMACHINE_POOL_HUEMAP);
  d.delayedFrameOutput = 0;
  d.settingsId = 0;
  d.appliedCaptureMode = kTimeMachineCaptureSingle;
  d.requestedCaptureMode = kTimeMachineCaptureSingle;
  d.passPause = 0;
  d.dropsInWindow = 0;
  d.dropsTotal = 0;
  d.property0xD03 = 0;
  d.bracketKind = channel == 3 ? 0 : 1;
  d.retain = 0;
  d.selectionType = kSelectOldest;
  d.suspended = 0;
  d.suspendRequested = 0;
  d.captureTag = 0;
  d.enqueueEnable = 0;
  d.ltmLock = 0;
  d.bracketCounter = 0;
  d.requestedIndex = kNoIndex;
  d.slaveProcessingMode = kSlaveProcessWithSet;
  d.outputCountTag = 1;
  d.bracketingTuning = {};
  d.pdeEnable = 0;
  // The kept buffers are references: a reset lets go of them rather than forget them.
  for (vrm::CBuffer** kept : {&d.ltmReference, &d.ltmReferenceMeta, &d.hueMap}) {
    ReleaseRef(kept);
  }
}

void CTimeMachine::Stopped() {
  for (ChTimeMachineDescr& d : descr_) {
    ClearCachedSetting(d);
  }
}

void CTimeMachine::ChannelStarted(uint64_t channel) {
  ChTimeMachineDescr& d = descr_[channel];
  d.dropsInWindow = 0;
  d.dropsTotal = 0;
  // This limit holds until a frame numbered 0 arrives with metadata, from which OutputPreviewFrame
  // takes a new one.
  d.dropStartFrame = kDropStartFrame;
  if (channel == 2 || channel == 3) {
    const sSystemConfig* config = SysConfig();
    d.configuratorFlag = config != nullptr ? config->historySlavesFirst : 0;
  }
}

void CTimeMachine::ChannelStopped(uint64_t channel) {
  ChTimeMachineDescr& d = descr_[channel];
  for (vrm::CBuffer** kept : {&d.ltmReference, &d.ltmReferenceMeta, &d.hueMap}) {
    ReleaseRef(kept);
  }
  d.bracketCounter = 0;
  d.retain = 0;
  d.captureTag = 0;
  // A capture parked between passes would stay in wait, so the stop posts "next" to move it on to
  // output. passAbort is set before the event is posted, so the flag is already there when the
  // machine moves.
  if (d.multiPassFsm != nullptr && vrm::CFSM::Get(d.multiPassFsm) == kPassWait) {
    d.passAbort = 1;
    vrm::CFSM::PostCallback(d.multiPassFsm, kPassNext);
  }
  FlushChannel(d);
  // With a depth of 0, frames that still arrive take the short path in FramePath and are not
  // stored, except a replayed still with hostMetaFill 1.
  d.depth = 0;
  d.ltmLock = 0;
  d.slaveProcessingMode = kSlaveProcessWithSet;
  d.outputCountTag = 0;
}

void CTimeMachine::Info() const {
  CMultiFilter::Info();
  for (const ChTimeMachineDescr& d : descr_) {
    InfoPrint("  CH %d\n", static_cast<int>(d.channel));
    if (d.multiPassFsm != nullptr) {
      vrm::CFSM::Log(d.multiPassFsm, InfoOutputter());
    }
    InfoPrint("  frameDropped=%d\n", static_cast<int>(d.dropsTotal));
  }
}

// Checks the buffer before viewing it as metadata: null, a buffer without planes, or one smaller
// than sMetaData gives null. Callers must therefore handle a frame without metadata.
sMetaData* CTimeMachine::MetaOf(vrm::CBuffer* buffer) {
  if (buffer == nullptr || buffer->PlaneCount() == 0 || buffer->Size() < sizeof(sMetaData)) {
    return nullptr;
  }
  return buffer->Data<sMetaData>();
}

bool CTimeMachine::IsStillRequest(const sMetaData* meta) {
  return meta != nullptr &&
         (meta->history.stillCapture != 0 || meta->history.bracketStill != 0 ||
          meta->history.multiFrameStill != 0 || meta->history.replayedStill != 0);
}

// Clears the pointer along with the reference, so a second release of the same slot does nothing.
void CTimeMachine::ReleaseRef(vrm::CBuffer** buffer) {
  if (*buffer != nullptr) {
    (*buffer)->Release();
    *buffer = nullptr;
  }
}

void CTimeMachine::Replace(vrm::CBuffer** kept, vrm::CBuffer* buffer) {
  // The new buffer is retained before the old one is released. When both are the same buffer, the
  // reverse order could drop its last reference and leave a dead pointer here. A null buffer just
  // clears the slot.
  if (buffer != nullptr) {
    buffer->Retain();
  }
  if (*kept != nullptr) {
    (*kept)->Release();
  }
  *kept = buffer;
}

// Drops the descriptor's references before it goes back to the pool, since PutFrameInTimeMachine
// overwrites a reused descriptor without releasing anything. Empty slots are skipped.
void CTimeMachine::ReleaseOneFrame(sFrameDescriptor* frame) {
  if (frame == nullptr) {
    return;
  }
  for (uint64_t i = 0; i < std::min(frame->slotCount, kMaxSlots); ++i) {
    ReleaseRef(&frame->slot[i]);
  }
  framePool_.Return(frame);
}

// Searches the free descriptors by address, so it never reads through the pointer it is given and
// can be asked about a descriptor that has already been returned.
bool CTimeMachine::IsFreeDescriptor(const sFrameDescriptor* frame) const {
  for (uint64_t i = 0; i < framePool_.Count(); ++i) {
    if (framePool_.PeekByIndex(i) == frame) {
      return true;
    }
  }
  return false;
}

bool CTimeMachine::IsQueued(const ChTimeMachineDescr& d, const sFrameDescriptor* frame) const {
  for (uint64_t i = 0; i < d.frameQueue->Count(); ++i) {
    if (Peek(d, i) == frame) {
      return true;
    }
  }
  return false;
}

void CTimeMachine::FlushChannel(ChTimeMachineDescr& d) {
  while (sFrameDescriptor* frame = TakeOldest(d)) {
    ReleaseOneFrame(frame);
  }
}

uint32_t CTimeMachine::NextBankSelector(ChTimeMachineDescr& d) {
  if (d.bankMode != kBankOpModeToggle) {
    return 0;
  }
  d.bankToggle ^= 1;
  return d.bankToggle;
}

int CTimeMachine::PostOut(uint64_t channel, uint64_t output, vrm::CBuffer* const* list,
                          uint64_t count, const void* payload, uint64_t length, int timeout) {
  const uint64_t index = OutputIndexGet(channel, 0, output);
  // An output with nothing connected counts as delivered, so it causes no warning and no drop
  // count.
  if (CIOObject::Output(index) == nullptr) {
    return 0;
  }
  const int result = Deliver(index, vrm::vrmMsg::Buffers({list, count}, payload, length), timeout);
  // The two outputs left out here are reported by their callers: OutputPreviewFrame counts lost
  // frames, and SideInput logs a full vision-resize output.
  if (result != 0 && output != CTIMEMACHINE_OUTPUT_FRAME &&
      output != CTIMEMACHINE_OUTPUT_VISION_RESIZE) {
    VRM_WARNING("%s: ch %u output %u full, message lost\n", Name(), static_cast<unsigned>(channel),
                static_cast<unsigned>(output));
  }
  return result;
}

void CTimeMachine::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                   uint64_t length, void* payload) {
  const uint64_t channel = PinChannelGet(input);
  const uint64_t pin = PinNumberGet(input);
  if (channel < kChannels) {
    ChTimeMachineDescr& d = descr_[channel];
    // Caps the payload length once for the handlers, which copy that many bytes into arrays of
    // kPayloadBytes.
    const uint64_t held = std::min<uint64_t>(length, kPayloadBytes);
    switch (pin) {
      case 0:
        FramePath(d, buffers, count, held, payload);
        break;
      case 1:
        GeneralProcessing(d, buffers, count);
        break;
      default:
        SideInput(d, pin, buffers, count, held, payload);
        break;
    }
  }
  // The message's references are dropped on every path, even for a channel out of range. Code that
  // keeps a buffer must have retained it by now.
  for (uint64_t i = 0; i < count; ++i) {
    ReleaseRef(&buffers[i]);
  }
}

void CTimeMachine::HueMapTake(ChTimeMachineDescr& d, const sMetaData* meta, vrm::CBuffer** buffers,
                              uint64_t count) {
  // Lets go of the previous frame's map first; a stored frame that uses it holds its own
  // reference. This has to run before the frame is stored or sent, as both steps read d.hueMap.
  // The pool is asked without waiting, so an empty pool costs the frame its map but does not stall
  // the channel.
  ReleaseRef(&d.hueMap);
  if (meta == nullptr || meta->history.hueMapRequest == 0 || At(buffers, count, 7) == nullptr) {
    return;
  }
  vrm::CBufferPool* pool = Pool(d.hueMapPool);
  d.hueMap = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
  if (d.hueMap == nullptr) {
    VRM_ERROR("HueMap buffer is not available!!!!\n");
  }
}

void CTimeMachine::FramePath(ChTimeMachineDescr& d, vrm::CBuffer** buffers, uint64_t count,
                             uint64_t length, const void* payload) {
  sMetaData* meta = MetaOf(At(buffers, count, 1));
  if (meta != nullptr) {
    if (meta->history.hostMetaFill == 1) {
      FillHostMetaData(meta, At(buffers, count, 2));
      // Compares with the previous frame's id, so d.settingsId may only be updated after this
      // test.
      if (meta->history.settingsId != d.settingsId) {
        CacheSetting(d, meta->frameCount);
      }
    }
    d.settingsId = meta->history.settingsId;
  }
  HueMapTake(d, meta, buffers, count);

  const bool replayed = meta != nullptr && meta->history.replayedStill != 0;
  // A frame skips the history when its mode is 5, when the channel has no depth, or when it brings
  // no buffer at position 5. A replayed still is taken off this path again if its host metadata is
  // to be filled or the channel has a depth.
  bool shortPath = (meta != nullptr && meta->history.frameMode == 5) || d.depth == 0 ||
                   At(buffers, count, 5) == nullptr;
  if (shortPath && replayed && (meta->history.hostMetaFill == 1 || d.depth != 0)) {
    shortPath = false;
  }
  if (shortPath) {
    // Frames stored before the depth went to 0 would otherwise keep their descriptors and buffers.
    if (d.depth == 0) {
      FlushChannel(d);
    }
    OutputPreviewFrame(d, buffers, count, length, payload, {}, d.channel);
    return;
  }

  const bool still = IsStillRequest(meta);
  if (still) {
    // Unless retain is set, a still request empties the history before its own frame is handled.
    // It also lifts a suspension, provided that none is currently requested.
    if (d.retain == 0) {
      FlushChannel(d);
    }
    if (d.suspended != 0 && d.suspendRequested == 0) {
      d.suspended = 0;
    }
  }
  sEvicted evicted;
  sPutResult put;
  const bool stillMaster = meta != nullptr && meta->history.stillMaster != 0;
  // A still is passed with enqueue false, so it gets a descriptor without entering the queue and
  // that descriptor goes to CaptureProcess. If no descriptor was free, the still goes out as a
  // live frame instead.
  if (d.enqueueEnable != 0 || stillMaster || still) {
    put = PutFrameInTimeMachine(d, PinIndexGet(d.channel, 0, 0), buffers, count, length, payload,
                                false, !still, &evicted);
  }
  if (still && put.descriptor != nullptr) {
    CaptureProcess(d, put.descriptor, meta->history.captureFrameType, d.channel);
  } else {
    OutputPreviewFrame(d, buffers, count, length, payload, evicted, d.channel);
  }
  // The evicted buffers were retained for OutputPreviewFrame, which may send them in place of the
  // current frame's, so they are released only after it has run.
  ReleaseRef(&evicted.image);
  ReleaseRef(&evicted.hostMeta);
}

CTimeMachine::sPutResult CTimeMachine::PutFrameInTimeMachine(ChTimeMachineDescr& d, uint64_t input,
                                                             vrm::CBuffer** buffers, uint64_t count,
                                                             uint64_t length, const void* payload,
                                                             bool forceFifo, bool enqueue,
                                                             sEvicted* evicted) {
  const sMetaData* meta = MetaOf(At(buffers, count, 1));
  auto* frame = static_cast<sFrameDescriptor*>(framePool_.Get());
  if (frame == nullptr) {
    // Every descriptor is held: the frame goes on as a live one.
    VRM_WARNING("%s: ch %u no frame descriptor free, frame passes on live\n", Name(),
                static_cast<unsigned>(d.channel));
    return {};
  }
  *frame = {};
  frame->kind = 1;
  frame->input = input;
  frame->slotCount = kFrameSlots;
  frame->slot[kSlotCapture] = At(buffers, count, 5);
  frame->slot[kSlotMeta] = At(buffers, count, 1);
  frame->slot[kSlotHueMap] =
      meta != nullptr && meta->history.hueMapRequest != 0 ? d.hueMap : nullptr;
  frame->slot[kSlotSide4] = At(buffers, count, 4);
  frame->slot[kSlotSifr] =
      meta != nullptr && meta->sifrEnabled != 0 ? At(buffers, count, 8) : nullptr;
  frame->slot[kSlotSide7] = At(buffers, count, 7);
  frame->slot[kSlotLtm] = d.keptLtm;
  frame->slot[kSlotSide9] = At(buffers, count, 9);
  // One reference is taken per filled slot, matching the one release per slot in ReleaseOneFrame.
  // The host metadata slot is still empty here and gets its reference below.
  for (vrm::CBuffer* buffer : frame->slot) {
    if (buffer != nullptr) {
      buffer->Retain();
    }
  }
  frame->payloadLength = std::min<uint64_t>(length, kPayloadBytes);
  if (payload != nullptr) {
    std::memcpy(frame->payload, payload, frame->payloadLength);
  }

  vrm::CBuffer* hostMeta = At(buffers, count, 2);
  if (meta != nullptr && meta->history.hostMetaFill == 1) {
    Replace(&frame->slot[kSlotHostMeta], hostMeta);
  } else if (hostMeta != nullptr && Pool(d.hostMetaPool) != nullptr) {
    if (vrm::CBuffer* spare = At(buffers, count, 3)) {
      Replace(&frame->slot[kSlotHostMeta], spare);
      GenerateHostMetaData(meta, spare, hostMeta, d, false);
    } else if (vrm::CBuffer* fresh = Pool(d.hostMetaPool)->Get(vrm::kNoWait)) {
      // Get already gives a reference, which moves into the slot without another Retain. The spare
      // above belongs to the message, so there Replace has to take one.
      frame->slot[kSlotHostMeta] = fresh;
      GenerateHostMetaData(meta, fresh, hostMeta, d, true);
    }
    // With the pool empty the frame is kept without host metadata.
  }

  // Retains the departing frame's image and host metadata for the caller, because ReleaseOneFrame
  // drops the descriptor's own references right afterwards. evicted must not be null.
  auto handOver = [evicted](sFrameDescriptor* gone) {
    Replace(&evicted->image, gone->slot[kSlotCapture]);
    Replace(&evicted->hostMeta, gone->slot[kSlotHostMeta]);
  };
  if (d.suspended == 0 && enqueue && d.depth != 0) {
    // With room for a single frame, the held one and the new one compete, and the loser is handed
    // over. The new frame can lose, in which case the returned descriptor is the old frame and the
    // flag is false.
    if (d.depth == 1 && !forceFifo) {
      sFrameDescriptor* held = TakeOldest(d);
      if (held == nullptr) {
        d.frameQueue->Put(frame);
        return {frame, true};
      }
      ++held->age;
      sFrameDescriptor* const pair[] = {held, frame};
      const bool newWins = PickBestTimeMachineFrame(d, pair, 2) != 0;
      sFrameDescriptor* winner = newWins ? frame : held;
      sFrameDescriptor* loser = newWins ? held : frame;
      handOver(loser);
      ReleaseOneFrame(loser);
      d.frameQueue->Put(winner);
      return {winner, newWins};
    }
    // Removes more than one frame when the depth was lowered: with 5 queued and a depth of 3 it
    // takes out 3, and the new frame makes 3 again. Only the last one removed stays in evicted,
    // since each handOver replaces the one before.
    while (d.frameQueue->Count() >= d.depth) {
      sFrameDescriptor* oldest = TakeOldest(d);
      handOver(oldest);
      ReleaseOneFrame(oldest);
    }
    d.frameQueue->Put(frame);
    return {frame, true};
  }
  // Reached when the frame is not to be queued, the channel is suspended or the depth is 0. The
  // frame itself is then handed over; a frame meant for the queue gives its descriptor back, while
  // a still keeps it for the caller.
  handOver(frame);
  if (enqueue) {
    ReleaseOneFrame(frame);
    return {};
  }
  return {frame, true};
}

void CTimeMachine::SideInput(ChTimeMachineDescr& d, uint64_t input, vrm::CBuffer** buffers,
                             uint64_t count, uint64_t length, const void* payload) {
  const uint64_t c = d.channel;
  vrm::CBuffer* b[4] = {At(buffers, count, 0), At(buffers, count, 1), At(buffers, count, 2),
                        At(buffers, count, 3)};
  const sMetaData* meta = MetaOf(b[1]);
  switch (input) {
    case 2:
    case 3: {
      vrm::CBuffer** kept = input == 2 ? &d.keptLtm : &d.keptToneCurve;
      // While ltmLock is set, the kept buffer of input 2 stays as it is, but the new one is still
      // sent on. Input 3 ignores the lock.
      if (!(input == 2 && d.ltmLock != 0)) {
        Replace(kept, b[0]);
      }
      PostOut(c, input, b, 1, payload, length);
      break;
    }
    case 4:
      // The post comes last in the condition, so only face-detection frames outside strip
      // processing are sent, and the error appears only when that post fails. The sink gets
      // buffers 2 and 3 in either case.
      if (CIOObject::Output(OutputIndexGet(c, 0, CTIMEMACHINE_OUTPUT_VISION_RESIZE)) != nullptr &&
          meta != nullptr && meta->history.stripProcessing == 0 &&
          meta->history.visionMode == kVisionModeFaceDetection &&
          PostOut(c, CTIMEMACHINE_OUTPUT_VISION_RESIZE, b, 4) != 0) {
        VRM_ERROR("%s: TM2FDDcn full, frame ([%d:%d]) dropped!\n", Name(),
                  static_cast<int>(meta->channel), static_cast<int>(meta->frameCount));
      }
      PostOut(c, CTIMEMACHINE_OUTPUT_SINK, &b[2], 2);
      break;
    case 5:
      if (meta != nullptr && meta->history.stripProcessing != 0) {
        vrm::CBuffer* const list[] = {b[0], b[1], b[2], nullptr};
        PostOut(c, CTIMEMACHINE_OUTPUT_PDE, list, 4);
      }
      break;
    default:
      break;
  }
}

void CTimeMachine::OutputPreviewFrame(ChTimeMachineDescr& d, vrm::CBuffer** buffers, uint64_t count,
                                      uint64_t length, const void* payload, const sEvicted& evicted,
                                      uint64_t outputChannel) {
  vrm::CBuffer* b[kFrameSlots];
  for (uint64_t i = 0; i < kFrameSlots; ++i) {
    b[i] = At(buffers, count, i);
  }
  sMetaData* meta = MetaOf(b[1]);
  const bool spd = meta != nullptr && meta->history.spdRequest != 0;
  if (b[8] != nullptr && spd) {
    vrm::CBuffer* const pair[] = {b[8], b[1]};
    PostOut(outputChannel, CTIMEMACHINE_OUTPUT_SPD, pair, 2);
  }
  // Written before the frame is posted, because the metadata buffer travels in the same list.
  if (meta != nullptr && sync_word::Count(meta->exposure.syncWord) < 2) {
    meta->history.outputReady = 1;
  }

  // The payload is edited in a local copy, so the caller's bytes stay unchanged. A short payload
  // is padded with zeros to the size of sFramePayload, and bytes beyond that structure pass
  // through as they came.
  uint8_t bytes[kPayloadBytes] = {};
  if (payload != nullptr) {
    std::memcpy(bytes, payload, length);
  }
  const uint64_t outLength = std::max<uint64_t>(length, sizeof(sFramePayload));
  sFramePayload out;
  std::memcpy(&out, bytes, sizeof(out));
  out.bankSelect = NextBankSelector(d);
  const bool captureIsImage = b[0] == b[5];
  if (captureIsImage && d.depth != 0) {
    out.origin = kFrameOriginLiveCapture;
    out.flags |= frame_flags::kRetain;
  } else {
    out.origin = kFrameOriginLive;
    out.flags &= ~frame_flags::kRetain;
  }
  out.flags &= ~(frame_flags::kLtmReference | frame_flags::kHueMap);
  std::memcpy(bytes, &out, sizeof(out));

  vrm::CBuffer* fifth = nullptr;
  vrm::CBuffer* sixth = nullptr;
  if (meta != nullptr && meta->history.frameMode == 5) {
    fifth = b[5];
    sixth = b[6];
  } else if (captureIsImage || d.depth != 0) {
    // Sends the frame that just left the history in place of the current one. When the history did
    // not take the current frame, evicted holds that same frame, and the comparison with b[0]
    // keeps it from going out twice.
    if (d.delayedFrameOutput != 0 && evicted.image != nullptr && evicted.image != b[0]) {
      fifth = evicted.image;
      sixth = evicted.hostMeta;
    }
  } else {
    fifth = b[5];
  }
  // Position 3 carries the hue map taken for this frame, not the spare host metadata buffer that
  // arrived there. Positions 5 and 6 hold the pair chosen above.
  vrm::CBuffer* const list[] = {b[0],  b[1], b[2], d.hueMap, b[4], fifth,
                                sixth, b[7], b[8], b[9],     b[8]};
  const uint32_t frameNumber = meta != nullptr ? meta->frameCount : out.frameNumber;
  if (meta != nullptr && frameNumber == 0) {
    d.dropStartFrame = meta->history.dropStart;
  }
  if (PostOut(outputChannel, CTIMEMACHINE_OUTPUT_FRAME, list, 11, bytes, outLength) != 0) {
    // Drops up to the start frame count only in the total. With a start frame of 30, a loss at
    // frame 12 raises the total alone, while one at frame 40 raises both counters and is reported
    // at frame 256, which also clears the window.
    if (frameNumber > d.dropStartFrame) {
      ++d.dropsInWindow;
    }
    ++d.dropsTotal;
  }
  if ((frameNumber & kDropReportMask) == 0 && d.dropsInWindow != 0) {
    VRM_ERROR("ch=%ld: %d frames dropped over last 256 frames\n", static_cast<long>(d.channel),
              static_cast<int>(d.dropsInWindow));
    d.dropsInWindow = 0;
  }
  const sSystemConfig* config = SysConfig();
  if (count > 2 && (config == nullptr || config->historyOutput1Off == 0)) {
    vrm::CBuffer* const pair[] = {b[2], spd ? b[8] : nullptr};
    PostOut(outputChannel, CTIMEMACHINE_OUTPUT_SINK, pair, 2);
  }
}

}  // namespace irisk
