/*
 * Takes each message from the firmware's ring, sorts it by the id in its header, keeps what it
 * reports and sends the same slot back as the answer. File requests are served from the files map
 * before that answer goes out. A trace group may instead wait in held_ until ReleaseTraceGroups
 * sends it.
 */
#include "sim/host/tensa/back_channel.h"

#include <utility>

#include "sim/core/error.h"

namespace sim {
namespace {

using namespace tensa;

constexpr char kRing[] = "IO_T2H";

}  // namespace

void TensaBackChannel::Attach() {
  Channel& ring = channels_.channel(kRing);
  ring.on_receive = [this](const Slot& slot) { Receive(slot); };
  while (!ring.received.empty()) {
    // The slot is copied because the pop would leave a reference to it dangling.
    const Slot slot = ring.received.front();
    ring.received.pop_front();
    Receive(slot);
  }
}

void TensaBackChannel::Receive(const Slot& slot) {
  Memory& memory = channels_.memory();
  const auto header = memory.Load<sCPemvoCmdHeader>(slot.address);
  switch (header.id) {
    case PROGRAM_EVENT:
      program_events.push_back(memory.Load<sProgramEvent>(slot.address));
      if (on_program_event) {
        on_program_event(program_events.back());
      }
      break;
    case DBG_EVENT:
      debug_events.push_back(memory.Load<sDebugEvent>(slot.address));
      break;
    case CH_RESET_NOTIFICATION:
      resets.push_back(memory.Load<sResetNotification>(slot.address));
      break;
    case CH_POWER_CONTROL:
      power_controls.push_back(memory.Load<sPowerControlNotification>(slot.address).flags);
      break;
    case CH_ERROR_NOTIFICATION:
      break;
    case CH_SIGNPOST_NOTIFICATION_GROUP: {
      const auto group = memory.Load<sTracePointGroup>(slot.address);
      // The count comes from the message and bounds the copy below, so it is first held against
      // the size of the array.
      if (group.count > sTracePointGroup::kMaxPoints) {
        Fail("a trace group of {} points", group.count);
      }
      trace_points.insert(trace_points.end(), group.points, group.points + group.count);
      // Group sizes of 3 and 2 split the flat list of points into 0 to 2 and 3 to 4.
      trace_group_sizes.push_back(group.count);
      if (hold_trace_groups) {
        held_.push_back(slot);
        return;
      }
      break;
    }
    case BACK_CHANNEL_RPC:
      ServeFile(slot.address);
      break;
    default:
      Fail("the back channel sent message {:#x}", header.id);
  }
  channels_.channel(kRing).Send(slot);
}

void TensaBackChannel::ReleaseTraceGroups() {
  hold_trace_groups = false;
  // The exchange empties held_, so that each slot is answered once.
  for (const Slot& slot : std::exchange(held_, {})) {
    channels_.channel(kRing).Send(slot);
  }
}

void TensaBackChannel::ServeFile(uint32_t address) {
  Memory& memory = channels_.memory();
  const auto request = memory.Load<sBackChannelRequest>(address);
  auto arguments = memory.Load<sFileArguments>(request.arguments);
  if (arguments.nameLength > sFileArguments::kMaxName) {
    Fail("a file name of {} bytes", arguments.nameLength);
  }
  const std::string name(arguments.name, arguments.nameLength);
  // The lookup adds a missing file, so even asking for its length leaves an empty entry in the
  // map.
  std::vector<uint8_t>& file = files[name];
  ++file_requests;
  switch (request.function) {
    case kFileInformation:
      arguments.words[0] = static_cast<uint32_t>(file.size());
      memory.Store(request.arguments, arguments);
      break;
    case kFileRead: {
      // In a file of 100 bytes, offset 80 and count 50 copy 20 bytes; offset 200 is cut to 100 and
      // copies none.
      const uint64_t offset = std::min<uint64_t>(arguments.words[0], file.size());
      const uint64_t count = std::min<uint64_t>(arguments.words[1], file.size() - offset);
      memory.CopyIn(request.data, std::span(file).subspan(offset, count));
      break;
    }
    case kFileWrite: {
      const auto bytes = memory.Bytes(request.data, arguments.words[0]);
      // A write replaces the whole file, whatever its length was before.
      file.assign(bytes.begin(), bytes.end());
      break;
    }
    default:
      Fail("file function {}", request.function);
  }
}

}  // namespace sim
