// Random messages for lumo from its host and its peer: records in every endpoint's command queue
// (requests, buffer requests, data and notifications, with their header's fields and lengths at
// and around what they must be, and now and then two in one buffer), mailbox words of every type
// the host sends and of none, and packets and bare bytes from the baseband on its UART, damaged or
// whole; on the camera link, the host's commands to the camera, status reads, streaming and motion
// settings and second set-ups through "torvicontrol", and the camera's replies, requests and data
// records in its ring into lumo, with tags, links, lengths and types at and around what they must
// be. Between them the host has "KalpApp" echo random bytes, and checks them, and now and then
// sends a command to the camera, has it answer, and checks both the command and the reply as the
// host reads it.
//
// Every request among the random records, the host's and the camera's, is waited for: lumo answers
// each once, with its operation and tag, unless it stopped on purpose, or unless the answer's way
// is closed by design (an endpoint whose host sleeps, a camera link that does not stream). An
// answer that no request waits for, or a second one, fails the run.
//
// The baseband's loopback requests are answered too: each whole one by one loopback answer, four
// zero bytes and the request's payload with every byte inverted, and on a sound line it is waited
// for, which for an asleep baseband means its wake, the hub's answer and the request on the line.
// Not waited for are one that the baseband sends behind its own request to sleep in the same wake,
// which the link takes at once; one after bytes that may hold a false start of a packet, whose
// receiver may then take the next packets for part of it; and any once the host has set the
// line's own settings. Those answers are read when they come. An answer that no request awaits,
// or a second one, fails the run.
//
// lumo takes from its kernel heap only as it starts, so each message ends at a quiet point: its
// heap holds no more than once it had booted, and every buffer that the host put in an endpoint's
// command queue has been taken from the queue.
//
// The app's test commands that stop or stall the processor on purpose (the two panics, the stalls,
// the hooks and test flags, and calls passed on to any instance) are not sent.

#include "sim/cli/lumo/fuzz_target/lumo_fuzz.h"

#include <algorithm>
#include <array>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#include "base/bytes.h"
#include "lumo/abi/baseband.h"
#include "lumo/abi/mailbox.h"
#include "lumo/abi/operations.h"
#include "lumo/abi/status.h"
#include "lumo/abi/torvi.h"
#include "lumo/board.h"
#include "sim/cli/ulmex/kernel_words.h"
#include "sim/cli/ulmex/planted_faults.h"
#include "sim/core/error.h"
#include "sim/fuzz/quiet_points.h"

