#include "lumo/audio/audio_node.h"

#include <cstring>

#include "lumo/audio/chain.h"

namespace lumo {

using namespace AudioNodeStates;
namespace P = AudioNodeProperties;

OrvakLumoAudioNode::OrvakLumoAudioNode(uint32_t identifier, uint32_t classCode,
                                       OrvakLumoAudioPropertyTable& table, bool attachable,
                                       OrvakLumoAudioChain* chain, Links links,
                                       StreamDescription format)
    : OrvakLumoAudioNodeBase(identifier, classCode, table, attachable),
      outputFormat_(format),
      inputFormat_(format),
      chain_(chain),
      downstream_(links.downstream),
      upstream_(links.upstream) {
  clientInfo_.setClients(links.clientManagers);
  for (uint32_t id = P::kState; id <= P::kStateOverride; ++id) {
    table.defineValue(id, 0);
  }
  setBoth(kError);
  table.defineValue(P::kDeviceDownstreamDeviceCount, downstream_.count());
  table.defineValue(P::kDeviceUpstreamDeviceCount, upstream_.count());
  table.defineData(P::kDownstreamDevices, const_cast<OrvakLumoAudioNodeBase**>(downstream_.items()),
                   static_cast<uint16_t>(sizeof(void*) * downstream_.count()),
                   PropertyDescriptor::kReadOnly);
  table.defineData(P::kUpstreamDevices, const_cast<OrvakLumoAudioNodeBase**>(upstream_.items()),
                   static_cast<uint16_t>(sizeof(void*) * upstream_.count()),
                   PropertyDescriptor::kReadOnly);
  table.defineData(P::kDownstreamFormatProperty, &outputFormat_, sizeof outputFormat_);
  table.defineData(P::kUpstreamFormatProperty, &inputFormat_, sizeof inputFormat_);
}

// -- Lifecycle ----------------------------------------------------------------------------------

KalpStatus OrvakLumoAudioNode::init(AudioProvider* provider, RunLoop* runLoop) {
  AUDIO_TRY_TEXT(OrvakLumoAudioNodeBase::init(provider, runLoop),
                 "super::init(inProvider, inRunLoop)");
  AUDIO_CHECK_TEXT(AudioNodeStates::kError == value(P::kState),
                   "AudioNodeStates::kError == mPropertyTable[AudioNodeProperties::kState].value",
                   KALP_ST_REFUSED);
  if (clientInfo_.clients() == nullptr) {
    clientInfo_.setClients(provider->clientManagers());
  }
  setBoth(kInit);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNode::start() {
  GraphLockGuard guard(lock());
  AUDIO_CHECK(AudioNodeStates::kInit == value(P::kState), KALP_ST_REFUSED);
  setBoth(kReady);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNode::ready(RunLoop*) {
  GraphLockGuard guard(lock());
  setBoth(kReady);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNode::stop() {
  GraphLockGuard guard(lock());
  AUDIO_CHECK(AudioNodeStates::kReady == value(P::kState), KALP_ST_REFUSED);
  setState(kInit);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNode::free() {
  GraphLockGuard guard(lock());
  if (state() != kInit) {
    AUDIO_LOG("cond \"%s\" fail, %s() ln %d, stat %#x", "AudioNodeStates::kInit == state", __func__,
              __LINE__, static_cast<unsigned>(KALP_ST_REFUSED));
  }
  setBoth(kError);
  return KALP_ST_OK;
}

// -- Properties ---------------------------------------------------------------------------------

KalpStatus OrvakLumoAudioNode::getProperty(uint32_t id, void* out, size_t& size) {
  if (id == P::kClientStates) {
    GraphLockGuard guard(lock());
    return clientInfo_.toSelector32Vec(out, size);
  }
  return OrvakLumoAudioNodeBase::getProperty(id, out, size);
}

KalpStatus OrvakLumoAudioNode::_setProperty(uint32_t id, const void* data, size_t size) {
  AUDIO_CHECK(data != nullptr, KALP_ST_BAD_ARGUMENT);
  uint32_t v = 0;
  if (id == P::kPreWarmed || id == P::kIORunning) {
    AUDIO_CHECK(size == sizeof v, KALP_ST_BAD_ARGUMENT);
    std::memcpy(&v, data, sizeof v);
  }
  switch (id) {
    case P::kPreWarmed:
      if (v != 0) {
        AUDIO_TRY_TEXT(_stateTransistion(kPowered), "_stateTransistion(AudioNodeStates::kPowered)");
      } else {
        AUDIO_TRY_TEXT(_stateTransistion(kReady), "_stateTransistion(AudioNodeStates::kReady)");
      }
      setValue(id, v);
      return KALP_ST_OK;
    case P::kIORunning:
      if (v != 0) {
        AUDIO_TRY_TEXT(_stateTransistion(kRunning), "_stateTransistion(AudioNodeStates::kRunning)");
      } else {
        AUDIO_TRY_TEXT(_stateTransistion(kPowered), "_stateTransistion(AudioNodeStates::kPowered)");
      }
      setValue(id, v);
      return KALP_ST_OK;
    case P::kEnable: {
      AUDIO_CHECK(size >= 1, KALP_ST_BAD_ARGUMENT);
      const uint8_t enable = *static_cast<const uint8_t*>(data);
      AUDIO_TRY_TEXT(_enable(enable != 0), "_enable(enable)");
      setValue(id, enable);
      return KALP_ST_OK;
    }
    default:
      AUDIO_CHECK_TEXT(
          OrvakLumoAudioNodeBase::_setProperty(id, data, size) == KALP_ST_OK,
          "super::_setProperty(inProperty, inPropertyData, inPropertySize) == kSuccess",
          KALP_ST_BAD_ARGUMENT);
      return KALP_ST_OK;
  }
}

KalpStatus OrvakLumoAudioNode::attach(uint32_t client) {
  GraphLockGuard guard(lock());
  return OrvakLumoAudioNodeBase::attach(client);
}

KalpStatus OrvakLumoAudioNode::detach(uint32_t client) {
  GraphLockGuard guard(lock());
  return OrvakLumoAudioNodeBase::detach(client);
}

KalpStatus OrvakLumoAudioNode::setOutputEventSource(uint32_t word, void* reference) {
  AUDIO_CHECK(reference != nullptr, KALP_ST_BAD_ARGUMENT);
  outputWord_ = word;
  outputReference_ = reference;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNode::getOutputEventSource(uint32_t& word, void*& reference) const {
  if (outputReference_ == nullptr) {
    return KALP_ST_BAD_STATE;
  }
  word = outputWord_;
  reference = outputReference_;
  return KALP_ST_OK;
}

namespace {

KalpStatus Propagate(const NodeVector& nodes, uint32_t id, const void* data, size_t size, bool up) {
  AUDIO_CHECK(data != nullptr, KALP_ST_BAD_ARGUMENT);
  for (OrvakLumoAudioNodeBase* base : nodes) {
    auto* node = static_cast<OrvakLumoAudioNode*>(base);
    AUDIO_TRY(node->setProperty(id, data, size));
    AUDIO_TRY(up ? node->propagatePropertyChangeUpstream(id, data, size)
                 : node->propagatePropertyChangeDownstream(id, data, size));
  }
  return KALP_ST_OK;
}

}  // namespace

KalpStatus OrvakLumoAudioNode::propagatePropertyChangeUpstream(uint32_t id, const void* data,
                                                               size_t size) {
  GraphLockGuard guard(lock());
  return Propagate(upstream_, id, data, size, true);
}

KalpStatus OrvakLumoAudioNode::propagatePropertyChangeDownstream(uint32_t id, const void* data,
                                                                 size_t size) {
  GraphLockGuard guard(lock());
  return Propagate(downstream_, id, data, size, false);
}

KalpStatus OrvakLumoAudioNode::maskedRegisterWrite(uint64_t offset, uint32_t mask, uint32_t value) {
  GraphLockGuard guard(lock());
  uint32_t word = 0;
  AUDIO_TRY(_readRegister(sizeof offset, &offset, sizeof word, &word));
  word = (value & mask) | (word & ~mask);
  return _writeRegister(sizeof offset, &offset, sizeof word, &word);
}

// -- Frames -------------------------------------------------------------------------------------

uint32_t OrvakLumoAudioNode::inputFramesAvailable(bool& end) {
  GraphLockGuard guard(lock());
  return _inputFramesAvailable(end);
}

KalpStatus OrvakLumoAudioNode::readInputFrames(void* buffer, uint32_t frames, uint64_t& timestamp,
                                               uint64_t& sampleCount) {
  GraphLockGuard guard(lock());
  return _readInputFrames(buffer, frames, timestamp, sampleCount);
}

KalpStatus OrvakLumoAudioNode::writeOutputFrames(const void* buffer, uint32_t frames,
                                                 uint64_t timestamp, uint64_t sampleCount,
                                                 bool end) {
  if (state() != kRunning) {
    setValue(P::kBytesOfferedIdle, frames * inputFormat_.frameBytes());
    return KALP_ST_OK;
  }
  GraphLockGuard guard(lock());
  return _writeOutputFrames(buffer, frames, timestamp, sampleCount, end);
}

void OrvakLumoAudioNode::advanceSampleCounter(uint32_t frames, uint64_t& count, uint64_t& time) {
  sampleCounter_ += frames;
  count = sampleCounter_;
  time = Audio_now();
}

}  // namespace lumo
