// The rows of the capture core's immediate-command tables: each command with the least record that
// it needs and the handler that carries it out. The core's lookup refuses a record shorter than
// its row asks, with status 1, before any handler runs, so that a handler which takes the
// command's arguments always has them whole.

#pragma once

#include <cstdint>
#include <type_traits>

#include "irisk/bases/CCommandProxy.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/capture/CImageCaptureCore.h"

namespace irisk {

struct sImmediateRow {
  using Run = void (*)(CImageCaptureCore& core, uint64_t type, uint64_t length, uint8_t* record);
  uint64_t type;
  uint64_t minimumLength;  // 0: the handler judges the record itself, or reads none
  Run run;
};

/// The row of `Command`, whose handler takes one of three forms: its arguments, which the record
/// must then hold whole; nothing, for a command without any; or the record itself, with the
/// command's type and length, for a handler that answers a short record its own way.
template <typename Command, auto Handler>
constexpr sImmediateRow ImmediateRow() {
  using Arguments = typename Command::Arguments;
  using Handler_t = decltype(Handler);
  if constexpr (std::is_same_v<Handler_t, void (CImageCaptureCore::*)(Arguments&)>) {
    return {Command::code, sizeof(tChannelRecord<Command>),
            [](CImageCaptureCore& core, uint64_t, uint64_t, uint8_t* record) {
              (core.*Handler)(ArgumentsOf<Command>(record));
            }};
  } else if constexpr (std::is_same_v<Handler_t, void (CImageCaptureCore::*)()>) {
    return {Command::code, 0,
            [](CImageCaptureCore& core, uint64_t, uint64_t, uint8_t*) { (core.*Handler)(); }};
  } else {
    static_assert(
        std::is_same_v<Handler_t, void (CImageCaptureCore::*)(uint64_t, uint64_t, uint8_t*)>,
        "an immediate handler takes the arguments, nothing, or the record");
    return {Command::code, 0,
            [](CImageCaptureCore& core, uint64_t type, uint64_t length, uint8_t* record) {
              (core.*Handler)(type, length, record);
            }};
  }
}

/// The row of a command that keeps its one value in a field of the core.
template <typename Command, auto Field>
constexpr sImmediateRow KeepsValue() {
  return {Command::code, sizeof(tChannelRecord<Command>),
          [](CImageCaptureCore& core, uint64_t, uint64_t, uint8_t* record) {
            core.*Field = ArgumentsOf<Command>(record).value;
          }};
}

template <typename Record, typename Fill>
void CImageCaptureCore::SensorAnswer(Record* answer, Fill fill) {
  CImageSensor* sensor = Sensor();
  if (answer == nullptr) {
    Refuse(1);
  } else if (sensor != nullptr) {
    fill(*sensor, *answer);
  }
}

}  // namespace irisk
