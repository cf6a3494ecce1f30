// Procedure calls as the host makes them: a program loaded from a builder, processes on it, and
// calls whose input, output and statistics buffers lie in host memory. The host tells a call's
// events apart by the user data it gave the call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "sim/host/tensa/program_builder.h"
#include "sim/host/tensa/reference.h"
#include "sim/host/tensa/tensa_host.h"

namespace sim {

class TensaCalls {
 public:
  struct Buffer {
    uint32_t index;
    uint32_t type;
    uint64_t address;
    uint64_t size;
  };
  struct Call {
    uint64_t user_data = 0;
    uint32_t program = 0;
    uint32_t process = 0;
    /// One for each buffer of the program's generic section.
    std::vector<Buffer> buffers;
    /// Their contents as the call was posted.
    TensaBuffers before;
    uint64_t input = 0;   // the first input buffer
    uint64_t output = 0;  // the first output buffer
    uint64_t stats = 0;   // 0 without a statistics buffer
    uint32_t stats_bytes = 0;
    Slot command;
  };

  explicit TensaCalls(TensaHost& host);

  /// Fails the run when the firmware refuses the program. Calls on it get a buffer for each of its
  /// generic buffers; the builder must outlive them.
  uint32_t Load(TensaProgramBuilder& program);
  /// Fails the run when the firmware refuses.
  uint32_t CreateProcess(uint32_t program);
  uint16_t Terminate(uint32_t program, uint32_t process);
  uint16_t Unload(uint32_t program);

  /// Places a call's buffers, with an input of its own, and posts the command on "IO". Its answer
  /// is only the acknowledgement; the call's end comes as a program event.
  /// `damage`, when given, changes the record before it goes.
  Call Post(uint32_t program, uint32_t process, uint32_t priority, uint32_t stats_bytes = 0,
            const std::function<void(tensa::sCPemvoCmdProcedureCall&)>& damage = {});
  /// The command's status, once answered; the command's memory goes back.
  uint16_t Answer(Call& call);
  /// Post and Answer, with a run of the call's end; fails the run if it does not end in time.
  Call Run(uint32_t program, uint32_t process, uint32_t priority, uint32_t stats_bytes = 0);
  void AwaitEnd(const Call& call, Time timeout = Chip::kDefaultTimeout);

  /// The program events that the call has had, in order: 0 started, 1 completed, 2 failed.
  std::vector<uint32_t> Events(const Call& call) const;
  /// How many of its events say that it ended.
  size_t Ends(const Call& call) const;
  std::span<const uint8_t> Input(const Call& call) const;
  std::span<const uint8_t> Output(const Call& call) const;
  /// Whether every buffer is as the host's own working of the call says it must be.
  bool MatchesReference(const Call& call) const;
  /// Gives the call's buffers back.
  void Release(const Call& call);

  /// The firmware's instructions from a call's doorbell to its completion event, for a program of
  /// one descriptor on an engine that is powered (no PMU base set). Boots the image.
  static uint64_t MeasureCall(Chip& chip);

 private:
  TensaHost& host_;
  Memory& memory_;
  Allocator& allocator_;
  uint64_t next_user_data_ = 0x5E55'0000'0001;
  std::map<uint32_t, const TensaProgramBuilder*> programs_;
};

}  // namespace sim
