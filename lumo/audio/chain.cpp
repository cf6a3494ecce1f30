#include "lumo/audio/chain.h"

#include <cstdlib>
#include <cstring>

namespace lumo {

using namespace AudioNodeStates;
namespace C = ChainProperties;

namespace {

// Trace events of a request: taken, and finished.
constexpr uint32_t kTraceRequest = 22;
constexpr uint32_t kTraceRequestDone = 23;

}  // namespace

OrvakLumoAudioChain::OrvakLumoAudioChain(uint32_t identifier, OrvakLumoAudioPropertyTable& table,
                                         const NodeVector& nodes)
    : OrvakLumoAudioNodeBase(identifier, kClassCode, table, true), nodes_(nodes) {
  table.defineValue(C::kChainState, kReady);
  table.defineValue(C::kChainTarget, kReady);
  table.defineData(C::kClientPowerRequest, &request_, sizeof request_);
}

KalpStatus OrvakLumoAudioChain::init(AudioProvider* provider, RunLoop* runLoop) {
  for (OrvakLumoAudioNodeBase* base : nodes_) {
    if (const KalpStatus status =
            static_cast<OrvakLumoAudioNode*>(base)->registerClientManager(getIdentifier());
        status != KALP_ST_OK) {
      AUDIO_LOG("exp \"%s\" fail, %s(), ln %d, stat %#x",
                "node->registerClientManager(mPropertyTable[NodeProperties::kIdentifier].value)",
                __func__, __LINE__, static_cast<unsigned>(status));
      return status;
    }
  }
  return OrvakLumoAudioNodeBase::init(provider, runLoop);
}

KalpStatus OrvakLumoAudioChain::getProperty(uint32_t id, void* out, size_t& size) {
  if (id == C::kNodes) {
    GraphLockGuard guard(lock());
    if (const KalpStatus status = nodes_.toSelector32Vec(out, size); status != KALP_ST_OK) {
      AUDIO_LOG("exp \"%s\" fail, stat %#x", "mNodes.toSelector32Vec(outPropertyData, sz)",
                static_cast<unsigned>(status));
      return status;
    }
    return KALP_ST_OK;
  }
  return OrvakLumoAudioNodeBase::getProperty(id, out, size);
}

KalpStatus OrvakLumoAudioChain::setProperty(uint32_t id, const void* data, size_t size) {
  const KalpStatus status = OrvakLumoAudioNodeBase::setProperty(id, data, size);
  drain();
  return status;
}

void OrvakLumoAudioChain::ioCompletion(uint32_t, KalpStatus) { drain(); }

KalpStatus OrvakLumoAudioChain::_setProperty(uint32_t id, const void* data, size_t size) {
  if (id != C::kClientPowerRequest) {
    if (const KalpStatus status = OrvakLumoAudioNodeBase::_setProperty(id, data, size);
        status != KALP_ST_OK) {
      AUDIO_LOG("exp \"%s\" fail, stat %#x",
                "super::_setProperty(inProperty, inPropertyData, inPropertyDataSize)",
                static_cast<unsigned>(status));
      return status;
    }
    return KALP_ST_OK;
  }
  // The request is read whole, so a short one is refused along with a long one.
  AUDIO_CHECK(size == sizeof(ClientPowerRequest), KALP_ST_BAD_ARGUMENT);
  ClientPowerRequest request;
  std::memcpy(&request, data, sizeof request);
  const KalpStatus status = _processStateChangeRequest(request);
  if (status != KALP_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, stat %#x",
              "_processStateChangeRequest(ClientPowerRequestInst::FromPropertyData("
              "inPropertyData, inPropertyDataSize, ret))",
              static_cast<unsigned>(status));
  }
  // A request without a completion function has no other way to learn its outcome.
  return request.completion == 0 ? status : KALP_ST_OK;
}

