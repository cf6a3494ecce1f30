// How an image on Ulmex tells its host of a crash: as text on "TERMINAL", and in a register.

#include <algorithm>
#include <iterator>

#include "base/registers.h"
#include "platform/abi/crash_status.h"
#include "platform/abi/handshake.h"
#include "platform/abi/mailbox_registers.h"
#include "platform/ulmex/arm64/board.h"
#include "platform/ulmex/services.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/crashlog/crashlog.h"
#include "ulmex/ulmex.h"
#include "vrm/bsp/exceptions.h"
#include "vrm/core/CEnvironment.h"
#include "vrm_config.h"

namespace vrm {

int (*gExceptionPrint)(const char* format, ...);

namespace {

constexpr size_t kCallStackWords = 32;

void Print(const char* format, auto... arguments) {
  if (gExceptionPrint != nullptr) {
    gExceptionPrint(format, arguments...);
  }
}

void StatusMark(uint32_t bit) {
  const base::RegisterBlock window(gUlxDevControlVbase);
  const base::Register32 status{kUlmexPort.statusRegister};
  const uint64_t address = gUlxDevControlVbase + status.offset;
  const uint32_t value = window.Read(status);
  Print("SCRATCH_REG32_RD: addr %016llx value %08x\n", address, value);
  window.Write(status, value | bit);
  Print("SCRATCH_REG32_WR: addr %016llx value %08x\n", address, value | bit);
}

void BriefReport() {
  Print("\n\n\t!! Exception !! crash type %d\n", crashlog_get_exception_type());
  struct {
    ulmex::crashlog::CallStackHeader header;
    uint64_t addresses[kCallStackWords];
  } section alignas(16);
  const size_t size = crashlog_create_callstack_section(nullptr, &section, sizeof(section));
  const size_t words = size > sizeof(section.header) ? (size - sizeof(section.header)) / 8 : 0;
  Print("\n\t[Call stack]\n");
  for (size_t i = 0; i + 1 < words; ++i) {
    Print("  0x%016llX\n", section.addresses[i]);
  }
  if (ULX_exception_info info; ULX_crashlog_get_exception_info(&info) == ULX_ST_OK) {
    Print("\n\t[Registers]\n");
    Print("  pc    0x%016llX  psr   0x%016llX\n", info.pc, info.psr);
    Print("  far   0x%016llX  esr   0x%016llX\n", info.far, info.esr);
    Print("  lr    0x%016llX  sp    0x%016llX\n\n\n", info.lr, info.sp);
  }
  bsp_iop_crash();
}

const char* KindOf(uint32_t crashType) {
  switch (crashType) {
    case ULX_CRASH_NONE:
    case ULX_CRASH_UNDEFINED:
    case ULX_CRASH_OTHER_EXCEPTION:
      return "Unknown\n";
    case ULX_CRASH_IRQ:
      return "IRQ\n";
    case ULX_CRASH_FIQ:
      return "FIQ\n";
    case ULX_CRASH_NMI:
    case ULX_CRASH_REQUESTED:
      return "NMI\n";
    default:
      return "";
  }
}

/// Says where the crash happened, and returns the registers there, or null.
const ULX_register_frame* ContextReport() {
  const ULX_register_frame* frame = crashlog_get_exception_frame(nullptr);
  if (frame == nullptr) {
    Print("Error getting exception frame\n");
  } else if (_ulx_arch_is_register_frame_in_thread_context(frame) && ulx_scheduler_is_running()) {
    ULX_thread* thread = _ulx_thread_get_current_thread_pointer();
    Print("Thread %p (%s)\n", thread, ulx_thread_name(thread));
    return ulx_thread_context(thread);
  } else {
    Print("Interrupt Context\n");
  }
  return frame;
}

uint64_t GeneralRegister(const ULX_register_frame& frame, size_t number) {
  return number < std::size(frame.x) ? frame.x[number] : frame.fp;
}

void RegistersReport(const ULX_register_frame* frame) {
  if (frame == nullptr) {
    Print("\n\tRegister frame unavailable\n");
    return;
  }
  Print("\n\tRegisters:\n");
  Print("  pc    0x%016llX  psr   0x%016llX\n", frame->pc, frame->spsr);
  Print("  far   0x%016llX  esr   0x%016llX\n\n", frame->far, uint64_t{frame->esr});
  for (unsigned n = 0; n <= std::size(frame->x); n += 2) {
    Print("  x%-2u   0x%016llX  x%-2u   0x%016llX\n", n, GeneralRegister(*frame, n), n + 1,
          GeneralRegister(*frame, n + 1));
  }
  Print("  lr    0x%016llX  sp    0x%016llX\n\n", frame->lr, frame->sp);
}

void CacheErrorReport() {
  constexpr base::Register64 kStatus{0x00};
  constexpr base::Register64 kAddress{0x08};
  constexpr base::Register64 kInformation{0x10};
  const base::RegisterBlock errors(gBoardMap.cacheErrorRegisters);
  if (gBoardMap.cacheErrorRegisters != 0 && base::Low32(errors.Read(kStatus)) != 0) {
    Print("  L2C_ERR_STS  0x%016llX\n", errors.Read(kStatus));
    Print("  L2C_ERR_ADR  0x%016llX\n", errors.Read(kAddress));
    Print("  L2C_ERR_INF  0x%016llX\n", errors.Read(kInformation));
  }
}

void CoreDumpNotify(const ULX_register_frame* frame) {
  uint64_t context[kContextWords] = {};
  if (frame != nullptr) {
    context[kContextLR] = frame->lr;
    context[kContextSPSR] = frame->spsr;
    std::ranges::copy(frame->x, &context[kContextX0]);
    context[kContextX29] = frame->fp;
  }
  CEnvironment::Prepare4Coredump(1, frame != nullptr ? context : nullptr, gCLoggerAsserted, 1);
}

void FullReport() {
  Print("\n\n\tException:  ");
  Print("%s", KindOf(crashlog_get_exception_type()));
  const ULX_register_frame* frame = ContextReport();
  uint64_t calls[kCallStackWords];
  const size_t depth = ulx_backtrace(frame, calls);
  if (depth >= 2) {
    Print("CPU = %d\n", 0);
    Print("\n\tCall stack:\n");
    std::for_each_n(calls, depth, [](uint64_t address) { Print("  0x%08llX\n", address); });
    RegistersReport(frame);
    CacheErrorReport();
  }
  if (gBoardMap.coreDumpArea != nullptr) {
    CoreDumpNotify(frame);
  }
}

}  // namespace

void bsp_assert_fail() { StatusMark(kStatusAsserted); }
void bsp_iop_crash() { StatusMark(kStatusCrashed); }

void vrm_early_panic(uint32_t code, const char* text) {
  sEarlyPanic record{.code = code};
  TextCopy(record.text, sizeof(record.text), text);
  ULX_cache_clean(&record, sizeof(record));
  base::RegisterBlock(gBoardMap.scratchRegisters)
      .Write(mailbox_block::kScratch[handshake::kState],
             base::Low32(reinterpret_cast<uintptr_t>(&record)));
  ULX_halt();
}

}  // namespace vrm

ULX_status ULX_platform_crashlog_complete(void* buffer, size_t length) {
  // After a snapshot the image runs on, so that is no crash to report.
  if (crashlog_get_exception_type() < ULX_CRASH_SNAPSHOT && vrm::gExceptionPrint != nullptr) {
    (kUlmexPort.crashReport == vrm::eCrashReport::kFull ? vrm::FullReport : vrm::BriefReport)();
  }
  const bool hasEndpoint = std::ranges::count(ULX_platform_configuration.endpoints, ULX_EP_CRASHLOG,
                                              &ULX_mbi_endpoint_config::number) != 0;
  return hasEndpoint ? ulx_crashlog_mbi_complete(buffer, length) : ULX_ST_OK;
}
