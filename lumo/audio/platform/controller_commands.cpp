// The host's audio commands: one table of commands, one of the sub-packet command's sub-commands.
// Each row gives the least input that its handler reads, so that no handler reads past it.

#include <algorithm>
#include <cstring>

#include "lumo/audio/platform/controller.h"
#include "lumo/audio/platform/graph.h"

namespace lumo {

namespace {

// The sub-packet: u32 sub-command at byte 4, u32 total length at byte 28, the payload from 36.
constexpr size_t kSubPacketHeader = 36;
constexpr size_t kSubCommandAt = 4;
constexpr size_t kTotalLengthAt = 28;
constexpr uint32_t kHapticProperty = 300;
// No object takes a power request longer than its record; a longer one is still passed on, so
// that the object refuses it, but no further than this.
constexpr size_t kLongestRequest = 256;

}  // namespace

const OrvakLumoAudioController::Command OrvakLumoAudioController::kCommands[] = {
    {kAudioSubPacket, kSubPacketHeader, &OrvakLumoAudioController::_processCommandSubPacket},
    {kAudioSignalFulmo, 1, &OrvakLumoAudioController::_processCommandSignalFulmo},
    {0x22, 0, &OrvakLumoAudioController::_processCommandUnsupported},
    {0x23, 0, &OrvakLumoAudioController::_processCommandUnsupported},
    {0x24, 0, &OrvakLumoAudioController::_processCommandUnsupported},
    {kAudioClientPowerRequest, sizeof(ClientPowerRequest),
     &OrvakLumoAudioController::_processCommandClientPowerRequest},
    {kAudioPlayHapticRequest, sizeof(ClientPlayHapticRequest),
     &OrvakLumoAudioController::_processCommandClientPlayHapticRequest},
};

const OrvakLumoAudioController::SubCommand OrvakLumoAudioController::kSubCommands[] = {
    {kCommandPing, 0, &OrvakLumoAudioController::_commandPing},
    {kCommandGetDeviceId, 4, &OrvakLumoAudioController::_commandGetDeviceId},
    {kCommandDeviceAttach, 8, &OrvakLumoAudioController::_commandDeviceAttach},
    {kCommandDeviceDetach, 4, &OrvakLumoAudioController::_commandDeviceDetach},
    {kCommandDeviceGetProperty, 12, &OrvakLumoAudioController::_commandDeviceGetProperty},
    {kCommandDeviceSetProperty, 12, &OrvakLumoAudioController::_commandDeviceSetProperty},
    // Up to the address: the node, the address size, the direction.
    {kCommandRegisterAccess, 11, &OrvakLumoAudioController::_commandRegisterAccess},
    {kCommandDebug, 0, &OrvakLumoAudioController::_commandDebug},
};

KalpStatus OrvakLumoAudioController::processCommand(uint32_t op, Bytes in, Reply& out) {
  return _processKalpCommand(op, in, out);
}

KalpStatus OrvakLumoAudioController::_processKalpCommand(uint32_t op, Bytes in, Reply& out) {
  const auto* command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                     [op](const Command& row) { return row.code == op; });
  if (command == std::end(kCommands)) {
    AUDIO_LOG("unknown command code: 0x%x\n", op);
    return KalpService::processCommand(op, in, out);
  }
  if (in.size() < command->minimum || (command->minimum > 0 && in.data() == nullptr)) {
    return KALP_ST_BAD_ARGUMENT;
  }
  return (this->*command->handler)(in, out);
}

// -- The commands ---------------------------------------------------------------------------------

KalpStatus OrvakLumoAudioController::_processCommandSignalFulmo(Bytes, Reply&) {
  // This image has no haptics manager to pass the signal to.
  AUDIO_LOG("ptr \"%s\" is null, cant cont, %s(), ln %d, stat %#x", "hapticsMgr", __func__,
            __LINE__, static_cast<unsigned>(KALP_ST_UNSUPPORTED));
  return KALP_ST_UNSUPPORTED;
}

KalpStatus OrvakLumoAudioController::_processCommandUnsupported(Bytes, Reply&) {
  return KALP_ST_UNSUPPORTED;
}

KalpStatus OrvakLumoAudioController::setPowerRequest(Bytes request) {
  if (request.size() < sizeof(ClientPowerRequest) || request.size() > kLongestRequest) {
    return KALP_ST_BAD_ARGUMENT;
  }
  uint8_t copy[kLongestRequest];
  request.copyTo(copy, sizeof copy);
  const uint64_t none = 0;
  std::memcpy(copy + offsetof(ClientPowerRequest, completion), &none, sizeof none);
  return setDeviceProperty(request.as<uint32_t>(), ChainProperties::kClientPowerRequest, copy,
                           request.size());
}

KalpStatus OrvakLumoAudioController::_processCommandClientPowerRequest(Bytes in, Reply&) {
  return setPowerRequest(in);
}

KalpStatus OrvakLumoAudioController::_processCommandClientPlayHapticRequest(Bytes in, Reply&) {
  const auto request = in.as<ClientPlayHapticRequest>();
  return setDeviceProperty(request.target, kHapticProperty, in.data(), in.size());
}

KalpStatus OrvakLumoAudioController::_processCommandSubPacket(Bytes in, Reply& out) {
  const uint32_t code = in.as<uint32_t>(kSubCommandAt);
  const uint32_t total = in.as<uint32_t>(kTotalLengthAt);
  // The payload is what the packet says, and never more than arrived.
  if (total < kSubPacketHeader || total > in.size()) {
    return KALP_ST_BAD_ARGUMENT;
  }
  const Bytes payload = in.from(kSubPacketHeader).first(total - kSubPacketHeader);
  const auto* command = std::find_if(std::begin(kSubCommands), std::end(kSubCommands),
                                     [code](const SubCommand& row) { return row.code == code; });
  if (command == std::end(kSubCommands)) {
    AUDIO_LOG("bad command code: 0x%x", code);
    return KALP_ST_BAD_ARGUMENT;
  }
  if (payload.size() < command->minimum) {
    return KALP_ST_BAD_ARGUMENT;
  }
  return (this->*command->handler)(payload, out);
}

