/*
 * Keeps, for each client position, whether that client has registered and which state it wants,
 * and reduces these wishes to one state. Ids are turned into positions through the vector given to
 * setClients(), so until that is set the id lookups fail with KALP_ST_BAD_STATE. Registering and
 * updating may come in either order: a wish is stored at once but counts only when its entry is
 * registered.
 */
#include "lumo/audio/client_info.h"

#include <algorithm>

#include "lumo/audio/audio_states.h"
#include "lumo/audio/node_base.h"

namespace lumo {

OrvakLumoAudioClientInfo::OrvakLumoAudioClientInfo() {
  for (Entry& entry : entries_) {
    // A client that registers without ever updating therefore counts as asking for kReady.
    entry = {0, AudioNodeStates::kReady};
  }
}

KalpStatus OrvakLumoAudioClientInfo::indexOf(uint32_t id, uint32_t& index) const {
  if (clients_ == nullptr) {
    return KALP_ST_BAD_STATE;
  }
  OrvakLumoAudioNodeBase* node = nullptr;
  if (const KalpStatus status = clients_->find(id, node, &index); status != KALP_ST_OK) {
    return status;
  }
  // The vector may hold more clients than there are entries: one found at index 4 is reported as
  // not found, which keeps the callers inside entries_.
  return index < kEntries ? KALP_ST_OK : KALP_ST_NOT_FOUND;
}

KalpStatus OrvakLumoAudioClientInfo::RegisterClientManager(uint32_t id) {
  uint32_t index = 0;
  if (const KalpStatus status = indexOf(id, index); status != KALP_ST_OK) {
    return status;
  }
  entries_[index].registered = 1;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioClientInfo::findClientInfoByIdentifier(uint32_t id, Entry& entry) const {
  uint32_t index = 0;
  if (const KalpStatus status = indexOf(id, index); status != KALP_ST_OK) {
    return status;
  }
  entry = entries_[index];
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioClientInfo::UpdateRequestedState(uint32_t id, uint32_t state) {
  if (AudioNodeStates::Ordinal(state) < 0) {
    return KALP_ST_BAD_ARGUMENT;
  }
  uint32_t index = 0;
  if (const KalpStatus status = indexOf(id, index); status != KALP_ST_OK) {
    return status;
  }
  entries_[index].requestedState = state;
  return KALP_ST_OK;
}

uint32_t OrvakLumoAudioClientInfo::GetMaxRequestedState() const {
  uint32_t highest = AudioNodeStates::kError;
  // Starting at -1 lets even a state of ordinal 0 win over the error default.
  int highestOrdinal = -1;
  for (const Entry& entry : entries_) {
    if (entry.registered != 0 && AudioNodeStates::Ordinal(entry.requestedState) > highestOrdinal) {
      highest = entry.requestedState;
      highestOrdinal = AudioNodeStates::Ordinal(entry.requestedState);
    }
  }
  return highest;
}

KalpStatus OrvakLumoAudioClientInfo::toSelector32Vec(void* out, size_t& size) const {
  uint32_t states[kEntries];
  const uint32_t count = clients_ == nullptr ? 0 : std::min(clients_->count(), kEntries);
  for (uint32_t i = 0; i < count; ++i) {
    // Unregistered clients keep their place as 'na  ', so positions in the output match the client
    // vector.
    states[i] = entries_[i].registered != 0 ? entries_[i].requestedState : base::FourCc("na  ");
  }
  return WriteSelector32Vec(states, count, out, size);
}

}  // namespace lumo
