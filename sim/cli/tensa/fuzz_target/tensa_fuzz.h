// tensa's fuzz target: random commands from its host, slots, doorbells and kernel words, and the
// program server's requests from irisk's end of the media bus, each answer waited for
// (tensa_fuzz.cpp says which), and tensa's heap, kernel pools and the records lent to it judged at
// its quiet points.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim/core/chip.h"
#include "sim/fuzz/runner.h"
#include "tensa/abi/server.h"

namespace sim::cli {

struct TensaFuzzOptions {
  /// Sees each reply that irisk's end of the media bus takes for a random request; true sends it
  /// in once more, as though tensa had answered twice. For tests, which plant faults with it.
  std::function<bool(const tensa::sTensaSubPacket&)> repeat;
  /// Sees the id of each message that tensa sends on "IO_T2H", and says how many times the host
  /// takes it in: 1 as it came, 0 throws it away unread, 2 takes it twice. Each is answered once.
  std::function<unsigned(uint16_t id)> t2h_copies;
  /// Sees each random message once it has gone; true has the host follow it with a request on
  /// "DEBUG" whose record lies in page 0, which nothing maps: a stop that tensa gives as the answer
  /// to no random message. For tests.
  std::function<bool(const fuzz::Message&)> stop_after;
  /// Sees each record that tensa gives back with its answer, by its channel and, on "IO", its
  /// command's id; true has the host miss the return, as though tensa had kept the record. For
  /// tests.
  std::function<bool(std::string_view channel, uint16_t id)> keeps;
  /// Sees each random message once it has gone; true has the host follow it with a request for
  /// the kernel's statistics on "DEBUG", whose one heap block tensa then forgets to give back. For
  /// tests.
  std::function<bool(const fuzz::Message&)> leak_after;
  /// Sees each reply that irisk's end of the media bus takes for a random request; a line returned
  /// is put in tensa's log, as though tensa had logged it, and the reply is thrown away unread, so
  /// that the request goes unanswered beside that line. For tests.
  std::function<std::optional<std::string>(const tensa::sTensaSubPacket&)> drop;
};

std::unique_ptr<fuzz::Target> MakeTensaFuzz(Chip& chip, TensaFuzzOptions options = {});

}  // namespace sim::cli
