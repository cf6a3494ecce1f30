// fwsim irisk fuzz: random commands from irisk's host on "IO" (every id of the command list, their
// neighbours and ids past it, with random channel words, lengths from 0, rooms and payloads),
// buffers lent on "BUF_H2T" to any pool, in sound records and in bad slots and records, requests
// of any code on "DEBUG", acknowledgements on "BUF_T2H" of records never sent, bare doorbells, the
// host's changing answers on "IO_T2H" and its refusals on "SHAREDMALLOC", messages from the
// neural engine's end of the media bus, and messages from the always-on processor's end of the
// motion link on its three endpoints, with rings whose headers lie; and between them configuration
// queries whose answers are checked, and real work: a channel set up, streamed and stopped, with
// all the memory that it asks for, channel 0 on the camera that discovery found, channel 1 on the
// placeholder. A fresh image must stream the frames of both; a stream between the messages that
// came to a frame and was stopped with everything must come to one again, and so must the
// placeholder's after the last message, each once the host has set the channel to stream as in a
// fresh image. Each command must be answered once, within its deadline, by an answer that fits
// its room. irisk leaves none unanswered by design, and stops only on the refusals of shared
// memory that it cannot go on without, each listed below by its assertion and taken for one only
// while the host refuses such memory, after which the host boots it again; any other stop, a park
// or a silence fails the run. Every stop of everything, the last after the last message, must be
// carried out and give back every buffer that the host lent, with the kernel's pools as after the
// first; after it the same stream again must leave the heap as that stop did, but for what capture
// objects keep for life.
//
// CISP_CMD_SUSPEND and CISP_CMD_POWER_DOWN park the firmware until the host takes its power away,
// and the commands that name the registers of the chip's other blocks (the SPMI block's, the DSID
// clear register, enrik's scratch registers and the endpoints' rings) give addresses that the
// firmware writes as the host's contract says; none of them is sent. The power manager's base is
// sent: the firmware takes only the board's own unit, or 0, and refuses any other address. Likewise
// the host buffers that a command names and the firmware reads itself are the host's own: those
// addresses lie in an arena of the fuzzer's, with sizes that end inside it, or are 0.

#include "sim/cli/irisk/fuzz_target/irisk_fuzz.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bits.h"
#include "base/scope_exit.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_names.h"
#include "irisk/abi/commands.h"
#include "irisk/abi/global_commands.h"
#include "irisk/board.h"
#include "platform/abi/channel_table.h"
#include "sim/cli/irisk/fuzz_target/played_lumo.h"
#include "sim/core/core.h"
#include "sim/core/error.h"
#include "sim/core/random.h"
#include "sim/fuzz/host_memory.h"
#include "sim/fuzz/quiet_points.h"
#include "sim/host/irisk/heap_ledger.h"
#include "sim/host/irisk/irisk_host.h"
#include "sim/host/irisk/irisk_streams.h"
#include "sim/host/irisk/neural_engine_server.h"
#include "vrm/abi/buffer_exchange.h"
#include "vrm/abi/channel_slot.h"
#include "vrm/abi/debug_requests.h"

