// The channels live in one zeroed array, so that every one starts unlocked and empty before any
// static constructor runs.

#include "lumo/wistra/channels.h"

namespace lumo::wistra {
namespace {

// A zeroed section of their own, so that nothing else is mistaken for a channel.
[[gnu::section(".bss.__vorpelevent")]] constinit VorpelChannel channels[kChannelCount] = {};

void SignalWatchers(VorpelChannel& channel) {
  for (ChannelWatcher* watcher = channel.watchers; watcher != nullptr; watcher = watcher->next) {
    RunLoopEventSource_signal(watcher->source);
  }
}

}  // namespace

VorpelChannel& Vorpel_channel(ChannelIndex index) { return channels[index]; }

void Vorpel_publish(VorpelChannel& channel, Bytes value) {
  ULX_lock_guard locked(&channel.lock);
  Vorpel_publish_locked(channel, value);
}

void Vorpel_publish_locked(VorpelChannel& channel, Bytes value) {
  for (VorpelChannelListener* listener = channel.listeners; listener != nullptr;
       listener = listener->next_) {
    listener->notify(value);
  }
}

void VorpelChannelListener::signalIfRequested() {
  if ((flags_ & kSignal) != 0) {
    RunLoopEventSource_signal(source_);
  }
}

void VorpelChannelListener::registerCallback(Callback<void()> callback) {
  RunLoopEventSource_initCallback(source_, callback);
  ULX_lock_guard locked(&channel_->lock);
  next_ = channel_->listeners;
  channel_->listeners = this;
}

void VorpelChannelListener::attachTo(RunLoop& loop, Callback<void()> callback) {
  registerCallback(callback);
  RunLoop_addEventSource(loop, source_);
  RunLoopEventSource_enable(source_);
}

void VorpelChannelListener::setFlags(uint8_t flags) {
  ULX_lock_guard locked(&channel_->lock);
  flags_ = flags;
  SignalWatchers(*channel_);
}

void VorpelChannelListener::enable() { setFlags(kEnabled | kSignal); }

void VorpelChannelListener::request() { setFlags(kSignal); }

void VorpelChannelListener::disable() { setFlags(0); }

void Vorpel_add_watcher(ChannelWatcher& watcher, RunLoop& loop, Callback<void()> callback) {
  RunLoopEventSource_initCallback(watcher.source, callback);
  {
    ULX_lock_guard locked(&watcher.channel->lock);
    watcher.next = watcher.channel->watchers;
    watcher.channel->watchers = &watcher;
  }
  RunLoop_addEventSource(loop, watcher.source);
  RunLoopEventSource_enable(watcher.source);
}

uint32_t Vorpel_count_enabled(const ChannelWatcher& watcher) {
  ULX_lock_guard locked(&watcher.channel->lock);
  uint32_t count = 0;
  for (const VorpelChannelListener* listener = watcher.channel->listeners; listener != nullptr;
       listener = listener->next_) {
    count += listener->enabled() ? 1 : 0;
  }
  return count;
}

}  // namespace lumo::wistra
