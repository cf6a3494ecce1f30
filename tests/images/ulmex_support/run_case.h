// The `main` of a test image on Ulmex.
#pragma once

#include <cstdint>
#include <span>

namespace ulmex_support {

inline constexpr unsigned kMainPriority = 30;

struct CaseRow {
  uint32_t id;
  void (*run)();
};

void MapTestPort();

/// Brings the kernel up as a product image does, power thread included, and runs the case that the
/// test has chosen as the thread "main".
[[noreturn]] void RunCase(std::span<const CaseRow> cases);

}  // namespace ulmex_support
