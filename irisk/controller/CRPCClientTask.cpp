// What the client's task does: the user requests from its input pipe, the internal commands, the
// flush timer's signal, and the memory-cache exchanges with their entries in the configurator.

#include <cstring>

#include "irisk/bases/CRPCClient.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

/// A message of the back channel, zeroed, with its id.
template <typename Message>
Message* MessageStart(uint8_t* block, uint16_t id) {
  // Every message is built at the start of the same block, so an exchange must be over, and its
  // answer read, before the next message is started. Only the message's own size is zeroed; bytes
  // beyond it may remain from a longer one.
  auto* message = reinterpret_cast<Message*>(block);
  std::memset(message, 0, sizeof *message);
  message->header.id = static_cast<eCIspCmdID>(id);
  return message;
}

constexpr uint32_t kMCacheColourStream = 1;
constexpr uint32_t kMCacheNoiseStream = 4;

/// The entry that a failed request or update leaves: no size, and the ids cleared.
CSystemConfigurator::sMCacheEntry MCacheFailedEntry(uint32_t stream) {
  // The count stays what the stream would normally have while the ids are zero: stream 1 gets
  // three zero ids, any other stream one.
  return {.size = 0,
          .count = static_cast<uint8_t>(stream == kMCacheColourStream ? 3 : 1),
          .values = {},
          .valid = false};
}

/// The entry of a stream that nobody holds.
CSystemConfigurator::sMCacheEntry MCacheDefaultEntry(uint32_t stream) {
  switch (stream) {
    case kMCacheColourStream:
      return {.size = 0, .count = 3, .values = {10, 11, 12}, .valid = false};
    case kMCacheNoiseStream:
      return {.size = 0, .count = 1, .values = {13}, .valid = false};
    default:
      return {.size = 0, .count = 1, .values = {4}, .valid = false};
  }
}

}  // namespace

// A user request: one call of a remote procedure.
void CRPCClient::DataProcessor(uint64_t input, uint64_t length, void* payload) {
  // Requests come in on pipe 0 only; data from the second input and payloads too short for a
  // request are ignored.
  if (input != 0 || length < sizeof(_sRPCUserRequestCmd)) {
    return;
  }
  _sRPCUserRequestCmd request;
  // The completion is given a pointer to this local copy, so it must not keep the pointer after it
  // returns.
  std::memcpy(&request, payload, sizeof request);
  UserRequestRun(request);
}

// Every request that gets here is ended, even when the client was disabled after it was queued:
// the result is then still kNotAnswered, the completion runs and a blocking caller is woken.
void CRPCClient::UserRequestRun(_sRPCUserRequestCmd& request) {
  uint32_t result = kNotAnswered;
  if (enable_ != 0) {
    auto* message = MessageStart<sCIspRpc>(rpcBlock_, CISP_CMD_BACK_CHANNEL_RPC);
    message->one = 1;
    message->procedure = request.procedure;
    // Buffers beyond kMaxBuffers are left out without a warning.
    message->bufferCount = std::min(request.bufferCount, sCIspRpc::kMaxBuffers);
    for (uint32_t k = 0; k < message->bufferCount; ++k) {
      const _sRPCUserRequestCmd::sBuffer& buffer = request.buffers[k];
      message->buffers[k] = {buffer.address, 0, buffer.length, buffer.word};
    }
    uint32_t room = sizeof *message;
    if (PostCmdSynchronous(message, sizeof *message, &room) == 0) {
      result = message->result;
    }
  }
  // A blocking caller that gave a completion learns the result through it before it wakes, so
  // that a failed or unanswered request is not taken for an answer.
  if (request.completion != nullptr) {
    // The completion runs on the client's task here, but on the caller's task when SendUserRequest
    // refuses the request. It must not make a blocking request itself, since this task would have
    // to serve it.
    request.completion(&request, result);
  }
  if (request.asynchronous == 0) {
    vrm::os::SemaphoreSignal(request.semaphore);
  }
}

