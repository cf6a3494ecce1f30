// The operation dispatcher of every service, and what the base does for each operation.
//
// The internal operations (256 to 289, but 279) carry firmware pointers: their input is one of the
// argument records of KalpService.h, and no host request reaches them.

#include "lumo/kalp/KalpService.h"

#include <cstring>
#include <new>

#include "lumo/kalp/adapter.h"
#include "lumo/kalp/endpoint.h"
#include "lumo/kalp/kalp.h"
#include "lumo/kalp/log.h"
#include "lumo/kalp/ping_pong.h"

namespace lumo {
namespace {

template <typename T>
const T* ArgumentsOf(Bytes in) {
  return in.size() == sizeof(T) ? reinterpret_cast<const T*>(in.data()) : nullptr;
}

void AlreadyCompleted(void*, KalpOpRecord&, KalpStatus, Pieces) {
  Kalp_assert_fail_msg(__FILE_NAME__, __LINE__, "command already completed");
}

/// The output of a generic operation: the caller's, or room for what fits in a response record.
class Output {
 public:
  explicit Output(Reply* caller) : reply_(caller != nullptr ? *caller : scratch_) {
    if (caller == nullptr) {
      scratch_ = Reply(bytes_, sizeof bytes_);
    }
    reply_.clear();
  }
  Reply& reply() { return reply_; }

