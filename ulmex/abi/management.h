// Endpoint 0: the greeting, the list of endpoints, echoes and power messages.
//
//   image: hello            host: hello reply
//   image: endpoint map     host: endpoint map, naming those to start   (once per bitmap word)
//   image: power state on   host: AP power on   image: AP power on      (the services now run)
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "ulmex/abi/mailbox.h"
#include "ulmex/abi/power.h"

namespace ulmex::management {

enum class Type : uint8_t {
  kNone = 0,
  kHello = 1,  // from the host, it asks for the on state
  kHelloReply = 2,
  kEcho = 3,
  kEchoReply = 4,
  kEndpointControl = 5,
  kSetPower = 6,
  kPowerAcknowledge = 7,
  kEndpointMap = 8,
  kPowerHold = 10,  // a value of 0 takes a hold, any other drops one
  kApPower = 11,
  kIgnored = 15,
};

inline constexpr base::Field64 kValue{.shift = 0, .width = 32};

/// The lowest and the highest protocol version, 16 bits each.
inline constexpr uint32_t kVersions = 0x000C000C;
inline constexpr base::Field64 kHostWord{.shift = 16, .width = 32};
inline constexpr base::Field64 kHostValue{.shift = 32, .width = 20};

enum class EndpointCommand : uint32_t { kStop = 1, kStart = 2 };
inline constexpr base::Field64 kControlledEndpoint{.shift = 32, .width = 16};

inline constexpr uint32_t kEndpointsPerMapWord = 32;
inline constexpr base::Field64 kMapWordIndex{.shift = 32, .width = 6};
inline constexpr base::Field64 kMapIsLast{.shift = 51};

inline constexpr base::Field64 kPowerCode{.shift = 0, .width = 8};
inline constexpr base::Field64 kPowerKeepsBuffers{.shift = 9};

}  // namespace ulmex::management
