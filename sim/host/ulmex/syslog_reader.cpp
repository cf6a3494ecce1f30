#include "sim/host/ulmex/syslog_reader.h"

#include "ulmex/abi/syslog.h"

namespace sim {

using namespace ulmex::syslog;

SyslogReader::SyslogReader(UlmexLink& link) : link_(link) {
  link.Attach(ULX_EP_SYSLOG, [this](uint64_t word) { Handle(word); });
}

void SyslogReader::Handle(uint64_t word) {
  switch (static_cast<Type>(ulmex::kMessageType.Get(word))) {
    case Type::kGeometry:
      entry_count_ = kEntryCount.Get(word);
      text_size_ = kTextSize.Get(word);
      break;
    case Type::kEntryReady:
      ReadEntry(kEntryIndex.Get(word));
      break;
    default:
      link_.ServeBufferWord(ULX_EP_SYSLOG, word, ring_);
  }
}

void SyslogReader::ReadEntry(uint32_t index) {
  if (index >= entry_count_ || ring_.address == 0) {
    Fail("{} announced syslog entry {}, which does not exist", link_.core().name(), index);
  }
  const uint64_t address = ring_.address + index * (sizeof(EntryHeader) + text_size_);
  const auto header = link_.memory().Load<EntryHeader>(address);
  const std::span<uint8_t> text = link_.memory().Bytes(address + sizeof header, text_size_);
  const Line& line = lines_.emplace_back(Line{header.type, FieldText(header.tag, sizeof header.tag),
                                              FieldText(text.data(), text.size())});
  link_.core().Log(fmt::format("{}: {}", line.tag, line.text));
  unreleased_.push_back(index);
  ReleaseEntries();
}

void SyslogReader::ReleaseEntries() {
  if (paused_) {
    return;
  }
  for (const uint32_t index : unreleased_) {
    link_.Send(ULX_EP_SYSLOG, ulmex::kMessageClass(HostClass::kEntryRead) | index);
  }
  unreleased_.clear();
}

void SyslogReader::Pause(bool paused) {
  paused_ = paused;
  ReleaseEntries();
}

void SyslogReader::WaitFor(std::string_view text, Time timeout) {
  size_t next = 0;
  const auto has_come = [&] {
    while (next < lines_.size() && lines_[next].text.find(text) == std::string::npos) {
      ++next;
    }
    return next < lines_.size();
  };
  link_.RunUntil(fmt::format("the log line \"{}\"", text), has_come, timeout);
}

}  // namespace sim
