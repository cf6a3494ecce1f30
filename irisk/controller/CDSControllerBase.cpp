// The product controller's own state: construction, what it builds once, the initial values of a
// channel record, the controller-wide set-up and tear-down, and its information dump.

#include "irisk/controller/CDSControllerBase.h"

#include <cstdarg>
#include <cstring>
#include <utility>

#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/services/CServices.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/buffers/CBufferPoolDynamic.h"
#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/io/CIOObject.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

/// The boards whose channels all have the board flag.
bool BoardFlagged(uint32_t board) {
  switch (board) {
    case 7:
    case 8:
    case 16:
    case 44:
    case 45:
    case 95:
    case 96:
      return true;
    default:
      return board >= 180 && board <= 183;
  }
}

/// Channel 2 of these boards has a flag of its own.
bool Channel2Flagged(uint32_t board) { return board == 7 || board == 8 || board == 16; }

}  // namespace

CDSControllerBase::CDSControllerBase(const char* name, vrm::CObject* parent, bool sharedCached,
                                     vrm::CBufferPoolDynamicManagerSynch* poolManager,
                                     uint64_t channelCount, bool verbosePrint, bool ctorFlag)
    : CObject(name, parent),
      bVerbosePrint(verbosePrint ? 1 : 0),
      ctorFlag(ctorFlag ? 1 : 0),
      sharedCached(sharedCached ? 1 : 0),
      hPoolMan(poolManager),
      channelCount(channelCount < kMaxChannels ? channelCount : kMaxChannels),
      timeProfiler(vrm::CTimeProfiler::instance) {}

void CDSControllerBase::CommonInitialization() {
  bMultiCamSession = 0;
  property7Value = 1;
  property8Value = 0;
  property9Value = 0;
  bMultiCamSyncActive = 0;

  char name[32];
  services = new CServices(NameAppend(name, "Services"), this);
  TraceEventMark(eControllerTraceEvent::kServicesCreated);

  dummyPool = new vrm::CBufferPoolDynamicDummy(NameAppend(name, "BPDummy"), this, hPoolMan,
                                               sharedCached != 0, kPlaceholderPoolId,
                                               kPlaceholderBuffers, false);
  poolsPerChannel = kPoolKinds;
  previewFrameRate = noPreviewFrameRate;

  const uint32_t board = BoardIdentityGet().board;
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  // Without a configurator the front-end scaler's limits are the hardware's usual ones.
  const auto maxWidth =
      static_cast<uint16_t>(configurator != nullptr ? configurator->HwLimitAGet() : 4224);
  const auto maxHeight =
      static_cast<uint16_t>(configurator != nullptr ? configurator->HwLimitBGet() : 3176);
  channels = new sDSCChannelInfo[channelCount];
  std::memset(static_cast<void*>(channels), 0, sizeof(sDSCChannelInfo) * channelCount);
  for (uint64_t c = 0; c < channelCount; ++c) {
    sDSCChannelInfo& info = channels[c];
    info.pools = new vrm::CBufferPoolDynamic*[kPoolKinds]();
    info.bRecycleWithoutSink = 1;
    info.auxSclFlags[0] = 1;
    info.auxSclFlags[1] = 1;
    info.auxSclFlags[2] = 4;
    info.initWords = {.a = 5000, .b = 2, .c = 1, .d = 0};
    info.bZoomFlag2 = 1;
    info.bBoardFlag = BoardFlagged(board) ? 1 : 0;
    info.procWidth = maxWidth;
    info.procHeight = maxHeight;
    info.procSizeCopy[0] = maxWidth;
    info.procSizeCopy[1] = maxHeight;
    info.maxFesSize[0] = maxWidth;
    info.maxFesSize[1] = maxHeight;
    info.channel = c;
    ChannelCommonInit(&info);
    info.flowWord = 1;
    info.localRawMode = 0;
  }

  propertyTarget20 = nullptr;
  propertyTarget21 = nullptr;
  algoControl = nullptr;
  aux0 = nullptr;
  aux1 = 0;
  bFdVisionRawResize = 0;
  activeChCnt = 0;
  activeChMask = 0;
  sessionGroupCount = 0;
  multiCamSlaveProperty = 3;
  std::memset(syncGroupOfChannel, 0, sizeof syncGroupOfChannel);
  std::memset(syncGroupMask, 0, sizeof syncGroupMask);

  CSensorTuningParam* tuning = CSensorTuningParam::Create("DefaultSensorTuning", this);
  if (CTuningParamService::instance != nullptr) {
    CTuningParamService::instance->DefaultTuningParamRegister(tuning);
  }
}

