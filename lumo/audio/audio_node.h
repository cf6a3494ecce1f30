// The base of every node that moves or produces audio. It adds to the graph object a power and I/O
// state machine of seven states, the requests of the chains that drive it, its upstream and
// downstream links, and the frame transfer that the event I/O node runs. Subclasses do their
// hardware work in the hooks (`_enable`, `_powerUp`, `_powerDown`, `_startAudio`, `_stopAudio`,
// `_performStateChange` and the frame operations); this class decides when they run and how the
// state follows them.
//
// Invariant: `kRequestedState` equals `kState` except while a step is being taken. Every hook of
// this image completes at once, so a successful step leaves them equal.
#pragma once

#include <initializer_list>

#include "lumo/abi/audio.h"
#include "lumo/audio/audio_states.h"
#include "lumo/audio/client_info.h"
#include "lumo/audio/node_base.h"

namespace lumo {

namespace AudioNodeProperties {
inline constexpr uint32_t kState = 100;
inline constexpr uint32_t kRequestedState = 101;
inline constexpr uint32_t kDeviceDownstreamDeviceCount = 102;
inline constexpr uint32_t kDeviceUpstreamDeviceCount = 103;
inline constexpr uint32_t kDownstreamDevices = 104;
inline constexpr uint32_t kUpstreamDevices = 105;
inline constexpr uint32_t kDownstreamFormatProperty = 106;
inline constexpr uint32_t kUpstreamFormatProperty = 107;
inline constexpr uint32_t kTransferCalls = 108;
inline constexpr uint32_t kBytesRead = 109;
inline constexpr uint32_t kBytesWritten = 110;
inline constexpr uint32_t kPreWarmed = 111;
inline constexpr uint32_t kIORunning = 112;
inline constexpr uint32_t kEnable = 113;
inline constexpr uint32_t kClientStates = 114;
inline constexpr uint32_t kBytesOfferedIdle = 115;
inline constexpr uint32_t kStateOverride = 116;
}  // namespace AudioNodeProperties

inline constexpr StreamDescription kLowPowerStereo{kFormatLinearPcm, 16000, 2, 2};

class OrvakLumoAudioNode : public OrvakLumoAudioNodeBase {
 public:
  struct Links {
    std::initializer_list<OrvakLumoAudioNodeBase*> downstream = {};
    std::initializer_list<OrvakLumoAudioNodeBase*> upstream = {};
    const NodeVector* clientManagers = nullptr;  // whose requests the node keeps, in this order
  };

  OrvakLumoAudioNode(uint32_t identifier, uint32_t classCode, OrvakLumoAudioPropertyTable& table,
                     bool attachable, OrvakLumoAudioChain* chain, Links links,
                     StreamDescription format = kLowPowerStereo);

  KalpStatus init(AudioProvider* provider, RunLoop* runLoop) override;
  KalpStatus start() override;
  KalpStatus ready(RunLoop* runLoop) override;
  KalpStatus stop() override;
  KalpStatus free() override;
  KalpStatus getProperty(uint32_t id, void* out, size_t& size) override;
  KalpStatus attach(uint32_t client) override;
  KalpStatus detach(uint32_t client) override;
  OrvakLumoAudioChain* chain() const override { return chain_; }

  // The chains' path.
  KalpStatus registerClientManager(uint32_t id);
  KalpStatus checkIfReadyForStateChange(uint32_t client, uint32_t state, bool& steppingUp);
  KalpStatus requestStateChange(uint32_t client, uint32_t state, bool& pending);
  KalpStatus applyStateOverride(uint32_t overrider, uint32_t state, bool& pending);
  KalpStatus releaseStateOverride(uint32_t overrider, bool& pending);
  /// What the client last asked; false when it is not among the client managers.
  bool requestOf(uint32_t client, uint32_t& state) const;

  // The power and I/O path.
  KalpStatus powerEnable(bool& pending);
  KalpStatus powerDisable(bool& pending);
  KalpStatus startIO(bool& pending);
  KalpStatus stopIO(bool& pending);
  bool powerEnableSettled();
  bool powerDisableSettled();
  bool isPowered();
  KalpStatus forceReset();
  KalpStatus handleIOCompletion(KalpStatus status);

  void setWord(uint32_t word) { word_ = word; }
  uint32_t word() const { return word_; }

  KalpStatus setOutputEventSource(uint32_t word, void* reference);
  bool hasOutputEventSource() const { return outputReference_ != nullptr; }
  KalpStatus getOutputEventSource(uint32_t& word, void*& reference) const;

