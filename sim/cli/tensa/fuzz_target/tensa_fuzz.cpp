// Random commands from tensa's host: every id of the command table, and some past it, with lengths
// and rooms at and around their records' sizes, random fields, properties that the image names,
// and addresses kept to memory that the host owns; random slots on the debug and buffer channels,
// and doorbells that bring nothing. irisk's end of the media bus, on a package of three networks,
// sends the program server's requests with random commands, ids, procedures, sizes and buffers,
// and the bus's own pings and mapping requests with handles that it never shared. Between them the
// host reads the configuration, or the client describes a network, and checks the answer.
//
// Now and then the host sends a word on one of the kernel's endpoints instead.
//
// A reply on the media bus that comes after the client has stopped waiting for its sub-packet, or
// a second reply to one, fails the run as a late answer.
//
// What tensa sends on "IO_T2H" is judged against what the host asked for: a trace point only of a
// type that a TRACE_ENABLE since boot has switched on; one file request after each
// SET_PEMVO_RPC_CHECK_CMD, the self-test's question for the length of "operationbuf.bin", which
// this host does not hold, so that the test ends there; the package's dump only after property 2
// is written with 1; a program or debug event, or an engine reset's notification, only for
// procedure calls that tensa has accepted; and no power-control or error notification, which
// nothing the host sends asks for. A trace point may wait in its batch for as long as others
// follow it within the flush time, so that none is waited for.
//
// Until a process may have been created (a CREATE_PROCESS that tensa accepted), tensa holds what
// its boot left it: after each message of that stretch, once tensa is idle, its heap must be no
// higher than after the boot, and every record that the host lent it with a command or a slot must
// have come back with its answer. Its kernel's pools are judged at every 32nd such point, as their
// report is long to write.

#include "sim/cli/tensa/fuzz_target/tensa_fuzz.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sim/cli/ulmex/kernel_words.h"
#include "sim/fuzz/host_memory.h"
#include "sim/fuzz/quiet_points.h"
#include "sim/host/tensa/mevik.h"
#include "sim/host/tensa/server_client.h"
#include "sim/host/tensa/tensa_host.h"
#include "tensa/abi/back_channel.h"
#include "tensa/abi/program.h"
#include "tensa/abi/server.h"
#include "vrm/abi/buffer_exchange.h"
#include "vrm/abi/debug_requests.h"