// -- The sub-commands -----------------------------------------------------------------------------

KalpStatus OrvakLumoAudioController::_commandPing(Bytes, Reply& out) {
  out.clear();
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioController::_commandGetDeviceId(Bytes payload, Reply& out) {
  if (out.room() < sizeof(uint32_t)) {
    return KALP_ST_BAD_ARGUMENT;
  }
  const uint32_t index = payload.as<uint32_t>();
  uint32_t identifier = 0xFFFFFFFF;
  if (mNodes != nullptr && index < properties_.value(ControllerProperties::kNodeCount)) {
    OrvakLumoAudioNodeBase* node = mNodes->at(index);
    if (node == nullptr) {
      return KALP_ST_BAD_STATE;
    }
    identifier = node->getIdentifier();
  }
  return out.put(identifier);
}

KalpStatus OrvakLumoAudioController::_commandDeviceAttach(Bytes payload, Reply&) {
  OrvakLumoAudioNodeBase* node = findNode(payload.as<uint32_t>());
  if (node == nullptr) {
    return KALP_ST_ABSENT;
  }
  if (node->isAttached()) {
    return KALP_ST_BUSY;
  }
  return node->attach(payload.as<uint32_t>(4));
}

KalpStatus OrvakLumoAudioController::_commandDeviceDetach(Bytes payload, Reply&) {
  OrvakLumoAudioNodeBase* node = findNode(payload.as<uint32_t>());
  if (node == nullptr) {
    return KALP_ST_ABSENT;
  }
  // The client id may be absent, and is not compared anyway.
  return node->detach(payload.size() >= 8 ? payload.as<uint32_t>(4) : 0);
}

KalpStatus OrvakLumoAudioController::_commandDeviceGetProperty(Bytes payload, Reply& out) {
  if (out.room() < sizeof(uint32_t)) {
    return KALP_ST_BAD_ARGUMENT;
  }
  // The data goes straight into the answer, after its size.
  uint8_t* data = out.data() + out.size() + sizeof(uint32_t);
  size_t size = out.room() - sizeof(uint32_t);
  AUDIO_TRY(getDeviceProperty(payload.as<uint32_t>(), payload.as<uint32_t>(4), data, size));
  const auto length = static_cast<uint32_t>(size);
  std::memcpy(out.data() + out.size(), &length, sizeof length);
  out.resize(out.size() + sizeof length + size);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioController::_commandDeviceSetProperty(Bytes payload, Reply&) {
  const uint32_t node = payload.as<uint32_t>();
  const uint32_t property = payload.as<uint32_t>(4);
  const uint32_t size = payload.as<uint32_t>(8);
  if (size > payload.size() - 12) {
    return KALP_ST_BAD_ARGUMENT;
  }
  const Bytes data = payload.from(12).first(size);
  // A code address: the host may not register a data callback.
  if (node == graph_.gosv.getIdentifier() && property == OrvakLumoDataCallback::kRegistration) {
    return KALP_ST_READ_ONLY;
  }
  OrvakLumoAudioNodeBase* object = findNode(node);
  if (object != nullptr && object->getClassCode() == OrvakLumoAudioChain::kClassCode &&
      property == ChainProperties::kClientPowerRequest) {
    return setPowerRequest(data);
  }
  return setDeviceProperty(node, property, data.data(), data.size());
}

KalpStatus OrvakLumoAudioController::_commandRegisterAccess(Bytes payload, Reply& out) {
  // Offsets from the start of the payload: the node, the address size, the direction, the
  // address, then the data size and the data.
  constexpr size_t kAddressSizeAt = 40 - kSubPacketHeader;
  constexpr size_t kDirectionAt = 42 - kSubPacketHeader;
  constexpr size_t kAddressAt = 47 - kSubPacketHeader;
  const uint32_t node = payload.as<uint32_t>();
  const uint8_t addressSize = payload[kAddressSizeAt];
  const bool write = payload[kDirectionAt] != 0;
  if (addressSize != 1 && addressSize != 2 && addressSize != 4 && addressSize != 8) {
    return KALP_ST_UNSUPPORTED;
  }
  if (payload.size() < kAddressAt + addressSize + sizeof(uint32_t)) {
    return KALP_ST_BAD_ARGUMENT;
  }
  uint8_t address[8] = {};
  payload.from(kAddressAt).first(addressSize).copyTo(address, sizeof address);
  uint32_t size = payload.as<uint32_t>(kAddressAt + addressSize);
  const Bytes data = payload.from(kAddressAt + addressSize + sizeof(uint32_t));
  if (write) {
    if (size > data.size()) {
      return KALP_ST_BAD_ARGUMENT;
    }
    return writeRegister(node, addressSize, address, size, data.data());
  }
  size = static_cast<uint32_t>(std::min<size_t>(size, out.room()));
  AUDIO_TRY(readRegister(node, addressSize, address, size, out.data() + out.size()));
  out.resize(out.size() + size);
  return KALP_ST_OK;
}

// No debug command exists.
KalpStatus OrvakLumoAudioController::_commandDebug(Bytes, Reply&) { return KALP_ST_BAD_ARGUMENT; }

}  // namespace lumo
