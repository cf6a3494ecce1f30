// The depth filter's core: construction, and the road of an incoming frame to its use case through
// the frame queues. The posted commands and properties, and the engine, power and channels, have
// files of their own.

#include "irisk/depth/CPDEProc.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "base/registers.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/depth/CPCEAlgoProcessor.h"
#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/ProbingPatternDetection.h"
#include "irisk/depth/gms_work_areas.h"
#include "irisk/depth/pde_proc_shared.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/services/CPowerControlService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {

using namespace pde_proc;

namespace {

// Routes each incoming frame through BufferProcessor, which hands it to a use case, queues it or
// gives its buffers back. While isBusy is set, BusyDefers decides among queueing, releasing and
// letting the frame join the one that is held. A start method answers whether the frame keeps its
// buffers; on false they are freed at once and NextFrameTake clears isBusy and pops one queued
// frame, which goes through BufferProcessor from the top. Frames wait in one ring per camera
// channel, and the rings are served in turn.
constexpr uint64_t kStackBytes = 20480;
constexpr uint32_t kSharedTag = 0x4D495343;
constexpr size_t kSharedBlockBytes = 14164;
// Offset of the fitting request within the shared block, which leaves it 14164 - 13128 = 1036
// bytes.
constexpr size_t kSharedBlockTail = 13128;
// A frame without metadata gets this state too, so it is treated as one without a projector
// setting.
constexpr int32_t kProjectorNone = -1;
constexpr uint32_t kProjectorHeld = 3;
// Masked out before the sub-mode is tested, so that 0 and 0x1000 count alike in BusyDefers.
constexpr uint32_t kSubModePatternless = 0x1000;
constexpr uint32_t kHostDepthSectionTag = 0x11007;
constexpr size_t kHostDepthSectionBytes = 452;
// The frame description's word that asks for the depth to be computed again.
constexpr size_t kHostReprocessWord = 648;

/// The buffer's data when it holds at least `bytes`, else null.
uint8_t* DataOf(vrm::CBuffer* buffer, size_t bytes) {
  // The size test lets a caller cast the result to a structure of `bytes` bytes without a check of
  // its own.
  if (buffer == nullptr || buffer->PlaneCount() == 0 || buffer->Size(0) < bytes) {
    return nullptr;
  }
  return buffer->Data<uint8_t>(0);
}

/// Whether 24-bit frame number `a` comes before `b`, across the wrap.
bool FrameBefore(uint32_t a, uint32_t b) {
  // The difference is taken modulo 2^24 and its lower half means "later". With a = 0xFFFFFF and b
  // = 1, d is 2, so a comes before b; the other way round d is 0xFFFFFE and the answer is false.
  // Equal numbers, and numbers exactly 0x800000 apart, come before each other in neither
  // direction.
  const uint32_t d = (b - a) & 0xFFFFFF;
  return d != 0 && d < 0x800000;
}

/// The host metadata that a frame's buffer 2 holds, bounded by the buffer.
CHostMetaBuffer HostMetaOf(vrm::CBuffer* host) {
  // `host` must not be null and must have a plane 0: callers pass it through DataOf first.
  return CHostMetaBuffer(host->Data<uint8_t>(0), host->Size(0));
}

}  // namespace

