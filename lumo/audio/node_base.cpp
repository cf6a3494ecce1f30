/*
 * Gives graph nodes their common base: a property table, a lock, change listeners and a single
 * attached client. Public calls such as setProperty() and readRegister() take the lock and pass on
 * to an underscore method that does the work, which is where derived nodes add theirs. Listeners
 * are kept as node identifiers and looked up through the provider, so init() has to come before
 * registering with another node or notifying one.
 */
#include "lumo/audio/node_base.h"

#include <cstring>

#include "lumo/audio/client_info.h"

namespace lumo {

// Takes the highest byte first and shows unprintable bytes as spaces: 0x696E3020 gives "in0 ".
FourCcPrint::FourCcPrint(uint32_t code) {
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<uint8_t>(code >> (24 - 8 * i));
    text[i] = byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : ' ';
  }
  text[4] = '\0';
}

OrvakLumoAudioNodeBase::OrvakLumoAudioNodeBase(uint32_t identifier, uint32_t classCode,
                                               OrvakLumoAudioPropertyTable& table, bool attachable)
    : table_(table), identifier_(identifier) {
  table_.defineValue(NodeProperties::kIdentifier, identifier);
  table_.defineValue(NodeProperties::kClassCode, classCode);
  table_.defineValue(NodeProperties::kAttachable, attachable ? 1 : 0);
  table_.defineValue(NodeProperties::kAttachedClient, kDetachedClient);
}

KalpStatus OrvakLumoAudioNodeBase::init(AudioProvider* provider, RunLoop* runLoop) {
  // Both are required, and nothing is stored unless both are there.
  if (provider == nullptr || runLoop == nullptr) {
    return KALP_ST_BAD_ARGUMENT;
  }
  provider_ = provider;
  runLoop_ = runLoop;
  return KALP_ST_OK;
}

uint32_t OrvakLumoAudioNodeBase::getState() { return table_.value(100); }

// On entry `size` is the room in `out`, at least four bytes even for a smaller value. The three
// statistics are read from the table itself at the time of the call; other ids go through their
// descriptor.
KalpStatus OrvakLumoAudioNodeBase::getProperty(uint32_t id, void* out, size_t& size) {
  if (out == nullptr || size < sizeof(uint32_t)) {
    return KALP_ST_BAD_ARGUMENT;
  }
  GraphLockGuard guard(lock_);
  uint32_t statistic = 0;
  switch (id) {
    case NodeProperties::kDescriptorCount:
      statistic = table_.descriptorCount();
      break;
    case NodeProperties::kLongestChain:
      statistic = table_.longestChain();
      break;
    case NodeProperties::kFreeDescriptors:
      statistic = table_.freeDescriptors();
      break;
    default: {
      const PropertyDescriptor* descriptor = table_.lookup(id);
      if (descriptor == nullptr) {
        return KALP_ST_NO_MEMORY;
      }
      return descriptor->GetPropertyData(out, size) == PropertyDescriptor::kOk
                 ? KALP_ST_OK
                 : KALP_ST_BAD_ARGUMENT;
    }
  }
  std::memcpy(out, &statistic, sizeof statistic);
  // Tells the caller how much was written, which may be less than the room it offered.
  size = sizeof statistic;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNodeBase::getProperty32(uint32_t id, uint32_t& v) {
  size_t size = sizeof v;
  return getProperty(id, &v, size);
}

// Works in two stages: the change is made under the lock, then the listeners are told. A rejected
// value returns early, so listeners hear only of changes that were accepted.
KalpStatus OrvakLumoAudioNodeBase::setProperty(uint32_t id, const void* data, size_t size) {
  if (data == nullptr) {
    return KALP_ST_BAD_ARGUMENT;
  }
  const PropertyListener* listeners = nullptr;
  {
    GraphLockGuard guard(lock_);
    if (const KalpStatus status = _setProperty(id, data, size); status != KALP_ST_OK) {
      return status;
    }
    if (const PropertyDescriptor* descriptor = table_.lookup(id); descriptor != nullptr) {
      // Only the head of the list is picked up here; the calls wait until the guard has released
      // the lock, so that a listener which uses this node from another thread's lock order does
      // not meet it held.
      listeners = descriptor->listeners;
    }
  }
  for (; listeners != nullptr && provider_ != nullptr; listeners = listeners->next) {
    // A listener whose identifier the provider does not find is skipped, and the rest are still
    // told.
    if (OrvakLumoAudioNodeBase* listener = provider_->findNode(listeners->identifier)) {
      listener->propertyChanged(identifier_, id, data, size);
    }
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNodeBase::_setProperty(uint32_t id, const void* data, size_t size) {
  PropertyDescriptor* descriptor = table_.lookup(id);
  // The order of the tests matters: SetPropertyData() is reached only with data of at least four
  // bytes and a descriptor to call it on.
  if (data == nullptr || size < sizeof(uint32_t) || descriptor == nullptr ||
      descriptor->SetPropertyData(data, size) != PropertyDescriptor::kOk) {
    AUDIO_LOG("Node<%s>::_setProperty(%d, %p, %zu) status 0x%x", FourCcPrint(identifier_).text,
              static_cast<int>(id), data, size, static_cast<unsigned>(KALP_ST_BAD_ARGUMENT));
    return KALP_ST_BAD_ARGUMENT;
  }
  return KALP_ST_OK;
}

// The subscribing side: finds the owner of the property and has it add this node's identifier to
// its own table. Without a provider, so before init(), it fails like an unknown owner.
KalpStatus OrvakLumoAudioNodeBase::registerPropertyChangeNotificationFrom(uint32_t owner,
                                                                          uint32_t property) {
  OrvakLumoAudioNodeBase* node = provider_ != nullptr ? provider_->findNode(owner) : nullptr;
  if (node == nullptr) {
    return KALP_ST_BAD_ARGUMENT;
  }
  return node->registerPropertyChangeNotificationFor(identifier_, property);
}

KalpStatus OrvakLumoAudioNodeBase::registerPropertyChangeNotificationFor(uint32_t listener,
                                                                         uint32_t property) {
  return table_.addListener(property, listener);
}

KalpStatus OrvakLumoAudioNodeBase::readRegister(size_t addressSize, const void* address,
                                                size_t dataSize, void* out) {
  // Held for the whole access, so the underscore method need not lock; the write and the
  // no-operation below do the same.
  GraphLockGuard guard(lock_);
  return _readRegister(addressSize, address, dataSize, out);
}

KalpStatus OrvakLumoAudioNodeBase::writeRegister(size_t addressSize, const void* address,
                                                 size_t dataSize, const void* data) {
  GraphLockGuard guard(lock_);
  return _writeRegister(addressSize, address, dataSize, data);
}

void OrvakLumoAudioNodeBase::noOperation() {
  GraphLockGuard guard(lock_);
  _noOperation();
}

KalpStatus OrvakLumoAudioNodeBase::attach(uint32_t client) {
  // One client at a time: a second attach is refused, even from the client already attached, until
  // detach().
  if (value(NodeProperties::kAttachable) == 0 || isAttached()) {
    return KALP_ST_REFUSED;
  }
  setValue(NodeProperties::kAttachedClient, client);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioNodeBase::detach(uint32_t /*client*/) {
  // Whoever detaches, the attached client goes: the id is not compared.
  if (!isAttached()) {
    return KALP_ST_REFUSED;
  }
  // Back to the value the constructor set, so the node can be attached again.
  setValue(NodeProperties::kAttachedClient, kDetachedClient);
  return KALP_ST_OK;
}

}  // namespace lumo
