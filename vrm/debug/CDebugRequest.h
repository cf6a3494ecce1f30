// The debug agent's view of one request. There is a method for each request code; it gets the
// message as that request's record, and returns false to fail it.

#pragma once

#include <algorithm>

#include "vrm/debug/CDebugAgent.h"

namespace vrm {

struct sFSM;

class CDebugAgent::CRequest {
 public:
  CRequest(CDebugAgent& agent, void* message, uint32_t word1, uint32_t word2)
      : agent_(agent),
        header_(static_cast<sCDebugAgentCmdHdr*>(message)),
        word1_(word1),
        word2_(word2),
        bufferBytes_(std::max(word1, word2)) {}

  void Serve();

 private:
  struct sHandler {
    size_t recordSize;
    bool (*serve)(CRequest& request);
  };
  template <typename Record, bool (CRequest::*kMethod)(Record&)>
  static constexpr sHandler Handler();

  // Objects.
  bool Root(sDebugWellKnownObject& request);
  bool Environment(sDebugWellKnownObject& request);
  bool ObjectByName(sDebugByName& request);
  bool ChildCount(sDebugValue& request);
  bool ChildByIndex(sDebugChild& request);
  bool ObjectTree(sDebugObjectReport& request);
  bool ObjectInfo(sDebugObjectReport& request);
  bool ObjectInfoRecursive(sDebugObjectReport& request);
  bool LevelGet(sDebugValue& request);
  bool LevelSet(sDebugValue& request);
  bool LevelSetRecursive(sDebugValue& request);
  bool SpecialFunction(sDebugSpecialFunction& request);

  // State machines.
  bool MachineCount(sDebugCount& request);
  bool MachineByIndex(sDebugMachineByIndex& request);
  bool MachineByName(sDebugByName& request);
  bool MachineLevelGet(sDebugValue& request);
  bool MachineLevelSet(sDebugValue& request);
  bool MachineLog(sDebugObjectReport& request);

  // The system.
  bool Configuration(sDebugReport& request);
  bool KernelStats(sDebugReport& request);
  bool TaskList(sDebugReport& request);
  bool HeapStats(sDebugReport& request);
  bool InterruptStats(sDebugReport& request);
  bool KernelObjects(sDebugReport& request);
  bool MemoryMapLog(sDebugReport& request);
  bool CountersStart(sDebugCountersStart& request);
  bool CountersStop(sDebugCountersStop& request);
  bool UnitTestStatus(sDebugUnitTestStatus& request);

  void Reply(uint16_t status);

  /// Where the request's report goes: after its record, or without room to the log.
  template <typename Record>
  Outputter ReportOpen(Record& request) {
    return ReportOpen(reinterpret_cast<char*>(&request + 1), request.room);
  }
  Outputter ReportOpen(char* text, uint32_t room);
  /// The same for a report that reaches the log only when the request is traced.
  Outputter QuietReportOpen(sDebugReport& request) {
    return request.room != 0 ? ReportOpen(request) : Tracer();
  }
  Outputter Tracer() const { return trace_ ? CLogger::Print : InfoOutputterNull; }
  /// A trace line whose first "%s" is the agent's name.
  template <typename... Arguments>
  void Trace(const char* format, Arguments... arguments) const {
    Tracer()(format, agent_.Name(), arguments...);
  }

  /// These trace what they do not find.
  CObject* ObjectGet(uint32_t handle) const;
  CObject* ObjectOrRootGet(uint32_t handle) const;
  sFSM* MachineGet(uint32_t handle, const char* kind = "component") const;
  template <typename Found>
  Found* NamedGet(const sDebugByName& request, Found* (*lookup)(const char* name)) const;
  void WrongHandleTrace(const char* kind, uint32_t handle) const;

  CDebugAgent& agent_;
  sCDebugAgentCmdHdr* header_;
  uint32_t word1_;
  uint32_t word2_;
  /// What the host's slot says the message buffer holds: the request, and room for the reply.
  /// Nothing is written beyond it, whatever the record's own room says.
  uint32_t bufferBytes_;
  unsigned code_ = 0;
  bool trace_ = false;
  size_t recordSize_ = sizeof(sCDebugAgentCmdHdr);
  bool replied_ = false;
};

}  // namespace vrm
