// The exposure filter's life, its frame intake, the run decision and the frame itself.

#include "irisk/exposure/CAEOrvak.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/bounds.h"
#include "irisk/abi/fe_stats.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_processing.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/CFlickerDetection.h"
#include "irisk/exposure/ae_host_sections.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/records/fe_stats_cache.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {
namespace {

constexpr uint64_t kStackBytes = 0x4800;
// Handed to the state machine's Create together with its first state, Idle.
constexpr uint64_t kFSMRing = 10;
// A lock that waits for the exposure in flight is taken by the next frame, and a converge-and-save
// ends within a few frames; a stream whose frames stopped reaching the filter, or never reached
// it, answers either with failure after this many kernel ticks (ms), longer than any frame a
// sensor gives.
constexpr int kLockTimeoutTicks = 2000;
constexpr int kFSMDebugLevel = 10;
// Passed to each channel's CFlickerDetection when it is constructed.
constexpr int kFlickerFrameThreshold = 7;
constexpr unsigned kFlickerProfile = 32;
// Row sums are grouped so that each profile value stands for this many rows per sum averaged; see
// MeasureFlicker.
constexpr uint32_t kFlickerRowsPerValue = 128;
constexpr uint32_t kDefaultFlickerFreq = 0x3C0000;  // 60 Hz
// Update flags for a complete update. They include bit value 2, which makes Process refresh
// splitPDFlag.
constexpr uint32_t kFullUpdate = 0x5E;
// Marks a bracketed result in bracketingMarker, and in restoreMarker a restore that sends no
// update.
constexpr uint32_t kBracketMarker = 256;
// Limit for two counters, the skipped frames of a channel and the frames of an automatic hold.
// Passing it leads to log output and does not change the run decision.
constexpr uint32_t kTooManySkips = 100;
constexpr uint8_t kStillTypeNoRun = 2;
// Offset of the still type in the frame's payload. BufferProcessor clears the payload before
// copying, so a shorter one reads as type 0.
constexpr uint8_t kStillTypeByte = 37;
constexpr uint8_t kReprocessedKind = 5;
// The host control section's flicker source that hands the frame's own frequency to the loop.
constexpr uint32_t kFlickerFromFrame = 2;

// The trace events of the filter.
constexpr uint64_t kTraceCreated = 294;
constexpr uint64_t kTraceFlickerBegin = 295;
constexpr uint64_t kTraceFlickerEnd = 296;
constexpr uint64_t kTraceExposureBegin = 297;
constexpr uint64_t kTraceExposureEnd = 298;

/// Slots of each use case: the highest served channel + 1.
constexpr uint64_t kSlots[kAEUseCases] = {1, 4, 3, 1, 2, 6};

/// The default exposure ratio of a camera to the reference camera.
float DefaultRatio(uint64_t channel) {
  // Starting value of both the nominal and the effective ratio in the channel's sensor record.
  switch (channel) {
    case 1:
      return 1.7535f;
    case 4:
      return 2.611f;
    default:
      return 1.0f;
  }
}

// Tolerates a null machine, because the constructor leaves pFSM null when no CFSM instance exists.
void PostEvent(vrm::sFSM* machine, int event) {
  if (machine != nullptr) {
    vrm::CFSM::PostCallback(machine, event);
  }
}

}  // namespace

// Rows are use cases, columns are channels. Each row must agree with kSlots: use case 1 serves
// just channel 3 and so needs 4 slots. Slots of channels not served have no descriptor or record,
// which is why loops over channels test for null.
const uint8_t CAEOrvak::channelTable[kAEUseCases][kAEMaxChannels] = {
    {1, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0}, {0, 0, 1, 0, 0, 0},
    {1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 1, 1},
};

// Runs in the initialiser list, before the constructor's assertion, so an out-of-range use case
// falls back to entry 0 rather than reading past the table.
uint64_t CAEOrvak::SlotCount(eAEMultiChUseCase useCase) {
  return kSlots[useCase < kAEUseCases ? static_cast<unsigned>(useCase) : 0u];
}

bool CAEOrvak::SetupChannelUseCase(uint64_t channel, uint64_t useCase) {
  return channel < kAEMaxChannels && useCase < kAEUseCases && channelTable[useCase][channel] != 0;
}

// Builds a descriptor and a record for each channel the use case serves, together with its flicker
// detector, engine and state machine. Use case 1 gets neither engine nor task, so code reached in
// that case has to check pEngine.
CAEOrvak::CAEOrvak(const char* name, vrm::CObject* parent, int priority, eAEMultiChUseCase useCase)
    : CAEBase(name, parent, priority, SlotCount(useCase)), m_eUseCase(useCase) {
  VRM_ASSERT_TEXT(useCase < kAEUseCases, "useCase <= 5");
  for (uint64_t c = 0; c < channels_; ++c) {
    if (!SetupChannelUseCase(c, m_eUseCase)) {
      continue;
    }
    auto* d = new sCAEDesc{};
    auto* r = new sCAERec{};
    d->owner = this;
    d->channel = c;
    d->flashParams[0] = 2;
    d->flashParams[1] = 6;
    d->flashParams[2] = 2;
    d->flashParams[3] = 6;
    d->preflashRef = 0x100;
    d->preflashRef2 = 256;
    d->lastFrameValid = 1;
    d->flickerFreq = kDefaultFlickerFreq;
    char objectName[kNameSize];
    NameAppend(objectName, "AntiFlicker", static_cast<int>(c));
    d->pFlicker = new CFlickerDetection(objectName, this, kAntiFlicker60Hz, kFlickerFrameThreshold);
    r->owner = this;
    r->channel = c;
    r->sensor.nominalRatio = DefaultRatio(c);
    r->sensor.effectiveRatio = r->sensor.nominalRatio;
    if (m_eUseCase != 1) {
      NameAppend(objectName, "Dev", static_cast<int>(c));
      r->pEngine = new CAEAFE(objectName, this);
    }
    char fsmName[kNameSize];
    NameAppend(fsmName, "FSM", static_cast<int>(c));
    // The descriptor is given to the machine as its data, so it must outlive the machine; the
    // destructor deletes them in that order.
    r->pFSM = vrm::CFSM::instance != nullptr
                  ? vrm::CFSM::instance->Create(m_staAEFSMDefinition, fsmName, d, Idle, kFSMRing)
                  : nullptr;
    if (r->pFSM != nullptr) {
      vrm::CFSM::DebugLevelSet(r->pFSM, kFSMDebugLevel);
    }
    // Starts as stopped, because ChannelStarted does its reset only for a stopped channel.
    r->stopped = 1;
    r->aeCounter = 0;
    r->sessionId = kNoSession;
    r->locked = 0;
    r->manualPending = 0;
    m_ppDesc[c] = d;
    m_ppRec[c] = r;
  }
  // The task is started after all channels exist, since it works on their descriptors and records.
  if (m_eUseCase != 1) {
    const vrm::Semaphore signals[] = {LockTimeoutAcquire()};
    Spawn(kStackBytes, signals);
  }
  BoardTracePoint(kTraceCreated);
}