void CDSControllerBase::ChannelCommonInit(sDSCChannelInfo* info) {
  const uint32_t board = BoardIdentityGet().board;
  info->prevConfigNum = kNoConfiguration;
  info->configNum = kNoConfiguration;
  info->ctxInitWord = 0xFFFFFFFF;
  info->aeMaxGain = 4096;
  info->aeGainLimit = 4096;
  info->fdMaxFaces = 10;
  info->fdFaceLimit = 10;
  info->activePreviewCrop = &info->previewCrops[0];
  info->fdState = 0;
  info->flowBufferCount = 255;
  info->rawOutSelect = 0;
  info->rawFormat = 3;
  info->fdFlags = 1;
  info->extraStreamingBuffers = 0;
  info->previewScaler = 0;
  info->initOne = 1;
  info->bMultiCamMember = 0;
  info->bSensorPresent = 0;
  info->bStarted = 0;
  info->rawPackType = 1;
  info->rawModeByte = 1;
  info->bRawPacked = 0;
  info->rawSpareByte = 0;
  info->auxSclWord = 2048;
  info->scl1MaxOutSel = 0;
  info->flowByte = 0;
  info->flowWord = 0;
  info->localRawMode = 0;
  info->zoomWord = 0;
  info->spareByte = 0;
  info->bToneCurveViaLtm = 0;
  // A camera alone sees what the group's reference sees until a session says otherwise.
  info->multiCamFovDelta[0] = 1024;
  info->multiCamFovDelta[1] = 1024;
  info->bCh2BoardFlag = info->channel == 2 && Channel2Flagged(board) ? 1 : 0;
  info->bNoSensorType3 = NoSensorType3(info) ? 1 : 0;
}

int CDSControllerBase::Setup(uint32_t /*streamMask*/) {
  ProcessBackEndInit();
  int result = -1;
  if (imageFlow != nullptr) {
    imageFlow->Setup();
    imageFlow->SetupAE();
    result = imageFlow->SetupAWB();
  }
  TraceEventMark(eControllerTraceEvent::kImageFlowSetupDone);
  return result;
}

int CDSControllerBase::TearDown(uint32_t /*streamMask*/) {
  if (imageFlow != nullptr) {
    imageFlow->TearDown();
  }
  ProcessBackEndDeInit();
  return 0;
}

int CDSControllerBase::ProcessBackEndInit() {
  VRM_ERROR("%s: %s not implemented!\n", Name(), "ProcessBackEndInit");
  return 0;
}

int CDSControllerBase::ProcessBackEndDeInit() {
  VRM_ERROR("%s: %s not implemented!\n", Name(), "ProcessBackEndDeInit");
  return 0;
}

int CDSControllerBase::PipelineFrequencyRequest() {
  VRM_ERROR("%s: %s not implemented!\n", Name(), "PipelineFrequencyRequest");
  return 0;
}

void CDSControllerBase::PoolKeep(vrm::CBufferPoolDynamic* pool) {
  VRM_ERROR("%s: pool %s kept: its buffers are not all back\n", Name(), pool->Name());
  for (vrm::CBufferPoolDynamic*& slot : keptPools_) {
    if (slot == nullptr) {
      slot = pool;
      return;
    }
  }
  // No room to remember it: it stays as it is, with its memory.
}

CDSControllerBase::~CDSControllerBase() {
  // The pools that a tear-down kept have had until now to get their buffers back.
  for (vrm::CBufferPoolDynamic*& pool : keptPools_) {
    delete std::exchange(pool, nullptr);
  }
  for (uint64_t c = 0; channels != nullptr && c < channelCount; ++c) {
    delete[] channels[c].pools;
  }
  delete[] channels;
  delete dummyPool;
  IspClockOff();
  // The generation layer clears this when the object's owner deletes it first.
  if (clockOwner != nullptr) {
    clockOwner->Stop();
    delete clockOwner;
  }
  delete services;
}

sDSCChannelInfo* CDSControllerBase::ChannelInfoGet(uint32_t stream) { return Record(stream); }

sDSCChannelInfo* CDSControllerBase::Record(uint32_t channelWord) const {
  const uint32_t channel = ChannelIndex(channelWord);
  return channels != nullptr && channel < channelCount ? &channels[channel] : nullptr;
}

vrm::CBufferPoolDynamic* CDSControllerBase::PoolOf(const sDSCChannelInfo* info,
                                                   uint32_t kind) const {
  return info != nullptr && info->pools != nullptr && kind < kPoolKinds ? info->pools[kind]
                                                                        : nullptr;
}

void CDSControllerBase::Print(const char* format, ...) const {
  if (bVerbosePrint == 0) {
    return;
  }
  va_list arguments;
  va_start(arguments, format);
  vrm::CLogger::VPrint(format, arguments);
  va_end(arguments);
}

void CDSControllerBase::Info() const {
  CObject::Info();
  InfoPrint("  Channels = %d\n", static_cast<int>(channelCount));
  InfoPrint("  hPoolMan = %p, [%s]\n", static_cast<const void*>(hPoolMan),
            hPoolMan != nullptr ? hPoolMan->Name() : "");
  InfoPrint("  sharedCached = %s\n", sharedCached != 0 ? "YES" : "NO");
  // The algorithm control and the two flows that take the 0x20xx and 0x21xx properties have no
  // class in this image yet, so their members stay null and there is nothing of theirs to print.
  vrm::os::TaskDelay(10);
  for (uint64_t c = 0; c < channelCount; ++c) {
    const sDSCChannelInfo& info = channels[c];
    if (info.bStarted != 0 && info.icFilter != nullptr) {
      info.icFilter->Info();
      vrm::os::TaskDelay(10);
    }
    InfoPrint("   configNum=%d,rawFormat=%d,rawPackType=%d\n", static_cast<int>(info.configNum),
              static_cast<int>(info.rawFormat), static_cast<int>(info.rawPackType));
  }
  vrm::os::TaskDelay(5);
}

}  // namespace irisk
