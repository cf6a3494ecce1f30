// The event logger's pages and its report.

#include "irisk/drivers/board/EventLogger.h"

#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "vrm/log/CLogger.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

constexpr int kDrainTicks = 2;  // lets the log output drain between pages

int Us(uint32_t ticks) { return static_cast<int>(ClockToMicroSecondConvert(ticks)); }

}  // namespace

uint32_t EventTimeDifference(uint32_t a, uint32_t b) { return b - a - (b < a ? 1 : 0); }

EventLogger::EventLogger(const char* name, vrm::CObject* parent, uint32_t eventsPerPage,
                         uint32_t pageCount, bool resetOnResume)
    : CObject(name, parent),
      eventsPerPage_(eventsPerPage),
      pageCount_(pageCount),
      resetOnResume_(resetOnResume ? 1 : 0) {}

EventLogger::~EventLogger() {
  if (state_ != kStopped) {
    Stop();
  }
}

EventLogger* EventLogger::At(int64_t index) {
  if (index < 0 || index >= mEventLoggerCnt || index >= kMaxLoggers) {
    return nullptr;
  }
  return mEventLoggerList[index];
}

void EventLogger::ShowEventLoggerList() { vrm::CLogger::Print("EventLogger is not enabled!\n"); }

void EventLogger::ShowEventLoggerInfo(int64_t) {
  vrm::CLogger::Print("EventLogger is not enabled!\n");
}

void EventLogger::PagesInit() {
  for (uint32_t page = 0; page < pageCount_; ++page) {
    pages_[page] = {
        .records = records_ + page * eventsPerPage_, .pageId = kNoPage, .count = 0, .flags = 0};
  }
  std::memset(eventSlots_, 0, eventsPerPage_ * sizeof(uint32_t));
  firstPage_ = resetOnResume_ == 0 ? 1 : 0;
}

void EventLogger::Start() {
  if (state_ != kStopped) {
    vrm::CLogger::Print("%s is already started\n", Name());
    return;
  }
  records_ = new sRecord[uint64_t{pageCount_} * eventsPerPage_]();
  pages_ = new sPageInfo[pageCount_]();
  eventNames_ = new char[eventsPerPage_][kEventNameSize]();
  eventSlots_ = new uint32_t[eventsPerPage_]();
  PagesInit();
  state_ = kRunning;
  vrm::CLogger::Print("%s started\n", Name());
}

void EventLogger::Stop() {
  if (state_ == kStopped) {
    vrm::CLogger::Print("%s is not started yet\n", Name());
    return;
  }
  delete[] eventSlots_;
  delete[] records_;
  delete[] pages_;
  delete[] eventNames_;
  eventSlots_ = nullptr;
  records_ = nullptr;
  pages_ = nullptr;
  eventNames_ = nullptr;
  state_ = kStopped;
  vrm::CLogger::Print("%s stopped\n", Name());
}

void EventLogger::Reset() {
  if (state_ != kRunning) {
    return;
  }
  std::memset(eventNames_, 0, uint64_t{eventsPerPage_} * kEventNameSize);
  PagesInit();
  currentPage_ = 0;
  pagesReceived_ = 0;
  worstProcessingTime_ = 0;
}

void EventLogger::Pause() {
  if (state_ != kRunning) {
    vrm::CLogger::Print("%s is not started yet\n", Name());
    return;
  }
  state_ = kPaused;
  vrm::CLogger::Print("%s Paused\n", Name());
}

void EventLogger::Resume() {
  if (state_ != kPaused) {
    vrm::CLogger::Print("%s is already running yet\n", Name());
    return;
  }
  state_ = kRunning;
  if (resetOnResume_ != 0) {
    Reset();
  }
  vrm::CLogger::Print("%s Resumed\n", Name());
}

const char* EventLogger::EventName(const sRecord& record) const {
  return record.event < eventsPerPage_ ? eventNames_[record.event] : "";
}

void EventLogger::PrintEvents(const sPageInfo& page, uint32_t from) const {
  const uint32_t first = page.records[0].timestamp;
  for (uint32_t r = from; r < page.count && r < eventsPerPage_; ++r) {
    const uint32_t now = page.records[r].timestamp;
    const uint32_t before = page.records[r - 1].timestamp;
    const uint32_t delta = now >= before ? now - before : before - now;
    vrm::CLogger::Print("\t %s @%d us delta=%d us, diff=%d us\n", EventName(page.records[r]),
                        Us(now), Us(delta), Us(EventTimeDifference(first, now)));
  }
}

