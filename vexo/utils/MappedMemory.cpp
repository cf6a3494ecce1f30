#include "vexo/utils/MappedMemory.h"

#include "base/bits.h"
#include "vrm/log/report.h"

namespace vexo {

MappedMemory::MappedMemory(uint64_t paddr, uint64_t size, bool cached)
    : m_paddr(paddr), m_size(size) {
  VRM_ASSERT(paddr != 0);
  VRM_ASSERT(size != 0);
  const uint64_t start = base::AlignDown(paddr, kPageSize);
  const uint64_t end = base::AlignUp(paddr + size, kPageSize);
  m_vaddr = static_cast<uint8_t*>(MapPages(start, end - start, cached)) + (paddr - start);
}

MappedMemory::~MappedMemory() { UnmapPages(); }

void* MappedMemory::HwToTarget(uint64_t paddr) const {
  VRM_ASSERT(m_vaddr);
  VRM_ASSERT(paddr >= m_paddr);
  VRM_ASSERT(paddr < m_paddr + m_size);
  return m_vaddr + (paddr - m_paddr);
}

}  // namespace vexo