// The task ends first, so nothing uses the timer or the records while they are taken down. The
// timer is stopped before it goes back to the pool, and each state machine is deleted before the
// descriptor it refers to.
CAEOrvak::~CAEOrvak() {
  CmdTaskDie();
  if (lockTimer_ != 0) {
    vrm::os::TimerStop(lockTimer_);
    vrm::CTimerPool::instance->Return(lockTimer_);
  }
  for (uint64_t c = 0; c < kAEMaxChannels; ++c) {
    if (m_ppDesc[c] != nullptr) {
      ReleaseFrame(*m_ppDesc[c]);
      delete m_ppDesc[c]->pFlicker;
    }
    if (m_ppRec[c] != nullptr) {
      delete m_ppRec[c]->pEngine;
      if (m_ppRec[c]->pFSM != nullptr && vrm::CFSM::instance != nullptr) {
        vrm::CFSM::instance->Delete(m_ppRec[c]->pFSM);
      }
      if (m_ppRec[c]->pOutBuf != nullptr) {
        m_ppRec[c]->pOutBuf->Release();
      }
    }
    delete m_ppDesc[c];
    delete m_ppRec[c];
  }
}

// Bit 31 and the bits above it are dropped before the lookup.
bool CAEOrvak::ChannelInMF(uint64_t channel) const {
  return SetupChannelUseCase(channel & 0x7FFFFFFF, m_eUseCase);
}

// Returns -1 for a channel without a machine. BufferProcessor's range check from Idle then fails
// as long as Idle is not negative.
int CAEOrvak::FSMState(uint64_t channel) const {
  const sCAERec* r = Rec(channel);
  return r != nullptr && r->pFSM != nullptr ? vrm::CFSM::Get(r->pFSM) : -1;
}

// Passes the level on to each engine as well and returns the filter's own previous level.
int CAEOrvak::DbgLevelSet(int level) {
  const int previous = CAEBase::DbgLevelSet(level);
  for (sCAERec* r : m_ppRec) {
    if (r != nullptr && r->pEngine != nullptr) {
      r->pEngine->DbgLevelSet(level);
    }
  }
  return previous;
}

void CAEOrvak::Info() const {
  CAEBase::Info();
  for (uint64_t c = 0; c < kAEMaxChannels; ++c) {
    const sCAEDesc* d = m_ppDesc[c];
    const sCAERec* r = m_ppRec[c];
    if (d == nullptr || r == nullptr) {
      continue;
    }
    InfoPrint("  lastRequest: %#x, Update # sent out: %d\n", d->lastRequest, r->aeCounter);
    InfoPrint("  incoming counter: %d, status %#x, request %#x\n", d->inCounter, d->inStatus,
              d->inRequest);
    InfoPrint("  pcaeDesc->framesSkipped %d \n", d->framesSkipped);
    InfoPrint("  AE driver = %p [%s]\n", static_cast<const void*>(r->pEngine),
              r->pEngine != nullptr ? r->pEngine->Name() : "");
    InfoPrint("  FlickerDetection driver = %p [%s]\n", static_cast<const void*>(d->pFlicker),
              d->pFlicker != nullptr ? d->pFlicker->Name() : "");
    InfoPrint("  FSM %d\n", FSMState(c));
  }
}

void CAEOrvak::Started() { CAEBase::Started(); }

// Each channel is cleaned up before the base class stops, so waiting senders get their answer
// first.
void CAEOrvak::Stopped() {
  for (uint64_t c = 0; c < channels_; ++c) {
    ChannelCleanUp(c);
  }
  CAEBase::Stopped();
}

// Resets the channel's counters and pending requests, then posts EvStart. A channel that is
// already running keeps its state and is just passed on to the base class.
void CAEOrvak::ChannelStarted(uint64_t channel) {
  sCAEDesc* d = Desc(channel);
  sCAERec* r = Rec(channel);
  if (d != nullptr && r != nullptr && r->stopped != 0) {
    d->suspendPending = 0;
    d->updatePending = 0;
    d->expBiasPending = 0;
    ReleaseFrame(*d);
    d->framesSkipped = 0;
    d->lastRequest = 0;
    d->inCounter = 0;
    d->biasAux = 0xDEADBEEF;
    r->stopped = 0;
    // Makes the first valid frame force an update and set aeCounter from its own counter, in
    // TakeFrameExposure.
    r->sbFirst = 1;
    CounterReset(r);
    r->framesReceived = 0;
    r->manualPending = 0;
    r->flickerHoldOff = 0;
    if (r->pEngine != nullptr) {
      r->pEngine->SetPreviousEITUpdate(-1);
    }
    // The tag is shared by all channels. Left at a high value it would make RunProcess hold back
    // the frames of a stream whose tags start low again.
    m_syncTag = 0;
    PostEvent(r->pFSM, EvStart);
  }
  CAEBase::ChannelStarted(channel);
}

// Called while the task's signal list is built, so the semaphore is among the signals the task
// waits for. Without a timer pool lockTimer_ stays 0 and ArmLockTimeout does nothing.
vrm::Semaphore CAEOrvak::LockTimeoutAcquire() {
  lockTimeout_ = vrm::SignalAcquire();
  if (vrm::CTimerPool* timers = vrm::CTimerPool::instance) {
    lockTimer_ = timers->Acquire();
  }
  return lockTimeout_;
}

// The timer is stopped and the semaphore cleared before the new start. Otherwise an expiry left
// over from an earlier request could fail the new one at once.
void CAEOrvak::ArmLockTimeout() {
  if (lockTimer_ == 0) {
    return;
  }
  vrm::os::TimerStop(lockTimer_);
  vrm::os::SemaphoreClear(lockTimeout_);
  vrm::os::TimerStart(lockTimer_, kLockTimeoutTicks, 0, lockTimeout_);
}

