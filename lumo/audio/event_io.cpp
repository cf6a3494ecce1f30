// The input node: wake hints, the periodic pull from the source and the hand-out to the sinks.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "lumo/abi/record.h"
#include "lumo/audio/data_path.h"

namespace lumo {

namespace P = AudioNodeProperties;
namespace H = IOHandlerProperties;

namespace {

constexpr uint32_t kTraceWakeHint = 32;
constexpr uint32_t kTraceWakeHintDone = 33;

// How a wake hint goes to the host.
constexpr uint32_t kWakeHintChannel = 11;
constexpr uint32_t kWakeHintFlags = 2;
constexpr uint16_t kWakeHintRecord = 32;

constexpr uint32_t kNotRunningQuiet = 100;  // events between two "not running" lines

}  // namespace

uint32_t BuildAudioPacket(void* packet, size_t room, uint32_t identifier, uint32_t kind,
                          uint32_t sequence, uint32_t flags, uint64_t timestamp,
                          uint32_t payloadBytes) {
  const size_t total = sizeof(AudioPacketHeader) + payloadBytes;
  // Tested before the payload is read, so a packet that does not fit is left untouched.
  if (packet == nullptr || room < total) {
    return 0;
  }
  auto* bytes = static_cast<uint8_t*>(packet);
  uint32_t checksum = 0;
  // XOR over whole 32-bit words; a tail of one to three bytes is left out. With 10 payload bytes
  // the words at offsets 0 and 4 count and the last two bytes do not.
  for (uint32_t offset = 0; offset + 4 <= payloadBytes; offset += 4) {
    uint32_t word;
    std::memcpy(&word, bytes + sizeof(AudioPacketHeader) + offset, sizeof word);
    checksum ^= word;
  }
  AudioPacketHeader header{};
  header.identifier = identifier;
  header.kind = kind;
  header.sequence = sequence;
  header.flags = flags;
  header.timestamp = timestamp;
  header.checksum = checksum;
  header.totalLength = static_cast<uint32_t>(total);
  // The last word is not the builder's: whatever lies there stays.
  std::memcpy(bytes, &header, offsetof(AudioPacketHeader, reserved));
  return static_cast<uint32_t>(total);
}

// -- Wake hints ---------------------------------------------------------------------------------

KalpStatus OrvakLumoAudioIOHandler::_setProperty(uint32_t id, const void* data, size_t size) {
  if (id == H::kListeningOnGesture) {
    AUDIO_CHECK(data != nullptr && size == sizeof(uint32_t), KALP_ST_BAD_ARGUMENT);
    // The constructor of the event node defines this property as 0, so listening is refused until
    // something sets it.
    AUDIO_CHECK_TEXT(value(H::kSupportsListeningOnGestureProp) != 0,
                     "mPropertyTable[IOHandlerProperties::kSupportsListeningOnGestureProp].value",
                     KALP_ST_UNSUPPORTED);
    uint32_t listen = 0;
    std::memcpy(&listen, data, sizeof listen);
    if (listen == 1) {
      // Registration comes before the store: if the provider refuses, the property keeps its old
      // value.
      AUDIO_TRY_TEXT(getProvider()->registerForWakeHint(), "getProvider()->registerForWakeHint()");
    }
  }
  return OrvakLumoAudioNode::_setProperty(id, data, size);
}

// Does nothing, successfully, unless listening was asked for. Otherwise it marks the node
// pre-warmed, then running, and only then tells the host; a failure in either property step
// returns before anything is sent.
KalpStatus OrvakLumoAudioIOHandler::wakeHint() {
  GraphLockGuard guard(lock());
  if (value(H::kListeningOnGesture) == 0) {
    return KALP_ST_OK;
  }
  Audio_trace(kTraceWakeHint, getIdentifier());
  AUDIO_TRY_TEXT(setProperty32(P::kPreWarmed, 1),
                 "setProperty(AudioNodeProperties::kPreWarmed, true)");
  AUDIO_TRY_TEXT(setProperty32(P::kIORunning, 1),
                 "setProperty(AudioNodeProperties::kIORunning, true)");
  const uint64_t now = Audio_now();
  RecordHeader header{};
  // The length counts the packet that follows, not this record header.
  header.length = sizeof(AudioPacketHeader);
  header.version = kRecordVersion;
  header.type = kWakeHintRecord;
  header.timestamp = now;
  uint8_t packet[sizeof(AudioPacketHeader)] = {};
  // No payload: the checksum is 0 and the total length is that of the packet header alone. Both
  // headers carry the same time.
  BuildAudioPacket(packet, sizeof packet, getIdentifier(), kAudioPacketWakeHint, 0, 0, now, 0);
  const AudioPiece pieces[] = {{&header, sizeof header}, {packet, sizeof packet}};
  const KalpStatus status =
      getProvider()->sendToHost(kWakeHintChannel, kWakeHintFlags, pieces, std::size(pieces));
  // Traced before the status is returned, so a failed send also leaves a record, with its status.
  Audio_trace(kTraceWakeHintDone, getIdentifier(), status);
  return status;
}

// -- The event -----------------------------------------------------------------------------------

OrvakLumoAudioEventIO::OrvakLumoAudioEventIO(uint32_t identifier,
                                             OrvakLumoAudioPropertyTable& table,
                                             OrvakLumoAudioChain* chain, Links links, Buffer buffer,
                                             AudioTicker& ticker, uint32_t passes)
    : OrvakLumoAudioIOHandler(identifier, base::FourCc("io  "), table, true, chain, links),
      mAudioBuffer(buffer.data),
      mAudioBufferSizeBytes(buffer.size),
      ticker_(ticker),
      passes_(passes) {
  table.defineValue(H::kSupportsListeningOnGestureProp, 0);
  table.defineValue(H::kListeningOnGesture, 0);
}

KalpStatus OrvakLumoAudioEventIO::init(AudioProvider* provider, RunLoop* runLoop) {
  AUDIO_CHECK(runLoop != nullptr, KALP_ST_NO_RESOURCE);
  // Exactly one source, because transferPass() reads from upstream().at(0) and nowhere else.
  AUDIO_CHECK(upstream().count() == 1, KALP_ST_UNSUPPORTED);
  AUDIO_CHECK(mAudioBuffer != nullptr && mAudioBufferSizeBytes != 0, KALP_ST_NO_RESOURCE);
  // This only binds the callback; the timer node starts the ticker later, on its way up to
  // running. Whatever status the ticker gives, a failure is reported as KALP_ST_NO_RESOURCE.
  AUDIO_CHECK(ticker_.attach(runLoop, &Entry, this) == KALP_ST_OK, KALP_ST_NO_RESOURCE);
  setValue(NodeProperties::kAttachable, 1);
  return OrvakLumoAudioIOHandler::init(provider, runLoop);
}

KalpStatus OrvakLumoAudioEventIO::ready(RunLoop*) {
  GraphLockGuard guard(lock());
  setBoth(AudioNodeStates::kReady);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioEventIO::_setProperty(uint32_t id, const void* data, size_t size) {
  // The node's own store goes first, so a value it rejects never reaches the neighbours. Only the
  // two properties below travel on; a failure upstream keeps the change from going downstream, but
  // what was already stored stays.
  AUDIO_TRY(OrvakLumoAudioIOHandler::_setProperty(id, data, size));
  if (id == P::kPreWarmed || id == P::kIORunning) {
    AUDIO_TRY(propagatePropertyChangeUpstream(id, data, size));
    AUDIO_TRY(propagatePropertyChangeDownstream(id, data, size));
  }
  return KALP_ST_OK;
}

// Moves one batch from the source to the sinks and returns true when another pass may find more.
// The source reports the end of its data through `end`, which reaches the caller even when this
// returns early.
bool OrvakLumoAudioEventIO::transferPass(bool& end) {
  const uint32_t before = value(P::kBytesRead);
  add(P::kTransferCalls, 1);
  std::memset(mAudioBuffer, 0, mAudioBufferSizeBytes);
  auto* source = static_cast<OrvakLumoAudioNode*>(upstream().at(0));
  const uint32_t frameBytes = inputFormat_.frameBytes();
  if (source == nullptr || frameBytes == 0) {
    return false;
  }
  const uint32_t room = mAudioBufferSizeBytes / frameBytes;
  uint32_t frames = std::min(source->inputFramesAvailable(end), room);
  for (OrvakLumoAudioNodeBase* sink : downstream()) {
    // The sinks all get the same frames, so the tightest one sets the batch: with room for 128,
    // 120 available and sinks that accept 96 and 0x7FFFFFFF, 96 frames move.
    frames = std::min(frames, static_cast<OrvakLumoAudioNode*>(sink)->outputFramesAcceptable());
  }
  // Small batches wait for a later event. A 1024-byte buffer with 8-byte frames has room for 128,
  // so 15 frames stay in the source and 16 are moved. With room for fewer than 8 frames the limit
  // is 0 and an empty batch gets through; the byte count compared at the end then stops the loop.
  if (frames < room / 8) {
    return false;
  }
  uint64_t timestamp = 0;
  uint64_t sampleCount = 0;
  if (source->readInputFrames(mAudioBuffer, frames, timestamp, sampleCount) != KALP_ST_OK) {
    return false;
  }
  add(P::kBytesRead, frames * frameBytes);
  for (OrvakLumoAudioNodeBase* sink : downstream()) {
    static_cast<OrvakLumoAudioNode*>(sink)->writeOutputFrames(mAudioBuffer, frames, timestamp,
                                                              sampleCount, end);
    add(P::kBytesWritten, frames * frameBytes);
  }
  // Compared for inequality, not for growth, so the answer stays right when the 32-bit counter
  // wraps.
  return !end && value(P::kBytesRead) != before;
}

void OrvakLumoAudioEventIO::eventEntry() {
  if (state() != AudioNodeStates::kRunning) {
    // Logs on the first such event, then stays silent for the next 99: the counter is set to 100
    // and goes down by one in this same event. Running events leave it as it is.
    if (quietEvents_ == 0) {
      AUDIO_LOG("EventIO::eventEntry('%s') Node not in running state",
                FourCcPrint(getIdentifier()).text);
      quietEvents_ = kNotRunningQuiet;
    }
    --quietEvents_;
    return;
  }
  bool end = false;
  {
    GraphLockGuard guard(lock());
    // The work is done in the condition: passes stop at the limit or as soon as one has nothing
    // more to offer. The timer node sets the limit to 1.
    for (uint32_t pass = 0; pass < passes_ && transferPass(end); ++pass) {
    }
  }
  // Done after the guard has gone out of scope, because setting a property calls listeners, and
  // they should not run while this node's lock is held for the event.
  if (end) {
    setProperty32(P::kIORunning, 0);
  }
}

// -- The periodic one -----------------------------------------------------------------------------

OrvakLumoAudioTimerEventIO::OrvakLumoAudioTimerEventIO(uint32_t identifier,
                                                       OrvakLumoAudioPropertyTable& table,
                                                       OrvakLumoAudioChain* chain, Links links,
                                                       Buffer buffer, AudioTicker& ticker,
                                                       uint32_t periodMs)
    : OrvakLumoAudioEventIO(identifier, table, chain, links, buffer, ticker, 1),
      periodMs_(periodMs) {}

KalpStatus OrvakLumoAudioTimerEventIO::_performStateChange(StateChange type, bool& pending) {
  // The ticker is started or stopped before the base class makes its change, and a failure here
  // keeps the base from being called. An event that arrives before the node is running is turned
  // away by eventEntry().
  if (type == StateChange::kUpToRunning) {
    AUDIO_TRY_TEXT(_startAudio(pending), "_startAudio(outPending)");
  } else if (type == StateChange::kDownToPowered) {
    AUDIO_TRY_TEXT(_stopAudio(pending), "_stopAudio(outPending)");
  }
  return OrvakLumoAudioEventIO::_performStateChange(type, pending);
}

KalpStatus OrvakLumoAudioTimerEventIO::_startAudio(bool& pending) {
  pending = false;
  // Milliseconds to microseconds: 10 becomes 10000. Widening first keeps the product from
  // wrapping, which 32 bits would do above 4294967 ms.
  ticker().start(uint64_t{periodMs_} * 1000);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioTimerEventIO::_stopAudio(bool& pending) {
  pending = false;
  ticker().stop();
  return KALP_ST_OK;
}

}  // namespace lumo
