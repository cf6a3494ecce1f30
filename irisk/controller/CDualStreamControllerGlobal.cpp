// The controller-wide commands: a row each, with the bytes that each reads and writes, and their
// handlers. Each handler posts its own answer, since some answer before they act, and two not at
// all.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "arch/timer.h"
#include "irisk/abi/global_commands.h"
#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/controller/CDualStreamControllerBase.h"
#include "irisk/controller/command_string.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/lumo_clock_pairing.h"
#include "irisk/drivers/buses/CSpmiController.h"
#include "irisk/services/CPowerControlService.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/mmu/CMMU.h"

namespace irisk {
namespace {

using Controller = CDualStreamControllerBase;
using Row = sCommandRow<Controller>;
constexpr eCommandTarget kNone = eCommandTarget::kNone;
constexpr uint32_t kHead = sizeof(sCIspCmdHeader);
constexpr uint32_t kWord = sizeof(sCIspCmdWord);

constexpr Row kRows[] = {
    // clang-format off
    {CISP_CMD_START,                      &Controller::Start,                 kWord, kHead, kNone},
    {CISP_CMD_STOP,                       &Controller::Stop,                  kWord, kHead, kNone},
    {CISP_CMD_RESET,                      &Controller::Reset,                 kHead, kHead, kNone},
    {CISP_CMD_CONFIG_GET,                 &Controller::ConfigGet,             kHead, sizeof(sCIspCmdConfigGet), kNone},
    {CISP_CMD_PRINT_ENABLE,               &Controller::PrintEnable,           kWord, kWord, kNone},
    {CISP_CMD_BUILDINFO,                  &Controller::BuildInfo,             kHead, sizeof(sCIspCmdBuildInfo), kNone},
    {CISP_CMD_TIMEPROFILE_START,          &Controller::TimeProfileStart,      kHead, kHead, kNone},
    {CISP_CMD_TIMEPROFILE_STOP,           &Controller::TimeProfileStop,       kHead, kHead, kNone},
    {CISP_CMD_TIMEPROFILE_SHOW,           &Controller::TimeProfileShow,       kHead, kHead, kNone},
    {CISP_CMD_DMAINFO_SHOW,               &Controller::DmaInfoShow,           kHead, kHead, kNone},
    {CISP_CMD_CLOCK_SET,                  &Controller::ClockSet,              sizeof(sCIspCmdDoubleWord), kHead, kNone},
    {CISP_CMD_MIRSK2_CLOCK_SET,           &Controller::Mirsk2ClockSet,        sizeof(sCIspCmdClockPair), kHead, kNone},
    {CISP_CMD_FRAME_COALESCE_FREQ_SET,    &Controller::FrameCoalesceFreqSet,  kWord, kHead, kNone},
    {CISP_CMD_FW_RUN_MODE,                &Controller::FwRunMode,             offsetof(sCIspCmdRunMode, reserved), kHead, kNone},
    {CISP_CMD_GET_BES_PARA,               &Controller::GetBesPara,            kHead, sizeof(sCIspCmdBesPara), kNone},
    {CISP_CMD_POWER_DOWN,                 &Controller::PowerDown,             kHead, kHead, kNone},
    {CISP_CMD_SET_ISP_PMU_BASE,           &Controller::PmuBaseSet,            sizeof(sCIspCmdDoubleWord), kHead, kNone},
    {CISP_CMD_SET_ISP_RPC_CHECK_CMD,      &Controller::RpcCheck,              kWord, kHead, kNone},
    {CISP_CMD_RPC_ENABLE,                 &Controller::RpcEnable,             kWord, kHead, kNone},
    {CISP_CMD_FLICKER_FREQ_SET,           &Controller::FlickerFreqSet,        sizeof(sCIspCmdChHeader), sizeof(sCIspCmdChHeader), kNone},
    {CISP_CMD_PREVIEW_FRAME_RATE_SET,     &Controller::PreviewFrameRateSet,   sizeof(sCIspCmdPreviewFrameRate), kHead, kNone},
    {CISP_CMD_PLATFORM_INFO,              &Controller::PlatformInfo,          kHead, sizeof(sCIspCmdPlatformInfo), kNone},
    {CISP_CMD_CONFIG_GET_EXT,             &Controller::ConfigGetExt,          kHead, sizeof(sCIspCmdConfigGetExt), kNone},
    {CISP_CMD_POWER_DEVICE_ON,            &Controller::PowerDeviceOn,         kWord, kWord, kNone},
    {CISP_CMD_POWER_DEVICE_OFF,           &Controller::PowerDeviceOff,        kWord, kWord, kNone},
    {CISP_CMD_ENRIK_CTRL_SET,             &Controller::EnrikControlSet,       sizeof(sCIspCmdEnrikControl), kHead, kNone},
    {CISP_CMD_TRACE_ENABLE,               &Controller::TraceEnable,           kWord, kWord, kNone},
    {CISP_CMD_STATS_MASTER_SET,           &Controller::StatsMasterSet,        sizeof(sCIspCmdStatsMaster), kHead, kNone},
    {CISP_CMD_IR_RGB_STEREO_DEPTH_ENABLE, &Controller::StereoDepthEnable,     kWord, kHead, kNone},
    {CISP_CMD_ISP_CLOCK_SET,              &Controller::IspClockSet,           kHead + 1, kHead, kNone},
    {CISP_CMD_SUSPEND,                    &Controller::Suspend,               kHead, kHead, kNone},
    {CISP_CMD_IPC_ENDPOINT_SET,           &Controller::IpcEndpointSet,        sizeof(sCIspCmdIpcEndpoint), kHead, kNone},
    {CISP_CMD_IPC_ENDPOINT_UNSET,         &Controller::IpcEndpointUnset,      sizeof(sCIspCmdIpcEndpoint), kHead, kNone},
    {CISP_CMD_SPMI_READ,                  &Controller::SpmiRead,              sizeof(sCIspCmdSpmi), sizeof(sCIspCmdSpmi), kNone},
    {CISP_CMD_SPMI_WRITE,                 &Controller::SpmiWrite,             sizeof(sCIspCmdSpmi), sizeof(sCIspCmdSpmi), kNone},
    {CISP_CMD_SET_ISP_SPMI_BASE,          &Controller::SpmiBaseSet,           offsetof(sCIspCmdSpmiBase, busBase), kHead, kNone},
    {CISP_CMD_SET_DSID_CLR_REG_BASE,      &Controller::DsidClearBaseSet,      kHead, kHead, kNone},
    {CISP_CMD_MULTICAM_SESSION_CREATE,    &Controller::MultiSessionCreate, offsetof(sCIspCmdMultiCamSessionCreate, group), kHead, kNone},
    {CISP_CMD_MULTICAM_SESSION_DESTROY,   &Controller::MultiCamSessionDestroy, kHead, kHead, kNone},
    {CISP_CMD_MULTICAM_ZOOM,              &Controller::MultiCamZoom,          offsetof(sCIspCmdMultiCamZoom, entry), kHead, kNone},
    {CISP_CMD_MULTICAM_SESSION_STATUS,    &Controller::MultiCamSessionStatus, kHead, kHead, kNone},
    {CISP_CMD_CH_MC_ACCELERATE_SET,       &Controller::MotionAccelerateSet,   28, kHead, kNone},
    {CISP_CMD_CH_MC_LUMO_ISP_INFO_SET,    &Controller::MotionLumoInfoSet,     kHead, kHead, kNone},
    {CISP_CMD_CH_MC_LUMO_ISP_ENDPOINT_INFO_SET, &Controller::MotionLumoEndpointSet, 44, kHead, kNone},
    {CISP_CMD_CH_MC_DATARATE_SET,         &Controller::MotionDataRateSet,     sizeof(sCIspCmdMotionRate), kHead, kNone},
    {CISP_CMD_CH_MC_DATARATE_GET,         &Controller::MotionDataRateGet,     kHead, sizeof(sCIspCmdMotionRate), kNone},
    // clang-format on
};
constexpr CCommandTable kGlobals{kRows};
static_assert(std::size(kRows) == 46);

// Which streams CISP_CMD_START names when its mode is 0, by board.
struct sBoardStreams {
  uint16_t first;
  uint16_t last;
  uint32_t mask;
};
constexpr sBoardStreams kBoardStreams[] = {
    {6, 6, 0x3F},     {172, 173, 0x3F}, {175, 175, 0x3F}, {7, 8, 0x05},     {44, 45, 0x05},
    {160, 160, 0x05}, {174, 174, 0x05}, {180, 183, 0x05}, {16, 16, 0x04},   {243, 243, 0x04},
    {80, 83, 0x3D},   {90, 91, 0x3D},   {94, 96, 0x3D},   {161, 161, 0x07}, {162, 162, 0x0F},
    {194, 195, 0x0F}, {167, 170, 0x0D}, {196, 196, 0x0D},
};

uint32_t Board() { return vrm::CEnvironment::instance->PlatformId(); }

uint64_t SysCounterMicroSecondGet() { return arch::ReadCounter() / 24; }

double Seconds(uint64_t ticks) {
  return static_cast<double>(ticks) / std::max(IspTimestampFrequency(), 1u);
}

template <typename Record>
Record& MessageOf(const sCommandCall& call) {
  return call.Message<Record>();
}

}  // namespace

bool CDualStreamControllerBase::IsGlobal(uint32_t id) const { return kGlobals.Find(id) != nullptr; }

void CDualStreamControllerBase::GlobalCommand() {
  const sCommandCall call = Call();
  const sCommandResult answer = kGlobals.Dispatch(*this, call);
  if (answer.outcome != eCommandOutcome::kRan) {
    Refuse(kCIspCmdStatusFailed);
  }
}

int CDualStreamControllerBase::StandardLine() const {
  return Print("[%s] CMD = %#04x [%s]\n", Name(), current_.id, CommandString(*this, current_.id));
}

// Start, stop, reset.

int CDualStreamControllerBase::Start(const sCommandCall& call) {
  const uint32_t word = MessageOf<sCIspCmdStart>(call).word;
  if (StartMode(word) != 0) {
    requestedMask_ = StartStreams(word);
  } else {
    const uint32_t board = Board();
    for (const sBoardStreams& entry : kBoardStreams) {
      if (board >= entry.first && board <= entry.last) {
        requestedMask_ = entry.mask;
      }
    }
  }
  const uint64_t time0 = IspTimeCodeGet();
  const uint64_t micros0 = SysCounterMicroSecondGet();
  Print("[%s: %.6f] CMD = %#04x [%s], mode %d (0x%x)\n", Name(), Seconds(time0), current_.id,
        CommandString(*this, current_.id), static_cast<int>(StartMode(word)), requestedMask_);
  if (vrm::CFSM::PostCallback(fsmMain_, kMainStart, CmdQuickCallback) != 0) {
    Refuse(kCIspCmdStatusFailed);
  }
  if (requestedMask_ == 1u << (streamCount_ - 1) || StartMode(word) == 0) {
    TraceEventMark(eControllerTraceEvent::kStartDone);
    profiler_->Show();
    profiler_->ProfilingEnd();
  }
  const uint64_t ticks = IspTimeCodeGet() - time0;
  const uint64_t micros = SysCounterMicroSecondGet() - micros0;
  if (ticks > 11 * micros) {
    VRM_LOG_ERROR("ERR: FASTER ISP TIMER DETECTED! %llu vs %llu\n",
                  static_cast<unsigned long long>(ticks / 6),
                  static_cast<unsigned long long>(micros));
  }
  return 0;
}

int CDualStreamControllerBase::Stop(const sCommandCall& call) {
  const uint32_t word = MessageOf<sCIspCmdStart>(call).word;
  requestedMask_ = StartMode(word) != 0 ? StartStreams(word) : ~0u;
  Print("[%s] CMD = %#04x [%s], mode %d (0x%x)\n", Name(), current_.id,
        CommandString(*this, current_.id), static_cast<int>(StartMode(word)), requestedMask_);
  if (vrm::CFSM::PostCallback(fsmMain_, kMainStop, CmdQuickCallback) != 0) {
    Refuse(kCIspCmdStatusFailed);
  }
  return 0;
}

int CDualStreamControllerBase::Reset(const sCommandCall& /*call*/) {
  StandardLine();
  if (vrm::CFSM::PostCallback(fsmMain_, kMainReset, CmdQuickCallback) != 0) {
    Refuse(kCIspCmdStatusFailed);
  }
  return 0;
}

// Queries and switches.

int CDualStreamControllerBase::ConfigGet(const sCommandCall& call) {
  StandardLine();
  auto& reply = MessageOf<sCIspCmdConfigGet>(call);
  reply.timestampFrequency = IspTimestampFrequency();
  reply.streams = static_cast<uint32_t>(streamCount_);
  reply.reserved8 = 8;
  reply.reserved0 = 0;
  reply.reserved1 = 1;
  ReplyPost(sizeof reply);
  return 0;
}

int CDualStreamControllerBase::ConfigGetExt(const sCommandCall& call) {
  StandardLine();
  auto& reply = MessageOf<sCIspCmdConfigGetExt>(call);
  reply.config.timestampFrequency = IspTimestampFrequency();
  reply.config.streams = static_cast<uint32_t>(streamCount_);
  reply.config.reserved8 = 8;
  reply.config.reserved0 = 0;
  reply.config.reserved1 = 1;
  reply.lumoInterrupt = CMotionCaptureBase::GetLumoIspInt();
  ReplyPost(sizeof reply);
  return 0;
}

int CDualStreamControllerBase::PrintEnable(const sCommandCall& call) {
  auto& message = MessageOf<sCIspCmdWord>(call);
  const bool previous = print_;
  print_ = message.value != 0;
  if (productController_ != nullptr) {
    productController_->PrintEnable(print_);
  }
  StandardLine();
  message.value = previous ? 1 : 0;
  ReplyPost(sizeof message);
  return 0;
}

int CDualStreamControllerBase::BuildInfo(const sCommandCall& call) {
  StandardLine();
  auto& reply = MessageOf<sCIspCmdBuildInfo>(call);
  std::snprintf(reply.name, sizeof reply.name, "%s", vrm::CEnvironment::instance->Name());
  vrm::CEnvironment::LinkTime(reply.linkTime, sizeof reply.linkTime);
  vrm::CEnvironment::Release(reply.release, sizeof reply.release);
  vrm::CEnvironment::ToolChainName(reply.toolChainName, sizeof reply.toolChainName);
  vrm::CEnvironment::ToolChainVersion(reply.toolChainVersion, sizeof reply.toolChainVersion);
  ReplyPost(sizeof reply);
  return 0;
}

int CDualStreamControllerBase::TimeProfileStart(const sCommandCall& /*call*/) {
  StandardLine();
  profiler_->ProfilingBegin();
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::TimeProfileStop(const sCommandCall& /*call*/) {
  StandardLine();
  profiler_->ProfilingEnd();
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::TimeProfileShow(const sCommandCall& /*call*/) {
  StandardLine();
  profiler_->ProfilingEnd();
  profiler_->Show();
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::DmaInfoShow(const sCommandCall& /*call*/) {
  if (productController_ == nullptr) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  productController_->DMAInfo();
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::FwRunMode(const sCommandCall& call) {
  const uint16_t mode = MessageOf<sCIspCmdRunMode>(call).mode;
  Print("[%s]  CMD = %#04x [%s] : MODE = 0x%x\n", Name(), current_.id,
        CommandString(*this, current_.id), mode);
  // Mode 1 shows the motion-capture filter.
  if (mode == 1) {
    CMotionCaptureBase* link = MotionLink();
    if (link == nullptr) {
      Refuse(kCIspCmdStatusFailed);
      return 0;
    }
    link->Info();
  }
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::GetBesPara(const sCommandCall& call) {
  StandardLine();
  auto& reply = MessageOf<sCIspCmdBesPara>(call);
  const uint32_t chip = ChipIDGet();
  if (chip == 4 || chip == 5) {
    reply.version = 0x00090001;
    reply.parameter = 5418;
    reply.count = 9;
  } else {
    reply.version &= 0xFFFF0000;  // a u16 of 0 at +8
  }
  ReplyPost(sizeof reply);
  return 0;
}

// Clocks, power and the platform.

int CDualStreamControllerBase::ClockSet(const sCommandCall& call) {
  clocks_.hostClock = MessageOf<sCIspCmdDoubleWord>(call).value;
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::Mirsk2ClockSet(const sCommandCall& call) {
  const auto& message = MessageOf<sCIspCmdClockPair>(call);
  if (clocks_.lock == 0) {
    uint8_t slot = clocks_.currentSlot;
    if (slot == 0xFF) {
      slot = 0;
      clocks_.previousSlot = 0;
      clocks_.currentSlot = 1;
    } else {
      clocks_.previousSlot = slot;
      clocks_.currentSlot = slot ^ 1;
    }
    lumoClockPairing.ispTime[slot] = message.first;
    lumoClockPairing.lumoUs[slot] = message.second;
    lumoClockPairing.valid = slot;
  }
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::FrameCoalesceFreqSet(const sCommandCall& call) {
  const uint32_t cadence = MessageOf<sCIspCmdWord>(call).value;
  Print("[%s] CMD = %#04x [%s] [%d]\n", Name(), current_.id, CommandString(*this, current_.id),
        static_cast<int>(cadence));
  bufT2H_->DoorBellCadenceSet(cadence);
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::PmuBaseSet(const sCommandCall& call) {
  const uint64_t base = MessageOf<sCIspCmdDoubleWord>(call).value;
  StandardLine();
  Print("PMU base is 0x%x\n", static_cast<unsigned>(base));
  // The power-control service comes with the channel controller's services.
  CPowerControlService* service = CPowerControlService::instance;
  if (service == nullptr) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  if (!service->SetPMUBaseAddress(base)) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::PreviewFrameRateSet(const sCommandCall& call) {
  const auto& message = MessageOf<sCIspCmdPreviewFrameRate>(call);
  Print("[%s]  CMD = %#04x [%s] : previewFrameRate=%#x, buffPoolId=%d\n", Name(), current_.id,
        CommandString(*this, current_.id), message.rate, static_cast<int>(message.bufferPool));
  const int result =
      productController_ != nullptr ? productController_->SetPreviewFrameRate(message.rate) : -1;
  Refuse(result == 0 ? kCIspCmdStatusDone : kCIspCmdStatusFailed);
  return 0;
}

int CDualStreamControllerBase::PlatformInfo(const sCommandCall& call) {
  StandardLine();
  auto& reply = MessageOf<sCIspCmdPlatformInfo>(call);
  reply.platform = 0;
  reply.revision = 0;
  if (CPowerSupply::instance != nullptr) {
    CPowerSupply::instance->GetBoardInfo();
  }
  Print(" PlatForm ID = %#08x, rev %04x\n", reply.platform, reply.revision);
  ReplyPost(sizeof reply);
  return 0;
}

int CDualStreamControllerBase::PowerDeviceOn(const sCommandCall& call) {
  const uint32_t mask = MessageOf<sCIspCmdWord>(call).value;
  Print("[%s]  CMD = %#04x [%s] : Device Power=0x%x, hPSD: %p\n", Name(), current_.id,
        CommandString(*this, current_.id), mask, static_cast<void*>(CPowerSupply::instance));
  if (CPowerSupply::instance != nullptr) {
    CPowerSupply::instance->TurnOnDevicePower(mask);
  }
  ReplyPost(kWord);
  return 0;
}

int CDualStreamControllerBase::PowerDeviceOff(const sCommandCall& call) {
  const uint32_t mask = MessageOf<sCIspCmdWord>(call).value;
  Print("[%s]  CMD = %#04x [%s] : Device Power=0x%x\n", Name(), current_.id,
        CommandString(*this, current_.id), mask);
  if (CPowerSupply::instance != nullptr) {
    CPowerSupply::instance->TurnOffDevicePower(mask);
  }
  ReplyPost(kWord);
  return 0;
}

int CDualStreamControllerBase::EnrikControlSet(const sCommandCall& call) {
  const auto& message = MessageOf<sCIspCmdEnrikControl>(call);
  StandardLine();
  Print(
      "ENRIK clock [scratch 0x%llx, Int 0x%llx (bit %d)], bandwidth [scratch 0x%llx, Int 0x%llx "
      "(bit %d)]\n",
      static_cast<unsigned long long>(message.clock.scratchRegister),
      static_cast<unsigned long long>(message.clock.interruptRegister),
      static_cast<int>(message.clock.interruptBit),
      static_cast<unsigned long long>(message.bandwidth.scratchRegister),
      static_cast<unsigned long long>(message.bandwidth.interruptRegister),
      static_cast<int>(message.bandwidth.interruptBit));
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    static_assert(sizeof(sCIspENRIKControlDescriptor) == sizeof(sCIspEnrikControlDescriptor));
    sCIspENRIKControlDescriptor clock;
    sCIspENRIKControlDescriptor bandwidth;
    std::memcpy(&clock, &message.clock, sizeof clock);
    std::memcpy(&bandwidth, &message.bandwidth, sizeof bandwidth);
    configurator->ENRIKControlSetup(&clock, &bandwidth);
  }
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::StatsMasterSet(const sCommandCall& call) {
  const auto& message = MessageOf<sCIspCmdStatsMaster>(call);
  // The stream is later used as a channel: one beyond the count is refused before it is kept.
  if (message.stream >= streamCount_) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  const char* name = CommandString(*this, current_.id);
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    configurator->StatsMasterModeSet(message.mode);
    configurator->StatsMasterSet(static_cast<int32_t>(message.stream));
    if ((message.stream == 0 || message.stream == 1 || message.stream == 4) &&
        productController_ != nullptr) {
      productController_->SetStatsMaster(message.stream, message.mode);
    }
    vrm::CLogger::Print("[%s]  CMD = %#04x [%s] : statsMasterMode=%d statsMasterCh %d\n", Name(),
                        current_.id, name, static_cast<int>(message.mode),
                        static_cast<int>(message.stream));
  } else {
    VRM_ERROR("No CSystemConfigurator is created yet!");
  }
  Print("[%s]  CMD = %#04x [%s] : statsMasterMode=%d statsMasterCh %d\n", Name(), current_.id, name,
        static_cast<int>(message.mode), static_cast<int>(message.stream));
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::StereoDepthEnable(const sCommandCall& call) {
  const uint32_t enable = MessageOf<sCIspCmdWord>(call).value;
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    configurator->IrRgbModeSet(enable);
  } else {
    VRM_ERROR("No CSystemConfigurator is created yet!");
  }
  ReplyPost();
  return 0;
}

int CDualStreamControllerBase::IspClockSet(const sCommandCall& call) {
  const auto clock = static_cast<eISPClock>(reinterpret_cast<const uint8_t*>(call.message)[kHead]);
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    configurator->DefaultISPClkControlSet(clock, configurator->ISPClockToMHzConvert(clock));
  }
  ReplyPost();
  return 0;
}

}  // namespace irisk
