#include "sim/cli/irisk/fuzz_target/played_lumo.h"

#include <fmt/format.h>

#include <cstring>
#include <limits>

#include "irisk/abi/global_commands.h"
#include "irisk/board.h"
#include "lumo/abi/torvi.h"

namespace sim::cli {
namespace {

/// irisk sets these bits of every peer address that the host gives it.
constexpr uint64_t kPeerBits = 0xF000'0000;
constexpr uint32_t kRingAlignment = 0x4000;
/// The endpoints as the host's command numbers them: motion data, control, Drusa.
constexpr uint32_t kMotionEndpoint = 0;
/// How long the processor takes to answer a request.
constexpr Time kAnswerTime = 200 * kMicrosecond;
/// The longest body of a message that is not a sample.
constexpr uint32_t kBodyBytes = 200;

/// The message types that the always-on processor sends, and two that it never does.
constexpr uint16_t kTypes[] = {
    irisk::kLumoPing,
    irisk::kLumoAnswer,
    irisk::kLumoSetPropertyAnswer,
    irisk::kLumoGetPropertyAnswer,
    irisk::kLumoI2CReadAnswer,
    irisk::kLumoI2CWriteAnswer,
    irisk::kLumoDrusaSignal,
    irisk::kLumoDopplerState,
    irisk::kLumoMotionSample,
    irisk::kLumoMotionSample,
    irisk::kLumoMotionSample,
    irisk::kLumoSetProperty,
    77,
};
constexpr uint8_t kClasses[] = {irisk::kLumoClassNotification, irisk::kLumoClassRequest,
                                irisk::kLumoClassAnswer};

/// The check of the older motion packet: CRC-16/MODBUS (reflected 0x8005, from all ones).
uint16_t Crc16(std::span<const uint8_t> bytes) {
  uint16_t crc = 0xFFFF;
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<uint16_t>(crc >> 1 ^ 0xA001) : crc >> 1;
    }
  }
  return crc;
}

/// A float that is mostly a plain number in [-2, 2], else anything, a NaN or an infinity.
float AnyFloat(fuzz::Generator& generator) {
  const uint64_t kind = generator.Below(20);
  if (kind == 0) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  if (kind == 1) {
    return generator.Chance(0.5) ? std::numeric_limits<float>::infinity()
                                 : -std::numeric_limits<float>::infinity();
  }
  if (kind == 2) {
    const uint32_t word = generator.Word();
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
  }
  return static_cast<float>(generator.Below(4001)) / 1000.0f - 2.0f;
}

}  // namespace

PlayedLumo::PlayedLumo(IriskHost& host)
    : host_(host), answers_(host.board.core.chip().clock(), [this] { TakeRequests(); }) {
  Allocator& allocator = host.board.core.chip().host_allocator();
  for (uint64_t& ring : rings_) {
    ring = allocator.Allocate(kRingBytes, kRingAlignment);
  }
  Memory& memory = host.board.core.chip().host_memory();
  for (uint32_t endpoint = 0; endpoint < kEndpoints; ++endpoint) {
    endpoints_.push_back({IopRing(memory, rings_[2 * endpoint], kRingBytes),
                          IopRing(memory, rings_[2 * endpoint + 1], kRingBytes), std::nullopt});
  }
  host.board.interrupts.AddPeerDoorbell(irisk::board::kLumoInterrupt,
                                        irisk::board::kLumoStatusValue);
  host.board.core.bus.Map(kDoorbell | kPeerBits, sizeof(uint64_t), doorbell_);
  doorbell_.OnWrite(base::Register32{0}, [this](uint64_t) {
    ++rings_of_lumo_;
    answers_.Start(kAnswerTime);
  });
}

PlayedLumo::~PlayedLumo() {
  Allocator& allocator = host_.board.core.chip().host_allocator();
  for (const uint64_t ring : rings_) {
    allocator.Free(ring);
  }
}

bool PlayedLumo::Wire(bool packets) {
  spoilt_.reset();
  for (uint32_t endpoint = 0; endpoint < kEndpoints; ++endpoint) {
    sEndpoint& end = endpoints_[endpoint];
    end.reader.Format(packets && endpoint == kMotionEndpoint ? vrm::kIOPRingFormatOld
                                                             : vrm::kIOPRingFormatCurrent);
    end.writer.Format();
    end.request.reset();
    irisk::sCIspCmdLumoEndpoint command{};
    command.endpoint = endpoint;
    command.readRing = static_cast<uint32_t>(end.reader.address());
    command.readLength = kRingBytes;
    command.writeRing = static_cast<uint32_t>(end.writer.address());
    command.writeLength = kRingBytes;
    command.notifierRegister = static_cast<uint32_t>(kDoorbell);
    command.notifierValue = kDoorbellValue;
    if (host_.commands.Send(irisk::CISP_CMD_CH_MC_LUMO_ISP_ENDPOINT_INFO_SET, command)
            .header.status != irisk::kCIspCmdStatusDone) {
      return false;
    }
  }
  return true;
}

