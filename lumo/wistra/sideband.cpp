#include "lumo/wistra/sideband.h"

#include "lumo/abi/motion.h"
#include "lumo/kalp/kalp.h"
#include "lumo/kalp/radio.h"
#include "lumo/motion/baseband_motion_state.h"
#include "lumo/wistra/VorpelKalpService.h"
#include "lumo/wistra/compact_log.h"

namespace lumo::wistra {
namespace {

using motion::SidebandRecord;

constexpr uint8_t kConfigPacket = 0x40;
constexpr uint8_t kStartLength = 11;
constexpr uint8_t kValueLength = sizeof(SidebandRecord);

/// What the 'C' record carries for a second value.
uint8_t SecondValueByte(uint32_t value) {
  switch (value) {
    case 6:
      return 0x81;
    case 7:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

void Sideband::start() {
  sendRecord(SidebandRecord::kStart, 0);
  sendMotionState(1);
}

void Sideband::onActivityClass(bool valid, uint32_t activityClass) {
  const uint32_t state = motion::BasebandMotionState(valid, activityClass);
  if ((overrides_ & kMotionStateOverridden) == 0 && state != lastSentState_) {
    sendMotionState(state);
  }
  currentState_ = state;
}

void Sideband::sendMotionState(uint32_t state) {
  if ((config_ & kWantsMotionState) == 0 && (overrides_ & kMotionStateOverridden) == 0) {
    return;
  }
  sendRecord(SidebandRecord::kMotionState, static_cast<uint8_t>(state));
  lastSentState_ = state;
}

void Sideband::sendSecondValue(uint32_t value) {
  if ((config_ & kWantsSecondValue) == 0 && (overrides_ & kSecondValueOverridden) == 0) {
    return;
  }
  sendRecord(SidebandRecord::kSecondValue, SecondValueByte(value));
  lastSentSecondValue_ = value;
}

void Sideband::sendRecord(uint8_t kind, uint8_t value) {
  switch (kind) {
    case SidebandRecord::kMotionState: {
      VORPEL_LOG("[Sideband],sending motion state to bb, %d", value);
      sendToBaseband(kind, value, kValueLength);
      if (KalpServiceEntry* peer = service_.basebandPeer()) {
        const uint8_t state[5] = {value, 0, 0, 0, 0};
        Kalp_service_call_op288(peer, 0, Bytes(state, sizeof state), KalpClient(&service_));
      }
      // The lines have no code for 4; it shows as 1.
      const uint32_t lines = value == 4 ? 1 : value;
      if (const KalpStatus status = radio_set_state(lines); status != KALP_ST_OK) {
        VORPEL_LOG("[Sideband],setBasebandGpioMotion,context,0x%x,result,0x%08x", lines, status);
      }
      break;
    }
    case SidebandRecord::kSecondValue:
      sendToBaseband(kind, value, kValueLength);
      break;
    default:
      sendToBaseband(kind, 0, kStartLength);
      break;
  }
}

void Sideband::sendToBaseband(uint8_t kind, uint8_t value, uint8_t length) {
  SidebandRecord record{};
  record.length = length;
  record.timestamp = Kalp_get_current_timestamp();
  record.kind = kind;
  record.value = value;
  Kalp_service_send_data(service_.entry(), kRecordSideband, kReportBasebandFlag, record.timestamp,
                         Bytes(&record, length));
}

void Sideband::overrideGpio(uint8_t enabled, uint8_t value) {
  VORPEL_LOG("[Sideband],OverrideGpio,enabled,%d,value,%02x", enabled, value);
  if (value == 8) {
    service_.deviceMotionDemand().enableOrDisable(enabled != 0);
  }
  if (enabled == 0) {
    overrides_ = 0;
    if (value <= 4 && lastSentState_ != currentState_) {
      sendMotionState(currentState_);
    }
    if (value <= 8) {
      sendSecondValue(5);
    }
    overrideState_ = 1;
    overrideSecondValue_ = 5;
  } else if (value <= 4) {
    overrideState_ = value;
    overrides_ |= kMotionStateOverridden;
    if (value != lastSentState_) {
      sendMotionState(value);
    }
  } else if (value <= 7) {
    overrideSecondValue_ = value;
    overrides_ |= kSecondValueOverridden;
    if (value != lastSentSecondValue_) {
      sendSecondValue(value);
    }
  } else if (value > 8) {
    VORPEL_LOG("[Sideband], setting unsupported override %u", value);
  }
}

KalpStatus Sideband::configure(uint32_t argument, Bytes buffer,
                               const StreamCompletion* completion) {
  if (argument == 2 && completion != nullptr && buffer.size() == completion->word) {
    return KALP_ST_OK;
  }
  if (!service_.ready()) {
    return KALP_ST_ERROR;
  }
  if (buffer.size() != 3) {
    return KALP_ST_UNSUPPORTED;
  }
  if (completion == nullptr || completion->function == nullptr) {
    return KALP_ST_ERROR;
  }
  if (buffer[0] != kConfigPacket) {
    return KALP_ST_UNSUPPORTED;
  }
  const uint16_t config = buffer.as<uint16_t>(1);
  const KalpStatus status = config > 7 ? KALP_ST_BAD_ARGUMENT : KALP_ST_OK;
  struct PACKED {
    uint32_t status;
    uint8_t packet;
  } reply{status, kConfigPacket};
  completion->function(completion->context, completion->word, Bytes::Of(reply),
                       (config & 1) == 0 ? uint32_t{kReportBasebandFlag} : 0u);
  VORPEL_LOG("[Sideband],recvBBUartConfig,config,0x%02x,result,0x%08x", config, status);
  if (status != KALP_ST_OK) {
    return status;
  }
  config_ = config;
  sendMotionState((overrides_ & kMotionStateOverridden) != 0 ? overrideState_ : currentState_);
  sendSecondValue((overrides_ & kSecondValueOverridden) != 0 ? overrideSecondValue_ : 5);
  service_.deviceMotionDemand().enableOrDisable((config & kWantsDeviceMotion) != 0);
  return KALP_ST_OK;
}

void Sideband::onSpeedPacket(Bytes packet) {
  if (packet.size() != 5 || packet[0] != 'A') {
    VORPEL_LOG("Invalid speed packet!");
    return;
  }
  Vorpel_publish(Vorpel_channel(kBasebandSpeed), packet);
  const uint8_t record[8] = {motion::kRecordSpeed, packet[1], packet[2], packet[3], packet[4]};
  service_.sendRecord(Bytes(record, sizeof record));
}

}  // namespace lumo::wistra