namespace sim::cli {
namespace {

using namespace tensa;

struct CommandShape {
  eCPemvoCmd id;
  uint32_t bytes;
};

constexpr uint32_t kHeader = sizeof(sCPemvoCmdHeader);
constexpr uint32_t kPackage = kHeader + sizeof(sCPemvoBufferDescriptor);

constexpr CommandShape kCommands[] = {
    {START, kHeader},
    {STOP, kHeader},
    {RESET, kHeader},
    {CONFIG_GET, sizeof(sCPemvoCmdConfigGet)},
    {PRINT_ENABLE, sizeof(sCPemvoCmdPrintEnable)},
    {BUILDINFO, sizeof(sCPemvoCmdBuildInfo)},
    {TIMEPROFILE_START, kHeader},
    {TIMEPROFILE_STOP, kHeader},
    {TIMEPROFILE_SHOW, kHeader},
    {FW_RUN_MODE, sizeof(sCPemvoCmdRunMode)},
    {POWER_DOWN, kHeader},
    {SET_PEMVO_PMU_BASE, sizeof(sCPemvoCmdPmuBase)},
    {SET_PEMVO_RPC_CHECK_CMD, sizeof(sCPemvoCmdRpcCheck)},
    {RPC_ENABLE, sizeof(sCPemvoCmdRpcEnable)},
    {PLATFORM_INFO, sizeof(sCPemvoCmdPlatformInfo)},
    {PING, kHeader},
    {POWER_DEVICE_ON, sizeof(sCPemvoCmdPowerSupplyControl)},
    {POWER_DEVICE_OFF, sizeof(sCPemvoCmdPowerSupplyControl)},
    {IPC_ENDPOINT_SET, sizeof(sCPemvoCmdIpcEndpoint)},
    {IPC_ENDPOINT_UNSET, sizeof(sCPemvoCmdIpcEndpoint)},
    {CH_BUFFER_POOL_CONFIG_SET, sizeof(sCPemvoCmdProperty)},
    {CH_PROPERTY_WRITE, sizeof(sCPemvoCmdProperty)},
    {CH_PROPERTY_READ, sizeof(sCPemvoCmdProperty)},
    {TRACE_ENABLE, sizeof(sCPemvoCmdTraceEnable)},
    {RESOURCE_INFO_GET, sizeof(sCPemvoCmdResourceInfo)},
    {STATS_BUFFER_SIZE_GET, sizeof(sCPemvoCmdStatsBufferSize)},
    {SUSPEND, kHeader},
    {DSID_SET, sizeof(sCPemvoCmdDsid)},
    {MCACHE_SIZE_GET, sizeof(sCPemvoCmdMcacheSize)},
    {SECURE_MODE_START, kHeader},
    {SECURE_MODE_STOP, kHeader},
    {SET_PEMVO_PMU_BASE2, sizeof(sCPemvoCmdPmuBase2)},
    {IPC_ENDPOINT_SET2, sizeof(sCPemvoCmdIpcEndpoint)},
    {IPC_ENDPOINT_UNSET2, sizeof(sCPemvoCmdIpcEndpoint)},
    {SET_DYNAMIC_POWERGATE, sizeof(sCPemvoCmdDynamicPowerGate)},
    {CH_ERROR_NOTIFICATION, kHeader},
    {LOAD_PROGRAM, sizeof(sCPemvoCmdProgramLoad)},
    {UNLOAD_PROGRAM, sizeof(sCPemvoCmdCreateProcess)},
    {CREATE_PROCESS, sizeof(sCPemvoCmdCreateProcess)},
    {TERMINATE_PROCESS, sizeof(sCPemvoCmdCreateProcess)},
    {PROCEDURE_CALL, sCPemvoCmdProcedureCall::kFixedBytes + 2 * sizeof(sCPemvoBufferDescriptor)},
    {LOAD_MEVIK, kPackage},
    {UNLOAD_MEVIK, kPackage},
    {PROGRAM_INTERFACE_VERSION_CHECK, sizeof(sCPemvoCmdVersionCheck)},
};

/// The properties that the image's owners name.
constexpr uint32_t kProperties[] = {0x01,   0x02,   0xA0,   0x1000, 0x10A2, 0x10A4, 0x10A6, 0x10A9,
                                    0x10AA, 0x10B0, 0x1100, 0x1101, 0x1200, 0x1202, 0x1300, 0x1301,
                                    0x1600, 0x1601, 0x1602, 0x1603, 0x1604, 0x1700, 0x17FF, 0x1C00};
constexpr uint32_t kTrapProperty = 0xB0;

constexpr Time kAnswerTimeout = 20 * kMillisecond;
/// How long the client waits for the reply to a random request, and to a random call; it is never
/// told of a refusal.
constexpr Time kPeerWait = 2 * kMillisecond;
constexpr Time kCallWait = 10 * kMillisecond;
constexpr uint32_t kArenaBytes = 1 << 20;
/// How long the host lets a fresh boot run before it takes tensa's figures: "MAIN" ends, and its
/// stack is given back a few milliseconds later.
constexpr Time kBootSettle = 20 * kMillisecond;
/// The quiet points at which the kernel's pools are read as well as the heap.
constexpr uint64_t kPoolsEvery = 32;

/// The package's networks: a plain one, the tracker whose version-1 calls the server tailors, and
/// one of two procedures for version 2.
constexpr uint32_t kPlainId = 0;
constexpr uint32_t kTrackerId = 5;
constexpr uint32_t kTwoProcedureId = 9;
constexpr uint32_t kPlainVersion = 0x11;
constexpr uint32_t kPackaged[] = {kPlainId, kTrackerId, kTwoProcedureId};
/// The ids that the server names, and its first one past the end.
constexpr uint32_t kNetworkIds[] = {kPlainId, kTrackerId, kTwoProcedureId, 7, 10, 11, 12, 22, 23};

/// The request's reply code, or none for a command that the server refuses.
std::optional<uint16_t> ReplyTo(uint16_t command) {
  switch (command) {
    case kSubPacketDescription:
    case kSubPacketDescription2:
      return kSubPacketDescriptionReply;
    case kSubPacketLoad:
    case kSubPacketLoad2:
      return kSubPacketLoadReply;
    case kSubPacketUnload:
    case kSubPacketUnload2:
      return kSubPacketUnloadReply;
    case kSubPacketProcedureCall:
    case CTENSA_SUB_PACKET_CMD_PROCEDURE_CALL:
      return kSubPacketProcedureCallDone;
    default:
      return std::nullopt;
  }
}

/// The stops that the host's words may rightly lead to: a management word of a type that the
/// protocol refuses, and an AP power state that the image already holds.
constexpr std::string_view kStopsByDesign[] = {KernelWords::kStop, KernelWords::kApStop};

constexpr std::string_view kRefusedSubPacket = "the reply to a sub-packet that the server refuses";
constexpr std::string_view kRefusedBufferMessage =
    "the reply to a buffer message that the media bus refuses";
constexpr std::string_view kUnansweredCommand = "the answer to command";
/// When a check of the program server's on a request fails, "the server logs "ASSERT: " with the
/// source name, line and the condition's text ..., serves nothing of the request and sends no
/// reply; the client's own 200 ms request timer is its only notice". A request that finds no
/// command buffer or no room in the server's pipe is refused in the same way, with its own line.
/// Before the server sees it, "A failed buffer message prints "IPC Endpoint cmd failed %d" and
/// counts as failed": an unknown access point, or a buffer that the bus cannot resolve. A
/// sub-packet is unanswered by design only when one of those lines came after it was sent. The
/// server's lines count only from its own sources and the program code that its checks call:
/// the engine, the drivers, the port and the controller log "ASSERT: " too and go on, and a
/// silence beside one of theirs has another cause.
constexpr std::string_view kSilencesByDesign[] = {kRefusedSubPacket, kRefusedBufferMessage};
constexpr std::string_view kServerSources[] = {"ERR: tensa/server/", "ERR: tensa/program/"};
constexpr std::string_view kServerRefusals[] = {"ASSERT: ", "request refused, "};
constexpr std::string_view kBusRefusals[] = {"IPC Endpoint cmd failed "};

/// The back channel's self-test first asks for the length of this file, and stops at a length
/// other than its own.
constexpr std::string_view kSelfTestFile = "operationbuf.bin";
/// The program server's property that, written with 1, has the host save the package as a file.
constexpr uint32_t kDumpProperty = 2;
constexpr std::string_view kDumpFile = "./dump.mevik";

/// What the host took in on "IO_T2H", as it read each message before answering it.
struct BackChannelMessage {
  uint16_t id = 0;
  std::vector<sTracePoint> points;  // of a trace point, or of a group
  std::string file;                 // the file that a request names
  uint32_t function = 0;            // of a file request
  sProgramEvent event{};            // of a program or debug event: its call
};

class TensaFuzz final : public fuzz::Target {
 public:
  TensaFuzz(Chip& chip, TensaFuzzOptions options)
      : chip_(chip), options_(std::move(options)), memory_(chip, kArenaBytes) {
    const MevikProgram programs[] = {
        {.builtin_id = kPlainId, .version = kPlainVersion, .program = &plain_},
        {.builtin_id = kTrackerId, .version = 0x15, .program = &tracker_},
        {.builtin_id = kTwoProcedureId, .version = 0x29, .program = &plain_, .procedures = 2},
    };
    const std::vector<uint8_t> package = WriteMevik(programs);
    package_bytes_ = package.size();
    // The package stays where it is across boots: each boot loads it again.
    package_at_ = PlacePackage(chip_, package);
    Boot();
  }

