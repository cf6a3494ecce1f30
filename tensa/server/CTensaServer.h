// The program server: it holds the package of built-in networks that the host loads, turns each of
// its programs into a program and a process of the program manager, and serves irisk's
// neural-engine client over endpoint 0, service access point 0 of the media bus: descriptions,
// loads, unloads and procedure calls, whose completions it sends back itself.
//
// Everything but the sub-packet callback and the completions runs on the server's own task; the
// controller's commands wait until the task has run them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/mediabus/CMediaBusEndpoint.h"
#include "tensa/abi/package.h"
#include "tensa/abi/program.h"
#include "tensa/abi/server.h"
#include "tensa/server/CTensaServerInterface.h"
#include "vrm/io/CFilter.h"

namespace vrm {
class CBuffer;
class CBufferPoolStatic;
class CPipe;
}  // namespace vrm

namespace tensa {

class CTensaProgramManagerInterface;

/// The built-in networks' names in the program listing; null for an id without one.
const char* BuiltInNetworkName(uint32_t id);

class CTensaServer : public vrm::CFilter, public CTensaServerInterface {
 public:
  static constexpr int kPriority = 52;
  static constexpr uint64_t kStackSize = 4096;
  static constexpr uint32_t maxProgramServerSupported = TENSA_NET_TOT;
  static constexpr uint32_t maxCmdBufSize = 256;
  static constexpr uint32_t kPoolBuffers = 4;
  static constexpr int kPipeDepth = 10;
  static constexpr uint32_t kMaxProcedureCalls = 64;
  static constexpr uint32_t kDumpProperty = 2;

  static inline CTensaServer* instance = nullptr;
  /// The package's version and compiler version for each built-in id.
  static inline uint32_t programVer[TENSA_NET_TOT] = {};
  static inline uint32_t compilerVer[TENSA_NET_TOT] = {};

  /// The controller makes it as "TensaServer".
  CTensaServer(const char* name, vrm::CObject* parent, int priority,
               CTensaProgramManagerInterface* programs);
  ~CTensaServer() override;

  // The controller's side; each waits for the server's task.
  int MevikLoad(const sCPemvoBufferDescriptor& package) override;
  int MevikUnload(const sCPemvoBufferDescriptor& package) override;
  int ProgramSetup() override;
  int ProgramUnsetup() override;
  int PropertyWrite(uint32_t property, uint32_t value) override;
  void ProgramInfo() override;
  uint32_t ProgramCount() const override { return programCount_; }
  uint32_t ProcessCount() const override { return processCount_; }
  bool SapRegistered() const override { return sapRegistered; }
  void RegSapService() override;
  int ServiceStart() override { return Start(); }

  void Info() const override;
  /// Writes the loaded package to the host as "./dump.mevik", after checking it again.
  void DumpMevik();

  // The client's requests, on the server's task. 0, or -1 when refused.
  int GetProgramDescription(uint32_t builtinProgramId, sTensaProgramDescription* pProgDesc);
  int GetProgramDescription2(uint32_t builtinProgramId, sTensaProgramDescription2* pProgDesc);
  int LoadProgram(uint32_t builtinProgramId, sTensaProgramContext* pCtx);
  int UnloadProgram(uint32_t builtinProgramId, sTensaProgramContext* pCtx);
  /// Issue a call on the program manager; the call-parameter buffer comes back with its end.
  int CallProcedure(const sTensaProgramContext* pCtx, const sTensaProgramDescription* pProgDesc,
                    uint32_t procedure, vrm::CBuffer* callParaBuf);
  int CallProcedure2(const sTensaProgramContext* pCtx, const sTensaProgramDescription2* pProgDesc,
                     uint32_t procedure, vrm::CBuffer* callParaBuf);
  /// Tailors a description to one procedure of the networks whose procedures take buffers of
  /// their own from the generic list.
  int AdjustpProgDesc(uint32_t programId, uint32_t procedureId, sTensaProgramDescription* pDesc);

  /// What the media bus calls for each message to the server's access point.
  static int SubPacketCallback(vrm::sCDMediaBusManagerRecvBufMsg* message, size_t messageSize,
                               void* payload, size_t payloadLength, void* context);
  /// What the program manager calls when a call ends, or could not start (event 2).
  static void CallCompletion(uint32_t programId, uint32_t processId, uint32_t procedureId,
                             uint64_t value, uint32_t event, void* context, void* userData);

  struct sProgProcInfo {
    uint32_t progId;
    uint32_t procId;
    uint32_t valid;
  };
  const sProgProcInfo& ProgramEntry(uint32_t id) const { return progProcInfo[id]; }
  uint64_t RequestCount(uint32_t which) const { return counters_[which]; }
  /// Requests turned away on arrival because no command buffer or pipe room was free.
  uint64_t Refusals() const { return counters_[kRefused]; }