namespace sim::cli {
namespace {

/// The longest command that a random one is, with its channel word.
constexpr uint32_t kMessageBytes = 512;
/// A command that waits for its cameras (a stop's frame, a pool's return) answers within this.
constexpr Time kAnswerTimeout = 10 * kSecond;
constexpr uint32_t kChannels = 6;
constexpr uint32_t kPools = kChannels * 32;
constexpr uint32_t kLendBytes = 1 << 16;
constexpr uint32_t kArenaBytes = 1 << 18;
constexpr uint32_t kHostBufferBytes = 1 << 14;
/// The channels that stream: the camera that discovery found, and the placeholder.
constexpr uint32_t kCameraChannel = 0;
constexpr uint32_t kPlaceholderChannel = 1;
constexpr uint32_t kPlaceholderSensor = 0xBEEF;
constexpr uint32_t kPreviewWidth = 640;
constexpr uint32_t kPreviewHeight = 480;
constexpr Time kFrameTimeout = 2 * kSecond;
/// The longest period at which the image's "BUF_T2H" may ring the host, and a little for the host
/// to look: its cadence timer counts a period in nanoseconds, in 32 bits (4.295 s).
constexpr Time kLongestDoorbellCadence = 4300 * kMillisecond;
/// How long CISP_CMD_SET_ISP_RPC_CHECK_CMD goes on after its answer, at most, when it stops on
/// the host's memory for its call.
constexpr Time kRpcCheckAfterAnswer = 5 * kMillisecond;
/// The neural-engine client's access points, and the most buffers a media-bus message names.
constexpr uint32_t kSaps = 16;
constexpr uint32_t kPeerPayloadBytes = 128;
/// The bits of a slot's first word that carry an address.
constexpr uint32_t kSlotAddress = vrm::vrmIOPMessageEntry::kAddressMask;

/// A host buffer that a command names: the offsets of its address and of its size in the message.
struct sHostBufferField {
  uint32_t address;
  uint32_t size;
  bool wide = false;    // the address has 64 bits
  uint32_t length = 0;  // where the plane's length is, beside its size; 0 for none
};
struct sHostBufferCommand {
  irisk::eCIspCmdID id;
  std::vector<sHostBufferField> fields;
};

/// The commands whose host buffers the firmware reads or writes with its own loads and stores.
std::vector<sHostBufferCommand> HostBufferCommands() {
  using Reprocess = irisk::sCIspCmdChRawFrameProcess;
  using File = irisk::sCIspCmdChDataFileLoad;
  std::vector<sHostBufferCommand> commands = {
      {irisk::CISP_CMD_CH_RAW_FRAME_PROCESS,
       {{offsetof(Reprocess, rawAddress), offsetof(Reprocess, rawSize)},
        {offsetof(Reprocess, metaAddress), offsetof(Reprocess, metaSize)},
        {offsetof(Reprocess, output0Address), offsetof(Reprocess, output0Size)},
        {offsetof(Reprocess, output1Address), offsetof(Reprocess, output1Size)},
        {offsetof(Reprocess, meta2Address), offsetof(Reprocess, meta2Size)}}},
      {irisk::CISP_CMD_CH_SET_FILE_LOAD,
       {{offsetof(irisk::sCIspCmdChWordPair, first), offsetof(irisk::sCIspCmdChWordPair, second)}}},
      {irisk::CISP_CMD_CH_DATA_FILE_LOAD, {{offsetof(File, address), offsetof(File, size)}}},
      {irisk::CISP_CMD_CH_DATA_FILE_MULTIPLE_LOAD, {}},
  };
  // After a count, entries of a type, an address and a size.
  constexpr uint32_t kEntries = 0x10;
  constexpr uint32_t kEntryBytes = 12;
  for (uint32_t at = kEntries; at + kEntryBytes <= kMessageBytes; at += kEntryBytes) {
    commands.back().fields.push_back({at + 4, at + 8});
  }
  // A general-process request: its input's and its output's metadata (a size, then a 64-bit
  // address), the input's two planes and each of five outputs' two planes (a size, a stride, a
  // length, then a 64-bit address).
  sHostBufferCommand process{irisk::CISP_CMD_CH_GENERAL_PROCESS,
                             {{0x60, 0x58, true}, {0x70, 0x68, true}}};
  constexpr uint32_t kPlaneBytes = 20;
  const auto planes = [&](uint32_t at) {
    for (uint32_t plane = 0; plane < 2; ++plane) {
      const uint32_t first = at + plane * kPlaneBytes;
      process.fields.push_back({first + 12, first, true, first + 8});
    }
  };
  planes(0x30);
  constexpr uint32_t kOutputs = 0x7C, kOutputBytes = 72, kOutputPlanes = 0x20;
  for (uint32_t output = 0; output < 5; ++output) {
    planes(kOutputs + output * kOutputBytes + kOutputPlanes);
  }
  commands.push_back(std::move(process));
  return commands;
}

/// The commands that are not sent.
constexpr irisk::eCIspCmdID kNotSent[] = {
    irisk::CISP_CMD_SUSPEND,
    irisk::CISP_CMD_POWER_DOWN,
    irisk::CISP_CMD_ENRIK_CTRL_SET,
    irisk::CISP_CMD_SET_ISP_SPMI_BASE,
    irisk::CISP_CMD_SET_DSID_CLR_REG_BASE,
    irisk::CISP_CMD_IPC_ENDPOINT_SET,
    irisk::CISP_CMD_IPC_ENDPOINT_UNSET,
    irisk::CISP_CMD_CH_MC_LUMO_ISP_ENDPOINT_INFO_SET,
};

/// How the lines that report a stop begin in the firmware's log.
constexpr std::string_view kStopLines[] = {"ASSERT: ", "PRE CONDITION: ", "Exception:"};

/// The stops that the host's answers may rightly lead to, each as the text of its assertion: a
/// block of shared memory that the host refuses and the firmware cannot go on without. Each is
/// that answer only while a refusal of the host's is in force; without one it is a fault.
constexpr std::string_view kStopsByDesign[] = {
    // An engine client's DMA manager, made at each channel's set-up, takes "shared memory for the
    // patch settings ...; on failure assert "NULL != pPatchDmaSettingSharedMemory"".
    "ASSERT: NULL != pPatchDmaSettingSharedMemory (at",
    // CISP_CMD_SET_ISP_RPC_CHECK_CMD: "Allocate 196 bytes of host-shared memory tagged ... "RPCC"
    // and 1024 bytes tagged ... "RPCB"; a failed allocation is a fatal assertion ("NULL !=
    // pRpc", "NULL != pBuffer")".
    "ASSERT: NULL != pRpc (at",
    "ASSERT: NULL != pBuffer (at",
    // The flow's common pools in host memory, made at the first set-up: "a failed allocation
    // asserts "descrCommon->visSDetKeyBuffer", "descrCommon->pdeDxAfBuffer",
    // "descrCommon->pdeScoreAfBuffer", "descrCommon->pdeGmsLoopInBuffer",
    // "descrCommon->pdeGmsInternalBuffer" or "descrCommon->downScaleRawBuffer"".
    "ASSERT: descrCommon->visSDetKeyBuffer (at",
    "ASSERT: descrCommon->pdeDxAfBuffer (at",
    "ASSERT: descrCommon->pdeScoreAfBuffer (at",
    "ASSERT: descrCommon->pdeGmsLoopInBuffer (at",
    "ASSERT: descrCommon->pdeGmsInternalBuffer (at",
    "ASSERT: descrCommon->downScaleRawBuffer (at",
    // The channels' buffer families: "Fatal assertions (the firmware stops with the message ...):
    // "icAFEBufferMem != 0", "chEntryOrvak->hithOutputBuffer != 0",
    // "chEntryOrvak->hithOutputBufferStill", ... "descrCommon->pdeBuffer", "descrCommon->irBuffer",
    // "descrCommon->thumbnailBuffer != 0", "chEntryWexa->thumbnailBuffer != 0",
    // "descrCommon->hueMapBuffer", "chEntryWexa->hueMapBuffer != 0"".
    "ASSERT: icAFEBufferMem != 0 (at",
    "ASSERT: chEntryOrvak->hithOutputBuffer != 0 (at",
    "ASSERT: chEntryOrvak->hithOutputBufferStill (at",
    "ASSERT: descrCommon->pdeBuffer (at",
    "ASSERT: descrCommon->irBuffer (at",
    "ASSERT: descrCommon->thumbnailBuffer != 0 (at",
    "ASSERT: chEntryWexa->thumbnailBuffer != 0 (at",
    "ASSERT: descrCommon->hueMapBuffer (at",
    "ASSERT: chEntryWexa->hueMapBuffer != 0 (at",
    // "A failed face-detection map allocation is the fatal assertion "pFDMapMem != 0"".
    "ASSERT: pFDMapMem != 0 (at",
};

/// The id that the firmware reads from a message of that length: the bytes past it are zero.
uint32_t IdAsRead(uint32_t id, uint32_t length) {
  const uint32_t at = offsetof(irisk::sCIspCmdHeader, id);
  const uint32_t kept = length > at ? std::min<uint32_t>(length - at, 2) : 0;
  return id & ((1u << (8 * kept)) - 1);
}

/// The ids that the host may send: all of the list but those.
std::vector<uint32_t> HostIds() {
  std::vector<uint32_t> ids;
  for (const irisk::sCIspCmdName& command : irisk::kCIspCmdNames) {
    if (std::ranges::find(kNotSent, command.id) == std::end(kNotSent)) {
      ids.push_back(command.id);
    }
  }
  return ids;
}

class IriskFuzz final : public fuzz::Target {
 public:
  IriskFuzz(Chip& chip, IriskFuzzOptions options)
      : chip_(chip),
        options_(std::move(options)),
        ids_(HostIds()),
        host_(chip),
        memory_(chip, kArenaBytes) {
    host_.Boot();
    Started();
  }

  void Send(fuzz::Generator& generator, fuzz::Message& message) override {
    if (TakeEarlierStop(message)) {
      return;
    }
    SendAny(generator, message);
    if (TakeStop(message)) {
      Reboot();
    } else if (options_.stop_streaming != nullptr &&
               options_.stop_streaming(chip_.host_allocator().mark() - 1)) {
      // The runner marks the host's memory with the index of the message that it sends, plus one.
      StopStreaming();
    }
  }

  std::span<const std::string_view> StopsByDesign() const override { return kStopsByDesign; }

  void Finish() override {
    // The host answers as it should again, and stops every channel and the controller.
    HostAnswersAsItShould();
    // The first stream after them stands for the one that came before a stop in the run. With
    // the host sound again, each must come to a frame: an image that answers every command but
    // streams no more has not come through the run.
    std::optional<sHeap> before =
        StopAll() ? StreamAgainAndStop(true, {}, kFrameDemanded) : std::nullopt;
    const std::optional<sHeap> after =
        before ? StreamAgainAndStop(true, before->keeps, kFrameDemanded) : std::nullopt;
    if (!after) {
      Fail("irisk did not stop its channels and its controller after the last message\n{}",
           host_.board.core.Whereabouts());
    }
    CheckHeapAsBefore(*before, *after);
    // The host's end of the buffers goes, and with it the memory of those still lent; then the
    // shared memory that the firmware asked for, as when the host unloads it.
    FreeReturned();
    streams_.reset();
    host_.channels.blocks().Clear();
  }

