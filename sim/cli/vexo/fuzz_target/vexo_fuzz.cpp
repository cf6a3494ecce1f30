// Random commands from vexo's host: every command id with its record's size (and now and then a
// wrong one), random fields, client ids that START has and has not registered; random slots on the
// debug and buffer channels, and doorbells that bring nothing. Between them the host registers its
// own client and flushes it, and checks both answers. Now and then the host sends a word on one of
// the kernel's endpoints instead.
//
// A record of the wrong size stops the firmware by design, and so do the few other assertions
// that vexo's commands are meant to meet: each is listed below, and after one the host boots the
// image again. Any other assertion, a fault, or a command that goes unanswered fails the run, but
// for a command id that vexo does not know, which gets no answer by design.
//
// Every command that vexo answers is completed by one notification on "IO_T2H", which carries the
// command's host word. Those that the command processor sends before it takes the next command
// (CONFIG, START, every command of a client that START has not registered, and STOP of a client
// that no INIT has made) are waited for, and their id, client and error word judged; the others
// complete when their queued work does, and are judged by id and client when they come. A
// notification that no command awaits, or a second one, fails the run as a late answer.
//
// Until a client may have been set up (an INIT to a client that START has registered), vexo holds
// what its boot left it: after each message of that stretch, once vexo is idle, its heap and its
// kernel's pools must be no higher than after the boot, and every record that the host lent it
// with a command or a debug slot must have come back with its answer.

#include "sim/cli/vexo/fuzz_target/vexo_fuzz.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "platform/abi/crash_status.h"
#include "sim/cli/ulmex/kernel_words.h"
#include "sim/core/error.h"
#include "sim/fuzz/quiet_points.h"
#include "sim/host/vexo/vexo_host.h"
#include "vrm/abi/debug_requests.h"

