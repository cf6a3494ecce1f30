// How the filters' command proxies reach a filter's task: one record per command, posted to the
// filter's own command mailbox, with the caller waiting for the acknowledgement as a rule.
//
// Two layouts follow the command type. A filter without channels takes {apply-now flag, the
// arguments}; every other filter takes {channel, apply-now flag, reserved, the arguments}, packed
// to 4 bytes so that the channel directly follows the type. The executor reads the same records:
//
//     auto command = record.Arguments<sChannelCommand<sExposureArgs>>();
//
// With the apply-now flag clear the executor may keep the command until the next trigger message.

#pragma once

#include <cstdint>

#include "vrm/io/CIOObject.h"

namespace irisk {

struct sNoArguments {};

/// A command of a filter without channels.
template <typename Args>
struct sFilterCommand {
  uint8_t applyNow;
  Args args;
};

template <>
struct sFilterCommand<sNoArguments> {
  uint8_t applyNow;
};

#pragma pack(push, 4)
/// A command of a per-channel filter.
template <typename Args>
struct sChannelCommand {
  uint64_t channel;
  uint8_t applyNow;
  uint32_t reserved;  // never written by the proxies
  Args args;
};

template <>
struct sChannelCommand<sNoArguments> {
  uint64_t channel;
  uint8_t applyNow;
  uint32_t reserved;
};
#pragma pack(pop)

/// Gives a filter base the posting calls of its proxies.
template <typename Base>
class CCommandProxy : public Base {
 public:
  using Base::Base;

 protected:
  /// Posts a per-channel command through the object's own Cmd and returns what that returned: 0,
  /// the status of a deferred command's acknowledgement, or -1 when a time-out expired. After a
  /// wait that did not run out, the executor's results are back in `*args`.
  template <typename Args>
  int post(int32_t type, uint64_t channel, bool applyNow, Args* args, int timeout = vrm::kForever) {
    return Send(
        sChannelCommand<Args>{
            .channel = channel, .applyNow = applyNow, .reserved = 0, .args = *args},
        type, args, timeout);
  }
  int post(int32_t type, uint64_t channel, bool applyNow, int timeout = vrm::kForever) {
    const sChannelCommand<sNoArguments> record{.channel = channel, .applyNow = applyNow};
    vrm::sCIOObjectCmd command = this->CmdMake(type, record);
    return this->Cmd(&command, timeout);
  }

  /// The same for a filter without channels.
  template <typename Args>
  int postUnchannelled(int32_t type, bool applyNow, Args* args, int timeout = vrm::kForever) {
    return Send(sFilterCommand<Args>{.applyNow = applyNow, .args = *args}, type, args, timeout);
  }
  int postUnchannelled(int32_t type, bool applyNow, int timeout = vrm::kForever) {
    const sFilterCommand<sNoArguments> record{.applyNow = applyNow};
    vrm::sCIOObjectCmd command = this->CmdMake(type, record);
    return this->Cmd(&command, timeout);
  }

 private:
  template <typename Record, typename Args>
  int Send(const Record& record, int32_t type, Args* args, int timeout) {
    vrm::sCIOObjectCmd command = this->CmdMake(type, record);
    const int result = this->Cmd(&command, timeout);
    if (result != -1 && timeout != vrm::kNoWait) {
      *args = command.template Arguments<Record>().args;
    }
    return result;
  }
};

}  // namespace irisk
