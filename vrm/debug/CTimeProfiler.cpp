#include "vrm/debug/CTimeProfiler.h"

#include "vrm/pools/CScopedLock.h"

namespace vrm {
namespace {

/// One tick short across a wrap of the counter.
uint32_t Elapsed(uint32_t earlier, uint32_t later) {
  return later >= earlier ? later - earlier : 0xFFFFFFFF - earlier + later;
}

}  // namespace

CTimeProfiler::CTimeProfiler(const char* name, CObject* parent, int capacity,
                             uint64_t (*timeSource)(), uint32_t (*tickRate)(),
                             uint32_t (*toMicros)(uint32_t))
    : CObject(name, parent),
      ring_(capacity),
      timeSource_(timeSource),
      tickRate_(tickRate),
      toMicros_(toMicros) {
  instance = this;
}

void CTimeProfiler::ProfilingBegin() {
  CScopedLock lock(lock_);
  if (!on_) {
    startTime_ = Now();
    writeIndex_ = readIndex_ = 0;
    on_ = true;
  }
}

void CTimeProfiler::ProfilingEnd() {
  CScopedLock lock(lock_);
  if (on_) {
    endTime_ = Now();
    on_ = false;
  }
}

void CTimeProfiler::Profiling(const char* label, uint32_t time) {
  if (!on_) {
    return;
  }
  CScopedLock lock(lock_);
  sEvent& event = ring_[writeIndex_];
  // The label and its end only: nothing reads a slot past it, and a frame sets dozens of marks,
  // each of which would otherwise clear the rest of its slot too.
  size_t length = 0;
  for (; length + 1 < sizeof event.label && label[length] != '\0'; ++length) {
    event.label[length] = label[length];
  }
  event.label[length] = '\0';
  event.time = time;
  writeIndex_ = After(writeIndex_);
  if (writeIndex_ == readIndex_) {
    readIndex_ = After(readIndex_);
    startTime_ = ring_[readIndex_].time;
  }
}

void CTimeProfiler::Show() const {
  InfoPrint("  Profiling: start #%d (%#x) end #%d (%#x)\n", readIndex_, startTime_, writeIndex_,
            endTime_);
  for (uint32_t i = readIndex_; i != writeIndex_; i = After(i)) {
    const sEvent& event = ring_[i];
    const sEvent& previous = ring_[(i != 0 ? i : ring_.size()) - 1];
    const float seconds = static_cast<float>(event.time) / static_cast<float>(tickRate_());
    InfoPrint("EVT#%d: %s @ %#x, (%f), diff: %d us, delta: %d us\n", i, event.label, event.time,
              double{seconds}, toMicros_(Elapsed(startTime_, event.time)),
              toMicros_(Elapsed(previous.time, event.time)));
  }
}

void CTimeProfiler::Info() const {
  CObject::Info();
  Show();
}

}  // namespace vrm
