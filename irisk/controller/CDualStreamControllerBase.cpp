// Construction, command entry, the channel path and its replies, notifications and the log.

#include "irisk/controller/CDualStreamControllerBase.h"

#include <algorithm>
#include <cstdarg>

#include "irisk/bases/CDebugUtility.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/controller/CDSControllerBase.h"
#include "irisk/controller/CParallelTaskProc.h"
#include "irisk/controller/command_string.h"
#include "irisk/drivers/board/CSystemConfiguratorWexa.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/debug/CTimeProfiler.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {
namespace {

constexpr uint32_t kCommandBlockBytes = 2716;
constexpr uint32_t kCommandBlockTag = 0x43434D44;  // "CCMD"
constexpr int kProfilerEntries = 256;
constexpr int kNotificationDepth = 10;
constexpr int kParallelTaskPriority = 110;
constexpr uint32_t kRpcClientValue = 20;  // not used by the client

// The trace marks of host commands.
constexpr uint32_t kTraceClassController = 8;
constexpr uint32_t kTraceTypeCommand = 9;

// The notification kinds that a stream's flow posts.
constexpr uint32_t kNotifyFrameDoneTimeout = 0;
constexpr uint32_t kNotifyContextSwitch = 1;
constexpr uint32_t kNotifyFocusDriverFailed = 2;

}  // namespace

// Builds everything the controller's task works with, then spawns the task. The stream count is
// capped at kMaxTargets, so that one command's target list can name every stream.
CDualStreamControllerBase::CDualStreamControllerBase(
    const char* name, vrm::CObject* parent, int priority, vrm::CChannelManager* io,
    uint64_t ioIndex, vrm::CChannelManager* ioT2H, uint64_t ioT2HIndex,
    vrm::CChannelManager* bufH2T, uint64_t bufH2TIndex, vrm::CChannelManager* bufT2H,
    uint64_t bufT2HIndex, bool sharedCached, bool flagB, uint64_t streamCount, bool flagC)
    : CController(name, parent, priority, false, io, ioIndex),
      flagC_(flagC),
      sharedCached_(sharedCached),
      flagB_(flagB),
      streamCount_(std::min<uint64_t>(streamCount, kMaxTargets)),
      bufH2T_(bufH2T),
      bufH2TIndex_(bufH2TIndex),
      bufT2H_(bufT2H),
      bufT2HIndex_(bufT2HIndex),
      ioT2H_(ioT2H),
      ioT2HIndex_(ioT2HIndex) {
  vrm::CEnvironment::instance->SuspendHookSet(SuspendWrapper, this);

  profiler_ = new ISPCTimeProfiler("TimeProfiler", this, kProfilerEntries);
  profiler_->ProfilingBegin();
  TraceEventMark(eControllerTraceEvent::kProfileStart);

  rpcClient_ = new CRPCClient("RPCDaemon", this, priority, ioT2H, ioT2HIndex, kRpcClientValue);
  // The configurator, which the channel controller makes, keeps the debug file utility.
  CSystemConfiguratorWexa::debugUtilityMake = [](vrm::CObject* parent) -> CDebugUtility* {
    return new CDebugUtility("DebugUtil", parent);
  };
  // The board module's trace points reach the host through the client too.
  boardTracePost = BoardTraceToHost;

  // Without shared memory the block stays null, and the destructor then skips its release.
  commandBlock_ =
      vrm::CSharedMemory::instance != nullptr
          ? vrm::CSharedMemory::instance->Malloc(kCommandBlockBytes, kCommandBlockTag, this)
          : nullptr;
  log_ = new sLogEntry[kLogSize]();
  // A null slot makes the main machine; the loop below makes one machine per stream.
  MachineCreate(nullptr);

  semaphores_ = vrm::CHeapArray<vrm::Semaphore>(streamCount_);
  // The machines and their reply callbacks keep pointers to these slots, so the array must not be
  // reallocated while the controller lives.
  slots_ = vrm::CHeapArray<sDSStreamSlot>(streamCount_);
  char buffer[32];
  for (uint32_t i = 0; i < streamCount_; ++i) {
    sDSStreamSlot& slot = slots_[i];
    slot.index = i;
    slot.owner = this;
    // Index and owner are set before this, since the slot is the machine's context and
    // ChCmdQuickCallback finds the controller through owner.
    MachineCreate(&slot);
    slot.notificationSemaphore = vrm::SignalAcquire();
    slot.notificationPipe =
        new vrm::CPipe(NameAppend(buffer, "NotifCh", i), this, kNotificationDepth);
    slot.notificationPipe->AttachSemaphore(slot.notificationSemaphore);
    slot.notificationPipe->AttachFilter(this);
    // The same semaphore is kept twice: in this array for the task to wait on, and in the slot,
    // where SignalProcessor matches it to its stream.
    semaphores_[i] = slot.notificationSemaphore;
    slot.parallelTask =
        new CParallelTaskProc(NameAppend(buffer, "ParallelTask", i), this, kParallelTaskPriority);
  }
  // Comes after the loop, because the task may run as soon as it is spawned and SignalProcessor
  // walks the slots and their pipes.
  Spawn(kStackSize, std::span<const vrm::Semaphore>(semaphores_.data(), semaphores_.size()));
  synchronous_ = vrm::SignalAcquire();
}