namespace sim::cli {
namespace {

using namespace lumo;

constexpr uint32_t kEndpoints[] = {
    mailbox::kMisc,      mailbox::kAudio,      mailbox::kVoiceTrigger, mailbox::kAccel,
    mailbox::kGyro,      mailbox::kCompass,    mailbox::kPressure,     mailbox::kWistra,
    mailbox::kDevMotion, mailbox::kDevMotion6, mailbox::kDevMotion10,  mailbox::kTtw,
    mailbox::kProx,      mailbox::kProfile,    mailbox::kAggregate1,   mailbox::kAggregate2};
constexpr uint32_t kClients[] = {0, 1, 2, 3, 7};
/// "KalpApp", "torvicontrol" and "baseband".
constexpr uint32_t kMiscClients[] = {0, 1, 3};
constexpr uint32_t kOperations[] = {0,
                                    KALP_OP_GET_INFO,
                                    KALP_OP_SET_PROPERTY,
                                    KALP_OP_ASYNC_A,
                                    KALP_OP_ASYNC_B,
                                    KALP_OP_GET_PROPERTY,
                                    KALP_OP_SET_PROPERTY_BY_NAME,
                                    KALP_OP_GET_PROPERTY_BY_NAME,
                                    KALP_OP_BUFFER_ATTACH,
                                    KALP_OP_BUFFER_DETACH,
                                    33,
                                    35,
                                    36,
                                    40,
                                    44,
                                    45,
                                    KALP_OP_ENDPOINT_STATE,
                                    KALP_OP_PEER_REPORT};
/// "KalpApp"'s test commands whose answer is, by design, a panic or a stall.
constexpr uint32_t kStoppingOperations[] = {32, 34, 37, 38, 39, 41, 42, 121};
/// Property numbers that the services name.
constexpr uint32_t kProperties[] = {0,  4,  6,  11,  22,  39,  50,  75,  76,  82,
                                    83, 65, 66, 208, 209, 210, 212, 213, 227, 279};
constexpr uint32_t kKinds[] = {0, 1, 2, 3, 4};
constexpr uint32_t kRecordTypes[] = {1, 192, 193, 194, 195, 196, 200, 208, 211, 212, 213, 224, 244};
constexpr uint32_t kHostWords[] = {base::ToUnderlying(mailbox::Type::kCommandDoorbell),
                                   base::ToUnderlying(mailbox::Type::kAwake),
                                   base::ToUnderlying(mailbox::Type::kSleep),
                                   0x00,
                                   0x7F,
                                   0xFF};
constexpr uint32_t kPacketTypes[] = {baseband::kLoopbackRequest, baseband::kWistraData,
                                     baseband::kLoopbackAnswer,  baseband::kWistraAnswer,
                                     baseband::kMotionRecords,   baseband::kTraceEvent,
                                     baseband::kCommand,         baseband::kSupervisorData};

constexpr uint32_t kBasebandClient = 3;  // of "misc"
constexpr uint32_t kAppClient = 0;       // "KalpApp"
/// KalpApp's command that makes a pin an output and drives it.
constexpr uint16_t kDrivePin = 35;
/// The baseband service's properties that set the line itself: its settings and rate, quiesce,
/// retries and timeouts.
constexpr uint32_t kLinkProperties[] = {baseband::kLineSettings, baseband::kLineRate,
                                        baseband::kLineStatus, baseband::kRetries,
                                        baseband::kHandshakeTimeout};
/// The bytes that begin every packet on the line.
constexpr uint8_t kSync[] = {'O', 'C', 'P'};
/// Loopback requests whose answer the line's state may have lost are forgotten, oldest first,
/// beyond this many.
constexpr size_t kLoopbacksKept = 64;
constexpr uint32_t kLoopbackPrefix = 4;
constexpr uint32_t kTorviControl = 1;  // of "misc"
/// KalpApp's command that stops lumo with the text it is given.
constexpr uint16_t kUserPanic = 121;
/// The interrupt line by which the camera rings lumo.
constexpr uint32_t kCameraLine = 21;
/// The links that "torvicontrol" reaches by index; only the first is in this image.
constexpr uint32_t kLinks = 4;
/// The most that a command to the camera may carry.
constexpr uint32_t kMaxCommandBytes = 224;
constexpr uint32_t kCameraRecordTypes[] = {torvi::kCommandRecord | kResponseType,
                                           torvi::kDataRecord, torvi::kCommandRecord,
                                           torvi::kStatusReply};
constexpr uint32_t kTorviProperties[] = {
    torvi::kStreaming, torvi::kMotionConfig, torvi::kMotionState, torvi::kLatency,
    torvi::kControlA,  torvi::kControlB,     torvi::kSuspend,     torvi::kSharedMemory};
constexpr Time kSettle = 500 * kMicrosecond;
/// How long the host waits at a quiet point for lumo to take what its command queues hold.
constexpr Time kTakeWait = 500 * kMillisecond;
/// How many times the host looks for the camera's reply, a settling time apart.
constexpr int kReplyLooks = 20;
/// How long the host waits for an answer that has not come within the settling time. lumo answers
/// every request on the run loop that reads it, but some wait there for a bus or another service.
constexpr Time kAnswerWait = 200 * kMillisecond;
/// Where the answers to the camera's requests are read: the camera's end of the link.
constexpr uint32_t kCameraEnd = 0;

/// An assertion of the command-buffer handler, which its call stack shows: "Find the connection
/// for `type`; none stops the firmware (assertion in `EndpointAdapter`). A buffer shorter than 40
/// bytes stops it too."
constexpr std::string_view kCommandBufferAssertion =
    "an assertion of EndpointAdapter::handleCommandBuffer";

/// The stops that the hub makes on purpose, each by the text that its crash log holds.
/// A buffer of another version: "Byte 0 must be 2, else the firmware stops with "Cannot handle
/// version=%d"".
constexpr std::string_view kOtherVersion = "Cannot handle version=";
/// A seventeenth buffer attached to the accelerometer: "all taken: abort "External client table
/// full \n"".
constexpr std::string_view kTableFull = "External client table full";
constexpr std::string_view kStopsByDesign[] = {
    kOtherVersion,
    // The kernel's own, whose words KernelWords gives.
    KernelWords::kStop,
    KernelWords::kApStop,
    KernelWords::kHostStop,
    KernelWords::kCrashLogFull,
    // A ping-pong buffer that its host memory cannot hold, or whose memory will not map: "if 64 +
    // 2 x half exceeds the host size, stop the firmware (`PingPongBuffer` line 30); map the host
    // memory as remote memory (failure stops the firmware, line 33) and take the mapping (failure
    // stops, line 36)".
    "abort: [PingPongBuffer:",
    kTableFull,
    kCommandBufferAssertion,
};

/// The silences that lumo keeps by design, each by the beginning of the text that the fuzzer gives
/// it. An answer on an endpoint whose host sleeps: a response goes straight to the report queue
/// only while the host is awake, and otherwise "choose a hold mode: ... else drop and return 0",
/// where "A full report queue when answering is logged ("_sendResponse") and the response is
/// lost"; one that is held while the hub wakes the host goes out when the host answers, so it may
/// still come.
constexpr std::string_view kAsleep = "the response while the host sleeps";
/// An answer to the camera while the link does not stream: the camera is rung "when the link is
/// enabled", and enabling it again "first resets both queues of the endpoint", so that the answer
/// is never read.
constexpr std::string_view kNotStreaming =
    "the response to the camera while the link does not stream";
constexpr std::string_view kSilencesByDesign[] = {kAsleep, kNotStreaming};

class LumoFuzz final : public fuzz::Target {
 public:
  LumoFuzz(Chip& chip, LumoFuzzOptions options) : chip_(chip), options_(std::move(options)) {
    Boot();
  }

  void Send(fuzz::Generator& generator, fuzz::Message& message) override {
    const uint64_t kind = generator.Below(100);
    try {
      if (generator.Chance(KernelWords::kShare)) {
        // Now and then a word on one of the kernel's own endpoints.
        KernelWords::Send(generator, message, *host_);
      } else if (kind < 60) {
        SendRecords(generator, message);
      } else if (kind < 68) {
        SendWord(generator, message);
      } else if (kind < 74) {
        SendCameraRecords(generator, message);
      } else if (kind < 80) {
        SendCameraControl(generator, message);
      } else {
        SendPacket(generator, message);
      }
      if (options_.panic_after && options_.panic_after(message)) {
        constexpr uint8_t kText[] = "planted";
        host_->Request(mailbox::kMisc, 0, kUserPanic, kText);
      }
      chip_.RunFor(kSettle);
      if (!host_->HasCrashed()) {
        Await(message);
      }
      if (!host_->HasCrashed()) {
        AwaitLoopbacks(message);
      }
    } catch (const Error&) {
      // The host's wait for an acknowledgement or for room ran into a stop by design.
      if (!TakeCrash(message)) {
        throw;
      }
      message.refused = true;
      return;
    }
    message.refused |= TakeCrash(message);
    JudgeQuiet(&message);
  }

