// Which state each client manager (chain) asks of a node. The entries follow the order of the
// controller's client-manager vector; a node takes the highest state that a registered one asks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumo/abi/status.h"

namespace lumo {

class NodeVector;

class OrvakLumoAudioClientInfo {
 public:
  static constexpr uint32_t kEntries = 4;

  struct Entry {
    uint8_t registered;
    uint32_t requestedState;
  };

  OrvakLumoAudioClientInfo();

  void setClients(const NodeVector* clients) { clients_ = clients; }
  const NodeVector* clients() const { return clients_; }

  KalpStatus RegisterClientManager(uint32_t id);
  KalpStatus findClientInfoByIdentifier(uint32_t id, Entry& entry) const;
  KalpStatus UpdateRequestedState(uint32_t id, uint32_t state);
  /// 'err ' when no entry is registered.
  uint32_t GetMaxRequestedState() const;
  KalpStatus toSelector32Vec(void* out, size_t& size) const;

 private:
  KalpStatus indexOf(uint32_t id, uint32_t& index) const;

  const NodeVector* clients_ = nullptr;
  Entry entries_[kEntries];
};

}  // namespace lumo
