// A frame or a block of data of up to four planes, counted by reference and passed by pointer. The
// last Release sends it back to its pool. Retain and Release are safe in an interrupt handler as
// far as the pool's Return is.

#pragma once

#include <span>
#include <utility>

#include "vrm/abi/buffer_exchange.h"
#include "vrm/core/CObject.h"

namespace vrm {

class CBufferPool;

class CBuffer {
 public:
  /// Runs after every Release, not only the last.
  using ReleaseCallback = void (*)(void* data, CBuffer* buffer);

  static constexpr int kInactive = -255;  // the retain count of a buffer in its pool
  static constexpr int kNoGroup = -1;

  struct sPlane {
    void* address;
    uint32_t size;     // of its memory
    uint32_t payload;  // bytes of valid data
    uint32_t stride;
  };

  CBuffer(CBufferPool* pool, bool cached) : pool_(pool), cached_(cached) {}
  virtual ~CBuffer() = default;
  CBuffer(const CBuffer&) = delete;
  CBuffer& operator=(const CBuffer&) = delete;

  /// Does nothing to an inactive buffer.
  virtual void Retain();
  virtual void Release();
  int GetRetain() const { return retainCount_; }
  /// How a pipe holds a buffer: reserved when posted, claimed when taken out.
  void Reserve() { Retain(); }
  void Unreserve() { Release(); }
  void Claim() {}
  /// Lasts until the pool hands the buffer out again.
  void ReleaseCallbackSet(ReleaseCallback callback, void* data);

  uint64_t PlaneCount() const { return planeCount_; }
  std::span<const sPlane> Planes() const { return {planes_, planeCount_}; }
  const sPlane& Plane(uint64_t plane) const;
  template <typename T = void>
  T* Data(uint64_t plane = 0) const {
    return static_cast<T*>(Plane(plane).address);
  }
  uint32_t Size(uint64_t plane = 0) const { return Plane(plane).size; }
  uint32_t Payload(uint64_t plane = 0) const { return Plane(plane).payload; }
  uint32_t Stride(uint64_t plane = 0) const { return Plane(plane).stride; }
  /// Of every plane, or of one.
  void PayloadSet(uint32_t bytes);
  void PayloadSet(uint64_t plane, uint32_t bytes);
  CBufferPool* Pool() const { return pool_; }

  /// Whoever writes a cached buffer with the processor says so; the payload is then cleaned from
  /// the cache before the buffer leaves.
  void WriteBackRequest() { writeBackPending_ = true; }
  void InvalidateRequest() { invalidatePending_ = true; }
  bool IsWriteBackPending() const { return writeBackPending_; }
  bool IsInvalidatePending() const { return invalidatePending_; }
  bool IsCached() const { return cached_; }
  /// These cover the payloads, and leave an uncached buffer alone.
  void WriteBack();
  void Invalidate();

  /// Its place with the asynchronous buffer manager.
  int GetGroupId() const { return groupId_; }
  int GetIndexOfGroup() const { return indexOfGroup_; }
  void GroupSet(int group, int index);

  int DbgLevelSet(int level) { return std::exchange(debugLevel_, level); }
  void Info(Outputter print = nullptr) const;

  // For pools. `strides` may be null.

  /// Gives the buffer its memory; payloads and the retain count stay.
  void Assign(uint64_t tag, uint64_t planes, void* const addresses[], const uint64_t sizes[],
              const uint64_t strides[]);
  /// The same with payloads, and makes an inactive buffer active.
  void Link(uint64_t tag, uint64_t planes, void* const addresses[], const uint64_t sizes[],
            const uint64_t strides[], const uint64_t payloads[]);
  /// Makes an inactive buffer active and empty, with one reference.
  void Activate();

 private:
  friend class CBufferPool;

  void Retire();

  CBufferPool* const pool_;
  const bool cached_;
  bool writeBackPending_ = false;
  bool invalidatePending_ = false;
  int debugLevel_ = 0;
  int retainCount_ = kInactive;
  uint64_t tag_ = 0;  // by which its producer knows it
  uint64_t planeCount_ = 0;
  sPlane planes_[kMaxPlanes] = {};
  void* syncEntry_ = nullptr;  // the host-buffer manager's
  ReleaseCallback releaseCallback_ = nullptr;
  void* releaseCallbackData_ = nullptr;
  int groupId_ = kNoGroup;
  int indexOfGroup_ = kNoGroup;
};

/// A view into another buffer, which gets every Retain and Release too.
class CBufferProxy : public CBuffer {
 public:
  using CBuffer::CBuffer;

  void SetRef(CBuffer* viewed);
  void Retain() override;
  void Release() override;

 private:
  CBuffer* viewed_ = nullptr;
};

}  // namespace vrm