uint32_t EventLogger::PrintPageInfo(uint32_t page, uint32_t previousFirst, uint32_t previousLast,
                                    uint32_t& outDelta) const {
  const sPageInfo& info = pages_[page];
  if (info.count == 0) {
    outDelta = 0;
    return 0;
  }
  const uint32_t first = info.records[0].timestamp;
  const uint32_t last = info.records[info.count - 1].timestamp;
  const int processing = Us(EventTimeDifference(first, last));
  outDelta = static_cast<uint32_t>(Us(EventTimeDifference(previousLast, last)));
  vrm::CLogger::Print("pageId=%#x %s @%d us procTime=%d us, inFrmDelta=%d us, outFrmDelta=%d us\n",
                      info.pageId, EventName(info.records[0]), Us(first), processing,
                      Us(EventTimeDifference(previousFirst, first)), static_cast<int>(outDelta));
  PrintEvents(info, 1);
  vrm::os::TaskDelay(kDrainTicks);
  return static_cast<uint32_t>(processing);
}

void EventLogger::PrintPartialPageInfo(uint32_t page, uint32_t previousFirst) const {
  const sPageInfo& info = pages_[page];
  if (info.count == 0) {
    return;
  }
  const uint32_t first = info.records[0].timestamp;
  vrm::CLogger::Print("pageId=%#x %s @%d us, inFrmDelta=%d us\n", info.pageId,
                      EventName(info.records[0]), Us(first),
                      Us(EventTimeDifference(previousFirst, first)));
  PrintEvents(info, 1);
}

void EventLogger::Report() const {
  if (pagesReceived_ == 0 || state_ == kStopped) {
    vrm::CLogger::Print("No event is recorded yet!\n\n");
    return;
  }
  if (pagesReceived_ == 1) {
    PrintPartialPageInfo(0, pages_[0].records[0].timestamp);
    return;
  }
  const CObject* parent = Parent();
  vrm::CLogger::Print("\n");
  vrm::CLogger::Print("::ReportStart %s (%s):\n", Name(), parent != nullptr ? parent->Name() : "");

  // Oldest first: from the current page round the ring when it has been filled, else from page 0,
  // up to the one before the newest.
  const uint32_t newest = Newest();
  uint32_t page = pagesReceived_ > pageCount_ ? currentPage_ : 0;
  uint32_t previousFirst = pages_[page].records[0].timestamp;
  uint32_t previousLast = pages_[page].count != 0
                              ? pages_[page].records[pages_[page].count - 1].timestamp
                              : previousFirst;
  uint64_t processingSum = 0, outSum = 0;
  uint32_t full = 0;
  for (; page != newest; page = (page + 1) % pageCount_) {
    uint32_t out = 0;
    processingSum += PrintPageInfo(page, previousFirst, previousLast, out);
    outSum += out;
    ++full;
    const sPageInfo& info = pages_[page];
    previousFirst = info.records[0].timestamp;
    previousLast = info.count != 0 ? info.records[info.count - 1].timestamp : previousFirst;
  }
  PrintPartialPageInfo(newest, previousFirst);

  const int averageProcessing = full != 0 ? static_cast<int>(processingSum / full) : 0;
  const int averageOut = full > 1 ? static_cast<int>(outSum / (full - 1)) : 0;
  vrm::CLogger::Print(
      "::ReportEnd Processing Time Stat: %d Recvd, AveProcTime=%d us, AveOutFrmDelta=%d us, "
      "WorstProcTime=%d us\n\n",
      static_cast<int>(pagesReceived_), averageProcessing, averageOut,
      static_cast<int>(worstProcessingTime_));
}

void EventLogger::ReportAll() {
  mbAllPaused = 1;
  for (int32_t n = 0; n < mEventLoggerCnt && n < kMaxLoggers; ++n) {
    const EventLogger* logger = mEventLoggerList[n];
    if (logger != nullptr && logger->pagesReceived_ != 0) {
      vrm::os::TaskDelay(kDrainTicks);
      logger->Report();
    }
  }
  mbAllPaused = 0;
}

}  // namespace irisk
