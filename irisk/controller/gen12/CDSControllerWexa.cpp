// The generation-12 controller's construction and destruction, and the forwarders to the image
// flow that every layer shares.

#include "irisk/controller/gen12/CDSControllerWexa.h"

#include <cstring>
#include <utility>

#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfiguratorWexa.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/nvm/CFDRSysCfgManager.h"
#include "irisk/engine/CIspEngineSanityCheck.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/neural/CTensaClient.h"
#include "irisk/resources/CIspRTResourceManager.h"
#include "vrm/buffers/CBufferPoolDynamicManagerSynch.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {
namespace {

constexpr uint32_t kTraceSysConfigCreated = 362;
constexpr uint32_t kTraceFsmCreated = 363;
constexpr uint32_t kTraceControllerCreated = 364;
constexpr int kTensaClientPriority = 50;

/// Channel 2 of these boards is wired apart from the rest.
bool Channel2Flagged(uint32_t board) { return board == 7 || board == 8 || board == 16; }

}  // namespace

uint32_t CDSControllerWexa::RegisterSetCount(uint32_t board) {
  switch (board) {
    case 6:
    case 175:
      return 32;
    case 16:
    case 174:
      return 31;
    case 172:
    case 173:
      return 34;
    default:
      return 50;
  }
}

CDSControllerWexa* CDSControllerWexa::ControllerCreate(
    const char* name, vrm::CObject* parent, int priority, bool sharedCached,
    vrm::CBufferPoolDynamicManagerSynch* poolManager, uint64_t channelCount, bool verbosePrint,
    bool flagC) {
  return new CDSControllerWexa(name, parent, priority, sharedCached, poolManager, channelCount,
                               verbosePrint, flagC);
}

CDSControllerWexa::CDSControllerWexa(const char* name, vrm::CObject* parent, int priority,
                                     bool sharedCached,
                                     vrm::CBufferPoolDynamicManagerSynch* poolManager,
                                     uint64_t channelCount, bool verbosePrint, bool flagC)
    : CDSControllerSule(name, parent, sharedCached, poolManager, channelCount, verbosePrint, flagC),
      priority_(priority) {
  char childName[kNameSize];
  sysConfigurator =
      new CSystemConfiguratorWexa(NameAppend(childName, "SysConfigurator"), this, flagC);
  TraceEventMark(kTraceSysConfigCreated);

  resourceManager = new CIspRTResourceManagerWexa(NameAppend(childName, "ResourceMgr"), this);

  registerSetCount = RegisterSetCount(vrm::CEnvironment::instance->PlatformId());

  uint32_t bootFlags = 0;
  if (vrm::CEnvironment::instance->BootArg(CIspEngineSanityCheckWexa::kBootArgument, &bootFlags) ==
          0 &&
      (bootFlags & CIspEngineSanityCheckWexa::kBootArgumentBit) != 0) {
    engineSanityCheck = new CIspEngineSanityCheckWexa();
    if (vrm::CMMU::instance != nullptr) {
      vrm::CMMU::instance->EnableDMASanityCheck(true);
    }
  }

  sysConfigurator->CreateISPEngine(registerSetCount);

  CommonInitialization();
  ChannelRecordsInit();

  MachineCreate();
  TraceEventMark(kTraceFsmCreated);

  // The image flow, with the motion link, the lens controllers and the channels' capture filters
  // that it hands back; then the neural-engine client, whose endpoint the host sets later.
  imageFlow = new CImageFlowWexa("Flow", this, priority_, hPoolMan, channelCount);
  motionCapture = imageFlow->MotionCaptureGet();
  lensControllers = imageFlow->LensControllerGet();
  for (uint64_t c = 0; c < channelCount; ++c) {
    channels[c].icFilter = imageFlow->ICGet(static_cast<uint32_t>(c));
  }
  tensaClient = new CTensaClient("TensaClient", this, kTensaClientPriority);
  TraceEventMark(kTraceControllerCreated);
}