KalpStatus OrvakLumoAudioChain::_processStateChangeRequest(const ClientPowerRequest& request) {
  const uint32_t entryState = chainState();
  Audio_trace(kTraceRequest, getIdentifier(), request.client, entryState, request.requestedState);
  KalpStatus status = KALP_ST_OK;
  uint32_t shownTarget = request.requestedState;
  PropertyDescriptor* stored = properties().lookup(C::kClientPowerRequest);
  if (stored == nullptr ||
      stored->SetPropertyData(&request, sizeof request) != PropertyDescriptor::kOk) {
    status = KALP_ST_BAD_ARGUMENT;
    shownTarget = value(C::kChainTarget);
  } else if (chainState() != value(C::kChainTarget)) {
    AUDIO_LOG("Chain cannot perform power change when busy");
    status = KALP_ST_BUSY;
    shownTarget = value(C::kChainTarget);
  } else if (!IsClientState(request.requestedState)) {
    status = KALP_ST_BAD_ARGUMENT;
  } else {
    while (status == KALP_ST_OK && chainState() != request.requestedState) {
      status = _processSingleStepStateChange(NextToward(chainState(), request.requestedState));
    }
  }
  if (status != KALP_ST_OK) {
    AUDIO_LOG("Client req to change state '%s'->'%s' failed with 0x%x, cur req state '%s'",
              FourCcPrint(entryState).text, FourCcPrint(request.requestedState).text,
              static_cast<unsigned>(status), FourCcPrint(shownTarget).text);
  }
  if (request_.chain != 0) {
    enqueue(request_, status);
    request_ = {};
  }
  return status;
}

