// What the exposure filter's command handlers share, in whichever file of the command set they
// stand: the refusal, the argument record of a command, and the short forms of a handler's
// signature and of the channel's records.
#pragma once

#include "irisk/exposure/CAEOrvak.h"

namespace irisk::ae_handlers {

inline constexpr int kRefused = -1;

template <typename Command>
typename Command::Arguments& Args(void* record) {
  return ArgumentsOf<Command>(record);
}

}  // namespace irisk::ae_handlers

#define HANDLER(name) \
  int CAEOrvak::Cmd##name([[maybe_unused]] uint64_t channel, [[maybe_unused]] void* record)
#define REC (*m_ppRec[channel])
#define DESC (*m_ppDesc[channel])
#define ENGINE_OR_REFUSE                      \
  if (m_ppRec[channel]->pEngine == nullptr) { \
    return kRefused;                          \
  }                                           \
  CAEAFE& e = *m_ppRec[channel]->pEngine