namespace sim::cli {
namespace {

using namespace vexo;

struct CommandShape {
  eCVexoCmdID id;
  uint32_t size;
  eCVexoCmdID done;  // the notification that completes it; NULL for none
};

constexpr CommandShape kCommands[] = {
    {CVEXO_CMD_CONFIG, sizeof(sCVexoCmdConfig), CVEXO_CMD_CONFIG_DONE},
    {CVEXO_CMD_START, sizeof(sCVexoCmdStart), CVEXO_CMD_START_DONE},
    {CVEXO_CMD_RESET, sizeof(sCVexoCmdReset), CVEXO_CMD_RESET_DONE},
    {CVEXO_CMD_AVC_INIT, sizeof(sCVexoCmdAvcInit), CVEXO_CMD_INIT_DONE},
    {CVEXO_CMD_HEVC_INIT, sizeof(sCVexoCmdHevcInit), CVEXO_CMD_INIT_DONE},
    {CVEXO_CMD_UNINIT, sizeof(sCVexoCmdUninit), CVEXO_CMD_UNINIT_DONE},
    {CVEXO_CMD_AVC_ENCODE, sizeof(sCVexoCmdAvcEncode), CVEXO_CMD_ENCODE_DONE},
    {CVEXO_CMD_HEVC_ENCODE, sizeof(sCVexoCmdHevcEncode), CVEXO_CMD_ENCODE_DONE},
    {CVEXO_CMD_LRME_STANDALONE, sizeof(sCVexoCmdHevcEncode), CVEXO_CMD_LRME_DONE},
    {CVEXO_CMD_VEXO_FLUSH, sizeof(sCVexoCmdFlush), CVEXO_CMD_FLUSH_DONE},
    {CVEXO_CMD_STOP, sizeof(sCVexoCmdStop), CVEXO_CMD_STOP_DONE},
    {CVEXO_CMD_COMPLETE, sizeof(sCVexoCmdComplete), CVEXO_CMD_COMPLETE_DONE},
    // "No answer and no notification."
    {CVEXO_CMD_POWERDOWN, sizeof(sCVexoCmdPowerDown), CVEXO_CMD_NULL},
};

/// The client that the good requests use, and the few others that random commands name.
constexpr uint32_t kGoodClient = 77;
constexpr uint32_t kClients[] = {0, 1, 2, 3, kInvalidClientId};
constexpr uint32_t kUnregisteredClient = 5000;
/// The clients that the host has a buffer of its own for. A client's record and codec controller
/// live in its buffer, so the host never gives one buffer to two clients: the second would build
/// its record over the first's.
constexpr uint32_t kBufferedClients[] = {0, 1, 2, 3, kGoodClient};
constexpr size_t kClientBuffers = std::size(kBufferedClients);

constexpr Time kAnswerTimeout = 20 * kMillisecond;
/// The longest doorbell cadence, in microseconds, that the firmware's timer can keep: one second.
constexpr uint32_t kLongestCadenceUs = 1'000'000;
/// The shortest that this host asks for.
constexpr uint32_t kShortestCadenceUs = 20;
/// Records whose notification has not come are freed, oldest first, beyond this many.
constexpr size_t kRecordsKept = 256;
/// Notifications of queued work that has not run are forgotten, oldest first, beyond this many.
constexpr size_t kAwaitedKept = 4096;
/// How long the host lets a fresh boot run before it takes vexo's figures: "MAIN" builds the flow
/// controller and ends, and its stack is given back a few milliseconds later.
constexpr Time kBootSettle = 20 * kMillisecond;

/// How an assertion's line in the firmware's log begins.
constexpr std::string_view kAssertion = "ASSERT: ";

/// The stops that the host's words may rightly lead to, each as the condition of its assertion.
constexpr std::string_view kStopsByDesign[] = {
    // The command processor asserts the exact size of every record and that its immediate answer
    // went out ("Wrong record size, a failed immediate answer, ...: assertion").
    "ASSERT: insize == sizeof(struct ",
    "ASSERT: rcLocal == 0 (at",
    // "Wrong record size, a failed immediate answer, a full per-client queue, a missing
    // encode-command buffer, a priority mismatch: assertion": the full queue of a client command
    // logs its error and asserts 0.
    "ASSERT: 0 (at vexo/flow/CFlowControllerClientCommands, ",
    "ASSERT: pEncCmdBuf (at",
    "ASSERT: tmpPriority == pCmd->Priority (at",
    // An encode, and a stand-alone LRME: "a registered client without a record asserts
    // "hClientQueue.GetClientPriority(pCmd->client_id, &tmpPriority) == true"", and likewise
    // ""hClientQueue.client(clientIndex) != NULL"".
    "ASSERT: hClientQueue.GetClientPriority(pCmd->client_id, &tmpPriority) == true (at",
    "ASSERT: hClientQueue.client(clientIndex) != NULL (at "
    "vexo/flow/CFlowControllerClientCommands, ",
    // COMPLETE and UNINIT: "a registered client without a record asserts "client != NULL"".
    "ASSERT: client != NULL (at vexo/flow/CFlowControllerClientCommands, ",
    // A FLUSH of a registered client without a record: it flushes the client's queue, and
    // "`FlushQueueForClient(codec, clientId)` (asserts
    // "hClientQueue.IsClientRegistered(client_id)",
    // "client != NULL")".
    "ASSERT: client != NULL (at vexo/flow/CFlowControllerFrames, ",
    // An INIT: "a non-zero address with a size below the codec's total logs "Driver doesn't
    // provide enough buffer to Firmware!" and asserts"; "Both bEnableFwOverride and
    // bEnableMBInputCtrl ...: assertions". The firmware's log line cuts the condition short.
    "ASSERT: bytes >= needed (at",
    "ASSERT: (pInVideoParams->bEnableFwOverride==0) || (pInVideoParams->bEnableMBI",
    // The codec's set-up: "an input chroma format below the coded one, search_range 7 or
    // stand-alone LRME without low_res_pipe_sync_mode, the H.264 cycle-buffer mode with static
    // areas or with a zero cycle buffer, an HEVC input chroma format that stays 4: assertions".
    "ASSERT: EncCommParams.chroma_format <= EncCommParams.input_chroma_format (at",
    "ASSERT: pInVideoParams->low_res_pipe_sync_mode (at",
    "ASSERT: EncCommParams.eStaticAreasLowQpSel == STATICAREAS_LOWQP_DISABLE (at",
    "ASSERT: EncCommParams.cycleBuffer0 (at",
    "ASSERT: EncCommParams.cycleBuffer1 (at",
    "ASSERT: EncCommParams.input_chroma_format != kChromaAsCoded (at",
    // A header value past 0xFFFFFFFE: "larger values are the fatal assertion "val < (1ull<< 32)"".
    "ASSERT: val < (1ull<< 32) (at",
    // A management word that the protocol refuses, and an AP power state that the image holds.
    KernelWords::kStop,
    KernelWords::kApStop,
};

/// "MAIN" constructs "vexo's flow controller on "IO" and "IO_T2H" only": nothing in vexo takes a
/// slot on "BUF_H2T", so the host's slots there stay unanswered.
/// The command processor answers ids 1 to 13 only: "Any other id is only traced and gets no
/// answer."
constexpr std::string_view kUnknownCommand = "the answer to an id outside 1 to 13";
constexpr std::string_view kSilencesByDesign[] = {"the answer to a slot on \"BUF_H2T\"",
                                                  kUnknownCommand};

/// The notification that completes a command, which the host waits for by the command's host word.
struct Awaited {
  eCVexoCmdID done;
  uint32_t client;
  /// The error word that the command processor gives; none for a command whose queued work
  /// decides it.
  std::optional<VEXO_FW_ERROR> error;
  /// Sent before the command processor takes the next command, so waited for with the answer.
  bool at_once;
};

const CommandShape* ShapeOf(uint32_t id) {
  const auto found = std::ranges::find(
      kCommands, id, [](const CommandShape& shape) { return static_cast<uint32_t>(shape.id); });
  return found != std::end(kCommands) ? found : nullptr;
}

class VexoFuzz final : public fuzz::Target {
 public:
  VexoFuzz(Chip& chip, VexoFuzzOptions options) : chip_(chip), options_(std::move(options)) {
    for (uint64_t& buffer : clientBuffers_) {
      buffer = chip.host_allocator().Allocate(kClientBufferBytes);
    }
    Boot();
  }

