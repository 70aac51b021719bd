#pragma once
// The module's entry points are the only names it shows; everything else is hidden by the
// build. Linked into a Windows program, there is nothing to show.
#if defined(_WIN32)
#define ZANTH_TLS_ENTRY
#else
#define ZANTH_TLS_ENTRY __attribute__((visibility("default")))
#endif
