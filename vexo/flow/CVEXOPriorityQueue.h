// The clients of the encoder by index. A client's index is its place in the dense list of ids; it
// also names its place in the flow controller's wait list. Only the controller task touches it.
#pragma once

#include <cstdint>

#include "vexo/abi/commands.h"
#include "vexo/bases/CTrace.h"

namespace vexo {

class CVEXOPriorityQueue : public CTrace {
 public:
  CVEXOPriorityQueue();

  /// 0, also for an id that is there already; -1 when every place is taken.
  int RegisterClient(uint32_t id);
  bool IsClientRegistered(uint32_t id) const { return GetClientIndexFromID(id) >= 0; }
  /// -1 when the id is not registered.
  int GetClientIndexFromID(uint32_t id) const;
  uint32_t GetIDFromIndex(uint32_t index) const;
  uint32_t NumOfClients() const { return m_numberOfClients; }

 private:
  uint32_t m_client_ids[kMaxClients];
  uint32_t m_numberOfClients = 0;
};

}  // namespace vexo