// One timer serves all channels, so an expiry answers each pending lock and converge request with
// -1, whichever channel it belongs to. Other signals are ignored.
int CAEOrvak::SignalProcessor(vrm::Semaphore signal) {
  if (signal != lockTimeout_) {
    return 0;
  }
  // The stream still runs but no frame reached the filter: the lock did not take effect, nor was
  // anything converged and saved, and the sender is told so rather than kept waiting for ever.
  for (uint64_t c = 0; c < channels_; ++c) {
    sCAEDesc* d = Desc(c);
    if (d != nullptr && d->suspendPending != 0) {
      VRM_ERROR("%s: ch %zu, no frame took the lock in %d ms\n", Name(), static_cast<size_t>(c),
                kLockTimeoutTicks);
      d->suspendPending = 0;
      // The exchange empties the stored acknowledgement, so a later frame or clean-up cannot
      // answer the same sender twice.
      CmdAcknowledge(std::exchange(d->suspendAck, {}), -1);
    }
    if (d != nullptr && !d->convergeAck.IsEmpty()) {
      VRM_ERROR("%s: ch %zu, no frame went on with the converge in %d ms\n", Name(),
                static_cast<size_t>(c), kLockTimeoutTicks);
      CmdAcknowledge(std::exchange(d->convergeAck, {}), -1);
      // Ends fast convergence in the engine and tells the state machine that the converge is over,
      // although nothing was saved.
      if (sCAERec* r = Rec(c); r != nullptr && r->pEngine != nullptr) {
        r->pEngine->fastConvergence = 0;
        PostEvent(r->pFSM, EvConvergeDone);
      }
    }
  }
  return 0;
}

void CAEOrvak::ChannelStopped(uint64_t channel) {
  ChannelCleanUp(channel);
  CAEBase::ChannelStopped(channel);
}

// Shared by Stopped and ChannelStopped. It ends holds, answers waiting senders, drops the frame
// and then posts EvCleanUp; channels not served are ignored.
void CAEOrvak::ChannelCleanUp(uint64_t channel) {
  sCAEDesc* d = Desc(channel);
  sCAERec* r = Rec(channel);
  if (d == nullptr || r == nullptr) {
    return;
  }
  d->lastFrameValid = 1;
  d->updatePending = 0;
  r->stopped = 1;
  r->parked = 0;
  // A stopped slave can no longer report its start, so its bit is removed here. With mask 0b0110,
  // stopping channel 2 leaves 0b0010, and stopping channel 1 as well leaves 0 and resumes the
  // master.
  if ((m_autoSuspendMask >> channel & 1) != 0) {
    m_autoSuspendMask = static_cast<uint8_t>(m_autoSuspendMask & ~(1u << channel));
    if (m_autoSuspendMask == 0) {
      ResumeMaster();
      m_autoSuspendedCnt = 0;
    }
  }
  vrm::CLogger::Log("%s:ChannelCleanUp: autoSuspendMask 0x%x, ch %zu\n", Name(), m_autoSuspendMask,
                    static_cast<size_t>(channel));
  r->manualPending = 0;
  if (r->pEngine != nullptr) {
    r->pEngine->Reset();
  }
  d->splitPDFlag = 0;
  d->consecutiveSkips = 0;
  m_syncTag = 0;
  // A sender still waiting for a lock or a converge-and-save is answered now: the frame that
  // would have answered it will not come: the lock did not take effect, nor was anything saved.
  if (d->suspendPending != 0) {
    d->suspendPending = 0;
    CmdAcknowledge(std::exchange(d->suspendAck, {}), -1);
  }
  if (!d->convergeAck.IsEmpty()) {
    CmdAcknowledge(std::exchange(d->convergeAck, {}), -1);
    if (r->pEngine != nullptr) {
      r->pEngine->fastConvergence = 0;
    }
  }
  ReleaseFrame(*d);
  PostEvent(r->pFSM, EvCleanUp);
}

void CAEOrvak::CounterReset(sCAERec* rec) { rec->aeCounter = 0; }

bool CAEOrvak::RequestOutputBuffer(uint64_t channel) {
  return RequestOutputBufferOf(channel, sizeof(sAEMetaDataExt));
}

// Gets a buffer without waiting and clears it for the results. The new buffer replaces the held
// one after its size is checked. Without a pool the buffer already held is used again if it is
// large enough. The channel must be served, as its record is not checked.
bool CAEOrvak::RequestOutputBufferOf(uint64_t channel, size_t bytes) {
  sCAERec& r = *m_ppRec[channel];
  vrm::CBufferPool* pool = Pool(PoolIndexGet(channel, 0, 0));
  if (pool != nullptr) {
    vrm::CBuffer* buffer = pool->Get(vrm::kNoWait);
    if (buffer == nullptr) {
      return false;
    }
    if (buffer->Size() < bytes) {
      // No room for this filter's results: the frame passes without one, and the buffer goes
      // straight back rather than stay held past the channel's stop and its pool's teardown.
      buffer->Release();
      return false;
    }
    if (r.pOutBuf != nullptr) {
      r.pOutBuf->Release();
    }
    r.pOutBuf = buffer;
  }
  if (r.pOutBuf == nullptr || r.pOutBuf->Size() < bytes) {
    return false;
  }
  r.pOutBuf->PayloadSet(bytes);
  r.pOutMeta = r.pOutBuf->Data<sAEMetaDataExt>();
  // A pooled buffer may still hold an earlier result, and the code after this fills just some of
  // the fields.
  std::memset(static_cast<void*>(r.pOutMeta), 0, bytes);
  // Lets BorrowSessionExposure consider this channel as a source.
  r.hasOutput = 1;
  return true;
}

// Drops the pointers without calling Release, because BufferProcessor copied them without taking
// references. They are valid just while that call handles the frame.
void CAEOrvak::ReleaseFrame(sCAEDesc& d) {
  for (uint64_t k = 0; k < d.bufCount && k < kAEFrameBuffers; ++k) {
    d.bufs[k] = nullptr;
  }
  d.bufCount = 0;
}

// Returns null when the frame has no such buffer or it is smaller than sMetaData, so callers must
// check the result.
sMetaData* CAEOrvak::FrameMeta(const sCAEDesc& d) const {
  vrm::CBuffer* b = d.bufCount > kAEBufferMetaData ? d.bufs[kAEBufferMetaData] : nullptr;
  return b != nullptr && b->Size() >= sizeof(sMetaData) ? b->Data<sMetaData>() : nullptr;
}