  std::span<const std::string_view> StopsByDesign() const override { return kStopsByDesign; }
  std::span<const std::string_view> SilencesByDesign() const override { return kSilencesByDesign; }

  void Finish() override {
    JudgeQuiet(nullptr);
    host_.reset();
    board_.reset();
  }

  void SendGood(fuzz::Generator& generator, fuzz::Message& message) override {
    if (++good_ % 4 == 0) {
      try {
        return CameraRoundTrip(generator, message);
      } catch (const Error&) {
        // As below: a stop by design that shows only now.
        if (!TakeCrash(message)) {
          throw;
        }
        return CameraRoundTrip(generator, message);
      }
    }
    const std::vector<uint8_t> input = generator.Bytes(1 + generator.Below(48));
    message.where = "an echo from KalpApp";
    message.bytes = input;
    LumoHost::Response echo;
    try {
      // An asleep host gets its answers when it wakes.
      Wake(mailbox::kMisc, message);
      echo = host_->Request(mailbox::kMisc, 0, 0, input);
    } catch (const Error&) {
      // A stop that an earlier message made by design shows only now: boot, and ask again.
      if (!TakeCrash(message)) {
        throw;
      }
      echo = host_->Request(mailbox::kMisc, 0, 0, input);
    }
    if (echo.status != KALP_ST_OK || echo.data != input) {
      Fail("lumo's echo came back with status {:#x} and {} bytes of {}", echo.status,
           echo.data.size(), input.size());
    }
    Collect(message);
  }

 private:
  static void Check(uint32_t status, const char* what) {
    if (status != KALP_ST_OK) {
      Fail("lumo refused {}: status {:#x}", what, status);
    }
  }

  void Boot() {
    awaited_.clear();
    closed_.clear();
    loopbacks_.clear();
    answers_read_ = 0;
    line_sound_ = true;
    line_set_ = false;
    sleep_asked_in_.reset();
    host_.reset();
    board_.reset();
    board_ = std::make_unique<LumoBoard>(chip_);
    host_ = std::make_unique<LumoHost>(*board_);
    host_->Boot();
    host_->ExpectCrash();
    // The link starts quiesced; the host lets it run.
    std::vector<uint8_t> run(8, 0);
    run[0] = baseband::kLineStatus;
    Check(host_->Request(mailbox::kMisc, kBasebandClient, KALP_OP_SET_PROPERTY, run).status,
          "the link");
    Check(host_->SetUpCamera(kCameraLine), "the camera link");
    streaming_ = true;
    if (!options_.leak_in.empty()) {
      PlantLeak(*host_, options_.leak_in);
    }
    quiet_.Baseline();
    queued_.clear();
  }

  /// A quiet point after `message`. The command queues that lumo has emptied give their buffers
  /// back, unless the planted fault says that lumo kept one. lumo may hold a buffer for a while
  /// before it stops on it by design: the host waits for the queues, and such a stop is the
  /// message's.
  void JudgeQuiet(fuzz::Message* message) {
    const auto taken = [&](uint32_t endpoint) {
      const HostQueue& commands = host_->endpoint(endpoint).commands;
      return commands.read_offset() == commands.write_offset();
    };
    const auto all_taken = [&] {
      return std::ranges::all_of(queued_, [&](const auto& queued) {
        return queued.second.empty() || taken(queued.first);
      });
    };
    if (!all_taken()) {
      chip_.TryRunUntil([&] { return host_->HasCrashed() || all_taken(); }, kTakeWait);
    }
    if (message != nullptr && TakeCrash(*message)) {
      message->refused = true;
      return;
    }
    for (auto& [endpoint, buffers] : queued_) {
      if (!taken(endpoint)) {
        continue;
      }
      for (const uint64_t buffer : buffers) {
        if (options_.keeps == nullptr || !options_.keeps(endpoint)) {
          quiet_.GiveBack(buffer);
        }
      }
      buffers.clear();
    }
    quiet_.Check();
  }

  LumoHost::Response Control(uint16_t operation, std::span<const uint8_t> input,
                             fuzz::Message& message) {
    // An asleep host gets its answers when it wakes, so it wakes to ask.
    Wake(mailbox::kMisc, message);
    const LumoHost::Response response =
        host_->Request(mailbox::kMisc, kTorviControl, operation, input);
    // Link 0's streaming, set: enabling it empties both rings, and with them the answers to the
    // camera that it was not told of.
    if (operation == KALP_OP_SET_PROPERTY && response.status == KALP_ST_OK &&
        input.size() >= 3 * sizeof(uint32_t) &&
        base::LoadUnaligned<uint32_t>(input.data()) == torvi::kStreaming &&
        base::LoadUnaligned<uint32_t>(input.data() + sizeof(uint32_t)) == 0) {
      streaming_ = base::LoadUnaligned<uint32_t>(input.data() + 2 * sizeof(uint32_t)) != 0;
      if (streaming_) {
        std::erase_if(closed_,
                      [](const Awaited& awaited) { return awaited.endpoint == kCameraEnd; });
      }
    }
    return response;
  }

  /// Tells the endpoint that the host is awake, if it sleeps. The answers that lumo held meanwhile
  /// come before its acknowledgement; any other answer to a request made while it slept is lost.
  void Wake(uint32_t endpoint, fuzz::Message& message) {
    if (!host_->endpoint(endpoint).asleep) {
      return;
    }
    host_->SetEndpointAsleep(endpoint, false);
    Collect(message);
    std::erase_if(closed_, [&](const Awaited& awaited) { return awaited.endpoint == endpoint; });
  }