// The signals must exist before Spawn, which hands them to the task, and the driver before the
// work buffers, which come from its allocator. The interrupt manager, timer pool and shared memory
// may each be absent; their handles or pointers then keep the 0 or null that the destructor tests
// for.
CPDEProc::CPDEProc(const char* name, vrm::CObject* parent, int priority, uint64_t /*extra*/)
    : CMultiFilter(name, parent, priority, kPDEChannels, kPDEChannels, 1, 1, kPDEInputsPerChannel,
                   kPDEOutputsPerChannel, kPDEPoolsPerChannel) {
  if (vrm::CISRManager* manager = vrm::CISRManager::instance; manager != nullptr) {
    isrHandle = manager->Register(kEngineLine, &CPDEProc::ISR, this);
    // Registering and masking go together: the line stays masked until a pass is started on it.
    manager->Mask(kEngineLine);
    gdrIsrHandle = manager->Register(kGdrLine, &CPDEProc::ISR_GDR, this);
    manager->Mask(kGdrLine);
  }
  engineDoneSem = vrm::SignalAcquire();
  gmcDoneSem = vrm::SignalAcquire();
  engineWatchdogSem = vrm::SignalAcquire();
  if (vrm::CTimerPool* timers = vrm::CTimerPool::instance; timers != nullptr) {
    engineWatchdog = timers->Acquire();
    fitTimer = timers->Acquire();
  }
  const vrm::Semaphore signals[] = {engineDoneSem, gmcDoneSem, engineWatchdogSem};
  Spawn(kStackBytes, signals);
  Setup();
  pdeDrv = new CPDEDrv("PDEDrv", this, kDrusaWindow);
  vrm::os::ResourceInit(calibLock);
  calibRecord = nullptr;
  probingPatternDetector = new ProbingPatternDetection;
  if (vrm::CSharedMemory* memory = vrm::CSharedMemory::instance; memory != nullptr) {
    sharedBlock =
        static_cast<uint8_t*>(memory->Malloc(kSharedBlockBytes, kSharedTag, nullptr, nullptr,
                                             vrm::CSharedMemory::kCached, VRM_SOURCE, __LINE__));
  }
  if (sharedBlock != nullptr) {
    // The request lies inside the shared block, so it is not freed by itself and is gone once the
    // block is.
    fitRequest = reinterpret_cast<sPDECalibFitRequest*>(sharedBlock + kSharedBlockTail);
  }
  ResetVars();
  struct sWorkBuffer {
    uint8_t** where;
    unsigned long size;
    unsigned long alignment;
  };
  // The destructor frees these seven buffers by name, so a buffer added here needs an entry there
  // as well.
  const sWorkBuffer buffers[] = {
      {&workMaps[0], 797696, 128},  {&workMaps[1], 797696, 128},    {&workFittingMap, 236544, 64},
      {&workTiledCopy, 473088, 64}, {&workColourPass, 301056, 128}, {&workPoints, 64064, 64},
      {&workMaps[2], 797696, 64},
  };
  for (const sWorkBuffer& b : buffers) {
    *b.where = static_cast<uint8_t*>(pdeDrv->allocateAligneddMem(b.size, b.alignment));
  }
  ownCalib = static_cast<sCIspCmdChDrusaCalibration*>(
      pdeDrv->allocateAligneddMem(sizeof(sCIspCmdChDrusaCalibration), 64));
  // Zeroed version and native widths mark the record as holding no calibration yet; the rest of it
  // is left as allocated.
  if (ownCalib != nullptr) {
    ownCalib->version = 0;
    ownCalib->irNative.nativeWidth = 0;
    ownCalib->cNative.nativeWidth = 0;
  }
  currRegsType = kRegsNone;
  GMSLoopInit();
  isBusy = 0;
  powered = 0;
  // Channel numbers start at 0, so -1 stands for no channel.
  powerUpChannel = -1;
  startedChannels = 0;
  powerService = CPowerControlService::instance;
}

CPDEProc::~CPDEProc() {
  // The task goes first: no handler may run while the members are taken apart.
  CmdTaskDie();
  if (engineWatchdog != 0) {
    // Stopped before it goes back to the pool, so that it cannot fire for a later owner. A handle
    // other than 0 also shows that the pool existed, which is why the instance is used untested.
    vrm::os::TimerStop(engineWatchdog);
    vrm::CTimerPool::instance->Return(std::exchange(engineWatchdog, 0));
  }
  if (fitTimer != 0) {
    vrm::os::TimerStop(fitTimer);
    vrm::CTimerPool::instance->Return(std::exchange(fitTimer, 0));
  }
  GMSLoopDeInit();
  if (pdeDrv != nullptr) {
    for (uint8_t* buffer : {workMaps[0], workMaps[1], workFittingMap, workTiledCopy, workColourPass,
                            workPoints, workMaps[2]}) {
      // The work buffers and ownCalib came from the driver's allocator, so they go back before the
      // driver is deleted. calibRecord is not freed: it is the host's data file.
      pdeDrv->aligned_free(buffer);
    }
    pdeDrv->aligned_free(ownCalib);
    delete std::exchange(pdeDrv, nullptr);
  }
  delete std::exchange(probingPatternDetector, nullptr);
  if (vrm::CISRManager* manager = vrm::CISRManager::instance; manager != nullptr) {
    if (isrHandle != 0) {
      // Masked before the handler is taken away, so that the line cannot be raised with nobody to
      // serve it.
      manager->Mask(kEngineLine);
      manager->Unregister(std::exchange(isrHandle, 0));
    }
    if (gdrIsrHandle != 0) {
      manager->Mask(kGdrLine);
      manager->Unregister(std::exchange(gdrIsrHandle, 0));
    }
  }
  if (sharedBlock != nullptr && vrm::CSharedMemory::instance != nullptr) {
    vrm::CSharedMemory::instance->Free(std::exchange(sharedBlock, nullptr));
  }
}

