#include "irisk/drivers/board/CMemoryDump.h"

#include <cstring>

#include "vrm/bsp/mmu.h"
#include "vrm/channel/CSharedMemory.h"

namespace irisk {
namespace {

constexpr uint32_t kTag = 0x4D454D44;  // "MEMD"

}  // namespace

CMemoryDump::CMemoryDump(const char* name, vrm::CObject* parent, uint64_t size)
    : CObject(name, parent) {
  const uint64_t line = vrm::vrmMMUGetCacheLineSize();
  length_ = (size + line - 1) / line * line;
  vrm::CSharedMemory* shared = vrm::CSharedMemory::instance;
  void* block = shared != nullptr ? shared->Malloc(length_, kTag, this, nullptr,
                                                   vrm::CSharedMemory::kCached, __FILE__, __LINE__)
                                  : nullptr;
  block_ = static_cast<uint32_t*>(block);
  if (block_ == nullptr) {
    length_ = 0;
    instance = nullptr;
    return;
  }
  std::memset(block_, 0, length_);
  instance = this;
}

CMemoryDump::~CMemoryDump() {
  if (instance == this) {
    instance = nullptr;
  }
  if (block_ != nullptr) {
    vrm::CSharedMemory::instance->Free(block_, kTag);
  }
}

void CMemoryDump::Info() const {
  CObject::Info();
  for (uint64_t offset = 0; offset + 16 <= length_; offset += 16) {
    const uint32_t* words = block_ + offset / 4;
    InfoPrint("  %08x : %08x %08x %08x %08x\n", static_cast<unsigned>(offset), words[0], words[1],
              words[2], words[3]);
  }
}

}  // namespace irisk
