// Loaded into a process with LD_PRELOAD: a 2 ms GLib timer on the process's default main context
// (as bench/tools/bare_host.c keeps on its own), whose lateness shows how long that main loop was
// held up. Each firing appends
// "<when it fired, µs on the monotonic clock> <lateness in µs>" to the file named by
// LOOP_LATENESS_OUT. Both variables are removed from the environment at once, so that the
// processes the host starts do not load it too.
//
//     LD_PRELOAD=build/bench/libloop_lateness.so LOOP_LATENESS_OUT=/tmp/late.txt pomelyn ...
#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int out = -1;
static gint64 due;

static gboolean on_timer(gpointer data) {
  (void)data;
  const gint64 now = g_get_monotonic_time();
  char line[64];
  const int n = snprintf(line, sizeof line, "%lld %lld\n", (long long)now,
                         (long long)(due ? now - due : 0));
  if (write(out, line, (size_t)n) != n) return G_SOURCE_REMOVE;
  due = now + 2000;
  return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) static void start(void) {
  const char* path = getenv("LOOP_LATENESS_OUT");
  if (path) out = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  unsetenv("LOOP_LATENESS_OUT");
  unsetenv("LD_PRELOAD");
  if (out >= 0) g_timeout_add(2, on_timer, NULL);
}