// Takes null to detach the task. A new task gets the filter's present debug level at once, since
// DbgLevelSet reaches only the task attached at the time of its call.
void CPDEProc::UpdatePCEAlgoPtr(CPCEAlgoProcessor* task) {
  pceAlgo = task;
  if (pceAlgo != nullptr) {
    pceAlgo->DbgLevelSet(DbgLevel());
  }
}

int CPDEProc::DbgLevelSet(int level) {
  if (pdeDrv != nullptr) {
    pdeDrv->DbgLevelSet(level);
  }
  if (pceAlgo != nullptr) {
    pceAlgo->DbgLevelSet(level);
  }
  return CMultiFilter::DbgLevelSet(level);
}

void CPDEProc::Info() const { CMultiFilter::Info(); }

// Frames.

eCPDEUseCase CPDEProc::GetUseCaseFromPin(uint64_t pin) const {
  // A pin number is channel * kPDEInputsPerChannel + input, so the quotient and the remainder take
  // it apart again.
  const uint64_t channel = pin / kPDEInputsPerChannel;
  const uint64_t input = pin % kPDEInputsPerChannel;
  if (channel < kQueueRings) {
    if (input == kPDEInputDrusa || input == kPDEInputDrusaAlt) {
      return CPDE_USECASE_DRUSA;
    }
    if (input == kPDEInputDepth) {
      // The depth input serves two use cases: channels 0, 1 and 4 are rear portrait, which leaves
      // 2 and 3 for front stereo.
      if (channel == 0 || channel == 1 || channel == 4) {
        return CPDE_USECASE_SDOF;
      }
      return CPDE_USECASE_FRONT_STEREO;
    }
    if (input == kPDEInputSplitPd) {
      return CPDE_USECASE_SPLIT_PD;
    }
  }
  // The calibration-loop input ends here as well, so BufferProcessor must take its messages out
  // before it asks for a use case.
  VRM_ERROR("unknown pin %zu, inputChannelId %zu\n", static_cast<size_t>(pin),
            static_cast<size_t>(channel));
  return CPDE_USECASE_UNKNOWN;
}

void CPDEProc::ReleaseMessage(uint64_t count, CBuffer** buffers) {
  for (uint64_t i = 0; i < count; ++i) {
    if (buffers[i] != nullptr) {
      // The slot is emptied in the caller's own array, so a second call on the same array releases
      // nothing twice.
      std::exchange(buffers[i], nullptr)->Release();
    }
  }
}

