// Preloaded into the real client by tests/e2e/memory_limit.sh: reports on standard error the
// memory limit the client hands to the engine for its web process, then passes the call on. The
// shipped binary is watched as it is, with no test instrumentation of its own.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

struct _WebKitMemoryPressureSettings;

namespace {
// Only the client itself: the engine's own processes inherit the environment.
[[gnu::constructor]] void notInherited() { ::unsetenv("LD_PRELOAD"); }
}  // namespace

extern "C" void webkit_memory_pressure_settings_set_memory_limit(
    _WebKitMemoryPressureSettings* settings, unsigned megabytes) {
  using Real = void (*)(_WebKitMemoryPressureSettings*, unsigned);
  static const auto real = reinterpret_cast<Real>(
      ::dlsym(RTLD_NEXT, "webkit_memory_pressure_settings_set_memory_limit"));
  std::fprintf(stderr, "web process memory limit: %u MB\n", megabytes);
  std::fflush(stderr);
  if (real) real(settings, megabytes);
}