// The length is not looked at, so arguments must always point to a full sCommandArguments. The
// first check relies on kCmdControllerNotification being the highest command.
int CRPCClient::CmdProcessor(uint64_t type, uint64_t /*length*/, uint64_t room, void* arguments) {
  if (type > kCmdControllerNotification) {
    return -1;
  }
  sCommandArguments command;
  std::memcpy(&command, arguments, sizeof command);
  // The two property commands are handled before the flag is tested, so they work with a flag of
  // 0.
  if (type == kCmdPropertySet) {
    return PropertySet(command.words[0], command.words[1]);
  }
  if (type == kCmdPropertyGet) {
    uint32_t value = 0;
    const int result = PropertyGet(command.words[0], &value);
    // The value goes back in the caller's own arguments, and only if there is room for all of
    // them. The result is returned either way.
    if (room >= sizeof command) {
      command.words[1] = value;
      std::memcpy(arguments, &command, sizeof command);
    }
    return result;
  }
  if (command.flag == 0) {
    return 0;
  }
  const uint32_t* words = command.words;
  switch (type) {
    case kCmdPowerControl:
      PowerControlSend(command.state & 1);
      break;
    case kCmdErrorNotification: {
      auto* message =
          MessageStart<sCIspErrorNotification>(rpcBlock_, CISP_CMD_CH_ERROR_NOTIFICATION);
      *message = {message->header, words[0], words[1], words[2]};
      uint32_t reply = sizeof *message;
      // Nobody waits for this result; a failed exchange shows only in the log and the counters of
      // PostCmdSynchronous.
      PostCmdSynchronous(message, sizeof *message, &reply);
      break;
    }
    case kCmdTracePagePost:
      // The page is the one that was current when SignalProcessor queued the command, which need
      // not be the current one by now.
      TracePageSend(words[0]);
      break;
    case kCmdMCacheRequest:
      MCacheRequestSend(words[0], words[1]);
      break;
    case kCmdMCacheUpdate:
      MCacheUpdateSend(words[0], words[1]);
      break;
    case kCmdMCacheRelease:
      MCacheReleaseSend(words[0]);
      break;
    case kCmdControllerNotification: {
      auto* message = MessageStart<sCIspNotification>(rpcBlock_, static_cast<uint16_t>(words[1]));
      message->stream = words[0];
      uint32_t reply = sizeof *message;
      PostCmdSynchronous(message, sizeof *message, &reply);
      break;
    }
    default:
      break;
  }
  return 0;
}

// Only bit 0 counts, so a value of 3 sends 1. The state is remembered only once the host has
// answered, so PropertyGet reports the last state that the host acknowledged.
void CRPCClient::PowerControlSend(uint32_t state) {
  auto* message = MessageStart<sCIspPowerControl>(rpcBlock_, CISP_CMD_CH_POWER_CONTROL);
  message->flags = state & 1;
  uint32_t reply = sizeof *message;
  if (PostCmdSynchronous(message, sizeof *message, &reply) == 0) {
    powerState_ = static_cast<int32_t>(state & 1);
  }
}

int CRPCClient::PropertySet(uint32_t property, uint32_t value) {
  switch (property) {
    case kPropertyPowerControl:
      // Returns 0 even if the host did not answer; reading the property back shows whether the
      // state was taken.
      PowerControlSend(value);
      return 0;
    case kPropertyTraceMask:
      traceMask_ = value;
      return 0;
    case kPropertyFlushPeriod:
      // A period above the limit is ignored and the old one kept, still with a result of 0.
      if (value <= kMaxFlushPeriod) {
        flushPeriod_ = value;
      }
      return 0;
    default:
      return -1;
  }
}

// A read leaves every setting as it is.
int CRPCClient::PropertyGet(uint32_t property, uint32_t* value) {
  switch (property) {
    case kPropertyPowerControl:
      *value = static_cast<uint32_t>(powerState_);
      return 0;
    case kPropertyTraceMask:
      *value = static_cast<uint32_t>(traceMask_);
      return 0;
    case kPropertyFlushPeriod:
      *value = flushPeriod_;
      return 0;
    default:
      return -1;
  }
}

int CRPCClient::SignalProcessor(vrm::Semaphore signal) {
  if (signal == flushSemaphore_) {
    // Queued without waiting, because this task is the one that empties the pipe: waiting here for
    // room would never end. With a full pipe this flush is given up and logged.
    if (CommandPost(kCmdTracePagePost, {.flag = 1, .words = {currentPage_}}, vrm::kNoWait) != 0) {
      VRM_WARNING("%s: KTrace lost", Name());
    }
  } else if (signal == channelSemaphore_) {
    // The signal may also be left over from an exchange that found its answer on the ring before
    // it had to wait; the ring is then empty and nothing is dropped.
    StraysDrop();
  }
  return 0;
}

