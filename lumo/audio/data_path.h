// The low-power data path. A periodic event wakes the input node 'in0 ', which pulls what its
// source has ready and hands the same frames to each sink: the mailbox (packets to the host, with
// a local history), the data callback (packets to the voice trigger) and the level meter.
//
// All of it runs on the run loop "audio"; the input node holds its lock for a whole event, and
// each sink takes its own in turn.
#pragma once

#include "lumo/audio/audio_node.h"
#include "lumo/audio/packer.h"

namespace lumo {

/// Writes the header of a packet whose payload is already in place after it. Returns the total
/// length, or 0 when the room is too small.
uint32_t BuildAudioPacket(void* packet, size_t room, uint32_t identifier, uint32_t kind,
                          uint32_t sequence, uint32_t flags, uint64_t timestamp,
                          uint32_t payloadBytes);

namespace IOHandlerProperties {
inline constexpr uint32_t kSupportsListeningOnGestureProp = 202;
inline constexpr uint32_t kListeningOnGesture = 203;
}  // namespace IOHandlerProperties

/// A node that follows wake hints when asked to.
class OrvakLumoAudioIOHandler : public OrvakLumoAudioNode {
 public:
  using OrvakLumoAudioNode::OrvakLumoAudioNode;

  KalpStatus wakeHint() override;

 protected:
  KalpStatus _setProperty(uint32_t id, const void* data, size_t size) override;

 private:
  uint32_t hintSequence_ = 0;
};

class OrvakLumoAudioEventIO : public OrvakLumoAudioIOHandler {
 public:
  struct Buffer {
    uint8_t* data;
    uint32_t size;
  };

  OrvakLumoAudioEventIO(uint32_t identifier, OrvakLumoAudioPropertyTable& table,
                        OrvakLumoAudioChain* chain, Links links, Buffer buffer, AudioTicker& ticker,
                        uint32_t passes);

  KalpStatus init(AudioProvider* provider, RunLoop* runLoop) override;
  KalpStatus ready(RunLoop* runLoop) override;
  bool isChainControlled() const override { return chain() != nullptr; }

  /// One periodic event: moves what the source has to every sink.
  void eventEntry();

 protected:
  KalpStatus _setProperty(uint32_t id, const void* data, size_t size) override;
  AudioTicker& ticker() { return ticker_; }

 private:
  static void Entry(void* self) { static_cast<OrvakLumoAudioEventIO*>(self)->eventEntry(); }
  bool transferPass(bool& end);

  uint8_t* mAudioBuffer;
  uint32_t mAudioBufferSizeBytes;
  AudioTicker& ticker_;
  uint32_t passes_;
  uint32_t quietEvents_ = 0;  // until the next "not in running state" line
};

class OrvakLumoAudioTimerEventIO : public OrvakLumoAudioEventIO {
 public:
  OrvakLumoAudioTimerEventIO(uint32_t identifier, OrvakLumoAudioPropertyTable& table,
                             OrvakLumoAudioChain* chain, Links links, Buffer buffer,
                             AudioTicker& ticker, uint32_t periodMs);

 protected:
  KalpStatus _performStateChange(StateChange type, bool& pending) override;
  KalpStatus _startAudio(bool& pending) override;
  KalpStatus _stopAudio(bool& pending) override;

 private:
  uint32_t periodMs_;
};

/// Hands each batch of frames, as a packet of one channel, to a registered callback: the voice
/// trigger's. The packet stays valid until its slot comes round again, four packets later.
class OrvakLumoDataCallback : public OrvakLumoAudioNode {
 public:
  using Callback = KalpStatus (*)(void* context, const void* packet, uint32_t length,
                                  uint64_t timestamp, uint64_t sampleTime);
  struct Registration {
    uint64_t callback;  // a Callback
    uint64_t context;
  };
  static constexpr uint32_t kAreaSize = 200;
  static constexpr uint32_t kSlotCount = 201;
  static constexpr uint32_t kRegistration = 202;
  static constexpr uint32_t kSlots = 4;
  static constexpr uint32_t kSlotBytes = 36 + 1152;

  OrvakLumoDataCallback(uint32_t identifier, OrvakLumoAudioPropertyTable& table, Links links,
                        AudioDataPacker* packer);

  uint32_t outputFramesAcceptable() override;

 protected:
  KalpStatus _performStateChange(StateChange type, bool& pending) override;
  KalpStatus _writeOutputFrames(const void* buffer, uint32_t frames, uint64_t timestamp,
                                uint64_t sampleCount, bool end) override;

 private:
  uint8_t slots_[kSlots][kSlotBytes] = {};
  Registration registration_{};
  AudioDataPacker* packer_;
  uint32_t slot_ = 0;
  uint32_t sequence_ = 0;
  bool discontinuity_ = false;
};

/// The last stretch of audio, kept in only the history channels, for the host to have first.
class OrvakLumoAudioLocalCircularBuffer {
 public:
  OrvakLumoAudioLocalCircularBuffer(uint8_t* buffer, uint32_t elementSize, uint32_t elements,
                                    const AudioDataPacker* packer);

