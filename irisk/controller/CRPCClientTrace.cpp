// Trace marks: two pages of 64 records, filled in turn. A full page is posted to the client's task
// at once; the page being filled goes when no mark has come for the flush period. A mark costs the
// marking task a lock and a copy.

#include <cstring>

#include "arch/timer.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/isp_utilities.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

/// The system counter runs at 24 MHz.
constexpr uint64_t kCounterTicksPerMicrosecond = 24;

// Mask bits that switch on a whole class as well as a type.
constexpr uint32_t kClassNineBit = 28;
constexpr uint32_t kClassSixBit = 6;

}  // namespace

void CRPCClient::TracePost2Host(uint32_t traceClass, uint32_t type, uint32_t code, uint32_t first,
                                uint32_t second, uint32_t third) {
  if (enable_ == 0) {
    return;
  }
  const bool wanted = (type < 64 && (traceMask_ >> type & 1) != 0) ||
                      ((traceMask_ >> kClassNineBit & 1) != 0 && traceClass == 9) ||
                      ((traceMask_ >> kClassSixBit & 1) != 0 && traceClass == 6);
  if (!wanted) {
    return;
  }
  vrm::os::TimerStop(flushTimer_);
  bool switched = false;
  uint32_t full = 0;
  {
    vrm::CScopedLock lock(traceLock_);
    if (counts_[currentPage_] == sCIspTraceGroup::kMaxRecords) {
      full = currentPage_;
      currentPage_ ^= 1;
      switched = true;
      if (counts_[currentPage_] == sCIspTraceGroup::kMaxRecords) {
        // Both wait for the client's task. The mark is dropped, and both pages are posted again,
        // in case a post was lost to a full pipe: otherwise tracing would stop for good.
        VRM_LOG_ERROR("\33[31mBoth ping and pong trace buffer is full!\33[39m");
        for (uint32_t page = 0; page < kPages; ++page) {
          CommandPost(kCmdTracePagePost, {.flag = 1, .words = {page}}, vrm::kNoWait);
        }
        return;
      }
    }
    sCIspTraceRecord& record = pages_[currentPage_].records[counts_[currentPage_]++];
    record.id = CISP_CMD_CH_SIGNPOST_NOTIFICATION;
    record.classType = static_cast<uint16_t>((traceClass & 0xFF) << 8 | (type & 0xFF));
    record.code = code;
    record.arguments[0] = first;
    record.arguments[1] = second;
    record.arguments[2] = third;
    record.timeCode = IspTimeCodeGet();
    record.microseconds = arch::ReadCounter() / kCounterTicksPerMicrosecond;
  }
  if (switched) {
    if (CommandPost(kCmdTracePagePost, {.flag = 1, .words = {full}}, vrm::kNoWait) != 0) {
      VRM_WARNING("%s: KTrace lost", Name());
    }
  } else {
    FlushTimerStart();
  }
}

// A period of 0 flushes at once.
void CRPCClient::FlushTimerStart() {
  if (flushPeriod_ == 0) {
    vrm::os::SemaphoreSignal(flushSemaphore_);
    return;
  }
  vrm::os::TimerStart(flushTimer_, static_cast<int>(flushPeriod_), 0, flushSemaphore_);
}

bool CRPCClient::TraceGroupBuild(uint32_t page) {
  vrm::CScopedLock lock(traceLock_);
  const uint32_t count = counts_[page];
  if (count == 0) {
    return false;
  }
  std::memset(traceMessage_, 0, sizeof *traceMessage_);
  traceMessage_->header.id = CISP_CMD_CH_SIGNPOST_NOTIFICATION_GROUP;
  traceMessage_->count = count;
  std::memcpy(traceMessage_->records, pages_[page].records, count * sizeof(sCIspTraceRecord));
  counts_[page] = 0;
  return true;
}

void CRPCClient::TracePageSend(uint32_t page) {
  if (!TraceGroupBuild(page % kPages)) {
    return;
  }
  uint32_t reply = sizeof *traceMessage_;
  PostCmdSynchronous(traceMessage_, sizeof *traceMessage_, &reply);
}

// The page goes out on the client's task, like every other exchange, so that it cannot meet one
// under way there; the caller waits until the host has it.
void CRPCClient::Suspend() {
  uint32_t page = 0;
  {
    vrm::CScopedLock lock(traceLock_);
    if (counts_[currentPage_] == 0) {
      return;
    }
    page = currentPage_;
  }
  const sCommandArguments arguments{.flag = 1, .words = {page}};
  CmdSend(kCmdTracePagePost, arguments, vrm::kForever);
}

}  // namespace irisk
