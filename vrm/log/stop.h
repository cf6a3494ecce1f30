#pragma once

#include <cstdint>

namespace vrm {

/// The end of a failed assertion, once it has been logged. An image spins; a native program prints
/// the assertion on the standard error and aborts.
[[noreturn]] void StopAfterAssertion(const char* tag, const char* file, uint64_t line,
                                     const char* text);

}  // namespace vrm