// True means that the frame has been queued or released and the caller must not touch its buffers
// again; false means that the caller still owns them and goes on with the frame.
bool CPDEProc::BusyDefers(uint64_t pin, uint64_t count, CBuffer** buffers, uint64_t size,
                          void* payload, const sMetaData* m, bool* skipOutputs) {
  if (isBusy == 0) {
    return false;
  }
  // The projector's state is the first word of the projector setting queued with the exposure.
  const int32_t state =
      m != nullptr ? static_cast<int32_t>(m->ae.projector.firstWord) : kProjectorNone;
  const uint32_t subMode = m != nullptr ? m->projectorSubMode : 0;
  const uint8_t kind = m != nullptr ? m->captureKind : 0;
  // Outside a held calibration, or for a frame without a projector setting, a busy engine simply
  // means waiting in the queue.
  if (state == kProjectorNone || !Holding(gmcMode)) {
    PushToFilterQueue(pin, count, buffers, size, payload);
    return true;
  }
  // A frame with sub-mode 0, with or without the patternless bit, runs while the projector frame
  // is held. It must not save or free outputs, because those in the record belong to the held
  // frame.
  if ((subMode & ~kSubModePatternless) == 0) {
    *skipOutputs = true;
    return false;
  }
  // The held frame itself coming round again goes on as a normal frame, with outputs.
  if (IsInputUnderProcessFrame(count, buffers)) {
    return false;
  }
  // Further frames in this projector state are dropped instead of queued, unless their capture
  // kind is 11.
  if (static_cast<uint32_t>(state) == kProjectorHeld && kind != 11) {
    ReleaseMessage(count, buffers);
  } else {
    PushToFilterQueue(pin, count, buffers, size, payload);
  }
  return true;
}

// Pairs frames of different cameras by frame number. With frame 100 held from channel 1: 101 on
// channel 1 is queued, 101 on channel 0 drops the held frame and starts afresh, 99 is released,
// and 100 on channel 0 goes on as the partner.
bool CPDEProc::SdofOutOfTurn(uint64_t pin, uint64_t channel, uint64_t count, CBuffer** buffers,
                             uint64_t size, void* payload, const sMetaData* m) {
  if (m == nullptr) {
    VRM_ERROR("rear portrait frame without metadata on pin %zu\n", static_cast<size_t>(pin));
    ReleaseMessage(count, buffers);
    return true;
  }
  // Only the low 24 bits are the frame number; FrameBefore relies on the mask.
  const uint32_t n = m->frameCountWord & 0xFFFFFF;
  // Frame numbers are compared as serial numbers, and only against a frame that is held.
  if (sdofHeld == 0) {
    return false;
  }
  if (FrameBefore(sdofHeldFrame, n)) {
    if (sdofHeldChannel == channel) {
      PushToFilterQueue(pin, count, buffers, size, payload);
      return true;
    }
    // The other camera is already past the held frame's number, so the partner is no longer
    // expected: the held frame and its outputs are given back and the new frame takes the free
    // turn.
    FreeAdjacentBuffers(CPDE_USECASE_SDOF);
    sdofHeld = 0;
    FreeOutputRefs(CPDE_USECASE_SDOF);
  } else if (FrameBefore(n, sdofHeldFrame)) {
    ReleaseMessage(count, buffers);
    return true;
  }
  return false;
}

void CPDEProc::NextFrameTake() {
  if (Holding(gmcMode) && currDrusaUseCase == 1) {
    // isBusy stays set on this way out, so that later frames still go through BusyDefers, which
    // knows how to treat a held frame.
    return;  // a projector frame is held for the host's calibration result
  }
  isBusy = 0;
  // The flag must be cleared first, or the popped frame would find the filter busy and be queued
  // again.
  PopAndHandleFromFilterQueue();
}

