#include "sim/host/ulmex/report_reader.h"

#include <algorithm>

#include "base/bytes.h"

namespace sim {

using namespace ulmex::zorvik;

namespace {

std::string UnpackName(uint64_t packed) {
  uint8_t text[sizeof packed];
  base::StoreBigEndian(text, packed);
  return FieldText(text, sizeof text);
}

ReportGroup::Channel ReadChannel(Memory& memory, uint64_t entries, uint32_t kind, uint32_t index) {
  if (kind == ULX_ZORVIK_STATE_SET) {
    const auto entry = memory.Load<StateEntry>(entries + index * sizeof(StateEntry));
    return {UnpackName(entry.name), entry.value, entry.second_value};
  }
  if (kind == ULX_ZORVIK_ARRAY) {
    const auto entry = memory.Load<ArrayEntry>(entries + index * sizeof(ArrayEntry));
    return {UnpackName(entry.name), entry.value};
  }
  return {"", memory.Load<uint64_t>(entries)};
}

}  // namespace

const ReportGroup::Channel& ReportGroup::operator[](std::string_view wanted) const {
  const auto channel =
      std::ranges::find(channels, wanted.substr(0, sizeof(uint64_t)), &Channel::name);
  if (channel == channels.end()) {
    Fail("the report group \"{}\" has no channel \"{}\"", name, wanted);
  }
  return *channel;
}

const ReportGroup* Report::Find(std::string_view name) const {
  const auto group =
      std::ranges::find(groups, name.substr(0, sizeof GroupHeader::name - 1), &ReportGroup::name);
  return group != groups.end() ? &*group : nullptr;
}

const ReportGroup& Report::operator[](std::string_view name) const {
  const ReportGroup* group = Find(name);
  if (group == nullptr) {
    Fail("the report has no group \"{}\"", name);
  }
  return *group;
}

ReportReader::ReportReader(UlmexLink& link) : link_(link) {
  link.Attach(ULX_EP_ZORVIK, [this](uint64_t word) { Handle(word); });
}

void ReportReader::Handle(uint64_t word) {
  switch (static_cast<Type>(ulmex::kMessageType.Get(word))) {
    case Type::kRefreshed:
      refreshed_ = true;
      break;
    case Type::kGroupAdded:
      link_.Send(ULX_EP_ZORVIK, ulmex::kMessageClass(HostClass::kGroupSeen));
      break;
    case Type::kBufferReset:
      ++resets_;
      break;
    default:
      link_.ServeBufferWord(ULX_EP_ZORVIK,
                            grant_size ? UlmexLink::EncodeBufferWord({0, *grant_size}) : word,
                            buffer_);
  }
}

Report ReportReader::Refresh() {
  refreshed_ = false;
  link_.Send(ULX_EP_ZORVIK, ulmex::kMessageClass(HostClass::kRefresh));
  link_.RunUntil("the report", [this] { return refreshed_; });
  return Read();
}

Report ReportReader::Read() const {
  Memory& memory = link_.memory();
  if (buffer_.size == 0) {
    return {};
  }
  const auto header = memory.Load<BufferHeader>(buffer_.address);
  if (header.magic != kMagic) {
    Fail("{}'s report buffer has no header", link_.core().name());
  }
  Report report{.published_us = header.published_us, .groups = {}};
  for (uint64_t offset = sizeof header; report.groups.size() < header.groups;) {
    const auto record = memory.Load<GroupHeader>(buffer_.address + offset);
    const size_t length = RecordSize(record.kind, record.channels);
    if (length == 0 || !base::FitsWithin(offset, length, buffer_.size)) {
      Fail("{}'s report has a bad group at offset {}", link_.core().name(), offset);
    }
    ReportGroup& group =
        report.groups.emplace_back(ReportGroup{record.key,
                                               record.kind,
                                               record.format,
                                               record.unit,
                                               FieldText(record.name, sizeof record.name),
                                               FieldText(record.group, sizeof record.group),
                                               {}});
    for (uint32_t index = 0; index < record.channels; ++index) {
      group.channels.push_back(
          ReadChannel(memory, buffer_.address + offset + sizeof record, record.kind, index));
    }
    offset += length;
  }
  return report;
}

}  // namespace sim