  KalpStatus propagatePropertyChangeUpstream(uint32_t id, const void* data, size_t size);
  KalpStatus propagatePropertyChangeDownstream(uint32_t id, const void* data, size_t size);

  /// Sets the bits of `mask` in a register of the node to those of `value`, leaving the others.
  KalpStatus maskedRegisterWrite(uint64_t offset, uint32_t mask, uint32_t value);

  // Frame transfer, in frames of this node's format.
  uint32_t inputFramesAvailable(bool& end);
  virtual uint32_t outputFramesAcceptable() { return 0; }
  KalpStatus readInputFrames(void* buffer, uint32_t frames, uint64_t& timestamp,
                             uint64_t& sampleCount);
  /// Hands frames to a sink. A sink that is not running only notes how much it was offered.
  KalpStatus writeOutputFrames(const void* buffer, uint32_t frames, uint64_t timestamp,
                               uint64_t sampleCount, bool end);

  uint32_t state() { return value(AudioNodeProperties::kState); }
  uint32_t requestedState() { return value(AudioNodeProperties::kRequestedState); }
  const StreamDescription& outputFormat() const { return outputFormat_; }
  const StreamDescription& inputFormat() const { return inputFormat_; }
  const NodeVector& downstream() const { return downstream_; }
  const NodeVector& upstream() const { return upstream_; }

 protected:
  KalpStatus _setProperty(uint32_t id, const void* data, size_t size) override;

  virtual KalpStatus _checkIfReadyForStateChange(uint32_t client, uint32_t state, bool& steppingUp);
  virtual KalpStatus _requestStateChange(uint32_t client, uint32_t state, bool& pending);
  virtual KalpStatus _performStateChange(StateChange type, bool& pending);
  KalpStatus _transitToState(uint32_t target, bool& pending);
  KalpStatus _stateTransistion(uint32_t target);
  virtual KalpStatus _applyStateOverride(uint32_t state, bool& pending);
  virtual KalpStatus _releaseStateOverride(bool& pending);
  virtual KalpStatus _powerEnable(bool& pending);
  virtual KalpStatus _powerDisable(bool& pending);
  virtual KalpStatus _startIO(bool& pending);
  virtual KalpStatus _stopIO(bool& pending);
  virtual KalpStatus _handleIOCompletion(KalpStatus status);
  virtual KalpStatus _forceReset();

  virtual KalpStatus _enable(bool) { return KALP_ST_OK; }
  virtual KalpStatus _powerUp(bool& pending) { return pending = false, KALP_ST_OK; }
  virtual KalpStatus _powerDown(bool& pending) { return pending = false, KALP_ST_OK; }
  virtual KalpStatus _startAudio(bool& pending) { return pending = false, KALP_ST_OK; }
  virtual KalpStatus _stopAudio(bool& pending) { return pending = false, KALP_ST_OK; }
  virtual uint32_t _inputFramesAvailable(bool& /*end*/) { return 0; }
  virtual KalpStatus _readInputFrames(void* /*buffer*/, uint32_t /*frames*/,
                                      uint64_t& /*timestamp*/, uint64_t& /*sampleCount*/) {
    return KALP_ST_UNSUPPORTED;
  }
  virtual KalpStatus _writeOutputFrames(const void*, uint32_t, uint64_t, uint64_t, bool) {
    return KALP_ST_UNSUPPORTED;
  }

  /// Frames produced so far, advanced by `frames`; gives the new count and the time.
  void advanceSampleCounter(uint32_t frames, uint64_t& count, uint64_t& time);

  bool changeInProgress() { return state() != requestedState(); }
  void setState(uint32_t s) { setValue(AudioNodeProperties::kState, s); }
  void setRequestedState(uint32_t s) { setValue(AudioNodeProperties::kRequestedState, s); }
  void setBoth(uint32_t s) {
    setState(s);
    setRequestedState(s);
  }
  void add(uint32_t id, uint32_t amount) { setValue(id, value(id) + amount); }

  StreamDescription outputFormat_;
  StreamDescription inputFormat_;

 private:
  KalpStatus refuseStep(uint32_t client, uint32_t state, KalpStatus status, uint32_t clientState);
  KalpStatus runHook(uint32_t from, uint32_t target, bool& pending);

  OrvakLumoAudioClientInfo clientInfo_;
  OrvakLumoAudioChain* chain_;
  uint32_t overrider_ = base::FourCc("null");
  uint32_t outputWord_ = 0;
  void* outputReference_ = nullptr;
  uint64_t sampleCounter_ = 0;
  uint32_t word_ = 0;
  NodeVector downstream_;
  NodeVector upstream_;
};

}  // namespace lumo
