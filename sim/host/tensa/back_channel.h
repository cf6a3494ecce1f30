// The host's side of "IO_T2H": it keeps what the firmware reports, serves its file requests from
// a set of files in memory, and answers each message in place.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/host/channels/channel_host.h"
#include "tensa/abi/back_channel.h"

namespace sim {

class TensaBackChannel {
 public:
  explicit TensaBackChannel(ChannelHost& channels) : channels_(channels) {}

  /// Takes over the ring, and answers what already waits on it.
  void Attach();

  std::vector<tensa::sProgramEvent> program_events;
  /// Told of each program event as it arrives, before it is answered.
  std::function<void(const tensa::sProgramEvent&)> on_program_event;
  std::vector<tensa::sDebugEvent> debug_events;
  std::vector<tensa::sTracePoint> trace_points;
  std::vector<uint32_t> trace_group_sizes;
  std::vector<tensa::sResetNotification> resets;
  std::vector<uint32_t> power_controls;
  /// By name. A read of a file that is not here reads nothing; its length reads 0.
  std::map<std::string, std::vector<uint8_t>> files;
  uint64_t file_requests = 0;
  /// While set, trace groups stay unanswered, as a host that still holds the shared buffer.
  bool hold_trace_groups = false;
  /// Answers the trace groups that were held.
  void ReleaseTraceGroups();

 private:
  void Receive(const Slot& slot);
  void ServeFile(uint32_t address);

  ChannelHost& channels_;
  std::vector<Slot> held_;
};

}  // namespace sim