  /// A request that lumo must answer: where the answer comes, and its type and tag.
  struct Awaited {
    uint32_t endpoint;  // kCameraEnd: the camera's end of the link
    uint16_t type;
    uint16_t tag;
    /// The answer's way is closed by design, so that it may never come.
    bool closed = false;

    bool operator==(const Awaited& other) const {
      return endpoint == other.endpoint && type == other.type && tag == other.tag;
    }
    std::string Describe() const {
      return fmt::format("of type {:#x} with tag {:#x} on {}", type, tag,
                         endpoint == kCameraEnd ? std::string("the camera link")
                                                : fmt::format("endpoint {:#x}", endpoint));
    }
  };

  /// The requests of a buffer, walked as lumo's endpoint adapter walks it: records from behind the
  /// buffer's header while a whole record header is left; each request is answered, refused when
  /// its body is too short or runs past the buffer, and such a record is the last one read.
  void AwaitRequests(uint32_t endpoint, std::span<const uint8_t> buffer, bool closed) {
    for (size_t at = sizeof(BufferHeader); buffer.size() - at >= sizeof(RecordHeader);) {
      const auto header = base::LoadUnaligned<RecordHeader>(buffer.data() + at);
      if (header.kind() == RecordKind::kRequest || header.kind() == RecordKind::kBufferRequest) {
        awaited_.push_back(
            {endpoint, static_cast<uint16_t>(header.type | kResponseType), header.tag, closed});
      }
      if (header.length > buffer.size() - at - sizeof(RecordHeader)) {
        break;
      }
      at += sizeof(RecordHeader) + header.length;
    }
  }

  /// Reads what lumo has answered, and waits for the answers still due. One whose way is closed is
  /// not waited for: it may still come later, or never.
  void Await(fuzz::Message& message) {
    const auto due = [&] {
      return std::ranges::any_of(awaited_, [](const Awaited& awaited) { return !awaited.closed; });
    };
    Collect(message);
    if (due()) {
      chip_.TryRunUntil(
          [&] {
            Collect(message);
            return !due() || host_->HasCrashed();
          },
          kAnswerWait);
    }
    if (host_->HasCrashed()) {
      return;  // the stop is the answer, or fails the run
    }
    for (const Awaited& awaited : awaited_) {
      if (!awaited.closed) {
        message.silence = fmt::format("a response {}", awaited.Describe());
        continue;
      }
      if (!message.silence) {
        message.silence = fmt::format(
            "{}: {}", awaited.endpoint == kCameraEnd ? kNotStreaming : kAsleep, awaited.Describe());
      }
      closed_.push_back(awaited);
    }
    awaited_.clear();
  }

  /// Takes every record that the host and the camera have read, and judges the answers among them:
  /// each must be one that a request awaits.
  void Collect(fuzz::Message& message) {
    for (const uint32_t endpoint : kEndpoints) {
      for (const LumoHost::Record& record : host_->Take(endpoint)) {
        Judge(endpoint, record, message);
      }
    }
    for (const LumoHost::Record& record : std::exchange(host_->camera().records, {})) {
      Judge(kCameraEnd, record, message);
    }
  }

  void Judge(uint32_t from, const LumoHost::Record& record, fuzz::Message& message) {
    if (record.header.kind() != RecordKind::kResponse) {
      return;
    }
    const Awaited answer{from, record.header.type, record.header.tag};
    if (const auto found = std::ranges::find(awaited_, answer); found != awaited_.end()) {
      if (options_.lose && options_.lose(record)) {
        return;
      }
      awaited_.erase(found);
      message.refused |= record.body.size() < sizeof(uint32_t) ||
                         base::LoadUnaligned<uint32_t>(record.body.data()) != KALP_ST_OK;
      return;
    }
    if (const auto found = std::ranges::find(closed_, answer); found != closed_.end()) {
      closed_.erase(found);
      return;
    }
    message.late.push_back(
        fmt::format("a response {}, which no request awaited", answer.Describe()));
  }

  /// As the camera: the buffer into its ring, and the doorbell. A ring that lumo has not emptied
  /// yet is the camera's to wait on.
  bool CameraPost(std::span<const uint8_t> buffer) {
    if (!host_->camera().to_lumo.Write(0, 0, buffer)) {
      return false;
    }
    board_->RingExternal(kCameraLine);
    return true;
  }

  /// A buffer's header, with a random sequence; very rarely of another version, which stops the
  /// hub by design.
  static std::vector<uint8_t> NewBuffer(fuzz::Generator& generator) {
    std::vector<uint8_t> buffer(sizeof(BufferHeader));
    BufferHeader header{};
    header.version =
        generator.Chance(0.9998) ? kRecordVersion : static_cast<uint8_t>(generator.Word());
    header.sequence = static_cast<uint16_t>(generator.Word());
    std::memcpy(buffer.data(), &header, sizeof header);
    return buffer;
  }