// The order matters: the pipes let go of their semaphores before the task ends and takes those
// back, and what the task uses is freed only after it has ended.
CDualStreamControllerBase::~CDualStreamControllerBase() {
  delete profiler_;
  vrm::SignalReturn(synchronous_);
  delete rpcClient_;
  for (sDSStreamSlot& slot : slots_) {
    delete slot.parallelTask;
    // Tries again after one tick for as long as the pipe refuses. There is no limit, so the
    // destructor can block here.
    while (!slot.notificationPipe->TryDetach()) {
      vrm::os::TaskDelay(1);
    }
  }
  // The notification semaphores went back with the task.
  TaskEnd();
  // The pipes outlive the task because SignalProcessor reads from them.
  for (sDSStreamSlot& slot : slots_) {
    delete slot.notificationPipe;
  }
  // Events run on the controller's task, so the machines and the log go after it.
  MachinesDelete();
  delete[] log_;
  if (commandBlock_ != nullptr) {
    vrm::CSharedMemory::instance->Free(commandBlock_, kCommandBlockTag);
  }
}

// The codes 0 and 1 are the ones that CmdInternalProcessor turns into the power-on and power-off
// events.
void CDualStreamControllerBase::Setup() { CmdInternal(0, true); }
void CDualStreamControllerBase::TearDown() { CmdInternal(1, true); }

// Runs on the controller's task, which keeps power changes in line with the host commands. Other
// codes are ignored.
void CDualStreamControllerBase::CmdInternalProcessor(uint32_t command) {
  if (command == 0) {
    vrm::CFSM::PostCallback(fsmMain_, kMainPowerOn);
  } else if (command == 1) {
    vrm::CFSM::PostCallback(fsmMain_, kMainPowerOff);
  }
}

// Returns 0 without formatting anything while printing is off.
int CDualStreamControllerBase::Print(const char* format, ...) const {
  if (!print_) {
    return 0;
  }
  va_list arguments;
  va_start(arguments, format);
  const int written = vrm::CLogger::VPrint(format, arguments);
  va_end(arguments);
  return written;
}

bool CDualStreamControllerBase::CommandTargetPresent(eCommandTarget target,
                                                     const sCommandCall& /*call*/) const {
  return target == eCommandTarget::kNone;
}

// Command entry.