  void SendGood(fuzz::Generator& /*generator*/, fuzz::Message& message) override {
    TakeEarlierStop(message);
    irisk::sCIspCmdConfigGet config{};
    message.Record("IO", config);
    const irisk::sCIspCmdConfigGet answer = host_.commands.ConfigGet();
    if (answer.header.status != irisk::kCIspCmdStatusDone || answer.streams == 0) {
      Fail("irisk answered CISP_CMD_CONFIG_GET with status {} and {} streams\n{}",
           answer.header.status, answer.streams, host_.board.core.Whereabouts());
    }
    if (const size_t stray = host_.commands.StrayAnswers(); stray != 0) {
      Fail("irisk answered {} commands a second time", stray);
    }
  }

 private:
  /// What the host does once the image has booted: it learns of the neural engine's end of the
  /// media bus and of the always-on processor's end of the motion link, its shared-memory answers
  /// go through the host's refusals, and channel 0 streams the camera's frames and stops, then
  /// channel 1 the placeholder's, after which the kernel's pools are as every later stop must
  /// leave them.
  void Started() {
    streams_.emplace(host_.channels);
    streams_->misses = options_.keep;
    server_.emplace(host_);
    irisk::sCIspCmdIpcEndpoint endpoint = server_->Endpoint();
    if (host_.commands.Send(irisk::CISP_CMD_IPC_ENDPOINT_SET, endpoint).header.status !=
        irisk::kCIspCmdStatusDone) {
      Fail("irisk refused the neural engine's endpoint");
    }
    // The always-on processor's end of the motion link; its motion ring carries the older
    // packets after one boot in four.
    if (!lumo_.Wire(++boots_ % 4 == 0)) {
      Fail("irisk refused the always-on processor's endpoints");
    }
    host_.channels.blocks().refuses = [this](uint32_t tag) {
      tags_.insert(tag);
      if (refusal_ != nullptr && refusal_(tag)) {
        refused_ = true;
        return true;
      }
      return options_.refuse != nullptr && options_.refuse(tag);
    };
    afterFirstStop_.reset();
    // First the camera that discovery found, the IMX248 on the default board, then the
    // placeholder on a channel of its own, since a placeholder stays installed until the next
    // boot: the host cannot give the camera back its sensor.
    for (const bool placeholder : {false, true}) {
      if (!SetUpStream(placeholder) || !AwaitFrame() || !StopAll()) {
        Fail("channel {} of a fresh image did not stream the {}'s frames and stop\n{}",
             placeholder ? kPlaceholderChannel : kCameraChannel,
             placeholder ? "placeholder" : "camera", host_.board.core.Whereabouts());
      }
    }
  }

  /// What a message sets going may end after it seems done, as when a task waits for the host's
  /// answer on "SHAREDMALLOC" and then stops on it: such a stop is the next message's to report,
  /// and the host boots the image again before it sends anything more. True after a stop.
  bool TakeEarlierStop(fuzz::Message& message) {
    if (!TakeStop(message)) {
      return false;
    }
    message.where = "the work that an earlier message set going";
    Reboot();
    return true;
  }

  /// After a stop by design the host boots the image again, as a host does: first the memory
  /// that the stopped image held of the host's goes back, then the host answers as it should.
  void Reboot() {
    if (stalled_ != 0) {
      host_.board.core.Unwatch(std::exchange(stalled_, 0));
    }
    ledger_.Stop();
    FreeReturned();
    server_.reset();
    streams_.reset();
    host_.channels.blocks().Clear();
    HostAnswersAsItShould();
    // What the image takes of the host's memory at its boot it holds for its life, as it does
    // at the first boot: none of it is the message's that led to this one.
    Allocator& allocator = chip_.host_allocator();
    const uint64_t mark = allocator.mark();
    allocator.set_mark(0);
    const base::ScopeExit marked([&] { allocator.set_mark(mark); });
    host_.Boot();
    Started();
  }

  /// From now until the next boot the placeholder's sensor times each step, a frame's start or its
  /// end, a day ahead.
  void StopStreaming() {
    if (stalled_ != 0) {
      return;
    }
    Core& core = host_.board.core;
    stalled_ = core.firmware().AddressOf("irisk::CImageSensorDummyCore::NextStepTime");
    // The step's span in milliseconds is the first argument after the sensor.
    constexpr uint64_t kDayMs = 24 * 3600 * 1000;
    core.Watch(stalled_, [&core] { core.cpu().SetX(1, kDayMs); });
  }

  /// The host's answers on "IO_T2H" and "SHAREDMALLOC" as a sound host gives them.
  void HostAnswersAsItShould() {
    host_.back_channel.grant = nullptr;
    host_.back_channel.on_call = nullptr;
    host_.back_channel.pixel_engine_status.reset();
    Refuse(nullptr);
  }

  /// From now on the host refuses the shared memory that `refusal` names, and has refused none
  /// of it yet.
  void Refuse(std::function<bool(uint32_t tag)> refusal) {
    refusal_ = std::move(refusal);
    refused_ = false;
  }

  /// The host refuses some shared memory now, and has refused a request since it began to: only
  /// then is a stop for want of such memory the image's answer.
  bool RefusalInForce() const { return refusal_ != nullptr && refused_; }

  /// The host's shared memory is all given while the fuzzer's own work runs, whatever it refuses
  /// the random messages, so that the work stands for what a sound host sees.
  class Granting {
   public:
    explicit Granting(IriskFuzz& fuzz) : fuzz_(fuzz), was_(std::exchange(fuzz.refusal_, nullptr)) {}
    Granting(const Granting&) = delete;
    Granting& operator=(const Granting&) = delete;
    ~Granting() { fuzz_.refusal_ = std::move(was_); }

   private:
    IriskFuzz& fuzz_;
    std::function<bool(uint32_t tag)> was_;
  };

  void SendAny(fuzz::Generator& generator, fuzz::Message& message) {
    if (generator.Chance(0.001)) {
      const Granting granting(*this);
      Stream(generator, message);
      return;
    }
    const uint64_t kind = generator.Below(100);
    if (kind < 80) {
      Command(generator, message);
    } else if (kind < 82) {
      Peer(generator, message);
    } else if (kind < 84) {
      lumo_.Send(generator, message);
      Settle(message);
      lumo_.Mend();
    } else if (kind < 85) {
      HostAnswers(generator, message);
    } else if (kind < 90) {
      Lend(generator, message);
    } else if (kind < 93) {
      Debug(generator, message);
    } else if (kind < 96) {
      LendBadly(generator, message);
    } else if (kind < 98) {
      Acknowledge(generator, message);
    } else {
      const uint32_t doorbell = generator.Below(vrm::kDoorbellCount);
      message.Record("a doorbell", doorbell);
      host_.board.mailbox.RingTarget(doorbell);
      Settle(message);
    }
  }