// length is optional and is written just when a block is returned, so callers start it at 0.
sCIspMetaDataShared* CAEOrvak::FrameHost(const sCAEDesc& d, unsigned index, size_t* length) const {
  vrm::CBuffer* b = d.bufCount > index ? d.bufs[index] : nullptr;
  if (b == nullptr || b->Size() < sizeof(sCIspMetaDataShared)) {
    return nullptr;
  }
  if (length != nullptr) {
    *length = b->Size();
  }
  return b->Data<sCIspMetaDataShared>();
}

sCIspMetaDataSharedAE* CAEOrvak::HostExposure(const sCAEDesc& d, unsigned index) const {
  size_t length = 0;
  sCIspMetaDataShared* host = FrameHost(d, index, &length);
  return HostSectionOf<sCIspMetaDataSharedAE>(host, length, kHostMetaExposure);
}

sCIspMetaDataSharedCTMStats* CAEOrvak::HostToneStats(const sCAEDesc& d) const {
  size_t length = 0;
  sCIspMetaDataShared* host = FrameHost(d, kAEBufferHostMetaData, &length);
  return HostSectionOf<sCIspMetaDataSharedCTMStats>(host, length, kHostMetaToneStatistics);
}

// Returns the statistics and the number of bytes from their start to the end of the block or
// buffer. The reader needs this length because it also looks at areas beyond the fixed structure.
const _FE_3A_Stats_Wexa* CAEOrvak::FrameStats(const sCAEDesc& d, size_t* length) const {
  // Statistics embedded in the host block replace the statistics buffer.
  size_t hostLength = 0;
  sCIspMetaDataShared* host = FrameHost(d, kAEBufferHostMetaData, &hostLength);
  if (host != nullptr) {
    const uint32_t offset = host->sectionOffset[kHostMetaStatistics];
    std::span<uint8_t> block{reinterpret_cast<uint8_t*>(host), hostLength};
    std::span<uint8_t> area = base::SectionWithin(block, offset, sizeof(_FE_3A_Stats_Wexa));
    // An offset of 0 means the host block has no such section. One that does not fit or is
    // misaligned is passed over as well, and the statistics buffer is used instead.
    if (offset != 0 && !area.empty() && offset % alignof(_FE_3A_Stats_Wexa) == 0) {
      *length = hostLength - offset;
      return reinterpret_cast<const _FE_3A_Stats_Wexa*>(area.data());
    }
  }
  vrm::CBuffer* b = d.bufCount > kAEBufferStatistics ? d.bufs[kAEBufferStatistics] : nullptr;
  if (b == nullptr || b->Size() < sizeof(_FE_3A_Stats_Wexa)) {
    return nullptr;
  }
  *length = b->Size();
  return b->Data<_FE_3A_Stats_Wexa>();
}

void CAEOrvak::PostOutput(uint64_t channel) {
  sCAERec& r = *m_ppRec[channel];
  if (r.pOutBuf == nullptr) {
    return;
  }
  vrm::CBuffer* list[1] = {r.pOutBuf};
  outputMessage_ = vrm::vrmMsg::Buffers(list);
  // The pipe takes its own reference; a full one loses the result.
  if (Deliver(OutputIndexGet(channel, 0, 0), outputMessage_, vrm::kNoWait) != 0) {
    VRM_WARNING("%s: output of channel %zu full, a result is lost\n", Name(),
                static_cast<size_t>(channel));
  }
}

// Input 1 carries a ratio request and input 0 a frame. For a frame, the buffers are noted, an
// output buffer is taken, one event drives the state machine and everything is let go again. The
// base class sees the message in each case.
void CAEOrvak::BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers,
                               uint64_t length, void* payload) {
  const uint64_t channel = PinChannelGet(pin);
  const uint64_t input = pin % kAEInputsPerChannel;
  sCAEDesc* d = Desc(channel);
  sCAERec* r = Rec(channel);
  if (d == nullptr || r == nullptr) {
    CAEBase::BufferProcessor(pin, count, buffers, length, payload);
    return;
  }
  if (input == 1) {
    // An exposure-ratio request: an apply byte, the mode and the ratio.
    if (payload != nullptr && length >= 10 && r->pEngine != nullptr) {
      // The mode is read at byte 4 and the ratio at bytes 8 and 9, hence the minimum length of 10.
      // memcpy is used because the payload need not be aligned.
      const auto* bytes = static_cast<const uint8_t*>(payload);
      HDRexposureAdjustmentMode mode = kHDRAdjustExposureRatio;
      uint16_t ratio = 0;
      std::memcpy(&mode, bytes + 4, sizeof mode);
      std::memcpy(&ratio, bytes + 8, sizeof ratio);
      if (bytes[0] != 0) {
        r->pEngine->SetExposureRatio(mode, ratio);
      }
    }
  } else if (input == 0 && r->pEngine != nullptr && Output(OutputIndexGet(channel, 0, 0)) &&
             Pool(PoolIndexGet(channel, 0, 0)) != nullptr && RequestOutputBuffer(channel)) {
    // Surplus buffers are ignored, so the list fits into bufs.
    d->bufCount = std::min<uint64_t>(count, kAEFrameBuffers);
    std::copy(buffers, buffers + d->bufCount, d->bufs);
    d->payloadBytes = static_cast<uint32_t>(std::min<uint64_t>(length, kAEPayloadBytes));
    std::memset(d->payload, 0, sizeof d->payload);
    if (payload != nullptr) {
      std::memcpy(d->payload, payload, d->payloadBytes);
    }
    ++r->framesReceived;
    sMetaData* meta = FrameMeta(*d);
    if (meta != nullptr) {
      const int state = FSMState(channel);
      // Relies on the order of the state values: states from Idle to Preflash2 count, and the -1
      // of a missing machine is meant to fall outside.
      if (state >= Idle && state <= Preflash2) {
        ProcessFDInput(channel, meta);
      }
      r->pOutMeta->preflashDone = 0;
      const uint32_t kind = meta->flash.aePhase;
      const bool valid = meta->statsValid != 0;
      int event = -1;
      // Picks at most one event. Phase 1 or a frame without valid statistics is an ordinary frame.
      // A marked main-flash frame counts whatever its update number. A valid frame of phase 0
      // posts nothing.
      if (kind == 1 || !valid) {
        event = EvFrame;
      } else if (kind == 6 && meta->flash.mainFlashFrame == 1) {
        event = EvMainFlashFrame;
      } else if (meta->ae.aeUpdateCounter == r->aeCounter && kind >= 2 && kind <= 6) {
        // Phases 2 to 6 index this table from 0, so phase 3 posts EvPreflash1Done. They count just
        // when the frame carries the last update sent, since an earlier exposure would be metered
        // as the flash step.
        constexpr int kEvents[5] = {EvPreflash1Frame, EvPreflash1Done, EvPreflash2Frame,
                                    EvPreflash2Done, EvMainFlashFrame};
        event = kEvents[kind - 2];
      }
      if (event >= 0) {
        PostEvent(r->pFSM, event);
      }
      // What a later lock needs of this frame, kept past the release of its buffers.
      d->heldFrameValid = meta->statsValid;
      d->heldFastFocus = meta->ae.fastFocus;
      d->heldLockDeferral = meta->lockDeferral;
    }
    // The filter gives up its own reference here, whether or not PostOutput handed the buffer on.
    // Work that needs the frame or the output must therefore finish inside PostEvent above.
    if (r->pOutBuf != nullptr) {
      std::exchange(r->pOutBuf, nullptr)->Release();
    }
    r->pOutMeta = nullptr;
    ReleaseFrame(*d);
  }
  CAEBase::BufferProcessor(pin, count, buffers, length, payload);
}

