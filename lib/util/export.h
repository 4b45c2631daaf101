// The export macro of the palladin shared library. The library is built with
// hidden visibility; everything of its public interface is marked
// PALLADIN_API. Clients see the same macro as a plain default-visibility
// declaration.
#pragma once

#include <palladin/util/export.h>
#if defined(__GNUC__) || defined(__clang__)
#define PALLADIN_API __attribute__((visibility("default")))
// A member of an exported class that only the library itself calls: not
// exported, so that the library's calls to it are direct (no PLT).
#define PALLADIN_LOCAL __attribute__((visibility("hidden")))
#else
#define PALLADIN_API
#define PALLADIN_LOCAL
#endif
