#pragma once

#include <optional>
#include <set>
#include <span>
#include <vector>

#include "sim/host/ulmex/link.h"
#include "ulmex/abi/management.h"

namespace sim {

/// The host's side of endpoint 0. It answers every greeting by itself.
class Management {
 public:
  explicit Management(UlmexLink& link);

  /// Waits for the image to say that it is in the state.
  void WaitForPowerState(uint32_t state);
  /// Asks for a state, and waits for it. A sleeping image takes any message as the call to wake.
  void SetPower(uint32_t state);
  /// Reports the host's own state, and waits for the acknowledgement.
  void SetApPower(uint32_t state);
  void Hold(bool take);
  /// Returns the cookie that came back; the other fields go along as given and come back not.
  uint32_t Echo(uint32_t cookie, uint64_t fields = 0);
  void ControlEndpoint(uint32_t endpoint, ulmex::management::EndpointCommand command);
  /// For an image that never greets, having no power thread to carry it on: starts the endpoints
  /// that its route table holds, one control word each, and takes them as known.
  void StartUngreeted(std::span<const uint32_t> endpoints);
  void Send(ulmex::management::Type type, uint64_t fields = 0);

  /// After a cold start the image knows nothing of either side's state.
  void Forget();

  unsigned greetings() const { return greetings_; }
  const std::set<uint32_t>& endpoints() const { return endpoints_; }
  uint32_t power_state() const { return power_state_; }
  uint32_t ap_state() const { return ap_state_; }
  /// Every state that the image has acknowledged, in order.
  const std::vector<uint32_t>& power_history() const { return power_history_; }

  // How the next greeting is answered.
  uint32_t versions = ulmex::management::kVersions;
  uint32_t host_value = 0;
  std::set<uint32_t> endpoints_left_stopped;

 private:
  void Handle(uint64_t word);
  void StartEndpoints(uint64_t word);

  UlmexLink& link_;
  unsigned greetings_ = 0;
  std::set<uint32_t> endpoints_;
  uint32_t power_state_ = ULX_POWER_INVALID;
  uint32_t ap_state_ = ULX_POWER_OFF;
  std::vector<uint32_t> power_history_;
  std::optional<uint32_t> echo_;
};

}  // namespace sim
