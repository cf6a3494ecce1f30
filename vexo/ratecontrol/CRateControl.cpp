/*
 * Lets requests reach the rate model in two ways: by direct call on the caller's thread, or as
 * commands that CmdProcessor unpacks from raw argument bytes. Both meet in the Process methods,
 * which trace and then hand over to the model's Configure, DecideQp, AccountFrame and StoreBits.
 * Frame information has no command and goes straight to SetFrame. The constructor places the
 * task's stack inside memory from the caller, which must therefore live as long as the object.
 */
#include "vexo/ratecontrol/CRateControl.h"

#include "base/bits.h"
#include "base/bytes.h"
#include "vrm/log/report.h"

namespace vexo {

CRateControl::CRateControl(const char* name, CObject* parent, void* clientBuffer, int priority,
                           uint32_t clientBufferAvailableSize, bool printEnabled)
    : CVEXOFilterBase(name, parent, priority, printEnabled, 0, 0) {
  VRM_ASSERT(clientBuffer != NULL);
  // Aligning to the stack's own size can skip up to 4095 bytes, so kClientBufferSize is enough for
  // any address. A buffer at 0x1010 puts the stack at 0x2000, and 4080 + 4096 bytes are needed.
  void* stack = reinterpret_cast<void*>(
      base::AlignUp(reinterpret_cast<uintptr_t>(clientBuffer), RATECONTROL_STACKSIZE));
  VRM_ASSERT(static_cast<int32_t>(clientBufferAvailableSize) >=
             RATECONTROL_STACKSIZE +
                 (reinterpret_cast<char*>(stack) - static_cast<char*>(clientBuffer)));
  Spawn(RATECONTROL_STACKSIZE, {}, stack);
}

// The task has to end here rather than in a base destructor: by then the model would be gone and
// CmdProcessor would no longer resolve to this class.
CRateControl::~CRateControl() { CmdTaskDie(); }

int CRateControl::Init(const sCRCInitParams* params) {
  Print("+ CRateControl::Init: thread id:%p", ThreadId());
  ProcessInit(params);
  Print("- CRateControl::Init");
  return 0;
}

void CRateControl::setRateControlFrameInfo(const RCFrameInfo* frame,
                                           const _sVEXOFrameInfo* record) {
  Print("+ CRateControl::setRateControlFrameInfo: thread id:%p", ThreadId());
  SetFrame(*frame, *record);
  Print("- CRateControl::setRateControlFrameInfo");
}

uint32_t CRateControl::RateControl(const sQpRequest& request, bool restart) {
  Print("+ CRateControl::RateControl: thread id:%p", ThreadId());
  const uint32_t qp = ProcessRateControl(request, restart);
  Print("got the qp:%08x", qp);
  Print("- CRateControl::RateControl");
  return qp;
}

int CRateControl::UpdateBits(uint32_t encodeOrder, const sCRCStatPerFrame* stats, Engine engine) {
  Print("+ CRateControl::UpdateBits: thread id:%p", ThreadId());
  ProcessUpdateBits(encodeOrder, *stats, engine);
  Print("- CRateControl::UpdateBits");
  return 0;
}

int CRateControl::Accumulate(const sFrameResult& result) {
  Print("+ CRateControl::Accumulate: thread id:%p", ThreadId());
  ProcessAccumulate(result);
  Print("- CRateControl::Accumulate");
  return 0;
}

// Arguments are copied out of the buffer, which need not be aligned for their types. The result is
// 0 even for an unknown command, which is only logged.
int CRateControl::CmdProcessor(uint64_t type, uint64_t, uint64_t, void* arguments) {
  switch (type) {
    case kCmdInit: {
      const auto params = base::LoadUnaligned<sCRCInitParams>(arguments);
      ProcessInit(&params);
      break;
    }
    case kCmdRateControl: {
      auto command = base::LoadUnaligned<sRateControlCmd>(arguments);
      // Posted requests cannot begin a new sequence, as restart is always false here; that takes a
      // direct call to RateControl.
      command.qp = ProcessRateControl(command.request, false);
      // The whole command is written back, so the poster finds the QP in the buffer it passed.
      base::StoreUnaligned(arguments, command);
      break;
    }
    case kCmdAccumulate:
      ProcessAccumulate(base::LoadUnaligned<sFrameResult>(arguments));
      break;
    case kCmdUpdateBits: {
      const auto command = base::LoadUnaligned<sUpdateBitsCmd>(arguments);
      ProcessUpdateBits(command.encodeOrder, command.stats, command.engine);
      break;
    }
    default:
      vrm::CLogger::Print("invalid rate control command");
  }
  return 0;
}

void CRateControl::ProcessInit(const sCRCInitParams* params) {
  Print("+ CRateControl::ProcessInit");
  Configure(*params);
  Print("- CRateControl::ProcessInit");
}

uint32_t CRateControl::ProcessRateControl(const sQpRequest& request, bool restart) {
  Print("+ CRateControl::ProcessRateControl slice_type %d eo %d do %d mode %d", request.sliceType,
        request.encodeOrder, request.displayOrder, Mode());
  // When it steers the QP, the model traces the exit itself, before its final adjustments.
  return DecideQp(request, restart);
}

void CRateControl::ProcessAccumulate(const sFrameResult& result) {
  Print("+ CRateControl::ProcessAccumulate");
  AccountFrame(result);
  Print("- CRateControl::ProcessAccumulate");
}

void CRateControl::ProcessUpdateBits(uint32_t encodeOrder, const sCRCStatPerFrame& stats,
                                     Engine engine) {
  Print("+ CRateControl::ProcessUpdateBits: thread id:%p", ThreadId());
  // A refused engine type is logged and goes no further: UpdateBits still returns 0.
  if (!StoreBits(encodeOrder, stats, engine)) {
    vrm::CLogger::Print("Wrong engine type = %d!!! ", engine);
  }
  Print("- CRateControl::ProcessUpdateBits");
}

// Passed as an argument, not as the format, so a percent sign in the text is printed as it stands.
void CRateControl::Trace(const char* text) const { Print("%s", text); }

}  // namespace vexo
