// The generation-8 layer's own state and the whole controller's life: construction and
// destruction, reset, resume, start and stop, the DMA report, and what the channels' records of
// this layer hold.

#include "irisk/controller/gen8/CDSControllerSule.h"

#include <cstring>
#include <utility>

#include "irisk/bases/controller_trace.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/stats/CFEStat.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kTraceSuleStart = 367;
/// The property that has the capture filter wait for its devices.
constexpr uint32_t kPropertyWaitDevice = 0x6080;

}  // namespace

CDSControllerSule::CDSControllerSule(const char* name, vrm::CObject* parent, bool sharedCached,
                                     vrm::CBufferPoolDynamicManagerSynch* poolManager,
                                     uint64_t channelCount, bool verbosePrint, bool ctorFlag)
    : CDSControllerBase(name, parent, sharedCached, poolManager, channelCount, verbosePrint,
                        ctorFlag) {}

CDSControllerSule::~CDSControllerSule() {
  if (imageFlow != nullptr) {
    // The flow owns the sink that the base would otherwise stop and delete a second time.
    clockOwner = nullptr;
    delete std::exchange(imageFlow, nullptr);
  }
  if (fsmDSC != nullptr && vrm::CFSM::instance != nullptr) {
    vrm::CFSM::instance->Delete(std::exchange(fsmDSC, nullptr));
  }
  for (uint64_t c = 0; channels != nullptr && c < channelCount; ++c) {
    delete[] std::exchange(channels[c].afFocusFlag, nullptr);
    delete[] std::exchange(channels[c].sensorNoiseModels, nullptr);
  }
  delete[] std::exchange(suleInfo, nullptr);
}

void CDSControllerSule::MachineCreate() {
  fsmDSC = vrm::CFSM::instance->Create(fsmDSCTable, this, kDSCIdle, 16, 10);
  VRM_ASSERT(fsmDSC != nullptr);
}

bool CDSControllerSule::EventDmaPath() const {
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  return configurator != nullptr && configurator->SysConfigGet()->eventDmaPath != 0;
}

sDSCChannelInfo* CDSControllerSule::CurrentInfo() const { return Record(CurrentChannel()); }

const sDSCChannelInfoSule* CDSControllerSule::SuleInfoGet(uint32_t channel) const {
  return suleInfo != nullptr && channel < channelCount ? &suleInfo[channel] : nullptr;
}

// The whole controller.

int CDSControllerSule::Reset() {
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  // Every channel that the controller has; the records hold no more.
  for (uint32_t c = 0; c < channelCount; ++c) {
    sDSCChannelInfo* info = &channels[c];
    PropertyWrite(c, kPropertyWaitDevice, 0);
    FEStatSWReset(c);
    ImageFlowReset(c);
    MasterChannelReset(c);
    if (configurator != nullptr) {
      info->maxFesSize[0] = static_cast<uint16_t>(configurator->HwLimitAGet());
      info->maxFesSize[1] = static_cast<uint16_t>(configurator->HwLimitBGet());
    }
    ChannelCommonInit(info);
  }
  bMultiCamSession = 0;
  bMultiCamSyncActive = 0;
  bFdVisionRawResize = 0;
  return 0;
}

int CDSControllerSule::Resume() {
  for (uint64_t c = 0; c < channelCount; ++c) {
    channels[c].bSensorPresent = 1;
  }
  return 0;
}

int CDSControllerSule::Start() {
  TraceEventMark(kTraceSuleStart);
  if (imageFlow == nullptr) {
    VRM_ERROR("%s: no image flow to start\n", Name());
    return -1;
  }
  return imageFlow->Start();
}

int CDSControllerSule::Stop() {
  int result = -1;
  bool parked = false;
  if (imageFlow != nullptr) {
    for (uint32_t c = 0; c < channelCount; ++c) {
      sDSCChannelInfo& info = channels[c];
      if (info.bStandby == 0) {
        continue;
      }
      parked = true;
      imageFlow->ChannelStop(c);
      info.bStandby = 0;
      if (bMultiCamSession == 0) {
        imageFlow->StatAlgoControlReset(c);
      }
    }
    result = imageFlow->Stop();
  }
  // A machine left in a state with no way back to idle would refuse the next session's starts:
  // with the flow stopped, it starts again from idle. A parked stream has been stopped above; the
  // way back from its state would park it again, so the machine then starts afresh.
  if (fsmDSC != nullptr) {
    if (!parked) {
      vrm::CFSM::Set(fsmDSC, kDSCIdle);
    }
    if (vrm::CFSM::Get(fsmDSC) != kDSCIdle) {
      vrm::CFSM::instance->Delete(fsmDSC);
      MachineCreate();
    }
  }
  return result;
}

void CDSControllerSule::DMAInfo() {
  Print("Sys DMA info:\n");
  Print("- SIF & STAT\n");
  for (uint64_t c = 0; c < channelCount; ++c) {
    Print(" Ch: %zu\n", static_cast<size_t>(c));
    if (channels[c].icFilter != nullptr) {
      channels[c].icFilter->DMAInfo(c);
    }
    // The statistics filter's own DMAs: an adapter in its place has none.
    CFEStat* stat = suleInfo != nullptr ? suleInfo[c].primaryStatFilter : nullptr;
    if (stat != nullptr && imageFlow != nullptr) {
      stat = imageFlow->FEStatGet(static_cast<uint32_t>(c));
    }
    if (stat != nullptr) {
      stat->DMAInfo();
    }
    Print("\n");
  }
  Print("- RAW/RGB/YCC/BES\n");
  Print("- FD\n");
  Print("=============\n");
}

int CDSControllerSule::NoFlow(const char* operation, uint32_t channel) const {
  VRM_ERROR("%s [ch %u]: %s needs the image flow, which is not built\n", Name(), channel,
            operation);
  return -1;
}

// The generation-8 operations that this image does not have yet: each fails and says so.

int CDSControllerSule::NotBuilt(const char* operation) const {
  VRM_ERROR("%s: %s is not built\n", Name(), operation);
  return -1;
}

int CDSControllerSule::RawReprocessConfigurationUpdate(sDSCChannelInfo*) {
  return NotBuilt("RawReprocessConfigurationUpdate");
}
// A set file's settings are this layer's own records, which a reset leaves as they are.
int CDSControllerSule::RestoreSettingsFromSetfile(sDSCChannelInfo*) { return 0; }

}  // namespace irisk
