// The export macro of the palladin shared library. The library is built with
// hidden visibility; everything of its public interface is marked
// PALLADIN_API. Clients see the same macro as a plain default-visibility
// declaration.
#pragma once

#include <palladin/util/export.h>
#if defined(__GNUC__) || defined(__clang__)
#define PALLADIN_API __attribute__((visibility("default")))
#else
#define PALLADIN_API
#endif