  void Send(fuzz::Generator& generator, fuzz::Message& message) override {
    if (generator.Chance(KernelWords::kShare)) {
      // Now and then a word on one of the kernel's own endpoints. tensa has no power thread, so
      // the host never puts it to sleep there.
      KernelWords::Send(generator, message, *host_, /*sleeps=*/false);
      TakeKernelStop(message);
      JudgeQuiet();
      return;
    }
    const uint64_t kind = generator.Below(100);
    if (kind < 84) {
      SendCommand(generator, message);
    } else if (kind < 90) {
      SendPeer(generator, message);
    } else if (kind < 96) {
      SendSlot(generator, message);
    } else {
      const uint32_t doorbell = generator.Below(vrm::kDoorbellCount);
      message.Record("a doorbell", doorbell);
      board_->mailbox.RingTarget(doorbell);
      Settle();
    }
    if (options_.stop_after != nullptr && options_.stop_after(message)) {
      FaultOnDebug();
    }
    TakeStop();
    if (options_.leak_after != nullptr && options_.leak_after(message)) {
      fuzz::WithOneFreeForgotten(board_->core, "vrm::VrmFree",
                                 [&] { host_->debug.Report(vrm::eDebugRequest::kKernelStats); });
    }
    if (host_) {
      TakeBackChannel(message);
    }
    JudgeQuiet();
  }

  std::span<const std::string_view> StopsByDesign() const override { return kStopsByDesign; }
  std::span<const std::string_view> SilencesByDesign() const override { return kSilencesByDesign; }

  void Finish() override {
    quiet_reads_ = 0;  // the last quiet point reads everything
    JudgeQuiet();
    ShutDown();
    memory_.FreeAll();
  }

  void SendGood(fuzz::Generator& generator, fuzz::Message& message) override {
    if (link_open_ && generator.Chance(0.5)) {
      DescribeGood(message);
      JudgeQuiet();
      return;
    }
    sCPemvoCmdConfigGet config{};
    config.header.id = CONFIG_GET;
    message.Record("IO", config);
    const sCPemvoCmdConfigGet answer = host_->channels.Command(config);
    if (answer.header.status != kStatusDone || answer.timestampFrequencyHz != 24'000'000 ||
        answer.streams != 3) {
      Fail("tensa answered CONFIG_GET with status {}, {} Hz, {} streams", answer.header.status,
           answer.timestampFrequencyHz, answer.streams);
    }
    JudgeQuiet();
  }

 private:
  /// The client goes first, the board after it; then no firmware can reach the client's rings.
  void ShutDown() {
    const uint64_t rings[] = {link_ ? link_->peer().link.to_firmware.address() : 0,
                              link_ ? link_->peer().link.from_firmware.address() : 0};
    link_open_ = false;
    link_.reset();
    host_.reset();
    board_.reset();
    for (const uint64_t ring : rings) {
      if (ring != 0) {
        chip_.host_allocator().Free(ring);
      }
    }
  }

  void Boot() {
    ShutDown();
    memory_.FreeAll();
    board_ = std::make_unique<TensaBoard>(chip_);
    host_ = std::make_unique<TensaHost>(*board_);
    host_->Boot();
    // What the firmware gives back of the host's buffers comes in records on "BUF_T2H", which the
    // host hands straight back, as every host does once it has read them.
    host_->channels.channel("BUF_T2H").on_receive = [this](const Slot& slot) {
      if (slot.argument1 != sizeof(vrm::sBufferRecord) ||
          (slot.argument2 & vrm::kSlotMessageForm) == 0) {
        Fail("\"BUF_T2H\" carried {:#x} {:#x}, which is no record", slot.argument1, slot.argument2);
      }
      host_->channels.channel("BUF_T2H").Send({slot.address});
    };
    TapBackChannel();
    traced_ = 0;
    self_tests_ = dumps_ = 0;
    calls_.clear();
    back_channel_.clear();
    if (PackageCommand(*host_, LOAD_MEVIK, package_at_, package_bytes_) != kStatusDone) {
      Fail("tensa refused the package at boot\n{}", board_->core.Whereabouts());
    }
    link_ = std::make_unique<TensaServerClient>(*host_);
    if (link_->Open() != kStatusDone) {
      Fail("tensa refused irisk's endpoint at boot\n{}", board_->core.Whereabouts());
    }
    scratch_ = link_->Share(TensaServerClient::kProgramBufferBytes);
    input_ = link_->Share(TensaProgramBuilder::kBufferBytes);
    output_ = link_->Share(TensaProgramBuilder::kBufferBytes);
    link_open_ = true;
    processes_ = false;
    chip_.TryRunUntil([] { return false; }, kBootSettle);
    quiet_reads_ = 0;
    quiet_.Baseline();
  }

