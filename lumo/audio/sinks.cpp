// The sinks of the low-power path: the voice trigger's data callback, the host's mailbox with its
// history ring, and the level meter.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "lumo/abi/record.h"
#include "lumo/audio/data_path.h"

namespace lumo {

using namespace AudioNodeStates;
namespace P = AudioNodeProperties;

namespace {

constexpr uint32_t kDataCallbackClass = base::FourCc("call");
constexpr uint32_t kMailboxClass = base::FourCc("mbox");
constexpr uint32_t kRmsClass = base::FourCc("rms ");
constexpr StreamDescription kMono{kFormatLinearPcm, 16000, 1, 2};

constexpr uint64_t kFailureLogSpacing = 7'000'000;  // µs between two logged send failures
constexpr uint8_t kRingFill = 0xA0;

// How the history goes to the host.
constexpr uint32_t kHistoryChannel = 0;
constexpr uint32_t kHistoryFlags = 17;
constexpr uint32_t kHistoryMarkerFlags = 0;
constexpr uint16_t kHistoryMarkerRecord = 32;

uint32_t history_marker_sequence = 0;

}  // namespace

// -- The voice trigger's callback ---------------------------------------------------------------

OrvakLumoDataCallback::OrvakLumoDataCallback(uint32_t identifier,
                                             OrvakLumoAudioPropertyTable& table, Links links,
                                             AudioDataPacker* packer)
    : OrvakLumoAudioNode(identifier, kDataCallbackClass, table, false, nullptr, links),
      packer_(packer) {
  outputFormat_ = kMono;
  table.defineValue(kAreaSize, sizeof slots_);
  table.defineValue(kSlotCount, kSlots);
  table.defineData(kRegistration, &registration_, sizeof registration_);
}

uint32_t OrvakLumoDataCallback::outputFramesAcceptable() {
  const uint32_t frameBytes = outputFormat_.frameBytes();
  return base::DivideOrZero(kSlotBytes - sizeof(AudioPacketHeader), frameBytes);
}

KalpStatus OrvakLumoDataCallback::_performStateChange(StateChange type, bool& pending) {
  if (type == StateChange::kUpToRunning) {
    slot_ = 0;
    discontinuity_ = false;
  }
  return OrvakLumoAudioNode::_performStateChange(type, pending);
}

KalpStatus OrvakLumoDataCallback::_writeOutputFrames(const void* buffer, uint32_t frames,
                                                     uint64_t timestamp, uint64_t sampleCount,
                                                     bool) {
  add(P::kTransferCalls, 1);
  if (registration_.callback == 0) {
    return KALP_ST_OK;
  }
  AUDIO_CHECK_PTR(slot_ < kSlots ? slots_[slot_] : nullptr, "outBuffer", KALP_ST_NO_RESOURCE);
  uint8_t* packet = slots_[slot_];
  uint8_t* payload = packet + sizeof(AudioPacketHeader);
  const size_t room = kSlotBytes - sizeof(AudioPacketHeader);
  const size_t in = size_t{frames} * inputFormat_.frameBytes();
  size_t consumed = 0;
  size_t produced = 0;
  if (packer_ != nullptr) {
    packer_->pack(buffer, in, payload, room, consumed, produced);
  } else {
    produced = std::min(in, room);
    std::memcpy(payload, buffer, produced);
  }
  const uint32_t length = BuildAudioPacket(
      packet, kSlotBytes, getIdentifier(), kAudioPacketData, ++sequence_,
      discontinuity_ ? kAudioPacketDiscontinuity : 0, timestamp, static_cast<uint32_t>(produced));
  AUDIO_CHECK_PTR(length != 0 ? packet : nullptr, "outPacket", KALP_ST_BAD_STATE);
  const auto callback = reinterpret_cast<Callback>(registration_.callback);
  callback(reinterpret_cast<void*>(registration_.context), packet, length, timestamp, sampleCount);
  discontinuity_ = false;
  add(P::kBytesWritten, static_cast<uint32_t>(produced));
  slot_ = (slot_ + 1) % kSlots;
  return KALP_ST_OK;
}

// -- The history ring ---------------------------------------------------------------------------

OrvakLumoAudioLocalCircularBuffer::OrvakLumoAudioLocalCircularBuffer(uint8_t* buffer,
                                                                     uint32_t elementSize,
                                                                     uint32_t elements,
                                                                     const AudioDataPacker* packer)
    : buffer_(buffer), elementSize_(elementSize), elements_(elements), packer_(packer) {}

bool OrvakLumoAudioLocalCircularBuffer::setUp() {
  if (buffer_ == nullptr || elementSize_ == 0 || elements_ == 0) {
    AUDIO_LOG("%s", buffer_ == nullptr  ? "buf"
                    : elementSize_ == 0 ? "!(0 == elemSize)"
                                        : "!(0 == num_elems)");
    return false;
  }
  capacity_ = elementSize_ * elements_ & ~1u;
  set_ = true;
  reset();
  return true;
}

void OrvakLumoAudioLocalCircularBuffer::reset() {
  writeIndex_ = 0;
  wrapped_ = false;
  if (set_) {
    std::memset(buffer_, kRingFill, capacity_);
  }
}

void OrvakLumoAudioLocalCircularBuffer::write(const void* data, size_t bytes, uint64_t timestamp,
                                              uint64_t samplePosition) {
  if (!set_) {
    return;
  }
  const auto* in = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    size_t consumed = 0;
    size_t produced = 0;
    const size_t room = capacity_ - writeIndex_;
    if (packer_ != nullptr) {
      packer_->pack(in, bytes, buffer_ + writeIndex_, room, consumed, produced);
    } else {
      consumed = produced = std::min(bytes, room);
      std::memcpy(buffer_ + writeIndex_, in, produced);
    }
    if (produced == 0) {
      // Less room before the end than one packed frame (the channels changed at an odd
      // place): the rest of this packet is not kept.
      break;
    }
    writeIndex_ += static_cast<uint32_t>(produced);
    if (writeIndex_ >= capacity_) {
      writeIndex_ = 0;
      wrapped_ = true;
    }
    in += consumed;
    bytes -= consumed;
  }
  timestamp_ = timestamp;
  samplePosition_ = samplePosition;
}