  /// Real work between the random messages, so that they meet a channel in every state: stops
  /// the channels that stream, sets one up again, channel 1 with the placeholder installed anew or
  /// channel 0 with whatever sensor the random messages left it (a placeholder once installed
  /// stays until the next boot), lends its preview's buffers, starts it and waits for a frame, and
  /// now and then stops it, or stops everything. The random messages before may have left the
  /// channel where it cannot be set up or stream; every command must still be answered, and the
  /// stop of everything carried out.
  void Stream(fuzz::Generator& generator, fuzz::Message& message) {
    const bool placeholder = generator.Chance(0.5);
    message.where = fmt::format("IO: channel {} set up and streamed",
                                placeholder ? kPlaceholderChannel : kCameraChannel);
    const uint64_t stop = generator.Below(3);
    std::optional<bool> streamed;
    RecordHeap();
    if (!SetUpStream(placeholder)) {
      message.refused = true;
    } else {
      streamed = AwaitFrame();
    }
    if (stop == 1) {
      OnChannel(irisk::CISP_CMD_CH_STOP);
      host_.channels.RunUntilQuiet();
      FreeReturned();
    } else if (stop == 2) {
      if (!StopAll()) {
        Fail("irisk did not stop its channels and its controller\n{}",
             host_.board.core.Whereabouts());
      }
      ledger_.Stop();
      // A stream that came to its frames is one to stream again the same way, which must come to
      // a frame too, as after the last message, and leave the heap as after this stop.
      if (streamed == true) {
        if (options_.stop_streaming_again != nullptr &&
            options_.stop_streaming_again(placeholder ? kPlaceholderChannel : kCameraChannel)) {
          StopStreaming();
        }
        const sHeap before = HeapNow({});
        const std::optional<sHeap> after =
            StreamAgainAndStop(placeholder, before.keeps, kFrameDemanded);
        if (!after) {
          Fail("irisk did not stop its channels and its controller after streaming again\n{}",
               host_.board.core.Whereabouts());
        }
        CheckHeapAsBefore(before, *after);
      }
    }
    ledger_.Stop();
    // The random messages may have configured outputs whose buffers this host does not lend, so
    // that the frames are dropped for want of them: no frame is then the image's answer.
    message.refused = message.refused || streamed == false;
    TakeStop(message);
  }

  /// Stops the channels that stream and sets one up again, channel 1 with the placeholder sensor or
  /// channel 0, lends its preview and metadata buffers and starts it; false at the first step that
  /// the image refuses. With `own_flow` the channel streams as in a fresh image, whatever the
  /// random messages set (OwnFlow says what).
  bool SetUpStream(bool placeholder, bool own_flow = false) {
    // Before the controller's start no channel can be stopped: that refusal stops nothing here.
    for (const uint32_t channel : {kCameraChannel, kPlaceholderChannel}) {
      channel_ = channel;
      OnChannel(irisk::CISP_CMD_CH_STOP);
    }
    FreeReturned();
    channel_ = placeholder ? kPlaceholderChannel : kCameraChannel;
    if (placeholder && OnChannel(irisk::CISP_CMD_CH_SENSOR_INSTALL, kPlaceholderSensor) !=
                           irisk::kCIspCmdStatusDone) {
      return false;
    }
    if (Global(irisk::CISP_CMD_START, 1u << channel_ << 4 | 1) != irisk::kCIspCmdStatusDone ||
        (own_flow && !OwnFlow()) ||
        OnChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0) != irisk::kCIspCmdStatusDone) {
      return false;
    }
    uint16_t status = 0;
    uint32_t meta = 0;
    for (const irisk::sCIspBufferPoolInfoEntry& pool : streams_->Pools(channel_, &status)) {
      if (pool.poolId == IriskStreams::PoolId(channel_, IriskStreams::kMetaDataKind)) {
        meta = pool.size;
      }
    }
    return status == irisk::kCIspCmdStatusDone && meta >= sizeof(irisk::sCIspMetaDataShared) &&
           streams_->PreparePreview(channel_, meta, kPreviewWidth, kPreviewHeight, 2) ==
               irisk::kCIspCmdStatusDone &&
           OnChannel(irisk::CISP_CMD_CH_START) == irisk::kCIspCmdStatusDone;
  }

  /// The channel that streams takes its pixels, chooses its flow and gives its frames back as a
  /// fresh image's does, whatever the random messages set: a pixel format for its sensor interface
  /// with no bytes to a line, say, a flow that captures raw frames to buffers that this host does
  /// not lend, buffers recycled inside the image in place of coming back, or "BUF_T2H" ringing the
  /// host only every few seconds. False when the image refuses.
  bool OwnFlow() {
    if (Global(irisk::CISP_CMD_FRAME_COALESCE_FREQ_SET, 0) != irisk::kCIspCmdStatusDone) {
      return false;
    }
    // Property 1 overrides the flow type, unless it is all ones.
    constexpr uint32_t kFlowTypeProperty = 1;
    constexpr uint32_t kNoOverride = 0xFFFF'FFFF;
    const uint32_t words[] = {kFlowTypeProperty, kNoOverride};
    const std::span flow(reinterpret_cast<const uint8_t*>(words), sizeof words);
    // A channel's pixels until the host says otherwise: format 3, packed, neither compressed nor
    // companded.
    const irisk::sCIspCmdChSifPixelFormat own{.format = 3, .packType = 1};
    const std::span pixels(reinterpret_cast<const uint8_t*>(&own.format),
                           sizeof own - offsetof(irisk::sCIspCmdChSifPixelFormat, format));
    return host_.commands
                   .SendChannel(irisk::CISP_CMD_CH_PROPERTY_WRITE, channel_, flow, 0,
                                kAnswerTimeout)
                   .status == irisk::kCIspCmdStatusDone &&
           host_.commands
                   .SendChannel(irisk::CISP_CMD_CH_SIF_PIXEL_FORMAT_SET, channel_, pixels, 0,
                                kAnswerTimeout)
                   .status == irisk::kCIspCmdStatusDone &&
           OnChannel(irisk::CISP_CMD_CH_BUFFER_RECYCLE_STOP) == irisk::kCIspCmdStatusDone;
  }

  /// Waits for a frame of the channel that streams, passing over buffers that come back unused.
  bool AwaitFrame() {
    const Time end = chip_.Now() + kFrameTimeout;
    while (chip_.Now() < end && !Stopped()) {
      if (!streams_->AwaitFrames(1, end - chip_.Now())) {
        break;
      }
      const bool frame = !streams_->frames().front().returned;
      FreeReturned();
      if (frame) {
        return true;
      }
    }
    return false;
  }

  /// Stops the channels that stream, gives their buffers back, and stops every channel and the
  /// controller; false when the controller's stop is refused. A stop that is carried out must have
  /// given back what the image was lent and what its set-ups took.
  bool StopAll() {
    // A check below that fails is read from the stop's log: the controller prints again, whatever
    // the random messages left it at.
    Global(irisk::CISP_CMD_PRINT_ENABLE, 1);
    // The channel's own stop and return find nothing to do on a channel that is not set up; the
    // controller's stop must be carried out whatever the channels' states.
    for (const uint32_t channel : {kCameraChannel, kPlaceholderChannel}) {
      channel_ = channel;
      OnChannel(irisk::CISP_CMD_CH_STOP);
      OnChannel(irisk::CISP_CMD_CH_BUFFER_RETURN);
    }
    const bool stopped = Global(irisk::CISP_CMD_STOP, 0) == irisk::kCIspCmdStatusDone;
    host_.channels.RunUntilQuiet();
    if (stopped) {
      CheckAllGivenBack();
    }
    FreeReturned();
    return stopped;
  }

