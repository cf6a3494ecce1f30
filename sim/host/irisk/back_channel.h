// The host's side of irisk's "IO_T2H": it keeps each notification and trace mark that the firmware
// sends, grants memory-cache requests by a policy that the test sets, serves the remote procedures
// on files from a folder, and the phase-detection pixel engine's and the blur metric's procedures
// with the host's own engines, and answers each message in place.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "irisk/abi/back_channel.h"
#include "sim/host/channels/channel_host.h"

namespace sim {

class IriskBackChannel {
 public:
  explicit IriskBackChannel(ChannelHost& channels) : channels_(channels) {}

  /// Takes over the ring, and answers what already waits on it.
  void Attach();

  struct Notification {
    uint16_t id;
    uint32_t stream;
  };
  struct TraceGroup {
    Time arrived;
    std::vector<irisk::sCIspTraceRecord> records;
  };
  struct Call {
    Time arrived;
    irisk::sCIspRpc message;
    uint32_t address;  // of the message
    /// The shared blocks that the firmware held as the call came, by address.
    std::map<uint32_t, SharedBlocks::Block> blocks;
    /// The file that a file procedure names, as the firmware sent it; empty for other procedures.
    std::string file;
  };
  struct MCacheGrant {
    uint32_t granted;
    std::vector<uint32_t> values;  // as many as the host sends, even past three
  };

  std::vector<Notification> notifications;  // 0x0E00 and 0x0E01
  std::vector<irisk::sCIspErrorNotification> errors;
  std::vector<uint32_t> power_controls;  // the flags word
  std::vector<TraceGroup> trace_groups;
  std::vector<Call> calls;
  std::vector<irisk::sCIspMCacheRequest> mcache_requests;
  std::vector<irisk::sCIspMCacheUpdate> mcache_updates;
  std::vector<uint32_t> mcache_releases;  // the streams

  /// What a memory-cache request or update is granted; by default all that was asked, no values.
  std::function<MCacheGrant(uint32_t stream, uint32_t size)> grant;
  /// The result of a procedure that is neither a file, a pixel-engine nor the blur-metric
  /// procedure; by default 0.
  std::function<uint32_t(const Call&)> on_call;
  /// While set, the pixel-engine procedures answer with this status and run no job: as a host that
  /// fails (1-5) or is being torn down (6). Unset, they run the job.
  std::optional<uint32_t> pixel_engine_status;

  /// The folder whose files the file procedures read and write; none: every file procedure fails.
  std::optional<std::filesystem::path> folder;

  /// While set, what comes is kept, but not answered: as a host that is busy.
  bool hold = false;
  /// Answers what was held, in order, and stops holding.
  void Release();

  /// Every trace mark that has come, in order.
  std::vector<irisk::sCIspTraceRecord> TraceRecords() const;

 private:
  void Receive(const Slot& slot);
  void ServeCall(const Slot& slot);
  /// The file's path in the folder, or none for a name that would leave it.
  std::optional<std::filesystem::path> FilePath(const irisk::sCIspFileBlock& block) const;
  uint32_t ServeFile(const irisk::sCIspRpc& message);
  void ServeMCache(const Slot& slot, uint16_t id);

  ChannelHost& channels_;
  std::vector<Slot> held_;
};

}  // namespace sim
