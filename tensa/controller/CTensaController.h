// tensa's controller: the task that takes every host command on "IO" and answers it in place. It
// makes the image's long-lived objects, and runs the main state machine that powers the engine on
// and off and starts and stops it.
//
// The objects that the program side brings (engine loop, program and call managers, program
// server, power service) are looked up through their interfaces, and a command that needs one
// that this image does not have is refused with status 1.
#pragma once

#include <cstdint>

#include "tensa/abi/commands.h"
#include "vrm/control/CController.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/fsm/CFSM.h"

namespace vrm {
class CAsyncBufferManager;
class CBufferPoolDynamicManagerSynch;
class CChannelManager;
class CDMediaBusManager;
class CPipe;
class CTimeProfiler;
}  // namespace vrm

namespace tensa {

class CDebugUtility;
class CPowerControlService;
class CRPCClient;
class CTensaCallManagerInterface;
class CTensaEngineExeLoop;
class CTensaHWState;
class CTensaDebugEventsManager;
class CTensaSwEngineMaster;
class CTensaProgramManagerInterface;
class CTensaServerInterface;
class CTraceBuffer;
class CTraceEventBuffer;

class CTensaController : public vrm::CController {
 public:
  static constexpr uint32_t kCommandLogEntries = 16;

  /// "IO", "IO_T2H", "BUF_H2T", "BUF_T2H", in that order.
  struct sChannels {
    vrm::CChannelManager* manager[4];
    int index[4];
  };
  enum eChannel { kIO, kIOToHost, kBufferToTarget, kBufferToHost };

  enum eMainEvent { kEventStart, kEventStop, kEventReset, kEventPowerOn, kEventPowerOff };
  enum eMainState { kPoweredOff = 0, kPoweredOn = 1, kStarted = 3 };

  ~CTensaController() override;

  void Info() const override;
  /// Prints only while printing is enabled, and adds the line to the trace buffer.
  void Print(const char* format, ...) const;

  /// The components that the program side adds: none is owned by the controller until given.
  struct sProgramSide {
    CTensaEngineExeLoop* engine = nullptr;
    CTensaProgramManagerInterface* programs = nullptr;
    CTensaCallManagerInterface* calls = nullptr;
    CTensaServerInterface* server = nullptr;
    CPowerControlService* power = nullptr;
  };

  int MainState() const { return vrm::CFSM::Get(fsm_); }

  /// The generation's own controller, of which this generation has none: 0.
  virtual int ControllerCreate() = 0;
  /// Deletes the generation's controller; returns what it is given.
  virtual void* ControllerDelete(void* controller) = 0;

  /// A stream's descriptor; the context of its channel machine.
  struct sStream {
    uint64_t index;
    vrm::sFSM* fsm;
    CTensaController* controller;
    uint64_t word;
    vrm::CPipe* notifications;
    vrm::Semaphore semaphore;
  };

 protected:
  CTensaController(const char* name, vrm::CObject* parent, int priority, const sChannels& channels,
                   bool secondFlag, uint64_t stackSize, uint64_t streams);

  /// Posts the power-on transition and waits for it.
  void Setup();
  void TearDown();

  int CmdProcessor(void* message, uint32_t insize, uint32_t* outsize) override;
  void CmdInternalProcessor(uint32_t command) override;
  int SignalProcessor(vrm::Semaphore signal) override;

 private:
  struct sCommand;
  struct sLogEntry {
    uint32_t id;
    uint64_t channel;
  };
  enum eReply { kAck, kFixed, kMachine, kNoReply };
  struct sCurrent {
    uint32_t id;
    uint32_t length;
    uint32_t room;
    void* message;
    uint64_t received;  // the time code at its arrival
  };

  static const sCommand kCommands[];
  static const vrm::sCFSMElem kMainTable[];
  static const vrm::sCFSMElem kChannelTable[];

  void CreateObjects();
  void CreateStreams();
  const sCommand* CommandFind(uint32_t id) const;
  void Reply(eReply kind, uint32_t length);
  void Acknowledge();
  void PostEvent(eMainEvent event);
  static void CmdQuickCallback(void* controller, int result);
  static void suspendWrapper(void* controller, int phase);
  void TracePoint(uint32_t type, uint32_t code, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0,
                  uint32_t d = 0) const;
  template <typename Record>
  Record& Message() const {
    return *static_cast<Record*>(current_.message);
  }
  uint16_t& Status() const { return Message<sCPemvoCmdHeader>().status; }
  void Refuse(uint16_t status, const char* reason);
  bool IdleCheck();