  /// The camera's side: a buffer of one record, or now and then two, of the types that the link
  /// reads, with the tag of the last command or another, mostly link 0 and a status, and data
  /// around the length that a reply keeps; the record's length now and then not its body's.
  void SendCameraRecords(fuzz::Generator& generator, fuzz::Message& message) {
    const std::vector<LumoHost::Record>& sent = host_->camera().records;
    std::vector<uint8_t> buffer = NewBuffer(generator);
    const int records = generator.Chance(0.1) ? 2 : 1;
    for (int i = 0; i < records; ++i) {
      std::vector<uint8_t> body(2 * sizeof(uint32_t));
      const uint32_t link = generator.Chance(0.9) ? 0 : generator.Index(kLinks);
      const uint32_t status = generator.Chance(0.7) ? 0 : generator.Word();
      std::memcpy(body.data(), &link, sizeof link);
      std::memcpy(body.data() + sizeof link, &status, sizeof status);
      const std::vector<uint8_t> data =
          generator.Bytes(generator.Length(torvi::kMaxReplyData) % (2 * torvi::kMaxReplyData));
      body.insert(body.end(), data.begin(), data.end());
      if (generator.Chance(0.05)) {
        body.resize(generator.Below(body.size()));
      }
      RecordHeader record{};
      const auto length = static_cast<uint32_t>(body.size());
      record.length = generator.Chance(0.9) ? length : generator.Length(length);
      record.version =
          generator.Chance(0.95) ? kRecordVersion : static_cast<uint8_t>(generator.Word());
      record.kindBits = static_cast<uint8_t>(generator.Pick(kKinds) << RecordHeader::kKindShift);
      record.type = static_cast<uint16_t>(generator.Pick(kCameraRecordTypes));
      record.tag = static_cast<uint16_t>(
          !sent.empty() && generator.Chance(0.7) ? sent.back().header.tag : generator.Word());
      record.flags = static_cast<uint16_t>(generator.Chance(0.8) ? 0 : generator.Word());
      const size_t at = buffer.size();
      buffer.resize(at + sizeof record);
      std::memcpy(buffer.data() + at, &record, sizeof record);
      buffer.insert(buffer.end(), body.begin(), body.end());
    }
    message.where = "the camera's ring into lumo";
    message.bytes = buffer;
    message.refused = !CameraPost(buffer);
    if (!message.refused) {
      AwaitRequests(kCameraEnd, buffer, !streaming_);
    }
  }

  /// The host's side: what "torvicontrol" takes, for any of its links.
  void SendCameraControl(fuzz::Generator& generator, fuzz::Message& message) {
    const auto link = static_cast<uint8_t>(generator.Chance(0.9) ? 0 : generator.Index(kLinks));
    std::vector<uint8_t> input;
    uint16_t operation = 0;
    const uint64_t kind = generator.Below(10);
    if (kind < 4) {
      operation = torvi::kSendCommand;
      input = generator.Bytes(generator.Length(kMaxCommandBytes) % (2 * kMaxCommandBytes));
      input.insert(input.begin(), link);
    } else if (kind < 6) {
      operation = torvi::kReadStatus;
      input = {link};
    } else {
      // A property, set or read, with the link as its first word.
      operation = generator.Chance(0.7) ? KALP_OP_SET_PROPERTY : KALP_OP_GET_PROPERTY;
      const uint32_t property = generator.Pick(kTorviProperties);
      const uint32_t link_word = link;
      input = Pack(property, link_word);
      if (property == torvi::kSharedMemory) {
        // Any set-up after the first is refused, whatever it names.
        const std::vector<uint8_t> setup =
            generator.Bytes(sizeof(torvi::SharedMemorySetup) - sizeof link_word);
        input.insert(input.end(), setup.begin(), setup.end());
      } else if (property == torvi::kStreaming || generator.Chance(0.5)) {
        // A streaming or motion setting: mostly on.
        const std::vector<uint8_t> value = Pack(generator.Chance(0.8) ? 1u : generator.Word());
        input.insert(input.end(), value.begin(), value.end());
      }
      if (generator.Chance(0.1)) {
        input.resize(generator.Below(input.size() + 1));
      }
    }
    message.where = fmt::format("torvicontrol, operation {}", operation);
    message.bytes = input;
    const LumoHost::Response response = Control(operation, input, message);
    message.refused = response.status != KALP_ST_OK;
    if (operation == KALP_OP_SET_PROPERTY && input.size() >= sizeof(uint32_t) &&
        base::LoadUnaligned<uint32_t>(input.data()) == torvi::kSharedMemory &&
        response.status == KALP_ST_OK) {
      Fail("lumo took a second set-up of the camera link");
    }
  }

  /// A command to the camera, which must reach it whole, and the camera's answer, which the host
  /// must then read back once.
  void CameraRoundTrip(fuzz::Generator& generator, fuzz::Message& message) {
    std::vector<uint8_t> command = generator.Bytes(1 + generator.Below(kMaxCommandBytes));
    message.where = "a command to the camera, and its reply";
    message.bytes = command;
    // Random settings may have stopped the link.
    Check(Control(KALP_OP_SET_PROPERTY, Pack(torvi::kStreaming, 0u, 1u), message).status,
          "the link's streaming");
    command.insert(command.begin(), 0);  // link 0
    LumoHost::Camera& camera = host_->camera();
    Collect(message);
    const auto is_command = [](const LumoHost::Record& record) {
      return record.header.kind() == RecordKind::kRequest &&
             record.header.type == torvi::kCommandRecord;
    };
    Check(Control(torvi::kSendCommand, command, message).status, "a command to the camera");
    host_->RunUntil("the command at the camera",
                    [&] { return std::ranges::any_of(camera.records, is_command); });
    const LumoHost::Record sent = *std::ranges::find_if(camera.records, is_command);
    std::vector<uint8_t> expected(sizeof(uint32_t), 0);
    expected.insert(expected.end(), command.begin() + 1, command.end());
    if (sent.body != expected) {
      Fail("the camera got {} bytes of a command of {}", sent.body.size(),
           expected.size() - sizeof(uint32_t));
    }
    const std::vector<uint8_t> data = generator.Bytes(generator.Below(torvi::kMaxReplyData + 1));
    std::vector<uint8_t> reply = Pack(0u, 0u);  // link 0, and success
    reply.insert(reply.end(), data.begin(), data.end());
    const std::vector<uint8_t> buffer = host_->MakeBuffer(
        RecordKind::kResponse, torvi::kCommandRecord | kResponseType, sent.header.tag, reply);
    host_->RunUntil("room in the camera's ring", [&] { return CameraPost(buffer); });
    LumoHost::Response status{.status = KALP_ST_NOT_READY};
    for (int look = 0; look < kReplyLooks && status.status == KALP_ST_NOT_READY; ++look) {
      chip_.RunFor(kSettle);
      status = Control(torvi::kReadStatus, std::vector<uint8_t>{0}, message);
    }
    if (status.status != KALP_ST_OK || status.data.size() != sizeof(torvi::StatusBlock)) {
      Fail("the camera's reply was read with status {:#x} and {} bytes", status.status,
           status.data.size());
    }
    const auto block = base::LoadUnaligned<torvi::StatusBlock>(status.data.data());
    if (block.replyLength != data.size() ||
        !std::equal(data.begin(), data.end(), std::begin(block.reply))) {
      Fail("the camera's reply of {} bytes was read as {}", data.size(), block.replyLength);
    }
    Collect(message);
  }

