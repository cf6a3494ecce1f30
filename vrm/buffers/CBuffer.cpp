/*
 * Manages a buffer's references, its planes and the cache maintenance of their payloads. A pool
 * supplies memory through Assign or Link, Activate gives the first reference, and the last Release
 * passes through Retire to the pool. The count changes with IRQs masked, since an interrupt
 * handler may change it too; retiring and the callback come after the mask is lifted. A proxy
 * passes its references on to the buffer that it views.
 */
#include "vrm/buffers/CBuffer.h"

#include "vrm/bsp/processor.h"
#include "vrm/buffers/CAsyncBufferManager.h"
#include "vrm/buffers/CBufferPool.h"

namespace vrm {
namespace {

const char* TrueFalse(bool value) { return value ? "TRUE" : "FALSE"; }

// Only the payload bytes are covered, not the plane's full size, so the payload must be set before
// a write-back is done.
void MaintainPayloads(const CBuffer& buffer, const void* (*operation)(const void*, size_t)) {
  for (const CBuffer::sPlane& plane : buffer.Planes()) {
    if (plane.address != nullptr) {
      operation(plane.address, plane.payload);
    }
  }
}

}  // namespace

void CBuffer::Assign(uint64_t tag, uint64_t planes, void* const addresses[], const uint64_t sizes[],
                     const uint64_t strides[]) {
  VRM_ASSERT(planes <= kMaxPlanes);
  planeCount_ = planes;
  for (uint64_t i = 0; i < planes; ++i) {
    planes_[i].address = addresses[i];
    planes_[i].size = static_cast<uint32_t>(sizes[i]);
    planes_[i].stride = strides != nullptr ? static_cast<uint32_t>(strides[i]) : 0;
  }
  tag_ = tag;
  // Requests left from the former memory must not cause maintenance on the new one.
  writeBackPending_ = invalidatePending_ = false;
}

void CBuffer::Link(uint64_t tag, uint64_t planes, void* const addresses[], const uint64_t sizes[],
                   const uint64_t strides[], const uint64_t payloads[]) {
  // The mask lives until the end of the if statement, so the test and the change are one step to
  // an interrupt handler. A buffer that is already active keeps its count.
  if (arch::IrqMask mask; retainCount_ == kInactive) {
    retainCount_ = 1;
  }
  Assign(tag, planes, addresses, sizes, strides);
  for (uint64_t i = 0; i < planes; ++i) {
    planes_[i].payload = payloads != nullptr ? static_cast<uint32_t>(payloads[i]) : 0;
  }
}

void CBuffer::Activate() {
  if (arch::IrqMask mask; retainCount_ == kInactive) {
    // Covers only the planes in use, so Assign has to come first. Clearing the callback below
    // keeps the previous owner's from running for the new one.
    PayloadSet(0);
    retainCount_ = 1;
    ReleaseCallbackSet(nullptr, nullptr);
  }
}

void CBuffer::ReleaseCallbackSet(ReleaseCallback callback, void* data) {
  // Masked so that a Release in an interrupt handler cannot pair the new callback with the old
  // data.
  arch::IrqMask mask;
  releaseCallback_ = callback;
  releaseCallbackData_ = data;
}

const CBuffer::sPlane& CBuffer::Plane(uint64_t plane) const {
  VRM_ASSERT(plane < kMaxPlanes);
  return planes_[plane];
}

void CBuffer::PayloadSet(uint32_t bytes) {
  for (uint64_t i = 0; i < planeCount_; ++i) {
    planes_[i].payload = bytes;
  }
}

void CBuffer::PayloadSet(uint64_t plane, uint32_t bytes) {
  VRM_ASSERT(plane < kMaxPlanes);
  planes_[plane].payload = bytes;
}

void CBuffer::WriteBack() {
  if (cached_) {
    MaintainPayloads(*this, WriteBackDataCacheRange);
    writeBackPending_ = false;
  }
}

void CBuffer::Invalidate() {
  if (cached_) {
    MaintainPayloads(*this, InvalidateDataCacheRange);
    invalidatePending_ = false;
  }
}

void CBuffer::GroupSet(int group, int index) {
  arch::IrqMask mask;
  groupId_ = group;
  indexOfGroup_ = index;
}

void CBuffer::Retain() {
  if (arch::IrqMask mask; retainCount_ > 0) {
    ++retainCount_;
  }
}

void CBuffer::Release() {
  // The callback is read now: once the pool has the buffer, it may be a new owner's.
  const bool irqsWereEnabled = ArmDisableInterrupts();
  const ReleaseCallback callback = releaseCallback_;
  void* const callbackData = releaseCallbackData_;
  // Decided under the mask, so only one of two competing releases can be the last. From 2 the
  // count goes to 1 and only the callback runs; from 1 it goes to kInactive and Retire runs before
  // the callback.
  const bool last = retainCount_ == 1;
  if (retainCount_ > 0) {
    retainCount_ = last ? kInactive : retainCount_ - 1;
  }
  arch::RestoreIrqs(irqsWereEnabled);

  if (last) {
    Retire();
  }
  if (callback != nullptr) {
    callback(callbackData, this);
  }
}

// The order matters. The payload is written back while the planes still describe it, and the group
// is cleared before Return, because afterwards the buffer may have a new owner whose group would
// be overwritten.
void CBuffer::Retire() {
  if (writeBackPending_) {
    WriteBack();
  }
  if (groupId_ >= 0 && CAsyncBufferManager::instance != nullptr) {
    // The result is not used: a buffer that fails the check is reported there and still goes back
    // to its pool.
    CAsyncBufferManager::instance->CheckBufferGroup(this);
    GroupSet(kNoGroup, kNoGroup);
  }
  pool_->Return(this);
}

void CBuffer::Info(Outputter print) const {
  print = print != nullptr ? print : CLogger::Print;
  if (pool_ != nullptr) {
    print("BUFFER: child of %s\n", pool_->Name());
  } else {
    print("BUFFER: no parent\n");
  }
  print("  this = %p, debug level = %d\n", this, debugLevel_);
  print("  retain = %d\n", retainCount_);
  print("  cached = %s\n", TrueFalse(cached_));
  if (cached_) {
    print("  writeback = %s\n", TrueFalse(writeBackPending_));
    print("  invalidate = %s\n", TrueFalse(invalidatePending_));
  }
  print("  data blocks = %zu\n", planeCount_);
  for (size_t i = 0; i < planeCount_; ++i) {
    const sPlane& plane = planes_[i];
    print("    block[%zu] = %p, size =%u, stride = %u, payload = %u\n", i, plane.address,
          plane.size, plane.stride, plane.payload);
  }
}

// Takes a reference that the proxy's last Release gives back. With the proxy at 1, a Retain adds
// one to both buffers, and two Releases then return the viewed buffer to its count before SetRef.
// An earlier viewed buffer is not released here.
void CBufferProxy::SetRef(CBuffer* viewed) {
  viewed_ = viewed;
  viewed->Retain();
}

// An inactive proxy holds nothing of the buffer that it once viewed.

void CBufferProxy::Retain() {
  if (GetRetain() > 0) {
    viewed_->Retain();
  }
  CBuffer::Retain();
}

void CBufferProxy::Release() {
  // The viewed buffer goes first, while viewed_ is certain to be this owner's: the base Release
  // may return the proxy to its pool, where it can be handed out and set to another buffer.
  if (GetRetain() > 0) {
    viewed_->Release();
  }
  CBuffer::Release();
}

}  // namespace vrm