  /// After a stop of everything: every buffer that the host lent is back, and the kernel's pools
  /// are as after the first stop.
  void CheckAllGivenBack() {
    // A random CISP_CMD_FRAME_COALESCE_FREQ_SET may have left "BUF_T2H" ringing the host only once
    // a period: a buffer that the image gave back shortly before this stop, as the last message's
    // lend to a pool that is not attached, then lies in the ring unseen until the next period.
    // The image's cadence timer runs no period longer than 2^32 ns, so the host waits that long
    // for what is still out; a buffer not back by then the image has kept.
    chip_.TryRunUntil([&] { return streams_->Outstanding() == 0 || Stopped(); },
                      kLongestDoorbellCadence);
    if (const size_t out = streams_->Outstanding(); out != 0) {
      // The runner marks what the host takes of its memory with the message that it sends, plus
      // one; the fuzzer's own work at a boot and after the last message takes it under none.
      const IriskStreams::Lent& first = streams_->Out().begin()->second;
      const std::string lender = first.mark != 0 ? fmt::format("message {}", first.mark - 1)
                                                 : std::string("the host's own work");
      Fail(
          "{} buffers that the host lent are still out after a stop of everything; the first, of "
          "pool {}, was lent by {}\n{}",
          out, first.pool, lender, host_.board.core.Whereabouts());
    }
    std::map<std::string, int64_t> pools = KernelPoolsAvailable();
    if (!afterFirstStop_) {
      afterFirstStop_ = pools;
    } else if (pools != *afterFirstStop_) {
      std::string lost;
      for (const auto& [pool, available] : pools) {
        lost += fmt::format(" {} {:+}", pool, available - afterFirstStop_->at(pool));
      }
      Fail("after a stop of everything the kernel's pools are not as after the first:{}\n{}", lost,
           host_.board.core.Whereabouts());
    }
  }

  /// The heap after a stop of everything, and the blocks in it that capture objects keep for life,
  /// as far as the ledger has seen them made.
  struct sHeap {
    HeapLedger::Sizes blocks;
    HeapLedger::Sizes keeps;
  };

  /// The ledger notes who makes each block from now on, and only from now on.
  void RecordHeap() {
    ledger_.Forget();
    ledger_.Record();
  }

  /// The heap now: a block is a keep when a capture object made it while the ledger recorded, or,
  /// made before, when it is one of `earlier`.
  sHeap HeapNow(const HeapLedger::Sizes& earlier) {
    sHeap heap{ledger_.InUse(), {}};
    const std::set<std::string> makers = KeepMakers();
    for (const auto& [address, bytes] : heap.blocks) {
      const auto made = ledger_.made().find(address);
      const bool recorded = made != ledger_.made().end() && made->second.bytes == bytes;
      const auto was = earlier.find(address);
      if (recorded ? ledger_.MakerOf(address, bytes, makers) != "?"
                   : was != earlier.end() && was->second == bytes) {
        heap.keeps.emplace(address, bytes);
      }
    }
    return heap;
  }

  /// Whether a stream that the host runs again must come to a frame, or fail the run.
  static constexpr bool kFrameDemanded = true;

  /// After a stop of everything, the same set-up, stream and stop again, with the ledger
  /// recording; the heap after it, or none when the stop is refused. With `frame_demanded` a set-up
  /// that is refused, or a stream that gives no frame, fails the run before the stop.
  std::optional<sHeap> StreamAgainAndStop(bool placeholder, const HeapLedger::Sizes& keeps,
                                          bool frame_demanded = false) {
    RecordHeap();
    bool stopped = false;
    const auto stream = [&] {
      const uint32_t channel = placeholder ? kPlaceholderChannel : kCameraChannel;
      const char* sensor = placeholder ? "placeholder" : "camera";
      if (!SetUpStream(placeholder, frame_demanded)) {
        if (frame_demanded) {
          Fail(
              "irisk refused to set up and start channel {} on the {} after a stop of "
              "everything\n{}",
              channel, sensor, host_.board.core.Whereabouts());
        }
      } else if (!AwaitFrame() && frame_demanded) {
        Fail(
            "channel {} streamed no frame of the {}'s within {} s of its start after a stop of "
            "everything\n{}",
            channel, sensor, ToSeconds(kFrameTimeout), host_.board.core.Whereabouts());
      }
      stopped = StopAll();
    };
    if (options_.forget != nullptr && options_.forget()) {
      // Every block that the image gives back goes through the C library's free.
      fuzz::WithOneFreeForgotten(host_.board.core, "free", stream);
    } else {
      stream();
    }
    ledger_.Stop();
    return stopped ? std::optional(HeapNow(keeps)) : std::nullopt;
  }

  /// Two stops of everything, the second after the same set-up and stream as the first, leave the
  /// heap as it was but for what capture objects keep: a machine that a capture object makes again
  /// at each set-up is one of those, and so is what it made for the first time. The random
  /// messages before may have left settings that hold blocks of their own (a sensor's tuning, a
  /// loaded file), which the stops leave as they are; none comes between these two.
  void CheckHeapAsBefore(const sHeap& before, const sHeap& after) {
    const auto plain = [](const sHeap& heap) {
      return std::pair(heap.blocks.size() - heap.keeps.size(),
                       HeapLedger::Bytes(heap.blocks) - HeapLedger::Bytes(heap.keeps));
    };
    if (plain(after) != plain(before)) {
      Fail(
          "the same set-up, stream and stop after a stop of everything left the heap with {} "
          "blocks of {} bytes besides what capture objects keep, where it had {} of {}; held "
          "since:\n{}gone since:\n{}",
          plain(after).first, plain(after).second, plain(before).first, plain(before).second,
          ledger_.Describe(HeapLedger::Since(after.blocks, before.blocks)),
          ledger_.Describe(HeapLedger::Since(before.blocks, after.blocks)));
    }
  }

  /// The objects free in each of the kernel's pools, as "DEBUG" reports them.
  std::map<std::string, int64_t> KernelPoolsAvailable() {
    static const std::regex kLine(R"((\w+): Total: \d+, Available = (-?\d+))");
    const std::string report = host_.debug.Report(vrm::eDebugRequest::kKernelObjects);
    std::map<std::string, int64_t> pools;
    for (std::sregex_iterator line(report.begin(), report.end(), kLine), end; line != end; ++line) {
      pools[(*line)[1]] = std::stoll((*line)[2]);
    }
    if (pools.empty()) {
      Fail("irisk reported no kernel pools:\n{}", report);
    }
    return pools;
  }

  uint16_t OnChannel(uint16_t id, uint32_t word = 0) { return Word(id, word, true); }
  uint16_t Global(uint16_t id, uint32_t word) { return Word(id, word, false); }

  /// A command of one word, for the channel that streams or global.
  uint16_t Word(uint16_t id, uint32_t word, bool channel) {
    const std::span payload(reinterpret_cast<const uint8_t*>(&word), sizeof word);
    return channel ? host_.commands.SendChannel(id, channel_, payload, 64, kAnswerTimeout).status
                   : host_.commands.Send(id, payload, 0, kAnswerTimeout).status;
  }

