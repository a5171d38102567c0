/* Measures how long the app's main loop takes to answer: calls org.gtk.Actions.List on the
 * application's object (GApplication answers it on its main thread) every 2 ms and prints one
 * line per call, "<CLOCK_MONOTONIC µs at the call> <µs until the answer>", until it is ended
 * (SIGTERM) or `seconds` have passed.
 *
 *     main_loop_probe <bus name> <object path> <seconds>
 */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <bus name> <object path> <seconds>\n", argv[0]);
    return 2;
  }
  GError* error = NULL;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "main_loop_probe: %s\n", error->message);
    return 1;
  }
  const gint64 end = g_get_monotonic_time() + (gint64)(atof(argv[3]) * 1e6);
  while (g_get_monotonic_time() < end) {
    const gint64 start = g_get_monotonic_time();
    GVariant* reply = g_dbus_connection_call_sync(bus, argv[1], argv[2], "org.gtk.Actions", "List",
                                                  NULL, NULL, G_DBUS_CALL_FLAGS_NONE, 60000,
                                                  NULL, &error);
    const gint64 took = g_get_monotonic_time() - start;
    if (reply == NULL) {
      fprintf(stderr, "main_loop_probe: %s\n", error->message);
      return 1;
    }
    g_variant_unref(reply);
    printf("%" G_GINT64_FORMAT " %" G_GINT64_FORMAT "\n", start, took);
    fflush(stdout);
    g_usleep(2000);
  }
  g_object_unref(bus);
  return 0;
}
