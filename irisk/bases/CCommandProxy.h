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
//
// Each command is named once, by an `sCommand` that gives its code and its argument record; the
// proxies post it and the executor's command processor switches on the same name:
//
//     using GainSet = sCommand<47, sValueArgs<uint16_t>>;
//     post<GainSet>(channel, applyNow, &args);             // the proxy
//     case GainSet::code: ... ArgumentsOf<GainSet>(arguments)  // the executor

#pragma once

#include <cstdint>
#include <type_traits>

#include "vrm/io/CIOObject.h"

namespace irisk {

struct sNoArguments {};

/// The argument record of a command that carries one value, or a getter's one result.
template <typename T>
struct sValueArgs {
  T value;
};

/// The same with two, in the order of the proxy's parameters.
template <typename T>
struct sTwoValuesArgs {
  T first;
  T second;
};

/// The same with three.
template <typename T>
struct sThreeValuesArgs {
  T first;
  T second;
  T third;
};

/// A command: its code and the record of its arguments.
template <int32_t Code, typename Args = sNoArguments>
struct sCommand {
  static_assert(Code >= 0, "negative types are the framework's");
  static constexpr int32_t code = Code;
  using Arguments = Args;
};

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

/// The record of a per-channel command as its executor finds it behind the command type.
template <typename Command>
using tChannelRecord = sChannelCommand<typename Command::Arguments>;
/// The record of a command of a filter without channels.
template <typename Command>
using tFilterRecord = sFilterCommand<typename Command::Arguments>;

/// The arguments of a per-channel command, in place: a handler reads them and writes its results.
template <typename Command>
typename Command::Arguments& ArgumentsOf(void* record) {
  return static_cast<tChannelRecord<Command>*>(record)->args;
}

/// Gives a filter base the posting calls of its proxies.
template <typename Base>
class CCommandProxy : public Base {
 public:
  using Base::Base;

 protected:
  /// Posts a named command with its argument record; see the forms below.
  template <typename Command>
  int post(uint64_t channel, bool applyNow, typename Command::Arguments* args,
           int timeout = vrm::kForever) {
    return post(Command::code, channel, applyNow, args, timeout);
  }
  template <typename Command>
  requires std::is_same_v<typename Command::Arguments, sNoArguments>
  int post(uint64_t channel, bool applyNow, int timeout = vrm::kForever) {
    return post(Command::code, channel, applyNow, timeout);
  }
  template <typename Command>
  int postUnchannelled(bool applyNow, typename Command::Arguments* args,
                       int timeout = vrm::kForever) {
    return postUnchannelled(Command::code, applyNow, args, timeout);
  }
  template <typename Command>
  requires std::is_same_v<typename Command::Arguments, sNoArguments>
  int postUnchannelled(bool applyNow, int timeout = vrm::kForever) {
    return postUnchannelled(Command::code, applyNow, timeout);
  }

  /// Posts a command whose record takes `values` in its order.
  template <typename Command, typename... Values>
  int postArgs(uint64_t channel, bool applyNow, Values... values) {
    typename Command::Arguments args{values...};
    return post<Command>(channel, applyNow, &args);
  }

  /// Posts a getter of one value, with the apply-now flag set, and writes the executor's value to
  /// `*value` when the command ran.
  template <typename Command, typename T>
  requires std::is_same_v<typename Command::Arguments, sValueArgs<T>>
  int postGet(uint64_t channel, T* value) {
    typename Command::Arguments args{};
    const int result = post<Command>(channel, true, &args);
    if (result == 0) {
      *value = args.value;
    }
    return result;
  }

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