int CDualStreamControllerBase::CmdProcessor(void* message, uint32_t length, uint32_t* replyLength) {
  // Read before the next line clears it; this is the room the host left for the reply.
  const uint32_t room = *replyLength;
  *replyLength = 0;  // every answer is posted from here
  auto* header = static_cast<sCIspCmdHeader*>(message);
  // The larger of the sent length and the reply room counts as the size of the message buffer, so
  // a short command with ample reply room is still accepted.
  if (std::max(length, room) < sizeof(sCIspCmdHeader)) {
    // Too short to hold an id or a status: answered as it came.
    Post(message, std::max(room, 1u), -1);
    return 0;
  }
  current_ = {
      .id = header->id, .length = length, .replyRoom = room, .message = header, .status = 0};
  answered_ = false;
  // A ring of 16 entries: the command with sequence number 17 overwrites slot 1. The stream count
  // as channel marks an entry as controller-wide until a channel word is known.
  sLogEntry& entry = log_[logCount_ % kLogSize];
  entry = {.id = current_.id, .channel = streamCount_};
  // Preset to success, so that CmdQuickCallback has to write a status only when something went
  // wrong.
  header->status = kCIspCmdStatusDone;
  ++logCount_;
  if (profiler_ != nullptr) {
    const char* name = CmdStringGet(current_.id);
    profiler_->Profiling(name != nullptr ? name : "UNKNOWN_COMMAND");
  }
  if (rpcClient_ != nullptr) {
    rpcClient_->TracePost2Host(kTraceClassController, kTraceTypeCommand, current_.id,
                               static_cast<uint32_t>(vrm::os::TaskCurrent()), 0, 0);
  }

  // Tested before the channel word is read, because a controller-wide command may be too short to
  // hold one.
  if (IsGlobal(current_.id)) {
    GlobalCommand();
    return 0;
  }
  // From here on the command carries a channel word.
  if (std::max(length, room) < sizeof(sCIspCmdChHeader)) {
    Refuse(kCIspCmdStatusFailed);
    return 0;
  }
  const uint32_t word = reinterpret_cast<const sCIspCmdChHeader*>(header)->channel;
  // The log keeps the whole word, not just the stream index in it.
  entry.channel = word;
  // An I2C command may name a bus beyond the streams. No state machine exists for it, so it goes
  // straight to the product controller and is logged as controller-wide. For any other command
  // such an index is an error that ChannelPath answers.
  if ((current_.id == CISP_CMD_CH_I2C_READ || current_.id == CISP_CMD_CH_I2C_WRITE) &&
      ChannelIndex(word) >= streamCount_) {
    entry.channel = streamCount_;
    BypassCommand();
    return 0;
  }
  ChannelPath();
  return 0;
}

void CDualStreamControllerBase::ReplyPost(uint32_t length) {
  // Keeps the rule of one reply per command: whoever answers first wins, and later calls do
  // nothing. CmdProcessor clears the flag for each new message.
  if (answered_) {
    return;
  }
  answered_ = true;
  Post(current_.message, length, -1);
}

void CDualStreamControllerBase::Refuse(uint16_t status) {
  current_.message->status = status;
  ReplyPost();
}

// I2C on a bus that is no camera's stream: at once, whatever the state.
void CDualStreamControllerBase::BypassCommand() {
  // Result 0 takes the command's own status word, or done when that is 0; result 1 means not
  // accepted; anything else, including a missing product controller, means failed.
  const int result =
      productController_ != nullptr
          ? productController_->ChannelCommand(current_.message, current_.length,
                                               &current_.replyRoom, &current_.status, false)
          : -1;
  uint16_t status = kCIspCmdStatusFailed;
  if (result == 0) {
    status = current_.status != 0 ? static_cast<uint16_t>(current_.status)
                                  : uint16_t{kCIspCmdStatusDone};
  } else if (result == 1) {
    status = kCIspCmdStatusNotAccepted;
  }
  // Refuse only stores a status and posts the reply, so it serves for success here too.
  Refuse(status);
}