  /// tensa's figures: its heap's bytes in use, and at every so many quiet points the objects taken
  /// from each kernel pool.
  fuzz::Levels Levels() {
    fuzz::Levels levels = fuzz::HeapLevels(host_->debug.Report(vrm::eDebugRequest::kHeapStats));
    if (quiet_reads_++ % kPoolsEvery == 0) {
      levels.merge(
          fuzz::KernelObjectLevels(host_->debug.Report(vrm::eDebugRequest::kKernelObjects)));
    }
    return levels;
  }

  /// A quiet point while no process may have been created since the boot.
  void JudgeQuiet() {
    if (!host_ || processes_ || host_->HasCrashed() || Parked()) {
      return;
    }
    host_->channels.RunUntilQuiet();
    quiet_.Check();
  }

  /// The record at `address` has come back with its answer, unless the planted fault says that
  /// tensa kept it.
  void GiveBack(std::string_view channel, uint32_t address, uint16_t id) {
    if (options_.keeps == nullptr || !options_.keeps(channel, id)) {
      quiet_.GiveBack(address);
    }
  }

  /// Keeps a copy of each message on "IO_T2H" for the judge, then lets the host's back channel
  /// serve and answer it.
  void TapBackChannel() {
    Channel& ring = host_->channels.channel("IO_T2H");
    ring.on_receive = [this, serve = std::move(ring.on_receive)](const Slot& slot) {
      Memory& memory = chip_.host_memory();
      BackChannelMessage taken;
      taken.id = memory.Load<sCPemvoCmdHeader>(slot.address).id;
      switch (taken.id) {
        case CH_SIGNPOST_NOTIFICATION:
          taken.points.push_back(memory.Load<sTracePoint>(slot.address));
          break;
        case CH_SIGNPOST_NOTIFICATION_GROUP: {
          const auto group =
              std::make_unique<sTracePointGroup>(memory.Load<sTracePointGroup>(slot.address));
          taken.points.assign(group->points,
                              group->points + std::min(group->count, sTracePointGroup::kMaxPoints));
          break;
        }
        case BACK_CHANNEL_RPC: {
          const auto request = memory.Load<sBackChannelRequest>(slot.address);
          const auto arguments = memory.Load<sFileArguments>(request.arguments);
          taken.function = request.function;
          taken.file.assign(arguments.name,
                            std::min(arguments.nameLength, sFileArguments::kMaxName));
          break;
        }
        case PROGRAM_EVENT:
          taken.event = memory.Load<sProgramEvent>(slot.address);
          break;
        case DBG_EVENT: {
          const auto debug = memory.Load<sDebugEvent>(slot.address);
          taken.event = {.userData = debug.userData,
                         .programId = debug.programId,
                         .processId = debug.processId,
                         .procedureId = debug.procedureId};
          break;
        }
        default:
          break;
      }
      const unsigned copies = options_.t2h_copies ? options_.t2h_copies(taken.id) : 1;
      for (unsigned copy = 0; copy < copies; ++copy) {
        back_channel_.push_back(taken);
      }
      serve(slot);
    };
  }

  /// Judges what has come on "IO_T2H" since the last look.
  void TakeBackChannel(fuzz::Message& message) {
    for (const BackChannelMessage& taken : std::exchange(back_channel_, {})) {
      switch (taken.id) {
        case CH_SIGNPOST_NOTIFICATION:
        case CH_SIGNPOST_NOTIFICATION_GROUP:
          for (const sTracePoint& point : taken.points) {
            const uint32_t type = trace_point::kType.Get(point.typeCode);
            if (type >= 32 || ((traced_ >> type) & 1) == 0) {
              Fail(
                  "tensa sent a trace point of type {}, code {}, which no trace mask since boot "
                  "has switched on (mask {:#x})",
                  type, trace_point::kCode.Get(point.typeCode), traced_);
            }
          }
          break;
        case BACK_CHANNEL_RPC:
          if (taken.function == kFileWrite && taken.file == kDumpFile && dumps_ != 0) {
            --dumps_;
          } else if (self_tests_ == 0) {
            message.late.push_back(fmt::format(
                "a file request (function {}) for \"{}\" on \"IO_T2H\" that no self-test asked for",
                taken.function, taken.file));
          } else if (taken.function != kFileInformation || taken.file != kSelfTestFile) {
            Fail(
                "the back channel's self-test asked with function {} for \"{}\", not for the "
                "length of \"{}\"",
                taken.function, taken.file, kSelfTestFile);
          } else {
            --self_tests_;
          }
          break;
        case PROGRAM_EVENT:
        case DBG_EVENT:
          if (!calls_.contains(CallKey(taken.event))) {
            message.late.push_back(fmt::format(
                "a {} event for program {}, process {}, procedure {} and user data {:#x}, which "
                "no accepted call has",
                taken.id == PROGRAM_EVENT ? "program" : "debug", taken.event.programId,
                taken.event.processId, taken.event.procedureId, taken.event.userData));
          }
          break;
        case CH_RESET_NOTIFICATION:
          if (calls_.empty()) {
            message.late.push_back("an engine reset's notification while no call ran");
          }
          break;
        default:
          Fail("tensa sent message {:#x} on \"IO_T2H\", which nothing the host sent asks for",
               taken.id);
      }
    }
  }