 private:
  enum eCommand : uint32_t {
    kPropertyWrite = 0,
    kPropertyRead = 1,
    kProgramSetup = 2,
    kProgramUnsetup = 3,
    kMevikLoad = 4,
    kMevikUnload = 5,
  };
  /// The payload of every command; the result comes back in `result`.
  struct sCommand {
    uint32_t result;
    uint32_t reserved[3];
    uint32_t property;  // the property's id and value lie at 16 and 20
    uint32_t value;
    uint8_t rest[40];
  };
  static_assert(sizeof(sCommand) == 64);
  enum eCounter : uint32_t { kDescriptions, kLoads, kUnloads, kCallsIssued, kCallsDone, kRefused };

  int Send(eCommand type, sCommand* command);
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;

  int CmdMevikLoad(const sCommand* pCmd, uint64_t insize);
  int CmdMevikUnload(const sCommand* pCmd, uint64_t insize);
  int CmdProgramSetup();
  int CmdProgramUnsetup();
  void ClearTables();
  int CreateProgram(uint32_t builtinProgramId);
  int DeleteProgram(uint32_t builtinProgramId);

  // The package, read in place and held to its size.
  const uint8_t* PackageAt(uint64_t offset, uint64_t bytes) const;
  /// Walks the package: with `setup` it builds and creates the programs, else it only traces and
  /// checks. 0, or -1 at the first fault.
  int WalkMevik(bool setup);
  int WalkProgram(uint64_t programAt, bool setup);
  int SetupSection(uint32_t builtinProgramId, uint64_t sectionAt, const sMevikSection& section);
  int RegisterProcedureCalls(uint32_t id, uint64_t payloadAt, uint64_t size);

  // The client's requests.
  void ProcessSubPacket(const vrm::sCDMediaBusManagerRecvBufMsg* pMsg, const void* subPacket,
                        size_t subPacketSize);
  /// Counts and logs a request that is turned away on arrival, and gives its buffers back.
  void Refuse(const vrm::sCDMediaBusManagerRecvBufMsg& msg, const char* why);
  void ServeRequest(const vrm::CBuffer* commandBuffer);
  int Serve(const vrm::sCDMediaBusManagerRecvBufMsg& msg, sTensaSubPacket& packet);
  int ProcedureCall(const vrm::sCDMediaBusManagerRecvBufMsg& msg, const uint8_t* subPacket);
  int ProcedureCall2(const vrm::sCDMediaBusManagerRecvBufMsg& msg, const uint8_t* subPacket);
  /// Checks the call's buffers and takes a call-parameter buffer for it; null when refused.
  vrm::CBuffer* TakeCallParam(const vrm::sCDMediaBusManagerRecvBufMsg& msg,
                              const uint8_t* subPacket, const sCPemvoBufferDescriptor* descriptors,
                              uint32_t count);
  int Issue(const sTensaProgramContext& context, uint32_t procedureId,
            const sCPemvoBufferDescriptor* descriptors, uint32_t count, vrm::CBuffer* callParaBuf);
  void Reply(const vrm::sCDMediaBusManagerRecvBufMsg& msg, sTensaSubPacket& packet, uint16_t code);
  void Complete(vrm::CBuffer* callParaBuf);
  /// Checks a description request's program and record, traces the request and clears the
  /// record of `bytes`. False when refused.
  bool StartDescription(uint32_t builtinProgramId, void* description, size_t bytes);
  const sCPemvoCmdProgramGenericSection* GenericList(uint32_t builtinProgramId) const;
  uint32_t BuiltInIdOf(uint32_t programId) const;

  void TracePost(uint32_t code, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) const;
  void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  uint64_t counters_[6] = {};
  bool sapRegistered = false;
  bool programSetupDone = false;
  sCPemvoCmdProgramLoad progIn[TENSA_NET_TOT] = {};
  uint64_t procedureCallCmds[TENSA_NET_TOT] = {};  // offsets into the package
  uint64_t procedureCallCmdsNum[TENSA_NET_TOT] = {};
  sProgProcInfo progProcInfo[TENSA_NET_TOT] = {};
  uint32_t programCount_ = 0;
  uint32_t processCount_ = 0;
  CTensaProgramManagerInterface* programs_;
  vrm::CBufferPoolStatic* callParaPool_ = nullptr;
  vrm::CBufferPoolStatic* cmdPool_ = nullptr;
  vrm::CPipe* pipe_ = nullptr;
  vrm::CPipe* pipeCb_ = nullptr;
  bool MevikLoaded = false;
  sCPemvoBufferDescriptor MevikBuf = {};
};

}  // namespace tensa
