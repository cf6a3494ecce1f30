// `fwsim lumo baseband`: the baseband processor at the far end of lumo's UART wakes the hub, has
// bytes looped back, sends a damaged packet and then a good one, and asks for a motion state; the
// line sleeps between the exchanges.

#include "lumo/abi/baseband.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstring>

#include "lumo/abi/mailbox.h"
#include "lumo/abi/motion.h"
#include "lumo/abi/operations.h"
#include "lumo/abi/status.h"
#include "sim/cli/scenario.h"
#include "sim/core/error.h"
#include "sim/host/lumo/lumo_host.h"

namespace sim::cli {
namespace {

using namespace lumo::baseband;

constexpr uint32_t kBasebandClient = 3;  // of "misc"

// Builds a property's input: the number in the first 4 bytes, the value's raw bytes behind it. A
// uint32_t value makes 8 bytes. Value must be trivially copyable, since it goes through memcpy.
template <typename Value>
std::vector<uint8_t> Pack(uint32_t id, const Value& value) {
  std::vector<uint8_t> bytes(sizeof id + sizeof value);
  std::memcpy(bytes.data(), &id, sizeof id);
  std::memcpy(bytes.data() + sizeof id, &value, sizeof value);
  return bytes;
}

class BasebandRun {
 public:
  explicit BasebandRun(Chip& chip) : chip_(chip), board_(chip), host_(board_) {}

  void Run() {
    host_.Boot();
    // The link starts quiesced, so this must succeed before the first exchange on the line.
    Expect(host_
               .Request(lumo::mailbox::kMisc, kBasebandClient, lumo::KALP_OP_SET_PROPERTY,
                        Pack(uint32_t{kLineStatus}, uint32_t{0}))
               .status,
           "to let the link run");
    BasebandPeer& peer = board_.baseband;

    // The answer is four zero bytes and the payload inverted, so 01 02 comes back as 00 00 00 00
    // fe fd.
    peer.Send(kLoopbackRequest, {1, 2});
    Await("the loopback answer", kLoopbackAnswer);
    fmt::print("loopback   01 02 -> {:02x}\n", fmt::join(Last(kLoopbackAnswer).payload, " "));
    AwaitSleep();

    // The final true spoils the CRC. Both packets go out as one run of bytes, so the receiver has
    // to find the good one directly behind the damaged one; its 0f is answered with f0 after the
    // four zeros.
    std::vector<uint8_t> bytes =
        BasebandPeer::Frame(kLoopbackRequest, 0, 7, std::vector<uint8_t>{9, 9}, true);
    const std::vector<uint8_t> good =
        BasebandPeer::Frame(kLoopbackRequest, 0, 8, std::vector<uint8_t>{0x0f});
    bytes.insert(bytes.end(), good.begin(), good.end());
    peer.SendBytes(bytes);
    Await("the answer after the damaged packet", kLoopbackAnswer);
    fmt::print("damaged    09 09 with a wrong CRC: dropped; then 0f -> {:02x}\n",
               fmt::join(Last(kLoopbackAnswer).payload, " "));
    AwaitSleep();

    // The host forces a motion state; the hub wakes the baseband to send it.
    Expect(host_
               .Request(lumo::mailbox::kWistra, 0, lumo::motion::kCommandOperation,
                        std::vector<uint8_t>{lumo::motion::kOverrideGpio, 1, 3})
               .status,
           "the motion state's override");
    Await("the motion state", kMotionRecords);
    // at() throws if the record is shorter than 12 bytes, rather than reading past its end.
    fmt::print("motion     state {} from the hub's own wake\n",
               Last(kMotionRecords).payload.at(11));
    AwaitSleep();

    // The property's number is a 32-bit little-endian word, written out byte by byte.
    const LumoHost::Response response =
        host_.Request(lumo::mailbox::kMisc, kBasebandClient, lumo::KALP_OP_GET_PROPERTY,
                      std::vector<uint8_t>{kStatistics, 0, 0, 0});
    Expect(response.status, "the statistics");
    Statistics statistics;
    std::memcpy(&statistics, response.data.data(), sizeof statistics);
    fmt::print(
        "link       wakes by the hub {}, by the baseband {}, handshakes {}, timeouts {}; "
        "packets sent {}, received {}, damaged {}\n",
        uint32_t{statistics.linkCounters[0]}, uint32_t{statistics.linkCounters[5]},
        uint32_t{statistics.linkCounters[1]}, uint32_t{statistics.linkCounters[2]},
        uint32_t{statistics.sent}, uint32_t{statistics.received},
        uint32_t{statistics.receiveErrors});
  }

 private:
  static void Expect(uint32_t status, const char* what) {
    if (status != lumo::KALP_ST_OK) {
      Fail("lumo refused {}: status {:#x}", what, status);
    }
  }

  // The packets are kept in last_ so that the returned reference outlives the call; the next call
  // replaces them. back() needs at least one packet of the type, so each use follows an Await for
  // it.
  const BasebandPeer::Packet& Last(uint8_t type) {
    last_ = board_.baseband.Received(type);
    return last_.back();
  }

  void Await(const char* what, uint8_t type) {
    // Counting first keeps an earlier answer of the same type from ending the wait: the second
    // loopback exchange waits for the count to pass that of the first.
    const size_t before = board_.baseband.Received(type).size();
    host_.RunUntil(what, [&] { return board_.baseband.Received(type).size() > before; });
  }

  void AwaitSleep() {
    // Both ends must have let go, the baseband asleep and the hub's wake line low, so that the
    // next exchange starts with a wake of its own. The 5 ms after that leave the line idle for a
    // while.
    host_.RunUntil("the line asleep", [&] {
      return !board_.baseband.awake() &&
             !board_.peripherals.gpio[0].output(lumo::board::kBasebandWakeLine).IsRaised();
    });
    chip_.RunFor(5 * kMillisecond);
  }

  Chip& chip_;
  // Members are constructed in this order, and host_ is built on board_, so board_ has to stay
  // ahead of it.
  LumoBoard board_;
  LumoHost host_;
  std::vector<BasebandPeer::Packet> last_;
};

// The temporary holds the board and the host until Run returns, and then tears them down.
void RunBaseband(Chip& chip) { BasebandRun(chip).Run(); }

const RegisterScenario kBaseband("lumo", "baseband",
                                 "wake the baseband link, loop bytes back and resynchronise",
                                 RunBaseband);

}  // namespace
}  // namespace sim::cli
