// lumo's fuzz target: random messages from its host and its peers, each request among them waited
// for and its answer read, with good requests between them (lumo_fuzz.cpp says which).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/fuzz/runner.h"
#include "sim/host/lumo/lumo_host.h"

namespace sim::cli {

struct LumoFuzzOptions {
  /// Sees each answer to a random request before it is judged; true throws the answer away unread,
  /// as though lumo had never sent it. For tests, which plant faults with it.
  std::function<bool(const LumoHost::Record&)> lose;
  /// Sees each loopback answer that the baseband takes from lumo before the fuzzer reads it, and
  /// may change its payload; returns how many times the fuzzer reads it: 1 as it came, 0 throws
  /// it away unread, 2 reads it twice.
  std::function<unsigned(std::vector<uint8_t>& payload)> loopback_copies;
  /// Sees each random message once it has gone; true has the host follow it with KalpApp's user
  /// panic, a stop that lumo gives as the answer to no random message. For tests.
  std::function<bool(const fuzz::Message&)> panic_after;
  /// Sees each buffer that lumo has taken from an endpoint's command queue, by the endpoint; true
  /// has the host miss it, as though lumo had kept the buffer. For tests.
  std::function<bool(uint32_t endpoint)> keeps;
  /// One of lumo's functions, by name, that returns nothing and runs on a thread: each of its calls
  /// ends by taking a heap block that nothing gives back. For tests.
  std::string leak_in;
};

std::unique_ptr<fuzz::Target> MakeLumoFuzz(Chip& chip, LumoFuzzOptions options = {});

}  // namespace sim::cli
