#include "vrm/channel/CSharedMemory.h"

#include <array>
#include <limits>

#include "base/address.h"
#include "base/bits.h"
#include "vrm/abi/shared_memory.h"
#include "vrm/bsp/mmu.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/pools/CScopedLock.h"

namespace vrm {
namespace {

/// Callers may hold a block by its cached alias.
uint64_t HostAddress(const void* pointer) { return base::ToAddress(pointer) & ~kSharedAliasBit; }

/// -1 for a character that has no code.
int CharacterCode(uint8_t character) {
  const int lowerCase = character | ('a' - 'A');
  if (lowerCase >= 'a' && lowerCase <= 'z') {
    return lowerCase - 'a' + 1;
  }
  return character == '0' ? 0 : -1;
}

}  // namespace

uint64_t BSP_SHARED_CACHED_VIRTUAL_VP(uint64_t address) {
  return IsDiagsImage() ? address & ~kSharedAliasBit : address | kSharedAliasBit;
}

CSharedMemory::CSharedMemory(const char* name, CObject* parent, CChannelManager* manager,
                             uint64_t index, uint64_t /*simulatedPhysicalBase*/)
    : CObject(name, parent),
      manager_(manager),
      ring_(manager->RegisterByIndex(index, Signal, reply_.AsArgument(), reply_)) {
  VRM_ASSERT(ring_ != nullptr);
  instance = this;
}

CSharedMemory::~CSharedMemory() {
  instance = nullptr;
  manager_->Unregister(ring_);
}

void* CSharedMemory::Malloc(size_t size, uint32_t tag, const CObject* /*owner*/, uint32_t* answer,
                            uint32_t cacheMode, const char* /*file*/, int /*line*/) {
  uint32_t tagWord = 0;
  if (cacheMode < std::size(encode_handler)) {
    encode_handler[cacheMode](tag, &tagWord, cacheMode);
  }
  sSlot slot{};
  void* block = Allocate(size, tagWord, cacheMode != kUncached, eWait::kSleep, &slot);
  if (block != nullptr && answer != nullptr) {
    *answer = slot.argument2;
  }
  return block;
}

void* CSharedMemory::MallocSynchronous(size_t size, uint32_t tagWord, uint64_t* hostAddress) {
  sSlot slot{};
  void* block = Allocate(size, tagWord, true, eWait::kPoll, &slot);
  if (hostAddress != nullptr) {
    *hostAddress = slot.address;
  }
  return block;
}

void* CSharedMemory::Remap(uint32_t handle, size_t* size, const CObject* /*owner*/,
                           const char* /*file*/, int /*line*/) {
  CScopedLock lock(lock_);
  const sSlot answer = Exchange({.argument2 = handle}, eWait::kSleep);
  if (size != nullptr) {
    *size = answer.argument1;
  }
  return Map(answer.address, base::AlignUp<uint64_t>(answer.argument1, CMMU::wiringPageSize), true);
}

void CSharedMemory::Free(const void* block, uint32_t /*tag*/) {
  Release(HostAddress(block), eWait::kSleep);
}

void CSharedMemory::FreeSynchronous(const void* block) {
  Release(HostAddress(block), eWait::kPoll);
}

void CSharedMemory::UnRemap(const void* address, uint32_t /*handle*/) {
  uint64_t start = HostAddress(address);
  if (start != 0 && CMMU::instance->BaseRegionLength(start) == 0) {
    uint64_t length = 0;
    CMMU::instance->IfWired(HostAddress(address), 1, &start, &length);
  }
  Release(start, eWait::kSleep);
}

void* CSharedMemory::Allocate(size_t size, uint32_t tagWord, bool cached, eWait wait,
                              sSlot* answer) {
  // A size of 0 in the slot would ask for a remap.
  if (size == 0 || size > std::numeric_limits<uint32_t>::max() - CMMU::wiringPageMask) {
    return nullptr;
  }
  const uint32_t rounded = base::AlignUp<uint64_t>(size, CMMU::wiringPageSize);
  CScopedLock lock(lock_);
  *answer = Exchange({.argument1 = rounded, .argument2 = tagWord}, wait);
  return Map(answer->address, rounded, cached);
}

void* CSharedMemory::Map(uint64_t address, uint64_t size, bool cached) {
  if (address == 0) {
    return nullptr;
  }
  ++totalAllocations_;
  ++outstandingAllocations_;
  return base::ToPointer(CMMU::instance->WireSharedVerbose(address, size, CMMU::kNoPool, cached,
                                                           CMMULogger::kIndependent, 0, false));
}

void CSharedMemory::Release(uint64_t address, eWait wait) {
  if (address == 0) {
    return;
  }
  CScopedLock lock(lock_);
  CMMU::instance->UnwireShared(address, CMMU::instance->BaseRegionLength(address),
                               CMMULogger::kIndependent, 0);
  Exchange({.address = address}, wait);
  --outstandingAllocations_;
}

CSharedMemory::sSlot CSharedMemory::Exchange(const sSlot& request, eWait wait) {
  reply_.Clear();
  const int sent = IOProcessorChannelSend(ring_, base::ToPointer(request.address),
                                          request.argument1, request.argument2);
  VRM_ASSERT(sent == 0);  // one request at a time cannot fill the ring

  sSlot answer{};
  void* address = nullptr;
  do {
    if (wait == eWait::kSleep) {
      reply_.Wait();
    }
  } while (IOProcessorChannelReceive(ring_, &address, &answer.argument1, &answer.argument2) != 0);
  answer.address = base::ToAddress(address);
  return answer;
}

int CSharedMemory::EncodeLegacy(uint32_t tag, uint32_t* word, uint32_t cacheMode) {
  if (word == nullptr) {
    return -1;
  }
  *word = cacheMode == kCached ? shared_tag::kPacked.Set(tag, false) : tag;
  return cacheMode == kCached ? 0 : -1;
}

int CSharedMemory::Encode5bPacking(uint32_t tag, uint32_t* word, uint32_t cacheMode) {
  using namespace shared_tag;
  if (word == nullptr) {
    return -1;
  }
  *word = tag;
  if (cacheMode >= kCacheMode.Max()) {
    return -1;
  }
  uint32_t characters = 0;
  for (unsigned shift = 0; tag != 0; tag >>= 8, shift += kBitsPerCharacter) {
    const int code = CharacterCode(static_cast<uint8_t>(tag));
    if (code < 0) {
      return -1;
    }
    characters |= code << shift;
  }
  *word = kPacked(true) | kCacheMode(cacheMode) | kCharacters(characters);
  return 0;
}

void CSharedMemory::Info() const {
  CObject::Info();
  InfoPrint("  Total number of successful allocations = %zu\n", totalAllocations_);
  InfoPrint("  Number of outstanding allocations = %zu\n", outstandingAllocations_);
}

}  // namespace vrm