// Decides whether the loop runs on this frame and also advances the hold, skip and wait counters,
// so it must be called once per frame. inCounter has to be taken from the frame before.
bool CAEOrvak::RunProcess(uint64_t channel, const sMetaData* meta, bool, bool forceSkip,
                          uint32_t stillType) {
  sCAEDesc& d = *m_ppDesc[channel];
  sCAERec& r = *m_ppRec[channel];
  // 1. The automatic hold ends when every held slave has started.
  if (m_autoSuspendMask != 0) {
    m_autoSuspendMask = static_cast<uint8_t>(m_autoSuspendMask & ~meta->startedSlaveMask);
    vrm::CLogger::Log("%s:RunProcess: autoSuspendMask 0x%x, startedSlaveChMask 0x%x, AE# %u, %u\n",
                      Name(), m_autoSuspendMask, meta->startedSlaveMask, d.inCounter, r.aeCounter);
    if (m_autoSuspendMask == 0) {
      sCAERec* master = Rec(m_masterCh);
      // The master's parameters are stored before it resumes, while they still are those of the
      // hold.
      if (master != nullptr && master->pEngine != nullptr) {
        master->pEngine->StoreAEParams(&master->savedParams);
      }
      ResumeMaster();
      m_autoSuspendedCnt = 0;
    }
  }
  // 2. After a restore, a lock or a bracketed capture the frame must carry the last update.
  bool ok = true;
  // With update 12 sent and a frame that carries 11, the loop waits. The first frame after a start
  // is exempt, because its number has just been adopted.
  if (r.sbFirst == 0 && (d.waitBktLast != 0 || d.waitRestore != 0 || d.suspendPending != 0)) {
    ok = d.inCounter == r.aeCounter;
  }
  // 3. Synchronised channels.
  const bool valid = meta->statsValid != 0;
  const uint32_t syncMask = CSystemConfigurator::instance != nullptr
                                ? CSystemConfigurator::instance->SysConfigGet()->syncChannelMask
                                : 0;
  if ((syncMask >> channel & 1) != 0) {
    const uint32_t tag = meta->exposure.syncWord & 0xFFFFFF;
    // Keeps the highest tag seen in the lower 24 bits and the top byte as it was. After one
    // channel reports 50, a frame of another channel with 49 is held back and one with 50 may run.
    if (valid && tag >= (m_syncTag & 0xFFFFFF)) {
      m_syncTag = (m_syncTag & 0xFF000000) | tag;
    }
    ok = ok && tag >= (m_syncTag & 0xFFFFFF);
  }
  // 4. The loop's own conditions.
  const uint32_t frame = meta->frameCount;
  // A frequency of 0 must not reach the modulo, so it lets just frame 0 run. A frequency of 3 runs
  // frames 0, 3 and 6.
  const bool onFrequency = processFrequency_ == 0 ? frame == 0 : frame % processFrequency_ == 0;
  const bool run = ok && !forceSkip && onFrequency && stillType != kStillTypeNoRun && valid;
  // 5. The length of an automatic hold.
  if (m_autoSuspendMask != 0 && d.lastFrameValid != 0) {
    ++m_autoSuspendedCnt;
    if (m_autoSuspendedCnt > kTooManySkips) {
      vrm::CLogger::Log("AE ch %zu, autoSuspended cnt %d fcnt %d mask 0x%x\n",
                        static_cast<size_t>(channel), m_autoSuspendedCnt, frame, m_autoSuspendMask);
    }
  }
  // 6. Skip statistics.
  if (run || !valid) {
    d.consecutiveSkips = 0;
  } else {
    ++d.consecutiveSkips;
  }
  if (d.consecutiveSkips > kTooManySkips) {
    VRM_ERROR("%s: too many frames (%d) skipped for ch %zu!", Name(), d.consecutiveSkips,
              static_cast<size_t>(channel));
    vrm::CLogger::Log("AE ch %zu m %d sbFirst %d Wait %d %d FSM %d cntrs %d %d\n",
                      static_cast<size_t>(channel), d.lastFrameValid, r.sbFirst, d.waitBktLast,
                      d.waitRestore, FSMState(channel), d.inCounter, r.aeCounter);
    vrm::CLogger::Log("forceSkip %d SyncTags %d %d fcnt %d procFreq %d StillCapTp %d\n", forceSkip,
                      meta->exposure.syncWord & 0xFFFFFF, m_syncTag & 0xFFFFFF, frame,
                      processFrequency_, stillType);
  }
  // 7. The wait for the last frame of a bracketed capture.
  if (d.waitBktLast != 0) {
    if (meta->ae.bracketLast != 0) {
      d.waitBktLast = 0;
    } else if (d.waitBktLastCountdown != 0) {
      --d.waitBktLastCountdown;
    } else {
      d.waitBktLast = 0;
      VRM_WARNING_AT(DbgLevel() >= 20 ? DbgLevel() : 0,
                     "Waited and never saw bracketingCaptureLast!");
    }
  }
  // 8. The restored exposure has arrived.
  if (d.inCounter == r.aeCounter) {
    d.waitRestore = 0;
  }
  return run;
}