  /// False, and the ring unset, when a piece is missing.
  bool setUp();
  void reset();
  void write(const void* data, size_t bytes, uint64_t timestamp, uint64_t samplePosition);
  bool holdsData() const { return wrapped_ || writeIndex_ > 0; }
  /// The data in order of age, in at most two pieces.
  uint32_t pieces(AudioPiece out[2]) const;

  uint32_t capacity() const { return capacity_; }
  uint32_t writeIndex() const { return writeIndex_; }
  bool wrapped() const { return wrapped_; }
  uint64_t timestamp() const { return timestamp_; }
  uint64_t samplePosition() const { return samplePosition_; }

 private:
  uint8_t* buffer_;
  uint32_t elementSize_;
  uint32_t elements_;
  const AudioDataPacker* packer_;
  uint32_t capacity_ = 0;
  uint32_t writeIndex_ = 0;
  bool wrapped_ = false;
  bool set_ = false;
  uint64_t timestamp_ = 0;
  uint64_t samplePosition_ = 0;
};

/// Sends each batch of frames to the host as a packet, and keeps a history of them.
class OrvakLumoAudioMailbox : public OrvakLumoAudioNode {
 public:
  static constexpr uint32_t kMaxPayload = 200;
  static constexpr uint32_t kPacketIdentifier = 201;
  static constexpr uint32_t kPayloadBytes = 2304;

  OrvakLumoAudioMailbox(uint32_t identifier, OrvakLumoAudioPropertyTable& table, Links links,
                        uint32_t packetIdentifier, OrvakLumoAudioLocalCircularBuffer* history);

  KalpStatus init(AudioProvider* provider, RunLoop* runLoop) override;
  KalpStatus notificationCallback(void* endpoint, uint32_t type, uint32_t argument,
                                  uint32_t second) override;
  uint32_t outputFramesAcceptable() override;

 protected:
  KalpStatus _performStateChange(StateChange type, bool& pending) override;
  KalpStatus _writeOutputFrames(const void* buffer, uint32_t frames, uint64_t timestamp,
                                uint64_t sampleCount, bool end) override;
  virtual KalpStatus _dispatchLiveData(const uint8_t* record, uint32_t length);
  KalpStatus publishLive(const uint8_t* record, uint32_t length);
  KalpStatus sendHistory(bool withMarker);
  OrvakLumoAudioLocalCircularBuffer* history() const { return history_; }

 private:
  uint8_t record_[sizeof(AudioSendHeader) + sizeof(AudioPacketHeader) + kPayloadBytes] = {};
  OrvakLumoAudioLocalCircularBuffer* history_;
  uint32_t sequence_ = 0;
  uint64_t lastFailureLog_ = 0;
  bool failureLogged_ = false;
};

/// A mailbox that sends only while its client asks for 'runn', and sends the history first.
class OrvakLumoAudioOnDemandMailbox : public OrvakLumoAudioMailbox {
 public:
  static constexpr uint32_t kOnDemandClient = 300;

  OrvakLumoAudioOnDemandMailbox(uint32_t identifier, OrvakLumoAudioPropertyTable& table,
                                Links links, uint32_t packetIdentifier,
                                OrvakLumoAudioLocalCircularBuffer* history, uint32_t client);

  KalpStatus notificationCallback(void*, uint32_t, uint32_t, uint32_t) override {
    return KALP_ST_OK;
  }

 protected:
  KalpStatus _requestStateChange(uint32_t client, uint32_t state, bool& pending) override;
  KalpStatus _dispatchLiveData(const uint8_t* record, uint32_t length) override;

 private:
  bool historyPending_ = false;
};

/// The level of each channel: a running mean square of the gained samples.
class OrvakLumoAudioRMSDevice : public OrvakLumoAudioNode {
 public:
  static constexpr uint32_t kGainDb = 200;
  static constexpr uint32_t kEnabled = 201;
  static constexpr uint32_t kVectorMode = 202;
  static constexpr uint32_t kAveraging = 205;
  static constexpr uint32_t kMeanSquares = 206;

  OrvakLumoAudioRMSDevice(uint32_t identifier, OrvakLumoAudioPropertyTable& table, Links links);

  KalpStatus init(AudioProvider* provider, RunLoop* runLoop) override;
  uint32_t outputFramesAcceptable() override { return 0x7FFFFFFF; }
  const float* meanSquares() const { return meanSquares_; }

 protected:
  KalpStatus _writeOutputFrames(const void* buffer, uint32_t frames, uint64_t timestamp,
                                uint64_t sampleCount, bool end) override;

 private:
  float meanSquares_[4] = {};
  float gain_;
};

}  // namespace lumo