// Sends one channel command to one or more streams. By default the addressed stream is the only
// target; the product controller may widen or change the list.
void CDualStreamControllerBase::ChannelPath() {
  auto* message = reinterpret_cast<sCIspCmdChHeader*>(current_.message);
  const uint32_t stream = ChannelIndex(message->channel);
  // The stream index names a record everywhere below, so it is checked before anything uses it.
  if (stream >= streamCount_) {
    VRM_ERROR("[%s] CH = 0x%x CMD = %#04x [%s]: NO SUCH CHANNEL\n", Name(), message->channel,
              current_.id, CommandString(*this, current_.id));
    Refuse(kCIspCmdStatusFailed);
    return;
  }
  uint32_t targets[kMaxTargets] = {stream};
  uint32_t count = 1;
  if (productController_ != nullptr) {
    // The count is capped at the size of the array, whatever the check returns.
    count = std::min(productController_->MultiChannelCommandCheck(message, targets, kMaxTargets),
                     kMaxTargets);
  }
  // An empty list would post no event and so bring no reply, hence the answer here.
  if (count == 0) {
    Refuse(kCIspCmdStatusFailed);
    return;
  }
  // With three targets, the events for k = 0 and 1 carry no reply callback and the one for k = 2
  // does, so the host hears once, after the last stream's event.
  for (uint32_t k = 0; k < count; ++k) {
    // The list may come from the product controller, so each target is checked again before it
    // indexes slots_.
    if (targets[k] >= streamCount_ || !ChannelTargetPost(targets[k], k + 1 == count)) {
      Refuse(kCIspCmdStatusFailed);
      return;
    }
    if (answered_) {
      return;  // refused on this target: the command ends here
    }
  }
}

// The set-up class: commands that a stream takes before it is set up.
static bool IsSetupClass(uint32_t id) {
  // Membership also picks the event: these commands travel as kChannelSetupCommand in the started
  // state too, not as kChannelCommand. An id added here is therefore accepted in the ready state
  // as well.
  switch (id) {
    case CISP_CMD_CH_BUFFER_RETURN:
    case CISP_CMD_CH_CAMERA_CONFIG_CURRENT_GET:
    case CISP_CMD_CH_CAMERA_CONFIG_GET:
    case CISP_CMD_CH_I2C_READ:
    case CISP_CMD_CH_I2C_WRITE:
    case CISP_CMD_CH_INFO_GET:
    case CISP_CMD_CH_BUFFER_RECYCLE_MODE_SET:
    case CISP_CMD_CH_BUFFER_RECYCLE_START:
    case CISP_CMD_CH_BUFFER_RECYCLE_STOP:
    case CISP_CMD_CH_BUFFER_POOL_CONFIG_GET:
    case CISP_CMD_CH_BUFFER_POOL_CONFIG_SET:
    case CISP_CMD_CH_DATA_FILE_LOAD:
    case CISP_CMD_CH_DATA_FILE_MULTIPLE_LOAD:
    case CISP_CMD_CH_HW_INFO_GET:
    case CISP_CMD_CH_MODULE_SERIAL_NUMBER_RELOAD:
    case CISP_CMD_CH_SENSOR_INSTALL:
    case CISP_CMD_CH_SENSOR_CONFIGURATION_CREATE:
      return true;
    default:
      return false;
  }
}

// What a stream takes before CISP_CMD_START besides the set-up class.
static bool IsReadyWhitelisted(uint32_t id) {
  // Unlike the set-up class, these go out as an ordinary kChannelCommand, so the stream's own
  // machine still decides whether its state takes them.
  switch (id) {
    case CISP_CMD_CH_CROP_GET:
    case CISP_CMD_CH_CROP_SET:
    case CISP_CMD_CH_CROP_SCL1_GET:
    case CISP_CMD_CH_CROP_SCL1_SET:
    case CISP_CMD_CH_OUTPUT_CONFIG_GET:
    case CISP_CMD_CH_OUTPUT_CONFIG_SET:
    case CISP_CMD_CH_OUTPUT_CONFIG_SCL1_GET:
    case CISP_CMD_CH_OUTPUT_CONFIG_SCL1_SET:
    case CISP_CMD_CH_CAMERA_CONFIG_SELECT:
    case CISP_CMD_CH_EDGE_MAP_CONFIG_GET:
      return true;
    default:
      return false;
  }
}

