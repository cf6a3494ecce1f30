#include "sim/host/ulmex/management.h"

#include <algorithm>

namespace sim {

using namespace ulmex::management;
using ulmex::kPowerCodes;
using ulmex::PowerCode;

namespace {

uint64_t CodeOf(uint32_t state) {
  const auto* row = std::ranges::find(kPowerCodes, state, &PowerCode::state);
  if (row == std::end(kPowerCodes)) {
    Fail("power state {} has no code", state);
  }
  return row->code;
}

uint32_t StateOf(uint64_t word) {
  const auto* row = std::ranges::find(kPowerCodes, kValue.Get(word), &PowerCode::code);
  return row != std::end(kPowerCodes) ? row->state : ULX_POWER_INVALID;
}

}  // namespace

Management::Management(UlmexLink& link) : link_(link) {
  link.Attach(ULX_EP_MANAGEMENT, [this](uint64_t word) { Handle(word); });
}

void Management::Send(Type type, uint64_t fields) {
  link_.Send(ULX_EP_MANAGEMENT, ulmex::kMessageType(type) | fields);
}

void Management::Handle(uint64_t word) {
  switch (static_cast<Type>(ulmex::kMessageType.Get(word))) {
    case Type::kHello:
      if (kValue.Get(word) != kVersions) {
        Fail("{} speaks the protocol versions {:#x}", link_.core().name(), kValue.Get(word));
      }
      ++greetings_;
      endpoints_.clear();
      Send(Type::kHelloReply, versions | kHostValue(host_value));
      break;
    case Type::kEndpointMap:
      StartEndpoints(word);
      break;
    case Type::kEchoReply:
      echo_ = kValue.Get(word);
      break;
    case Type::kPowerAcknowledge:
      power_state_ = StateOf(word);
      power_history_.push_back(power_state_);
      break;
    case Type::kApPower:
      ap_state_ = StateOf(word);
      break;
    default:
      Fail("{} sent the management message {:#x}", link_.core().name(), word);
  }
}

void Management::StartEndpoints(uint64_t word) {
  uint32_t to_start = 0;
  for (uint32_t bit = 0; bit < kEndpointsPerMapWord; ++bit) {
    const uint32_t endpoint = kMapWordIndex.Get(word) * kEndpointsPerMapWord + bit;
    if ((word & base::Bit(bit)) != 0) {
      endpoints_.insert(endpoint);
      to_start |= endpoints_left_stopped.contains(endpoint) ? 0 : base::Bit(bit);
    }
  }
  Send(Type::kEndpointMap, (word & (kMapWordIndex.Mask() | kMapIsLast.Mask())) | to_start);
}

void Management::WaitForPowerState(uint32_t state) {
  link_.RunUntil(fmt::format("power state {}", state), [&] { return power_state_ == state; });
}

void Management::SetPower(uint32_t state) {
  Send(Type::kSetPower, CodeOf(state));
  WaitForPowerState(state);
}

void Management::SetApPower(uint32_t state) {
  Send(Type::kApPower, CodeOf(state));
  link_.RunUntil("the AP's state to be acknowledged", [&] { return ap_state_ == state; });
}

void Management::Hold(bool take) { Send(Type::kPowerHold, take ? 0 : 1); }

uint32_t Management::Echo(uint32_t cookie, uint64_t fields) {
  echo_.reset();
  Send(Type::kEcho, (fields & ~kValue.Mask()) | cookie);
  link_.RunUntil("the echo", [this] { return echo_.has_value(); });
  return *echo_;
}

void Management::ControlEndpoint(uint32_t endpoint, EndpointCommand command) {
  Send(Type::kEndpointControl, kControlledEndpoint(endpoint) | kValue(command));
}

void Management::StartUngreeted(std::span<const uint32_t> endpoints) {
  for (const uint32_t endpoint : endpoints) {
    ControlEndpoint(endpoint, EndpointCommand::kStart);
    endpoints_.insert(endpoint);
  }
}

void Management::Forget() {
  power_state_ = ULX_POWER_INVALID;
  ap_state_ = ULX_POWER_OFF;
  endpoints_.clear();
}

}  // namespace sim
