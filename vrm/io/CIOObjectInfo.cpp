// How an I/O object describes itself.

#include <algorithm>

#include "vrm/buffers/CBufferPool.h"
#include "vrm/io/CIOObject.h"
#include "vrm/io/CPipe.h"

namespace vrm {
namespace {

/// `pinGet` gives the object that is bound at an index, or null.
template <typename PinGet>
void PinListInfo(Outputter print, const char* title, const char* kind, size_t count,
                 PinGet pinGet) {
  if (count == 0) {
    return;
  }
  size_t bound = 0;
  for (size_t i = 0; i < count; ++i) {
    bound += pinGet(i) != nullptr;
  }
  print("  %s = %zu, max = %zu\n", title, bound, count);
  for (size_t i = 0; i < count; ++i) {
    if (const CObject* pin = pinGet(i)) {
      print("    pin [%02d] - %s = %p (%s)\n", static_cast<int>(i), kind, pin, pin->Name());
    }
  }
}

}  // namespace

void CIOObject::Info() const {
  CObject::Info();
  if (task_ != 0) {
    TaskInfo();
    CommandLogInfo();
    TrafficInfo();
  }
  PinsInfo();
}

void CIOObject::TaskInfo() const {
  const auto semaphoreLine = [this](const char* format, Semaphore semaphore) {
    InfoPrint(format, static_cast<unsigned>(semaphore), CSemaphorePool::SemaStatus(semaphore));
  };
  InfoPrint("  Thread = %#x, priority = %d\n", static_cast<unsigned>(task_), priority_);
  semaphoreLine("  Command Mailbox semaphore = %#04x [%s]\n", objects_->mailboxSemaphore);
  semaphoreLine("  Command reply semaphore = %#04x [%s]\n", objects_->reply);
  InfoPrint("  Semaphores\n");
  for (const Semaphore* entry = &objects_->waitList[1]; *entry != 0; ++entry) {
    semaphoreLine("    %#04x [%s]\n", *entry);
  }
  InfoPrint("  Started = %s\n", YesNo(!stopped_));
}

void CIOObject::CommandLogInfo() const {
  const uint64_t received = counters_.commandsReceived;
  InfoPrint("  Commands issued = %zu, processed = %zu %s\n", commandsIssued_,
            counters_.commandsProcessed, busy_ ? "[currently processing one]" : "");
  InfoPrint("  Command log [Last issued first]:\n");
  if (received == 0) {
    InfoPrint("    No commands issued so far.\n");
  }
  for (uint64_t age = 1; age <= std::min(received, kCommandLogSize); ++age) {
    InfoPrint("    [%08u] -> %#08x\n", static_cast<unsigned>(received - age),
              commandLog_[(received - age) % kCommandLogSize]);
  }
}

void CIOObject::TrafficInfo() const {
  if (inputs_.size() != 0) {
    InfoPrint("  Processed signals = %zu\n", counters_.signals);
  }
  if (counters_.messages != 0) {
    InfoPrint("  Processed messages = %zu\n", counters_.messages);
    InfoPrint("  Processed buffers = %zu\n", counters_.buffers);
    InfoPrint("  Processed data messages = %zu\n", counters_.dataMessages);
    InfoPrint("  Processed in-line commands = %zu\n", counters_.inlineCommands);
  }
  if (counters_.droppedMessages != 0) {
    InfoPrint("  Dropped messages = %zu\n", counters_.droppedMessages);
    InfoPrint("  Dropped buffers = %zu\n", counters_.droppedBuffers);
  }
  if (outputs_.size() != 0) {
    InfoPrint("  Delivered Messages = %zu\n", deliveredMessages_);
  }
}

void CIOObject::PinsInfo() const {
  const Outputter print = InfoOutputter();
  PinListInfo(print, "inputs", "pipe", inputs_.size(), [this](size_t i) { return Input(i); });
  PinListInfo(print, "outputs", "pipe", outputs_.size(), [this](size_t i) { return Output(i); });
  PinListInfo(print, "buffer pools", "pool", pools_.size(), [this](size_t i) { return Pool(i); });
}

}  // namespace vrm
