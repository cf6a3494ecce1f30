// irisk's neural-engine client, as irisk speaks to tensa's program server: one slot of shared
// memory per built-in program, which every request for that program carries as buffer 0; the
// description, load, unload and call requests of the current protocol only; answers matched as
// irisk matches them, and each request guarded by irisk's 200 ms timer. It runs over the endpoint
// and transport of a TensaServerClient.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sim/host/tensa/server_client.h"

namespace sim {

class NeuralEngineClient {
 public:
  /// irisk keeps 25 program slots; tensa serves the first 23.
  static constexpr uint32_t kSlots = 25;
  /// A description, then the program context as irisk holds it.
  static constexpr uint32_t kContextBytes = 136;
  static constexpr uint32_t kSlotBytes = sizeof(tensa::sTensaProgramDescription2) + kContextBytes;
  static constexpr Time kGuard = 200 * kMillisecond;
  /// irisk's calls carry at most eight buffers: the slot and seven I/O buffers.
  static constexpr uint32_t kMaxCallBuffers = tensa::sTensaIpcProgramCallParam::kMaxBuffers;

  /// The version word that irisk requires of each built-in program; 0 where it requires none.
  static uint32_t RequiredVersion(uint32_t builtin_id);

  struct Completion {
    uint32_t builtin_id;
    uint32_t call_tag;
    uint8_t procedure;
    std::vector<MediaBusPeer::Buffer> buffers;
  };

  explicit NeuralEngineClient(TensaServerClient& link);

  /// A new client user, under which requests are sent and completions delivered.
  uint32_t RegisterUser();

  // Each of these sends its request with the program's slot and waits for the answer; false when
  // the guard timer ran out first.
  bool Describe(uint32_t user, uint32_t builtin_id);
  /// Presets the context to all-ones, as irisk does, before it asks.
  bool Load(uint32_t user, uint32_t builtin_id);
  bool Unload(uint32_t user, uint32_t builtin_id);

  /// What the firmware wrote into the slot.
  const tensa::sTensaProgramDescription2& Description(uint32_t builtin_id);
  tensa::sTensaProgramContext Context(uint32_t builtin_id);

  /// Sends a call of a procedure of the described program: one I/O buffer per descriptor, the
  /// caller's buffer of the descriptor's kind, with the descriptor's size. False, and nothing
  /// sent, for a procedure the description does not have, a kind without a buffer or more than
  /// seven I/O buffers.
  bool Call(uint32_t user, uint32_t builtin_id, uint8_t procedure, uint32_t call_tag,
            std::span<const TensaServerClient::Shared> buffers_by_kind);
  /// The completion of a call of this user and tag; none when the guard timer ran out first.
  std::optional<Completion> AwaitCompletion(uint32_t user, uint32_t call_tag, Time wait = kGuard);

  /// Answers that irisk would drop: a request command, a slot or user with nothing outstanding.
  unsigned dropped() const { return dropped_; }
  /// Requests whose guard timer ran out.
  unsigned lost() const { return lost_; }

 private:
  struct Slot {
    TensaServerClient::Shared memory;
    std::optional<uint16_t> awaiting;  // the answer's code while a request is out
    bool answered = false;
    std::unique_ptr<tensa::sTensaProgramDescription2> description;
  };

  Slot& SlotOf(uint32_t builtin_id);
  bool Ask(uint32_t user, uint32_t builtin_id, uint16_t command, uint16_t answer);
  /// Sorts what has arrived: program answers to their slots, completions to their users.
  void Sort();
  /// Runs the chip until `ready` or until `wait` has passed; whether it is ready.
  template <typename Ready>
  bool RunUntil(Ready ready, Time wait);

  TensaServerClient& link_;
  std::map<uint32_t, Slot> slots_;
  std::map<uint32_t, std::deque<Completion>> users_;
  uint32_t next_user_ = 0x1000;
  unsigned dropped_ = 0;
  unsigned lost_ = 0;
};

}  // namespace sim