  using Call = std::tuple<uint32_t, uint32_t, uint32_t, uint64_t>;
  static Call CallKey(const sProgramEvent& event) {
    return {event.programId, event.processId, event.procedureId, event.userData};
  }

  /// What an answered command asks of the back channel: a trace mask, the self-test's request, the
  /// package's dump, a call's events.
  /// What came before it is judged after the command's own expectation is known: the answer is
  /// only looked for after the back channel's messages that it led to may have come.
  void AwaitBackChannel(const std::vector<uint8_t>& record, uint32_t length, uint32_t room,
                        fuzz::Message& message) {
    if (std::max(length, room) < kHeader) {
      return;  // the command processor runs no message whose header is not the host's
    }
    sCPemvoCmdHeader header;
    std::memcpy(&header, record.data(), sizeof header);
    switch (header.id) {
      case TRACE_ENABLE:
        // "length 12, room 12": the RPC client's trace mask.
        if (length == sizeof(sCPemvoCmdTraceEnable) && room >= sizeof(sCPemvoCmdTraceEnable)) {
          sCPemvoCmdTraceEnable enable;
          std::memcpy(&enable, record.data(), sizeof enable);
          traced_ |= enable.flags;
        }
        return;
      case CH_PROPERTY_WRITE:
      case CH_BUFFER_POOL_CONFIG_SET:
        // Both are property writes, which pass property 2 to the program server.
        if (length >= sizeof(sCPemvoCmdProperty)) {
          sCPemvoCmdProperty property;
          std::memcpy(&property, record.data(), sizeof property);
          dumps_ += property.property == kDumpProperty && property.value == 1 ? 1 : 0;
        }
        return;
      case SET_PEMVO_RPC_CHECK_CMD:
        ++self_tests_;
        Await(
            message, [&] { return self_tests_ == 0; }, kAnswerTimeout,
            fmt::format("the self-test's file request for \"{}\"", kSelfTestFile));
        return;
      case PROCEDURE_CALL:
        if (length >= sCPemvoCmdProcedureCall::kFixedBytes) {
          sCPemvoCmdProcedureCall call{};
          std::memcpy(&call, record.data(), sCPemvoCmdProcedureCall::kFixedBytes);
          calls_.insert({call.programId, call.processId, call.procedureId, call.userData});
        }
        return;
      default:
        return;
    }
  }

  /// Runs until `done`, judging what comes on the back channel meanwhile; a silence if it is not.
  template <typename Done>
  void Await(fuzz::Message& message, Done done, Time timeout, std::string_view what) {
    chip_.TryRunUntil(
        [&] {
          TakeBackChannel(message);
          return done() || host_->HasCrashed() || Parked();
        },
        timeout);
    if (!done() && !host_->HasCrashed() && !Parked()) {
      message.silence = what;
      self_tests_ = 0;
    }
  }

  /// The client describes the two-procedure network in its program buffer.
  void DescribeGood(fuzz::Message& message) {
    message.where = "media bus: a description";
    const auto reply =
        link_->Request(kSubPacketDescription2, kTwoProcedureId, 0, {}, kAnswerTimeout);
    TakeStop();
    if (!reply) {
      Fail("tensa did not answer a description of network {}", kTwoProcedureId);
    }
    const auto description = std::make_unique<sTensaProgramDescription2>(link_->Description2());
    if (reply->packet.cmd != kSubPacketDescriptionReply || description->numProcedures != 2 ||
        description->programVersion != 0x29) {
      Fail("tensa answered a description with reply {}, {} procedures, version {:#x}",
           reply->packet.cmd, description->numProcedures, description->programVersion);
    }
  }

  /// One message from irisk's end of the media bus.
  void SendPeer(fuzz::Generator& generator, fuzz::Message& message) {
    message.where = "media bus";
    if (!link_open_) {
      // The endpoint may be closed; now and then the host starts again.
      message.refused = true;
      if (generator.Chance(0.02)) {
        Boot();
      }
      return;
    }
    MediaBusPeer& peer = link_->peer();
    const uint64_t kind = generator.Below(100);
    if (kind < 4) {
      message.where = "media bus: ping";
      peer.Ping();
    } else if (kind < 10) {
      // A handle that the client never shared: the firmware has nothing to map or unmap.
      uint32_t handle = generator.Word();
      for (const TensaServerClient::Shared* ours :
           {&link_->program_buffer, &scratch_, &input_, &output_}) {
        handle += handle == ours->handle ? 0x1000 : 0;
      }
      const uint64_t size = generator.Chance(0.5) ? generator.Length(0x10000) : generator.Word();
      message.Record(kind < 7 ? "media bus: remap" : "media bus: unmap",
                     vrm::media_bus::MappingMessage{.handle = handle, .size = size});
      const auto status = kind < 7 ? peer.Remap(handle, size) : peer.Unmap(handle, size);
      message.refused = status != vrm::media_bus::Status::kDone;
    } else {
      SendRequest(generator, message);
    }
    TakeLateReplies(message);
    TakeStop();
  }

