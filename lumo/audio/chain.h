// A chain is a client manager: it owns an ordered set of nodes and moves all of them together, one
// state at a time, for one kind of client. A request is written as property 202; the outcome goes
// to the request's completion function, called from the chain's event queue after the chain's lock
// is released.
#pragma once

#include "lumo/audio/audio_node.h"
#include "lumo/audio/packer.h"

namespace lumo {

namespace ChainProperties {
inline constexpr uint32_t kChainState = 200;
inline constexpr uint32_t kChainTarget = 201;
inline constexpr uint32_t kClientPowerRequest = 202;
inline constexpr uint32_t kNodes = 203;
}  // namespace ChainProperties

using ClientPowerCompletion = void (*)(KalpStatus status, const ClientPowerRequest* request);

class OrvakLumoAudioChain : public OrvakLumoAudioNodeBase {
 public:
  static constexpr uint32_t kClassCode = base::FourCc("chAn");

  OrvakLumoAudioChain(uint32_t identifier, OrvakLumoAudioPropertyTable& table,
                      const NodeVector& nodes);

  KalpStatus init(AudioProvider* provider, RunLoop* runLoop) override;
  uint32_t getState() override { return value(ChainProperties::kChainState); }
  KalpStatus getProperty(uint32_t id, void* out, size_t& size) override;
  /// Sets the property, then runs the completions that it queued.
  KalpStatus setProperty(uint32_t id, const void* data, size_t size) override;

  /// A node's I/O finished: runs the queued completions.
  void ioCompletion(uint32_t kind, KalpStatus status);

  virtual KalpStatus setChannelControl(const void*, size_t) { return KALP_ST_UNSUPPORTED; }
  virtual KalpStatus getChannelControl(void*, size_t) { return KALP_ST_UNSUPPORTED; }

  // A chain sends no output events of its own: it keeps no source and refuses one.
  KalpStatus setOutputEventSource(uint32_t, void*) { return KALP_ST_UNSUPPORTED; }
  bool hasOutputEventSource() const { return false; }
  KalpStatus getOutputEventSource(uint32_t& word, void*& reference) const {
    word = 0;
    reference = nullptr;
    return KALP_ST_UNSUPPORTED;
  }
  void* outputEventSourceReference() const { return nullptr; }

  bool allNodesPowered();
  bool allNodesSettled(bool enable);
  KalpStatus forceReset();
  void setNodeWords(uint32_t word);
  KalpStatus enableNodes(bool enable);
  KalpStatus _powerEnable(bool enable, bool& pending);
  KalpStatus _ioEnable(bool enable, bool& pending);

  const NodeVector& nodes() const { return nodes_; }

 protected:
  KalpStatus _setProperty(uint32_t id, const void* data, size_t size) override;
  KalpStatus _processStateChangeRequest(const ClientPowerRequest& request);
  KalpStatus _processSingleStepStateChange(uint32_t step);
  virtual KalpStatus _performStateChange(uint32_t state, bool& pending);
  KalpStatus _performStateChangeComplete(uint32_t state);
  KalpStatus checkNodesReady(uint32_t step);

  uint32_t chainState() { return value(ChainProperties::kChainState); }
  OrvakLumoAudioNode* node(uint32_t index) const {
    return static_cast<OrvakLumoAudioNode*>(nodes_.at(index));
  }

 private:
  struct Event {
    uint32_t kind;  // 0 empty, 5 request finished
    ClientPowerRequest request;
    KalpStatus status;
  };
  static constexpr uint32_t kEventRequestDone = 5;
  static constexpr uint32_t kEvents = 5;

  void enqueue(const ClientPowerRequest& request, KalpStatus status);
  void drain();
  /// Puts the nodes before `failed` back where the chain is, after a step that failed there.
  void stepBack(uint32_t failed, uint32_t state);

  NodeVector nodes_;
  ClientPowerRequest request_{};
  GraphLock queueLock_;
  Event events_[kEvents] = {};
  uint32_t writeIndex_ = 0;
  uint32_t readIndex_ = 0;
};

inline constexpr LumoChannelControl kDefaultChannelControl{3, 3, 1, 3};

namespace LPAudioInputManagerProperties {
inline constexpr uint32_t kLPAISupportsHistoricalData = 300;
}  // namespace LPAudioInputManagerProperties

/// The low-power chain with the platform's channel control.
class OrvakLumoAudioPlatformChain : public OrvakLumoAudioChain {
 public:
  static constexpr uint32_t kHasChannelControl = 300;
  static constexpr uint32_t kChannelControl = 301;
  static constexpr uint32_t kStreamDescription = 302;

  struct Graph {
    uint32_t source;        // the microphones, 'pdm0'
    uint32_t input;         // 'in0 '
    uint32_t mailbox;       // 'mbx0'
    uint32_t voiceTrigger;  // 'gosv'
    AudioDataPacker* history;
    AudioDataPacker* voice;
  };

  OrvakLumoAudioPlatformChain(uint32_t identifier, OrvakLumoAudioPropertyTable& table,
                              const NodeVector& nodes, const Graph& graph);

  KalpStatus setChannelControl(const void* data, size_t size) override;
  KalpStatus getChannelControl(void* out, size_t size) override;

 private:
  KalpStatus writeFormats(const StreamDescription& format, uint32_t history);

  Graph graph_;
  LumoChannelControl control_ = kDefaultChannelControl;
  StreamDescription stream_ = kLowPowerStereo;
};

}  // namespace lumo