  void Send(fuzz::Generator& generator, fuzz::Message& message) override {
    if (generator.Chance(KernelWords::kShare)) {
      // Now and then a word on one of the kernel's own endpoints. vexo has no power thread, so
      // the host never puts it to sleep there.
      KernelWords::Send(generator, message, *host_, /*sleeps=*/false);
      TakeKernelStop(message);
      JudgeQuiet();
      return;
    }
    const uint64_t kind = generator.Below(100);
    if (kind < 90) {
      SendCommand(generator, message);
    } else if (kind < 96) {
      SendSlot(generator, message);
    } else {
      RingDoorbell(generator, message);
    }
    // Queued work completes whenever it runs.
    TakeNotifications(message);
    if (options_.stop_after != nullptr && options_.stop_after(message)) {
      FaultOnDebug(message);
    }
    if (options_.leak_after != nullptr && options_.leak_after(message)) {
      fuzz::WithOneFreeForgotten(board_->core, "vrm::VrmFree",
                                 [&] { host_->debug.Report(vrm::eDebugRequest::kKernelStats); });
    }
    JudgeQuiet();
  }

  std::span<const std::string_view> StopsByDesign() const override { return kStopsByDesign; }
  std::span<const std::string_view> SilencesByDesign() const override { return kSilencesByDesign; }

  void Finish() override {
    JudgeQuiet();
    ReleaseRecords(0);
    host_.reset();
    board_.reset();
    for (uint64_t& buffer : clientBuffers_) {
      chip_.host_allocator().Free(std::exchange(buffer, 0));
    }
  }

  void SendGood(fuzz::Generator&, fuzz::Message& message) override {
    struct Good {
      eCVexoCmdID id;
      uint32_t client;
      eCVexoCmdID answer;
      VEXO_FW_ERROR error;
    };
    // START of a registered client succeeds again; COMPLETE of one never registered is refused.
    constexpr Good kGood[] = {
        {CVEXO_CMD_START, kGoodClient, CVEXO_CMD_START_DONE, VEXO_FW_SUCCESS},
        {CVEXO_CMD_COMPLETE, kUnregisteredClient, CVEXO_CMD_COMPLETE_DONE,
         VEXO_FW_ERROR_CLIENT_NOT_REGISTERED},
    };
    for (const Good& good : kGood) {
      sCVexoCmdStart command{};
      command.header = VexoHost::Header(good.id, good.client);
      command.header.hostWord = ++hostWord_;
      message.Record("IO", command);
      const uint32_t address = Post(message.bytes);
      awaited_[command.header.hostWord] = {good.answer, good.client, good.error, /*at_once=*/true};
      AwaitGoodAnswer(address, command.header, message);
    }
    TakeLate(message);
    JudgeQuiet();
  }

