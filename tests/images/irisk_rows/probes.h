// The filters that stand behind the real proxies in the row image: each records the commands that
// reach its task (code, channel word and record) and answers them as the row being run says.
#pragma once

#include <algorithm>
#include <cstring>

#include "irisk/bases/proxies/CAEBase.h"
#include "irisk/bases/proxies/CAFBase.h"
#include "irisk/bases/proxies/CAWBBase.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/tests/base_command_cases.h"
#include "irisk/whitebalance/CAWBOrvak.h"

namespace irisk_rows {

using irisk::testing::sCase;
using irisk::testing::sHeard;

/// The commands that a probe heard during one row.
class CHeardLog {
 public:
  static constexpr size_t kCalls = 12;
  static constexpr size_t kRecordBytes = 768;

  void Clear() { count_ = 0; }
  /// Keeps the record from byte `from`; a call past the log's room is counted and not kept.
  void Add(uint64_t type, const uint8_t* record, uint64_t length, uint64_t from) {
    if (count_ < kCalls) {
      sCall& call = calls_[count_];
      call.type = type;
      std::memcpy(&call.channel, record, sizeof call.channel);
      call.length = from < length ? std::min<uint64_t>(length - from, kRecordBytes) : 0;
      std::memcpy(call.bytes, record + std::min(from, length), call.length);
    }
    ++count_;
  }
  bool Overflowed() const { return count_ > kCalls; }
  /// What was heard, with the arguments from byte `skip` of what was kept.
  size_t Heard(sHeard* heard, size_t skip) const {
    const size_t kept = std::min(count_, kCalls);
    for (size_t i = 0; i < kept; ++i) {
      const sCall& call = calls_[i];
      const size_t at = std::min<size_t>(skip, call.length);
      heard[i] = {call.type, call.channel, call.bytes + at, call.length - at};
    }
    return kept;
  }

 private:
  struct sCall {
    uint64_t type;
    uint64_t channel;
    size_t length;
    uint8_t bytes[kRecordBytes];
  };
  sCall calls_[kCalls] = {};
  size_t count_ = 0;
};

/// The row being run, as the probes' tasks read it; none between rows.
inline const sCase* gArmedRow = nullptr;

inline void AnswerForTheArmedRow(uint64_t type, uint8_t* record) {
  if (gArmedRow != nullptr) {
    irisk::testing::AnswerAsTheRowSays(*gArmedRow, type, record);
  }
}

/// The capture filter: answers the hardware, configuration, metadata-size and window queries from
/// the records below, after the row's own answer.
class CRowCapture : public irisk::CICBase {
 public:
  CRowCapture(uint64_t channels, int priority)
      : CICBase("ProbeIC", nullptr, priority, 0, channels, 0) {
    Spawn(8192);
  }
  void Run() override {}

  irisk::sCICHwInfo hw{};
  irisk::sCICConfigurationGet configuration{};
  uint64_t metaDataSize = 10816;
  CHeardLog log;

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t, void* arguments) override {
    namespace ic_cmd = irisk::ic_cmd;
    auto* bytes = static_cast<uint8_t*>(arguments);
    AnswerForTheArmedRow(type, bytes);
    log.Add(type, bytes, length, 0);
    switch (type) {
      case ic_cmd::HwInfoGet::code:
        *irisk::ArgumentsOf<ic_cmd::HwInfoGet>(arguments).info = hw;
        break;
      case ic_cmd::ConfigurationGet::code:
        *irisk::ArgumentsOf<ic_cmd::ConfigurationGet>(arguments).configuration = configuration;
        break;
      case ic_cmd::MetaDataSizeGet::code:
        *irisk::ArgumentsOf<ic_cmd::MetaDataSizeGet>(arguments).value = metaDataSize;
        break;
      default:
        break;
    }
    return 0;
  }
};

/// How a probe's filter class is made. The generation's white-balance filter starts its own task
/// and serves the channels of a use case: the front camera's, channel 2 of three, is taken.
template <typename TBase>
struct sRowMaking {
  static constexpr uint64_t kChannels = 6;
  static constexpr bool kSpawns = false;
};
template <>
struct sRowMaking<irisk::CAWBOrvak> {
  static constexpr irisk::eAWBMultiChUseCase kChannels = irisk::kAWBUseCaseFront;
  static constexpr bool kSpawns = true;
};

/// A per-channel algorithm filter whose task records every command and acknowledges it.
template <typename TBase>
class CRowFilter : public TBase {
 public:
  static constexpr uint64_t kArgsAt = irisk::testing::kArgs;  // channel, apply-now flag, reserved

  CRowFilter(const char* name, int priority)
      : TBase(name, nullptr, priority, sRowMaking<TBase>::kChannels) {
    if constexpr (!sRowMaking<TBase>::kSpawns) {
      TBase::Spawn(8192);
    }
  }

  using TBase::IsChannelStarted;
  CHeardLog log;

 protected:
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t, void* record) override {
    auto* bytes = static_cast<uint8_t*>(record);
    AnswerForTheArmedRow(type, bytes);
    log.Add(type, bytes, std::max(length, kArgsAt), kArgsAt);
    return 0;
  }
};

using CRowExposure = CRowFilter<irisk::CAEBase>;
/// The generation's white-balance filter as a probe: its channels start and stop as in the plain
/// white-balance base, with none of the real filter's work.
class CRowWhiteBalance : public CRowFilter<irisk::CAWBOrvak> {
 public:
  using CRowFilter::CRowFilter;
  bool ChannelInMF(uint64_t channel) const override {
    return irisk::CAWBBase::ChannelInMF(channel);
  }

 protected:
  void Stopped() override { irisk::CAWBBase::Stopped(); }
  void ChannelStarted(uint64_t channel) override { irisk::CAWBBase::ChannelStarted(channel); }
  void ChannelStopped(uint64_t channel) override { irisk::CAWBBase::ChannelStopped(channel); }
};
using CRowFocus = CRowFilter<irisk::CAFBase>;

}  // namespace irisk_rows