uint32_t OrvakLumoAudioLocalCircularBuffer::pieces(AudioPiece out[2]) const {
  if (!set_) {
    return 0;
  }
  if (wrapped_) {
    out[0] = {buffer_ + writeIndex_, capacity_ - writeIndex_};
    out[1] = {buffer_, writeIndex_};
    return writeIndex_ == 0 ? 1 : 2;
  }
  out[0] = {buffer_, writeIndex_};
  return writeIndex_ == 0 ? 0 : 1;
}

// -- The mailbox --------------------------------------------------------------------------------

OrvakLumoAudioMailbox::OrvakLumoAudioMailbox(uint32_t identifier,
                                             OrvakLumoAudioPropertyTable& table, Links links,
                                             uint32_t packetIdentifier,
                                             OrvakLumoAudioLocalCircularBuffer* history)
    : OrvakLumoAudioNode(identifier, kMailboxClass, table, false, nullptr, links),
      history_(history) {
  table.defineValue(kMaxPayload, kPayloadBytes);
  table.defineValue(kPacketIdentifier, packetIdentifier);
}

KalpStatus OrvakLumoAudioMailbox::init(AudioProvider* provider, RunLoop* runLoop) {
  AUDIO_TRY(OrvakLumoAudioNode::init(provider, runLoop));
  AUDIO_CHECK(downstream().count() == 0 && upstream().count() == 1, KALP_ST_UNSUPPORTED);
  if (history_ != nullptr) {
    history_->setUp();
  }
  return KALP_ST_OK;
}

uint32_t OrvakLumoAudioMailbox::outputFramesAcceptable() {
  const uint32_t frameBytes = inputFormat_.frameBytes();
  return base::DivideOrZero(value(kMaxPayload), frameBytes);
}