 private:
  void Boot() {
    host_.reset();
    board_.reset();
    board_ = std::make_unique<VexoBoard>(chip_);
    host_ = std::make_unique<VexoHost>(*board_);
    host_->Boot();
    host_->Config();
    host_->Start(kGoodClient);
    ReleaseRecords(0);
    heldBack_ = 0;
    started_ = {kGoodClient};
    inited_.clear();
    awaited_.clear();
    chip_.TryRunUntil([] { return false; }, kBootSettle);
    quiet_.Baseline();
  }

  /// vexo's figures: its heap's bytes in use and the objects taken from each kernel pool.
  fuzz::Levels Levels() {
    fuzz::Levels levels = fuzz::HeapLevels(host_->debug.Report(vrm::eDebugRequest::kHeapStats));
    levels.merge(fuzz::KernelObjectLevels(host_->debug.Report(vrm::eDebugRequest::kKernelObjects)));
    return levels;
  }

  /// A quiet point while no client may have been set up since the boot, and no cadence holds
  /// back the doorbells of the answers that the host's requests for the figures wait for.
  void JudgeQuiet() {
    if (!inited_.empty() || heldBack_ != 0 || Stopped()) {
      return;
    }
    host_->channels.RunUntilQuiet();
    quiet_.Check();
  }

  /// Mostly none, which keeps the run fast; now and then a short or a long period, the longest that
  /// the firmware's timer keeps and one past it (refused), or any word. Every period costs the
  /// firmware a timer interrupt, so none is shorter than it can serve besides its work: a period
  /// of a microsecond or two leaves it time for nothing else, and no host asks for one.
  static uint32_t Cadence(fuzz::Generator& generator) {
    const uint64_t roll = generator.Below(1000);
    if (roll < 970) {
      return 0;
    }
    if (roll < 985) {
      return 100 + static_cast<uint32_t>(generator.Below(2000));
    }
    if (roll < 990) {
      return kLongestCadenceUs + static_cast<uint32_t>(generator.Below(2));
    }
    if (roll < 995) {
      return kShortestCadenceUs +
             static_cast<uint32_t>(generator.Below(kLongestCadenceUs - kShortestCadenceUs + 1));
    }
    if (roll < 996) {
      return kShortestCadenceUs + static_cast<uint32_t>(generator.Below(100));
    }
    const uint32_t word = generator.Word();
    return word < kShortestCadenceUs ? 0 : word;
  }