  // The main machine's actions. Reset, start and stop change nothing here.
  int PowerOnEvent();
  int PowerOffEvent();
  int ForcePowerOffEvent() { return PowerOffEvent(); }
  int ResetEvent() { return 0; }
  int StartEvent() { return 0; }
  int StopEvent() { return 0; }
  // The channel machines', whose context is a stream; the commands never reach them.
  static int ChannelCmd(void* stream);
  static int ChannelCmdInvalid(void* stream);
  static int ChannelSetup(void* stream);
  static int ChannelReset(void*) { return 0; }
  static int ChannelStart(void*) { return 0; }
  static int ChannelStop(void*) { return 0; }
  static int ChannelStandby(void*) { return 0; }
  static int ChannelTearDown(void*) { return 0; }

  // The commands: each handles the current message.
  void CmdStart();
  void CmdStop();
  void CmdReset();
  void CmdConfigGet();
  void CmdPrintEnable();
  void CmdBuildInfo();
  void CmdTimeProfile();
  void CmdRunMode();
  void CmdPowerDown();
  void CmdSetPmuBase();
  void CmdRpcCheck();
  void CmdRpcEnable();
  void CmdPlatformInfo();
  void CmdPowerDevice();
  void CmdPropertyWrite();
  void CmdPropertyRead();
  void CmdTraceEnable();
  void CmdResourceInfo();
  void CmdStatsBufferSize();
  void CmdSuspend();
  void CmdDsidSet();
  void CmdMcacheSize();
  void CmdSecureMode();
  void CmdEndpointV1();
  void CmdEndpointSet();
  /// The endpoint's two lines; the unset names the read buffer in its own way.
  void PrintEndpoint(const sCPemvoCmdIpcEndpoint& record, const char* readLabel);
  void CmdEndpointUnset();
  void CmdDynamicPowerGate();
  void CmdProgram();
  void CmdPackage();
  void CmdVersionCheck();
  void CmdNothing() {}

  // The program commands, once the dummy response is ruled out.
  void LoadProgram();
  void UnloadProgram();
  void CreateProcess();
  void TerminateProcess();
  void ProcedureCall();

  void propertyWrite(uint32_t property, uint32_t value);
  void PropertyRoute(uint32_t property, uint32_t value);

  vrm::CHeapArray<sLogEntry> commandLog_{kCommandLogEntries, "cmdLog != 0"};
  uint32_t commandsReceived_ = 0;
  void* sharedCommandArea_ = nullptr;
  CRPCClient* rpc_ = nullptr;
  vrm::Semaphore rpcWaitSem = 0;
  sProgramSide side_;
  vrm::CDMediaBusManager* mediaBus_ = nullptr;
  CTensaHWState* hwState_ = nullptr;
  CTensaDebugEventsManager* debugEvents_ = nullptr;
  CTensaSwEngineMaster* swEngine_ = nullptr;
  CDebugUtility* debugUtility_ = nullptr;
  CTraceBuffer* traceBuffer_ = nullptr;
  CTraceEventBuffer* traceEvents_ = nullptr;
  vrm::CAsyncBufferManager* asyncBuffers_ = nullptr;
  vrm::CTimeProfiler* profiler_ = nullptr;
  bool printEnable_ = false;
  vrm::CFSM* machines_ = nullptr;
  vrm::sFSM* fsm_ = nullptr;
  vrm::CBufferPoolDynamicManagerSynch* pools_ = nullptr;
  uint64_t streamCount_;
  bool secondFlag_;
  sCurrent current_ = {};
  vrm::CHeapArray<sStream> streams_;
  sChannels channels_;
  vrm::CHeapArray<vrm::Semaphore> signals_;
  bool isProgramLoaded = false;
  bool ipcEndpointSetDone = false;
  /// The record that set the media bus's endpoint 0: its unset must name the same rings.
  sCPemvoCmdIpcEndpoint endpointSet_ = {};
  bool MevikLoaded = false;
  bool dummyResponse_ = false;
  uint64_t stackSize_;
};

}  // namespace tensa