KalpStatus OrvakLumoAudioChain::checkNodesReady(uint32_t step) {
  for (OrvakLumoAudioNodeBase* base : nodes_) {
    bool up = false;
    AUDIO_TRY(static_cast<OrvakLumoAudioNode*>(base)->checkIfReadyForStateChange(getIdentifier(),
                                                                                 step, up));
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioChain::_processSingleStepStateChange(uint32_t step) {
  AUDIO_CHECK_TEXT(abs(Ordinal(chainState()) - Ordinal(step)) <= 1,
                   "abs(curSt.ord() - reqSt.ord()) <= 1", KALP_ST_REFUSED);
  AUDIO_TRY(checkNodesReady(step));
  const uint32_t from = chainState();
  setValue(C::kChainTarget, step);
  bool pending = false;
  const KalpStatus status = _performStateChange(step, pending);
  if (status != KALP_ST_OK) {
    // A failed step does not leave the chain in progress: its target goes back to its state.
    setValue(C::kChainTarget, from);
  }
  return status;
}

void OrvakLumoAudioChain::stepBack(uint32_t failed, uint32_t state) {
  for (uint32_t i = failed; i-- > 0;) {
    bool pending = false;
    if (const KalpStatus status = node(i)->requestStateChange(getIdentifier(), state, pending);
        status != KALP_ST_OK) {
      AUDIO_LOG("node '%s' could not step back to '%s', status 0x%x",
                FourCcPrint(node(i)->getIdentifier()).text, FourCcPrint(state).text,
                static_cast<unsigned>(status));
    }
  }
}

KalpStatus OrvakLumoAudioChain::_performStateChange(uint32_t state, bool& pending) {
  pending = false;
  for (uint32_t i = 0; i < nodes_.count(); ++i) {
    bool nodePending = false;
    const KalpStatus status = node(i)->requestStateChange(getIdentifier(), state, nodePending);
    if (status != KALP_ST_OK) {
      AUDIO_LOG("exp \"%s\" fail, stat %#x",
                "node->requestStateChange(mPropertyTable[NodeProperties::kIdentifier].value, "
                "inNewState, fPending)",
                static_cast<unsigned>(status));
      stepBack(i, chainState());
      return status;
    }
    pending = pending || nodePending;
  }
  if (!pending) {
    AUDIO_TRY_TEXT(_performStateChangeComplete(state), "_performStateChangeComplete(inNewState)");
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioChain::_performStateChangeComplete(uint32_t state) {
  setValue(C::kChainState, state);
  return KALP_ST_OK;
}

// -- The event queue ----------------------------------------------------------------------------

void OrvakLumoAudioChain::enqueue(const ClientPowerRequest& request, KalpStatus status) {
  GraphLockGuard guard(queueLock_);
  Event& slot = events_[writeIndex_];
  if (slot.kind != 0 && writeIndex_ == readIndex_) {
    return;  // full: the completion is dropped
  }
  slot = {kEventRequestDone, request, status};
  writeIndex_ = (writeIndex_ + 1) % kEvents;
}

void OrvakLumoAudioChain::drain() {
  for (;;) {
    Event event;
    {
      GraphLockGuard guard(queueLock_);
      if (events_[readIndex_].kind == 0) {
        return;
      }
      event = events_[readIndex_];
      events_[readIndex_].kind = 0;
      readIndex_ = (readIndex_ + 1) % kEvents;
    }
    Audio_trace(kTraceRequestDone, getIdentifier(), event.request.client, 0, event.status);
    if (event.request.completion != 0) {
      reinterpret_cast<ClientPowerCompletion>(event.request.completion)(event.status,
                                                                        &event.request);
    }
  }
}

// -- Power and I/O of every node ----------------------------------------------------------------

bool OrvakLumoAudioChain::allNodesPowered() {
  for (OrvakLumoAudioNodeBase* base : nodes_) {
    if (!static_cast<OrvakLumoAudioNode*>(base)->isPowered()) {
      return false;
    }
  }
  return true;
}

bool OrvakLumoAudioChain::allNodesSettled(bool enable) {
  for (OrvakLumoAudioNodeBase* base : nodes_) {
    auto* n = static_cast<OrvakLumoAudioNode*>(base);
    if (!(enable ? n->powerEnableSettled() : n->powerDisableSettled())) {
      return false;
    }
  }
  return true;
}

KalpStatus OrvakLumoAudioChain::forceReset() {
  for (OrvakLumoAudioNodeBase* base : nodes_) {
    static_cast<OrvakLumoAudioNode*>(base)->forceReset();
  }
  return KALP_ST_OK;
}

void OrvakLumoAudioChain::setNodeWords(uint32_t word) {
  for (OrvakLumoAudioNodeBase* base : nodes_) {
    static_cast<OrvakLumoAudioNode*>(base)->setWord(word);
  }
}

KalpStatus OrvakLumoAudioChain::enableNodes(bool enable) {
  const uint8_t flag = enable ? 1 : 0;
  for (OrvakLumoAudioNodeBase* base : nodes_) {
    AUDIO_TRY(base->setProperty(AudioNodeProperties::kEnable, &flag, sizeof flag));
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioChain::_powerEnable(bool enable, bool& pending) {
  pending = false;
  for (OrvakLumoAudioNodeBase* base : nodes_) {
    auto* n = static_cast<OrvakLumoAudioNode*>(base);
    bool nodePending = false;
    if (enable) {
      AUDIO_TRY_TEXT(n->powerEnable(nodePending), "node->powerEnable(pending)");
    } else {
      AUDIO_TRY_TEXT(n->powerDisable(nodePending), "node->powerDisable(pending)");
    }
    pending = pending || nodePending;
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioChain::_ioEnable(bool enable, bool& pending) {
  pending = false;
  for (OrvakLumoAudioNodeBase* base : nodes_) {
    auto* n = static_cast<OrvakLumoAudioNode*>(base);
    bool nodePending = false;
    if (enable) {
      AUDIO_TRY_TEXT(n->startIO(nodePending), "node->startIO(pending)");
    } else {
      AUDIO_TRY_TEXT(n->stopIO(nodePending), "node->stopIO(pending)");
    }
    pending = pending || nodePending;
  }
  return KALP_ST_OK;
}

}  // namespace lumo