bool CPDEProc::DrusaFrameStart(uint64_t pin, uint64_t size, void* payload, int32_t state,
                               uint8_t kind) {
  sInputRefs& in = inputRefs[CPDE_USECASE_DRUSA];
  currFrontStereoState = 0;
  CBuffer* meta = in.count > 1 ? in.buffers[1] : nullptr;
  CBuffer* host = in.count > 2 ? in.buffers[2] : nullptr;
  // The host buffer is asked for 4 bytes only; reads further in go through CHostMetaBuffer, which
  // is given the buffer's size.
  if (DataOf(meta, sizeof(sMetaData)) == nullptr || DataOf(host, 4) == nullptr) {
    VRM_ERROR("No Metadata(%p) or HostMetaData(%p)! Skiping!\n", static_cast<void*>(meta),
              static_cast<void*>(host));
    return false;
  }
  currMeta = meta->Data<sMetaData>(0);
  currHostMeta = host->Data<uint8_t>(0);
  const CHostMetaBuffer hostMeta = HostMetaOf(host);
  currHostDepthSection = hostMeta.Locate(kHostMetaDepth, 0, kHostDepthSectionBytes);
  // Cleared before the read, so that an earlier frame's request cannot carry over to this one.
  reprocessFlag = 0;
  hostMeta.Get(kHostMetaInput, kHostReprocessWord, &reprocessFlag);
  if ((kind == 18 || kind == 13) && gmcMode != 3) {
    // Remembers the frame so that BusyDefers can recognise it when it comes back. These are plain
    // pointer copies: no reference is taken here. The test on gmcMode comes before the change to
    // it below, so it sees the mode that the previous frames left.
    underProcess.pin = pin;
    underProcess.count = in.count;
    std::memcpy(underProcess.buffers, in.buffers, sizeof underProcess.buffers);
    underProcess.size = size;
    underProcess.payload = payload;
  }
  // A forced use case wins over the projector's state, and then gmcMode is not started from here
  // either.
  if (forcedDrusaUseCase != -1) {
    currDrusaUseCase = static_cast<uint32_t>(forcedDrusaUseCase);
  } else if (state != kProjectorNone) {
    currDrusaUseCase = 1;
    // Only an idle mode moves to 2; a calibration already under way keeps its mode.
    if (gmcMode == 0) {
      gmcMode = 2;
    }
  } else {
    currDrusaUseCase = 0;
  }
  return reprocessFlag == 1 ? DrusaHandleReprocessFrame(CPDE_USECASE_DRUSA)
                            : DrusaHandleFrame(CPDE_USECASE_DRUSA);
}

bool CPDEProc::SdofFrameStart() {
  const sInputRefs& in = inputRefs[CPDE_USECASE_SDOF];
  // Needs no check: SdofOutOfTurn has already turned away every frame whose buffer 1 cannot hold
  // an sMetaData.
  currMeta = in.buffers[1]->Data<sMetaData>(0);
  bool kept = false;
  switch (in.channel) {
    case 4:
      kept = SDoFHandleFrameSuperWide();
      break;
    case 1:
      kept = SDoFHandleFrameTele();
      break;
    case 0:
      kept = SDoFHandleFrameWide();
      break;
    default:
      VRM_ERROR("unknown input channel for rear portrait %zu\n", static_cast<size_t>(in.channel));
      return false;
  }
  // When a frame is held after this start, its partner may already be waiting in the queue, so one
  // entry is taken now instead of at the end of a pass.
  if (sdofHeld != 0) {
    PopAndHandleFromFilterQueue();
  }
  return kept;
}

bool CPDEProc::FrontStereoFrameStart(uint64_t size) {
  const sInputRefs& in = inputRefs[CPDE_USECASE_FRONT_STEREO];
  // A pair comes as an infrared frame on channel 3 and a colour frame on channel 2. State 1 marks
  // the pair open, which makes BufferProcessor leave the outputs and metadata pointers alone for
  // the colour frame; state 2 marks the colour frame in hand.
  if (in.channel == 3) {
    CBuffer* meta = in.count > 1 ? in.buffers[1] : nullptr;
    CBuffer* host = in.count > 2 ? in.buffers[2] : nullptr;
    if (in.count < 3 || in.buffers[0] == nullptr || DataOf(meta, sizeof(sMetaData)) == nullptr ||
        DataOf(host, 4) == nullptr) {
      return false;
    }
    currMeta = meta->Data<sMetaData>(0);
    currHostMeta = host->Data<uint8_t>(0);
    currHostDepthSection = HostMetaOf(host).Locate(kHostMetaDepth, 0, kHostDepthSectionBytes);
    if (currHostDepthSection != nullptr) {
      // Copied as bytes, so the section needs no particular alignment.
      std::memcpy(currHostDepthSection, &kHostDepthSectionTag, 4);
    }
    currFrontStereoState = 1;
    if (DrusaHandleFrame(CPDE_USECASE_FRONT_STEREO)) {
      // The infrared frame waits there for its colour partner.
      FrontStereoHandleFrameIr();
      return true;
    }
    // Its pass did not start: no pair is open, and the frames that follow take their own
    // outputs again.
    currFrontStereoState = 0;
    return false;
  }
  if (in.channel == 2) {
    CBuffer* host = in.count > 2 ? in.buffers[2] : nullptr;
    if (in.count < 3 || in.buffers[0] == nullptr || DataOf(host, 4) == nullptr) {
      return false;
    }
    frontRgbHostMeta = host->Data<uint8_t>(0);
    currFrontStereoState = 2;
    // A payload too short to have byte 37 is not a skip.
    const auto* extra = static_cast<const uint8_t*>(in.payload);
    // Byte 37 exists only from a size of 38 up. The value 2 skips the frame: on false the caller
    // gives its buffers back.
    if (extra != nullptr && size > 37 && extra[37] == 2) {
      return false;
    }
    return FrontStereoHandleFrameRGB();
  }
  VRM_ERROR("unknown input channel for front portrait %zu\n", static_cast<size_t>(in.channel));
  return false;
}

