// A buffer from the host is a BufferHeader and records, each a RecordHeader and its body:
//
//   kinds 0 and 4  a notice, for the service's operation 274; kind 2 likewise for 275
//   kind 1         a request with its input inline, answered with a response record
//   kind 3         a request whose input and output lie in host pages (a BufferRequest)
//
// The host names any operation it likes, so those whose input holds firmware pointers are refused
// here, and a body that is too short for its kind, or runs past the buffer, is answered as a bad
// argument; a notice that runs past the buffer is dropped.

#include "lumo/kalp/adapter.h"

#include <cstring>

#include "base/bits.h"
#include "lumo/kalp/endpoint.h"
#include "lumo/kalp/kalp.h"
#include "lumo/kalp/log.h"
#include "lumo/kalp/trace.h"

namespace lumo {
namespace {

constexpr size_t kMinimumBuffer = sizeof(BufferHeader) + sizeof(RecordHeader);
constexpr size_t kStatusBytes = sizeof(uint32_t);
constexpr uint32_t kResponseFlags = kReportUrgent;

struct PACKED ResponseHead {
  RecordHeader header;
  uint32_t status;
};
ASSERT_SIZE(ResponseHead, 28);

BufferHeader MakeBufferHeader(uint32_t sequence, uint64_t timestamp) {
  BufferHeader header{};
  header.version = kRecordVersion;
  header.sequence = static_cast<uint16_t>(sequence);
  header.timestamp = timestamp;
  return header;
}

void Unmap(ULX_mc_cookie& cookie, bool written) {
  if (cookie == nullptr) {
    return;
  }
  KALP_ASSERT_OK(ULX_mc_release(cookie, written));
  KALP_ASSERT_OK(ULX_mc_unregister(cookie));
  cookie = nullptr;
}

/// Maps a host range and takes it. A failure stops the firmware.
uint8_t* Map(uint64_t address, uint32_t length, ULX_mc_cookie& cookie) {
  if (length == 0 || address == 0) {
    return nullptr;
  }
  void* mapped = nullptr;
  const size_t size = base::AlignUp<size_t>(length, ulx_mc_page_size());
  KALP_ASSERT_OK(ULX_mc_register_remote(address, size, &mapped, &cookie, 0));
  KALP_ASSERT_OK(ULX_mc_assume(cookie));
  return static_cast<uint8_t*>(mapped);
}

}  // namespace

void EndpointAdapter::addConnection(KalpServiceEntry* entry, uint32_t key) {
  KALP_ASSERT(count_ < capacity_);
  for (uint8_t i = 0; i < count_; ++i) {
    if (connections_[i].entry == entry || connections_[i].key == key) {
      Kalp_assert_fail_msg("EndpointAdapter", __LINE__, "bad endpoint connection");
    }
  }
  Connection& connection = connections_[count_++];
  connection.key = key;
  connection.entry = entry;
  connection.adapter = this;
}

EndpointAdapter::Connection* EndpointAdapter::find(uint32_t key) {
  if (count_ == 1) {
    return &connections_[0];
  }
  for (uint8_t i = 0; i < count_; ++i) {
    if (connections_[i].key == key) {
      return &connections_[i];
    }
  }
  return nullptr;
}

void EndpointAdapter::endpointStarted() {
  const EndpointArguments arguments{endpoint_, 0};
  for (uint8_t i = 0; i < count_; ++i) {
    Kalp_service_call(connections_[i].entry, KALP_OP_ENDPOINT_CONNECT, Bytes::Of(arguments));
  }
}

void EndpointAdapter::endpointStateChanged(uint32_t code) {
  const EndpointArguments arguments{endpoint_, code};
  for (uint8_t i = 0; i < count_; ++i) {
    Kalp_service_call(connections_[i].entry, KALP_OP_ENDPOINT_STATE, Bytes::Of(arguments));
  }
}

void EndpointAdapter::handleCommandBuffer(uint32_t type, Bytes buffer, uint32_t flags) {
  Connection* connection = find(type);
  KALP_ASSERT(connection != nullptr);
  KALP_ASSERT(buffer.size() >= kMinimumBuffer);
  if (buffer[0] != kRecordVersion) {
    ULX_abort("Cannot handle version=%d", buffer[0]);
  }
  for (size_t at = sizeof(BufferHeader); buffer.size() - at >= sizeof(RecordHeader);) {
    const auto header = buffer.as<RecordHeader>(at);
    const Bytes record = buffer.from(at).first(sizeof(RecordHeader) + uint64_t{header.length});
    const bool whole = record.size() - sizeof(RecordHeader) == header.length;
    switch (header.kind()) {
      // A notice that runs past the buffer is cut short, and its header would then tell its
      // reader of bytes that are not there: it is dropped with the rest of the buffer.
      case RecordKind::kData:
      case RecordKind::kNotification:
        if (whole) {
          notify(*connection, KALP_OP_PEER_REPORT, record, flags);
        }
        break;
      case RecordKind::kResponse:
        if (whole) {
          notify(*connection, KALP_OP_PEER_RESPONSE, record, flags);
        }
        break;
      case RecordKind::kRequest:
        if (!whole || header.length < kStatusBytes) {
          refuse(*connection, header, KALP_ST_BAD_ARGUMENT);
        } else {
          request(*connection, header, record.from(sizeof(ResponseHead)));
        }
        break;
      case RecordKind::kBufferRequest:
        if (!whole || header.length < sizeof(BufferRequest)) {
          refuse(*connection, header, KALP_ST_BAD_ARGUMENT);
        } else {
          requestWithBuffers(*connection, header, record.from(sizeof(RecordHeader)));
        }
        break;
      default:
        break;
    }
    if (!whole) {
      break;  // the rest of the buffer is the record that ran past it
    }
    at += record.size();
  }
}

void EndpointAdapter::notify(Connection& connection, uint32_t op, Bytes record, uint32_t flags) {
  const PeerRecordArguments arguments{record, flags, endpoint_};
  Kalp_service_call(connection.entry, op, Bytes::Of(arguments), nullptr,
                    KalpClient::Host(endpoint_));
}

void EndpointAdapter::refuse(Connection& connection, const RecordHeader& header,
                             KalpStatus status) {
  connection.operation = header.type;
  connection.tag = header.tag;
  // The host reads a descriptor behind the status of every answer to a request with buffers.
  const BufferResponse none{};
  const Bytes descriptor = Bytes::Of(none);
  const bool buffers = header.kind() == RecordKind::kBufferRequest;
  sendResponse(connection, status, buffers ? Pieces{&descriptor, 1} : Pieces{});
}

void EndpointAdapter::request(Connection& connection, const RecordHeader& header, Bytes body) {
  if (IsInternalOperation(header.type)) {
    refuse(connection, header, KALP_ST_UNSUPPORTED);
    return;
  }
  connection.operation = header.type;
  connection.tag = header.tag;
  connection.request = {.completion = ResponseDone,
                        .context = &connection,
                        .op = header.type,
                        .input = body,
                        .output = nullptr};
  connection.entry->object->dispatch(connection.request, KalpClient::Host(endpoint_));
}

void EndpointAdapter::requestWithBuffers(Connection& connection, const RecordHeader& header,
                                         Bytes body) {
  // Only the host can name pages of its memory. A peer's link (any route but the host's mailbox)
  // has no pages to give, so what its buffer request names is neither mapped nor written.
  if (IsInternalOperation(header.type) || endpoint_->routeKind() != 0) {
    refuse(connection, header, KALP_ST_UNSUPPORTED);
    return;
  }
  const auto buffers = body.as<BufferRequest>();
  connection.operation = header.type;
  connection.tag = header.tag;
  const uint8_t* input =
      Map(buffers.requestAddress, buffers.requestLength, connection.requestMapping);
  uint8_t* output =
      Map(buffers.responseAddress, buffers.responseCapacity, connection.responseMapping);
  connection.responseAddress =
      output != nullptr ? ULX_mc_get_cookie_info(connection.responseMapping) : 0;
  connection.response = Reply(output, output != nullptr ? buffers.responseCapacity : 0);
  connection.request = {.completion = BufferResponseDone,
                        .context = &connection,
                        .op = header.type,
                        .input = Bytes(input, input != nullptr ? buffers.requestLength : 0),
                        .output = output != nullptr ? &connection.response : nullptr};
  connection.entry->object->dispatch(connection.request, KalpClient::Host(endpoint_));
}

void EndpointAdapter::ResponseDone(void* context, KalpOpRecord&, KalpStatus status, Pieces answer) {
  auto& connection = *static_cast<Connection*>(context);
  connection.adapter->sendResponse(connection, status, answer);
}

void EndpointAdapter::BufferResponseDone(void* context, KalpOpRecord&, KalpStatus status,
                                         Pieces answer) {
  auto& connection = *static_cast<Connection*>(context);
  BufferResponse descriptor{};
  if (status == KALP_ST_OK && connection.responseMapping != nullptr) {
    descriptor.address = connection.responseAddress;
    descriptor.length = static_cast<uint32_t>(
        std::min<size_t>(Kalp_iov_total_length(answer), connection.response.capacity()));
  }
  Unmap(connection.requestMapping, false);
  Unmap(connection.responseMapping, true);
  const Bytes piece = Bytes::Of(descriptor);
  connection.adapter->sendResponse(connection, status, {&piece, 1});
}

void EndpointAdapter::sendResponse(Connection& connection, KalpStatus status, Pieces answer) {
  const BufferHeader buffer = MakeBufferHeader(sequence_++, 0);
  ResponseHead head{};
  Kalp_record_header_init(head.header, connection.operation | kResponseType,
                          Kalp_iov_total_length(answer) + kStatusBytes, RecordKind::kResponse,
                          connection.tag);
  head.status = status;
  Bytes pieces[SharedQueue::kMaxPieces];
  pieces[0] = Bytes::Of(buffer);
  pieces[1] = Bytes::Of(head);
  // An answer in more pieces than the queue gathers is lost whole, as when the queue is full.
  const bool fits = answer.size() <= std::size(pieces) - 2;
  if (fits) {
    std::copy(answer.begin(), answer.end(), pieces + 2);
  }
  if (!fits ||
      !endpoint_->enqueueReport(connection.key, {pieces, answer.size() + 2}, kResponseFlags, 0)) {
    KALP_INFO("%s: queue is full (%d:%s:%d,%#x)", "_sendResponse", endpoint_->routeKind(),
              endpoint_->name(), connection.key, 0);
  }
}

bool EndpointAdapter::sendReport(const KalpServiceEntry* sender, uint32_t code, uint32_t flags,
                                 Pieces record) {
  if (record.empty() || record[0].size() < sizeof(RecordHeader)) {
    return false;
  }
  const BufferHeader buffer = MakeBufferHeader(sequence_++, Kalp_get_current_timestamp());
  // The header goes out from a copy, so that the flag below leaves the sender's record alone.
  auto header = record[0].as<RecordHeader>();
  if ((flags & kReportWake) != 0 && endpoint_->state() != Endpoint::kAwake) {
    wake_profile_event(ProfileService_getProfiler(profile::kWakeProfiler), code,
                       reinterpret_cast<uintptr_t>(endpoint_));
    header.flags |= kRecordWokeHost;
  }
  uint32_t key = 0;
  if (count_ == 1) {
    key = connections_[0].key;
  } else {
    for (uint8_t i = 0; i < count_; ++i) {
      if (connections_[i].entry == sender) {
        key = connections_[i].key;
      }
    }
  }
  // The queue gathers a record from at most kMaxPieces pieces. A report that needs more is
  // refused whole: a shortened one would carry a header that claims bytes it lacks.
  Bytes pieces[SharedQueue::kMaxPieces];
  size_t count = 0;
  pieces[count++] = Bytes::Of(buffer);
  pieces[count++] = Bytes::Of(header);
  if (const Bytes rest = record[0].from(sizeof(RecordHeader)); !rest.empty()) {
    pieces[count++] = rest;
  }
  const Pieces more = record.subspan(1);
  if (more.size() > std::size(pieces) - count) {
    return false;
  }
  std::copy(more.begin(), more.end(), pieces + count);
  count += more.size();
  return endpoint_->enqueueReport(key, {pieces, count}, flags, code);
}

}  // namespace lumo
