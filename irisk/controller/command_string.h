// The name of a command id for a log line.
#pragma once

#include <cstdint>

namespace vrm {
class CObject;
}

namespace irisk {

/// The id's name. An id outside the list is an error of `reporter`, at its debug level, and is
/// named "UNKNOWN ID". Not for an interrupt handler, which cannot log.
const char* CommandString(const vrm::CObject& reporter, uint32_t id);

}  // namespace irisk