// Also the way back in for queued frames, so every test here must hold for a frame's second visit.
// On return the message's buffers have been released, queued or recorded under their use case.
void CPDEProc::BufferProcessor(uint64_t pin, uint64_t count, CBuffer** buffers, uint64_t size,
                               void* payload) {
  // The records hold ten buffers: the rest of a longer message goes back at once.
  if (count > kPDEMaxFrameBuffers) {
    ReleaseMessage(count - kPDEMaxFrameBuffers, buffers + kPDEMaxFrameBuffers);
    count = kPDEMaxFrameBuffers;
  }
  const uint64_t channel = pin / kPDEInputsPerChannel;
  // Handled ahead of the busy test, so that a fitting result is taken even while a pass runs and
  // never waits in a frame queue.
  if (pin % kPDEInputsPerChannel == kPDEInputGmsLoop) {
    if (payload != nullptr && size >= sizeof(sPDE_GMSOutputConfig)) {
      SDoFUpdateGMSLoopResults(static_cast<sPDE_GMSOutputConfig*>(payload));
    }
    ReleaseMessage(count, buffers);
    return;
  }
  // Null when buffer 1 is missing or too short; the steps below then use their defaults, except
  // rear portrait, which refuses the frame.
  const auto* m = reinterpret_cast<const sMetaData*>(
      DataOf(count > 1 ? buffers[1] : nullptr, sizeof(sMetaData)));
  if (channel >= kQueueRings) {
    GetUseCaseFromPin(pin);  // logs it
    ReleaseMessage(count, buffers);
    return;
  }
  bool skipOutputs = false;
  if (BusyDefers(pin, count, buffers, size, payload, m, &skipOutputs)) {
    return;
  }
  const eCPDEUseCase u = GetUseCaseFromPin(pin);
  if (u == CPDE_USECASE_UNKNOWN) {
    ReleaseMessage(count, buffers);
    NextFrameTake();
    return;
  }
  // Must come before isBusy is set and the inputs are saved, since it may queue or release the
  // very same buffers.
  if (u == CPDE_USECASE_SDOF && SdofOutOfTurn(pin, channel, count, buffers, size, payload, m)) {
    return;
  }

  // The calibration that this frame is built and described from, whatever the loader does
  // meanwhile.
  TakeCalibration();
  isBusy = 1;
  SaveInputBuffers(u, pin, count, buffers, payload);
  // The second frame of an open pair writes to the outputs saved for the first and still needs its
  // metadata pointers, so both are left as they are. Split phase detection has no pair and always
  // saves its own.
  const bool direct = u != CPDE_USECASE_SPLIT_PD && (currFrontStereoState == 1 || sdofPairOpen);
  if (!direct) {
    if (!skipOutputs) {
      SaveOutputBuffers(u, size);
    }
    if (u == CPDE_USECASE_SPLIT_PD) {
      // On false, `kept` stays false below, and the frame is given back like any other that did
      // not start.
      if (SplitPdHandleFrame()) {
        return;
      }
    } else {
      currMeta = nullptr;
      currHostMeta = nullptr;
      currHostDepthSection = nullptr;
      frontRgbHostMeta = nullptr;
    }
  }

  bool kept = false;
  if (u == CPDE_USECASE_DRUSA) {
    const int32_t state =
        m != nullptr ? static_cast<int32_t>(m->ae.projector.firstWord) : kProjectorNone;
    kept = DrusaFrameStart(pin, size, payload, state, m != nullptr ? m->captureKind : 0);
  } else if (u == CPDE_USECASE_SDOF) {
    kept = SdofFrameStart();
  } else if (u == CPDE_USECASE_FRONT_STEREO) {
    kept = FrontStereoFrameStart(size);
  }
  // The frame's buffers stay in the use case's records until its passes are done.
  if (kept) {
    return;
  }
  FreeInputRefs(u);
  // With skipOutputs the record still holds the outputs of the held frame, which must survive this
  // one.
  if (!skipOutputs) {
    FreeOutputRefs(u);
  }
  NextFrameTake();
}

