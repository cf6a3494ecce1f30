#pragma once

#include <fmt/core.h>

#include <stdexcept>

namespace sim {

/// Ends a run: bad input, a missed deadline, or firmware that did what the hardware forbids.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Models and host drivers may call this anywhere. If a core is running, the error gains the
/// image's name, its program counter and its last log lines.
template <typename... Arguments>
[[noreturn]] void Fail(fmt::format_string<Arguments...> format, Arguments&&... arguments) {
  throw Error(fmt::format(format, std::forward<Arguments>(arguments)...));
}

}  // namespace sim