// A bias request belongs to the whole session, so serving it on one channel clears it on the
// configured channels with the same session. Without a session just this channel is cleared.
void CAEOrvak::ClearExpBiasPending(uint64_t channel) {
  sCAERec& r = *m_ppRec[channel];
  if (r.sessionId == kNoSession) {
    m_ppDesc[channel]->expBiasPending = 0;
    return;
  }
  for (uint64_t j = 0; j < channels_; ++j) {
    if (m_ppRec[j] != nullptr && m_ppRec[j]->sensor.pixelClock != 0 &&
        m_ppRec[j]->sessionId == r.sessionId) {
      m_ppDesc[j]->expBiasPending = 0;
    }
  }
}

void CAEOrvak::ClearOneShot(sAEMetaDataExt& out) const {
  // Fields that hold for one frame only.
  out.preflashDone = 0;
  out.bracketedMainFlash = 0;
  out.ae.bracketingOneShot = 0;
  out.ae.lensNotify = 0;
  out.ae.window0Only = 0;
  out.restoreMarker = 0;
  out.ae.captureEv = 0;
  out.ae.bracketParameter1 = 0;
  out.ae.bracketParameter2 = 0;
  // The entry count survives just in results marked as a bracket; elsewhere it would announce
  // entries that do not exist.
  if (out.ae.bracketingMarker != kBracketMarker) {
    out.ae.eitEntryCount = 0;
  }
}

// Collects what the engine reads from the frame, with null for each part that is missing. It also
// writes the lock state into the host's exposure section.
CAEOrvak::sFrameSources CAEOrvak::FrameSources(sCAEDesc& d, bool locked) const {
  sFrameSources src;
  src.stats = FrameStats(d, &src.statsLength);
  if (d.bufCount > kAEBufferStatistics && d.bufs[kAEBufferStatistics] != nullptr) {
    InvalidateStatisticsButAfTiles(*d.bufs[kAEBufferStatistics]);
  }
  if (src.stats != nullptr) {
    const CFEStatsReader reader(src.stats, src.statsLength);
    if (reader.Valid()) {
      const std::span<const uint8_t> thumbnails = reader.ThumbnailArea();
      // The thumbnails are read as 16-bit values, so an odd address is treated as if there were
      // none.
      if (!thumbnails.empty() && reinterpret_cast<uintptr_t>(thumbnails.data()) % 2 == 0) {
        src.motion = reinterpret_cast<const uint16_t*>(thumbnails.data());
        src.mode = src.stats->thumbnailCount;
      }
    }
  }
  src.hostAE = HostExposure(d, kAEBufferHostMetaData);
  src.refAE = HostExposure(d, kAEBufferReferenceHostMetaData);
  src.ctm = HostToneStats(d);
  src.host = FrameHost(d, kAEBufferHostMetaData, &src.hostLength);
  if (src.hostAE != nullptr) {
    src.hostAE->aeLocked = locked;
  }
  return src;
}

// Tells the engine which exposure the frame was taken with and records the frame's update number.
// Process calls it before RunProcess, which compares that number with aeCounter.
void CAEOrvak::TakeFrameExposure(uint64_t channel, sMetaData* meta, sAEMetaDataExt* out,
                                 const sFrameSources& src) {
  sCAEDesc& d = *m_ppDesc[channel];
  sCAERec& r = *m_ppRec[channel];
  CAEAFE& e = *r.pEngine;
  const bool valid = meta->statsValid != 0;
  d.inRequest = meta->ae.flags;
  d.inStatus = meta->ae.status;
  d.inCounter = meta->ae.aeUpdateCounter;
  out->ae.flags = 0;
  // The exposure the frame was taken with.
  if (meta->captureKind == kReprocessedKind && src.hostAE != nullptr) {
    // A reprocessed frame carries its EIT in two 32-bit words, high word at index 1: words 0 and 1
    // at indices 0 and 1 give 4294967296.
    const uint64_t start =
        uint64_t{src.hostAE->frameStartEIT[1]} << 32 | src.hostAE->frameStartEIT[0];
    e.currentUpdate.eit = start;
    e.frameStartEIT = start;
    e.SetPreSceneBrightness(src.hostAE->prevSceneBrightnessEstimate);
  } else {
    e.SetCurrentEITUpdateParam(&meta->ae);
  }
  // The first valid frame after invalid ones, or after a start.
  if (valid && d.lastFrameValid == 0) {
    r.sbFirst = 1;
  }
  if (r.sbFirst != 0 && valid) {
    e.inFlightUpdateValid = 0;
    e.forceUpdate = 1;
    e.switchedToMaster = 1;
    // Numbering continues from the frame's own number, so the checks for an arrived update hold
    // from this frame on.
    r.aeCounter = meta->ae.aeUpdateCounter;
  }
  // Updated after the test above, which needs the validity of the previous frame.
  d.lastFrameValid = meta->statsValid;
  e.updateCounter = r.aeCounter;
}

// Makes a requested lock effective: the EIT in use is kept as the reference for later bias
// requests, and the sender is answered with success.
void CAEOrvak::TakePendingLock(uint64_t channel) {
  sCAEDesc& d = *m_ppDesc[channel];
  sCAERec& r = *m_ppRec[channel];
  d.suspendPending = 0;
  r.locked = 1;
  d.lockedEIT = r.pEngine->currentEIT();
  CmdAcknowledge(std::exchange(d.suspendAck, {}), 0);
}

