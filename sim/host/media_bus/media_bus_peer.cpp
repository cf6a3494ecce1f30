/*
 * Plays the far end of a media bus in both directions over one link. Request stamps a message with
 * a new transaction number, sends it and runs the chip until Handle has stored the matching
 * answer. Handle, which the link calls for each message, tells such answers from the firmware's
 * own requests; those go to Serve, which records them and gives the length to send back. The
 * link's callback holds a pointer to this object, so the object must stay where it was built.
 */
#include "sim/host/media_bus/media_bus_peer.h"

namespace sim {
namespace {

namespace bus = vrm::media_bus;

template <typename Record>
std::vector<uint8_t> BytesOf(const Record& record) {
  const auto* first = reinterpret_cast<const uint8_t*>(&record);
  return {first, first + sizeof record};
}

template <typename Record>
Record RecordIn(const std::vector<uint8_t>& bytes) {
  // A short message fails here, before the copy could read past its end.
  if (bytes.size() < sizeof(Record)) {
    Fail("a media-bus message has {} bytes where {} are needed", bytes.size(), sizeof(Record));
  }
  Record record;
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

void SetHeader(std::vector<uint8_t>& bytes, const bus::Header& header) {
  std::memcpy(bytes.data(), &header, sizeof header);
}

MediaBusPeer::BufferMessage Decode(const std::vector<uint8_t>& bytes) {
  const auto record = RecordIn<bus::BufferMessage>(bytes);
  MediaBusPeer::BufferMessage message{.sap = record.sapId,
                                      .payload{bytes.begin() + sizeof record, bytes.end()}};
  // A count above kMaxBuffers is cut to it, so that the record's arrays are not read past their
  // end.
  for (uint32_t i = 0; i < std::min<size_t>(record.count, bus::kMaxBuffers); ++i) {
    message.buffers.push_back({record.handle[i], record.offset[i], record.size[i]});
  }
  return message;
}

}  // namespace

MediaBusPeer::MediaBusPeer(Chip& chip, uint32_t ring_bytes) : link(chip, ring_bytes), chip_(chip) {
  link.on_message = [this](const IopRing::Message& message) { Handle(message.payload); };
}

std::vector<uint8_t> MediaBusPeer::Request(bus::Command command, std::vector<uint8_t> bytes) {
  ++transaction_;
  // This replaces the whole header, so a buffer message from Encode loses its kNoAcknowledgement
  // mark and its answer can be waited for.
  SetHeader(bytes, {.command = command,
                    .length = static_cast<uint32_t>(bytes.size()),
                    .transaction = transaction_,
                    .magic = bus::kMagic});
  link.Send({std::move(bytes)});
  // The answer to the previous request would otherwise end the wait at once.
  answer_.reset();
  chip_.RunUntil("a media-bus acknowledgement", [this] { return answer_.has_value(); });
  return *answer_;
}

std::string MediaBusPeer::Ping() {
  bus::PingMessage ping{};
  std::ranges::copy(bus::kPingText, ping.text);
  ping = RecordIn<bus::PingMessage>(Request(bus::Command::kPing, BytesOf(ping)));
  // The text may fill its field without a terminator, so the search for one is bounded.
  return {ping.text, strnlen(ping.text, sizeof ping.text)};
}

bus::Status MediaBusPeer::Remap(uint32_t handle, uint64_t size) {
  const bus::MappingMessage message{.handle = handle, .size = size};
  return RecordIn<bus::Header>(Request(bus::Command::kRemap, BytesOf(message))).status;
}

bus::Status MediaBusPeer::Unmap(uint32_t handle, uint64_t size) {
  const bus::MappingMessage message{.handle = handle, .size = size};
  return RecordIn<bus::Header>(Request(bus::Command::kUnmap, BytesOf(message))).status;
}

void MediaBusPeer::Send(const BufferMessage& message) {
  Request(bus::Command::kBuffers, Encode(message));
}

std::vector<uint8_t> MediaBusPeer::Encode(const BufferMessage& message) {
  if (message.buffers.size() > bus::kMaxBuffers) {
    Fail("a media-bus message holds at most {} buffers", bus::kMaxBuffers);
  }
  bus::BufferMessage record{
      .header = {.command = bus::Command::kBuffers,
                 .length = static_cast<uint32_t>(sizeof record + message.payload.size()),
                 .magic = bus::kMagic,
                 .commandIndex = bus::kNoAcknowledgement},
      .sapId = message.sap};
  for (const Buffer& buffer : message.buffers) {
    record.handle[record.count] = buffer.handle;
    record.offset[record.count] = buffer.offset;
    record.size[record.count] = buffer.size;
    ++record.count;
  }
  std::vector<uint8_t> bytes = BytesOf(record);
  std::ranges::copy(message.payload, std::back_inserter(bytes));
  return bytes;
}

void MediaBusPeer::Handle(std::vector<uint8_t> bytes) {
  auto header = RecordIn<bus::Header>(bytes);
  if (header.acknowledgement != 0) {
    // A late answer to an earlier request carries an older number and is dropped.
    if (header.transaction == transaction_) {
      answer_ = std::move(bytes);
    }
    return;
  }
  if (header.magic != bus::kMagic || header.length != bytes.size()) {
    Fail("the firmware sent a media-bus message with a bad magic word or length");
  }
  // The length from Serve cuts a buffer message back to its record, so the payload is not sent
  // back with the acknowledgement.
  bytes.resize(Serve(bytes));
  header.acknowledgement = 1;
  SetHeader(bytes, header);
  if (acknowledging && header.commandIndex != bus::kNoAcknowledgement) {
    // The link's timer calls this while the chip is running, so it tries just once; Send would run
    // the chip again from inside.
    link.TrySend({std::move(bytes)});
  }
}

size_t MediaBusPeer::Serve(const std::vector<uint8_t>& bytes) {
  switch (const bus::Command command = RecordIn<bus::Header>(bytes).command) {
    case bus::Command::kPing:
      ++pings;
      return sizeof(bus::PingMessage);
    case bus::Command::kRemap: {
      const auto mapping = RecordIn<bus::MappingMessage>(bytes);
      // Mapping a handle again replaces its size, and unmapping one that is not in the map changes
      // nothing.
      announced[mapping.handle] = mapping.size;
      return sizeof mapping;
    }
    case bus::Command::kUnmap:
      announced.erase(RecordIn<bus::MappingMessage>(bytes).handle);
      return sizeof(bus::MappingMessage);
    case bus::Command::kBuffers:
      received.push_back(Decode(bytes));
      return sizeof(bus::BufferMessage);
    default:
      Fail("the firmware sent media-bus command {}", base::ToUnderlying(command));
  }
}

}  // namespace sim
