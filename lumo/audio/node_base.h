// The base of every object of the audio graph: a four-character identity, a property table that
// the host and the other objects read and write, an attach relation to one host client,
// property-change notifications between objects, register access and the lifecycle hooks that
// the controller drives.
//
// Every public operation holds the object's lock and calls the implementation of the same name
// with an underscore. A nested call from the thread that holds the lock does not block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/fourcc.h"
#include "lumo/abi/status.h"
#include "lumo/audio/graph_port.h"
#include "lumo/audio/node_vector.h"
#include "lumo/audio/property_table.h"

namespace lumo {

struct RunLoop;
class OrvakLumoAudioChain;

namespace NodeProperties {
inline constexpr uint32_t kIdentifier = 0;
inline constexpr uint32_t kClassCode = 1;
inline constexpr uint32_t kAttachable = 2;
inline constexpr uint32_t kAttachedClient = 3;
inline constexpr uint32_t kDescriptorCount = 10;
inline constexpr uint32_t kLongestChain = 11;
inline constexpr uint32_t kFreeDescriptors = 12;
inline constexpr uint32_t kDetached = 0xFFFFFFFF;
}  // namespace NodeProperties

/// One piece of a message that is gathered in order.
struct AudioPiece {
  const void* data;
  size_t size;
};

/// What graph objects ask of the controller that owns them.
class AudioProvider {
 public:
  /// Publishes a record of the controller's service to its subscribers and the host.
  virtual void publish(uint16_t type, uint32_t flags, uint64_t timestamp, const void* data,
                       size_t size) = 0;
  /// Sends the pieces, as one record, through the controller's host endpoint.
  virtual KalpStatus sendToHost(uint32_t channelWord, uint32_t flags, const AudioPiece* pieces,
                                size_t count) = 0;
  /// Null for an identifier that no object has.
  virtual OrvakLumoAudioNodeBase* findNode(uint32_t identifier) = 0;
  /// The chains, in the order in which nodes keep their requests.
  virtual const NodeVector* clientManagers() = 0;
  virtual KalpStatus registerForWakeHint() = 0;

 protected:
  ~AudioProvider() = default;
};

class OrvakLumoAudioNodeBase {
 public:
  OrvakLumoAudioNodeBase(uint32_t identifier, uint32_t classCode,
                         OrvakLumoAudioPropertyTable& table, bool attachable = false);
  virtual ~OrvakLumoAudioNodeBase() = default;
  OrvakLumoAudioNodeBase(const OrvakLumoAudioNodeBase&) = delete;
  OrvakLumoAudioNodeBase& operator=(const OrvakLumoAudioNodeBase&) = delete;

  // The lifecycle, driven by the controller.
  virtual KalpStatus init(AudioProvider* provider, RunLoop* runLoop);
  virtual KalpStatus free() { return KALP_ST_OK; }
  virtual KalpStatus start() { return KALP_ST_OK; }
  virtual KalpStatus stop() { return KALP_ST_OK; }
  virtual KalpStatus ready(RunLoop*) { return KALP_ST_OK; }
  /// A host endpoint's notice; `type` 2 with `argument` 2 is sleep and 3 is wake.
  virtual KalpStatus notificationCallback(void* /*endpoint*/, uint32_t /*type*/,
                                          uint32_t /*argument*/, uint32_t /*second*/) {
    return KALP_ST_OK;
  }
  virtual KalpStatus wakeHint() { return KALP_ST_OK; }

  virtual uint32_t getState();
  uint32_t getIdentifier() const { return identifier_; }
  uint32_t getClassCode() { return table_.value(NodeProperties::kClassCode); }

  virtual KalpStatus getProperty(uint32_t id, void* out, size_t& size);
  KalpStatus getProperty32(uint32_t id, uint32_t& value);
  virtual KalpStatus setProperty(uint32_t id, const void* data, size_t size);
  KalpStatus setProperty32(uint32_t id, uint32_t value) {
    return setProperty(id, &value, sizeof value);
  }

  /// Another object's property that this one registered for has changed.
  virtual KalpStatus propertyChanged(uint32_t /*owner*/, uint32_t /*id*/, const void*, size_t) {
    return KALP_ST_OK;
  }
  KalpStatus registerPropertyChangeNotificationFrom(uint32_t owner, uint32_t property);
  KalpStatus registerPropertyChangeNotificationFor(uint32_t listener, uint32_t property);

  KalpStatus readRegister(size_t addressSize, const void* address, size_t dataSize, void* out);
  KalpStatus writeRegister(size_t addressSize, const void* address, size_t dataSize,
                           const void* data);

  /// A hook that a class may fill in; in the base it does nothing.
  void noOperation();

  virtual KalpStatus attach(uint32_t client);
  virtual KalpStatus detach(uint32_t client);
  bool isAttached() { return table_.value(NodeProperties::kAttachedClient) != kDetachedClient; }
  bool isDetached() { return !isAttached(); }

  /// Only the low-power input node is: its property 201 is its chain's channel control.
  virtual bool isChainControlled() const { return false; }
  virtual OrvakLumoAudioChain* chain() const { return nullptr; }

  AudioProvider* getProvider() const { return provider_; }
  RunLoop* getRunLoop() const { return runLoop_; }
  OrvakLumoAudioPropertyTable& properties() { return table_; }
  GraphLock& lock() { return lock_; }

 protected:
  static constexpr uint32_t kDetachedClient = NodeProperties::kDetached;

  virtual KalpStatus _setProperty(uint32_t id, const void* data, size_t size);
  virtual KalpStatus _readRegister(size_t, const void*, size_t, void*) {
    return KALP_ST_UNSUPPORTED;
  }
  virtual KalpStatus _writeRegister(size_t, const void*, size_t, const void*) {
    return KALP_ST_UNSUPPORTED;
  }
  virtual void _noOperation() {}

  /// The value of a value property.
  uint32_t value(uint32_t id) { return table_.value(id); }
  void setValue(uint32_t id, uint32_t v) { table_.setValue(id, v); }

 private:
  OrvakLumoAudioPropertyTable& table_;
  GraphLock lock_;
  uint32_t identifier_;
  AudioProvider* provider_ = nullptr;
  RunLoop* runLoop_ = nullptr;
};

/// The code for a message, blank where a byte is not printable.
struct FourCcPrint {
  explicit FourCcPrint(uint32_t code);
  char text[5];
};

}  // namespace lumo
