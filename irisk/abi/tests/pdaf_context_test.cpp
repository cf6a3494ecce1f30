#include "irisk/abi/pdaf_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace irisk::PDAF::PixelEngine {
namespace {

// The host finds the results by the offsets that travel with the request, so they are checked
// here from the bytes of a whole record, not only from the declarations.
TEST(PdafContext, ResultsLieWhereTheHostWritesThem) {
  auto context = std::make_unique<Context>();
  std::memset(context.get(), 0, sizeof(Context));
  context->output.results[127].focusEngine.status = kStatusAccepted;
  context->output.flare.level = 4;
  context->lineBufferArea[kLineBufferBytes - 1] = 0x5A;
  const auto* bytes = reinterpret_cast<const uint8_t*>(context.get());
  EXPECT_EQ(bytes[469796 + 10244 + 127 * 52 + 20], kStatusAccepted);
  EXPECT_EQ(bytes[469796 + 16900 + 544], 4);
  EXPECT_EQ(bytes[520075], 0x5A);
  EXPECT_EQ(sizeof(Output), 17448u);
}

}  // namespace
}  // namespace irisk::PDAF::PixelEngine
