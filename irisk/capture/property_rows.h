// The rows of a capture filter's property table: each property's code and what a read or a write
// of it does, either a plain word, byte or switch of the filter named by its field, or a handler of
// the filter's own.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

namespace irisk {

template <typename Filter>
struct tPropertyRow {
  using Access = uint32_t (*)(Filter& filter, uint32_t code, uint32_t value, bool write);
  uint32_t code;
  Access access;

  /// A plain field: a read answers it, a write sets it.
  template <typename Field>
  static uint32_t WordAccess(Field& field, uint32_t value, bool write) {
    if (!write) {
      return static_cast<uint32_t>(field);
    }
    field = static_cast<Field>(value);
    return 0;
  }
  template <auto Field>
  static constexpr Access Word() {
    return [](Filter& filter, uint32_t, uint32_t value, bool write) {
      return WordAccess(filter.*Field, value, write);
    };
  }
  /// One entry of an array field.
  template <auto Array, size_t index>
  static constexpr Access WordOf() {
    return [](Filter& filter, uint32_t, uint32_t value, bool write) {
      return WordAccess((filter.*Array)[index], value, write);
    };
  }
  /// A handler that takes the value and whether it is written, and the property's code where it
  /// serves several.
  template <auto Handler>
  static constexpr Access Handled() {
    if constexpr (std::is_invocable_v<decltype(Handler), Filter&, uint32_t, bool>) {
      return [](Filter& filter, uint32_t, uint32_t value, bool write) {
        return (filter.*Handler)(value, write);
      };
    } else {
      return [](Filter& filter, uint32_t code, uint32_t value, bool write) {
        return (filter.*Handler)(code, value, write);
      };
    }
  }
};

/// The row of `code`, or null.
template <typename Filter, size_t count>
const tPropertyRow<Filter>* PropertyRowOf(const tPropertyRow<Filter> (&rows)[count],
                                          uint32_t code) {
  const auto* row = std::find_if(std::begin(rows), std::end(rows),
                                 [code](const tPropertyRow<Filter>& r) { return r.code == code; });
  return row != std::end(rows) ? row : nullptr;
}

}  // namespace irisk
