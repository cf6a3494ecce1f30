// The sync sink and synchronised cameras: a slave's frames may wait in its master's queue, so a
// slave that stops takes its frames back out of it.

#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/flow/CSyncSink.h"

namespace irisk {

void CSyncSink::ChannelStopped(uint64_t channel) {
  DrainChannel(channel);
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  const bool synchronised = configurator != nullptr && channel < 32 &&
                            (configurator->SysConfigGet()->multiCamSessionMask >> channel & 1) != 0;
  if (!synchronised) {
    return;
  }
  const int32_t master = CSystemConfigurator::MasterChannelGet(static_cast<uint32_t>(channel));
  if (master >= 0 && static_cast<uint64_t>(master) < channels_ &&
      static_cast<uint64_t>(master) != channel) {
    DropSlaveFrames(channel, static_cast<uint64_t>(master));
  }
}

void CSyncSink::DropSlaveFrames(uint64_t slave, uint64_t master) {
  vrm::CFifo& queue = queues_[master].queue;
  // Each record is looked at once: those that stay go back in their order.
  for (uint64_t remaining = queue.Count(); remaining != 0; --remaining) {
    auto* record = static_cast<SyncBuffer*>(queue.Get());
    const int64_t firstPool = PoolIdOf(record->buffers[0]);
    if (firstPool >= 0 && PoolChannelOf(firstPool) == slave) {
      Free(record);
    } else {
      queue.Put(record);
    }
  }
}

}  // namespace irisk