  void SendCommand(fuzz::Generator& generator, fuzz::Message& message) {
    // A command for a client that START has registered but INIT has not made stops the firmware
    // by design, and so does POWERDOWN; each costs a boot, so START and POWERDOWN come seldom.
    const CommandShape* pick = &generator.Element(kCommands);
    while ((pick->id == CVEXO_CMD_POWERDOWN || pick->id == CVEXO_CMD_START) &&
           !generator.Chance(0.001)) {
      pick = &generator.Element(kCommands);
    }
    const CommandShape& shape = *pick;
    // A record of the wrong size stops the firmware as well, so it is as rare.
    const bool wrong_id = generator.Chance(0.005);
    const bool wrong_size = generator.Chance(0.0002);
    const uint32_t size =
        wrong_size ? std::min(generator.Length(shape.size), 4 * shape.size + 64) : shape.size;
    std::vector<uint8_t> record(std::max<uint32_t>(size, sizeof(sCVexoCmdHeader)));
    generator.Fill(record);
    sCVexoCmdHeader header;
    std::memcpy(&header, record.data(), sizeof header);
    header.id = static_cast<eCVexoCmdID>(wrong_id ? generator.Word() & 0xffff : uint32_t{shape.id});
    // INIT may also go to the host's own client, which is registered.
    const bool init = shape.id == CVEXO_CMD_AVC_INIT || shape.id == CVEXO_CMD_HEVC_INIT;
    header.client_id = init && generator.Chance(0.02) ? kGoodClient : generator.Pick(kClients);
    // An encode names the host's buffers, and the firmware writes into them: the host trusts the
    // firmware to, and the firmware trusts the addresses. Random ones go only to clients that
    // START has not registered, which refuse them.
    const bool encode = shape.id == CVEXO_CMD_AVC_ENCODE || shape.id == CVEXO_CMD_HEVC_ENCODE ||
                        shape.id == CVEXO_CMD_LRME_STANDALONE;
    if (encode && started_.contains(header.client_id)) {
      header.client_id = kUnregisteredClient;
    }
    // The registry refuses the invalid id, which marks a command of no client.
    if (shape.id == CVEXO_CMD_START && !wrong_id && header.client_id != kInvalidClientId) {
      started_.insert(header.client_id);
    }
    header.hostWord = ++hostWord_;
    std::memcpy(record.data(), &header, sizeof header);
    Time heldNext = heldBack_;
    if (header.id == CVEXO_CMD_CONFIG && record.size() >= sizeof(sCVexoCmdConfig)) {
      // A doorbell cadence holds the firmware's doorbells back for up to a period, and the host
      // waits that much longer for every answer from then on; this answer goes under the old.
      sCVexoCmdConfig config;
      std::memcpy(&config, record.data(), sizeof config);
      config.ioDoorbellCadence = Cadence(generator);
      config.t2hDoorbellCadence = Cadence(generator);
      std::memcpy(record.data(), &config, sizeof config);
      heldNext = 0;
      for (const uint32_t cadence : {config.ioDoorbellCadence, config.t2hDoorbellCadence}) {
        if (cadence <= kLongestCadenceUs) {
          heldNext = std::max(heldNext, cadence * kMicrosecond);
        }
      }
    }
    constexpr size_t kBufferFields = offsetof(sCVexoCmdAvcInit, initParams);
    if ((header.id == CVEXO_CMD_AVC_INIT || header.id == CVEXO_CMD_HEVC_INIT) &&
        record.size() >= kBufferFields) {
      // The buffer is the host's to give: none (the firmware's heap) or the client's own.
      sCVexoCmdAvcInit init;
      std::memcpy(&init, record.data(), kBufferFields);
      const auto owner = std::ranges::find(kBufferedClients, header.client_id);
      const bool has_buffer = owner != std::end(kBufferedClients);
      init.clientBufferAddr = !has_buffer || generator.Chance(0.5)
                                  ? 0
                                  : clientBuffers_[owner - std::begin(kBufferedClients)];
      init.clientBufferSize = generator.Chance(0.9) ? kClientBufferBytes
                                                    : std::min(generator.Length(kClientBufferBytes),
                                                               kClientBufferBytes);
      std::memcpy(record.data(), &init, kBufferFields);
    }
    // A record shorter than its header still has the whole header in the host's memory, which
    // the firmware reads for the id before it looks at the length: the slot carries the length.
    message.where = "IO";
    message.bytes.assign(record.begin(), record.begin() + size);
    const std::optional<Awaited> awaited = Await(header, size);
    const uint32_t address = Post(record, size);
    if (awaited) {
      Forget(kAwaitedKept);
      awaited_[header.hostWord] = *awaited;
    }
    if ((header.id == CVEXO_CMD_AVC_INIT || header.id == CVEXO_CMD_HEVC_INIT) &&
        started_.contains(header.client_id)) {
      inited_.insert(header.client_id);
    }
    if (header.id == CVEXO_CMD_POWERDOWN && size == sizeof(sCVexoCmdPowerDown)) {
      // No answer: the platform shuts down, and the host powers it up again. What the firmware
      // sends on the way down may wait for a cadence's period.
      host_->channels.AwaitParked(Chip::kDefaultTimeout + heldBack_);
      Boot();
      return;
    }
    const Time wait = kAnswerTimeout + std::max(heldBack_, heldNext);
    const bool answered =
        chip_.TryRunUntil([&] { return Answered(address, header.id) || Stopped(); }, wait);
    heldBack_ = heldNext;
    // What a command starts goes on after the answer; let it settle, so that an assertion it
    // leads to is seen here.
    chip_.TryRunUntil([&] { return Stopped() || board_->core.IsIdle(); }, kAnswerTimeout);
    message.refused = !answered || Stopped();
    if (!answered && !Stopped()) {
      // By design the host then takes the record back; any other silence fails the run.
      quiet_.GiveBack(address);
      const auto id = static_cast<uint32_t>(header.id);
      message.silence = id >= CVEXO_CMD_CONFIG && id <= CVEXO_CMD_POWERDOWN
                            ? fmt::format("the answer to command {:#x}", id)
                            : fmt::format("{} ({:#x})", kUnknownCommand, id);
    }
    if (answered && awaited && awaited->at_once && !Stopped()) {
      // The doorbell of a notification may wait for the cadence as an answer's does.
      TakeNotifications(message);
      chip_.TryRunUntil(
          [&] {
            TakeNotifications(message);
            return !awaited_.contains(header.hostWord) || Stopped();
          },
          wait);
      if (awaited_.contains(header.hostWord) && !Stopped()) {
        message.silence = fmt::format("the notification {:#x} to command {:#x} of client {}",
                                      static_cast<uint32_t>(awaited->done),
                                      static_cast<uint32_t>(header.id), header.client_id);
        awaited_.erase(header.hostWord);
      }
    }
    TakeLate(message);
    TakeStop(message);
  }