void PlayedLumo::TakeRequests() {
  for (sEndpoint& end : endpoints_) {
    // A ring that irisk leaves in a state that makes no sense fails the run here.
    while (const std::optional<IopRing::Message> written = end.writer.Read()) {
      Answer(end, written->payload);
    }
  }
}

void PlayedLumo::Answer(sEndpoint& end, std::span<const uint8_t> request) {
  if (request.size() < sizeof(irisk::sLumoMsgHeader)) {
    return;
  }
  irisk::sLumoMsgHeader header;
  std::memcpy(&header, request.data(), sizeof header);
  if ((header.msgClass & 0xF0) != irisk::kLumoClassRequest) {
    return;  // irisk's own answer to a ping, or a message that wants none
  }
  end.request = header;
  // Success, with the rate that was set for a property, and zeros for the bytes of a read.
  std::vector<uint8_t> data;
  uint32_t value = 0;
  if (header.msgType == irisk::kLumoSetProperty &&
      request.size() >= sizeof(irisk::sLumoPropertyRequest)) {
    irisk::sLumoPropertyRequest set;
    std::memcpy(&set, request.data(), sizeof set);
    rate_ = set.value;
  } else if (header.msgType == irisk::kLumoGetProperty) {
    value = rate_;
  } else if (header.msgType == irisk::kLumoI2CRead && request.size() >= irisk::kLumoI2CReadBytes) {
    data.resize(request[offsetof(irisk::sLumoI2CRequest, count)]);
  }
  header.msgType = static_cast<uint16_t>(header.msgType + irisk::kLumoAnswer);
  header.msgClass = irisk::kLumoClassAnswer;
  header.wantsReply = 0;
  const uint32_t status = 0;
  std::vector<uint8_t> answer(sizeof header + sizeof status);
  if (data.empty()) {
    answer.resize(sizeof(irisk::sLumoAnswer));
    std::memcpy(answer.data() + offsetof(irisk::sLumoAnswer, value), &value, sizeof value);
  }
  answer.insert(answer.end(), data.begin(), data.end());
  header.payloadLength = static_cast<uint32_t>(answer.size() - sizeof header);
  std::memcpy(answer.data(), &header, sizeof header);
  std::memcpy(answer.data() + sizeof header, &status, sizeof status);
  if (spoilt_ != static_cast<uint32_t>(&end - endpoints_.data()) &&
      end.reader.Write({.payload = answer})) {
    host_.board.interrupts.RingPeer(irisk::board::kLumoInterrupt);
  }
}

std::vector<uint8_t> PlayedLumo::Body(fuzz::Generator& generator, uint16_t type) const {
  if (type != irisk::kLumoMotionSample || generator.Chance(0.2)) {
    return generator.Bytes(generator.Below(kBodyBytes + 1));
  }
  lumo::torvi::OisReport report{};
  report.mode = generator.Chance(0.8) ? uint8_t{lumo::torvi::OisReport::kNormal}
                                      : static_cast<uint8_t>(generator.Word());
  report.length = generator.Chance(0.9) ? lumo::torvi::OisReport::kSize
                                        : static_cast<uint8_t>(generator.Word());
  report.gyroTimestamp = generator.Chance(0.9)
                             ? generator.Below(uint64_t{1} << 40)
                             : uint64_t{generator.Word()} << 32 | generator.Word();
  for (int i = 0; i < 4; ++i) {
    report.attitude[i] = AnyFloat(generator);
    report.predicted[i] = AnyFloat(generator);
  }
  for (int i = 0; i < 3; ++i) {
    report.uncertainty[i] = AnyFloat(generator);
    report.accel[i] = AnyFloat(generator);
    report.rate[i] = AnyFloat(generator);
  }
  report.flags = static_cast<uint8_t>(generator.Word());
  report.accelTimestamp = generator.Chance(0.2) ? ~uint64_t{0} : report.gyroTimestamp;
  report.motionLevel = AnyFloat(generator);
  std::vector<uint8_t> body(sizeof report);
  std::memcpy(body.data(), &report, sizeof report);
  return body;
}