 private:
  uint8_t bytes_[kInlineResponseRoom];
  Reply scratch_;
  Reply& reply_;
};

}  // namespace

void KalpOpRecord::complete(KalpStatus status, Pieces answer) {
  if (output != nullptr) {
    if (status != KALP_ST_OK) {
      output->clear();
    } else if (!answer.empty() && answer[0].data() == output->data()) {
      output->resize(Kalp_iov_total_length(answer));
    } else {
      output->clear();
      for (const Bytes& piece : answer) {
        output->appendSome(piece);
      }
    }
  }
  // The record may belong to a caller who returns as soon as it is told.
  const Completion done = completion;
  void* const doneContext = context;
  completion = AlreadyCompleted;
  context = nullptr;
  if (done != nullptr) {
    done(doneContext, *this, status, answer);
  }
}

KalpStatus KalpService::init(RunLoop& loop) {
  for (KalpComponent* component : components_) {
    if (const KalpStatus status = component->init(loop); status != KALP_ST_OK) {
      return status;
    }
  }
  return KALP_ST_OK;
}

KalpStatus KalpService::getProperty(uint32_t id, Reply& out, KalpClient client) {
  KalpStatus status = KALP_ST_UNSUPPORTED;
  if (id == kPropertyServiceWord && entry_ != nullptr) {
    status = out.put(entry_->serviceWord, KALP_ST_NO_MEMORY);
  }
  if (components_.empty()) {
    return status;
  }
  return components_.ask(
      [&](KalpComponent& component) { return component.getProperty(id, out, client); });
}

KalpStatus KalpService::setProperty(uint32_t id, Bytes value, KalpClient client) {
  return components_.ask(
      [&](KalpComponent& component) { return component.setProperty(id, value, client); });
}

KalpStatus KalpService::getPropertyByName(const char* name, Reply& out, KalpClient client) {
  return components_.ask(
      [&](KalpComponent& component) { return component.getPropertyByName(name, out, client); });
}

KalpStatus KalpService::setPropertyByName(const char* name, Bytes value, KalpClient client) {
  return components_.ask(
      [&](KalpComponent& component) { return component.setPropertyByName(name, value, client); });
}

KalpStatus KalpService::processCommand(uint32_t op, Bytes in, Reply& out) {
  return components_.ask([&](KalpComponent& component) { return component.command(op, in, out); });
}

void KalpService::asyncA(KalpOpRecord& record) {
  Output output(record.output);
  const KalpStatus status = requestA(record.input, output.reply());
  const Bytes answer = output.reply().bytes();
  record.complete(status, {&answer, 1});
}

void KalpService::asyncB(KalpOpRecord& record) {
  Output output(record.output);
  const KalpStatus status = requestB(record.input, output.reply());
  const Bytes answer = output.reply().bytes();
  record.complete(status, {&answer, 1});
}

void KalpService::broadcast(const KalpBroadcast& event, KalpClient sender) {
  if (event.kind == KalpBroadcast::kHook) {
    broadcastHook(event.code, event.data, sender);
  }
}

void KalpService::announce() {
  if (endpoint_ == nullptr || endpoint_->routeKind() != 0) {
    return;
  }
  struct PACKED {
    RecordHeader header;
    Announcement body;
  } record{};
  Kalp_record_header_init(record.header, kRecordAnnounce, sizeof record.body);
  std::strncpy(record.body.name, entry_->name, sizeof record.body.name - 1);
  record.body.instance = entry_->instance;
  record.body.flags = entry_->flags;
  const Bytes piece = Bytes::Of(record);
  sendToHost(kHostChannelWord, 0, {&piece, 1});
}

bool KalpService::sendToHost(uint32_t wakeCode, uint32_t flags, Pieces record) {
  return endpoint_ != nullptr && endpoint_->listener().sendReport(entry_, wakeCode, flags, record);
}

void KalpService::endpointNotificationCallback(Endpoint& endpoint, EndpointNotice type,
                                               uint32_t value) {
  switch (type) {
    case EndpointNotice::kAttach:
      if (endpoint_ != nullptr) {
        Kalp_assert_fail(__FILE_NAME__, __LINE__, reinterpret_cast<uintptr_t>(&endpoint));
      }
      endpoint_ = &endpoint;
      break;
    case EndpointNotice::kConnect:
      if (&endpoint == endpoint_) {
        Kalp_endpoint_forwarder_register(entry_, endpoint);
      }
      break;
    case EndpointNotice::kState:
      if (value <= 1) {
        endpointState(endpoint, value == 1);
      }
      break;
  }
}

KalpClient KalpService::clientForBuffer(uint64_t id, KalpClient caller) const {
  if (id == 0) {
    return caller;
  }
  // The buffer speaks for whoever named it: a host request stays one.
  KalpBufferNode* node = findBuffer(id);
  return caller.isHost() ? KalpClient::Host(node) : KalpClient(node);
}

KalpStatus KalpService::readNamedProperty(Bytes in, Reply& out, KalpClient client) {
  KALP_CHECK(in.holds<uint64_t>(), KALP_ST_BAD_ARGUMENT);
  char name[kMaxPropertyName + 1] = {};
  in.from(sizeof(uint64_t)).copyTo(name, kMaxPropertyName);
  return getPropertyByName(name, out, clientForBuffer(in.as<uint64_t>(), client));
}

KalpStatus KalpService::writeNamedProperty(Bytes in, KalpClient client) {
  KALP_CHECK(in.holds<NamedPropertyWrite>(), KALP_ST_BAD_ARGUMENT);
  const auto head = in.as<NamedPropertyWrite>();
  const Bytes rest = in.from(sizeof head);
  KALP_CHECK(head.nameLength <= rest.size(), KALP_ST_BAD_ARGUMENT);
  char name[kMaxPropertyName + 1] = {};
  rest.first(head.nameLength).copyTo(name, kMaxPropertyName);
  return setPropertyByName(name, rest.from(head.nameLength),
                           clientForBuffer(head.bufferId, client));
}

KalpStatus KalpService::runInternalOperation(uint32_t op, Bytes in, Reply&, KalpClient) {
  switch (op) {
    case KALP_OP_SEND_TO_HOST: {
      const Pieces* pieces = ArgumentsOf<Pieces>(in);
      KALP_CHECK(pieces != nullptr, KALP_ST_BAD_ARGUMENT);
      if (endpoint_ != nullptr) {
        endpoint_->listener().sendReport(entry_, kHostChannelWord, 0, *pieces);
      }
      return KALP_ST_OK;
    }
    case KALP_OP_ENDPOINT_ATTACH:
    case KALP_OP_ENDPOINT_STATE:
    case KALP_OP_ENDPOINT_CONNECT: {
      const auto* arguments = ArgumentsOf<EndpointArguments>(in);
      KALP_CHECK(arguments != nullptr && arguments->endpoint != nullptr, KALP_ST_BAD_ARGUMENT);
      const EndpointNotice type = op == KALP_OP_ENDPOINT_ATTACH  ? EndpointNotice::kAttach
                                  : op == KALP_OP_ENDPOINT_STATE ? EndpointNotice::kState
                                                                 : EndpointNotice::kConnect;
      endpointNotificationCallback(*arguments->endpoint, type, arguments->value);
      return KALP_ST_OK;
    }
    default:
      return KALP_ST_UNSUPPORTED;
  }
}

KalpStatus KalpService::runOperation(uint32_t op, Bytes in, Reply& out, KalpClient client) {
  switch (op) {
    case KALP_OP_SET_PROPERTY:
      KALP_CHECK(in.size() >= sizeof(uint32_t) + 1, KALP_ST_BAD_ARGUMENT);
      return setProperty(in.as<uint32_t>(), in.from(sizeof(uint32_t)), client);
    case KALP_OP_GET_PROPERTY:
      KALP_CHECK(in.size() == sizeof(uint32_t), KALP_ST_BAD_ARGUMENT);
      return getProperty(in.as<uint32_t>(), out, client);
    case KALP_OP_SET_PROPERTY_BY_NAME:
      return writeNamedProperty(in, client);
    case KALP_OP_GET_PROPERTY_BY_NAME:
      return readNamedProperty(in, out, client);
    case KALP_OP_GET_INFO:
      return getInfo(out);
    default:
      if (IsInternalOperation(op) && op != KALP_OP_PEER_REPORT && op != KALP_OP_PEER_RESPONSE) {
        if (client.isHost()) {
          return KALP_ST_UNSUPPORTED;
        }
        return runInternalOperation(op, in, out, client);
      }
      return processCommand(op, in, out);
  }
}

KalpStatus KalpService::runBootPass(uint32_t op, const BootArguments& arguments) {
  switch (op) {
    case KALP_OP_INIT:
      entry_ = arguments.entry;
      return init(*arguments.loop);
    case KALP_OP_PROBE: {
      uint32_t ignored = 0;
      return probe(*arguments.loop,
                   arguments.probeScore != nullptr ? *arguments.probeScore : ignored);
    }
    case KALP_OP_START:
      return start(*arguments.loop);
    case KALP_OP_SYSTEM_READY:
      systemReady(*arguments.loop);
      return KALP_ST_OK;
    default:
      announce();
      return KALP_ST_OK;
  }
}

void KalpService::dispatch(KalpOpRecord& record, KalpClient client) {
  const uint32_t op = record.op;
  const Bytes in = record.input;
  const bool internal = IsInternalOperation(op) && !client.isHost();
  switch (op) {
    case KALP_OP_INIT:
    case KALP_OP_PROBE:
    case KALP_OP_START:
    case KALP_OP_SYSTEM_READY:
    case KALP_OP_ANNOUNCE:
      if (internal) {
        const auto* arguments = ArgumentsOf<BootArguments>(in);
        KALP_ASSERT(arguments != nullptr && arguments->loop != nullptr);
        const KalpStatus status = runBootPass(op, *arguments);
        record.complete(op == KALP_OP_SYSTEM_READY ? KALP_ST_OK : status);
        return;
      }
      break;
    case KALP_OP_BROADCAST:
      if (internal) {
        const auto* event = ArgumentsOf<KalpBroadcast>(in);
        if (event != nullptr) {
          broadcast(*event, client);
        }
        record.complete(KALP_ST_OK);
        return;
      }
      break;
    case KALP_OP_STREAM_BUFFER:
    case KALP_OP_STREAM_CALLBACK:
      if (internal) {
        const auto* arguments = ArgumentsOf<StreamArguments>(in);
        record.complete(
            arguments == nullptr
                ? KALP_ST_BAD_ARGUMENT
                : stream(arguments->argument, arguments->buffer, client,
                         op == KALP_OP_STREAM_CALLBACK ? arguments->completion : nullptr));
        return;
      }
      break;
    case KALP_OP_ASYNC_A:
      asyncA(record);
      return;
    case KALP_OP_ASYNC_B:
      asyncB(record);
      return;
    case KALP_OP_SET_VALUE:
      record.complete(in.holds<uint32_t>() ? valueHandler(in.as<uint32_t>())
                                           : KALP_FAILURE(KALP_ST_BAD_ARGUMENT));
      return;
    case KALP_OP_BUFFER_ATTACH:
      record.complete(in.size() == sizeof(BufferAttachment)
                          ? attachBuffer(in.as<BufferAttachment>())
                          : KALP_FAILURE(KALP_ST_BAD_ARGUMENT));
      return;
    case KALP_OP_BUFFER_DETACH:
      if (!in.holds<uint64_t>()) {
        record.complete(KALP_FAILURE(KALP_ST_BAD_ARGUMENT));
        return;
      }
      detachBuffer(in.as<uint64_t>());
      record.complete(KALP_ST_OK);
      return;
    default:
      break;
  }

  Output output(record.output);
  Reply& out = output.reply();
  const KalpStatus status = runOperation(op, in, out, client);
  const bool answers = op != KALP_OP_SET_PROPERTY && op != KALP_OP_SET_PROPERTY_BY_NAME;
  if (status != KALP_ST_OK || !answers) {
    out.clear();
  }
  const Bytes answer = out.bytes();
  record.complete(status, {&answer, answer.empty() ? 0u : 1u});
}

KalpBufferNode* KalpService::findBuffer(uint64_t id) const {
  for (KalpBufferNode* node : buffers_) {
    if (node->id == id) {
      return node;
    }
  }
  return nullptr;
}

KalpStatus KalpService::attachBuffer(const BufferAttachment& request) {
  auto* node = new (std::nothrow) KalpBufferNode{{}, request.id, request.kind, nullptr, entry_};
  KALP_CHECK(node != nullptr, KALP_ST_NO_MEMORY);
  if (request.kind == kBufferKindPingPong) {
    node->buffer = PingPongBuffer_create(request.address, request.size, request.payloadSize);
    if (node->buffer == nullptr) {
      delete node;
      return KALP_FAILURE(KALP_ST_NO_MEMORY);
    }
  }
  const KalpStatus status = bufferAttached(*node);
  if (status != KALP_ST_OK) {
    KALP_FAILURE(status);
    PingPongBuffer_destroy(node->buffer);
    delete node;
    return status;
  }
  buffers_.append(node);
  return KALP_ST_OK;
}

void KalpService::detachBuffer(uint64_t id) {
  KalpBufferNode* node = findBuffer(id);
  if (node == nullptr) {
    KALP_FAILURE(KALP_ST_NOT_FOUND);
    return;
  }
  bufferDetached(*node);
  buffers_.remove(node);
  PingPongBuffer_destroy(node->buffer);
  delete node;
}

}  // namespace lumo
