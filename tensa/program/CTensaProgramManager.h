// The single owner of loaded programs and of the processes created on them. It turns a procedure
// call into an engine request, submits it through its engine client and reports the call's events
// to the host, or to a caller inside the firmware.
#pragma once

#include <cstdint>

#include "tensa/abi/program.h"
#include "tensa/engine/engine_request.h"

namespace tensa {

class CTensaProgram;
class CTensaProgramManager;

/// Made once by the controller, with the tag 'Prgm', 20 queued messages and 100.
CTensaProgramManager* createTensaProgramManager(uint32_t tag, uint32_t depth,
                                                uint32_t priorityOffset);
/// This generation's program manager.
CTensaProgramManager* loadTensaProgramManager(uint32_t tag, uint32_t depth,
                                              uint32_t priorityOffset);

class CTensaProgramManagerInterface {
 public:
  static constexpr uint32_t maxProg = 256;
  static constexpr uint32_t maxProc = 512;
  static constexpr uint32_t kFailed = 0xFFFFFFFF;

  virtual ~CTensaProgramManagerInterface() = default;

  /// The record lies in host memory. The program id, or kFailed.
  virtual uint32_t AddProgram(sCPemvoCmdProgramLoad* record) = 0;
  /// 0 on success.
  virtual int DeleteProgram(uint32_t programId) = 0;
  /// The process id, or kFailed.
  virtual uint32_t CreateProcess(uint32_t programId, const sCPemvoCmdCreateProcess* record) = 0;
  /// Returns once every request of the process has ended.
  virtual int TerminateProcess(uint32_t programId, uint32_t processId) = 0;
  /// Reports start and end to the host as asked; 0, or -1 when no request could be built (the
  /// host then has event 2).
  virtual int RunProc(const sCPemvoCmdProcedureCall& call, bool reportStart, bool reportEnd) = 0;
  /// The callback has the call's end, or event 2 at once when it could not start. With
  /// `callParameters`, `argument` is the call-parameter buffer (a CBuffer of
  /// sTensaIpcProgramCallParam), whose sub-packet takes the light checksum of the call's output
  /// while property 0x10AA asks for it.
  virtual int RunProc2(const sCPemvoCmdProcedureCall& call, CompletionCallback callback,
                       void* context, void* argument, bool callParameters) = 0;
  /// The bytes of the statistics buffer a call needs; `events` kFailed asks for the program's own.
  virtual uint32_t statsBufferSizeGet(uint32_t programId, uint32_t events) = 0;
  virtual void propertyWrite(uint32_t property, uint32_t value) = 0;
  /// Programs loaded and processes running, for the idle check.
  virtual void Counts(uint32_t* programs, uint32_t* processes) = 0;
  virtual void loadProgram() = 0;
};

}  // namespace tensa