// Posts the command's event to one target. Only the last target's event carries the reply; a
// refusal answers at once and ends the command. False when the event was lost.
bool CDualStreamControllerBase::ChannelTargetPost(uint32_t stream, bool last) {
  auto* message = reinterpret_cast<sCIspCmdChHeader*>(current_.message);
  // Puts the target into the low 16 bits and keeps the high ones: 0x00010000 for stream 2 becomes
  // 0x00010002. The message is shared by all targets, so it is rewritten before each event is
  // posted.
  message->channel = (message->channel & 0xFFFF0000) | stream;
  if (productController_ != nullptr) {
    productController_->CurrentChannelSet(stream);
  }
  sDSStreamSlot& slot = slots_[stream];
  const uint32_t id = current_.id;
  const char* name = CommandString(*this, id);
  const vrm::CFSM::Callback reply = last ? ChCmdQuickCallback : nullptr;
  int event = kChannelCommand;

  // The main machine's state decides which rules apply: the two ready states take a short list,
  // the started state goes on to the checks per command, and any other state refuses.
  switch (vrm::CFSM::Get(fsmMain_)) {
    case kMainReady:
    case kMainReadySpare:
      if (IsSetupClass(id)) {
        event = kChannelSetupCommand;
      } else if (!IsReadyWhitelisted(id)) {
        VRM_ERROR("[%s] CH = 0x%x CMD = %#04x [%s]: INVALID AT THIS TIME\n", Name(),
                  message->channel, id, name);
        // Returns true because the command has been answered; ChannelPath sees answered_ and posts
        // to no further target.
        Refuse(kCIspCmdStatusNotAccepted);
        return true;
      }
      // Only the loss of the last event is reported, since that one carries the reply. ChannelPath
      // then answers failed itself.
      return vrm::CFSM::PostCallback(slot.fsmChannel, event, reply) == 0 || !last;

    case kMainStarted:
      break;

    default:
      VRM_ERROR("[%s] CMD = %#04x [%s]: Received at wrong status\n", Name(), id, name);
      // For earlier targets nothing is answered yet; the loop goes on and the last target gives
      // the refusal.
      if (last) {
        Refuse(kCIspCmdStatusNotAccepted);
      }
      return true;
  }

  // Read before posting, so the refusals below can answer without involving the stream's machine.
  const int channelState = vrm::CFSM::Get(slot.fsmChannel);
  const bool streaming = channelState == kChannelStreaming;
  switch (id) {
    case CISP_CMD_CH_START:
    case CISP_CMD_CH_STOP: {
      const bool start = id == CISP_CMD_CH_START;
      // A channel start also begins a new profiling run; leaving standby, which posts the same
      // event, does not.
      if (start) {
        TraceEventMark(eControllerTraceEvent::kChannelStart);
        profiler_->ProfilingBegin();
      }
      // Time stamps are in ticks. Dividing by the frequency gives seconds, and the max with 1
      // avoids a division by zero.
      const uint64_t arrival = IspTimeCodeGet();
      Print("[%s: %.6f] CH = 0x%x CMD = %#04x [%s]\n", Name(),
            static_cast<double>(arrival) / std::max(IspTimestampFrequency(), 1u), message->channel,
            id, name);
      const int posted =
          vrm::CFSM::PostCallback(slot.fsmChannel, start ? kChannelStart : kChannelStop, reply);
      // The ticks spent in the post, shown in milliseconds: 24000 ticks at 24 MHz print as
      // 1.0000ms.
      const uint64_t ticks = IspTimeCodeGet() - arrival;
      Print(start ? "[%s] Channel %u Start takes total %.4fms\n"
                  : "[%s] Channel %u Stop takes total %.4fms\n",
            Name(), stream,
            static_cast<double>(ticks) * 1000.0 / std::max(IspTimestampFrequency(), 1u));
      return posted == 0 || !last;
    }
    case CISP_CMD_CH_RESET:
      event = kChannelReset;
      break;
    case CISP_CMD_CH_STANDBY: {
      // The flag is the word right after the channel header. It may be read only after the size
      // check below.
      const auto* flag = reinterpret_cast<const uint32_t*>(message + 1);
      if (std::max(current_.length, current_.replyRoom) < sizeof *message + sizeof *flag) {
        Refuse(kCIspCmdStatusFailed);
        return true;
      }
      // Nonzero pauses the stream; 0 resumes it with the same event as a channel start.
      event = *flag != 0 ? kChannelStandbyEnter : kChannelStart;
      break;
    }
    case CISP_CMD_CH_SENSOR_NVM_GET:
    case CISP_CMD_CH_SENSOR_NVM_RELOAD:
    case CISP_CMD_ORVAK_CH_LOCAL_HISTOGRAM_ENABLE:
      // These three are taken in the started state only while the stream is not streaming.
      if (streaming) {
        Refuse(kCIspCmdStatusNotAccepted);
        return true;
      }
      break;
    case CISP_CMD_CH_CAMERA_CONFIG_SELECT:
      // A new configuration resets the channel (capture mode, outputs, statistics pipe) under
      // frames in flight, or under a stream paused in standby that its resume restarts, and the
      // stream never runs again: it waits for the channel's stop, as a channel reset does.
      if (streaming || channelState == kChannelStandby) {
        VRM_ERROR("[%s] CH = 0x%x CMD = %#04x [%s]: INVALID AT THIS TIME\n", Name(),
                  message->channel, id, name);
        Refuse(kCIspCmdStatusNotAccepted);
        return true;
      }
      break;
    case CISP_CMD_CH_FOCUS_POSITION_SET:
    case CISP_CMD_CH_AE_INTEGRATION_TIME_SET:
      // The reverse of the cases above: a focus position or an integration time is taken only from
      // a streaming channel.
      if (!streaming) {
        Refuse(kCIspCmdStatusNotAccepted);
        return true;
      }
      break;
    default:
      if (IsSetupClass(id)) {
        event = kChannelSetupCommand;
      }
      break;
  }
  // Logs resets and standby changes only. Start and stop have printed their own lines and returned
  // before this point.
  if (event == kChannelReset || event == kChannelStandbyEnter ||
      (id == CISP_CMD_CH_STANDBY && event == kChannelStart)) {
    Print("[%s] CH = 0x%x CMD = %#04x [%s]\n", Name(), message->channel, id, name);
  }
  // As in the ready state, losing an event matters only for the last target.
  return vrm::CFSM::PostCallback(slot.fsmChannel, event, reply) == 0 || !last;
}

