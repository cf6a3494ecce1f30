// The command record that is sent to an I/O object's task.

#pragma once

#include <cstring>
#include <type_traits>

#include "vrm/io/vrmMsg.h"
#include "vrm/port/kernel.h"

namespace vrm {

/// The commands that the task applies itself; all others go to CmdProcessor.
enum eIOObjectCmd : int32_t {
  kCmdTaskDie = -1,
  kCmdTearDown = -2,
  kCmdSetup = -3,
  kCmdTrigger = -4,  // marks a trigger message; as a command it goes to CmdProcessor
  kCmdStart = -5,
  kCmdStop = -6,
  kCmdBindInput = -7,
  kCmdBindBufferPool = -8,
  kCmdBindOutput = -9,
  kCmdChannelStart = -10,
  kCmdChannelStop = -11,
};

struct sCIOObjectCmd {
  static constexpr size_t kArgumentRoom = 180;

  static sCIOObjectCmd Make(int32_t type, const void* arguments = nullptr, size_t length = 0,
                            uint64_t sequence = 0);

  size_t ArgumentLength() const {
    return header.SizeCode() > sizeof(type) ? header.SizeCode() - sizeof(type) : 0;
  }
  /// The arguments, or the results that a handler has left in their place.
  template <typename T>
  T Arguments() const {
    static_assert(sizeof(T) <= kArgumentRoom && std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, arguments, sizeof(T));
    return value;
  }

  sMailboxLink link;
  sMsgHeader header;  // the size code counts the type and the arguments
  int32_t type;
  alignas(8) uint8_t arguments[kArgumentRoom];

  // Set by CIOObject::Cmd.
  bool senderWaits;
  uint8_t holders;  // of a copy that the object keeps; 0 in a sender's own record
  int32_t status;   // what Cmd returns to a sender that waited; set when it is acknowledged
  uint64_t serial;  // the object's count of commands received before this one
  sCIOObjectCmd* next;
};

/// One deferred command, as CIOObject::CmdDeferringRequest hands it out. Acknowledging it releases
/// that command's sender and no other; a handle that has been acknowledged already, or that is
/// empty, releases nothing. It stays valid until then even while other commands come and go.
struct sDeferredCmd {
  constexpr bool IsEmpty() const { return command == nullptr; }

  sCIOObjectCmd* command = nullptr;  // never read through unless it is still deferred
  uint64_t serial = 0;
};

}  // namespace vrm
