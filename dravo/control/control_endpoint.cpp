#include "dravo/control/control_endpoint.h"

#include "dravo/control/grants.h"

namespace dravo {

void DravoGrantEndpoint::handleGrant(Word word) {
  if (dravo_grant_accept(word)) {
    dravo_reply(word);
  } else {
    dravo_reply_error(word, Error::kRefused);
  }
}

void DravoControlEndpoint::handleMessage(Word word) {
  switch (word.type) {
    case Type::kPing:
      return dravo_reply(word);
    case Type::kGetVersion:
      return word.detail == 0 ? dravo_reply(word, Type::kValue, kProtocolVersion)
                              : dravo_reply_error(word, Error::kRefused);
    case Type::kGrant:
      return handleGrant(word);
    default:
      return dravo_reply_error(word, Error::kUnsupported);
  }
}

}  // namespace dravo
