#include "sim/host/lumo_audio/lumo_audio_host.h"

#include <fmt/format.h>

#include <cstring>

#include "lumo/abi/mailbox.h"
#include "lumo/abi/record.h"

namespace sim {

namespace {

constexpr uint32_t kSubPacket = 0x20;
constexpr uint32_t kPowerRequest = 0x25;
constexpr uint32_t kSetProperty = 0xC3000005;
constexpr uint32_t kGetProperty = 0xC3000004;
constexpr uint32_t kPdm0 = base::FourCc("pdm0");
constexpr uint16_t kHistoryMarkerRecord = 32;

template <typename T>
void Append(std::vector<uint8_t>& bytes, const T& value) {
  const auto* raw = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), raw, raw + sizeof value);
}

uint32_t Xor(const uint8_t* payload, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t word;
    std::memcpy(&word, payload + i, 4);
    sum ^= word;
  }
  return sum;
}

}  // namespace

uint32_t LumoAudioHost::SubCommand(uint32_t command, std::span<const uint8_t> payload,
                                   std::vector<uint8_t>* output) {
  std::vector<uint8_t> packet(36, 0);
  std::memcpy(packet.data() + 4, &command, 4);
  const auto total = static_cast<uint32_t>(36 + payload.size());
  std::memcpy(packet.data() + 28, &total, 4);
  packet.insert(packet.end(), payload.begin(), payload.end());
  // Answers that may not fit inline come back in the host's pages.
  LumoHost::Response response =
      output != nullptr
          ? host_.RequestWithBuffers(lumo::mailbox::kAudio, 0, kSubPacket, packet, 1024)
          : host_.Request(lumo::mailbox::kAudio, 0, kSubPacket, packet);
  if (output != nullptr) {
    *output = std::move(response.data);
  }
  return response.status;
}

uint32_t LumoAudioHost::SetDeviceProperty(uint32_t node, uint32_t property,
                                          std::span<const uint8_t> data) {
  std::vector<uint8_t> payload;
  Append(payload, node);
  Append(payload, property);
  Append(payload, static_cast<uint32_t>(data.size()));
  payload.insert(payload.end(), data.begin(), data.end());
  return SubCommand(kSetProperty, payload);
}

uint32_t LumoAudioHost::GetDeviceProperty(uint32_t node, uint32_t property,
                                          std::vector<uint8_t>& data) {
  std::vector<uint8_t> payload;
  Append(payload, node);
  Append(payload, property);
  Append(payload, uint32_t{0});
  std::vector<uint8_t> output;
  const uint32_t status = SubCommand(kGetProperty, payload, &output);
  data.clear();
  if (status == 0 && output.size() >= 4) {
    uint32_t size;
    std::memcpy(&size, output.data(), 4);
    data.assign(output.begin() + 4, output.begin() + 4 + std::min<size_t>(size, output.size() - 4));
  }
  return status;
}

uint32_t LumoAudioHost::GetDeviceProperty32(uint32_t node, uint32_t property, uint32_t& value) {
  std::vector<uint8_t> data;
  const uint32_t status = GetDeviceProperty(node, property, data);
  value = 0;
  if (data.size() >= 4) {
    std::memcpy(&value, data.data(), 4);
  }
  return status;
}

uint32_t LumoAudioHost::PowerRequest(uint32_t chain, uint32_t state) {
  lumo::ClientPowerRequest request{};
  request.chain = chain;
  request.client = 1;
  request.requestedState = state;
  std::vector<uint8_t> bytes;
  Append(bytes, request);
  return host_.Request(lumo::mailbox::kAudio, 0, kPowerRequest, bytes).status;
}

uint32_t LumoAudioHost::ConfigureMicrophones(uint32_t settle_ms) {
  // The fields of the microphones' record that the firmware reads; the layout is the firmware's.
  std::vector<uint8_t> record(631, 0);
  const auto put32 = [&](size_t at, uint32_t value) { std::memcpy(record.data() + at, &value, 4); };
  put32(4, base::FourCc("pll "));
  put32(8, 2'400'000);
  record[24] = record[25] = 1;                     // decimators 0 and 1
  record[38] = 5, record[39] = 5, record[40] = 6;  // 2.4 MHz / 150 = 16 kHz
  put32(530, 1);
  put32(534, settle_ms);
  return SetDeviceProperty(kPdm0, 200, record);
}

