// What the framework promises on every kernel, as cases that run natively and in test images.
//
// A case runs in a task of kCasePriority, in an environment with fake channels, and leaves nothing
// behind.

#pragma once

#include <span>

namespace vrm::contract {

inline constexpr int kUrgentPriority = 40;
inline constexpr int kCasePriority = 64;
inline constexpr int kLazyPriority = 80;

struct sCase {
  const char* name;
  void (*run)();
};

std::span<const sCase> KernelCases();
std::span<const sCase> IOObjectCases();
std::span<const sCase> HostCases();
std::span<const sCase> MemoryCases();

/// Runs the case in its task, waits for it and checks that the pools are as they were.
void Run(const sCase& contractCase);

/// Defined by whoever runs the cases.
[[noreturn]] void Fail(const char* file, int line, const char* condition);

}  // namespace vrm::contract
