// The audio node's state machine: the chains' requests, overrides, and the power and I/O path
// where the hooks run.

#include <cstdlib>

#include "lumo/audio/audio_node.h"
#include "lumo/audio/chain.h"

namespace lumo {

using namespace AudioNodeStates;
namespace P = AudioNodeProperties;

namespace {

constexpr uint32_t kNullOverrider = base::FourCc("null");
constexpr uint32_t kTraceTransitionFailed = 11;

int Distance(uint32_t a, uint32_t b) { return std::abs(Ordinal(a) - Ordinal(b)); }

}  // namespace

// -- The chains' requests -----------------------------------------------------------------------

KalpStatus OrvakLumoAudioNode::registerClientManager(uint32_t id) {
  GraphLockGuard guard(lock());
  return clientInfo_.RegisterClientManager(id);
}

bool OrvakLumoAudioNode::requestOf(uint32_t client, uint32_t& requested) const {
  OrvakLumoAudioClientInfo::Entry entry{};
  if (clientInfo_.findClientInfoByIdentifier(client, entry) != KALP_ST_OK) {
    return false;
  }
  requested = entry.requestedState;
  return true;
}

KalpStatus OrvakLumoAudioNode::refuseStep(uint32_t client, uint32_t requested, KalpStatus status,
                                          uint32_t clientState) {
  AUDIO_LOG(
      "AudioNode<%s>::_checkIfReadyForStateChange('%s', '%s') failed 0x%x, cs '%s' client cs "
      "'%s'",
      FourCcPrint(getIdentifier()).text, FourCcPrint(client).text, FourCcPrint(requested).text,
      static_cast<unsigned>(status), FourCcPrint(state()).text, FourCcPrint(clientState).text);
  return status;
}

KalpStatus OrvakLumoAudioNode::checkIfReadyForStateChange(uint32_t client, uint32_t requested,
                                                          bool& steppingUp) {
  GraphLockGuard guard(lock());
  return _checkIfReadyForStateChange(client, requested, steppingUp);
}

KalpStatus OrvakLumoAudioNode::_checkIfReadyForStateChange(uint32_t client, uint32_t requested,
                                                           bool& steppingUp) {
  if (!IsClientState(requested)) {
    return refuseStep(client, requested, KALP_ST_BAD_ARGUMENT, kStateUndefined);
  }
  OrvakLumoAudioClientInfo::Entry entry{};
  if (const KalpStatus status = clientInfo_.findClientInfoByIdentifier(client, entry);
      status != KALP_ST_OK) {
    return refuseStep(client, requested, status, kStateUndefined);
  }
  if (entry.registered == 0) {
    return refuseStep(client, requested, KALP_ST_BAD_STATE, entry.requestedState);
  }
  if (Distance(entry.requestedState, requested) > 1) {
    return refuseStep(client, requested, KALP_ST_REFUSED, entry.requestedState);
  }
  steppingUp = Ordinal(requested) > Ordinal(entry.requestedState);
  if (value(P::kStateOverride) != 0) {
    return KALP_ST_OK;
  }
  if (!changeInProgress()) {
    if (Ordinal(requested) > Ordinal(state()) + 1) {
      return refuseStep(client, requested, KALP_ST_REFUSED, entry.requestedState);
    }
  } else if (Ordinal(requested) > Ordinal(requestedState())) {
    return refuseStep(client, requested, KALP_ST_BUSY, entry.requestedState);
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNode::requestStateChange(uint32_t client, uint32_t requested,
                                                  bool& pending) {
  GraphLockGuard guard(lock());
  return _requestStateChange(client, requested, pending);
}

KalpStatus OrvakLumoAudioNode::_requestStateChange(uint32_t client, uint32_t requested,
                                                   bool& pending) {
  pending = false;
  uint32_t previous = kReady;
  const bool known = requestOf(client, previous);
  if (const KalpStatus status = clientInfo_.UpdateRequestedState(client, requested);
      status != KALP_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, %s(), ln %d, stat %#x",
              "mClientInfo.UpdateRequestedState(inClient, inNewState)", __func__, __LINE__,
              static_cast<unsigned>(status));
  }
  const uint32_t wanted = clientInfo_.GetMaxRequestedState();
  AUDIO_CHECK_TEXT(false == changeInProgress() || requestedState() == wanted,
                   "false == _stateChangePending() || "
                   "mPropertyTable[AudioNodeProperties::kRequestedState].value == newSt",
                   KALP_ST_ERROR);
  if (value(P::kStateOverride) != 0 || wanted == requestedState()) {
    return KALP_ST_OK;
  }
  StateChange type{};
  const bool up = Ordinal(state()) < Ordinal(wanted);
  if (!ChangeFor(wanted, up, type)) {
    return KALP_ST_BAD_STATE;
  }
  setRequestedState(wanted);
  const KalpStatus status = _performStateChange(type, pending);
  if (status != KALP_ST_OK) {
    // A step that failed is not left in progress: the node stays where it was and the chain's
    // request is what it was before, so the next request finds the node free.
    setRequestedState(state());
    if (known) {
      clientInfo_.UpdateRequestedState(client, previous);
    }
  }
  return status;
}

KalpStatus OrvakLumoAudioNode::_performStateChange(StateChange type, bool& /*pending*/) {
  const uint32_t target = StateOfChange(type);
  AUDIO_CHECK_TEXT(!(target == kStateUndefined || target == kError),
                   "!(targetNodeState == kStateUndefined || targetNodeState == kStateError)",
                   KALP_ST_BAD_STATE);
  setState(target);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNode::_transitToState(uint32_t target, bool& pending) {
  while (state() != target) {
    const uint32_t next = NextToward(state(), target);
    StateChange type{};
    if (!IsClientState(next) || !ChangeFor(next, Ordinal(state()) < Ordinal(next), type)) {
      return KALP_ST_BAD_STATE;
    }
    setRequestedState(next);
    if (const KalpStatus status = _performStateChange(type, pending); status != KALP_ST_OK) {
      return status;
    }
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNode::applyStateOverride(uint32_t overrider, uint32_t target,
                                                  bool& pending) {
  GraphLockGuard guard(lock());
  AUDIO_CHECK(overrider == overrider_ && overrider_ != kNullOverrider, KALP_ST_BAD_ARGUMENT);
  return _applyStateOverride(target, pending);
}

KalpStatus OrvakLumoAudioNode::_applyStateOverride(uint32_t target, bool& pending) {
  if (changeInProgress()) {
    AUDIO_LOG("Node cannot apply state override when busy");
    return KALP_ST_BUSY;
  }
  AUDIO_TRY(_transitToState(target, pending));
  setValue(P::kStateOverride, 1);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNode::releaseStateOverride(uint32_t overrider, bool& pending) {
  GraphLockGuard guard(lock());
  AUDIO_CHECK(overrider == overrider_ && overrider_ != kNullOverrider, KALP_ST_BAD_ARGUMENT);
  return _releaseStateOverride(pending);
}

KalpStatus OrvakLumoAudioNode::_releaseStateOverride(bool& pending) {
  if (changeInProgress()) {
    AUDIO_LOG("Node cannot release state override when busy");
    return KALP_ST_BUSY;
  }
  AUDIO_TRY(_transitToState(clientInfo_.GetMaxRequestedState(), pending));
  setValue(P::kStateOverride, 0);
  return KALP_ST_OK;
}

// -- Power and I/O ------------------------------------------------------------------------------

KalpStatus OrvakLumoAudioNode::powerEnable(bool& pending) {
  GraphLockGuard guard(lock());
  return _powerEnable(pending);
}

KalpStatus OrvakLumoAudioNode::_powerEnable(bool& pending) {
  const uint32_t s = state();
  if (s == kRunning || s == kPowered) {
    pending = false;
    return KALP_ST_OK;
  }
  AUDIO_CHECK(s == kReady, KALP_ST_BAD_STATE);
  AUDIO_TRY(setProperty32(P::kPreWarmed, 1));
  pending = state() != kPowered;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNode::powerDisable(bool& pending) {
  GraphLockGuard guard(lock());
  return _powerDisable(pending);
}

KalpStatus OrvakLumoAudioNode::_powerDisable(bool& pending) {
  const uint32_t s = state();
  if (s == kReady) {
    pending = false;
    return KALP_ST_OK;
  }
  AUDIO_CHECK(s != kRunning, KALP_ST_BUSY);
  AUDIO_CHECK(s == kPowered, KALP_ST_BAD_STATE);
  AUDIO_TRY(setProperty32(P::kPreWarmed, 0));
  pending = state() != kReady;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNode::startIO(bool& pending) {
  GraphLockGuard guard(lock());
  return _startIO(pending);
}

KalpStatus OrvakLumoAudioNode::_startIO(bool& pending) {
  const uint32_t s = state();
  AUDIO_CHECK(s != kReady, KALP_ST_NOT_READY);
  if (s == kRunning) {
    pending = false;
    return KALP_ST_OK;
  }
  AUDIO_CHECK(s == kPowered, KALP_ST_BAD_STATE);
  AUDIO_TRY(setProperty32(P::kIORunning, 1));
  pending = state() != kRunning;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNode::stopIO(bool& pending) {
  GraphLockGuard guard(lock());
  return _stopIO(pending);
}

KalpStatus OrvakLumoAudioNode::_stopIO(bool& pending) {
  const uint32_t s = state();
  if (s == kReady || s == kPowered) {
    pending = false;
    return KALP_ST_OK;
  }
  AUDIO_CHECK(s == kRunning, KALP_ST_BAD_STATE);
  AUDIO_TRY(setProperty32(P::kIORunning, 0));
  pending = state() != kPowered;
  return KALP_ST_OK;
}

bool OrvakLumoAudioNode::isPowered() { return state() == kPowered && value(P::kIORunning) == 0; }

namespace {

bool Settled(OrvakLumoAudioNode& node, uint32_t state, uint32_t preWarmed, uint32_t ioRunning,
             bool enable) {
  if (state == kRunning) {
    const FourCcPrint name(node.getIdentifier());
    const FourCcPrint now(state);
    if (enable) {
      AUDIO_LOG("Power enable request on node '%s' ignored (io running), state <%s>, iorun %d",
                name.text, now.text, static_cast<int>(ioRunning));
    } else {
      AUDIO_LOG("Power disable request on node '%s' ignored (io running), state <%s>, iorun %d",
                name.text, now.text, static_cast<int>(ioRunning));
    }
    return false;
  }
  if (state == kPowered) {
    return preWarmed != 0;
  }
  if (state == kReady) {
    return preWarmed != 1;
  }
  return false;
}

}  // namespace

bool OrvakLumoAudioNode::powerEnableSettled() {
  return Settled(*this, state(), value(P::kPreWarmed), value(P::kIORunning), true);
}

bool OrvakLumoAudioNode::powerDisableSettled() {
  return Settled(*this, state(), value(P::kPreWarmed), value(P::kIORunning), false);
}

KalpStatus OrvakLumoAudioNode::runHook(uint32_t from, uint32_t target, bool& pending) {
  if (from == kReady && target == kPowered) {
    return _powerUp(pending);
  }
  if (from == kPowered && target == kReady) {
    return _powerDown(pending);
  }
  if (from == kPowered && target == kRunning) {
    return _startAudio(pending);
  }
  if (from == kRunning && target == kPowered) {
    return _stopAudio(pending);
  }
  return KALP_ST_REFUSED;
}

KalpStatus OrvakLumoAudioNode::_stateTransistion(uint32_t target) {
  const uint32_t from = state();
  bool pending = false;
  KalpStatus status = KALP_ST_OK;
  if (from != kReady && from != kPowered && from != kRunning) {
    status = KALP_ST_BAD_STATE;
  } else if (target == from) {
    // The same state again cancels a transition still in flight the other way, which shows as
    // the requested level disagreeing with the state.
    if (from == kReady && value(P::kPreWarmed) == 1) {
      status = _powerDown(pending);
      setState(pending ? kPowered : kReady);
    } else if (from == kPowered && value(P::kPreWarmed) == 0) {
      status = _powerUp(pending);
      setState(pending ? kReady : kPowered);
    } else if (from == kPowered && value(P::kIORunning) == 1) {
      status = _stopAudio(pending);
    } else if (from == kRunning && value(P::kIORunning) == 0) {
      status = _startAudio(pending);
    }
  } else {
    status = runHook(from, target, pending);
    if (status == KALP_ST_OK && !pending) {
      setState(target);
    }
    if (status == KALP_ST_REFUSED) {
      AUDIO_LOG("AudioNode::_stateTransistion('%s') <%s, state: %s> failed: 0x%x",
                FourCcPrint(target).text, FourCcPrint(getIdentifier()).text, FourCcPrint(from).text,
                static_cast<unsigned>(status));
      AUDIO_LOG("fail, stat %#x, %s(), ln %d", static_cast<unsigned>(status), __func__, __LINE__);
    }
  }
  if (status != KALP_ST_OK) {
    Audio_trace(kTraceTransitionFailed, getIdentifier(), from, target);
  }
  return status;
}

KalpStatus OrvakLumoAudioNode::forceReset() {
  GraphLockGuard guard(lock());
  return _forceReset();
}

KalpStatus OrvakLumoAudioNode::_forceReset() {
  const uint32_t from = state();
  const auto step = [this](uint32_t target) {
    if (const KalpStatus status = _stateTransistion(target); status != KALP_ST_OK) {
      AUDIO_LOG("exp \"_stateTransistion('%s')\" fail, stat %#x", FourCcPrint(target).text,
                static_cast<unsigned>(status));
    }
  };
  if (from == kRunning) {
    step(kPowered);
    step(kReady);
  } else if (from == kPowered) {
    step(kReady);
  } else if (from != kReady) {
    AUDIO_LOG("AudioNode() '%s' cannot reset from state '%s'\n", FourCcPrint(getIdentifier()).text,
              FourCcPrint(from).text);
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNode::handleIOCompletion(KalpStatus status) {
  GraphLockGuard guard(lock());
  return _handleIOCompletion(status);
}

KalpStatus OrvakLumoAudioNode::_handleIOCompletion(KalpStatus status) {
  const NodeVector* clients = clientInfo_.clients();
  const uint32_t count = clients == nullptr ? 0 : clients->count();
  for (uint32_t i = 0; i < count && i < OrvakLumoAudioClientInfo::kEntries; ++i) {
    OrvakLumoAudioNodeBase* client = clients->at(i);
    OrvakLumoAudioClientInfo::Entry entry{};
    if (clientInfo_.findClientInfoByIdentifier(client->getIdentifier(), entry) != KALP_ST_OK) {
      AUDIO_LOG("exp \"%s\" fail", "mClientInfo.findClientInfoByIdentifier(cid, ci)");
      break;
    }
    if (entry.registered != 0 && entry.requestedState == kRunning) {
      GraphLockRelease unlocked(lock());
      static_cast<OrvakLumoAudioChain*>(client)->ioCompletion(0, status);
    }
  }
  return KALP_ST_OK;
}

}  // namespace lumo
