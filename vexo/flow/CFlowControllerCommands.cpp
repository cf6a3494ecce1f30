// The host's commands on "IO": each is answered at once with status 0, and its result follows as a
// notification on "IO_T2H".
#include <cstring>

#include "platform/environment/CPlatformEnvironment.h"
#include "vexo/codec/CVEXOCommonController.h"
#include "vexo/flow/CFlowControllerBase.h"
#include "vexo/isr/CVEXOPipeISRManager.h"
#include "vexo/mcpu/CVEXOPipeMcpuController.h"
#include "vexo/registers/control.h"
#include "vexo/utils/hardware.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

struct sCmdName {
  uint64_t id;
  const char* name;
};

constexpr sCmdName kCmdNames[] = {
    {CVEXO_CMD_NULL, "CVEXO_CMD_NULL"},
    {CVEXO_CMD_CONFIG, "CVEXO_CMD_CONFIG"},
    {CVEXO_CMD_START, "CVEXO_CMD_START"},
    {CVEXO_CMD_RESET, "CVEXO_CMD_RESET"},
    {CVEXO_CMD_AVC_INIT, "CVEXO_CMD_AVC_INIT"},
    {CVEXO_CMD_HEVC_INIT, "CVEXO_CMD_HEVC_INIT"},
    {CVEXO_CMD_UNINIT, "CVEXO_CMD_UNINIT"},
    {CVEXO_CMD_AVC_ENCODE, "CVEXO_CMD_AVC_ENCODE"},
    {CVEXO_CMD_HEVC_ENCODE, "CVEXO_CMD_HEVC_ENCODE"},
    {CVEXO_CMD_LRME_STANDALONE, "CVEXO_CMD_LRME_STANDALONE"},
    {CVEXO_CMD_VEXO_FLUSH, "CVEXO_CMD_VEXO_FLUSH"},
    {CVEXO_CMD_STOP, "CVEXO_CMD_STOP"},
    {CVEXO_CMD_COMPLETE, "CVEXO_CMD_COMPLETE"},
    {CVEXO_CMD_POWERDOWN, "CVEXO_CMD_POWERDOWN"},
    {CVEXO_CMD_CH_FRAMEDONE_TIMEOUT, "CVEXO_CMD_CH_FRAMEDONE_TIMEOUT"},
    {CVEXO_CMD_CONFIG_DONE, "CVEXO_CMD_CONFIG_DONE"},
    {CVEXO_CMD_START_DONE, "CVEXO_CMD_START_DONE"},
    {CVEXO_CMD_RESET_DONE, "CVEXO_CMD_RESET_DONE"},
    {CVEXO_CMD_INIT_DONE, "CVEXO_CMD_INIT_DONE"},
    {CVEXO_CMD_UNINIT_DONE, "CVEXO_CMD_UNINIT_DONE"},
    {CVEXO_CMD_ENCODE_DONE, "CVEXO_CMD_ENCODE_DONE"},
    {CVEXO_CMD_LRME_DONE, "CVEXO_CMD_LRME_DONE"},
    {CVEXO_CMD_FLUSH_DONE, "CVEXO_CMD_FLUSH_DONE"},
    {CVEXO_CMD_STOP_DONE, "CVEXO_CMD_STOP_DONE"},
    {CVEXO_CMD_COMPLETE_DONE, "CVEXO_CMD_COMPLETE_DONE"},
    {CVEXO_CMD_SLICE_DONE, "CVEXO_CMD_SLICE_DONE"},
};

}  // namespace

const char* GetString_eCVexoCmdID(uint64_t id) {
  for (const sCmdName& entry : kCmdNames) {
    if (entry.id == id) {
      return entry.name;
    }
  }
  return nullptr;
}