void CDSControllerWexa::ChannelRecordsInit() {
  const uint32_t board = BoardIdentityGet().board;
  suleInfo = new sDSCChannelInfoSule[channelCount];
  std::memset(static_cast<void*>(suleInfo), 0, sizeof(sDSCChannelInfoSule) * channelCount);
  for (uint64_t c = 0; c < channelCount; ++c) {
    sDSCChannelInfo& info = channels[c];
    info.property1Value = 0xFFFFFFFF;
    info.rawOutMode = 1;
    info.property4Value = 0xFFFFFFFF;
    info.property4ReadBit0 = 0;
    info.property4ReadBit1 = 0;
    std::memset(info.aeWindows, 0, sizeof info.aeWindows);
    std::memset(info.afWindows, 0, sizeof info.afWindows);
    std::memset(info.awbWindows, 0, sizeof info.awbWindows);
    info.afWindowCount = 0;
    // The focus windows that the set-up's defaults, the weights and the statistics read are the
    // table that the host's window commands fill.
    info.afWindow = info.afWindows;
    info.afFocusFlag = new uint8_t[16]();
    std::memset(info.histWindow, 0, sizeof info.histWindow);
    info.bHistWindow = 0;
    info.bLocalHistDefault = 1;
    info.bLocalHist = 0;
    info.sensorNoiseModels = new sSensorNoiseModel[kSensorNoiseModels]();
    info.afFdWindow = 0xFFFF;
    info.bSbsStill = 0;
    info.sbsOverride = 0xFF;
    info.binningShift = 0;
    info.bDualRscl = 0;
    info.property4353Value = (info.property4353Value & ~0xFFu) | 0xFF;
    info.bCh2BoardFlag = c == 2 && Channel2Flagged(board) ? 1 : 0;

    suleInfo[c].temporalFilterFlag = 1;
    suleInfo[c].dataFile18[0] = 0;
    suleInfo[c].dataFile18[1] = 0;
  }
}

CDSControllerWexa::~CDSControllerWexa() {
  // The factory-data blocks that the host delivered are not kept past the controller.
  delete std::exchange(CFDRSysCfgManager::ms_fdrSysCfgManager, nullptr);
  if (bProcessBackEndReady != 0) {
    ProcessBackEndDeInit();
  }
  delete std::exchange(tensaClient, nullptr);
  // The flow goes before the engine that its clients use; the sink that the base would stop and
  // delete went with it.
  if (imageFlow != nullptr) {
    delete std::exchange(imageFlow, nullptr);
    clockOwner = nullptr;
    motionCapture = nullptr;
    lensControllers = nullptr;
  }
  delete std::exchange(engineSanityCheck, nullptr);
  delete std::exchange(resourceManager, nullptr);
  if (sysConfigurator != nullptr) {
    sysConfigurator->DeleteISPEngine();
  }
  // The clock goes off while the configurator that drives it is still there.
  IspClockOff();
  delete std::exchange(sysConfigurator, nullptr);
}

bool CDSControllerWexa::GetSensorInfo(uint32_t channel) {
  return imageFlow != nullptr && Record(channel) != nullptr && imageFlow->GetSensorInfo(channel);
}

int CDSControllerWexa::FlowChannelOp(uint32_t channel) {
  if (imageFlow == nullptr || Record(channel) == nullptr) {
    return -1;
  }
  return imageFlow->SetupHardware(channel);
}

void CDSControllerWexa::Info() const {
  CDSControllerBase::Info();
  InfoPrint("  registerSets = %u, sanityCheck = %s, backEndReady = %d\n", registerSetCount,
            engineSanityCheck != nullptr ? "ON" : "OFF", bProcessBackEndReady);
  if (fsmDSC != nullptr) {
    InfoPrint("  fsmDSC state = %d\n", vrm::CFSM::Get(fsmDSC));
  }
}

}  // namespace irisk
