// Properties and commands as rows, so that the size of every input is checked in one place.
#pragma once

#include <cstdint>
#include <optional>

#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/log.h"

namespace lumo {

/// A property write or a command.
struct Request {
  uint32_t id;
  Bytes input;
  KalpClient client = {};   // writes only
  Reply* output = nullptr;  // commands only

  uint32_t word(size_t index = 0) const { return input.as<uint32_t>(index * sizeof(uint32_t)); }
  bool flag() const { return word() != 0; }
};

struct SizeRange {
  size_t least;
  size_t most = SIZE_MAX;
};

inline constexpr SizeRange kAnySize{0};
template <typename T>
inline constexpr SizeRange kAtLeast{sizeof(T)};
template <typename T>
inline constexpr SizeRange kExactly{sizeof(T), sizeof(T)};
inline constexpr SizeRange kWord = kAtLeast<uint32_t>;
inline constexpr SizeRange kByte = kAtLeast<uint8_t>;

template <typename Owner>
struct RequestRow {
  uint32_t id;
  SizeRange size;
  KalpStatus (Owner::*handler)(const Request&);
};

/// The handler's answer, KALP_ST_BAD_ARGUMENT for a wrong size, or nothing without a row.
template <typename Owner, size_t kRows>
std::optional<KalpStatus> RouteRequest(const RequestRow<Owner> (&table)[kRows], Owner& owner,
                                       const Request& request) {
  for (const RequestRow<Owner>& row : table) {
    if (row.id == request.id) {
      const size_t size = request.input.size();
      KALP_CHECK(size >= row.size.least && size <= row.size.most, KALP_ST_BAD_ARGUMENT);
      return (owner.*row.handler)(request);
    }
  }
  return std::nullopt;
}

}  // namespace lumo