// Every command that the host may send. Any other id is traced and gets no answer.
const CFlowControllerBase::sCommand CFlowControllerBase::kCommands[] = {
    {CVEXO_CMD_CONFIG, sizeof(sCVexoCmdConfig), "insize == sizeof(struct sCVexoCmdConfig)",
     &CFlowControllerBase::ProcessConfig, true},
    {CVEXO_CMD_START, sizeof(sCVexoCmdStart), "insize == sizeof(struct sCVexoCmdStart)",
     &CFlowControllerBase::ProcessStart, true},
    {CVEXO_CMD_RESET, sizeof(sCVexoCmdReset), "insize == sizeof(struct sCVexoCmdReset)",
     &CFlowControllerBase::ProcessReset, true},
    {CVEXO_CMD_AVC_INIT, sizeof(sCVexoCmdAvcInit), "insize == sizeof(struct sCVexoCmdAvcInit)",
     &CFlowControllerBase::ProcessAvcInit, true},
    {CVEXO_CMD_HEVC_INIT, sizeof(sCVexoCmdHevcInit), "insize == sizeof(struct sCVexoCmdHevcInit)",
     &CFlowControllerBase::ProcessHevcInit, true},
    {CVEXO_CMD_UNINIT, sizeof(sCVexoCmdUninit), "insize == sizeof(struct sCVexoCmdUninit)",
     &CFlowControllerBase::ProcessUninit, true},
    {CVEXO_CMD_AVC_ENCODE, sizeof(sCVexoCmdAvcEncode),
     "insize == sizeof(struct sCVexoCmdAvcEncode)", &CFlowControllerBase::ProcessAvcEncode, true},
    {CVEXO_CMD_HEVC_ENCODE, sizeof(sCVexoCmdHevcEncode),
     "insize == sizeof(struct sCVexoCmdHevcEncode)", &CFlowControllerBase::ProcessHevcEncode, true},
    {CVEXO_CMD_LRME_STANDALONE, sizeof(sCVexoCmdHevcEncode),
     "insize == sizeof(struct sCVexoCmdHevcEncode)", &CFlowControllerBase::ProcessLrmeStandAlone,
     true},
    {CVEXO_CMD_VEXO_FLUSH, sizeof(sCVexoCmdFlush), "insize == sizeof(struct sCVexoCmdFlush)",
     &CFlowControllerBase::ProcessFlush, true},
    {CVEXO_CMD_STOP, sizeof(sCVexoCmdStop), "insize == sizeof(struct sCVexoCmdStop)",
     &CFlowControllerBase::ProcessStop, true},
    {CVEXO_CMD_COMPLETE, sizeof(sCVexoCmdComplete), "insize == sizeof(struct sCVexoCmdComplete)",
     &CFlowControllerBase::ProcessComplete, true},
    {CVEXO_CMD_POWERDOWN, sizeof(sCVexoCmdPowerDown), "insize == sizeof(struct sCVexoCmdPowerDown)",
     &CFlowControllerBase::ProcessPowerDown, false},
};

const char* CFlowControllerBase::CmdStringGet(uint32_t id) const {
  const char* name = GetString_eCVexoCmdID(id);
  if (name != nullptr) {
    return name;
  }
  if (DbgLevel() > 9) {
    vrm::CLogger::Print("ID 0x%x not supported!", id);
  }
  return "UNKNOWN CMD";
}

int CFlowControllerBase::CmdProcessor(void* message, uint32_t insize, uint32_t* outsize) {
  Print("+ %s::%s\n", Name(), "CmdProcessor");
  auto& header = *static_cast<sCVexoCmdHeader*>(message);
  currCmdID = header.id;
  currInSize = insize;
  currOutSize = *outsize;
  pCmd = message;
  cmdLog[cmdLogCount % cmdLogSize].id = header.id;
  header.status = 0;
  ++cmdLogCount;
  Print("#### VEXO CODEC [%d] CMD = %#04x [%s]\n", header.codec_type, header.id,
        CmdStringGet(header.id));

  for (const sCommand& command : kCommands) {
    if (command.id != header.id) {
      continue;
    }
    VRM_ASSERT_TEXT(insize == command.size, command.recordName);
    if (command.answered) {
      Print("CMD = %#04x [%s]\n", header.id, CmdStringGet(header.id));
      const int rcLocal = Post(message, currOutSize);
      VRM_ASSERT(rcLocal == 0);
    }
    (this->*command.handler)();
    break;
  }
  *outsize = 0;
  ProcessQueue();
  Print("- %s::%s\n", Name(), "CmdProcessor");
  return 0;
}

