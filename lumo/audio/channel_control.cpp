// The low-power chain's channel control: which microphones run, which one the voice trigger hears
// and which the history keeps. A change rewrites the formats along the path and the two packers.

#include <bit>
#include <cstring>

#include "lumo/audio/chain.h"

namespace lumo {

namespace P = AudioNodeProperties;

OrvakLumoAudioPlatformChain::OrvakLumoAudioPlatformChain(uint32_t identifier,
                                                         OrvakLumoAudioPropertyTable& table,
                                                         const NodeVector& nodes,
                                                         const Graph& graph)
    : OrvakLumoAudioChain(identifier, table, nodes), graph_(graph) {
  table.defineValue(kHasChannelControl, 1);
  table.defineData(kChannelControl, &control_, sizeof control_);
  table.defineData(kStreamDescription, &stream_, sizeof stream_);
}

KalpStatus OrvakLumoAudioPlatformChain::getChannelControl(void* out, size_t size) {
  AUDIO_CHECK(out != nullptr && size >= sizeof control_, KALP_ST_BAD_ARGUMENT);
  GraphLockGuard guard(lock());
  std::memcpy(out, &control_, sizeof control_);
  return KALP_ST_OK;
}

namespace {

KalpStatus SetFormat(AudioProvider* provider, uint32_t identifier, uint32_t property,
                     const StreamDescription& format) {
  OrvakLumoAudioNodeBase* node = provider != nullptr ? provider->findNode(identifier) : nullptr;
  AUDIO_CHECK(node != nullptr, KALP_ST_BAD_STATE);
  return node->setProperty(property, &format, sizeof format);
}

// A failed format write is logged with the call as the host's tools know it, which names each
// node by its variable there: node 'pdm0' is `pdm1` and node 'in0 ' is `lpai`.
struct FormatWrite {
  uint32_t OrvakLumoAudioPlatformChain::Graph::*node;
  uint32_t property;
  const char* call;
};

constexpr FormatWrite kFormatWrites[] = {
    {&OrvakLumoAudioPlatformChain::Graph::source, P::kUpstreamFormatProperty,
     "pdm1.setProperty(AudioNodeProperties::kUpstreamFormatProperty, &streamDescription, "
     "streamDescriptionSize)"},
    {&OrvakLumoAudioPlatformChain::Graph::source, P::kDownstreamFormatProperty,
     "pdm1.setProperty(AudioNodeProperties::kDownstreamFormatProperty, &streamDescription, "
     "streamDescriptionSize)"},
    {&OrvakLumoAudioPlatformChain::Graph::input, P::kUpstreamFormatProperty,
     "lpai.setProperty(AudioNodeProperties::kUpstreamFormatProperty, &streamDescription, "
     "streamDescriptionSize)"},
    {&OrvakLumoAudioPlatformChain::Graph::input, P::kDownstreamFormatProperty,
     "lpai.setProperty(AudioNodeProperties::kDownstreamFormatProperty, &streamDescription, "
     "streamDescriptionSize)"},
    {&OrvakLumoAudioPlatformChain::Graph::mailbox, P::kUpstreamFormatProperty,
     "mbx0.setProperty(AudioNodeProperties::kUpstreamFormatProperty, &streamDescription, "
     "streamDescriptionSize)"},
    {&OrvakLumoAudioPlatformChain::Graph::mailbox, P::kDownstreamFormatProperty,
     "mbx0.setProperty(AudioNodeProperties::kDownstreamFormatProperty, &streamDescription, "
     "streamDescriptionSize)"},
};

}  // namespace

KalpStatus OrvakLumoAudioPlatformChain::writeFormats(const StreamDescription& format,
                                                     uint32_t history) {
  AudioProvider* provider = getProvider();
  for (const FormatWrite& write : kFormatWrites) {
    AUDIO_TRY_TEXT(SetFormat(provider, graph_.*write.node, write.property, format), write.call);
  }
  OrvakLumoAudioNodeBase* input = provider->findNode(graph_.input);
  AUDIO_TRY(input->setProperty32(LPAudioInputManagerProperties::kLPAISupportsHistoricalData,
                                 history != 0 ? 1 : 0));
  // The voice trigger takes every channel in, but its packets carry only its one channel, so its
  // output format keeps a single channel.
  AUDIO_TRY_TEXT(
      SetFormat(provider, graph_.voiceTrigger, P::kUpstreamFormatProperty, format),
      "gosv.setProperty(AudioNodeProperties::kUpstreamFormatProperty, &streamDescription, "
      "streamDescriptionSize)");
  stream_ = format;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioPlatformChain::setChannelControl(const void* data, size_t size) {
  AUDIO_CHECK(data != nullptr && size >= sizeof(LumoChannelControl), KALP_ST_BAD_ARGUMENT);
  LumoChannelControl wanted;
  std::memcpy(&wanted, data, sizeof wanted);
  AUDIO_CHECK(std::popcount(wanted.voiceTriggerChannels) == 1, KALP_ST_BAD_ARGUMENT);
  GraphLockGuard guard(lock());
  if (std::memcmp(&wanted, &control_, sizeof wanted) == 0) {
    return KALP_ST_OK;
  }
  const uint32_t enabled = wanted.availableChannels & wanted.enabledChannels;
  const auto count = static_cast<uint32_t>(std::popcount(enabled));
  uint32_t voice = wanted.availableChannels & wanted.voiceTriggerChannels;
  voice = voice != 0 ? voice : 1;
  uint32_t history = wanted.availableChannels & wanted.historyChannels;
  history = history != 0 ? history : voice;

  OrvakLumoAudioNodeBase* source = getProvider()->findNode(graph_.source);
  AUDIO_CHECK(source != nullptr, KALP_ST_BAD_STATE);
  StreamDescription format{};
  size_t formatSize = sizeof format;
  AUDIO_TRY(source->getProperty(P::kDownstreamFormatProperty, &format, formatSize));
  const uint32_t bytes = format.bytesPerChannel;
  const auto historyCount = static_cast<uint32_t>(std::popcount(history));
  const auto voiceCount = static_cast<uint32_t>(std::popcount(voice));
  // Refused before anything changes: no channel at all, more channels kept than run, or frames
  // wider than the packers' block.
  AUDIO_CHECK(count != 0 && historyCount <= count && voiceCount <= count, KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK(AudioDataPacker::Accepts(bytes * count, bytes * historyCount) &&
                  AudioDataPacker::Accepts(bytes * count, bytes * voiceCount),
              KALP_ST_BAD_ARGUMENT);

  const uint32_t oldCount = stream_.channels;
  uint32_t oldVoice = control_.availableChannels & control_.voiceTriggerChannels;
  oldVoice = oldVoice != 0 ? oldVoice : 1;
  uint32_t oldHistory = control_.availableChannels & control_.historyChannels;
  oldHistory = oldHistory != 0 ? oldHistory : oldVoice;

  format.channels = count;
  AUDIO_TRY(writeFormats(format, history));
  if (count != oldCount || history != oldHistory) {
    AUDIO_TRY(graph_.history->ReInit(bytes * count, bytes * historyCount, history, bytes));
  }
  if (count != oldCount || voice != oldVoice) {
    AUDIO_TRY(graph_.voice->ReInit(bytes * count, bytes * voiceCount, voice, bytes));
  }
  control_ = wanted;
  return KALP_ST_OK;
}

}  // namespace lumo
