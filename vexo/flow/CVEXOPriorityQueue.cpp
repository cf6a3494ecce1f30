#include "vexo/flow/CVEXOPriorityQueue.h"

#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace vexo {

CVEXOPriorityQueue::CVEXOPriorityQueue() : m_client_ids{} {}

int CVEXOPriorityQueue::RegisterClient(uint32_t id) {
  if (IsClientRegistered(id)) {
    vrm::CLogger::Print("Warning : Client %d already registered\n", id);
    return 0;
  }
  if (m_numberOfClients == kMaxClients) {
    vrm::CLogger::Print("No more space for new client:%d\n", id);
    return -1;
  }
  VRM_ASSERT(m_client_ids[m_numberOfClients] == 0);
  m_client_ids[m_numberOfClients++] = id;
  return 0;
}

int CVEXOPriorityQueue::GetClientIndexFromID(uint32_t id) const {
  for (uint32_t index = 0; index < m_numberOfClients; ++index) {
    if (m_client_ids[index] == id) {
      return static_cast<int>(index);
    }
  }
  Print("Client not found: %d\n", id);
  return -1;
}

uint32_t CVEXOPriorityQueue::GetIDFromIndex(uint32_t index) const {
  VRM_ASSERT(index < kMaxClients);
  return m_client_ids[index];
}

}  // namespace vexo