  /// What irisk's end of the media bus has received besides the replies it waited for: a reply to
  /// a sub-packet whose wait had ended, or a second one. The program server sends nothing else.
  void TakeLateReplies(fuzz::Message& message) {
    std::deque<MediaBusPeer::BufferMessage>& received = link_->peer().received;
    for (const MediaBusPeer::BufferMessage& late : received) {
      sTensaSubPacket packet{};
      std::memcpy(&packet, late.payload.data(), std::min(sizeof packet, late.payload.size()));
      message.late.push_back(
          fmt::format("a reply {} on the media bus to the sub-packet of user id {:#x}", packet.cmd,
                      packet.userId));
    }
    received.clear();
  }

  /// A sub-packet on the program server's access point.
  void SendRequest(fuzz::Generator& generator, fuzz::Message& message) {
    sTensaSubPacket packet{};
    generator.Fill(std::span(reinterpret_cast<uint8_t*>(&packet), sizeof packet));
    packet.cmd = static_cast<uint16_t>(generator.Chance(0.9) ? generator.Below(12)
                                                             : generator.Pick({12, 0xFFFF}));
    const bool call =
        packet.cmd == kSubPacketProcedureCall || packet.cmd == CTENSA_SUB_PACKET_CMD_PROCEDURE_CALL;
    packet.userId = next_user_++;
    packet.size = generator.Chance(0.8)
                      ? (call ? sTensaSubPacket::kCallSize : sTensaSubPacket::kRequestSize)
                      : generator.Length(sTensaSubPacket::kMaxSize);
    packet.builtinProgramId =
        generator.Chance(0.7) ? generator.Element(kPackaged) : generator.Pick(kNetworkIds);
    packet.procedureId = static_cast<uint8_t>(
        generator.Chance(0.7) ? generator.Below(3) : generator.Index(generator.Pick({10, 16})));
    const size_t bytes = generator.Chance(0.8)
                             ? (call ? sTensaSubPacket::kCallSize : sTensaSubPacket::kRequestSize)
                             : std::min<size_t>(generator.Length(sTensaSubPacket::kMaxSize), 256);

    // Buffer 0 is the program buffer, or for a request that is not a call a scratch buffer seen
    // through a random window; calls take the input and output after it. A call's buffer 0 thus
    // only ever holds what the server wrote there.
    std::vector<MediaBusPeer::Buffer> buffers;
    const auto whole = [](const TensaServerClient::Shared& shared) {
      return MediaBusPeer::Buffer{shared.handle, 0, shared.size};
    };
    if (call || generator.Chance(0.5)) {
      buffers.push_back(whole(link_->program_buffer));
    } else {
      const uint32_t offset = generator.Chance(0.5) ? 0 : generator.Length(scratch_.size);
      buffers.push_back({scratch_.handle, offset, generator.Length(scratch_.size)});
    }
    const size_t count =
        generator.Chance(0.8) ? (call ? 3 : 1) : generator.Below(vrm::media_bus::kMaxBuffers + 1);
    while (buffers.size() < count) {
      buffers.push_back(whole(buffers.size() % 2 == 1 ? input_ : output_));
    }
    buffers.resize(count);

    message.where = fmt::format("media bus: sub-packet of {} bytes with {} buffers", bytes, count);
    message.bytes.assign(
        reinterpret_cast<const uint8_t*>(&packet),
        reinterpret_cast<const uint8_t*>(&packet) + std::min(bytes, sizeof packet));
    // What the server reads: a short sub-packet ends in zeros, its user id among them, and the
    // reply carries the id that the server saw.
    sTensaSubPacket seen{};
    std::memcpy(&seen, &packet, std::min(bytes, sizeof packet));
    host_->channels.DrainLogBuffer();
    const uint64_t logged = board_->core.logged();
    link_->Send(packet, bytes, std::move(buffers));
    auto reply = link_->Await(seen.userId, call ? kCallWait : kPeerWait);
    if (reply && options_.repeat && options_.repeat(reply->packet)) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(&reply->packet);
      link_->peer().received.push_back(
          {.sap = 0, .buffers = reply->buffers, .payload = {bytes, bytes + sizeof reply->packet}});
    }
    if (reply && options_.drop) {
      if (const std::optional<std::string> line = options_.drop(reply->packet)) {
        board_->core.Log(*line);
        reply.reset();
      }
    }
    const bool server_refused = ServerRefusedSince(logged);
    const bool bus_refused = LoggedSince(logged, kBusRefusals);
    TakeStop();
    message.refused = !reply;
    if (!reply) {
      message.silence = server_refused ? std::string(kRefusedSubPacket)
                        : bus_refused  ? std::string(kRefusedBufferMessage)
                                      : fmt::format("the reply to sub-packet command {}", seen.cmd);
    }
    if (reply && reply->packet.cmd != ReplyTo(seen.cmd)) {
      Fail("tensa answered sub-packet command {} with reply {}", seen.cmd, reply->packet.cmd);
    }
  }

