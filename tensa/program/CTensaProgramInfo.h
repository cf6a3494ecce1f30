// The program manager's companion for diagnostics: it counts program and procedure events and
// aborts, and, when switched on, runs the checker's section checks over the commands the manager
// handles and over a program as it is deleted. One object only.
#pragma once

#include <cstdint>

#include "tensa/abi/program.h"

namespace tensa {

class CTensaProgram;

enum eProgramProcedureEventType : uint32_t {
  eProgramProcedureEvent_programAdded = 0,
  eProgramProcedureEvent_programDeleted = 1,
  eProgramProcedureEvent_processCreated = 2,
  eProgramProcedureEvent_processTerminated = 3,
  eProgramProcedureEvent_requestBuilt = 4,
  eProgramProcedureEvent_callFailed = 5,
  eProgramProcedureEvent_done = 6,
  eProgramProcedureEvent_max = 7,
};

enum eProcedureAbortType : uint32_t {
  eProcedureAbort_queued = 0,
  eProcedureAbort_running = 1,
  eProcedureAbort_max = 2,
};

class CTensaProgramInfo {
 public:
  static inline CTensaProgramInfo* instance = nullptr;

  CTensaProgramInfo();
  virtual ~CTensaProgramInfo();
  CTensaProgramInfo(const CTensaProgramInfo&) = delete;
  CTensaProgramInfo& operator=(const CTensaProgramInfo&) = delete;

  /// Returns the old level.
  uint32_t setDbgLevel(uint32_t level);

  void reportProcedure(uint32_t type);
  /// Adds `count`, or 1 when it is 0.
  void reportAbort(uint32_t type, uint32_t count);
  uint32_t Procedures(uint32_t type) const {
    return type < eProgramProcedureEvent_max ? events_[type] : 0;
  }
  uint32_t Aborts(uint32_t type) const { return type < eProcedureAbort_max ? aborts_[type] : 0; }

  /// 2/3 command checks on/off, 4/5 program checks at deletion, 6/7 and 8/9 the two TD switches.
  void print(uint32_t control);

  /// With command checks on: a load record's sections are checked, a call's buffers printed.
  /// False when a check failed.
  bool printCommandInfo(const void* command);
  /// When a program is deleted.
  bool printInfo(const CTensaProgram* program);
  bool printProgramSection(const sCPemvoCmdProgramLoad* record);
  void PrintBufDesc(const sCPemvoBufferDescriptor* buffer, const char* name) const;
  bool PrintOperation(const sCPemvoBufferDescriptor* section);
  virtual bool printTD(const sCPemvoCmdProgramLoad* record) = 0;

 protected:
  uint32_t debugLevel_ = 0;

 private:
  uint32_t events_[eProgramProcedureEvent_max] = {};
  uint32_t aborts_[eProcedureAbort_max] = {};
  uint8_t reserved_ = 0;
  bool commandChecks_ = false;
  bool programChecks_ = false;
  bool tdChecks_[2] = {};
};

/// Made by the program manager; a second one stops the firmware.
CTensaProgramInfo* createCTensaProgramInfo();

}  // namespace tensa
