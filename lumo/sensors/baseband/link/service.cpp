/*
 * Carries messages between the baseband processor and two services of this system, with
 * BasebandLink below doing the transfers. Outgoing data goes through sendPacket, which claims a
 * send slot, fills and finalises its packet and queues it; onSent frees the slot. Incoming packets
 * arrive at onReceived and are routed by type to a service call, a stored completion, the
 * published data or a loopback answer. quiesce turns the link off and on, driven by a wake pin or,
 * on boards without one, by a property. The callbacks are bound in init, before systemReady hands
 * the nodes to the link.
 */
#include "lumo/sensors/baseband/link/service.h"

#include <algorithm>
#include <utility>

#include "lumo/abi/motion.h"
#include "lumo/abi/profile.h"
#include "lumo/board.h"
#include "lumo/devices/devices.h"
#include "lumo/kalp/log.h"
#include "lumo/kalp/trace.h"

namespace lumo {
namespace {

using namespace baseband;

// Trace calls pass the event number whole and also split by 32, so 40 goes out as 1 and 8.
enum TraceEvent : uint32_t {
  kTracePeerEvent = 4,
  kTraceSent = 40,
  kTraceLoopback = 41,
};

constexpr uint32_t kRecordHeaderBytes = sizeof(RecordHeader);
// Zero bytes that precede the inverted payload in a loopback answer.
constexpr uint32_t kLoopbackPrefix = 4;
// The baseband's own wake line interrupts on either edge.
constexpr uint32_t kWakeGpioConfiguration = 0x806;

Profiler* LinkProfiler() { return ProfileService_getProfiler(profile::kLinkProfiler); }

// Index into the per-class counters: types 0 to 127 give 0, 128 to 191 give 1 and 192 to 255 give
// 2.
uint32_t TypeClass(uint8_t type) { return type < 128 ? 0 : type < 192 ? 1 : 2; }

// Reduces the report flags to the 0 or 1 a packet carries. dispatchPacket does the reverse with
// bit 0 of the packet's flags.
uint8_t PacketFlag(uint32_t reportFlags) { return (reportFlags & kReportBasebandFlag) != 0; }

}  // namespace

UartBasebandService::UartBasebandService(BasebandLink& link, Settings settings)
    : link_(link), settings_(settings) {}

KalpStatus UartBasebandService::init(RunLoop& loop) {
  if (const KalpStatus status = KalpService::init(loop); status != KALP_ST_OK) {
    return KALP_FAILURE(status);
  }
  commandNode_.composer = Bind<&UartBasebandService::composeCommand>(this);
  receiveNode_.completion = Bind<&UartBasebandService::onReceived>(this);
  for (SendSlot& slot : slots_) {
    slot.node.completion = Bind<&UartBasebandService::onSent>(this);
  }
  return KALP_ST_OK;
}

KalpStatus UartBasebandService::start(RunLoop& loop) {
  // Without a baseband the link is disabled and the wake pin is left unconfigured.
  if (!settings_.present) {
    quiesce(true);
    KALP_LOG("UartBasebandService start: baseband %s present", "isn't");
    return KALP_ST_ABSENT;
  }
  if (settings_.wakeGpio != board::kNoPin) {
    GpioRunLoopEventSource_init(wakeGpioSource_, Bind<&UartBasebandService::onWakeGpio>(this),
                                settings_.wakeGpio, kWakeGpioConfiguration);
    RunLoop_addEventSource(loop, wakeGpioSource_);
    GpioRunLoopEventSource_enable(wakeGpioSource_);
  }
  KALP_LOG("UartBasebandService start: baseband %s present", "is");
  return KALP_ST_OK;
}

void UartBasebandService::systemReady(RunLoop&) {
  link_.setControlNode(&commandNode_);
  link_.setReceiveNode(&receiveNode_);
  // This service is required: a failed lookup or subscription asserts. The supervisor below is
  // optional, and its null pointer is tested where it is used.
  wistra_ = Kalp_service_find_by_name("wistra");
  if (wistra_ == nullptr) {
    Kalp_assert_fail("UartBaseband", __LINE__, KALP_ST_NOT_FOUND);
  }
  if (const KalpStatus status = Kalp_service_register_data_callback(
          wistra_, Bind<&UartBasebandService::onWistraRecord>(this), KalpClient(entry()));
      status != KALP_ST_OK) {
    Kalp_assert_fail("UartBaseband", __LINE__, status);
  }
  supervisor_ = Kalp_service_find_by_name("mirvon-supervisor");
  KALP_LOG("%s ready!!", "UartBasebandService");
}

// The baseband's own wake line: high ends a quiesce, low starts one.
void UartBasebandService::onWakeGpio() {
  // The interrupt comes on both edges, so the level is read to learn which state the line is in
  // now. One bit of the pin number selects the controller and the masked rest selects the pin on
  // it.
  bool level = false;
  ULX_gpio_get_level(&devices::gpio[(settings_.wakeGpio & board::kSecondGpio) != 0 ? 1 : 0],
                     settings_.wakeGpio & board::kPinNumberMask, &level);
  quiesce(!level);
}

void UartBasebandService::quiesce(bool on) {
  const uint64_t now = Kalp_get_current_timestamp();
  // Only a real change touches the statistics, so repeating the same request neither counts twice
  // nor restarts the clock. Time is added when the quiesce ends: one that begins at 1,000 and ends
  // at 4,500 adds 3,500. The link is told on each call, changed or not.
  if (on && !quiesced_) {
    quiesced_ = true;
    quiescedSince_ = now;
    ++statistics_.quiesceCount;
  } else if (!on && quiesced_) {
    quiesced_ = false;
    statistics_.quiescedUs += now - quiescedSince_;
  }
  BasebandLink_enable(link_, !on);
}

// Sending.

void UartBasebandService::count(uint8_t type, bool received) {
  const uint64_t now = Kalp_get_current_timestamp();
  if (received) {
    ++statistics_.received;
    ++statistics_.receivedByClass[TypeClass(type)];
    statistics_.lastReceived = now;
  } else {
    ++statistics_.sent;
    ++statistics_.sentByClass[TypeClass(type)];
    statistics_.lastSent = now;
  }
}

// Queues one packet and returns without waiting for the transfer. KALP_ST_OK means the link has
// the node, not that the peer has the bytes. The count and the trace come first, so they cover
// attempts, including those refused below.
KalpStatus UartBasebandService::sendPacket(uint8_t type, Bytes record, Bytes data, uint8_t flag) {
  count(type, false);
  trace_event(LinkProfiler(), kTraceSent / 32, kTraceSent % 32, kTraceSent, type,
              static_cast<uint32_t>(record.size() + data.size()));
  SendSlot* slot = nullptr;
  for (SendSlot& each : slots_) {
    // The exchange tests and claims in one step, so two callers on different loops cannot get the
    // same slot. A slot that was already busy just stays busy.
    if (!each.busy.exchange(true)) {
      slot = &each;
      break;
    }
  }
  if (slot == nullptr) {
    return KALP_ST_BUSY;
  }
  // Everything is checked before anything is copied: a packet that does not fit is refused whole.
  UartBasebandPacket& packet = slot->packet;
  packet.begin(false, type, flag);
  KalpStatus status = KALP_ST_OK;
  // A record's header is not sent, only what follows it. An empty record, or one that is all
  // header, adds nothing.
  if (record.size() > kRecordHeaderBytes) {
    status =
        packet.append({record.from(kRecordHeaderBytes).data(), record.size() - kRecordHeaderBytes});
  }
  if (status == KALP_ST_OK) {
    status = packet.append({data.data(), data.size()});
  }
  if (status == KALP_ST_OK) {
    // The sequence number is drawn only once the contents fit, so a packet refused for its size
    // uses none up.
    status = packet.finalise(nextSequence());
  }
  if (status != KALP_ST_OK) {
    // The link never saw this node, so onSent will not run for it and the slot must be released
    // here.
    slot->busy = false;
    return status;
  }
  // From here the slot belongs to the link until onSent; its packet must not be touched.
  BasebandLink_send(link_, slot->node);
  return KALP_ST_OK;
}

// Frees the slot whatever the status, since a failed transfer is finished too. The slot is found
// by the address of its node.
void UartBasebandService::onSent(KalpStatus, BasebandRequest& node) {
  for (SendSlot& slot : slots_) {
    if (&slot.node == &node) {
      slot.busy = false;
    }
  }
}

// Called by way of the command node when the link needs a command packet. It carries the
// configuration bytes held at that moment, so a new configuration shows from the next command on.
// Commands and data packets draw from the same sequence.
KalpStatus UartBasebandService::composeCommand(uint8_t command, UartBasebandPacket& packet) {
  return packet.compose(command, {configuration_, configurationLength_}, {}, nextSequence(),
                        nullptr, nullptr);
}

// A client may identify itself by the service's entry or by the object behind it. The null test
// keeps a service that was not found from matching.
bool UartBasebandService::isCaller(KalpClient caller, const KalpServiceEntry* entry) const {
  return entry != nullptr && (caller.identity() == entry || caller.identity() == entry->object);
}

// The caller decides the packet type and where its completion waits; other clients are refused.
// Each of the two services has room for one waiting completion, and further sends by it get
// KALP_ST_BUSY until dispatchPacket takes that completion out.
KalpStatus UartBasebandService::sendToBaseband(KalpClient caller, uint32_t flags, Bytes data,
                                               const StreamCompletion* completion) {
  StreamCompletion* pending = nullptr;
  uint8_t type = 0;
  if (isCaller(caller, wistra_)) {
    pending = &wistraAnswer_;
    type = kWistraData;
  } else if (isCaller(caller, supervisor_)) {
    pending = &supervisorAnswer_;
    type = kSupervisorData;
  } else {
    return KALP_ST_UNSUPPORTED;
  }
  if (pending->function != nullptr) {
    return KALP_ST_BUSY;
  }
  const KalpStatus status = sendPacket(type, {}, data, PacketFlag(flags));
  // A refused send records no completion, so the service can try again. A send without a
  // completion leaves the place free as well.
  if (status == KALP_ST_OK && completion != nullptr) {
    *pending = *completion;
  }
  return status;
}

KalpStatus UartBasebandService::stream(uint32_t argument, Bytes buffer, KalpClient client,
                                       const StreamCompletion* completion) {
  return sendToBaseband(client, argument, buffer, completion);
}

// Receiving.

void UartBasebandService::onReceived(KalpStatus status, BasebandRequest& node) {
  if (status != KALP_ST_OK) {
    ++statistics_.receiveErrors;
    return;
  }
  dispatchPacket(node.packet());
}

void UartBasebandService::dispatchPacket(const UartBasebandPacket& packet) {
  count(packet.type(), true);
  const std::span<const uint8_t> body = packet.payload();
  const Bytes payload(body.data(), body.size());
  const uint32_t reportFlags = (packet.flags() & 1) != 0 ? uint32_t{kReportBasebandFlag} : 0;
  switch (packet.type()) {
    case kLoopbackRequest:
      trace_event(LinkProfiler(), kTraceLoopback / 32, kTraceLoopback % 32, kTraceLoopback,
                  static_cast<uint32_t>(payload.size()));
      answerLoopback(payload);
      return;
    case kWistraData:
      if (wistra_ != nullptr) {
        // The peer asks and the service answers: the answer comes back through onWistraAnswer,
        // which sends it as kWistraAnswer. The context is this object, so it must outlive the
        // call.
        const StreamCompletion answer{.function = &onWistraAnswer, .context = this, .word = 0};
        Kalp_service_call_op289(wistra_, reportFlags, payload, KalpClient(entry()), answer);
      }
      return;
    case kLoopbackAnswer:
      statistics_.loopbackLength =
          static_cast<uint16_t>(payload.copyTo(statistics_.loopback, sizeof statistics_.loopback));
      return;
    case kWistraAnswer:
      // The exchange empties the place before the completion runs, so the completion can itself
      // send a new request without finding it busy. An answer nobody waits for is dropped.
      if (const StreamCompletion answer = std::exchange(wistraAnswer_, {}); answer.function) {
        answer.function(answer.context, answer.word, payload, reportFlags);
      }
      return;
    case kMotionRecords:
      Kalp_service_send_data(entry(), kRecordSideband, reportFlags, Kalp_get_current_timestamp(),
                             payload);
      return;
    case kTraceEvent:
      // An empty payload, or one whose first byte is zero, is not traced.
      if (!payload.empty() && payload[0] != 0) {
        trace_event(LinkProfiler(), kTracePeerEvent / 32, kTracePeerEvent % 32, kTracePeerEvent,
                    payload[0], payload.as<uint8_t>(1));
        trace_blob(LinkProfiler(), kTracePeerEvent / 32, kTracePeerEvent % 32, kTraceEvent,
                   payload);
      }
      return;
    case kSupervisorData:
      // This type has two meanings. If the supervisor waits for an answer, the packet is that
      // answer; otherwise it is a message from the peer and is passed on as a new call.
      if (const StreamCompletion answer = std::exchange(supervisorAnswer_, {}); answer.function) {
        answer.function(answer.context, answer.word, payload, reportFlags);
      } else if (supervisor_ != nullptr) {
        Kalp_service_call_op288(supervisor_, reportFlags, payload, KalpClient(entry()));
      }
      return;
    default:
      return;
  }
}

void UartBasebandService::answerLoopback(Bytes payload) {
  uint8_t answer[kSendPacketBytes];
  // The prefix and the packet overhead count against the send size too. A payload that is too long
  // is logged as a failure and gets no answer.
  if (payload.size() + kLoopbackPrefix + kOverhead > sizeof answer) {
    KALP_FAILURE(KALP_ST_TOO_LARGE);
    return;
  }
  std::fill_n(answer, kLoopbackPrefix, 0);
  // Each byte is inverted: a payload of 01 FF is answered with 00 00 00 00 FE 00.
  std::transform(payload.begin(), payload.end(), answer + kLoopbackPrefix,
                 [](uint8_t byte) { return static_cast<uint8_t>(~byte); });
  sendPacket(kLoopbackAnswer, {}, {answer, payload.size() + kLoopbackPrefix}, 0);
}

void UartBasebandService::onWistraAnswer(void* context, uintptr_t, Bytes answer, uint32_t flags) {
  static_cast<UartBasebandService*>(context)->sendPacket(kWistraAnswer, {}, answer,
                                                         PacketFlag(flags));
}

void UartBasebandService::onWistraRecord(const Publication& publication) {
  // Publications of other types are ignored. The same packet type coming from the peer is
  // published by dispatchPacket.
  if (publication.header.type == kRecordSideband) {
    sendPacket(kMotionRecords, {}, publication.payload, PacketFlag(publication.flags));
  }
}

// Properties.

KalpStatus UartBasebandService::getProperty(uint32_t id, Reply& out, KalpClient client) {
  switch (id) {
    case kLineSettings:
      KALP_CHECK(out.room() >= sizeof(LineSettings), KALP_ST_BAD_ARGUMENT);
      return BasebandLink_getProperty(link_, kLineParameters, out);
    case kLineRate:
      KALP_CHECK(out.room() >= sizeof(uint32_t), KALP_ST_BAD_ARGUMENT);
      return BasebandLink_getProperty(link_, kUartRate, out);
    case kStatistics: {
      KALP_CHECK(out.room() >= sizeof(Statistics), KALP_ST_BAD_ARGUMENT);
      // The link's counters are read by consecutive property ids starting at kWakeAttempts, so
      // their order there must match linkCounters. While the link is not up, the values from the
      // last read are reported.
      if (linkUp()) {
        for (uint32_t i = 0; i < kLinkCounters; ++i) {
          uint32_t value = 0;
          Reply counter = Reply::Into(value);
          BasebandLink_getProperty(link_, kWakeAttempts + i, counter);
          statistics_.linkCounters[i] = value;
        }
      }
      return out.put(statistics_);
    }
    case kLineStatus: {
      KALP_CHECK(out.room() >= sizeof(uint32_t), KALP_ST_BAD_ARGUMENT);
      const uint32_t status = link_.uart().status() | (quiesced_ ? uint32_t{kLineQuiesced} : 0) |
                              (linkUp() ? 0 : uint32_t{kLineDisabled});
      return out.put(status);
    }
    case kConfiguration:
      return out.append({configuration_, configurationLength_});
    case kRetries:
    case kHandshakeTimeout:
      // This test comes before the size check, so a link that is not up gives KALP_ST_UNSUPPORTED
      // whatever the buffer.
      if (!linkUp()) {
        return KALP_ST_UNSUPPORTED;
      }
      KALP_CHECK(out.room() >= sizeof(uint32_t), KALP_ST_BAD_ARGUMENT);
      return BasebandLink_getProperty(link_, id == kRetries ? kRetryReload : kWakeTimeout, out);
    case kGyroCoexistence:
      return out.put(gyroCoexistence_);
    default:
      return KalpService::getProperty(id, out, client);
  }
}

KalpStatus UartBasebandService::setProperty(uint32_t id, Bytes value, KalpClient client) {
  switch (id) {
    case kLineSettings:
      KALP_CHECK(value.holds<LineSettings>(), KALP_ST_BAD_ARGUMENT);
      return BasebandLink_setProperty(link_, kLineParameters, value);
    case kLineRate:
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      return BasebandLink_setProperty(link_, kUartRate, value);
    case kStatistics:
      // This also zeroes the copies of the link's counters; the link's own are cleared only while
      // it is up.
      statistics_ = {};
      if (linkUp()) {
        for (uint32_t i = 0; i < kLinkCounters; ++i) {
          BasebandLink_setProperty(link_, kWakeAttempts + i, Bytes::Of(uint32_t{0}));
        }
      }
      return KALP_ST_OK;
    case kLineStatus: {
      // With a wake pin the baseband decides when to quiesce, so a client may not.
      if (settings_.wakeGpio != board::kNoPin) {
        return KALP_ST_UNSUPPORTED;
      }
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      const bool on = value.as<uint32_t>() != 0;
      KALP_LOG("UartBasebandService UartQuiesce %s", on ? "enabled" : "disabled");
      quiesce(on);
      return KALP_ST_OK;
    }
    case kConfiguration:
      KALP_CHECK(value.size() <= sizeof configuration_, KALP_ST_BAD_ARGUMENT);
      // The new value replaces the old one whole: a shorter one shortens the configuration and an
      // empty one clears it. The length check above keeps the copy within the array.
      configurationLength_ = static_cast<uint32_t>(value.copyTo(configuration_, value.size()));
      return KALP_ST_OK;
    case kRetries:
    case kHandshakeTimeout:
      if (!linkUp()) {
        return KALP_ST_UNSUPPORTED;
      }
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      return BasebandLink_setProperty(link_, id == kRetries ? kRetryReload : kWakeTimeout, value);
    case kGyroCoexistence: {
      KALP_CHECK(value.holds<uint32_t>(), KALP_ST_BAD_ARGUMENT);
      // Kept as given, not reduced to 0 or 1, so a 5 reads back as 5 and is forwarded as 5.
      gyroCoexistence_ = value.as<uint32_t>();
      if (wistra_ != nullptr) {
        Kalp_service_set_property(wistra_, motion::kFlag215, Bytes::Of(gyroCoexistence_),
                                  KalpClient(entry()));
      }
      KALP_LOG("UartBasebandService BBGyroCoex %s", gyroCoexistence_ != 0 ? "enabled" : "disabled");
      return KALP_ST_OK;
    }
    default:
      return KalpService::setProperty(id, value, client);
  }
}

}  // namespace lumo