  /// The notification that completes a command of `size` bytes, if vexo sends one: none for a
  /// command it does not know or one of the wrong size, which stops it.
  std::optional<Awaited> Await(const sCVexoCmdHeader& header, uint32_t size) const {
    const CommandShape* shape = ShapeOf(header.id);
    if (shape == nullptr || shape->done == CVEXO_CMD_NULL || size != shape->size) {
      return std::nullopt;
    }
    const uint32_t client = header.client_id;
    switch (header.id) {
      case CVEXO_CMD_CONFIG:
        // "notify CONFIG_DONE (client 0, success)".
        return Awaited{shape->done, 0, VEXO_FW_SUCCESS, true};
      case CVEXO_CMD_START:
        // "on failure notify START_DONE with 0xEE0001".
        return Awaited{
            shape->done, client,
            client == kInvalidClientId ? VEXO_FW_ERROR_TOO_MANY_CLIENTS : VEXO_FW_SUCCESS, true};
      default:
        break;
    }
    if (!started_.contains(client)) {
      // "Unregistered client: logged error and a notification carrying 0xEE0002; the command is
      // not queued."
      return Awaited{shape->done, client, VEXO_FW_ERROR_CLIENT_NOT_REGISTERED, true};
    }
    if (header.id == CVEXO_CMD_STOP && !inited_.contains(client)) {
      // "if the client has no record, STOP_DONE success".
      return Awaited{shape->done, client, VEXO_FW_SUCCESS, true};
    }
    return Awaited{shape->done, client, std::nullopt, false};
  }

  /// Forgets the oldest notifications awaited beyond `kept`: their commands' work has not run.
  void Forget(size_t kept) {
    while (awaited_.size() > kept) {
      awaited_.erase(awaited_.begin());
    }
  }

  /// Judges every notification that has come: each completes one awaited command, with its
  /// notification id and client, and the error word where the command processor gives it.
  void TakeNotifications(fuzz::Message& message) {
    while (host_->HasNotification()) {
      const VexoHost::Notification notification = host_->WaitForNotification(0);
      const sCVexoNotification& done = notification.header;
      const unsigned copies =
          options_.copies ? options_.copies("IO_T2H", static_cast<uint32_t>(done.id)) : 1;
      for (unsigned copy = 0; copy < copies; ++copy) {
        JudgeNotification(done, message);
      }
    }
  }

  void JudgeNotification(const sCVexoNotification& done, fuzz::Message& message) {
    const auto found = awaited_.find(done.hostWord);
    if (found == awaited_.end()) {
      message.late.push_back(fmt::format(
          "the notification {:#x} for client {} with the host word {}, which no command awaits",
          static_cast<uint32_t>(done.id), done.client_id, done.hostWord));
      return;
    }
    const Awaited& awaited = found->second;
    if (done.id != awaited.done || done.client_id != awaited.client ||
        (awaited.error && done.error != *awaited.error)) {
      Fail(
          "vexo completed the command of host word {} with the notification {:#x} for client {}, "
          "error {:#x}, in place of {:#x} for client {}{}",
          done.hostWord, static_cast<uint32_t>(done.id), done.client_id,
          static_cast<uint32_t>(done.error), static_cast<uint32_t>(awaited.done), awaited.client,
          awaited.error ? fmt::format(", error {:#x}", static_cast<uint32_t>(*awaited.error))
                        : std::string());
    }
    awaited_.erase(found);
  }

  /// Answers on "IO" that no wait took: each came after the host had given up on its command, or
  /// a second time.
  void TakeLate(fuzz::Message& message) {
    std::deque<Slot>& answers = host_->channels.channel("IO").received;
    for (const Slot& answer : answers) {
      quiet_.GiveBack(answer.address);
      message.late.push_back(
          fmt::format("an answer on \"IO\" for the record at {:#x}", answer.address));
    }
    answers.clear();
    for (const uint32_t address : std::exchange(again_, {})) {
      message.late.push_back(
          fmt::format("a second answer on \"IO\" for the record at {:#x}", address));
    }
  }

