/*
 * Holds what the buffer pools have in common: the plane geometry, the free and spare queues, and
 * the reports. The constructor only makes room for the objects; a subclass creates them with
 * BuffersCreate, gives them memory and puts them in the free queue. Get takes from that queue and
 * activates, and the subclass's Return decides where a released buffer goes.
 */
#include "vrm/buffers/CBufferPool.h"

#include <algorithm>

#include "base/bits.h"
#include "vrm/mmu/CMMU.h"

namespace vrm {

CBufferPool::CBufferPool(const char* name, CObject* parent, bool cached, uint64_t capacity,
                         uint64_t planes, const uint64_t sizes[], const uint64_t alignments[],
                         const uint64_t strides[])
    : CObject(name, parent),
      lowWaterMark_(capacity),
      free_(capacity),
      spare_(capacity),
      cached_(cached),
      buffers_(capacity) {
  ConfigureInternal(planes, sizes, alignments, strides);
}

// Takes one entry for each object and puts none back, so the spare queue is empty afterwards. This
// suits only the end of the pool's life.
void CBufferPool::SparesAwait() {
  for (uint64_t i = 0; i < Capacity(); ++i) {
    spare_.Take();
  }
}

uint64_t CBufferPool::AlignmentGet(uint64_t alignment) {
  return base::AlignUp(std::max<uint64_t>(alignment, 1), CMMU::cacheLineSize);
}

uint64_t CBufferPool::ContainerGet(uint64_t size, uint64_t alignment) {
  const uint64_t unit = AlignmentGet(alignment);  // not always a power of two
  // Divides instead of masking because of such units: with 64-byte lines, an alignment of 192
  // stays 192, and a size of 200 takes two units, 384 bytes.
  return base::DivideRoundingUp(size, unit) * unit;
}

void CBufferPool::ConfigureInternal(uint64_t planes, const uint64_t sizes[],
                                    const uint64_t alignments[], const uint64_t strides[]) {
  VRM_ASSERT(planes <= kMaxPlanes);
  planeCount_ = planes;
  for (uint64_t i = 0; i < planes; ++i) {
    // Sizes and alignments count only as a pair; with either missing, the plane count is kept but
    // each plane's geometry is zero.
    const bool given = sizes != nullptr && alignments != nullptr;
    sizes_[i] = given ? sizes[i] : 0;
    alignments_[i] = given ? AlignmentGet(alignments[i]) : 0;
    strides_[i] = given && strides != nullptr ? strides[i] : 0;
  }
}

void CBufferPool::ConfigureInternal(uint64_t planes, const uint64_t sizes[],
                                    const uint64_t alignments[], const uint64_t strides[],
                                    const sCompressBufferConfig config[]) {
  // Only the first plane's enable flag is looked at. Turning compression off also empties the
  // stored settings, so that CompressConfig answers null again.
  if (sizes == nullptr || alignments == nullptr || config == nullptr || !config[0].enable) {
    ConfigureInternal(planes, nullptr, nullptr, nullptr);
    compression_ = {};
    return;
  }
  ConfigureInternal(planes, sizes, alignments, strides);
  if (compression_.size() == 0) {
    // Made for the maximum number of planes, not the current one, so a later configuration with
    // more planes can reuse it.
    compression_ = CHeapArray<sCompressBufferConfig>(kMaxPlanes);
  }
  std::copy_n(config, planes, compression_.data());
}

CBuffer* CBufferPool::Get(int timeout) {
  CBuffer* buffer = nullptr;
  if (!free_.Get(&buffer, timeout)) {
    return nullptr;
  }
  buffer->Activate();
  // Counted after the buffer has been taken: the first Get from a full pool of 4 brings the mark
  // to 3.
  lowWaterMark_ = std::min(lowWaterMark_, free_.Count());
  return buffer;
}

bool CBufferPool::WaitUntilFull(Semaphore semaphore, int timeout) {
  // Without waiting, a comparison of counts is enough, and neither the semaphore nor the queue's
  // event is touched.
  if (timeout == kNoWait) {
    return free_.Count() == Capacity();
  }
  // Cleared before the event is set: an old signal would otherwise pass for a full pool, and
  // clearing later could lose a real one.
  os::SemaphoreClear(semaphore);
  os::QueueEventSet(free_, os::eQueueEvent::kFull, semaphore);
  const bool full = os::SemaphoreWait(semaphore, timeout);
  // Removed after a timeout too, so that the queue does not signal the caller's semaphore once
  // this call is over.
  os::QueueEventSet(free_, os::eQueueEvent::kFull, 0);
  return full;
}

void CBufferPool::Info() const {
  InfoPrint("+ + + + + + + + + + + + + + + + + + + + + + + + + + + + + + + +\n");
  CObject::Info();
  InfoPrint("  total/max buffers = %d\n", static_cast<int>(Capacity()));
  InfoPrint("  data cached = %s\n", YesNo(cached_));
  InfoPrint("  bundled blocks = %d\n", static_cast<int>(planeCount_));
  if (planeCount_ == 0) {
    InfoPrint("  There is no block descriptor because this is a dummy buffer pool.\n");
  }
  for (uint64_t i = 0; i < planeCount_; ++i) {
    InfoPrint("    block[%d] size = %zu, alignment = %zu, stride = %zu\n", static_cast<int>(i),
              sizes_[i], alignments_[i], strides_[i]);
  }
  InfoPrint("  exchanged = %zu\n", exchanged_);
  const char* heading = "------------- Active Buffers -------------\n";
  for (const std::unique_ptr<CBuffer>& buffer : buffers_) {
    if (buffer->GetRetain() > 0) {
      // The exchange prints the title before the first active buffer and the separator before each
      // later one. With no active buffer, neither appears.
      InfoPrint("%s", std::exchange(heading, "= = = = = = = = = = = = = = = = = = = = = =\n"));
      buffer->Info(InfoOutputter());
    }
  }
}

// Also prints the line that closes the report, which Info leaves open, so it belongs after
// everything else a subclass prints.
void CBufferPool::UsageInfo(uint64_t inUse, uint64_t watermark) const {
  InfoPrint("  in-use = %zu, watermark = %zu\n", inUse, watermark);
  InfoPrint("- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n");
}

}  // namespace vrm