KalpStatus OrvakLumoAudioMailbox::notificationCallback(void*, uint32_t type, uint32_t argument,
                                                       uint32_t) {
  // The host's wake notification.
  if (type == 2 && argument == 3) {
    GraphLockGuard guard(lock());
    return sendHistory(false);
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioMailbox::_performStateChange(StateChange type, bool& pending) {
  if (type == StateChange::kDownToPowered && history_ != nullptr) {
    history_->reset();
  } else if (type == StateChange::kUpToRunning) {
    failureLogged_ = false;
  }
  return OrvakLumoAudioNode::_performStateChange(type, pending);
}

KalpStatus OrvakLumoAudioMailbox::_writeOutputFrames(const void* buffer, uint32_t frames,
                                                     uint64_t timestamp, uint64_t sampleCount,
                                                     bool) {
  AUDIO_CHECK(buffer != nullptr, KALP_ST_BAD_STATE);
  add(P::kTransferCalls, 1);
  const uint32_t frameBytes = inputFormat_.frameBytes();
  const uint32_t payload = frames * frameBytes;
  uint8_t* packet = record_ + sizeof(AudioSendHeader);
  KalpStatus status = KALP_ST_OK;
  uint32_t length = 0;
  if (payload <= kPayloadBytes) {
    std::memcpy(packet + sizeof(AudioPacketHeader), buffer, payload);
    length =
        BuildAudioPacket(packet, sizeof record_ - sizeof(AudioSendHeader), value(kPacketIdentifier),
                         kAudioPacketData, ++sequence_, 0, timestamp, payload);
  }
  if (length == 0) {
    status = KALP_ST_NO_MEMORY;
  } else {
    const AudioSendHeader header{timestamp, sampleCount * frameBytes,
                                 length + static_cast<uint32_t>(sizeof(AudioSendHeader))};
    std::memcpy(record_, &header, sizeof header);
    add(P::kBytesWritten, payload);
    status = _dispatchLiveData(record_, header.length);
  }
  if (status == KALP_ST_OK && history_ != nullptr) {
    history_->write(buffer, payload, timestamp, sampleCount * frameBytes);
  }
  if (status != KALP_ST_OK) {
    const uint64_t now = Audio_now();
    if (!failureLogged_ || now - lastFailureLog_ >= kFailureLogSpacing) {
      AUDIO_LOG("%s::%s(%p %d %lld %lld) {pckt %p} fail, st %#x", "Mbox", "_writeOutputFrames",
                buffer, static_cast<int>(frames), static_cast<long long>(timestamp),
                static_cast<long long>(sampleCount), static_cast<void*>(packet),
                static_cast<unsigned>(status));
      lastFailureLog_ = now;
      failureLogged_ = true;
    }
  }
  return status;
}

KalpStatus OrvakLumoAudioMailbox::publishLive(const uint8_t* record, uint32_t length) {
  AUDIO_CHECK(getProvider() != nullptr, KALP_ST_BAD_STATE);
  AudioSendHeader header;
  std::memcpy(&header, record, sizeof header);
  getProvider()->publish(kRecordAudio, 0, header.timestamp, record, length);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioMailbox::_dispatchLiveData(const uint8_t* record, uint32_t length) {
  return publishLive(record, length);
}

KalpStatus OrvakLumoAudioMailbox::sendHistory(bool withMarker) {
  if (history_ == nullptr || getProvider() == nullptr) {
    return KALP_ST_OK;
  }
  AudioPiece data[2] = {};
  const uint32_t count = history_->pieces(data);
  const size_t bytes = data[0].size + (count > 1 ? data[1].size : 0);
  const uint64_t now = Audio_now();
  RecordHeader header{};
  header.version = kRecordVersion;
  header.timestamp = now;
  AudioSendHeader send{history_->timestamp(), history_->samplePosition(),
                       static_cast<uint32_t>(bytes)};
  uint8_t marker[sizeof(AudioPacketHeader)] = {};
  AudioPiece pieces[5];
  size_t n = 0;
  pieces[n++] = {&header, sizeof header};
  pieces[n++] = {&send, sizeof send};
  if (withMarker) {
    // The record's length leaves out the send header, as the host has always read it.
    header.type = kHistoryMarkerRecord;
    header.length = static_cast<uint32_t>(bytes + sizeof marker);
    BuildAudioPacket(marker, sizeof marker, 0, kAudioPacketHistoryMarker, ++history_marker_sequence,
                     0, now, 0);
    pieces[n++] = {marker, sizeof marker};
  } else {
    header.type = kRecordAudio;
    header.length = static_cast<uint32_t>(bytes + sizeof send);
  }
  pieces[n++] = count > 0 ? data[0] : AudioPiece{nullptr, 0};
  pieces[n++] = count > 1 ? data[1] : AudioPiece{nullptr, 0};
  return getProvider()->sendToHost(kHistoryChannel,
                                   withMarker ? kHistoryMarkerFlags : kHistoryFlags, pieces, n);
}

OrvakLumoAudioOnDemandMailbox::OrvakLumoAudioOnDemandMailbox(
    uint32_t identifier, OrvakLumoAudioPropertyTable& table, Links links, uint32_t packetIdentifier,
    OrvakLumoAudioLocalCircularBuffer* history, uint32_t client)
    : OrvakLumoAudioMailbox(identifier, table, links, packetIdentifier, history) {
  table.defineValue(kOnDemandClient, client);
}

KalpStatus OrvakLumoAudioOnDemandMailbox::_requestStateChange(uint32_t client, uint32_t state,
                                                              bool& pending) {
  if (client == value(kOnDemandClient)) {
    uint32_t before = kReady;
    requestOf(client, before);
    if (state == kRunning && before != kRunning) {
      historyPending_ = true;
    } else if (state != kRunning && before == kRunning) {
      historyPending_ = false;
    }
  }
  return OrvakLumoAudioMailbox::_requestStateChange(client, state, pending);
}

KalpStatus OrvakLumoAudioOnDemandMailbox::_dispatchLiveData(const uint8_t* record,
                                                            uint32_t length) {
  uint32_t request = kReady;
  if (!requestOf(value(kOnDemandClient), request) || request != kRunning) {
    return KALP_ST_OK;
  }
  if (historyPending_ && history() != nullptr && history()->holdsData()) {
    sendHistory(true);
  }
  historyPending_ = false;
  return publishLive(record, length);
}

// -- The level meter ----------------------------------------------------------------------------

OrvakLumoAudioRMSDevice::OrvakLumoAudioRMSDevice(uint32_t identifier,
                                                 OrvakLumoAudioPropertyTable& table, Links links)
    : OrvakLumoAudioNode(identifier, kRmsClass, table, false, nullptr, links),
      gain_(std::pow(10.0f, 25.0f / 20.0f) / 32768.0f) {
  table.defineValue(kGainDb, 25);
  table.defineValue(kEnabled, 1);
  table.defineValue(kVectorMode, 1);
  table.defineValue(kAveraging, 16000);
  table.defineData(kMeanSquares, meanSquares_, sizeof meanSquares_);
}

KalpStatus OrvakLumoAudioRMSDevice::init(AudioProvider* provider, RunLoop* runLoop) {
  AUDIO_TRY(OrvakLumoAudioNode::init(provider, runLoop));
  AUDIO_CHECK(downstream().count() == 0, KALP_ST_UNSUPPORTED);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioRMSDevice::_writeOutputFrames(const void* buffer, uint32_t frames,
                                                       uint64_t, uint64_t, bool) {
  if (value(kEnabled) == 0 || frames == 0) {
    return KALP_ST_OK;
  }
  add(P::kTransferCalls, 1);
  const uint32_t channels = std::min<uint32_t>(inputFormat_.channels, 4);
  const uint32_t frameBytes = inputFormat_.frameBytes();
  const float n = static_cast<float>(value(kAveraging));
  const float g2 = gain_ * gain_;
  const auto* samples = static_cast<const int16_t*>(buffer);
  if (value(kVectorMode) == 0) {
    for (uint32_t f = 0; f < frames; ++f) {
      for (uint32_t c = 0; c < channels; ++c) {
        const float s = samples[f * inputFormat_.channels + c];
        meanSquares_[c] = meanSquares_[c] * (n - 1) / n + (g2 / n) * s * s;
      }
    }
  } else if (frameBytes != 0 && frameBytes <= 8) {
    // Four samples at a time, whatever the channels; folded to the channels afterwards.
    const uint32_t groups = frames / (8 / frameBytes);
    float sums[4] = {};
    for (uint32_t group = 0; group < groups; ++group) {
      for (uint32_t k = 0; k < 4; ++k) {
        const float s = samples[group * 4 + k];
        sums[k] += (g2 / static_cast<float>(groups)) * s * s;
      }
    }
    float result[4] = {sums[0], sums[1], sums[2], sums[3]};
    if (channels == 2) {
      result[0] = (sums[0] + sums[2]) / 2;
      result[1] = (sums[1] + sums[3]) / 2;
    } else if (channels == 1) {
      result[0] = (sums[0] + sums[1] + sums[2] + sums[3]) / 4;
    }
    const float weight = static_cast<float>(frames) / n;
    for (uint32_t c = 0; c < channels; ++c) {
      meanSquares_[c] = meanSquares_[c] * (1 - weight) + result[c] * weight;
    }
  }
  add(P::kBytesWritten, frames * frameBytes);
  return KALP_ST_OK;
}

}  // namespace lumo
