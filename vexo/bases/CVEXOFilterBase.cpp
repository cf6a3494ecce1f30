/*
 * Builds a fixed-size message from an id and an optional payload and posts it on an output pipe.
 */
#include "vexo/bases/CVEXOFilterBase.h"

#include <cstdarg>
#include <cstring>

#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"
#include "vrm/pools/CTaskPool.h"

namespace vexo {

CVEXOFilterBase::CVEXOFilterBase(const char* name, CObject* parent, int priority, bool verbose,
                                 uint64_t inputs, uint64_t outputs)
    : CFilter(name, parent, priority, inputs, outputs, 0), CTrace(verbose) {}

int CVEXOFilterBase::SendNotification(uint32_t pin, uint32_t id, const void* data,
                                      uint32_t dataSize) {
  VRM_ASSERT_TEXT(Output(pin) != nullptr, "outputPipe[pin] != 0");
  // Zeroing the data first means that a payload of 8 bytes is followed by 136 zeros, not by old
  // stack contents.
  sNotificationMsg body{.id = id, .data = {}};
  if (data != nullptr) {
    VRM_ASSERT_TEXT(dataSize <= sizeof(body.data), "dataSize <= VRMMSG_DATA_SIZE");
    std::memcpy(body.data, data, dataSize);
  }
  const int rc = Deliver(pin, vrm::vrmMsg::Data(body), vrm::kNoWait);
  // Callers only ever see 0, because a failed delivery ends here.
  VRM_ASSERT(rc == 0);
  return 0;
}

void* CVEXOFilterBase::ThreadId() {
  return reinterpret_cast<void*>(vrm::CTaskPool::GetCurrentTaskID());
}

}  // namespace vexo