// Sets the frequency for the exposure run. Later sources override earlier ones: detection from row
// sums, then the photometer, then the frame's own value when the host asks for it.
void CAEOrvak::MeasureFlicker(sCAEDesc& d, sMetaData* meta, const sFrameSources& src) {
  const CFEStatsReader reader(src.stats, src.statsLength);
  if (reader.Valid() && src.stats->lumaRowSumEnable != 0) {
    BoardTracePoint(kTraceFlickerBegin);
    // The profile is reduced into local values: the statistics buffer is shared with the other
    // filters and may be the host's.
    uint32_t profile[kFlickerProfile] = {};
    const uint32_t rows = src.stats->lumaRowSumHeight;
    // Number of row sums averaged into one profile value. 512 rows give 4, so value 2 averages
    // sums 8 to 11. Below 128 rows it is 0 and the profile stays zero.
    const uint32_t s = rows / kFlickerRowsPerValue;
    for (unsigned i = 0; i < kFlickerProfile && s != 0; ++i) {
      uint64_t sum = 0;
      for (uint32_t k = 0; k < s; ++k) {
        // A sum beyond the statistics counts as 0 but still takes part in the average.
        sum += reader.LumaSum(eFEStatsMainPart::kLumaRowSums, i * s + k).value_or(0);
      }
      profile[i] = static_cast<uint32_t>(sum / s);
    }
    // Detection is skipped while the photometer supplies a frequency. The host's value is handed
    // over in Hz and cleared, so it counts for one call; the result goes back into the upper 16
    // bits.
    if (d.photometerFlickerFreq == 0 && d.pFlicker != nullptr) {
      const uint32_t hz = d.pFlicker->Process(profile, kFlickerProfile, s * kFlickerRowsPerValue,
                                              &meta->ae, d.hostFlickerFreq >> 16);
      d.hostFlickerFreq = 0;
      d.flickerFreq = hz << 16;
    }
    BoardTracePoint(kTraceFlickerEnd);
  }
  if (d.photometerFlickerFreq != 0) {
    d.flickerFreq = d.photometerFlickerFreq;
  }
  // A frame whose host block says so brings the flicker frequency it was taken under.
  if (const auto* control =
          HostSectionOf<sCIspMetaDataSharedInput>(src.host, src.hostLength, kHostMetaInput);
      control != nullptr && control->frameSource == kFlickerFromFrame) {
    d.flickerFreq = meta->ae.flickerFreq;
  }
}

// Takes one of three ways: a bias on a locked exposure, a manual exposure on a locked one, or the
// normal loop. The flags are final before the update is numbered at the end.
void CAEOrvak::RunExposure(uint64_t channel, sMetaData* meta, sAEMetaDataExt* out,
                           const sFrameSources& src, bool ignoreLock, bool forceConverge) {
  sCAEDesc& d = *m_ppDesc[channel];
  sCAERec& r = *m_ppRec[channel];
  CAEAFE& e = *r.pEngine;
  d.framesSkipped = 0;
  MeasureFlicker(d, meta, src);
  BoardTracePoint(kTraceExposureBegin);
  PostExposureControlProcess(channel, meta, src.host, false);
  // The lock is taken before hold is worked out, so this frame's update is already held back.
  if (d.suspendPending != 0) {
    TakePendingLock(channel);
  }
  const bool hold = r.locked != 0 && !ignoreLock;
  if (r.locked != 0 && m_autoSuspendMask == 0 && d.expBiasPending != 0) {
    e.EstimateCurrentBrightness();
    out->ae.fastFocus = meta->ae.fastFocus;
    // The bias starts from the EIT stored at the lock rather than the current one. This way and
    // the manual one keep their flags, so a locked camera can still send these requested updates.
    e.GetMetaDataExpBias(meta, d.lockedEIT, out, src.hostAE, src.ctm, true);
    e.StoreAEParams(&r.savedParams);
    ClearExpBiasPending(channel);
  } else if (r.locked != 0 && m_autoSuspendMask == 0 && r.manualPending != 0) {
    e.EstimateCurrentBrightness();
    out->ae.fastFocus = meta->ae.fastFocus;
    CAEManualExposureGainSet manual{};
    std::memcpy(&manual, r.manual, sizeof manual);
    e.GetMetaDataExpManual(meta, out, &manual, src.hostAE, src.ctm, &r.sensor);
    // A manual exposure is served once; the next locked frame falls through to the hold below.
    r.manualPending = 0;
  } else {
    if (r.sbFirst != 0) {
      e.inFlightUpdateValid = 0;
      e.forceUpdate = 1;
      e.switchedToMaster = 1;
    }
    e.Process(d.flickerFreq, meta, src.motion, src.mode, hold, forceConverge);
    e.GetMetaData(meta, &out->ae, src.hostAE, &meta->flash, src.ctm);
    if (out->ae.flags != 0) {
      ClearExpBiasPending(channel);
    }
    if (r.sbFirst == 0 && d.intermediateGainEnable != 0) {
      e.GetIntermediateGain(meta, &out->ae);
    }
    PreExposureControlProcess(channel, &out->ae);
    // While held, the loop still runs and its results are filled, but the cleared flags keep a new
    // exposure from being sent. This has to follow the calls above, which work on the same result.
    if (hold) {
      out->ae.flags = 0;
    }
  }
  r.sbFirst = 0;
  BoardTracePoint(kTraceExposureEnd);
  // The request is used up even while locked, when no flags are added.
  if (d.fullUpdateNext != 0) {
    d.fullUpdateNext = 0;
    if (r.locked == 0) {
      out->ae.flags |= kFullUpdate;
    }
  }
  d.lastRequest = out->ae.flags;
  NumberOutputUpdate(r, out);
}

// Numbers the result according to its flags; no flags means no new number. With aeCounter at 10 a
// single update gets 11. A bracket of 3 entries is sent as 11 and moves aeCounter to 13, the
// number of its last entry.
void CAEOrvak::NumberOutputUpdate(sCAERec& r, sAEMetaDataExt* out) {
  if (out->ae.flags == 0) {
    out->ae.aeUpdateCounter = r.aeCounter;
  } else if (out->ae.bracketingMarker == kBracketMarker) {
    // A bracket's entries take a number each.
    out->ae.aeUpdateCounter = static_cast<uint16_t>(r.aeCounter + 1);
    r.aeCounter = static_cast<uint16_t>(r.aeCounter + out->ae.eitEntryCount);
  } else {
    ++r.aeCounter;
    out->ae.aeUpdateCounter = r.aeCounter;
  }
}

// Gives results for a frame on which the loop does not run, without sending an exposure.
void CAEOrvak::SkipExposure(uint64_t channel, sMetaData* meta, sAEMetaDataExt* out,
                            const sFrameSources& src, bool valid) {
  sCAEDesc& d = *m_ppDesc[channel];
  sCAERec& r = *m_ppRec[channel];
  CAEAFE& e = *r.pEngine;
  // A frame without valid statistics carries nothing to wait for, so it takes a pending lock at
  // once. A valid but skipped frame leaves it pending.
  if (!valid && d.suspendPending != 0) {
    TakePendingLock(channel);
  }
  PostExposureControlProcess(channel, meta, src.host, true);
  e.EstimateCurrentBrightness();
  if (meta->flash.mainFlashFrame == 1) {
    e.CalculateFlashLTMAdjustment();
  }
  out->ae.flickerFreq = d.flickerFreq;
  e.GetMetaData(meta, &out->ae, src.hostAE, &meta->flash, src.ctm);
  out->preflashDone = 0;
  // Set after GetMetaData, which fills the same record, so the skipped frame ends with the last
  // number and no flags.
  out->ae.aeUpdateCounter = r.aeCounter;
  out->ae.flags = 0;
  out->ae.fastFocus = 0xFFFFFFFF;
  ++d.framesSkipped;
}

