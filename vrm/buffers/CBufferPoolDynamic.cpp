#include "vrm/buffers/CBufferPoolDynamic.h"

#include <algorithm>

#include "base/address.h"
#include "vrm/buffers/CBufferPoolDynamicManager.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/pools/CScopedLock.h"

namespace vrm {

CBufferPoolDynamic::CBufferPoolDynamic(const char* name, CObject* parent,
                                       CBufferPoolDynamicManager* manager, bool cached,
                                       uint64_t poolId, uint64_t capacity, sOptions options,
                                       uint64_t planes, const uint64_t sizes[],
                                       const uint64_t alignments[], const uint64_t strides[])
    : CBufferPool(name, parent, cached, capacity, planes, sizes, alignments, strides),
      manager_(manager),
      options_(options),
      toBeWired_(CMMU::instance->IfDMASanityCheckEnabled() ||
                 (!options.noWiring && CMMU::instance->IsWiringEnabled())),
      listeners_(options.asynchronous ? new sListeners() : nullptr) {
  poolIndex_ = static_cast<int64_t>(poolId);
  BuffersCreate();
  Attach();
}

CBufferPoolDynamic::~CBufferPoolDynamic() {
  Detach();
  // What the host lent and nobody took goes back to it, not into the pool again.
  closing_ = true;
  while (CBuffer* buffer = Get(kNoWait)) {
    buffer->Release();
  }
  SparesAwait();
  while (returning_ != 0) {
    os::TaskDelay(1);
  }
}

void CBufferPoolDynamic::Attach() { manager_->Attach(poolIndex_, this); }
void CBufferPoolDynamic::Detach() { manager_->Detach(poolIndex_); }

bool CBufferPoolDynamic::Add(uint64_t tag, uint64_t blocks, const sHostPlanes& planes) {
  if (blocks != planeCount_) {
    VRM_ERROR("poolId 0x%zx, bundledBlocks %zu != blocks %d", poolIndex_, planeCount_,
              static_cast<int>(blocks));
  }
  return Add(tag, planes);
}

bool CBufferPoolDynamic::Add(uint64_t tag, const sHostPlanes& planes) {
  if (linksOnly_) {
    VRM_ERROR("poolId 0x%zx links its own buffers only, buffer 0x%zx not taken", poolIndex_, tag);
    return false;
  }
  // The pool's users fill its buffers to the pool's size: a plane that the host says is shorter
  // would have them write past what it lent.
  for (uint64_t i = 0; i < planeCount_; ++i) {
    // A plane with no address is no memory at all: its users would write through a null pointer.
    // It is what a slot or a descriptor with fewer planes than the pool leaves behind.
    if (planes.address[i] == 0 && sizes_[i] != 0) {
      VRM_ERROR("poolId 0x%zx, buffer 0x%zx plane %zu has no address: not taken", poolIndex_, tag,
                i);
      return false;
    }
    if (planes.length[i] != 0 && planes.length[i] < sizes_[i]) {
      VRM_ERROR("poolId 0x%zx, buffer 0x%zx plane %zu of %zu bytes, the pool's are %zu: not taken",
                poolIndex_, tag, i, planes.length[i], sizes_[i]);
      return false;
    }
  }
  CBuffer* buffer = nullptr;
  if (!spare_.Get(&buffer, kNoWait)) {
    VRM_ERROR("poolId 0x%zx is full, buffer 0x%zx not taken", poolIndex_, tag);
    return false;
  }
  void* addresses[kMaxPlanes];
  for (uint64_t i = 0; i < planeCount_; ++i) {
    uint64_t address = planes.address[i];
    if (toBeWired_) {
      address = CMMU::instance->WireSharedVerbose(address, sizes_[i], poolIndex_, IsCached(), 0, 0,
                                                  false);
    }
    addresses[i] = address != 0 ? base::ToPointer(address) : nullptr;
  }
  BufferAssign(buffer, tag, addresses);
  buffer->PayloadSet(0);
  ++received_;
  Enqueue(buffer);
  if (listeners_ != nullptr) {
    ArrivalAnnounce();
  }
  return true;
}

void CBufferPoolDynamic::ArrivalAnnounce() {
  CScopedLock lock(listeners_->lock);
  if (listeners_->count == 0) {
    VRM_ERROR("callbackList is empty!!!\n");
    return;
  }
  CBuffer* buffer = Get(kForever);
  for (const sListener& listener : std::span(listeners_->list, listeners_->count)) {
    listener.callback(listener.client, buffer);
  }
  buffer->Release();
}

int CBufferPoolDynamic::CallbackRegister(ArrivalCallback callback, void* client) {
  if (listeners_ == nullptr) {
    return -1;
  }
  CScopedLock lock(listeners_->lock);
  if (listeners_->count == std::size(listeners_->list)) {
    return -1;
  }
  listeners_->list[listeners_->count++] = {callback, client};
  return 0;
}

void CBufferPoolDynamic::CallbackUnregister(ArrivalCallback callback, void* client) {
  if (listeners_ != nullptr) {
    CScopedLock lock(listeners_->lock);
    sListener* list = listeners_->list;
    listeners_->count =
        std::remove(list, list + listeners_->count, sListener{callback, client}) - list;
  }
}

CBuffer* CBufferPoolDynamic::BufferLink(uint64_t tag, uint64_t planes, void* const addresses[],
                                        const uint64_t sizes[], const uint64_t strides[],
                                        const uint64_t payloads[]) {
  CBuffer* buffer = nullptr;
  if (!spare_.Get(&buffer, kNoWait)) {
    return nullptr;
  }
  // Wired on the same terms as Return unwires, or a pool without wiring would leave it mapped.
  for (uint64_t i = 0; i < planes && toBeWired_; ++i) {
    CMMU::instance->WireSharedVerbose(base::ToAddress(addresses[i]) & ~kSharedAliasBit, sizes[i],
                                      poolIndex_, IsCached(), 0, 0, false);
  }
  buffer->Link(tag, planes, addresses, sizes, strides, payloads);
  return buffer;
}

void CBufferPoolDynamic::Return(CBuffer* buffer) {
  const CReturnNotice notice(*this);
  const uint64_t tag = TagGet(buffer);
  const uint64_t planeCount = buffer->PlaneCount();
  sHostPlanes planes{};
  bool empty = true;
  for (uint64_t i = 0; i < planeCount; ++i) {
    planes.address[i] = base::ToAddress(buffer->Data(i)) & ~kSharedAliasBit;
    empty &= buffer->Payload(i) == 0;
    if (toBeWired_) {
      CMMU::instance->UnwireShared(planes.address[i],
                                   options_.perBufferLengths ? buffer->Size(i) : sizes_[i], 0, 0);
    }
  }
  IPCSyncEntrySet(buffer, nullptr);

  ++returning_;
  spare_.Put(buffer);  // first, because recycling needs a spare
  returned_ += !manager_->Return(this, tag, planeCount, planes, empty);
  --returning_;
}

void CBufferPoolDynamic::Info() const {
  CBufferPool::Info();
  InfoPrint("  Dynamic manager = %p, [%s], id = %d\n", manager_, manager_->Name(),
            static_cast<int>(poolIndex_));
  InfoPrint("  To be wired flag = %s\n", YesNo(toBeWired_));
  InfoPrint("  To be synced flag = %s\n", YesNo(options_.synced));
  InfoPrint("  received = %zu\n", received_);
  InfoPrint("  returned = %zu (not necessarily all delivered yet)\n", returned_);
  InfoPrint("  available = %d\n", static_cast<int>(free_.Count()));
  UsageInfo(Capacity() - spare_.Count() - free_.Count(), lowWaterMark_);
}

}  // namespace vrm