  template <typename... Values>
  static std::vector<uint8_t> Pack(const Values&... values) {
    std::vector<uint8_t> bytes;
    const auto append = [&](const auto& value) {
      const auto* first = reinterpret_cast<const uint8_t*>(&value);
      bytes.insert(bytes.end(), first, first + sizeof value);
    };
    (append(values), ...);
    return bytes;
  }

  /// The stops that the hub makes on purpose: a buffer for a client that the endpoint does not
  /// have, or of another version; a ping-pong buffer that its host memory cannot hold, or whose
  /// memory will not map; a seventeenth buffer attached to the accelerometer; a management word of
  /// a type that the protocol refuses; more unread words on the crash-log endpoint than it keeps.
  static std::optional<std::string_view> DesignedStop(const CrashLog& crash) {
    const std::string summary = crash.Summary();
    for (const std::string_view stop : kStopsByDesign) {
      // Two of them show in the log before the summary.
      const bool logged = stop == kOtherVersion || stop == kTableFull;
      if (summary.starts_with(stop) || (logged && crash.Says(stop))) {
        return stop;
      }
    }
    const auto assertion = std::ranges::find_if(crash.call_stack, [](const std::string& name) {
      return name.find("Kalp_assert_fail") != std::string::npos;
    });
    if (assertion != crash.call_stack.end() && assertion + 1 != crash.call_stack.end() &&
        assertion[1].find("EndpointAdapter::handleCommandBuffer") != std::string::npos) {
      return kCommandBufferAssertion;
    }
    return std::nullopt;
  }

  /// After a stop by design, gives it to the message, boots again and returns true; any other stop
  /// fails the run.
  bool TakeCrash(fuzz::Message& message) {
    if (!host_->HasCrashed()) {
      return false;
    }
    const CrashLog& crash = host_->WaitForCrash();
    const std::optional<std::string_view> designed = DesignedStop(crash);
    if (!designed) {
      Fail("lumo crashed: {}", crash.Describe());
    }
    message.stop = fmt::format("{}: {}", *designed, crash.Summary());
    Boot();
    return true;
  }

  void SendRecords(fuzz::Generator& generator, fuzz::Message& message) {
    const uint32_t endpoint = generator.Pick(kEndpoints);
    if (!IsEndpoint(endpoint)) {
      message.where = fmt::format("endpoint {:#x}", endpoint);
      message.refused = true;
      return;
    }
    // A host asks while it is awake, and only now and then while it sleeps, when lumo's answers
    // are lost.
    if (host_->endpoint(endpoint).asleep && generator.Chance(0.9)) {
      Wake(endpoint, message);
    }
    // A client that the endpoint does not have stops the hub, and a boot takes as long as hundreds
    // of messages, so that is rare.
    const uint32_t client = generator.Chance(0.9998)
                                ? (endpoint == mailbox::kMisc ? generator.Element(kMiscClients) : 0)
                                : generator.Pick(kClients);
    std::vector<uint8_t> buffer = NewBuffer(generator);
    const int records = generator.Chance(0.1) ? 2 : 1;
    for (int i = 0; i < records; ++i) {
      AppendRecord(generator, endpoint, buffer);
    }
    message.where = fmt::format("the command queue of {:#x}, client {}", endpoint, client);
    message.bytes = buffer;
    // A buffer that the queue cannot hold at all is the host's to refuse.
    if (buffer.size() > host_->endpoint(endpoint).commands.data_size() / 2) {
      message.refused = true;
      return;
    }
    host_->PostBuffer(endpoint, client, buffer);
    // Where the buffer ends in the queue names it until lumo has taken it.
    const HostQueue& commands = host_->endpoint(endpoint).commands;
    const uint64_t queued = commands.address() + commands.write_offset();
    quiet_.Lend(queued, fmt::format("a buffer in the command queue of {:#x}", endpoint));
    queued_[endpoint].push_back(queued);
    AwaitRequests(endpoint, buffer, host_->endpoint(endpoint).asleep);
    if (endpoint == mailbox::kMisc && SetsLine(client, buffer)) {
      line_set_ = true;  // until the next boot
    }
  }