  /// A slot on a channel that the host speaks first on, pointing at random bytes of its own.
  void SendSlot(fuzz::Generator& generator, fuzz::Message& message) {
    constexpr const char* kChannels[] = {"DEBUG", "BUF_H2T"};
    const char* name = generator.Element(kChannels);
    Channel& channel = host_->channels.channel(name);
    if (!channel.CanSend()) {
      message.where = name;
      message.refused = true;
      return;
    }
    const uint32_t bytes = 1 + static_cast<uint32_t>(generator.Below(512));
    const uint32_t address = KeepRecord(generator.Bytes(bytes));
    const Slot slot{address, std::min(generator.Length(bytes), bytes),
                    std::min(generator.Length(bytes), bytes)};
    message.Record(name, slot);
    // "BUF_H2T" keeps its slots by design.
    const bool answered_by_design = name == std::string_view("DEBUG");
    if (answered_by_design) {
      quiet_.Lend(address, "a slot on \"DEBUG\"");
    }
    channel.Send(slot);
    chip_.TryRunUntil([&] { return Stopped() || !channel.received.empty(); },
                      kAnswerTimeout + heldBack_);
    message.refused = channel.received.empty();
    if (!message.refused && answered_by_design) {
      GiveBack(name, address, 0);
    }
    if (message.refused && !Stopped()) {
      message.silence = fmt::format("the answer to a slot on \"{}\"", name);
    }
    channel.received.clear();
    TakeStop(message);
  }

  /// A request on "DEBUG" whose record lies in page 0: the debug agent faults on reading it.
  void FaultOnDebug(fuzz::Message& message) {
    constexpr uint32_t kInPageZero = 0x100;
    host_->channels.Post("DEBUG",
                         {kInPageZero, sizeof(vrm::sDebugReport), sizeof(vrm::sDebugReport)});
    chip_.TryRunUntil([&] { return Stopped(); }, kAnswerTimeout);
    TakeStop(message);
  }

  void RingDoorbell(fuzz::Generator& generator, fuzz::Message& message) {
    const uint32_t doorbell = generator.Index(vrm::kDoorbellCount) % vrm::kDoorbellCount;
    message.Record("a doorbell", doorbell);
    board_->mailbox.RingTarget(doorbell);
    chip_.TryRunUntil([&] { return Stopped() || board_->core.IsIdle(); }, kAnswerTimeout);
    TakeStop(message);
  }

  uint32_t Post(std::span<const uint8_t> record) {
    return Post(record, static_cast<uint32_t>(record.size()));
  }

  uint32_t Post(std::span<const uint8_t> record, uint32_t size) {
    if (!host_->channels.channel("IO").CanSend()) {
      // Every slot went with a command id that is answered by design with nothing, and the host's
      // waits have timed out: it resets the encoder.
      Boot();
    }
    const uint32_t address = KeepRecord(record);
    sCVexoCmdHeader header{};
    std::memcpy(&header, record.data(), std::min(sizeof header, record.size()));
    quiet_.Lend(address,
                fmt::format("the record of command {:#x}", static_cast<uint32_t>(header.id)));
    host_->channels.Post("IO", {address, size, size});
    return address;
  }

  uint32_t KeepRecord(std::span<const uint8_t> record) {
    const auto address =
        static_cast<uint32_t>(chip_.host_allocator().Allocate(std::max<size_t>(record.size(), 1)));
    chip_.host_memory().CopyIn(address, record);
    records_.push_back(address);
    ReleaseRecords(kRecordsKept);
    return address;
  }

  void ReleaseRecords(size_t kept) {
    while (records_.size() > kept) {
      chip_.host_allocator().Free(records_.front());
      records_.pop_front();
    }
  }

  /// The record at `address` has come back with its answer, unless the planted fault says that
  /// vexo kept it.
  void GiveBack(std::string_view channel, uint32_t address, uint32_t id) {
    if (options_.keeps == nullptr || !options_.keeps(channel, id)) {
      quiet_.GiveBack(address);
    }
  }

  bool Answered(uint32_t address, uint32_t id) {
    std::deque<Slot>& answers = host_->channels.channel("IO").received;
    const auto found = std::ranges::find(answers, address, &Slot::address);
    if (found == answers.end()) {
      return false;
    }
    answers.erase(found);
    GiveBack("IO", address, id);
    const unsigned copies = options_.copies ? options_.copies("IO", id) : 1;
    for (unsigned copy = 1; copy < copies; ++copy) {
      again_.push_back(address);
    }
    return copies != 0;
  }