// Memory-cache streams. The configurator's entry follows what the host granted.

// Logs a grant below `size`. A grant of nothing fails the exchange, and the stream's entry is
// cleared.
bool CRPCClient::MCacheFailed(uint32_t stream, uint32_t granted, uint32_t size, bool update) {
  if (granted >= size) {
    return false;
  }
  if (granted != 0) {
    if (update) {
      VRM_WARNING("%s MCache Driver returned size 0x%x less than updated size 0x%x\n", Name(),
                  granted, size);
    } else {
      VRM_WARNING("%s MCache Driver returned size 0x%x less than requested size 0x%x\n", Name(),
                  granted, size);
    }
    return false;
  }
  if (update) {
    VRM_ERROR("%s MCache Driver returned size ZERO, MCacheUpdate failed!\n", Name());
  } else {
    VRM_ERROR("%s MCache Driver returned size ZERO, MCacheRequest failed!\n", Name());
  }
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    vrm::CScopedLock lock(tableLock_);
    configurator->MCacheEntrySet(stream, MCacheFailedEntry(stream));
  }
  return true;
}

void CRPCClient::MCacheRequestSend(uint32_t stream, uint32_t size) {
  auto* message = MessageStart<sCIspMCacheRequest>(rpcBlock_, CISP_CMD_MCACHE_REQUEST);
  message->stream = stream;
  message->size = size;
  uint32_t reply = sizeof *message;
  const bool sent = PostCmdSynchronous(message, sizeof *message, &reply) == 0;
  // An exchange that failed counts as a grant of nothing, so both cases end in MCacheFailed.
  const uint32_t granted = sent ? message->granted : 0;
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (MCacheFailed(stream, granted, size, false) || configurator == nullptr) {
    return;
  }
  // Taken only after the exchange, so that nobody waits for the table while the host is being
  // waited for.
  vrm::CScopedLock lock(tableLock_);
  uint8_t count = message->valueCount;
  // The count comes from the host and bounds the loop below, which indexes the arrays of both the
  // message and the entry.
  if (count > sCIspMCacheRequest::kMaxValues) {
    VRM_WARNING("%s MCache Driver returned %u values; the first %u kept\n", Name(), count,
                sCIspMCacheRequest::kMaxValues);
    count = sCIspMCacheRequest::kMaxValues;
  }
  CSystemConfigurator::sMCacheEntry entry{
      .size = granted, .count = count, .values = {}, .valid = true};
  for (uint32_t n = 0; n < count; ++n) {
    entry.values[n] = static_cast<uint8_t>(message->values[n]);
  }
  configurator->MCacheEntrySet(stream, entry);
}

void CRPCClient::MCacheUpdateSend(uint32_t stream, uint32_t size) {
  auto* message = MessageStart<sCIspMCacheUpdate>(rpcBlock_, CISP_CMD_MCACHE_UPDATE);
  message->stream = stream;
  message->size = size;
  uint32_t reply = sizeof *message;
  const bool sent = PostCmdSynchronous(message, sizeof *message, &reply) == 0;
  const uint32_t granted = sent ? message->granted : 0;
  CSystemConfigurator* configurator = CSystemConfigurator::instance;
  if (MCacheFailed(stream, granted, size, true) || configurator == nullptr) {
    return;
  }
  vrm::CScopedLock lock(tableLock_);
  // Read, changed and written back under one lock. The update's answer is used only for its size,
  // so the ids and their count stay as they were; an entry that already has the granted size is
  // not written.
  CSystemConfigurator::sMCacheEntry entry = configurator->MCacheEntryGet(stream);
  if (entry.size != granted) {
    entry.size = granted;
    entry.valid = true;
    configurator->MCacheEntrySet(stream, entry);
  }
}

void CRPCClient::MCacheReleaseSend(uint32_t stream) {
  auto* message = MessageStart<sCIspMCacheRelease>(rpcBlock_, CISP_CMD_MCACHE_RELEASE);
  message->stream = stream;
  uint32_t reply = sizeof *message;
  // The outcome is not looked at: the entry returns to its default whether or not the host
  // answered.
  PostCmdSynchronous(message, sizeof *message, &reply);
  if (CSystemConfigurator* configurator = CSystemConfigurator::instance) {
    vrm::CScopedLock lock(tableLock_);
    configurator->MCacheEntrySet(stream, MCacheDefaultEntry(stream));
  }
}

}  // namespace irisk