// Replies.

void CDualStreamControllerBase::CmdQuickCallback(void* context, int code) {
  auto* self = static_cast<CDualStreamControllerBase*>(context);
  // kDone writes nothing, so the status stays as CmdProcessor preset it or as the command's
  // handler left it.
  if (code == vrm::CFSM::kNoTransition) {
    self->current_.message->status = kCIspCmdStatusNotAccepted;
  } else if (code != vrm::CFSM::kDone) {
    self->current_.message->status = kCIspCmdStatusFailed;
  }
  self->ReplyPost();
}

void CDualStreamControllerBase::ChCmdQuickCallback(void* context, int code) {
  // The context is the stream's slot, not the controller as in CmdQuickCallback.
  CDualStreamControllerBase* self = static_cast<sDSStreamSlot*>(context)->owner;
  uint16_t status = kCIspCmdStatusFailed;
  // The order of the tests sets the priority. A missing transition wins over everything; then
  // comes the command's own status, even beside a failing code; only with no such status does
  // kDone mean success. Any other code leaves failed.
  if (code == vrm::CFSM::kNoTransition) {
    status = kCIspCmdStatusNotAccepted;
  } else if (self->current_.status != 0) {
    status = static_cast<uint16_t>(self->current_.status);
  } else if (code == vrm::CFSM::kDone) {
    status = kCIspCmdStatusDone;
  }
  self->current_.message->status = status;
  self->ReplyPost();
}