void PlayedLumo::Send(fuzz::Generator& generator, fuzz::Message& message) {
  TakeRequests();
  const auto endpoint = static_cast<uint32_t>(generator.Below(kEndpoints));
  sEndpoint& end = endpoints_[endpoint];
  if (generator.Chance(0.03)) {
    // A header whose size and offsets are anything: irisk must read nothing outside the ring.
    vrm::sIOPRingHeader& header = end.reader.header();
    header.dataSize = generator.Chance(0.5) ? generator.Word() : header.dataSize;
    header.rdptr = generator.Chance(0.5) ? generator.Word() : header.rdptr;
    header.wrptr = generator.Word() % (2 * kRingBytes);
    message.Record(fmt::format("lumo: endpoint {}'s ring with a header that lies", endpoint),
                   header);
    spoilt_ = endpoint;
    host_.board.interrupts.RingPeer(irisk::board::kLumoInterrupt);
    return;
  }
  irisk::sLumoMsgHeader header{};
  header.version =
      generator.Chance(0.9) ? irisk::kLumoVersion : static_cast<uint8_t>(generator.Word());
  const bool answer = end.request.has_value() && generator.Chance(0.4);
  if (answer) {
    // The answer to irisk's last request, with any status and value.
    header.msgType = static_cast<uint16_t>(end.request->msgType + irisk::kLumoAnswer);
    header.sequence = end.request->sequence;
    header.msgClass = irisk::kLumoClassAnswer;
  } else {
    header.msgType = generator.Chance(0.95) ? generator.Element(kTypes)
                                            : static_cast<uint16_t>(generator.Word());
    header.sequence = static_cast<uint16_t>(generator.Word());
    header.msgClass = generator.Element(kClasses);
  }
  std::vector<uint8_t> body = Body(generator, header.msgType);
  if (answer && body.size() >= 4 && generator.Chance(0.7)) {
    std::memset(body.data(), 0, 4);  // the status of success
  }
  header.payloadLength =
      generator.Chance(0.85) ? static_cast<uint32_t>(body.size()) : generator.Length(kRingBytes);
  header.wantsReply = static_cast<uint8_t>(generator.Below(2));
  std::vector<uint8_t> bytes(sizeof header + body.size());
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + sizeof header, body.data(), body.size());
  if (end.reader.header().version >> 16 == vrm::kIOPRingFormatOld) {
    // The older ring carries the motion packet: the type and an 8-bit sequence in the preamble,
    // the body, and its check, which is mostly right.
    irisk::sMirskMotionPacket packet{};
    packet.type = static_cast<uint8_t>(header.msgType);
    packet.sequence = static_cast<uint8_t>(header.sequence);
    std::memcpy(packet.body, body.data(), std::min(body.size(), sizeof packet.body));
    bytes.resize(sizeof packet);
    std::memcpy(bytes.data(), &packet, sizeof packet);
    const uint16_t crc =
        generator.Chance(0.8)
            ? Crc16(std::span(bytes).first(offsetof(irisk::sMirskMotionPacket, crc)))
            : static_cast<uint16_t>(generator.Word());
    bytes.resize(generator.Chance(0.9) ? sizeof packet : generator.Below(sizeof packet + 1));
    if (bytes.size() == sizeof packet) {
      std::memcpy(bytes.data() + offsetof(irisk::sMirskMotionPacket, crc), &crc, sizeof crc);
    }
  } else if (generator.Chance(0.05)) {
    bytes.resize(generator.Below(bytes.size() + 1));  // cut short, below its header too
  }
  message.where = fmt::format("lumo: endpoint {}, type {}, sequence {}, {} bytes{}", endpoint,
                              uint16_t{header.msgType}, uint16_t{header.sequence}, bytes.size(),
                              answer ? ", the answer to irisk's request" : "");
  message.bytes = bytes;
  if (bytes.empty() || !end.reader.Write({.payload = bytes})) {
    message.refused = true;  // the ring is full, or an empty message has no place in it
    return;
  }
  host_.board.interrupts.RingPeer(irisk::board::kLumoInterrupt);
}

void PlayedLumo::Mend() {
  if (spoilt_) {
    endpoints_[*spoilt_].reader.Format(endpoints_[*spoilt_].reader.header().version >> 16);
    spoilt_.reset();
  }
}

}  // namespace sim::cli