// Takes the first channel of the same session that is configured, had a valid last frame and has
// given output. The channel itself does not qualify, because TakeFrameExposure has just recorded
// its frame as invalid.
void CAEOrvak::BorrowSessionExposure(uint64_t channel, sAEMetaDataExt* out,
                                     sCIspMetaDataSharedAE* hostAE) {
  const sCAERec& r = *m_ppRec[channel];
  if (r.sessionId == kNoSession) {
    return;
  }
  for (uint64_t j = 0; j < channels_; ++j) {
    sCAERec* other = m_ppRec[j];
    if (other != nullptr && other->sensor.pixelClock != 0 && m_ppDesc[j]->lastFrameValid != 0 &&
        other->sessionId == r.sessionId && other->hasOutput != 0 && other->pEngine != nullptr) {
      other->pEngine->GetCrossChannelMetaData(&out->ae, hostAE);
      return;
    }
  }
}

// Handles one frame: sources, statistics and the frame's exposure come first, then the run
// decision, then either the loop or the skip. Without metadata or an output record it just reports
// a skip. Posting the result is left to the caller.
void CAEOrvak::Process(uint64_t channel, bool& skipped, bool ignoreLock, bool forceSkip,
                       bool forceConverge) {
  sCAEDesc& d = *m_ppDesc[channel];
  sCAERec& r = *m_ppRec[channel];
  CAEAFE& e = *r.pEngine;
  sMetaData* meta = FrameMeta(d);
  sAEMetaDataExt* out = r.pOutMeta;
  if (meta == nullptr || out == nullptr) {
    skipped = true;
    return;
  }
  const sFrameSources src = FrameSources(d, r.locked != 0 && !ignoreLock);
  const bool valid = meta->statsValid != 0;
  if (src.stats == nullptr && valid) {
    // Nothing to meter: the frame is handled as one without statistics.
    VRM_ERROR("%s: ch %zu frame without statistics", Name(), static_cast<size_t>(channel));
  }
  e.SetStats(meta, src.stats, src.statsLength, nullptr, src.motion, src.mode);
  TakeFrameExposure(channel, meta, out, src);

  // Without statistics RunProcess is not called, so its counters and waits stay as they are for
  // that frame.
  const bool run = src.stats != nullptr &&
                   RunProcess(channel, meta, ignoreLock, forceSkip, d.payload[kStillTypeByte]);
  if (run) {
    RunExposure(channel, meta, out, src, ignoreLock, forceConverge);
  } else {
    SkipExposure(channel, meta, out, src, valid);
  }
  skipped = !run;

  // An invalid frame borrows the exposure of a running camera of its session.
  if (!valid) {
    BorrowSessionExposure(channel, out, src.hostAE);
  }
  // A reprocessed frame's reference exposure section.
  if (src.refAE != nullptr && src.hostAE != nullptr) {
    e.CopyHostMetaData(src.hostAE, src.refAE);
  }
  if ((out->ae.flags & 2) != 0) {
    d.splitPDFlag = out->ae.splitPdOn;
  }
  UpdateEffectiveRatio(channel);
  ProcessMatchingSlave(channel, meta);
  // The frame's number lies behind the last one sent, so an update is still on its way.
  d.updatePending = d.inCounter < r.aeCounter;
  // Last, because the steps above may still read these fields.
  ClearOneShot(*out);
}

// Estimates from the frame at hand without running the loop. Without metadata the engine's last
// estimate is returned.
uint32_t CAEOrvak::EstimateSceneBrightness(uint64_t channel) {
  sCAEDesc& d = *m_ppDesc[channel];
  CAEAFE& e = *m_ppRec[channel]->pEngine;
  sMetaData* meta = FrameMeta(d);
  if (meta == nullptr) {
    return e.curSceneBrightnessEstimate;
  }
  e.SetCurrentEITUpdateParam(&meta->ae);
  size_t length = 0;
  const _FE_3A_Stats_Wexa* stats = FrameStats(d, &length);
  e.SetStats(meta, stats, length, nullptr, nullptr, 3);
  e.EstimateCurrentBrightness();
  return e.curSceneBrightnessEstimate;
}

// Ends a flash or capture sequence and posts its result itself. With a flash the earlier exposure
// is put back; waitRestore then makes RunProcess hold the loop until a frame carries the number
// sent here.
void CAEOrvak::Restore(uint64_t channel, bool withFlash) {
  sCAEDesc& d = *m_ppDesc[channel];
  sCAERec& r = *m_ppRec[channel];
  sMetaData* meta = FrameMeta(d);
  sAEMetaDataExt* out = r.pOutMeta;
  if (meta == nullptr || out == nullptr) {
    return;
  }
  EstimateSceneBrightness(channel);
  sCIspMetaDataSharedAE* hostAE = HostExposure(d, kAEBufferHostMetaData);
  if (hostAE != nullptr) {
    hostAE->aeLocked = 0;
  }
  if (withFlash) {
    // The exposure from before the flash comes back: the held one while locked, else the ambient
    // one.
    r.pEngine->RestoreFlashOffAEParams(meta, out, hostAE, r.locked != 0 ? &r.savedParams : nullptr,
                                       &meta->flash);
    d.waitRestore = 1;
  }
  // A one-time request: the restore goes out as a full update under a new number. Otherwise it
  // carries no flags and is recognised by the marker.
  if (d.bumpCounterOnRestore != 0) {
    d.bumpCounterOnRestore = 0;
    out->ae.flags |= kFullUpdate;
    ++r.aeCounter;
  } else {
    out->ae.flags = 0;
    out->restoreMarker = kBracketMarker;
  }
  // Set after the possible increment above, so the result carries the number that frames are later
  // compared with.
  out->ae.aeUpdateCounter = r.aeCounter;
  ProcessMatchingSlave(channel, meta);
  PostOutput(channel);
}

}  // namespace irisk
