// The link service and its control service. The host sets the link up once (property 211): the
// camera's doorbell page and value, the interrupt by which the camera rings here, and the two
// rings.

#include "lumo/sensors/torvi.h"

#include <cstring>

#include "base/bits.h"
#include "lumo/board.h"
#include "lumo/kalp/adapter.h"
#include "lumo/kalp/kalp.h"
#include "lumo/kalp/log.h"
#include "ulmex/abi/wrapper_registers.h"

namespace lumo {
namespace {

using namespace torvi;

constexpr uint32_t kStopBroadcast = KalpBroadcast::kLinkStopped;
constexpr size_t kLatencyStampOffset = 2;

// Gives the first endpoint of that name with route kind 2, or null. The downcast relies on the
// kind, so the two tests belong together.
InterruptSharedMemoryEndpoint* FindLinkEndpoint(const char* name) {
  for (Endpoint* endpoint = Endpoint::First(); endpoint != nullptr; endpoint = endpoint->next()) {
    if (endpoint->routeKind() == 2 && std::strcmp(endpoint->name(), name) == 0) {
      return static_cast<InterruptSharedMemoryEndpoint*>(endpoint);
    }
  }
  return nullptr;
}

}  // namespace

// The endpoint is looked up by the service's own name. Without one, endpoint_ is null and both
// property methods answer KALP_ST_ABSENT. The loop is kept for setStreaming, which attaches the
// endpoint to it.
void Torvi::systemReady(RunLoop& loop) {
  window_ = {nullptr, board::kTorviDoorbell.base, board::kTorviDoorbell.size};
  KALP_ASSERT_OK(ULX_dev_map_registers(&window_));
  endpoint_ = FindLinkEndpoint(name());
  loop_ = &loop;
}

void Torvi::endpointNotificationCallback(Endpoint& endpoint, EndpointNotice type, uint32_t value) {
  // Nothing that the link publishes is forwarded as it stands: it frames its own records.
  if (type != EndpointNotice::kConnect) {
    KalpService::endpointNotificationCallback(endpoint, type, value);
  }
}

KalpStatus Torvi::getProperty(uint32_t id, Reply& out, KalpClient client) {
  if (endpoint_ == nullptr) {
    return KALP_ST_ABSENT;
  }
  if (id == kLatency) {
    return out.put(latency_, KALP_ST_NO_MEMORY);
  }
  // KALP_ST_UNSUPPORTED from a subclass means that the id is not its own, and only then does the
  // base class get it; any other status is final.
  if (const KalpStatus status = extraGet(id, out, client); status != KALP_ST_UNSUPPORTED) {
    return status;
  }
  return KalpService::getProperty(id, out, client);
}

KalpStatus Torvi::setProperty(uint32_t id, Bytes value, KalpClient client) {
  if (endpoint_ == nullptr) {
    return KALP_ST_ABSENT;
  }
  // Handled before the suspended_ check, since a suspended link could not be resumed otherwise.
  if (id == kSuspend) {
    KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
    if (value.as<uint32_t>() != 0) {
      if (endpoint_->attached()) {
        endpoint_->setStreaming(false);
      }
      streaming_ = false;
      suspended_ = true;
    } else {
      // Resuming only lifts the block: streaming_ stays false until the host sends kStreaming
      // again.
      suspended_ = false;
    }
    return KALP_ST_OK;
  }
  if (suspended_) {
    return KALP_ST_NOT_READY;
  }
  switch (id) {
    case kLatency:
      latency_ = {};
      return KALP_ST_OK;
    case kStreaming:
      return setStreaming(value);
    case kSharedMemory:
      KALP_CHECK(value.size() == sizeof(SharedMemorySetup), KALP_ST_BAD_ARGUMENT);
      // The first setStreaming that passes its checks attaches the endpoint, so the rings have to
      // be given before that.
      KALP_CHECK(!endpoint_->attached(), KALP_ST_NOT_READY);
      return setUp(value.as<SharedMemorySetup>());
    default:
      break;
  }
  if (const KalpStatus status = extraSet(id, value, client); status != KALP_ST_UNSUPPORTED) {
    return status;
  }
  return KalpService::setProperty(id, value, client);
}

// Needs the rings from kSharedMemory first. The second word is the enable flag; the first is the
// link number by which TorviControl picks the service, as it forwards the value whole.
KalpStatus Torvi::setStreaming(Bytes value) {
  KALP_CHECK(value.size() >= 2 * sizeof(uint32_t), KALP_ST_BAD_ARGUMENT);
  KALP_CHECK(endpoint_->ringsSetUp(), KALP_ST_NOT_READY);
  if (!endpoint_->attached()) {
    endpoint_->attach(*loop_);
  }
  const uint32_t enable = value.as<uint32_t>(4);
  if (enable != 0) {
    endpoint_->resetQueues();
  }
  endpoint_->setStreaming(enable != 0);
  streaming_ = enable != 0;
  if (enable == 0) {
    const KalpBroadcast stopped{kStopBroadcast, enable};
    Kalp_service_call(entry(), KALP_OP_BROADCAST, Bytes::Of(stopped), nullptr, KalpClient(entry()));
  }
  return KALP_ST_OK;
}

// Runs as the callback that setUp gives to the endpoint. Without a doorbell address there is no
// offset or value to write, and while streaming is off the camera is not rung.
void Torvi::ringDoorbell() {
  if (doorbellConfigured_ && streaming_) {
    window_.registers().Write(base::Register32{doorbellOffset_}, doorbellValue_);
  }
}

KalpStatus Torvi::setUp(const SharedMemorySetup& setup) {
  // With both sizes 0 the request succeeds and changes nothing, so a doorbell given with it is not
  // kept either.
  if (setup.outgoingSize == 0 && setup.incomingSize == 0) {
    return KALP_ST_OK;
  }
  const uint64_t base = board::kTorviDoorbell.base;
  if (setup.doorbellAddress != 0) {
    KALP_CHECK(setup.doorbellAddress >= base &&
                   setup.doorbellAddress + sizeof(uint32_t) <= base + board::kTorviDoorbell.size,
               KALP_ST_BAD_ARGUMENT);
    doorbellOffset_ = static_cast<uint32_t>(setup.doorbellAddress - base);
    doorbellValue_ = setup.doorbellValue;
    doorbellConfigured_ = true;
  }
  endpoint_->installInterrupt(ulmex::kic::ExternalInterrupt(setup.interrupt),
                              Bind<&Torvi::ringDoorbell>(this));
  return mapRings(setup);
}

KalpStatus Torvi::mapRings(const SharedMemorySetup& setup) {
  const size_t page = ulx_mc_page_size();
  // Gives null when the registration fails, the marker 1 when ULX_mc_assume fails, and the mapped
  // address otherwise. The callers below turn null into KALP_ST_BAD_STATE and 1 into
  // KALP_ST_NO_MEMORY. A failure clears the cookie, so mappings_ keeps no stale one.
  const auto map = [&](uint64_t address, uint64_t size, ULX_mc_cookie& cookie) -> uint8_t* {
    void* mapped = nullptr;
    if (ULX_ST_IS_ERROR(ULX_mc_register_remote(address, base::AlignUp<uint64_t>(size, page),
                                               &mapped, &cookie, 0))) {
      cookie = nullptr;
      return nullptr;
    }
    if (ULX_ST_IS_ERROR(ULX_mc_assume(cookie))) {
      ULX_mc_unregister(cookie);
      cookie = nullptr;
      return reinterpret_cast<uint8_t*>(1);
    }
    return static_cast<uint8_t*>(mapped);
  };
  uint8_t* rings[2] = {};
  const uint64_t addresses[2] = {setup.outgoingRing, setup.incomingRing};
  const uint32_t sizes[2] = {setup.outgoingSize, setup.incomingSize};
  // Rings that lie end to end are mapped as one.
  const bool adjacent =
      sizes[0] != 0 && sizes[1] != 0 &&
      (addresses[0] + sizes[0] == addresses[1] || addresses[1] + sizes[1] == addresses[0]);
  if (adjacent) {
    // Either ring may come first. With outgoing at 0x1000 of 0x800 bytes and incoming at 0x1800,
    // one mapping serves both, incoming starts 0x800 into it and only mappings_[0] is used.
    const size_t first = addresses[0] < addresses[1] ? 0 : 1;
    // One size is widened first, so the sum of two 32-bit sizes cannot wrap.
    uint8_t* both = map(addresses[first], uint64_t{sizes[0]} + sizes[1], mappings_[0]);
    if (both == nullptr || both == reinterpret_cast<uint8_t*>(1)) {
      return KALP_FAILURE(both == nullptr ? KALP_ST_BAD_STATE : KALP_ST_NO_MEMORY);
    }
    rings[first] = both;
    rings[1 - first] = both + sizes[first];
  } else {
    for (size_t i = 0; i < 2; ++i) {
      if (sizes[i] == 0) {
        continue;
      }
      rings[i] = map(addresses[i], sizes[i], mappings_[i]);
      if (rings[i] == nullptr || rings[i] == reinterpret_cast<uint8_t*>(1)) {
        return KALP_FAILURE(rings[i] == nullptr ? KALP_ST_BAD_STATE : KALP_ST_NO_MEMORY);
      }
    }
  }
  if (rings[0] == nullptr && rings[1] == nullptr) {
    return KALP_FAILURE(KALP_ST_ERROR);
  }
  endpoint_->setUpRings(rings[0], sizes[0], rings[1], sizes[1]);
  return KALP_ST_OK;
}

// Commands and stream data both leave through here, header and data as two pieces of one report.
// With streaming off the caller gets KALP_ST_NO_PEER, and a refused report gives
// KALP_ST_TOO_LARGE; neither is counted in latency_.
KalpStatus Torvi::sendRecord(uint16_t type, RecordKind kind, uint16_t sequence, Bytes data) {
  if (!streaming_ || endpoint_ == nullptr) {
    return KALP_ST_NO_PEER;
  }
  RecordHeader header;
  Kalp_record_header_init(header, type, data.size(), kind, sequence);
  const Bytes pieces[] = {Bytes::Of(header), data};
  if (!endpoint_->listener().sendReport(entry(), 0, 0, pieces)) {
    return KALP_ST_TOO_LARGE;
  }
  if (data.holds<uint32_t>(kLatencyStampOffset)) {
    // Both times are 32 bits wide, so the difference holds across a wrap of the clock: 0x10 -
    // 0xFFFFFFF0 = 0x20.
    const auto latency = static_cast<uint32_t>(Kalp_get_current_timestamp()) -
                         data.as<uint32_t>(kLatencyStampOffset);
    latency_.minimum = latency_.records == 0 ? latency : std::min(latency_.minimum, latency);
    latency_.maximum = latency_.records == 0 ? latency : std::max(latency_.maximum, latency);
  }
  ++latency_.records;
  return KALP_ST_OK;
}

// The payload starts with a status word, and the data after it is kept only when that word is 0:
// 00 00 00 00 05 06 stores two bytes.
void Torvi::reply(Bytes payload) {
  status_.replyTimestamp = requestTime_;
  status_.replyReceived = Kalp_get_current_timestamp();
  status_.newStatus = 1;
  // A failed reply carries no data, and an earlier reply's is not to be read as its.
  status_.replyLength = 0;
  if (payload.holds<uint32_t>() && payload.as<uint32_t>() == 0) {
    status_.replyLength =
        static_cast<uint8_t>(payload.from(sizeof(uint32_t)).copyTo(status_.reply, kMaxReplyData));
  }
}

// A command makes a round trip through these cases: kSendCommand sends it, the camera's answer
// comes in as KALP_OP_PEER_RESPONSE and runs as kStatusReply if its header has that type, reply()
// fills status_, and kReadStatus hands it out.
KalpStatus Torvi::processCommand(uint32_t op, Bytes in, Reply& out) {
  switch (op) {
    case kSendCommand: {
      // Four zero bytes go ahead of the command, which may have up to 224. The size is checked
      // before the copy, so a longer command is refused and not cut short.
      uint8_t record[sizeof(uint32_t) + 224] = {};
      KALP_CHECK(in.size() <= sizeof record - sizeof(uint32_t), KALP_ST_TOO_LARGE);
      in.copyTo(record + sizeof(uint32_t), sizeof record - sizeof(uint32_t));
      status_.commandSent = Kalp_get_current_timestamp();
      // Cleared before the send, so an earlier reply is not read as the answer to this command.
      status_.newStatus = 0;
      return sendRecord(kCommandRecord, RecordKind::kRequest, commandSequence_++,
                        Bytes(record, sizeof(uint32_t) + in.size()));
    }
    case kReadStatus:
      if (status_.newStatus == 0) {
        return KALP_ST_NOT_READY;
      }
      if (const KalpStatus status = out.put(status_, KALP_ST_NO_MEMORY); status != KALP_ST_OK) {
        // A reply that could not be handed out stays new and can be read again; otherwise it is
        // given once.
        return status;
      }
      status_.newStatus = 0;
      return KALP_ST_OK;
    case kStatusReply:
      reply(in);
      // The time belongs to one response; a kStatusReply that does not come through the response
      // case below is stored with 0.
      requestTime_ = 0;
      return KALP_ST_OK;
    case KALP_OP_PEER_REPORT:
    case KALP_OP_PEER_RESPONSE: {
      if (!in.holds<PeerRecordArguments>()) {
        return KALP_ST_BAD_ARGUMENT;
      }
      const auto peer = in.as<PeerRecordArguments>();
      const auto header = peer.record.as<RecordHeader>();
      if (op == KALP_OP_PEER_REPORT) {
        Kalp_service_deliver({entry(), header, peer.record.from(sizeof header), peer.flags});
        return KALP_ST_OK;
      }
      // A reply from the camera runs as the command of its type, with its time kept.
      requestTime_ = header.timestamp;
      Reply ignored;
      // Skips the header and the four bytes after it. Whatever the command puts in `ignored` is
      // dropped.
      return processCommand(header.type, peer.record.from(sizeof header + sizeof(uint32_t)),
                            ignored);
    }
    default:
      return KalpService::processCommand(op, in, out);
  }
}

KalpStatus Torvi::stream(uint32_t, Bytes buffer, KalpClient, const StreamCompletion* completion) {
  // The sequence number is used up even when the send fails. On success the completion runs before
  // stream returns; after a failure it is not called and the status alone tells the caller.
  const KalpStatus status = sendRecord(kDataRecord, RecordKind::kData, dataSequence_++, buffer);
  if (status == KALP_ST_OK && completion != nullptr && completion->function != nullptr) {
    completion->function(completion->context, completion->word, {}, 0);
  }
  return status;
}

void VerIzired::systemReady(RunLoop& loop) {
  wistra_ = Kalp_service_find_by_name("wistra");
  Torvi::systemReady(loop);
}

KalpStatus VerIzired::extraGet(uint32_t id, Reply& out, KalpClient client) {
  if (id != kMotionState) {
    return KALP_ST_UNSUPPORTED;
  }
  return wistra_ != nullptr ? Kalp_service_get_property(wistra_, id, out, client)
                            : KALP_ST_NOT_FOUND;
}

KalpStatus VerIzired::extraSet(uint32_t id, Bytes value, KalpClient client) {
  if (id != kMotionState && id != kMotionConfig) {
    return KALP_ST_UNSUPPORTED;
  }
  if (wistra_ == nullptr) {
    return KALP_ST_NOT_FOUND;
  }
  if (id == kMotionConfig) {
    KALP_CHECK(value.size() >= 2 * sizeof(uint32_t), KALP_ST_BAD_ARGUMENT);
    // The first word is the link number for TorviControl, so only the setting in the second is
    // passed on.
    const uint32_t setting = value.as<uint32_t>(4);
    return Kalp_service_set_property(wistra_, id, Bytes::Of(setting), client);
  }
  return Kalp_service_set_property(wistra_, id, value, client);
}

void TorviControl::systemReady(RunLoop&) {
  // The position in this list is the link number that the host puts in its requests, and the index
  // into kPlaces.
  static constexpr const char* kNames[kLinks] = {"torvi", "ispcontrol", "ispdrusa",
                                                 "torvi_full_rate"};
  for (size_t i = 0; i < kLinks; ++i) {
    links_[i] = Kalp_service_find_by_name(kNames[i]);
  }
}

KalpStatus TorviControl::getProperty(uint32_t id, Reply& out, KalpClient client) {
  if (id == kLatency) {
    // Bytes 0, 24, 12 and 36 for links 0, 1, 2 and 3.
    static constexpr size_t kPlaces[kLinks] = {0, 24, 12, 36};
    // Zeroed first, so a link that was not found reads as zeros and the others keep their places.
    uint8_t all[kLinks * sizeof(LatencyStatistics)] = {};
    for (size_t i = 0; i < kLinks; ++i) {
      if (links_[i] != nullptr) {
        Reply one(all + kPlaces[i], sizeof(LatencyStatistics));
        Kalp_service_get_property(links_[i], kLatency, one, client);
      }
    }
    return out.append(Bytes(all, sizeof all), KALP_ST_NO_MEMORY);
  }
  if (id == kControlB) {
    KALP_CHECK(link(2) != nullptr, KALP_ST_BAD_ARGUMENT);
    return Kalp_service_get_property(link(2), id, out, client);
  }
  return KalpService::getProperty(id, out, client);
}

KalpStatus TorviControl::setProperty(uint32_t id, Bytes value, KalpClient client) {
  switch (id) {
    case kStreaming:
    case kSharedMemory:
    case kMotionConfig: {
      // The link number stays in the value, since setStreaming and extraSet look for their own
      // word at byte 4. A value too short for the number and an absent link both give
      // KALP_ST_BAD_ARGUMENT.
      KalpServiceEntry* target = value.holds<uint32_t>() ? link(value.as<uint32_t>()) : nullptr;
      KALP_CHECK(target != nullptr, KALP_ST_BAD_ARGUMENT);
      return Kalp_service_set_property(target, id, value, client);
    }
    case kControlA:
      KALP_CHECK(link(2) != nullptr, KALP_ST_BAD_ARGUMENT);
      return Kalp_service_set_property(link(2), id, value, client);
    case kLatency: {
      KalpStatus status = KALP_ST_OK;
      for (KalpServiceEntry* target : links_) {
        if (target != nullptr) {
          status = Kalp_service_set_property(target, id, value, client);
        }
      }
      return status;
    }
    // Accepted here without reaching the links, which take kSuspend themselves.
    case kSuspend:
      return KALP_ST_OK;
    default:
      return KalpService::setProperty(id, value, client);
  }
}

KalpStatus TorviControl::processCommand(uint32_t op, Bytes in, Reply& out) {
  if (op != kSendCommand && op != kReadStatus) {
    return KalpService::processCommand(op, in, out);
  }
  KALP_CHECK(!in.empty(), KALP_ST_BAD_ARGUMENT);
  KalpServiceEntry* target = link(in[0]);
  KALP_CHECK(target != nullptr, KALP_ST_BAD_ARGUMENT);
  // The first byte picks the link. It is cut off a command so that it does not go to the camera;
  // kReadStatus does not look at its input and gets it whole.
  const Bytes forwarded = op == kSendCommand ? in.from(1) : in;
  return Kalp_service_call(target, op, forwarded, &out, KalpClient::Host(entry()));
}

}  // namespace lumo
