// The shorthand in which the generation-12 flow writes its bind tables: one row binds one pin, or
// a run of pins, of a filter of the channel to entries of the channel's pipe or pool table, or
// clears them.
#pragma once

#include "irisk/flow/CImageFlowWexa.h"

namespace irisk::bind_rows {

using W = CImageFlowWexa;
using Pin = CImageFlow::ePin;
using Source = W::eBindSource;
using When = W::eBindWhen;
using Row = W::sBindRow;

constexpr Row In(W::eBindTarget target, uint8_t group, uint8_t pin, uint8_t filter, uint8_t entry,
                 When when = When::kAlways) {
  return {target, Pin::kInput, group, pin, 1, Source::kPipe, filter, entry, when};
}
constexpr Row Out(W::eBindTarget target, uint8_t group, uint8_t pin, uint8_t filter, uint8_t entry,
                  When when = When::kAlways) {
  return {target, Pin::kOutput, group, pin, 1, Source::kPipe, filter, entry, when};
}
constexpr Row Pool(W::eBindTarget target, uint8_t group, uint8_t pin, uint8_t filter, uint8_t entry,
                   When when = When::kAlways) {
  return {target, Pin::kPool, group, pin, 1, Source::kPool, filter, entry, when};
}
/// Pins `first` to `first + count - 1` to entries `entry` onwards.
constexpr Row Outs(W::eBindTarget target, uint8_t group, uint8_t first, uint8_t count,
                   uint8_t filter, uint8_t entry, When when = When::kAlways) {
  return {target, Pin::kOutput, group, first, count, Source::kPipe, filter, entry, when};
}
constexpr Row Pools(W::eBindTarget target, uint8_t group, uint8_t first, uint8_t count,
                    uint8_t filter, uint8_t entry, When when = When::kAlways) {
  return {target, Pin::kPool, group, first, count, Source::kPool, filter, entry, when};
}
/// Clears pins `first` to `first + count - 1`.
constexpr Row Clear(W::eBindTarget target, Pin pin, uint8_t group, uint8_t first, uint8_t count,
                    When when = When::kAlways) {
  return {target, pin, group, first, count, Source::kNone, 0, 0, when};
}

}  // namespace irisk::bind_rows