  /// A message from the neural engine's end of the media bus: a ping, a remap or unmap of any
  /// handle, or a buffer message to any access point, mostly one of the client's, that names any
  /// buffers and carries any payload, most often one that looks like the server's answer.
  void Peer(fuzz::Generator& generator, fuzz::Message& message) {
    MediaBusPeer& peer = server_->peer();
    const uint64_t kind = generator.Below(10);
    if (kind == 0) {
      message.where = "media bus: ping";
      message.refused = peer.Ping().empty();
    } else if (kind < 3) {
      const vrm::media_bus::MappingMessage mapping{
          .handle = generator.Word(),
          .size = generator.Chance(0.5) ? generator.Length(0x10000) : generator.Word()};
      message.Record(kind == 1 ? "media bus: remap" : "media bus: unmap", mapping);
      const auto status = kind == 1 ? peer.Remap(mapping.handle, mapping.size)
                                    : peer.Unmap(mapping.handle, mapping.size);
      message.refused = status != vrm::media_bus::Status::kDone;
    } else {
      MediaBusPeer::BufferMessage sent{.sap = generator.Chance(0.8)
                                                  ? static_cast<uint32_t>(generator.Below(kSaps))
                                                  : generator.Word()};
      sent.buffers.resize(generator.Below(vrm::media_bus::kMaxBuffers + 1));
      for (MediaBusPeer::Buffer& buffer : sent.buffers) {
        buffer = {generator.Word(), generator.Word(), generator.Length(0x10000)};
      }
      sent.payload = generator.Bytes(generator.Below(kPeerPayloadBytes + 1));
      message.where = fmt::format("media bus: a message to access point {} with {} buffers",
                                  sent.sap, sent.buffers.size());
      message.bytes = sent.payload;
      peer.Send(sent);
      message.refused = true;
    }
    Settle(message);
    peer.received.clear();
  }

  /// The host changes how it answers the firmware's requests on "IO_T2H": it grants memory-cache
  /// requests in full, in half or not at all, with any number of values, and answers procedures
  /// and the pixel engine's calls with any status.
  void HostAnswers(fuzz::Generator& generator, fuzz::Message& message) {
    const uint64_t grant = generator.Below(3);
    const uint32_t values = static_cast<uint32_t>(generator.Below(6));
    const uint32_t value = generator.Word();
    if (grant == 0) {
      host_.back_channel.grant = nullptr;
    } else {
      host_.back_channel.grant = [grant, values, value](uint32_t, uint32_t size) {
        return IriskBackChannel::MCacheGrant{grant == 1 ? size / 2 : 0,
                                             std::vector<uint32_t>(values, value)};
      };
    }
    const uint32_t result = generator.Chance(0.5) ? 0 : generator.Word();
    host_.back_channel.on_call = [result](const IriskBackChannel::Call&) { return result; };
    if (generator.Chance(0.5)) {
      host_.back_channel.pixel_engine_status.reset();
    } else {
      host_.back_channel.pixel_engine_status = 1 + static_cast<uint32_t>(generator.Below(6));
    }
    const std::string refused = RefusalChange(generator);
    message.where = fmt::format(
        "IO_T2H: the host grants memory-cache requests {}, answers procedures with {:#x}, the "
        "pixel engine with {}; SHAREDMALLOC: it refuses {}",
        grant == 0   ? "in full"
        : grant == 1 ? "in half"
                     : "nothing",
        result, host_.back_channel.pixel_engine_status.value_or(0), refused);
  }

  /// The host's refusals on "SHAREDMALLOC" change: mostly it refuses nothing; else the requests
  /// of one tag that the image has asked for, or now and then every request, or one in four. Each
  /// stop that they lead to costs a boot, so they come seldom. What it refuses, as words.
  std::string RefusalChange(fuzz::Generator& generator) {
    const uint64_t kind = generator.Below(20);
    if (kind < 16 || tags_.empty()) {
      Refuse(nullptr);
      return "nothing";
    }
    if (kind < 18) {
      const uint32_t tag =
          *std::next(tags_.begin(), static_cast<std::ptrdiff_t>(generator.Below(tags_.size())));
      Refuse([tag](uint32_t asked) { return asked == tag; });
      return fmt::format("requests tagged {:#010x}", tag);
    }
    if (kind < 19) {
      Refuse([](uint32_t) { return true; });
      return "every request";
    }
    Refuse(
        [random = Random(generator.Word())](uint32_t) mutable { return random.Next() % 4 == 0; });
    return "one request in four";
  }

  /// One command: its id, a channel word for a channel command (mostly a camera's), its payload,
  /// and a room around its length.
  void Command(fuzz::Generator& generator, fuzz::Message& message) {
    uint32_t picked = generator.Pick(ids_);
    while (std::ranges::find(kNotSent, picked & 0xFFFF) != std::end(kNotSent)) {
      picked = generator.Pick(ids_);  // a neighbour of a command that may be sent
    }
    uint32_t length = generator.Length(kMessageBytes);
    if (length > kMessageBytes) {
      length = static_cast<uint32_t>(generator.Below(kMessageBytes + 1));
    }
    // A message too short for the whole id says a shorter one, which must not be one of those.
    while (std::ranges::find(kNotSent, IdAsRead(picked, length)) != std::end(kNotSent) ||
           std::ranges::find(kNotSent, picked & 0xFFFF) != std::end(kNotSent)) {
      picked = generator.Pick(ids_);
    }
    const auto id = static_cast<uint16_t>(picked);
    std::vector<uint8_t> bytes = generator.Bytes(std::max<uint32_t>(length, 12));
    irisk::sCIspCmdHeader header{};
    header.id = static_cast<irisk::eCIspCmdID>(id);
    std::memcpy(bytes.data(), &header, sizeof header);
    const uint32_t channel =
        generator.Chance(0.8) ? static_cast<uint32_t>(generator.Below(6)) : generator.Word();
    std::memcpy(bytes.data() + sizeof header, &channel, sizeof channel);
    bytes.resize(length);
    uint32_t room = generator.Chance(0.5) ? length : generator.Length(kMessageBytes);
    if (room > kMessageBytes) {
      room = length;
    }
    AimHostBuffers(generator, id, bytes);
    if (id == irisk::CISP_CMD_SET_ISP_PMU_BASE) {
      AimPmuBase(generator, bytes);
    }
    message.where = fmt::format("IO, length {}, room {}", length, room);
    message.bytes = bytes;
    Post(bytes, IdAsRead(picked, length), length, room, message);
    if (IdAsRead(picked, length) == irisk::CISP_CMD_SET_ISP_RPC_CHECK_CMD) {
      // Its answer goes first, and the call that it makes of the host follows, whose memory the
      // host may refuse.
      chip_.TryRunUntil([&] { return Stopped(); }, kRpcCheckAfterAnswer);
      TakeStop(message);
    }
  }