  /// The answer on "IO" and the notification that completes the command.
  void AwaitGoodAnswer(uint32_t address, const sCVexoCmdHeader& header, fuzz::Message& message) {
    host_->RunUntil(
        "vexo's answer to a good request",
        [&] { return Answered(address, header.id) || Stopped(); },
        Chip::kDefaultTimeout + heldBack_);
    if (!Stopped()) {
      chip_.TryRunUntil(
          [&] {
            TakeNotifications(message);
            return !awaited_.contains(header.hostWord) || Stopped();
          },
          Chip::kDefaultTimeout + heldBack_);
    }
    if (Stopped()) {
      Fail("vexo stopped on a good request (status {:#010x})", board_->encoder.Status());
    }
    if (awaited_.contains(header.hostWord)) {
      Fail("vexo sent no notification for the good request of host word {}", header.hostWord);
    }
  }

  bool Stopped() const {
    return (board_->encoder.Status() & (vrm::kStatusAsserted | vrm::kStatusCrashed)) != 0;
  }

  /// A refused management word and an AP power state that the image already holds stop it by
  /// design; the host then boots it again. Any other stop fails the run.
  void TakeKernelStop(fuzz::Message& message) {
    if (!host_->HasCrashed()) {
      return;
    }
    const CrashLog& crash = host_->WaitForCrash();
    const std::string summary = crash.Summary();
    message.stop = summary;
    if (!summary.starts_with(KernelWords::kStop) && !summary.starts_with(KernelWords::kApStop)) {
      Fail("vexo crashed: {}", crash.Describe());
    }
    Boot();
  }

  /// After an assertion, gives its text to the message and boots again; a fault fails the run.
  void TakeStop(fuzz::Message& message) {
    const uint32_t status = board_->encoder.Status();
    if ((status & vrm::kStatusCrashed) != 0) {
      Fail("vexo faulted (status {:#010x})\n{}", status, board_->core.Whereabouts());
    }
    if ((status & vrm::kStatusAsserted) != 0) {
      // The status is marked before the assertion's line is written: let the firmware finish.
      chip_.TryRunUntil([&] { return board_->core.IsIdle(); }, kAnswerTimeout);
      message.stop = AssertionText();
      Boot();
    }
  }

  /// The last assertion in the firmware's log: "ASSERT: condition (at source, line)".
  std::string AssertionText() const {
    const std::vector<std::string>& log = board_->core.log();
    for (auto line = log.rbegin(); line != log.rend(); ++line) {
      const size_t at = line->find(kAssertion);
      if (at == std::string::npos) {
        continue;
      }
      // The line reads "ASSERT: source, line: condition".
      const std::string_view text = std::string_view(*line).substr(at + kAssertion.size());
      const size_t place_end = text.find(": ");
      if (place_end == std::string_view::npos) {
        return std::string(kAssertion) + std::string(text);
      }
      return fmt::format("{}{} (at {})", kAssertion, text.substr(place_end + 2),
                         text.substr(0, place_end));
    }
    return "an assertion that left no line in the log";
  }

  Chip& chip_;
  VexoFuzzOptions options_;
  uint64_t clientBuffers_[kClientBuffers] = {};
  std::unique_ptr<VexoBoard> board_;
  std::unique_ptr<VexoHost> host_;
  std::deque<uint32_t> records_;
  uint32_t hostWord_ = 1'000'000;
  /// The longest that the cadences asked for since boot may hold an answer's doorbell back.
  Time heldBack_ = 0;
  /// The clients that a START since boot may have registered.
  std::set<uint32_t> started_;
  /// Of those, the clients that an INIT since boot may have made.
  std::set<uint32_t> inited_;
  /// The notifications that answered commands await, by the commands' host words.
  std::map<uint32_t, Awaited> awaited_;
  /// Answers on "IO" that the host took in a second time.
  std::vector<uint32_t> again_;
  fuzz::QuietPoints quiet_{chip_, "vexo", [this] { return Levels(); }};
};

}  // namespace

std::unique_ptr<fuzz::Target> MakeVexoFuzz(Chip& chip, VexoFuzzOptions options) {
  return std::make_unique<VexoFuzz>(chip, std::move(options));
}

}  // namespace sim::cli
