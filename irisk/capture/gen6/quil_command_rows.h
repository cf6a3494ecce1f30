// The rows of the front filter's command tables: each command with the least record that it needs
// and its handler. The lookup answers a record that does not hold the command's arguments with
// status -1 before any handler runs, so that a handler which takes them always has them whole.

#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "irisk/bases/CCommandProxy.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_args.h"

namespace irisk {

struct sQuilCommandRow {
  using Run = void (*)(CImageCaptureQuil& filter, void* record, int* status);
  uint64_t code;
  uint64_t minimumLength;  // 0: the command reads no arguments
  Run run;
};

/// The row of `Command`, whose handler takes its arguments and the status word, or nothing.
template <typename Command, auto Handler>
constexpr sQuilCommandRow QuilCommandRow() {
  using Arguments = typename Command::Arguments;
  if constexpr (std::is_same_v<decltype(Handler), void (CImageCaptureQuil::*)()>) {
    return {Command::code, 0, [](CImageCaptureQuil& filter, void*, int*) { (filter.*Handler)(); }};
  } else {
    static_assert(std::is_same_v<decltype(Handler), void (CImageCaptureQuil::*)(Arguments&, int*)>,
                  "a command handler takes the arguments and the status, or nothing");
    return {Command::code, quil::kArgsOffset + sizeof(Arguments),
            [](CImageCaptureQuil& filter, void* record, int* status) {
              (filter.*Handler)(static_cast<tChannelRecord<Command>*>(record)->args, status);
            }};
  }
}

/// Runs the row of `code`: false when `rows` have none.
template <size_t count>
bool QuilCommandRun(const sQuilCommandRow (&rows)[count], CImageCaptureQuil& filter, uint64_t code,
                    uint64_t length, void* record, int* status) {
  const auto* row = std::find_if(std::begin(rows), std::end(rows),
                                 [code](const sQuilCommandRow& r) { return r.code == code; });
  if (row == std::end(rows)) {
    return false;
  }
  if (row->minimumLength != 0 && (record == nullptr || length < row->minimumLength)) {
    *status = -1;
    return true;
  }
  row->run(filter, record, status);
  return true;
}

}  // namespace irisk
