// For an image, such as a test's, that takes its addresses from the loader and has no endpoints.

#include "ulmex/corvo/platform.h"

[[gnu::weak]] extern constinit const ULX_platform_config ULX_platform_configuration{};
