// Per processed frame, a page of time-stamped events (named points of the frame's processing), and
// the report of them: per page the processing time from its first to its last event and the
// distance to the previous frame at input and output, per event its time and the time since the
// previous event and since the page's first. This image records no events and registers no
// logger: the class-wide list stays empty, and the host's controls of it find nothing.
//
// Timestamps are the low 32 bits of the ISP's time code.

#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"

namespace irisk {

class EventLogger : public vrm::CObject {
 public:
  static constexpr int kMaxLoggers = 8;
  static constexpr uint32_t kNoPage = 0xFFFFFFFF;
  static constexpr size_t kEventNameSize = 32;

  enum eState : uint32_t { kStopped = 0, kRunning = 1, kPaused = 2 };

  struct sRecord {
    uint32_t event;  // index into the event names
    uint32_t timestamp;
    uint32_t reserved;
  };

  struct sPageInfo {
    sRecord* records;  // page i starts at record i x eventsPerPage
    uint32_t pageId;   // kNoPage while empty
    uint32_t count;
    uint16_t flags;
  };

  static inline EventLogger* mEventLoggerList[kMaxLoggers] = {};
  static inline int32_t mEventLoggerCnt = 0;
  /// Set while ReportAll runs, so that recorders stand still.
  static inline volatile uint8_t mbAllPaused = 0;

  EventLogger(const char* name, vrm::CObject* parent, uint32_t eventsPerPage, uint32_t pageCount,
              bool resetOnResume);
  ~EventLogger() override;

  /// The listed logger at `index`; null beyond the list, whatever the host sent.
  static EventLogger* At(int64_t index);
  static void ShowEventLoggerList();
  static void ShowEventLoggerInfo(int64_t index);
  /// Reports every listed logger that has received a page.
  static void ReportAll();

  void Start();
  void Stop();
  /// Empties every page; only while running.
  void Reset();
  void Pause();
  void Resume();
  void Report() const;

  /// Prints a full page and returns its processing time in microseconds; `outDelta` gets the
  /// distance of its last event from the previous page's.
  uint32_t PrintPageInfo(uint32_t page, uint32_t previousFirst, uint32_t previousLast,
                         uint32_t& outDelta) const;
  void PrintPartialPageInfo(uint32_t page, uint32_t previousFirst) const;

  eState State() const { return state_; }

 protected:
  // For a recorder: the page to write next, and the number of frames recorded.
  sRecord* records_ = nullptr;
  sPageInfo* pages_ = nullptr;
  uint32_t currentPage_ = 0;
  uint32_t* eventSlots_ = nullptr;
  uint32_t pagesReceived_ = 0;
  uint32_t eventsPerPage_;
  uint32_t pageCount_;
  uint32_t worstProcessingTime_ = 0;  // microseconds
  char (*eventNames_)[kEventNameSize] = nullptr;
  uint8_t firstPage_ = 0;
  uint8_t resetOnResume_;
  eState state_ = kStopped;

 private:
  void PagesInit();
  const char* EventName(const sRecord& record) const;
  /// The event lines of records `from` to the page's last.
  void PrintEvents(const sPageInfo& page, uint32_t from) const;
  uint32_t Newest() const { return currentPage_ == 0 ? pageCount_ - 1 : currentPage_ - 1; }
};

/// b - a for two timestamps, a the earlier, one less when the counter wrapped between them.
uint32_t EventTimeDifference(uint32_t a, uint32_t b);

}  // namespace irisk
