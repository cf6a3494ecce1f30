#include "vrm/hw/CInterruptBuffer.h"

#include "arch/cpu.h"

namespace vrm {
namespace {

constexpr uint32_t kOverflow = 1;

}  // namespace

CInterruptBuffer::CInterruptBuffer(const char* name, CObject* parent, uint32_t count)
    : CObject(name, parent), nodes_(size_t{count} + 1) {}

bool CInterruptBuffer::Write(const sInterruptBufferNode& node) {
  ++writeCount_;
  const uint32_t next = (writeIndex_ + 1) % nodes_.size();
  if (next == readIndex_) {
    errorCode_ = kOverflow;
    return false;
  }
  nodes_[writeIndex_] = node;
  arch::DataMemoryBarrier();
  writeIndex_ = next;
  return true;
}

bool CInterruptBuffer::Read(sInterruptBufferNode* node) {
  if (Empty()) {
    return false;
  }
  arch::DataMemoryBarrier();
  *node = nodes_[readIndex_];
  ++readCount_;
  arch::DataMemoryBarrier();
  readIndex_ = (readIndex_ + 1) % nodes_.size();
  return true;
}

void CInterruptBuffer::Info() const {
  CObject::Info();
  InfoPrint("  Depth(%zu) NodeBuf(0x%08x) wr(%u) rd(%u) rdCnt(%u) wrCnt(%u) errCode(0x%x) \n",
            nodes_.size(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(nodes_.data())),
            writeIndex_, readIndex_, readCount_, writeCount_, errorCode_);
}

}  // namespace vrm
