// How the generation-6 capture filter's command processors find a command's arguments in the
// record that a proxy posted: whole, or not at all.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "irisk/bases/CCommandProxy.h"

namespace irisk::quil {

inline constexpr size_t kArgsOffset = sizeof(sChannelCommand<sNoArguments>);
inline constexpr size_t kFilterArgsOffset = sizeof(sFilterCommand<sNoArguments>);

/// The arguments of a channel command, or null when the record does not hold them whole.
template <typename Command>
typename Command::Arguments* ArgsOf(uint64_t length, void* record) {
  if (record == nullptr || length < kArgsOffset + sizeof(typename Command::Arguments)) {
    return nullptr;
  }
  return &static_cast<tChannelRecord<Command>*>(record)->args;
}

/// The same for a command that carries no channel.
template <typename Command>
typename Command::Arguments* FilterArgsOf(uint64_t length, void* record) {
  if (record == nullptr || length < kFilterArgsOffset + sizeof(typename Command::Arguments)) {
    return nullptr;
  }
  return &static_cast<tFilterRecord<Command>*>(record)->args;
}

/// A transfer on the channel's own bus (codes 31 and 32): a register address of up to four bytes
/// and up to kBytes of data, inline.
struct sBusAccessArgs {
  static constexpr uint16_t kBytes = 127;
  uint16_t address;  // the device
  uint8_t registerBytes;
  uint8_t registerAddress[4];
  uint8_t failed;   // out: 1 when the transfer failed or was refused
  uint16_t length;  // the data's bytes
  uint8_t data[kBytes];
};

// The codes that no proxy sends: the filter's service commands for the bus, the actuators and the
// power supply's outputs.
namespace service_cmd {
using BusRead = sCommand<31, sBusAccessArgs>;
using BusWrite = sCommand<32, sBusAccessArgs>;
using ClosedLoopSearchLimitsSet = sCommand<59, sTwoValuesArgs<uint32_t>>;
using OisTemperatureGet = sCommand<101, sValueArgs<uint16_t>>;
using OisTemperatureRead = sCommand<105, sValueArgs<uint16_t>>;
using MiscOutputSet = sCommand<108, sValueArgs<float>>;
using RecalibratedBetaSet = sCommand<117, sTwoValuesArgs<int16_t>>;
using FocusPwmSet = sCommand<125, sTwoValuesArgs<int8_t>>;
using FieldEndstopCalibrationGet = sCommand<128, sNoArguments>;
using FieldEndstopCalibrationSet = sCommand<129, sNoArguments>;
using EndStopClampSet = sCommand<130, sValueArgs<int32_t>>;
using EndStopClampGet = sCommand<131, sValueArgs<uint32_t>>;
using ApsBiasSet = sCommand<132, sValueArgs<bool>>;
using OisBiasSet = sCommand<133, sValueArgs<bool>>;
}  // namespace service_cmd

}  // namespace irisk::quil