// Notifications from the streams' flows.

int CDualStreamControllerBase::SignalProcessor(vrm::Semaphore signal) {
  // The task passes on the semaphore that woke it, and the match gives the stream. A semaphore
  // that belongs to no slot returns -1.
  for (const sDSStreamSlot& slot : slots_) {
    if (slot.notificationSemaphore == signal) {
      vrm::vrmMsg message;
      // Does not wait: a signal whose message has already gone counts as handled.
      if (slot.notificationPipe->Pend(&message, 0) != 0) {
        return 0;
      }
      return NotificationProcessor(slot.index, message);
    }
  }
  return -1;
}

int CDualStreamControllerBase::NotificationProcessor(uint32_t stream, const vrm::vrmMsg& message) {
  // The first word of a message is its kind; the payload, if there is one, follows it.
  const auto* words = reinterpret_cast<const uint32_t*>(message.data);
  const uint32_t kind = words[0];
  // Both kinds go to the host as commands of their own. A frame timeout ends there and returns the
  // client's result.
  if (kind == kNotifyFrameDoneTimeout || kind == kNotifyFocusDriverFailed) {
    VRM_ERROR("%s: Notification (%d) sent back to the host.\n", Name(), kind);
    const uint32_t id = kind == kNotifyFrameDoneTimeout ? CISP_CMD_CH_FRAMEDONE_TIMEOUT
                                                        : CISP_CMD_CH_FOCUS_DRIVER_INIT_FAILED;
    const int sent = rpcClient_->ControllerNotification(id, stream);
    if (kind == kNotifyFrameDoneTimeout) {
      return sent;
    }
    // For a focus driver failure, bit 0 of the client's result decides: when it is set, or without
    // a product controller, the answer is 1. Otherwise the product controller processes the
    // acknowledgement itself.
    if ((sent & 1) != 0 || productController_ == nullptr) {
      return 1;
    }
    return productController_->NotificationAckProcess(stream, kNotifyFocusDriverFailed);
  }
  // Stays on this side: the payload goes to the product controller and nothing is sent to the
  // host. Unknown kinds end up here too and return 0.
  if (kind == kNotifyContextSwitch && productController_ != nullptr) {
    productController_->ContextSwitchNotificaiton(stream, words + 1);
  }
  return 0;
}

// The log.

void CDualStreamControllerBase::Info() const {
  CController::Info();
  InfoPrint("  Streams = %d\n", static_cast<int>(streamCount_));
  InfoPrint("  Controller = %p\n", static_cast<const void*>(productController_));
  InfoPrint("  Command log [Last issued first]:\n");
  if (logCount_ == 0) {
    InfoPrint("    No commands issued so far.\n");
  }
  // No more than the ring holds, and no more than was ever logged, so unused entries are not
  // printed.
  const uint32_t shown = std::min(logCount_, kLogSize);
  for (uint32_t k = 0; k < shown; ++k) {
    // Walks back from the newest command. After 20 commands it shows sequence numbers 19 down to
    // 4, taken from slots 3 down to 0 and then 15 down to 4.
    const uint32_t sequence = logCount_ - 1 - k;
    const sLogEntry& entry = log_[sequence % kLogSize];
    const char* name = CmdStringGet(entry.id);
    // The stream count marks commands without a stream, which are printed without a channel.
    if (entry.channel == streamCount_) {
      InfoPrint("    [%08d] ->        %#08x [%s]\n", sequence, entry.id, name ? name : "");
    } else {
      InfoPrint("    [%08d] -> [CH %u] %#08x [%s]\n", sequence,
                static_cast<unsigned>(entry.channel), entry.id, name ? name : "");
    }
  }
  if (productController_ != nullptr) {
    productController_->Info();
  }
}

}  // namespace irisk