  /// Posts a command whose slot says `length`, in a block of its room or its bytes, whichever is
  /// more, and waits for its answer: once, within the deadline, and within that block.
  void Post(std::span<const uint8_t> bytes, uint32_t id, uint32_t length, uint32_t room,
            fuzz::Message& message) {
    Allocator& allocator = chip_.host_allocator();
    const uint32_t block = std::max({length, room, 1u});
    const auto address = static_cast<uint32_t>(allocator.Allocate(block));
    chip_.host_memory().CopyIn(address, bytes);
    host_.channels.Post("IO", {address, length, room});
    std::deque<Slot>& answers = host_.channels.channel("IO").received;
    const auto answer = [&] { return std::ranges::find(answers, address, &Slot::address); };
    chip_.TryRunUntil([&] { return answer() != answers.end() || Stopped(); }, kAnswerTimeout);
    if (answer() != answers.end() && options_.lose != nullptr && options_.lose(id)) {
      answers.erase(answer());
    }
    if (answer() == answers.end()) {
      message.refused = true;
      if (TakeStop(message)) {
        allocator.Free(address);  // the image that might have written it is gone
      } else {
        message.silence = fmt::format("the answer to command {:#x} on \"IO\"\n{}", id,
                                      host_.board.core.Whereabouts());
      }
      return;  // the run fails: the block stays, as the firmware may still write it
    }
    const Slot slot = *answer();
    answers.erase(answer());
    if (slot.argument1 > block) {
      Fail("irisk answered with {} bytes where there was room for {}", slot.argument1, block);
    }
    const auto status = chip_.host_memory().Load<irisk::sCIspCmdHeader>(address).status;
    message.refused =
        slot.argument1 < sizeof(irisk::sCIspCmdHeader) || status != irisk::kCIspCmdStatusDone;
    allocator.Free(address);
    RunUntilQuietOrStopped();
    for (const Slot& late : answers) {
      message.late.push_back(fmt::format("a second answer on \"IO\" at {:#x}", late.address));
    }
    TakeStop(message);
  }

  /// The base of the power manager is mostly the board's own unit, or none; else any address.
  static void AimPmuBase(fuzz::Generator& generator, std::vector<uint8_t>& bytes) {
    constexpr uint32_t at = offsetof(irisk::sCIspCmdDoubleWord, value);
    if (bytes.size() < at + sizeof(uint64_t) || generator.Chance(0.3)) {
      return;
    }
    const uint64_t base = generator.Chance(0.8) ? irisk::board::kIspPowerManager : 0;
    std::memcpy(bytes.data() + at, &base, sizeof base);
  }

  /// The firmware has stopped: a core dump, or it has parked.
  bool Stopped() const {
    return host_.channels.HasCoreDump() ||
           host_.board.mailbox.Scratch(vrm::handshake::kParked) == vrm::handshake::kReady;
  }

  /// Gives the message the text of the stop, if the firmware has stopped: its report's first line
  /// in the log, or that it parked. A stop for want of shared memory while the host refuses none
  /// is told by words before it, so that it is not taken for the answer to a refusal.
  bool TakeStop(fuzz::Message& message) {
    if (!Stopped()) {
      return false;
    }
    if (!host_.channels.HasCoreDump()) {
      message.stop = "parked";
      return true;
    }
    host_.CollectCoreDump();
    const std::vector<std::string>& log = host_.board.core.log();
    for (auto line = log.rbegin(); line != log.rend(); ++line) {
      for (const std::string_view start : kStopLines) {
        if (const size_t found = line->find(start); found != std::string::npos) {
          message.stop = StopText(std::string_view(*line).substr(found), start);
          if (!RefusalInForce() && IsListed(*message.stop)) {
            message.stop = "with no refusal of shared memory in force, " + *message.stop;
          }
          return true;
        }
      }
    }
    message.stop = "a core dump with no report in the log";
    return true;
  }

  static bool IsListed(std::string_view stop) {
    return std::ranges::any_of(kStopsByDesign,
                               [&](std::string_view listed) { return stop.starts_with(listed); });
  }

  /// A report "TAG source, line: text" as "TAG text (at source, line)", so that it is known by its
  /// text wherever its line is; any other as it stands.
  static std::string StopText(std::string_view line, std::string_view tag) {
    const std::string_view rest = line.substr(tag.size());
    const size_t place_end = rest.find(": ");
    const size_t comma = rest.find(", ");
    if (place_end == std::string_view::npos || comma == std::string_view::npos ||
        comma > place_end) {
      return std::string(line);
    }
    return fmt::format("{}{} (at {})", tag, rest.substr(place_end + 2), rest.substr(0, place_end));
  }

  /// Points the host buffers of a command that the message holds whole into the arena, or at
  /// nothing, with random bytes in them.
  void AimHostBuffers(fuzz::Generator& generator, uint16_t id, std::vector<uint8_t>& bytes) {
    const auto command = std::ranges::find(hostBufferCommands_, id, &sHostBufferCommand::id);
    if (command == hostBufferCommands_.end()) {
      return;
    }
    for (const sHostBufferField& field : command->fields) {
      const uint32_t width = field.wide ? 8 : 4;
      if (field.address + width > bytes.size() || field.size + 4 > bytes.size() ||
          field.length + 4 > bytes.size()) {
        continue;
      }
      uint32_t address = 0;
      uint32_t size = 0;
      if (!generator.Chance(0.2)) {
        address = memory_.arena() +
                  static_cast<uint32_t>(generator.Below(kArenaBytes - kHostBufferBytes + 1));
        size = generator.Length(kHostBufferBytes);
        if (size > kHostBufferBytes) {
          size = static_cast<uint32_t>(generator.Below(kHostBufferBytes + 1));
        }
        chip_.host_memory().CopyIn(address, generator.Bytes(size));
      }
      const uint64_t wide = address;
      std::memcpy(bytes.data() + field.address, &wide, width);
      std::memcpy(bytes.data() + field.size, &size, sizeof size);
      if (field.length != 0) {
        std::memcpy(bytes.data() + field.length, &size, sizeof size);
      }
    }
  }

  /// A buffer of random planes lent to any pool, as the host lends them.
  void Lend(fuzz::Generator& generator, fuzz::Message& message) {
    const uint32_t pool = generator.Index(kPools);
    std::vector<uint32_t> sizes(1 + generator.Below(3));
    for (uint32_t& size : sizes) {
      size = 1 + static_cast<uint32_t>(generator.Below(kLendBytes));
    }
    message.where = "BUF_H2T";
    message.bytes.assign(reinterpret_cast<const uint8_t*>(&pool),
                         reinterpret_cast<const uint8_t*>(&pool) + sizeof pool);
    streams_->Lend(pool, sizes);
    RunUntilQuietOrStopped();
    FreeReturned();
    TakeStop(message);
  }