  /// Whether a buffer for "misc" holds a request that may set one of the line's own settings: one
  /// for the baseband service by name, or by one of their numbers; or KalpApp's drive of one of
  /// the line's wake pins, which takes the pin from the link.
  static bool SetsLine(uint32_t client, std::span<const uint8_t> buffer) {
    for (size_t at = sizeof(BufferHeader); buffer.size() - at >= sizeof(RecordHeader);) {
      const auto header = base::LoadUnaligned<RecordHeader>(buffer.data() + at);
      const size_t body = at + sizeof(RecordHeader);
      const size_t input = body + sizeof(uint32_t);
      const bool drives = client == kAppClient && header.type == kDrivePin &&
                          buffer.size() > input &&
                          (buffer[input] == lumo::board::kBasebandWakeLine ||
                           buffer[input] == lumo::board::kBasebandPeerLine);
      const bool sets =
          client == kBasebandClient &&
          (header.type == KALP_OP_SET_PROPERTY_BY_NAME ||
           (header.type == KALP_OP_SET_PROPERTY && buffer.size() - body >= 2 * sizeof(uint32_t) &&
            std::ranges::find(kLinkProperties, base::LoadUnaligned<uint32_t>(buffer.data() + body +
                                                                             sizeof(uint32_t))) !=
                std::end(kLinkProperties)));
      if (drives || sets) {
        return true;
      }
      if (header.length > buffer.size() - body) {
        break;
      }
      at = body + header.length;
    }
    return false;
  }

  void AppendRecord(fuzz::Generator& generator, uint32_t endpoint, std::vector<uint8_t>& buffer) {
    const auto kind_bits = static_cast<uint8_t>(generator.Pick(kKinds) << RecordHeader::kKindShift);
    const uint8_t kind = kind_bits >> RecordHeader::kKindShift;
    uint32_t operation =
        kind == 1 || kind == 3 ? generator.Pick(kOperations) : generator.Pick(kRecordTypes);
    if (endpoint == mailbox::kMisc && IsStopping(operation)) {
      operation = 0;
    }
    std::vector<uint8_t> body =
        generator.Bytes(generator.Below(4) == 0 ? generator.Below(600) : generator.Below(24));
    if (body.size() >= 8 &&
        (operation == KALP_OP_SET_PROPERTY || operation == KALP_OP_GET_PROPERTY)) {
      const uint32_t property = generator.Pick(kProperties);
      std::memcpy(body.data() + 4, &property, sizeof property);
    }
    if (kind == base::ToUnderlying(RecordKind::kBufferRequest)) {
      // A buffer request names pages of the host; this host names none of them.
      body.assign(generator.Chance(0.9) ? sizeof(BufferRequest) : body.size(), 0);
    }
    RecordHeader record{};
    const auto length = static_cast<uint32_t>(body.size());
    // A buffer request's fields are the addresses of host pages, which the hub trusts: with a
    // length that runs past its body it would take the bytes behind it for them.
    const bool exact = kind == base::ToUnderlying(RecordKind::kBufferRequest);
    record.length = exact || generator.Chance(0.9) ? length : generator.Length(length);
    record.version =
        generator.Chance(0.95) ? kRecordVersion : static_cast<uint8_t>(generator.Word());
    record.kindBits = kind_bits;
    record.type = static_cast<uint16_t>(operation);
    record.tag = static_cast<uint16_t>(generator.Word());
    record.flags = static_cast<uint16_t>(generator.Chance(0.8) ? 0 : generator.Word());
    record.responseRoom = generator.Chance(0.8) ? 0 : generator.Length(256);
    const size_t at = buffer.size();
    buffer.resize(at + sizeof record);
    std::memcpy(buffer.data() + at, &record, sizeof record);
    buffer.insert(buffer.end(), body.begin(), body.end());
  }