  /// Whether the firmware has logged one of `texts` since it had logged `logged` lines.
  bool LoggedSince(uint64_t logged, std::span<const std::string_view> texts) {
    host_->channels.DrainLogBuffer();
    return std::ranges::any_of(board_->core.LogSince(logged), [&](const std::string& line) {
      return std::ranges::any_of(
          texts, [&](std::string_view text) { return line.find(text) != std::string::npos; });
    });
  }

  /// Whether the server has refused a request since the firmware had logged `logged` lines: an
  /// error "<source>, <line>: <text>" of one of its sources whose text begins with a refusal. It
  /// may end a line that another began, as the error line that it follows has no newline.
  bool ServerRefusedSince(uint64_t logged) {
    host_->channels.DrainLogBuffer();
    const auto refuses = [](std::string_view report) {
      const size_t number = report.find(", ");
      if (number == std::string_view::npos) {
        return false;
      }
      report.remove_prefix(number + 2);
      const size_t digits = report.find_first_not_of("0123456789");
      if (digits == 0 || digits == std::string_view::npos ||
          !report.substr(digits).starts_with(": ")) {
        return false;
      }
      report.remove_prefix(digits + 2);
      return std::ranges::any_of(kServerRefusals,
                                 [&](std::string_view text) { return report.starts_with(text); });
    };
    return std::ranges::any_of(board_->core.LogSince(logged), [&](std::string_view line) {
      return std::ranges::any_of(kServerSources, [&](std::string_view source) {
        for (size_t at = line.find(source); at != std::string_view::npos;
             at = line.find(source, at + 1)) {
          if (refuses(line.substr(at))) {
            return true;
          }
        }
        return false;
      });
    });
  }

  void SendCommand(fuzz::Generator& generator, fuzz::Message& message) {
    // POWER_DOWN and SUSPEND cost a boot, so they come seldom.
    const CommandShape* pick = &generator.Element(kCommands);
    while ((pick->id == POWER_DOWN || pick->id == SUSPEND) && !generator.Chance(0.01)) {
      pick = &generator.Element(kCommands);
    }
    const CommandShape& shape = *pick;
    const bool odd_size = generator.Chance(0.2);
    const uint32_t length =
        odd_size ? std::min(generator.Length(shape.bytes), 2 * shape.bytes + 64) : shape.bytes;
    const uint32_t room = generator.Chance(0.2)
                              ? std::min(generator.Length(shape.bytes), 2 * shape.bytes + 64)
                              : std::max(length, shape.bytes);
    std::vector<uint8_t> record(std::max({length, room, kHeader}));
    generator.Fill(record);
    memory_.AimAddresses(generator, record);
    sCPemvoCmdHeader header;
    std::memcpy(&header, record.data(), sizeof header);
    header.id = generator.Chance(0.02) ? static_cast<uint16_t>(generator.Word())
                                       : static_cast<uint16_t>(shape.id);
    std::memcpy(record.data(), &header, sizeof header);
    if (record.size() >= sizeof(sCPemvoCmdProperty)) {
      sCPemvoCmdProperty property;
      std::memcpy(&property, record.data(), sizeof property);
      property.property = generator.Pick(kProperties);
      if (property.property == kTrapProperty) {
        ++property.property;
      }
      std::memcpy(record.data(), &property, sizeof property);
    }
    const uint32_t address = memory_.Keep(record);
    message.where = fmt::format("IO at {:#x}, length {}, room {}", address, length, room);
    message.bytes.assign(record.begin(), record.begin() + length);
    quiet_.Lend(address, fmt::format("the record of command {:#x}", header.id));
    host_->channels.Post("IO", {address, length, room});
    const bool parks = header.id == POWER_DOWN || header.id == SUSPEND;
    std::deque<Slot>& answers = host_->channels.channel("IO").received;
    const auto answered = [&] {
      return std::ranges::find(answers, address, &Slot::address) != answers.end();
    };
    chip_.TryRunUntil([&] { return answered() || Parked() || host_->HasCrashed(); },
                      kAnswerTimeout);
    const bool answered_now = answered();
    if (answered_now) {
      answers.erase(std::ranges::find(answers, address, &Slot::address));
      GiveBack("IO", address, header.id);
      const auto status = chip_.host_memory().Load<sCPemvoCmdHeader>(address).status;
      message.refused = status != kStatusDone;
      // A process keeps its record until it is terminated.
      processes_ = processes_ || (header.id == CREATE_PROCESS && !message.refused);
    } else {
      message.refused = true;
    }
    const bool parked = parks || Parked();
    if (!answered_now && !parked && !host_->HasCrashed()) {
      message.silence = fmt::format("{} {:#x}", kUnansweredCommand, header.id);
    }
    // Only an unset that names the endpoint's own rings closes it; an unanswered one may have.
    if (header.id == IPC_ENDPOINT_UNSET2 && (!answered_now || !message.refused)) {
      link_open_ = false;
    }
    if (parked) {
      // The firmware has parked, or will: the host waits for that and boots it again.
      chip_.TryRunUntil([&] { return Parked() || host_->HasCrashed(); }, Chip::kDefaultTimeout);
      TakeStop();
      if (!parks) {
        message.stop = fmt::format("parked after command {:#x}", header.id);
      }
      Boot();
      return;
    }
    Settle();
    if (answered_now && !message.refused) {
      AwaitBackChannel(record, length, room, message);
    }
    TakeBackChannel(message);
    // Answers that no wait took came after the host had given up on their commands.
    for (const Slot& late : answers) {
      quiet_.GiveBack(late.address);
      message.late.push_back(
          fmt::format("an answer on \"IO\" for the record at {:#x}", late.address));
    }
    answers.clear();
  }