// The same result as on BufferProcessor's loop input, but with no buffers to give back. Other data
// messages, and results that are too short, are ignored.
void CPDEProc::DataProcessor(uint64_t pin, uint64_t length, void* payload) {
  // The calibration task's result comes as a data message.
  if (pin % kPDEInputsPerChannel == kPDEInputGmsLoop && payload != nullptr &&
      length >= sizeof(sPDE_GMSOutputConfig)) {
    SDoFUpdateGMSLoopResults(static_cast<sPDE_GMSOutputConfig*>(payload));
  }
}

// Takes over the buffers, either into a slot or by releasing them. The payload is kept as a
// pointer, so it must stay valid until the frame is popped. `count` must not pass
// kPDEMaxFrameBuffers, which BufferProcessor sees to before it calls anything that queues.
void CPDEProc::PushToFilterQueue(uint64_t pin, uint64_t count, CBuffer** buffers, uint64_t size,
                                 void* payload) {
  const uint64_t ring = pin / kPDEInputsPerChannel;
  if (ring >= kQueueRings) {
    GetUseCaseFromPin(pin);
    ReleaseMessage(count, buffers);
    return;
  }
  // One slot always stays empty, so that a full ring differs from an empty one: with read at 0,
  // the ring is full when write is at 14.
  if (queueWrite[ring] == (queueRead[ring] + kQueueSlots - 1) % kQueueSlots) {
    // Nothing else sees the frame again: its buffers go back.
    VRM_ERROR("Busy. Queue is full!\n");
    ReleaseMessage(count, buffers);
    return;
  }
  bool othersEmpty = true;
  for (unsigned r = 0; r < kQueueRings; ++r) {
    othersEmpty = othersEmpty && (r == ring || queueWrite[r] == queueRead[r]);
  }
  sQueued& slot = queues[ring][queueWrite[ring]];
  slot.pin = pin;
  slot.count = count;
  std::memset(slot.buffers, 0, sizeof slot.buffers);
  std::memcpy(slot.buffers, buffers, count * sizeof *buffers);
  slot.size = size;
  slot.payload = payload;
  queueWrite[ring] = static_cast<uint8_t>((queueWrite[ring] + 1) % kQueueSlots);
  // Lets the ring that waited alone go first. With nextRing at 0, a frame queued on ring 3 and
  // then one on ring 1 are served 3 first; without this, ring 1 would overtake it.
  if (othersEmpty) {
    nextRing = static_cast<uint8_t>(ring);
  }
}

// Serves at most one frame, from the first ring with an entry counting from nextRing. With
// nextRing at 3 and frames in rings 1 and 4, ring 4 is served and nextRing becomes 0, so ring 1
// follows on the next call. A popped frame that fails to start leads back here through
// NextFrameTake; each such round has removed an entry first, so the recursion ends with the queue.
void CPDEProc::PopAndHandleFromFilterQueue() {
  for (unsigned k = 0; k < kQueueRings; ++k) {
    const unsigned ring = (nextRing + k) % kQueueRings;
    if (queueWrite[ring] == queueRead[ring]) {
      continue;
    }
    nextRing = static_cast<uint8_t>((ring + 1) % kQueueRings);
    // A copy, because BufferProcessor may queue frames again and reuse the slot that the next line
    // frees.
    sQueued entry = queues[ring][queueRead[ring]];
    queueRead[ring] = static_cast<uint8_t>((queueRead[ring] + 1) % kQueueSlots);
    BufferProcessor(entry.pin, entry.count, entry.buffers, entry.size, entry.payload);
    return;
  }
}

}  // namespace irisk