  void SendWord(fuzz::Generator& generator, fuzz::Message& message) {
    const uint32_t endpoint = generator.Pick(kEndpoints);
    // Exact types: a neighbour of one would be another word of the host's protocol, such as a
    // grant of memory or a start, whose payload the hub takes as the host's word.
    const uint64_t type = generator.Element(kHostWords);
    const uint64_t payload = generator.Word() & (generator.Chance(0.5) ? 0xFF : 0xFFFF'FFFF);
    const uint64_t word = mailbox::kType(type) | mailbox::kPayload(payload);
    message.Record(fmt::format("a mailbox word to {:#x}", endpoint), word);
    if (!IsEndpoint(endpoint)) {
      message.refused = true;
      return;
    }
    if (type == base::ToUnderlying(mailbox::Type::kSleep) ||
        type == base::ToUnderlying(mailbox::Type::kAwake)) {
      // The host's own sleep: it waits for the acknowledgement, as a host does.
      if (type == base::ToUnderlying(mailbox::Type::kSleep)) {
        host_->SetEndpointAsleep(endpoint, true);
      } else {
        Wake(endpoint, message);
      }
      return;
    }
    host_->Send(endpoint, word);
  }

  void SendPacket(fuzz::Generator& generator, fuzz::Message& message) {
    BasebandPeer& peer = board_->baseband;
    std::vector<uint8_t> payload = generator.Bytes(generator.Below(40));
    if (generator.Chance(0.8)) {
      const auto type = static_cast<uint8_t>(generator.Pick(kPacketTypes));
      const bool damaged = generator.Chance(0.1);
      message.where =
          fmt::format("a baseband packet of type {}{}", type, damaged ? ", damaged" : "");
      message.bytes = payload;
      // A damaged packet is dropped 8 bytes at a time, and its payload searched for the next.
      if (damaged && HoldsSync(payload)) {
        Stray();
      }
      if (type == baseband::kLoopbackRequest && !damaged) {
        AwaitLoopback(payload);
      }
      if (type == baseband::kCommand && !damaged && !payload.empty() &&
          payload[0] == baseband::kSleep) {
        // The baseband asks the link to sleep, and the link does at once: what the baseband sends
        // behind the request in the same wake may be cut off.
        sleep_asked_in_ = WakeOnLine();
      }
      peer.Send(type, payload, damaged);
    } else {
      message.where = "bytes from the baseband";
      message.bytes = payload;
      if (HoldsSync(payload)) {
        Stray();
      }
      peer.SendBytes(payload);
    }
  }

  /// Bytes that may hold a false start of a packet have gone on the line.
  void Stray() {
    line_sound_ = false;
    ++strays_;
  }

  /// The baseband's wake in which what it sends now goes on the line: this one while it is
  /// awake, else the next.
  size_t WakeOnLine() const {
    const BasebandPeer& peer = board_->baseband;
    return peer.awake() ? peer.wakes : peer.wakes + 1;
  }

  static bool HoldsSync(std::span<const uint8_t> bytes) {
    return !std::ranges::search(bytes, kSync).empty();
  }

  /// A loopback request: "answer with type 128: 4 zero bytes followed by the request payload
  /// with every byte inverted".
  void AwaitLoopback(std::span<const uint8_t> payload) {
    Loopback loopback{.answer = std::vector<uint8_t>(kLoopbackPrefix, 0),
                      .due = line_sound_ && !line_set_ && sleep_asked_in_ != WakeOnLine(),
                      .strays = strays_};
    std::ranges::transform(payload, std::back_inserter(loopback.answer),
                           [](uint8_t byte) { return static_cast<uint8_t>(~byte); });
    loopbacks_.push_back(std::move(loopback));
    while (loopbacks_.size() > kLoopbacksKept) {
      loopbacks_.pop_front();
    }
  }

  /// Reads the loopback answers that the baseband has taken; each must be one that a request
  /// awaits. One to a request sent after the last stray bytes shows that the line has found its
  /// packets again.
  void TakeLoopbacks(fuzz::Message& message) {
    const std::vector<BasebandPeer::Packet>& received = board_->baseband.received;
    for (; answers_read_ < received.size(); ++answers_read_) {
      const BasebandPeer::Packet& packet = received[answers_read_];
      if (packet.type != baseband::kLoopbackAnswer) {
        continue;
      }
      std::vector<uint8_t> payload = packet.payload;
      const unsigned copies = options_.loopback_copies ? options_.loopback_copies(payload) : 1;
      for (unsigned copy = 0; copy < copies; ++copy) {
        const auto found = std::ranges::find(loopbacks_, payload, &Loopback::answer);
        if (found == loopbacks_.end()) {
          message.late.push_back(fmt::format(
              "a loopback answer of {} bytes, which no loopback request awaited", payload.size()));
          continue;
        }
        if (found->strays == strays_) {
          line_sound_ = true;
        }
        loopbacks_.erase(found);
      }
    }
  }

  /// Waits for the loopback answers that are due: those to an asleep baseband come once it has
  /// woken the hub and sent its request.
  void AwaitLoopbacks(fuzz::Message& message) {
    const auto awaited = [&] { return std::ranges::any_of(loopbacks_, &Loopback::due); };
    TakeLoopbacks(message);
    if (!awaited()) {
      return;
    }
    chip_.TryRunUntil(
        [&] {
          TakeLoopbacks(message);
          return !awaited() || host_->HasCrashed();
        },
        kAnswerWait);
    if (host_->HasCrashed()) {
      return;
    }
    for (Loopback& loopback : loopbacks_) {
      if (loopback.due) {
        message.silence = fmt::format("the loopback answer of {} bytes to a loopback request",
                                      loopback.answer.size());
        loopback.due = false;
      }
    }
  }

  static bool IsStopping(uint32_t operation) {
    return std::ranges::find(kStoppingOperations, operation) != std::end(kStoppingOperations);
  }
  bool IsEndpoint(uint32_t number) {
    const auto& announced = host_->announcements();
    return std::ranges::any_of(announced, [&](const auto& a) { return a.endpoint == number; }) ||
           number == mailbox::kMisc;
  }

  Chip& chip_;
  LumoFuzzOptions options_;
  std::unique_ptr<LumoBoard> board_;
  std::unique_ptr<LumoHost> host_;
  /// By endpoint, the buffers in its command queue that lumo may not have taken yet.
  std::map<uint32_t, std::vector<uint64_t>> queued_;
  fuzz::QuietPoints quiet_{
      chip_, "lumo", [this] {
        return fuzz::Levels{{"heap bytes", static_cast<int64_t>(host_->HeapBytesInUse())}};
      }};
  uint64_t good_ = 0;
  /// Whether the camera link streams, as the host last set it.
  bool streaming_ = false;
  /// The requests of the message being sent.
  std::vector<Awaited> awaited_;
  /// Requests of earlier messages whose answers' way was closed: an answer may still come for each,
  /// once.
  std::vector<Awaited> closed_;
  /// The loopback requests not yet answered, by the answer that each awaits, oldest first; a due
  /// one is waited for.
  struct Loopback {
    std::vector<uint8_t> answer;
    bool due = false;
    uint64_t strays = 0;  // the stray bytes sent before it
  };
  std::deque<Loopback> loopbacks_;
  /// The packets from lumo that the baseband has taken and the fuzzer has read.
  size_t answers_read_ = 0;
  /// No bytes since the last loopback answer have held a false start of a packet.
  bool line_sound_ = true;
  /// How many times such bytes have been sent.
  uint64_t strays_ = 0;
  /// The host has set one of the line's own settings since boot.
  bool line_set_ = false;
  /// The baseband's wake in which it last asked the link to sleep.
  std::optional<size_t> sleep_asked_in_;
};

}  // namespace

std::unique_ptr<fuzz::Target> MakeLumoFuzz(Chip& chip, LumoFuzzOptions options) {
  return std::make_unique<LumoFuzz>(chip, std::move(options));
}
}  // namespace sim::cli