  void SendSlot(fuzz::Generator& generator, fuzz::Message& message) {
    constexpr const char* kChannels[] = {"DEBUG", "BUF_H2T"};
    const char* name = generator.Element(kChannels);
    Channel& channel = host_->channels.channel(name);
    message.where = name;
    if (!channel.CanSend()) {
      message.refused = true;
      return;
    }
    const uint32_t bytes = 1 + static_cast<uint32_t>(generator.Below(512));
    std::vector<uint8_t> record = generator.Bytes(bytes);
    memory_.AimAddresses(generator, record);
    // The firmware wires nothing of these channels' messages itself: they lie in the memory that
    // stays wired.
    Allocator& wired = host_->channels.wired_memory();
    const auto address = static_cast<uint32_t>(wired.Allocate(bytes));
    chip_.host_memory().CopyIn(address, record);
    const Slot slot{address, std::min(generator.Length(bytes), bytes),
                    std::min(generator.Length(bytes), bytes)};
    message.Record(name, slot);
    quiet_.Lend(address, fmt::format("a slot on \"{}\"", name));
    channel.Send(slot);
    chip_.TryRunUntil([&] { return !channel.received.empty() || host_->HasCrashed(); },
                      kAnswerTimeout);
    message.refused = channel.received.empty();
    if (message.refused && !host_->HasCrashed()) {
      message.silence = fmt::format("the answer to a slot on \"{}\"", name);
    }
    if (!message.refused) {
      GiveBack(name, address, 0);
      wired.Free(address);
    }
    channel.received.clear();
  }

  void Settle() {
    chip_.TryRunUntil([&] { return board_->core.IsIdle() || host_->HasCrashed(); }, kAnswerTimeout);
  }

  bool Parked() const {
    return board_->mailbox.Scratch(vrm::handshake::kParked) == vrm::handshake::kReady;
  }

  /// A refused management word and an AP power state that the image already holds stop it by
  /// design; the host then boots it again. Any other stop fails the run.
  void TakeKernelStop(fuzz::Message& message) {
    if (!host_->HasCrashed()) {
      return;
    }
    const CrashLog crash = host_->AwaitCrashLog();
    const std::string summary = crash.Summary();
    message.stop = summary;
    if (!summary.starts_with(KernelWords::kStop) && !summary.starts_with(KernelWords::kApStop)) {
      Fail("tensa crashed: {}", crash.Describe());
    }
    Boot();
  }

  /// A request on "DEBUG" whose record lies in page 0: the debug agent faults on reading it.
  void FaultOnDebug() {
    constexpr uint32_t kInPageZero = 0x100;
    host_->channels.Post("DEBUG",
                         {kInPageZero, sizeof(vrm::sDebugReport), sizeof(vrm::sDebugReport)});
    chip_.TryRunUntil([&] { return host_->HasCrashed(); }, kAnswerTimeout);
  }

  void TakeStop() {
    if (host_->HasCrashed()) {
      Fail("tensa stopped\n{}", board_->core.Whereabouts());
    }
  }

  Chip& chip_;
  TensaFuzzOptions options_;
  fuzz::HostMemory memory_;
  TensaProgramBuilder plain_{2};
  TensaProgramBuilder tracker_{2};
  uint64_t package_at_ = 0;
  uint64_t package_bytes_ = 0;
  std::unique_ptr<TensaBoard> board_;
  std::unique_ptr<TensaHost> host_;
  /// irisk's end of the media bus; it speaks while its endpoint is known to be set.
  std::unique_ptr<TensaServerClient> link_;
  bool link_open_ = false;
  TensaServerClient::Shared scratch_;
  TensaServerClient::Shared input_;
  TensaServerClient::Shared output_;
  uint32_t next_user_ = 0xF0000001;
  /// What the host has taken in on "IO_T2H" and not judged yet.
  std::vector<BackChannelMessage> back_channel_;
  /// Every trace type that a mask since boot has switched on.
  uint32_t traced_ = 0;
  /// Self-tests whose file request has not come.
  unsigned self_tests_ = 0;
  /// Dumps of the package that the host has asked for and not yet seen.
  unsigned dumps_ = 0;
  /// The procedure calls that tensa accepted on "IO" since boot.
  std::set<Call> calls_;
  /// Whether tensa has accepted a CREATE_PROCESS since boot.
  bool processes_ = false;
  uint64_t quiet_reads_ = 0;
  fuzz::QuietPoints quiet_{chip_, "tensa", [this] { return Levels(); }};
};

}  // namespace

std::unique_ptr<fuzz::Target> MakeTensaFuzz(Chip& chip, TensaFuzzOptions options) {
  return std::make_unique<TensaFuzz>(chip, std::move(options));
}

}  // namespace sim::cli
