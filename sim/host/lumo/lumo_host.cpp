/*
 * Plays the host towards the image: it answers mailbox words, grants memory and trades buffers of
 * records through shared queues. Words arrive in Handle, which places the queues and, on a
 * doorbell, drains the report queue through ReadBuffers into a record list per endpoint. Requests
 * go the other way through MakeBuffer and PostBuffer; AwaitResponse then runs the simulation until
 * a matching record turns up in that list. The camera link carries the same buffers over two rings
 * of its own, with a doorbell callback in place of the mailbox.
 */
#include "sim/host/lumo/lumo_host.h"

#include <cstring>
#include <utility>

#include "base/bytes.h"
#include "lumo/abi/operations.h"
#include "lumo/abi/torvi.h"
#include "lumo/board.h"
#include "ulmex/abi/prng_parameters.h"

namespace sim {
namespace {

namespace mailbox = lumo::mailbox;
using mailbox::Type;

constexpr uint64_t kUnit = mailbox::kUnitBytes;
constexpr uint16_t kAudioHistoryMarker = 32;
constexpr uint32_t kAudioSendHeaderBytes = 20;
constexpr uint32_t kAudioPacketHeaderBytes = 36;

uint64_t Word(Type type, uint64_t payload) {
  return mailbox::kType(base::ToUnderlying(type)) | mailbox::kPayload(payload);
}

}  // namespace

LumoHost::LumoHost(LumoBoard& board) : UlmexHost(board), lumo_board_(board) {
  // What the host's loader gives every image that draws random numbers. Ours, and fixed, so that a
  // run repeats.
  loader.SetParameter(ULX_TAG_PRNG_SEED, std::vector<uint8_t>(sizeof(ULX_prng_seed), 0x5a));
  loader.SetParameter(ULX_TAG_CHIP_ID, 0x10c0);
  loader.SetParameter(ULX_TAG_NONCE, 0x4c4d);
  for (uint32_t number = mailbox::kFirstEndpoint; number <= mailbox::kLastEndpoint; ++number) {
    Endpoint& endpoint = endpoints_[number];
    endpoint.number = number;
    // The lambda keeps a reference into the map, which stays valid because std::map does not move
    // its elements when others are inserted.
    Attach(number, [this, &endpoint](uint64_t word) { Handle(endpoint, word); });
  }
}

void LumoHost::Boot() {
  UlmexHost::Boot();
  // The hub looks for the host's endpoints once a second.
  RunUntil(
      "lumo to be ready", [this] { return core().HasLogged("===( LUMO IS READY )==="); },
      5 * kSecond);
}

void LumoHost::Reply(const Endpoint& endpoint, Type type, uint64_t payload) {
  Send(endpoint.number, Word(type, payload));
}

// The image drives the set-up: it asks for memory, then places its queues at offsets from the
// granted address. The memory must come first, since the endpoint's size is 0 until then and a
// queue of any length would fail the bounds check in place.
void LumoHost::Handle(Endpoint& endpoint, uint64_t word) {
  const auto type = static_cast<Type>(mailbox::kType.Get(word));
  const uint64_t payload = mailbox::kPayload.Get(word);
  const auto place = [&](HostQueue& queue) {
    if (mailbox::kMark.Get(payload) != mailbox::kSizeMark) {
      Fail("lumo placed a queue of endpoint {:#x} with the word {:#x}", endpoint.number, word);
    }
    const uint64_t offset = mailbox::kOffsetUnits.Get(payload) * kUnit;
    const uint64_t size = mailbox::kSizeUnits.Get(payload) * kUnit;
    if (offset + size > endpoint.size) {
      Fail("lumo placed a queue of endpoint {:#x} beyond its memory", endpoint.number);
    }
    queue = HostQueue(memory(), endpoint.memory + offset, static_cast<uint32_t>(size));
  };
  switch (type) {
    case Type::kGreeting:
      Reply(endpoint, Type::kGreetingAck);
      break;
    case Type::kMemoryRequest:
      if (mailbox::kMark.Get(payload) != mailbox::kSizeMark) {
        Fail("lumo asked for memory with the word {:#x}", word);
      }
      endpoint.size = mailbox::kSizeUnits.Get(payload) * kUnit;
      endpoint.memory = AllocatePages(endpoint.size);
      Reply(endpoint, Type::kMemoryGrant, endpoint.memory);
      break;
    case Type::kHistoricalQueue:
      place(endpoint.historical);
      break;
    case Type::kCommandQueue:
      place(endpoint.commands);
      break;
    case Type::kReportQueue:
      place(endpoint.reports);
      endpoint.started = true;
      break;
    case Type::kDoorbell:
      ++endpoint.doorbells;
      endpoint.last_doorbell = payload;
      // With reading off, the entries stay in shared memory and take up room there until
      // SetReading drains them.
      if (endpoint.reading) {
        ReadReports(endpoint);
      }
      break;
    case Type::kAwakeAck:
    case Type::kSleepAck:
    case Type::kCloseAck:
      endpoint.acknowledgements.push_back(word);
      break;
    default:
      Fail("lumo sent {:#x} on endpoint {:#x}", word, endpoint.number);
  }
}

void LumoHost::ReadReports(Endpoint& endpoint) {
  if (!endpoint.reports.placed()) {
    Fail("lumo rang endpoint {:#x} before placing its queues", endpoint.number);
  }
  ReadBuffers(endpoint.reports, endpoint.number, records_[endpoint.number]);
}

// Drains the queue until it is empty and splits each buffer into records, which lie back to back
// without padding. Sizes that do not add up fail the run. Announcements are also collected here,
// and their records still go into the list like the others.
void LumoHost::ReadBuffers(HostQueue& queue, uint32_t number, std::vector<Record>& into) {
  while (const std::optional<HostQueue::Entry> entry = queue.Read()) {
    const std::vector<uint8_t>& bytes = entry->payload;
    if (bytes.size() < sizeof(lumo::BufferHeader) + sizeof(lumo::RecordHeader)) {
      Fail("lumo reported {} bytes on endpoint {:#x}", bytes.size(), number);
    }
    const auto buffer = base::LoadUnaligned<lumo::BufferHeader>(bytes.data());
    if (buffer.version != lumo::kRecordVersion) {
      Fail("lumo reported a buffer of version {}", buffer.version);
    }
    // A buffer from the image holds one record, or several of one batch.
    for (size_t at = sizeof(lumo::BufferHeader); at < bytes.size();) {
      if (bytes.size() - at < sizeof(lumo::RecordHeader)) {
        Fail("lumo reported {} bytes after its last record", bytes.size() - at);
      }
      Record record{number, entry->type, buffer.sequence, {}, {}};
      record.header = base::LoadUnaligned<lumo::RecordHeader>(bytes.data() + at);
      const size_t body = at + sizeof(lumo::RecordHeader);
      // The audio history's marker record leaves its 20-byte send header out of its length. A
      // wake hint has the same type but is a bare packet header: a marker always carries more.
      if (number == lumo::mailbox::kAudio && record.header.type == kAudioHistoryMarker &&
          record.header.length != kAudioPacketHeaderBytes) {
        // A marker that says 100 bytes is followed by 120. Without the correction the loop would
        // take the last 20 for the start of another record.
        record.header.length += kAudioSendHeaderBytes;
      }
      if (bytes.size() - body < record.header.length) {
        Fail("lumo's record of type {} says {} bytes but has {}", uint16_t{record.header.type},
             uint32_t{record.header.length}, bytes.size() - body);
      }
      record.body.assign(bytes.begin() + body, bytes.begin() + body + record.header.length);
      at = body + record.header.length;
      if (record.header.type == lumo::kRecordAnnounce &&
          record.header.kind() == lumo::RecordKind::kData &&
          record.body.size() == sizeof(lumo::Announcement)) {
        const auto announced = base::LoadUnaligned<lumo::Announcement>(record.body.data());
        announcements_.push_back({number, FieldText(announced.name, sizeof announced.name),
                                  announced.instance, announced.flags});
      }
      into.push_back(std::move(record));
    }
  }
}

// Leaves an empty list behind, so a response that nobody has awaited yet goes to the caller with
// the rest.
std::vector<LumoHost::Record> LumoHost::Take(uint32_t number) {
  return std::exchange(records_[number], {});
}

std::vector<LumoHost::Record> LumoHost::TakeHistorical(uint32_t number) {
  Endpoint& endpoint = endpoints_.at(number);
  std::vector<Record> records;
  if (endpoint.historical.placed()) {
    // These records go to a list of their own, so AwaitResponse does not see them. Reading them
    // also removes them from the queue.
    ReadBuffers(endpoint.historical, number, records);
  }
  return records;
}

// The sequence number comes from one counter shared by the endpoints and the camera, and goes from
// 65535 back to 0. The record's length counts the body alone, without either header.
std::vector<uint8_t> LumoHost::MakeBuffer(lumo::RecordKind kind, uint16_t operation, uint16_t tag,
                                          std::span<const uint8_t> body) {
  lumo::BufferHeader buffer{};
  buffer.version = lumo::kRecordVersion;
  buffer.sequence = next_sequence_++;
  lumo::RecordHeader header{};
  header.length = static_cast<uint32_t>(body.size());
  header.version = lumo::kRecordVersion;
  header.kindBits =
      static_cast<uint8_t>(base::ToUnderlying(kind) << lumo::RecordHeader::kKindShift);
  header.type = operation;
  header.tag = tag;
  std::vector<uint8_t> bytes(sizeof buffer + sizeof header);
  std::memcpy(bytes.data(), &buffer, sizeof buffer);
  std::memcpy(bytes.data() + sizeof buffer, &header, sizeof header);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

void LumoHost::PostBuffer(uint32_t number, uint32_t key, std::span<const uint8_t> buffer) {
  Endpoint& endpoint = endpoints_.at(number);
  // The write is itself the condition: a refused one changes nothing and can be tried again, and
  // the one that returns true has queued the buffer. The doorbell follows once there is something
  // to read.
  RunUntil(fmt::format("room in the command queue of {:#x}", number),
           [&] { return endpoint.commands.placed() && endpoint.commands.Write(key, 0, buffer); });
  Send(number, Word(Type::kCommandDoorbell, 0));
}

// Searches the records that doorbells have brought in, so the endpoint must be reading. The kind,
// the operation combined with kResponseType, and the tag must all match; other records stay in the
// list for Take.
LumoHost::Response LumoHost::AwaitResponse(uint32_t number, uint16_t operation, uint16_t tag) {
  std::vector<Record>& records = records_[number];
  auto found = records.end();
  RunUntil(fmt::format("the response to operation {} on {:#x}", operation, number), [&] {
    // Searched afresh each time, because arriving records can reallocate the vector and invalidate
    // an older iterator.
    found = std::ranges::find_if(records, [&](const Record& record) {
      return record.header.kind() == lumo::RecordKind::kResponse &&
             record.header.type == (operation | lumo::kResponseType) && record.header.tag == tag;
    });
    return found != records.end();
  });
  if (found->body.size() < sizeof(uint32_t)) {
    Fail("lumo's response to operation {} has no status", operation);
  }
  // The body opens with a 32-bit status, so 12 bytes give a status and 8 bytes of data. Both are
  // copied out before the erase destroys the record.
  Response response{base::LoadUnaligned<uint32_t>(found->body.data()),
                    {found->body.begin() + sizeof(uint32_t), found->body.end()}};
  records.erase(found);
  return response;
}

LumoHost::Response LumoHost::Request(uint32_t number, uint32_t key, uint16_t operation,
                                     std::span<const uint8_t> input) {
  // A zero 32-bit word goes ahead of the input: 8 bytes of input make a 12-byte body.
  std::vector<uint8_t> body(sizeof(uint32_t));
  body.insert(body.end(), input.begin(), input.end());
  const uint16_t tag = next_tag_++;
  PostBuffer(number, key, MakeBuffer(lumo::RecordKind::kRequest, operation, tag, body));
  return AwaitResponse(number, operation, tag);
}

// The record carries only addresses and sizes, while the data itself goes through allocated pages.
// An empty input or a capacity of 0 gets address 0 and no pages.
LumoHost::Response LumoHost::RequestWithBuffers(uint32_t number, uint32_t key, uint16_t operation,
                                                std::span<const uint8_t> input, uint32_t capacity) {
  const uint64_t request = input.empty() ? 0 : AllocatePages(input.size());
  const uint64_t response = capacity == 0 ? 0 : AllocatePages(capacity);
  if (!input.empty()) {
    memory().CopyIn(request, input);
  }
  const lumo::BufferRequest buffers{0, response, request, capacity,
                                    static_cast<uint32_t>(input.size())};
  std::vector<uint8_t> body(sizeof buffers);
  std::memcpy(body.data(), &buffers, sizeof buffers);
  const uint16_t tag = next_tag_++;
  PostBuffer(number, key, MakeBuffer(lumo::RecordKind::kBufferRequest, operation, tag, body));
  Response answer = AwaitResponse(number, operation, tag);
  // The descriptor is required whatever the status, so a refusal without one fails the run here
  // instead of returning to the caller.
  if (answer.data.size() != sizeof(lumo::BufferResponse)) {
    Fail("lumo answered a request with buffers with {} bytes", answer.data.size());
  }
  const auto descriptor = base::LoadUnaligned<lumo::BufferResponse>(answer.data.data());
  if (descriptor.length > capacity || (descriptor.length != 0 && descriptor.address != response)) {
    Fail("lumo described a response of {} bytes at {:#x}", uint32_t{descriptor.length},
         uint64_t{descriptor.address});
  }
  const std::span<const uint8_t> bytes = memory().Bytes(response, descriptor.length);
  // The caller gets the output bytes in place of the descriptor, beside the status.
  answer.data.assign(bytes.begin(), bytes.end());
  return answer;
}

// The rings and the doorbell callback are in place before SetUpTorvi, because that call runs the
// simulation and lumo may ring meanwhile. One allocation holds both rings: first the one lumo
// writes and the camera reads, then, 0x4000 bytes on, the one for the other direction.
uint32_t LumoHost::SetUpCamera(uint32_t line, uint64_t doorbell_offset) {
  constexpr uint32_t kRingBytes = 0x4000;
  const uint64_t rings = AllocatePages(2 * kRingBytes);
  camera_.line = line;
  camera_.from_lumo = HostQueue(memory(), rings, kRingBytes);
  camera_.to_lumo = HostQueue(memory(), rings + kRingBytes, kRingBytes);
  lumo_board_.camera_doorbell.on_ring = [this](uint64_t, uint64_t) {
    ++camera_.doorbells;
    if (camera_.reading) {
      ReadBuffers(camera_.from_lumo, 0, camera_.records);
    }
  };
  lumo::torvi::SharedMemorySetup setup{};
  setup.doorbellAddress = lumo::board::kTorviDoorbell.base + doorbell_offset;
  setup.doorbellValue = 1;
  setup.outgoingRing = rings;
  setup.outgoingSize = kRingBytes;
  setup.interrupt = line;
  setup.incomingRing = rings + kRingBytes;
  setup.incomingSize = kRingBytes;
  return SetUpTorvi(setup);
}

// Sends two set-property requests, each a property id followed by its value. If the first is
// refused, its status is returned and streaming is not asked for; otherwise the result is the
// second's status.
uint32_t LumoHost::SetUpTorvi(const lumo::torvi::SharedMemorySetup& setup) {
  constexpr uint32_t kTorviControl = 1;  // its slot on "misc"
  std::vector<uint8_t> input(sizeof(uint32_t) + sizeof setup);
  const uint32_t id = lumo::torvi::kSharedMemory;
  std::memcpy(input.data(), &id, sizeof id);
  std::memcpy(input.data() + sizeof id, &setup, sizeof setup);
  const uint32_t status =
      Request(mailbox::kMisc, kTorviControl, lumo::KALP_OP_SET_PROPERTY, input).status;
  if (status != 0) {
    return status;
  }
  const uint32_t streaming[] = {lumo::torvi::kStreaming, 0, 1};
  return Request(mailbox::kMisc, kTorviControl, lumo::KALP_OP_SET_PROPERTY,
                 {reinterpret_cast<const uint8_t*>(streaming), sizeof streaming})
      .status;
}

void LumoHost::CameraSend(lumo::RecordKind kind, uint16_t type, uint16_t tag,
                          std::span<const uint8_t> body) {
  CameraPost(MakeBuffer(kind, type, tag, body));
}

// Unlike PostBuffer this does not wait for room: a full ring fails the run. The buffer is written
// before the line is rung, so that lumo finds it there.
void LumoHost::CameraPost(std::span<const uint8_t> buffer) {
  if (!camera_.to_lumo.Write(0, 0, buffer)) {
    Fail("the camera's ring into lumo is full");
  }
  lumo_board_.RingExternal(camera_.line);
}

void LumoHost::SetReading(uint32_t number, bool reading) {
  Endpoint& endpoint = endpoints_.at(number);
  endpoint.reading = reading;
  if (reading) {
    // Picks up what was queued while reading was off, since no further doorbell need come for it.
    // The run fails if the report queue has not been placed yet.
    ReadReports(endpoint);
  }
}

// Turning reading on drains the ring at once, so SetUpCamera must have placed it first.
void LumoHost::SetCameraReading(bool reading) {
  camera_.reading = reading;
  if (reading) {
    ReadBuffers(camera_.from_lumo, 0, camera_.records);
  }
}

void LumoHost::SetEndpointAsleep(uint32_t number, bool asleep) {
  Endpoint& endpoint = endpoints_.at(number);
  // Counted before sending, so that an acknowledgement that comes during the send still ends the
  // wait.
  const size_t before = endpoint.acknowledgements.size();
  Send(number, Word(asleep ? Type::kSleep : Type::kAwake, 0));
  RunUntil(fmt::format("endpoint {:#x} to acknowledge", number),
           [&] { return endpoint.acknowledgements.size() > before; });
  endpoint.asleep = asleep;
}

}  // namespace sim
