// The flow controller: the one consumer of the host's commands on "IO" and the one producer of
// notifications on "IO_T2H". Everything it owns is touched only by its own task, "VEXO".
#pragma once

#include <cstdint>

#include "vexo/abi/commands.h"
#include "vexo/abi/notifications.h"
#include "vexo/bases/CTrace.h"
#include "vexo/flow/CVEXOPriorityQueue.h"
#include "vexo/stitching/stitching.h"
#include "vrm/control/CHeartBeatController.h"

namespace vexo {

class CConfigVexo;
class CVEXOPipeISRManagerBase;
class CVEXOPipeMcpuControllerBase;
class TunableManager;

class CFlowControllerBase : public vrm::CHeartBeatController, public CTrace {
 public:
  static constexpr uint64_t kStackSize = 0x30000;
  static constexpr uint32_t kCmdLogSize = 16;
  static constexpr uint32_t kNotificationRecords = 256;

  CFlowControllerBase(const char* name, CObject* parent, int priority,
                      vrm::CChannelManager* ioManager, uint64_t ioIndex,
                      vrm::CChannelManager* t2hManager, uint64_t t2hIndex);
  ~CFlowControllerBase() override;

  const char* CmdStringGet(uint32_t id) const override;

  /// No command makes the controller verbose.
  using CTrace::Print;

 protected:
  int CmdProcessor(void* message, uint32_t insize, uint32_t* outsize) override;
  void SignalProcessorSVEHeartBeat() override;

  /// `payload` holds the command's host word and, for SLICE_DONE, the slice number. Waits until
  /// the host has returned the record.
  void NotificationToHost(eCVexoCmdID id, uint32_t clientId, VEXO_FW_ERROR error,
                          const uint32_t payload[2]);

 private:
  struct sCmdLogRecord {
    uint32_t id;
    uint32_t reserved[3];
  };

  /// A command that the processor knows: its record's exact size and what runs it.
  struct sCommand {
    eCVexoCmdID id;
    uint32_t size;
    const char* recordName;  // for the assertion
    void (CFlowControllerBase::*handler)();
    bool answered;  // before it runs
  };
  static const sCommand kCommands[];

  void ProcessConfig();
  void ProcessStart();
  void ProcessPowerDown();

  const sCVexoCmdHeader& Header() const { return *static_cast<const sCVexoCmdHeader*>(pCmd); }
  void Notify(eCVexoCmdID id, uint32_t clientId, VEXO_FW_ERROR error);

  static void HeartBeatTask(void* semaphore);

  sCmdLogRecord* cmdLog = nullptr;
  uint32_t cmdLogCount = 0;
  uint32_t cmdLogSize = kCmdLogSize;

  // From CONFIG.
  bool for_fastSim = false;
  bool useMcpu = true;
  bool isLrmeOverlapEnabled = true;
  uint32_t pmgrAddr = 0;
  uint32_t configAttributeA = 0;
  uint32_t configAttributeB = 0;

  // The command being processed.
  uint32_t currCmdID = 0;
  uint32_t currInSize = 0;
  uint32_t currOutSize = 0;
  void* pCmd = nullptr;

  vrm::CChannelManager* ioChannelManager;
  uint64_t ioChannelIndex;
  vrm::CChannelManager* t2hChannelManager;
  uint64_t t2hChannelIndex;

  uCVexoNotification* notificationBuffer = nullptr;  // in shared memory
  uint32_t notificationIndex = 0;

  CVEXOPriorityQueue hClientQueue;
  CConfigVexo* mDrvConfig = nullptr;
  CVEXOPipeISRManagerBase* hVexoPipeISRManager = nullptr;
  CVEXOPipeMcpuControllerBase* hMcpuCtrl = nullptr;  // with the micro-CPUs driven
  _sStitchingFlagsType StitchingFlags = {};
  TunableManager* mTunableManager = nullptr;

  vrm::Task heartBeatTask = 0;
  uint32_t heartBeatCounter = 1;
};

/// The concrete flow controller of this chip.
class CFlowController : public CFlowControllerBase {
 public:
  using CFlowControllerBase::CFlowControllerBase;
};

}  // namespace vexo