void CFlowControllerBase::ProcessConfig() {
  const auto& config = *static_cast<const sCVexoCmdConfig*>(pCmd);
  Print("CONFIG\n");
  for_fastSim = config.for_fastSim != 0;
  useMcpu = config.useMcpu != 0;
  isLrmeOverlapEnabled = config.isLrmeOverlapEnabled != 0;
  pmgrAddr = static_cast<uint32_t>(config.pmgrAddr);
  configAttributeA = config.configAttributeA;
  configAttributeB = config.configAttributeB;
  ioChannelManager->DoorBellCadenceSet(config.ioDoorbellCadence);
  t2hChannelManager->DoorBellCadenceSet(config.t2hDoorbellCadence);
  // A second CONFIG keeps the first's manager: two would both take every interrupt.
  if (hVexoPipeISRManager == nullptr) {
    hVexoPipeISRManager = PipeISRManagerCreate("VexoPipeISRManager", Priority() + 2,
                                               EventSemaphores(), &StitchingFlags);
  }
  VRM_ASSERT(hVexoPipeISRManager);
  if (!for_fastSim && useMcpu && hMcpuCtrl == nullptr) {
    hMcpuCtrl = McpuControllerCreate("McpuController", Priority() + 2);
    VRM_ASSERT_TEXT(hMcpuCtrl != nullptr, "hMcpuCtrl != NULL");
  }

  CVEXOCommonController::ProcessChipReset(true);
  namespace pio = reg::pio_dma;
  constexpr uint32_t kEnable = base::Bit(1);
  constexpr uint32_t kAttributeMask = 0xF;
  constexpr uint32_t kAttribute = 3;
  const base::RegisterBlock encoder = Encoder();
  encoder.ClearBits(pio::kControl, kEnable);
  encoder.Modify(pio::kBusAttributes[0], kAttributeMask, kAttribute);
  encoder.Modify(pio::kBusAttributes[1], kAttributeMask, kAttribute);
  Notify(CVEXO_CMD_CONFIG_DONE, 0, VEXO_FW_SUCCESS);
}

void CFlowControllerBase::ProcessStart() {
  const uint32_t clientId = Header().client_id;
  Print("START %d\n", clientId);
  const bool registered = hClientQueue.RegisterClient(clientId) == 0;
  Notify(CVEXO_CMD_START_DONE, clientId,
         registered ? VEXO_FW_SUCCESS : VEXO_FW_ERROR_TOO_MANY_CLIENTS);
}

void CFlowControllerBase::ProcessPowerDown() {
  Print("+ %s::%s thread id:%p\n", Name(), "ProcessPowerDown",
        reinterpret_cast<void*>(vrm::os::TaskCurrent()));
  if (hVexoPipeISRManager != nullptr) {
    static_cast<CVEXOPipeISRManager*>(hVexoPipeISRManager)->MaskAll();
  }
  hClientQueue.FlushAll();
  if (hMcpuCtrl != nullptr) {
    hMcpuCtrl->Stop();
  }
  CVEXOCommonController::ProcessChipReset(true);
  Encoder().Write(reg::reset::kBlocks, 0);
  vrm::CEnvironment::instance->Shutdown();
}

void CFlowControllerBase::Notify(eCVexoCmdID id, uint32_t clientId, VEXO_FW_ERROR error) {
  const uint32_t payload[2] = {Header().hostWord, 0};
  NotificationToHost(id, clientId, error, payload);
}

}  // namespace vexo
