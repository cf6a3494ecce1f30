// The depth filter's core: construction, the road of an incoming frame to its use case, the
// frame queues, the engine's completion and the calibration result, the posted commands and
// properties, power and channels.

#include "irisk/depth/CPDEProc.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "base/registers.h"
#include "irisk/depth/CPCEAlgoProcessor.h"
#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/ProbingPatternDetection.h"
#include "irisk/depth/gms_work_areas.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/board/isp_utilities.h"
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

namespace {

constexpr uint64_t kStackBytes = 20480;
constexpr int kEngineLine = 16;
constexpr int kGdrLine = 18;
constexpr uint32_t kSharedTag = 0x4D495343;
constexpr size_t kSharedBlockBytes = 14164;
constexpr size_t kSharedBlockTail = 13128;
constexpr uint32_t kLastFrameType = 17;
constexpr int kPowerDownPollTicks = 2;
constexpr int kPowerDownWaitTicks = 500;
// A pass takes at most some 30 ms; one that has not completed after this never will.
constexpr int kEngineWatchdogTicks = 200;
constexpr int32_t kProjectorNone = -1;
constexpr uint32_t kProjectorHeld = 3;
constexpr uint32_t kSubModePatternless = 0x1000;
constexpr uint32_t kHostDepthSectionTag = 0x11007;
constexpr size_t kHostDepthSectionBytes = 452;
// The frame description's word that asks for the depth to be computed again.
constexpr size_t kHostReprocessWord = 648;

// The Drusa calibration modes in which the frame stays held for the host's result.
bool Holding(uint32_t mode) { return mode == 3 || mode == 100; }

/// The buffer's data when it holds at least `bytes`, else null.
uint8_t* DataOf(vrm::CBuffer* buffer, size_t bytes) {
  if (buffer == nullptr || buffer->PlaneCount() == 0 || buffer->Size(0) < bytes) {
    return nullptr;
  }
  return buffer->Data<uint8_t>(0);
}

/// Whether 24-bit frame number `a` comes before `b`, across the wrap.
bool FrameBefore(uint32_t a, uint32_t b) {
  const uint32_t d = (b - a) & 0xFFFFFF;
  return d != 0 && d < 0x800000;
}

/// The host metadata that a frame's buffer 2 holds, bounded by the buffer.
CHostMetaBuffer HostMetaOf(vrm::CBuffer* host) {
  return CHostMetaBuffer(host->Data<uint8_t>(0), host->Size(0));
}

}  // namespace

CPDEProc::CPDEProc(const char* name, vrm::CObject* parent, int priority, uint64_t /*extra*/)
    : CMultiFilter(name, parent, priority, kPDEChannels, kPDEChannels, 1, 1, kPDEInputsPerChannel,
                   kPDEOutputsPerChannel, kPDEPoolsPerChannel) {
  if (vrm::CISRManager* manager = vrm::CISRManager::instance; manager != nullptr) {
    isrHandle = manager->Register(kEngineLine, &CPDEProc::ISR, this);
    manager->Mask(kEngineLine);
    gdrIsrHandle = manager->Register(kGdrLine, &CPDEProc::ISR_GDR, this);
    manager->Mask(kGdrLine);
  }
  engineDoneSem = vrm::SignalAcquire();
  gmcDoneSem = vrm::SignalAcquire();
  engineWatchdogSem = vrm::SignalAcquire();
  if (vrm::CTimerPool* timers = vrm::CTimerPool::instance; timers != nullptr) {
    engineWatchdog = timers->Acquire();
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
    fitRequest = reinterpret_cast<sPDECalibFitRequest*>(sharedBlock + kSharedBlockTail);
  }
  ResetVars();
  struct sWorkBuffer {
    uint8_t** where;
    unsigned long size;
    unsigned long alignment;
  };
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
  if (ownCalib != nullptr) {
    ownCalib->version = 0;
    ownCalib->irNative.nativeWidth = 0;
    ownCalib->cNative.nativeWidth = 0;
  }
  currRegsType = kRegsNone;
  GMSLoopInit();
  isBusy = 0;
  powered = 0;
  powerUpChannel = -1;
  startedChannels = 0;
  powerService = CPowerControlService::instance;
}

