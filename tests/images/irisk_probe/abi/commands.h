// The commands of irisk_probe: irisk's platform under a small controller that lets a test reach
// into it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"

namespace irisk_probe {

/// Each takes its arguments from, and leaves its results in, the words of a Command.
enum class Id : uint16_t {
  kEmpty,
  kInvert,       // a Header and any bytes, which come back inverted
  kInvertLater,  // the same, answered by another task
  kPeek,         // address -> the word there
  kPrint,        // first, count: logs "line <n> ..."
  kBootArg,      // index -> value
  kDelay,        // ticks -> milliseconds by the tick timer's count
  kCadence,      // for the doorbell of "IO" (0) or "IO_T2H" (1), microseconds
  kTokenGive,
  kTokenGet,
  kMalloc,    // size, tag, cache mode -> address, handle
  kFree,      // address
  kSuspend,   // -> the suspend hook's calls so far; fails if floating-point state was lost
  kShutdown,  // not answered
  kAssert,
  kBacktrace,  // -> the return addresses from the controller outwards
  kRingEcho,   // a Link: from now on every message on it comes back
  kBusOpen,    // a Link, for endpoint 0
  kBusClose,   // -> the state
  kBusDelete,
  kBusPing,
  kBusMalloc,    // size -> handle, buffer id, address
  kBusFree,      // address, buffer id
  kBusSend,      // SAP, address, size, buffer id
  kBusRelease,   // gives back what kHoldingSap has kept -> the state
  kBuffersHold,  // non-zero: the second consumer keeps its buffers; 0: it lets them go
  kSmashStack,   // writes past a local array, over the stack guard; not answered
  // bytes, ticks: a task "DEEP" that asks for kDeepTaskStack bytes of stack writes that many bytes
  // below where it stands at first, and waits that many ticks (1 to kDeepTaskTicks) -> 1 once it
  // has ended
  kOutgrowStack,
  kRansac,  // seed, model, set -> inliers, draws, parameters a to h as float bits, two a word
  // The small dense SVD on a block of shared memory holding an sSvdBlock: address, order -> the
  // result as a signed number; U, s and VT written into the block
  kSvd,
  // The back channel and the debug file utility, made on first use. A file block is shared memory
  // (see kMalloc) with the file's name, ended by a zero, at +0 and its data at kFileDataOffset.
  kBackChannel,  // enable word
  kFileWrite,    // file block, length
  kFileRead,     // file block, length
  kFileInfo,     // file block -> size
  // A rear camera on the placeholder sensor: frames wanted -> frames taken, whole frames, frames
  // numbered in order, mean period in ms, ms from the stop to its answer, pools full again (1).
  kCapture,
  // The board's system configurator, made on first use by a task of its own.
  kEnrikControl,    // clock scratch, clock interrupt register, bit, and the same for bandwidth
  kEnrikClock,      // ISP clock by its enumerator
  kEnrikBandwidth,  // read MB/s, write MB/s
  kPowerRow,        // row of the board's GPIO map, on (1) or off (0)
  // The ISP's own I2C bus n, which the board must wire; a register is 2 bytes, most significant
  // first, and so are the values. Each answers the bus's result in word 0.
  kSmbWrite,  // bus, address, register, value, bytes (1-4) -> result, error count
  kSmbRead,   // bus, address, register, bytes (1-8) -> result, value, error count
  kSmbReset,  // bus -> result, hardware OK
  // bus, address, first register, writes of one byte to consecutive registers, and with 1 one more
  // write of two bytes -> the trigger's result, whether the batch signalled its end (1)
  kSmbBatch,
  // A sensor driver's register list on the bus: bus, address, first register, number of consecutive
  // registers (1-64) valued 0xB0 on, and with 1 queued and sent by one trigger -> its result
  kSmbSensorList,
  // One transfer on a bus of the configurator's: kBus* flags and bus number, slave or chip address,
  // sub-address (big-endian, up to 8 bytes) and its length, data length (up to kBusBytes), and
  // the data: 8 bytes repeated for a write, the first 8 bytes read for a read -> the driver's
  // result in the first word. Fails when the driver does.
  kBusTransfer,
  // The ISP's own interrupt sources, through the top-level driver that the configurator makes.
  kIspSourceArm,    // source: a handler that counts, and the source unmasked
  kIspSourceTaken,  // source -> times taken, the bits of the last; the handler gone, source masked
  // One of the configurator's ISP timers: period in ns, expiries (1-4) -> expiries seen, then the
  // ISP time code's ticks from the start to the first and between the others
  kIspTimer,
  // One frame job through the ISP engine, which is made on first use: source, destination (0: the
  // source's own sections), register (0: the shadow as it stands), value, table, result register
  // -> callbacks, interrupt, status bits, user value, the result register as read back
  kEngineFrameJob,
  // Jobs on one source, all sent before the first ends: source, register, first value, count
  // (1-3). Job n takes request n, writes the value + n into the register and has the user value
  // n + 1 -> callbacks, then the user values and the request indexes of the callbacks in their
  // order, one a byte from the lowest
  kEngineJobs,
  // One group: its sources, one a byte from the lowest, and their count (1-3). Member n takes
  // request n and the user value n + 1 -> callbacks, their user values one a byte in their order,
  // the engine's free group ids before the go, at the first callback and after the last
  kEngineGroup,
  // The power-control service, made on first use: the power-management unit's address, as the
  // host sends it, and the service switch, as property 0x5000 sets it
  kEnginePower,
  // The packed-reference decoder on shared memory: container address, its length, destination
  // address, the destination's room -> the decoder's answer as a signed number
  kDecodeLz4,
  // The rear camera of kCapture zoomed while it streams: frames wanted, the frame after which the
  // zoom is sent, the new sensor window (width | height << 16) and the zoom's sequence number ->
  // frames taken, the first frame numbered in order whose sensor window is the new one, the first
  // whose zoom sequence is the one sent, the first whose ISP input crop has the window's size,
  // the last frame's sensor window (width | height << 16), frames numbered in order
  kCaptureZoom,
  // irisk's neural-engine client, made on first use, over a Link to a peer that plays tensa; the
  // probe is its one user, with 32 frame contexts of its own.
  kNeuralOpen,   // a Link, for endpoint 0 -> the endpoint set's status
  kNeuralClose,  // -> the unset's status and the down callbacks heard
  // network id, user id -> the stage's result, procedure 0's I/O buffers, the version, the
  // largest buffers of kinds 0 and 1
  kNeuralInit,
  // network id, calls (1-32) all issued before the first is awaited, and the milliseconds to wait
  // for them -> calls that the client took, completions, completions so far for a context not
  // awaiting one, contexts whose output was the input XOR 0xA5, contexts given up, and where the
  // calls' buffers lie: call n's input at 2n and its output at 2n + 1 times the network's input
  // size (input byte k of call n is 7n + k)
  kNeuralCalls,
  // network id -> the self-test's status, whether its completion came, bytes differing from the
  // input XOR 0xA5
  kNeuralSelfTest,
  kNeuralProperty,  // 1 to write, id, value -> the status, the value read
};

inline constexpr uint64_t kBusSpmi = 1u << 8;
inline constexpr uint64_t kBusWrite = 1u << 9;
/// An I2C transfer on the bus's high priority, where it has one.
inline constexpr uint64_t kBusHighPriority = 1u << 10;
inline constexpr uint64_t kBusBytes = 256;

inline constexpr uint16_t kDone = 0;
inline constexpr size_t kDeepTaskStack = 1024;
inline constexpr uint64_t kDeepTaskTicks = 10000;
inline constexpr uint32_t kFileDataOffset = 128;
inline constexpr uint16_t kFailed = 1;

struct Header {
  uint32_t reserved;
  Id id;
  uint16_t status;
};

struct Link {
  uint64_t toFirmware;
  uint64_t fromFirmware;
  uint64_t ringBytes;
  uint64_t doorbellRegister;
  uint64_t acknowledgeRegister;
  uint64_t interrupt;
};

/// Column-major matrices of the order given, each in room for order 9.
struct sSvdBlock {
  double a[81];
  double u[81];
  double s[9];
  double vt[81];
};

struct Command {
  Header header;
  union {
    uint64_t words[6];
    Link link;
  };
};
ASSERT_SIZE(Command, 56);

inline constexpr uint32_t kLinkRegisterValue = 1;
inline constexpr size_t kLongestEcho = 300;
inline constexpr uint64_t kBusCommandDepth = 4;
/// Inverts the buffers of each message, and sends them back with the payload.
inline constexpr uint32_t kEchoSap = 1;
inline constexpr uint32_t kHoldingSap = 2;

// Every buffer that the host lends to a pool goes through a pipe to a filter, which inverts it and
// gives it to the host under the pool's number as pin; and through a second pipe to a consumer that
// only releases it.
inline constexpr uint32_t kPools = 2;  // pool n has n + 1 planes
inline constexpr uint32_t kPoolCapacity = 16;
inline constexpr uint32_t kPlaneBytes = 20000;

}  // namespace irisk_probe
