#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lumo/abi/mailbox.h"
#include "lumo/abi/record.h"
#include "lumo/abi/torvi.h"
#include "sim/boards/lumo/lumo_board.h"
#include "sim/host/lumo/host_queue.h"
#include "sim/host/ulmex/ulmex_host.h"

namespace sim {

/// The host driver of lumo. It sets up every one of the hub's endpoints as the image asks, and
/// reads their reports as they are rung for.
class LumoHost : public UlmexHost {
 public:
  /// One record of a report buffer.
  struct Record {
    uint32_t endpoint;
    uint32_t key;  // the queue entry's type
    uint16_t sequence;
    lumo::RecordHeader header;
    std::vector<uint8_t> body;
  };

  struct Announcement {
    uint32_t endpoint;
    std::string name;
    uint32_t instance;
    uint32_t flags;
  };

  struct Response {
    uint32_t status;
    std::vector<uint8_t> data;
  };

  /// The host's side of one endpoint.
  struct Endpoint {
    uint32_t number = 0;
    uint64_t memory = 0;
    uint64_t size = 0;
    HostQueue historical;
    HostQueue commands;
    HostQueue reports;
    bool started = false;
    bool asleep = false;
    std::vector<uint64_t> acknowledgements;
    unsigned doorbells = 0;
    uint64_t last_doorbell = 0;  // its code
    bool reading = true;         // false: a doorbell is counted, and the reports stay queued
  };

  /// The camera processor's end of the Torvi link.
  struct Camera {
    HostQueue from_lumo;
    HostQueue to_lumo;
    uint32_t line = 0;
    unsigned doorbells = 0;
    bool reading = true;  // false: a doorbell is counted, and the records stay in the ring
    std::vector<Record> records;
  };

  explicit LumoHost(LumoBoard& board);

  /// Starts the image and waits for the banner, with every endpoint set up.
  void Boot() override;

  Endpoint& endpoint(uint32_t number) { return endpoints_.at(number); }
  const std::vector<Announcement>& announcements() const { return announcements_; }
  /// Every record reported so far on the endpoint; Take also forgets them.
  const std::vector<Record>& reports(uint32_t number) { return records_[number]; }
  std::vector<Record> Take(uint32_t number);
  /// Reads what the endpoint's historical queue holds, as a host does on waking.
  std::vector<Record> TakeHistorical(uint32_t number);

  /// Writes one buffer into the command queue and rings. No waiting.
  void PostBuffer(uint32_t number, uint32_t key, std::span<const uint8_t> buffer);
  /// A request with its input inline; waits for its response.
  Response Request(uint32_t number, uint32_t key, uint16_t operation,
                   std::span<const uint8_t> input = {});
  /// A request whose input and output lie in pages of the host's memory.
  Response RequestWithBuffers(uint32_t number, uint32_t key, uint16_t operation,
                              std::span<const uint8_t> input, uint32_t capacity);
  /// Builds a buffer with one record of the kind, and the bytes that follow its header.
  std::vector<uint8_t> MakeBuffer(lumo::RecordKind kind, uint16_t operation, uint16_t tag,
                                  std::span<const uint8_t> body);
  /// Waits for a response with the tag, and takes it.
  Response AwaitResponse(uint32_t number, uint16_t operation, uint16_t tag);

  /// Gives the link its rings and doorbells through "torvicontrol", and starts it streaming.
  /// Returns the status of the set-up.
  uint32_t SetUpCamera(uint32_t line, uint64_t doorbell_offset = 0x10);
  /// The same with rings and doorbells of the caller's, which reads the rings itself.
  uint32_t SetUpTorvi(const lumo::torvi::SharedMemorySetup& setup);
  Camera& camera() { return camera_; }
  /// As the camera: one buffer with one record, and the doorbell into lumo.
  void CameraSend(lumo::RecordKind kind, uint16_t type, uint16_t tag,
                  std::span<const uint8_t> body);
  /// As the camera: a buffer as it stands, and the doorbell into lumo.
  void CameraPost(std::span<const uint8_t> buffer);

  /// Whether the host reads the endpoint's reports when it is rung; it reads what has come once it
  /// reads again.
  void SetReading(uint32_t number, bool reading);
  /// The same for the camera and the ring that lumo writes to it.
  void SetCameraReading(bool reading);

  /// Tells the endpoint that the host sleeps or is awake, and waits for the acknowledgement.
  void SetEndpointAsleep(uint32_t number, bool asleep);

 private:
  void Handle(Endpoint& endpoint, uint64_t word);
  void ReadReports(Endpoint& endpoint);
  void Reply(const Endpoint& endpoint, lumo::mailbox::Type type, uint64_t payload = 0);
  void ReadBuffers(HostQueue& queue, uint32_t number, std::vector<Record>& into);

  LumoBoard& lumo_board_;
  Camera camera_;

  std::map<uint32_t, Endpoint> endpoints_;
  std::map<uint32_t, std::vector<Record>> records_;
  std::vector<Announcement> announcements_;
  uint16_t next_tag_ = 1;
  uint16_t next_sequence_ = 0;
};

}  // namespace sim