CPDEProc::~CPDEProc() {
  // The task goes first: no handler may run while the members are taken apart.
  CmdTaskDie();
  if (engineWatchdog != 0) {
    vrm::os::TimerStop(engineWatchdog);
    vrm::CTimerPool::instance->Return(std::exchange(engineWatchdog, 0));
  }
  GMSLoopDeInit();
  if (pdeDrv != nullptr) {
    for (uint8_t* buffer : {workMaps[0], workMaps[1], workFittingMap, workTiledCopy, workColourPass,
                            workPoints, workMaps[2]}) {
      pdeDrv->aligned_free(buffer);
    }
    pdeDrv->aligned_free(ownCalib);
    delete std::exchange(pdeDrv, nullptr);
  }
  delete std::exchange(probingPatternDetector, nullptr);
  if (vrm::CISRManager* manager = vrm::CISRManager::instance; manager != nullptr) {
    if (isrHandle != 0) {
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

// Posted commands.

int CPDEProc::PostCmd(eCmd type, sCmdArgs& arguments) {
  return CmdCall(static_cast<int32_t>(type), &arguments);
}

int CPDEProc::Refuse() {
  CmdAcknowledge(CmdDeferringRequest(), 1);
  return 1;
}

int CPDEProc::CalDataGet(uint64_t channel, uint32_t* message) {
  sCmdArgs a{};
  a.channel = channel;
  a.message = message;
  return PostCmd(kCmdCalDataGet, a);
}

int CPDEProc::OutputConfig(uint64_t channel, const sPDEOutputConfig* config) {
  sCmdArgs a{};
  a.channel = channel;
  a.config = *config;
  return PostCmd(kCmdOutputConfig, a);
}

int CPDEProc::PropertyWrite(uint64_t channel, uint32_t property, uint32_t value) {
  sCmdArgs a{};
  a.channel = channel;
  a.flag = 1;
  a.property = {property, value};
  return PostCmd(kCmdPropertyWrite, a);
}

int CPDEProc::CalDataSet(uint64_t channel, uint32_t* message) {
  sCmdArgs a{};
  a.channel = channel;
  a.message = message;
  return PostCmd(kCmdCalDataSet, a);
}

int CPDEProc::EnableOutOfBoundDepth(uint64_t channel, bool enable) {
  sCmdArgs a{};
  a.channel = channel;
  a.enable = enable ? 1 : 0;
  return PostCmd(kCmdOutOfBoundDepth, a);
}

int CPDEProc::CmdProcessor(uint64_t type, uint64_t length, uint64_t /*room*/, void* arguments) {
  if (type < kCmdCalDataGet || type > kCmdOutOfBoundDepth || arguments == nullptr ||
      length < sizeof(sCmdArgs)) {
    return 0;
  }
  auto* a = static_cast<sCmdArgs*>(arguments);
  switch (type) {
    case kCmdCalDataGet: {
      auto* reply = reinterpret_cast<uint8_t*>(a->message);
      if (reply == nullptr) {
        return Refuse();
      }
      vrm::os::ResourceLock(calibLock);
      if (calibRecord == nullptr) {
        reply[12] = 0;
        vrm::os::ResourceUnlock(calibLock);
        return 0;
      }
      reply[12] = 1;
      const PCEDepthConfig& config = pdeDrv->DepthConfig();
      std::memcpy(reply + 14, &config.searchShiftX, 2);
      std::memcpy(reply + 16, &config.searchShiftY, 2);
      std::memcpy(reply + 20, calibRecord, sizeof *calibRecord);
      vrm::os::ResourceUnlock(calibLock);
      std::memcpy(reply + 13148, pdeDrv->GetShiftParams(), sizeof(sDepthShiftParams));
      std::memcpy(reply + 13176, &config, sizeof config);
      return 0;
    }
    case kCmdOutputConfig: {
      const uint64_t channel = a->channel;
      sOutputRefs* target = channel == 3                                   ? &outputRefs[0]
                            : channel == 0 || channel == 1 || channel == 4 ? &outputRefs[1]
                                                                           : nullptr;
      if (target == nullptr) {
        return 0;
      }
      const sPDEOutputConfig& c = a->config;
      const bool takes = c.kind == 3 || c.kind == 4 ||
                         ((c.kind == 0 || c.kind == 1) && (c.flags & kPDEOutputTakeSize) != 0);
      // The engine's size fields hold 1 to 1024; an output outside them would divide by zero or
      // wrap, so the configuration in place is kept.
      if (takes && (c.width == 0 || c.height == 0 || c.width > 1024 || c.height > 1024)) {
        VRM_ERROR("output configuration %u x %u of channel %llu refused\n", c.width, c.height,
                  static_cast<unsigned long long>(channel));
        return Refuse();
      }
      target->configValid = 1;
      if (takes) {
        target->width = c.width;
        target->height = c.height;
        target->flags = c.flags;
      }
      if (channel == 3) {
        sOutputRefs& front = outputRefs[CPDE_USECASE_FRONT_STEREO];
        front.configValid = target->configValid;
        front.width = target->width;
        front.height = target->height;
        front.flags = target->flags;
      }
      return 0;
    }
    case kCmdPropertyWrite:
      PropertySet(a->property.property, a->property.value);
      return 0;
    case kCmdPropertyRead:
      if (a->property.property == 0x4008) {
        a->property.value = powered;
      }
      return 0;
    case kCmdCalDataSet: {
      const auto* message = reinterpret_cast<const uint8_t*>(a->message);
      vrm::os::ResourceLock(calibLock);
      // Before any calibration is loaded there is nothing to replace.
      if (calibRecord == nullptr || message == nullptr) {
        vrm::os::ResourceUnlock(calibLock);
        VRM_ERROR("calibration set without a loaded calibration\n");
        return Refuse();
      }
      std::memcpy(const_cast<sCIspCmdChDrusaCalibration*>(calibRecord), message + 12,
                  sizeof *calibRecord);
      vrm::os::ResourceUnlock(calibLock);
      pdeDrv->InvalidateCaches();
      currRegsType = kRegsNone;
      return 0;
    }
    case kCmdOutOfBoundDepth:
      if (a->channel < 2) {
        outOfBoundDepth[a->channel] = a->enable;
      }
      return 0;
    default:
      return 0;
  }
}

void CPDEProc::PropertySet(uint32_t property, uint32_t value) {
  switch (property) {
    case 0x400A:
      regWriteOffset = value;
      break;
    case 0x400B:
      // Only a pending, aligned offset inside the engine's window is written.
      if (regWriteOffset != 0xFFFFFFFF && regWriteOffset % 4 == 0 &&
          regWriteOffset < kDrusaWindowBytes) {
        base::RegisterBlock(kDrusaWindow).Write(base::Register32{regWriteOffset}, value);
      } else {
        VRM_ERROR("register write at offset 0x%x refused\n", regWriteOffset);
      }
      regWriteOffset = 0xFFFFFFFF;
      break;
    case 0x400C:
      referenceLock = value;
      break;
    case 0x400D:
      patternlessFrames = value != 0;
      break;
    case 0x400E:
      cfgVariant = value;
      currRegsType = kRegsNone;
      pdeDrv->InvalidateCaches();
      break;
    case 0x400F:
      gmcMode = 0;
      fitOptionsA = value;
      lastFitTemperature = 99999.0f;
      break;
    case 0x4010:
      faceAgeLimit = value;
      break;
    case 0x4011:
      probeCheckOff = value;
      break;
    case 0x4012:
      forcedDrusaUseCase = static_cast<int32_t>(value);
      break;
    case 0x4013:
      dumpMask = value;
      break;
    case 0x4014:
      dumpPeriod = value;
      break;
    case 0x4015:
      dumpOnEvent = value;
      break;
    case 0x4016:
      gmcMode = 4;
      fitOptionsB = value;
      break;
    case 0x4017:
      skipFaceSend = value != 0;
      break;
    case 0x4018:
      splitPdDumpCount = value;
      break;
    case 0x4019:
      gmsCorrectionBypass = value != 0;
      break;
    case 0x401A:
      inputDumpPeriod = value;
      break;
    case 0x401B:
      nearObjectMode = value;
      break;
    case 0x401C:
      bitExact = value != 0;
      break;
    default:
      break;
  }
}

// Frames.

eCPDEUseCase CPDEProc::GetUseCaseFromPin(uint64_t pin) const {
  const uint64_t channel = pin / kPDEInputsPerChannel;
  const uint64_t input = pin % kPDEInputsPerChannel;
  if (channel < kQueueRings) {
    if (input == kPDEInputDrusa || input == kPDEInputDrusaAlt) {
      return CPDE_USECASE_DRUSA;
    }
    if (input == kPDEInputDepth) {
      if (channel == 0 || channel == 1 || channel == 4) {
        return CPDE_USECASE_SDOF;
      }
      return CPDE_USECASE_FRONT_STEREO;
    }
    if (input == kPDEInputSplitPd) {
      return CPDE_USECASE_SPLIT_PD;
    }
  }
  VRM_ERROR("unknown pin %zu, inputChannelId %zu\n", static_cast<size_t>(pin),
            static_cast<size_t>(channel));
  return CPDE_USECASE_UNKNOWN;
}

void CPDEProc::ReleaseMessage(uint64_t count, CBuffer** buffers) {
  for (uint64_t i = 0; i < count; ++i) {
    if (buffers[i] != nullptr) {
      std::exchange(buffers[i], nullptr)->Release();
    }
  }
}

void CPDEProc::BufferProcessor(uint64_t pin, uint64_t count, CBuffer** buffers, uint64_t size,
                               void* payload) {
  // The records hold ten buffers: the rest of a longer message goes back at once.
  if (count > kPDEMaxFrameBuffers) {
    ReleaseMessage(count - kPDEMaxFrameBuffers, buffers + kPDEMaxFrameBuffers);
    count = kPDEMaxFrameBuffers;
  }
  const uint64_t channel = pin / kPDEInputsPerChannel;
  if (pin % kPDEInputsPerChannel == kPDEInputGmsLoop) {
    if (payload != nullptr && size >= sizeof(sPDE_GMSOutputConfig)) {
      SDoFUpdateGMSLoopResults(static_cast<sPDE_GMSOutputConfig*>(payload));
    }
    ReleaseMessage(count, buffers);
    return;
  }
  const auto* m = reinterpret_cast<const sMetaData*>(
      DataOf(count > 1 ? buffers[1] : nullptr, sizeof(sMetaData)));
  // The projector's state is the first word of the projector setting queued with the exposure.
  const int32_t state =
      m != nullptr ? static_cast<int32_t>(m->ae.projector.firstWord) : kProjectorNone;
  const uint32_t subMode = m != nullptr ? m->projectorSubMode : 0;
  const uint8_t kind = m != nullptr ? m->captureKind : 0;
  bool skipOutputs = false;
  if (channel >= kQueueRings) {
    GetUseCaseFromPin(pin);  // logs it
    ReleaseMessage(count, buffers);
    return;
  }
  if (isBusy != 0) {
    if (state == kProjectorNone || !Holding(gmcMode)) {
      PushToFilterQueue(pin, count, buffers, size, payload);
      return;
    }
    if ((subMode & ~kSubModePatternless) == 0) {
      skipOutputs = true;
    } else if (!IsInputUnderProcessFrame(count, buffers)) {
      if (static_cast<uint32_t>(state) == kProjectorHeld && kind != 11) {
        ReleaseMessage(count, buffers);
      } else {
        PushToFilterQueue(pin, count, buffers, size, payload);
      }
      return;
    }
  }
  const eCPDEUseCase u = GetUseCaseFromPin(pin);
  if (u == CPDE_USECASE_UNKNOWN) {
    ReleaseMessage(count, buffers);
    if (Holding(gmcMode) && currDrusaUseCase == 1) {
      return;
    }
    isBusy = 0;
    PopAndHandleFromFilterQueue();
    return;
  }
  if (u == CPDE_USECASE_SDOF) {
    if (m == nullptr) {
      VRM_ERROR("rear portrait frame without metadata on pin %zu\n", static_cast<size_t>(pin));
      ReleaseMessage(count, buffers);
      return;
    }
    const uint32_t n = m->frameCountWord & 0xFFFFFF;
    // Frame numbers are compared as serial numbers, and only against a frame that is held.
    if (sdofHeld != 0) {
      if (FrameBefore(sdofHeldFrame, n)) {
        if (sdofHeldChannel == channel) {
          PushToFilterQueue(pin, count, buffers, size, payload);
          return;
        }
        FreeAdjacentBuffers(CPDE_USECASE_SDOF);
        sdofHeld = 0;
        FreeOutputRefs(CPDE_USECASE_SDOF);
      } else if (FrameBefore(n, sdofHeldFrame)) {
        ReleaseMessage(count, buffers);
        return;
      }
    }
  }

  isBusy = 1;
  SaveInputBuffers(u, pin, count, buffers, payload);
  sInputRefs& in = inputRefs[u];
  const bool direct = u != CPDE_USECASE_SPLIT_PD && (currFrontStereoState == 1 || sdofPairOpen);
  if (!direct) {
    if (!skipOutputs) {
      SaveOutputBuffers(u, size);
    }
    if (u == CPDE_USECASE_SPLIT_PD) {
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
  switch (u) {
    case CPDE_USECASE_DRUSA: {
      currFrontStereoState = 0;
      CBuffer* meta = in.count > 1 ? in.buffers[1] : nullptr;
      CBuffer* host = in.count > 2 ? in.buffers[2] : nullptr;
      if (DataOf(meta, sizeof(sMetaData)) == nullptr || DataOf(host, 4) == nullptr) {
        VRM_ERROR("No Metadata(%p) or HostMetaData(%p)! Skiping!\n", static_cast<void*>(meta),
                  static_cast<void*>(host));
        break;
      }
      currMeta = meta->Data<sMetaData>(0);
      currHostMeta = host->Data<uint8_t>(0);
      const CHostMetaBuffer hostMeta = HostMetaOf(host);
      currHostDepthSection = hostMeta.Locate(kHostMetaDepth, 0, kHostDepthSectionBytes);
      reprocessFlag = 0;
      hostMeta.Get(kHostMetaInput, kHostReprocessWord, &reprocessFlag);
      if ((kind == 18 || kind == 13) && gmcMode != 3) {
        underProcess.pin = pin;
        underProcess.count = in.count;
        std::memcpy(underProcess.buffers, in.buffers, sizeof underProcess.buffers);
        underProcess.size = size;
        underProcess.payload = payload;
      }
      if (forcedDrusaUseCase != -1) {
        currDrusaUseCase = static_cast<uint32_t>(forcedDrusaUseCase);
      } else if (state != kProjectorNone) {
        currDrusaUseCase = 1;
        if (gmcMode == 0) {
          gmcMode = 2;
        }
      } else {
        currDrusaUseCase = 0;
      }
      kept = reprocessFlag == 1 ? DrusaHandleReprocessFrame(CPDE_USECASE_DRUSA)
                                : DrusaHandleFrame(CPDE_USECASE_DRUSA);
      break;
    }
    case CPDE_USECASE_SDOF: {
      currMeta = in.buffers[1]->Data<sMetaData>(0);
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
          VRM_ERROR("unknown input channel for rear portrait %zu\n",
                    static_cast<size_t>(in.channel));
          break;
      }
      if (in.channel == 0 || in.channel == 1 || in.channel == 4) {
        if (sdofHeld != 0) {
          PopAndHandleFromFilterQueue();
        }
      }
      break;
    }
    case CPDE_USECASE_FRONT_STEREO: {
      if (in.channel == 3) {
        CBuffer* meta = in.count > 1 ? in.buffers[1] : nullptr;
        CBuffer* host = in.count > 2 ? in.buffers[2] : nullptr;
        if (in.count < 3 || in.buffers[0] == nullptr ||
            DataOf(meta, sizeof(sMetaData)) == nullptr || DataOf(host, 4) == nullptr) {
          break;
        }
        currMeta = meta->Data<sMetaData>(0);
        currHostMeta = host->Data<uint8_t>(0);
        currHostDepthSection = HostMetaOf(host).Locate(kHostMetaDepth, 0, kHostDepthSectionBytes);
        if (currHostDepthSection != nullptr) {
          std::memcpy(currHostDepthSection, &kHostDepthSectionTag, 4);
        }
        currFrontStereoState = 1;
        if (DrusaHandleFrame(CPDE_USECASE_FRONT_STEREO)) {
          // The infrared frame waits there for its colour partner.
          FrontStereoHandleFrameIr();
          kept = true;
        }
      } else if (in.channel == 2) {
        CBuffer* host = in.count > 2 ? in.buffers[2] : nullptr;
        if (in.count < 3 || in.buffers[0] == nullptr || DataOf(host, 4) == nullptr) {
          break;
        }
        frontRgbHostMeta = host->Data<uint8_t>(0);
        currFrontStereoState = 2;
        // A payload too short to have byte 37 is not a skip.
        const auto* extra = static_cast<const uint8_t*>(in.payload);
        if (extra != nullptr && size > 37 && extra[37] == 2) {
          break;
        }
        kept = FrontStereoHandleFrameRGB();
      } else {
        VRM_ERROR("unknown input channel for front portrait %zu\n",
                  static_cast<size_t>(in.channel));
      }
      break;
    }
    default:
      break;
  }
  if (kept) {
    return;
  }
  FreeInputRefs(u);
  if (!skipOutputs) {
    FreeOutputRefs(u);
  }
  if (Holding(gmcMode) && currDrusaUseCase == 1) {
    return;
  }
  isBusy = 0;
  PopAndHandleFromFilterQueue();
}

void CPDEProc::PushToFilterQueue(uint64_t pin, uint64_t count, CBuffer** buffers, uint64_t size,
                                 void* payload) {
  const uint64_t ring = pin / kPDEInputsPerChannel;
  if (ring >= kQueueRings) {
    GetUseCaseFromPin(pin);
    ReleaseMessage(count, buffers);
    return;
  }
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
  if (othersEmpty) {
    nextRing = static_cast<uint8_t>(ring);
  }
}

void CPDEProc::PopAndHandleFromFilterQueue() {
  for (unsigned k = 0; k < kQueueRings; ++k) {
    const unsigned ring = (nextRing + k) % kQueueRings;
    if (queueWrite[ring] == queueRead[ring]) {
      continue;
    }
    nextRing = static_cast<uint8_t>((ring + 1) % kQueueRings);
    sQueued entry = queues[ring][queueRead[ring]];
    queueRead[ring] = static_cast<uint8_t>((queueRead[ring] + 1) % kQueueSlots);
    BufferProcessor(entry.pin, entry.count, entry.buffers, entry.size, entry.payload);
    return;
  }
}

// The engine.

void CPDEProc::EngineGo(ePDERMACh channel, int line) {
  ++framesSentToPCE;
  passInFlight = 1;
  if (engineWatchdog != 0) {
    vrm::os::SemaphoreClear(engineWatchdogSem);
    vrm::os::TimerStart(engineWatchdog, kEngineWatchdogTicks, 0, engineWatchdogSem);
  }
  if (vrm::CISRManager* manager = vrm::CISRManager::instance; manager != nullptr) {
    manager->Unmask(line);
  }
  pdeDrv->DMATrigger(channel);
}

void CPDEProc::EngineDone(CPDEProc* self, int line) {
  if (vrm::CISRManager* manager = vrm::CISRManager::instance; manager != nullptr) {
    manager->Mask(line);
  }
  self->pdeDrv->StoreRMADoneStatus();
  self->pdeDrv->DMAResetStatus();
  self->engineDonePending = 1;
  vrm::os::SemaphoreSignal(self->engineDoneSem);
}

int CPDEProc::ISR(void* self) {
  EngineDone(static_cast<CPDEProc*>(self), kEngineLine);
  return 1;
}

int CPDEProc::ISR_GDR(void* self) {
  EngineDone(static_cast<CPDEProc*>(self), kGdrLine);
  return 1;
}

eCPDEUseCase CPDEProc::UseCaseOfFrameType(uint32_t frameType) const {
  switch (frameType) {
    case 0:
    case 3:
      return currFrontStereoState == 1 ? CPDE_USECASE_FRONT_STEREO : CPDE_USECASE_DRUSA;
    case 4:
    case 5:
      return CPDE_USECASE_FRONT_STEREO;
    case 6:
      return CPDE_USECASE_SPLIT_PD;
    default:
      return frameType <= kLastFrameType ? CPDE_USECASE_SDOF : CPDE_USECASE_UNKNOWN;
  }
}

bool CPDEProc::EngineCompleted() {
  engineDonePending = 0;
  // A completion that no pass awaits (a late one after a power-down or a watchdog, a spurious
  // interrupt) would rerun the last handler on buffers already given back.
  if (passInFlight == 0) {
    VRM_WARNING("engine completion without a pass in flight dropped\n");
    return true;
  }
  passInFlight = 0;
  if (engineWatchdog != 0) {
    vrm::os::TimerStop(engineWatchdog);
    vrm::os::SemaphoreClear(engineWatchdogSem);
  }
  bool final = true;
  bool serviceQueue = true;
  if (powered != 0 && currFrameType <= kLastFrameType) {
    ++framesCompletedByPCE;
    pdeDrv->ReleaseHW();
    switch (currFrameType) {
      case 0:
        if (currFrontStereoState == 1) {
          DrusaHandleFrameDone(CPDE_USECASE_FRONT_STEREO);
          final = false;
          isBusy = 0;
        } else {
          DrusaHandleFrameDone(CPDE_USECASE_DRUSA);
        }
        break;
      case 1:
      case 8:
      case 11:
      case 14:
      case 15:
      case 17:
        SDoFHandleFramesDone();
        break;
      case 2:
        SDoFHandleFramesFistPassDone();
        final = false;
        break;
      case 3:
        DrusaHandleReprocessFrameDone(CPDE_USECASE_DRUSA);
        break;
      case 4:
        FrontStereoHandleFrameFirstPassDone();
        final = false;
        serviceQueue = false;
        break;
      case 5:
        FrontStereoHandleFrameSecondPassDone();
        break;
      case 6:
        SplitPdHandleFrameDone();
        break;
      case 7:
        SDoFHandleFramesSIP0Done();
        final = false;
        break;
      case 9:
      case 12:
        SDoFHandleDiagonalFirstPassDone();
        final = false;
        break;
      case 10:
        SDoFHandleDiagonalSecondPassDone();
        final = false;
        break;
      case 13:
        SDoFHandleDiagonalSecondPassCTMDone();
        final = false;
        break;
      case 16:
        SDoFHandleWq218FirstdPassCTMDone();
        final = false;
        break;
      default:
        break;
    }
  }
  if (!final) {
    return serviceQueue;
  }
  const eCPDEUseCase u = UseCaseOfFrameType(currFrameType);
  if (u == CPDE_USECASE_UNKNOWN) {
    VRM_ERROR("unknown frame type %u\n", currFrameType);
    return true;
  }
  if (!(Holding(gmcMode) && currDrusaUseCase == 1)) {
    isBusy = 0;
  }
  FreeOutputRefs(u);
  if (currDrusaUseCase == 1) {
    if (Holding(gmcMode)) {
      isBusy = 1;  // the frame stays for the calibration result
    } else {
      FreeInputUnderProcess(u);
      FreeInputRefs(u);
    }
  } else {
    FreeInputRefs(u);
  }
  return true;
}

void CPDEProc::EngineWatchdogExpired() {
  if (passInFlight == 0) {
    return;  // the completion came first
  }
  passInFlight = 0;
  VRM_ERROR("engine pass of frame type %u did not complete within %d ms: engine reset\n",
            currFrameType, kEngineWatchdogTicks);
  if (vrm::CISRManager* manager = vrm::CISRManager::instance; manager != nullptr) {
    manager->Mask(kEngineLine);
    manager->Mask(kGdrLine);
  }
  pdeDrv->ResetWMAChannels();
  pdeDrv->DMAResetStatus();
  // A power cycle puts the engine back to its reset state; it forgets its configuration.
  if (powered != 0 && powerService != nullptr && powerService->IsPMUValid()) {
    powerService->PowerControl(POWER_DOMAIN_FACE, false);
    powerService->PowerControl(POWER_DOMAIN_FACE, true);
    if (TunableManager* tunables = TunableManager::GetInstance(); tunables != nullptr) {
      tunables->ReLoadStaticTunables(kStaticTunablesDrusa);
    }
  }
  currRegsType = kRegsNone;
  // The frame is given back whole: nothing will complete it, so nothing stays held for it.
  const eCPDEUseCase u = UseCaseOfFrameType(currFrameType);
  if (u != CPDE_USECASE_UNKNOWN) {
    FreeOutputRefs(u);
    if (u == CPDE_USECASE_DRUSA) {
      FreeInputUnderProcess(u);
    }
    FreeInputRefs(u);
  }
  currFrontStereoState = 0;
  sdofHeld = 0;
  sdofPairOpen = 0;
  isBusy = 0;
}

bool CPDEProc::CalibrationResultArrived() {
  eCPDEUseCase u = CPDE_USECASE_UNKNOWN;
  if (currDrusaUseCase == 1 || (currDrusaUseCase == 0 && currFrontStereoState == 0)) {
    u = CPDE_USECASE_DRUSA;
  } else if (currDrusaUseCase == 0 && (currFrontStereoState == 1 || currFrontStereoState == 2)) {
    u = CPDE_USECASE_FRONT_STEREO;
  } else {
    VRM_ERROR("unknown case: currDrusaUseCase %u, currFrontStereoState %u\n", currDrusaUseCase,
              currFrontStereoState);
  }
  // A result that names no use case is consumed without posting anything.
  if (u != CPDE_USECASE_UNKNOWN) {
    DrusaGMCProcessResults(u);
  }
  if (currDrusaUseCase == 1) {
    // The held frame goes round again only when one was recorded.
    if (gmcMode == 3 && underProcess.count != 0) {
      CBuffer* buffers[kPDEMaxFrameBuffers] = {};
      std::memcpy(buffers, underProcess.buffers, sizeof buffers);
      BufferProcessor(underProcess.pin, underProcess.count, buffers, underProcess.size,
                      underProcess.payload);
    } else {
      isBusy = 0;
    }
    if (Holding(gmcMode)) {
      isBusy = 1;
    } else {
      FreeInputUnderProcess(u);
      FreeInputRefs(u);
    }
  }
  return true;
}

int CPDEProc::SignalProcessor(vrm::Semaphore event) {
  bool serviceQueue = true;
  if (event == engineDoneSem) {
    serviceQueue = EngineCompleted();
  } else if (event == gmcDoneSem) {
    serviceQueue = CalibrationResultArrived();
  } else if (event == engineWatchdogSem) {
    EngineWatchdogExpired();
  }
  if (serviceQueue && isBusy == 0) {
    PopAndHandleFromFilterQueue();
  }
  return 0;
}

uint64_t CPDEProc::GetTimePassed(uint64_t start) const {
  const uint64_t now = IspTimeCodeGet();
  return now > start ? now - start : (~uint64_t{0} - start) + now;
}

// Power and channels.

void CPDEProc::PDEPowerUp(uint64_t channel) {
  if (powered != 0) {
    return;
  }
  // Without a power unit there is nothing to switch: the engine is taken as powered, and its
  // tunables are loaded this once.
  if (powerService != nullptr && powerService->IsPMUValid()) {
    powerService->PowerControl(POWER_DOMAIN_FACE, true);
  }
  if (TunableManager* tunables = TunableManager::GetInstance(); tunables != nullptr) {
    tunables->ReLoadStaticTunables(kStaticTunablesDrusa);
  }
  powered = 1;
  powerUpChannel = static_cast<int32_t>(channel);
}

void CPDEProc::PDEPowerDown(uint64_t /*channel*/) {
  if (powered == 0 || (powerUpChannel != -1 && startedChannels != 0)) {
    return;
  }
  if (framesSentToPCE > framesCompletedByPCE) {
    int waited = 0;
    while (engineDonePending == 0 && waited < kPowerDownWaitTicks) {
      vrm::os::TaskDelay(kPowerDownPollTicks);
      waited += kPowerDownPollTicks;
    }
    vrm::CLogger::Print("PDEPowerDown, wait completed, total delay %d\n", waited);
  }
  if (vrm::CISRManager* manager = vrm::CISRManager::instance; manager != nullptr) {
    manager->Mask(kEngineLine);
    manager->Mask(kGdrLine);
  }
  // Without a power unit there is nothing to switch off: the engine stays powered, its tunables
  // loaded, but the frames it held are given back and the run state reset all the same.
  if (powerService != nullptr && powerService->IsPMUValid()) {
    powerService->PowerControl(POWER_DOMAIN_FACE, false);
    powered = 0;
  }
  isBusy = 0;
  powerUpChannel = -1;
  // A completion that arrives from here on belongs to no pass.
  passInFlight = 0;
  if (engineWatchdog != 0) {
    vrm::os::TimerStop(engineWatchdog);
    vrm::os::SemaphoreClear(engineWatchdogSem);
  }
  vrm::os::SemaphoreClear(engineDoneSem);
  FreeInputUnderProcess(CPDE_USECASE_DRUSA);
  for (unsigned u = 0; u < kPDEUseCases; ++u) {
    FreeInputRefs(static_cast<eCPDEUseCase>(u));
    FreeOutputRefs(static_cast<eCPDEUseCase>(u));
  }
  ResetVars();
}

void CPDEProc::ChannelStarted(uint64_t channel) {
  if (channel < 32) {
    startedChannels |= 1u << channel;
  }
}

bool CPDEProc::IsChannelStarted(uint64_t channel) const {
  return channel < 32 && (startedChannels & (1u << channel)) != 0;
}

void CPDEProc::ChannelStopped(uint64_t channel) {
  if (channel < 32) {
    startedChannels &= ~(1u << channel);
  }
  vrm::CLogger::Print(
      "PCE ChannelStopped ch %zu. Frames sent to PCE %d, Completed by PCE %d, isBusy %u, "
      "startedChannels mask 0x%x\n",
      static_cast<size_t>(channel), static_cast<int>(framesSentToPCE),
      static_cast<int>(framesCompletedByPCE), static_cast<unsigned>(isBusy), startedChannels);
  for (unsigned ring = 0; ring < kQueueRings; ++ring) {
    while (queueRead[ring] != queueWrite[ring]) {
      sQueued& entry = queues[ring][queueRead[ring]];
      ReleaseMessage(entry.count, entry.buffers);
      queueRead[ring] = static_cast<uint8_t>((queueRead[ring] + 1) % kQueueSlots);
    }
  }
  if (channel == 3) {
    gmcMode = 0;
    currDrusaUseCase = 0;
    currRegsType = kRegsNone;
  }
  PDEPowerDown(channel);
}

}  // namespace irisk