void LumoAudioHost::Collect(Stream& stream) {
  const auto take = [&](const uint8_t* packet, size_t size) {
    lumo::AudioPacketHeader header;
    if (size < sizeof header) {
      stream.faults.push_back("short packet");
      return;
    }
    std::memcpy(&header, packet, sizeof header);
    if (header.totalLength != size) {
      stream.faults.push_back(
          fmt::format("packet of {} bytes says {}", size, uint32_t{header.totalLength}));
    }
    const uint8_t* payload = packet + sizeof header;
    const size_t bytes = size - sizeof header;
    if (header.kind == lumo::kAudioPacketData) {
      // The mailbox counts the packets that it kept for no client too: the first one seen
      // sets the count.
      if (stream.packets != 0 && header.sequence != next_sequence_) {
        stream.faults.push_back(
            fmt::format("sequence {} where {} was due", uint32_t{header.sequence}, next_sequence_));
      }
      next_sequence_ = header.sequence + 1;
      if (header.checksum != Xor(payload, bytes)) {
        stream.faults.push_back(fmt::format("checksum of packet {}", uint32_t{header.sequence}));
      }
      ++stream.packets;
    }
    const auto* samples = reinterpret_cast<const int16_t*>(payload);
    stream.frames.insert(stream.frames.end(), samples, samples + bytes / 2);
  };
  for (const LumoHost::Record& record : host_.Take(lumo::mailbox::kAudio)) {
    const std::vector<uint8_t>& body = record.body;
    if (record.header.type == lumo::kRecordAudio && body.size() >= sizeof(lumo::AudioSendHeader)) {
      // A live packet behind its send header, or a plain history.
      lumo::AudioSendHeader send;
      std::memcpy(&send, body.data(), sizeof send);
      const uint8_t* rest = body.data() + sizeof send;
      const size_t size = body.size() - sizeof send;
      if (size >= sizeof(lumo::AudioPacketHeader) && send.length == body.size()) {
        take(rest, size);
      } else {
        const auto* samples = reinterpret_cast<const int16_t*>(rest);
        stream.frames.insert(stream.frames.end(), samples, samples + size / 2);
        stream.historyBytes += static_cast<uint32_t>(size);
      }
    } else if (record.header.type == kHistoryMarkerRecord &&
               body.size() >= sizeof(lumo::AudioSendHeader) + sizeof(lumo::AudioPacketHeader)) {
      const uint8_t* marker = body.data() + sizeof(lumo::AudioSendHeader);
      lumo::AudioPacketHeader header;
      std::memcpy(&header, marker, sizeof header);
      if (header.kind != lumo::kAudioPacketHistoryMarker) {
        stream.faults.push_back("a history without its marker");
      }
      if (header.sequence != ++next_marker_) {
        stream.faults.push_back(fmt::format("history marker {}", uint32_t{header.sequence}));
      }
      const uint8_t* history = marker + sizeof header;
      const size_t size = body.data() + body.size() - history;
      const auto* samples = reinterpret_cast<const int16_t*>(history);
      stream.frames.insert(stream.frames.end(), samples, samples + size / 2);
      stream.historyBytes += static_cast<uint32_t>(size);
    }
  }
}

uint32_t LumoAudioHost::StartVoiceTrigger(std::span<const uint8_t> model) {
  constexpr uint16_t kConfigure = 0x22;
  constexpr uint16_t kStart = 0x23;
  const uint32_t configured =
      host_.RequestWithBuffers(lumo::mailbox::kVoiceTrigger, 0, kConfigure, model, 16).status;
  if (configured != 0) {
    return configured;
  }
  if (const uint32_t started = host_.Request(lumo::mailbox::kVoiceTrigger, 0, kStart).status;
      started != 0) {
    return started;
  }
  return PowerRequest(base::FourCc("lai "), base::FourCc("runn"));
}

std::vector<LumoAudioHost::Detection> LumoAudioHost::TakeDetections() {
  constexpr uint16_t kFinal = 197;
  std::vector<Detection> found;
  for (const LumoHost::Record& record : host_.Take(lumo::mailbox::kVoiceTrigger)) {
    if (record.header.type != kFinal || record.body.size() < 24) {
      continue;
    }
    Detection detection{record.header.tag, 0, 0, 0,
                        (record.header.flags & lumo::kRecordWokeHost) != 0};
    std::memcpy(&detection.timeStamp, record.body.data(), 8);
    std::memcpy(&detection.sampleTime, record.body.data() + 8, 8);
    std::memcpy(&detection.length, record.body.data() + 16, 8);
    found.push_back(detection);
  }
  return found;
}

}  // namespace sim