  /// A request on "DEBUG" of any code, mostly a known one, with random fields, length and room. Its
  /// addresses lie in the arena; the record in the memory that stays wired, as the host's do.
  void Debug(fuzz::Generator& generator, fuzz::Message& message) {
    Channel& channel = host_.channels.channel("DEBUG");
    message.where = "DEBUG";
    if (!channel.CanSend()) {
      message.refused = true;
      return;
    }
    const uint32_t bytes =
        sizeof(vrm::sCDebugAgentCmdHdr) + static_cast<uint32_t>(generator.Below(kMessageBytes));
    std::vector<uint8_t> record = generator.Bytes(bytes);
    memory_.AimAddresses(generator, record);
    const auto code = static_cast<uint16_t>(
        generator.Chance(0.9)
            ? generator.Below(base::ToUnderlying(vrm::eDebugRequest::kSpecialFunction) + 2)
            : generator.Word());
    constexpr uint32_t kCodeAt = offsetof(vrm::sCDebugAgentCmdHdr, code);
    std::memcpy(record.data() + kCodeAt, &code, sizeof code);
    Allocator& wired = host_.channels.wired_memory();
    const auto address = static_cast<uint32_t>(wired.Allocate(bytes));
    chip_.host_memory().CopyIn(address, record);
    const Slot slot{address, std::min(generator.Length(bytes), bytes),
                    std::min(generator.Length(bytes), bytes)};
    message.bytes = record;
    message.where = fmt::format("DEBUG, length {}, room {}", slot.argument1, slot.argument2);
    channel.Send(slot);
    chip_.TryRunUntil([&] { return !channel.received.empty() || Stopped(); }, kAnswerTimeout);
    if (channel.received.empty()) {
      message.refused = true;
      if (!TakeStop(message)) {
        message.silence = "the answer to a request on \"DEBUG\"";
      }
      return;
    }
    message.refused =
        chip_.host_memory().Load<vrm::sCDebugAgentCmdHdr>(address).status != vrm::kDebugDone;
    channel.received.pop_front();
    wired.Free(address);
    Settle(message);
    for (const Slot& late : channel.received) {
      message.late.push_back(fmt::format("a second answer on \"DEBUG\" at {:#x}", late.address));
    }
    channel.received.clear();
  }

  /// A buffer of one plane in the slot itself, or a record of random descriptors, to any pool:
  /// the firmware must acknowledge either. The planes are the host's memory, in the arena; their
  /// counts, pools and tags are anything, their lengths any that ends there.
  void LendBadly(fuzz::Generator& generator, fuzz::Message& message) {
    BufferLender& lender = streams_->lender();
    if (generator.Chance(0.3)) {
      // A slot carries no lengths: the firmware fills its one plane as far as the pool's layout
      // says. So it goes to the pools of the channels that have no camera, or to none.
      const uint32_t pool =
          generator.Chance(0.5)
              ? IriskStreams::PoolId(1 + generator.Index(kChannels - 1) % (kChannels - 1),
                                     generator.Index(32) % 32)
              : kPools + generator.Word() % (vrm::kSlotPoolMask - kPools);
      const Slot slot{ArenaPlane(generator) & kSlotAddress, generator.Word(), pool};
      message.Record("BUF_H2T", slot);
      lender.Lend(slot.argument2, slot.address, slot.argument1);
    } else {
      std::vector<uint8_t> bytes = generator.Bytes(sizeof(vrm::vrmInterProcMsgBuff));
      vrm::vrmInterProcMsgBuff record{};
      std::memcpy(&record, bytes.data(), sizeof record);
      record.count = generator.Length(vrm::kMaxMessageDescriptors);
      for (vrm::vrmInterProcBuffDescr& descriptor : record.descriptors) {
        for (uint32_t plane = 0; plane < vrm::kMaxPlanes; ++plane) {
          descriptor.address[plane] = ArenaPlane(generator);
          // A length of 0 says none, and the firmware fills the plane to the pool's size: the
          // host says each.
          descriptor.length[plane] =
              std::clamp(generator.Length(kHostBufferBytes), 1u,
                         memory_.arena() + kArenaBytes - descriptor.address[plane]);
        }
        descriptor.planeCount = generator.Length(vrm::kMaxPlanes);
        descriptor.poolIndex = generator.Index(kPools);
      }
      message.Record("BUF_H2T", record);
      lender.LendRecord(record);
    }
    chip_.TryRunUntil([&] { return lender.unacknowledged() == 0 || Stopped(); }, kAnswerTimeout);
    message.refused = true;
    if (lender.unacknowledged() != 0 && !TakeStop(message)) {
      message.silence = "the acknowledgement of a slot on \"BUF_H2T\"";
      return;
    }
    Settle(message);
    FreeReturned();
  }

  /// A plane of the host's that ends inside the arena, at any alignment.
  uint32_t ArenaPlane(fuzz::Generator& generator) const {
    return memory_.arena() +
           static_cast<uint32_t>(generator.Below(kArenaBytes - kHostBufferBytes + 1));
  }

  /// An acknowledgement on "BUF_T2H" of a record that the firmware may never have sent.
  void Acknowledge(fuzz::Generator& generator, fuzz::Message& message) {
    Channel& channel = host_.channels.channel("BUF_T2H");
    const Slot slot{
        generator.Chance(0.5) ? generator.Word() : generator.Address(memory_.arena(), kArenaBytes),
        generator.Word(), generator.Word()};
    message.Record("BUF_T2H", slot);
    if (!channel.CanSend()) {
      message.refused = true;
      return;
    }
    channel.Send(slot);
    Settle(message);
    FreeReturned();
  }

  /// Runs until the firmware is idle and the host has served its rings, or it has stopped.
  void RunUntilQuietOrStopped() {
    chip_.TryRunUntil([&] { return host_.channels.IsQuiet() || Stopped(); }, kAnswerTimeout);
  }

  /// Runs until the firmware is idle, and takes a stop.
  void Settle(fuzz::Message& message) {
    chip_.TryRunUntil([&] { return host_.board.core.IsIdle() || Stopped(); }, kAnswerTimeout);
    TakeStop(message);
  }

  /// The host's memory of every buffer that has come back goes back to the host.
  void FreeReturned() {
    std::deque<IriskStreams::Frame>& frames = streams_->frames();
    for (; !frames.empty(); frames.pop_front()) {
      for (const IriskStreams::Returned& buffer : frames.front().buffers) {
        for (const uint32_t plane : buffer.lent_planes) {
          chip_.host_allocator().Free(plane);
        }
      }
    }
  }

  Chip& chip_;
  IriskFuzzOptions options_;
  std::vector<uint32_t> ids_;
  std::vector<sHostBufferCommand> hostBufferCommands_ = HostBufferCommands();
  IriskHost host_;
  fuzz::HostMemory memory_;
  std::optional<IriskStreams> streams_;
  std::optional<NeuralEngineServer> server_;
  HeapLedger ledger_{chip_, host_.board};
  PlayedLumo lumo_{host_};
  /// The channel that the fuzzer's own work streams, or stops, now.
  uint32_t channel_ = kCameraChannel;
  unsigned boots_ = 0;
  std::optional<std::map<std::string, int64_t>> afterFirstStop_;
  /// Which of the shared-memory requests on "SHAREDMALLOC" the host refuses now, by tag; none
  /// when unset; whether it has refused one since it was set. The tags that the image has asked
  /// for so far.
  std::function<bool(uint32_t tag)> refusal_;
  bool refused_ = false;
  std::set<uint32_t> tags_;
  /// Where the placeholder's steps are timed, while they are planted a day ahead; else 0.
  uint64_t stalled_ = 0;
};

}  // namespace

std::unique_ptr<fuzz::Target> MakeIriskFuzz(Chip& chip, IriskFuzzOptions options) {
  return std::make_unique<IriskFuzz>(chip, std::move(options));
}

}  // namespace sim::cli
