#include "platform/gtk/GtkClock.h"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "platform/gtk/Handles.h"

namespace pomelyn::gtk {

double GtkClock::now() const {
  return static_cast<double>(g_get_real_time()) / 1e6;
}

void GtkClock::after(double seconds, std::function<void()> task) {
  const double ms = std::ceil(std::max(0.0, seconds) * 1000.0);
  const guint interval = ms > G_MAXUINT ? G_MAXUINT : static_cast<guint>(ms);
  auto* owned = new std::function<void()>(std::move(task));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, interval,
      [](gpointer data) -> gboolean {
        guarded("timer", [&] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkClock::afterInBackground(double seconds, std::function<void()> task) {
  // Detached on purpose: the task's job is to end the process even when the main thread is
  // stuck, so nothing may wait for it or join it.
  std::thread([seconds, task = std::move(task)] {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, seconds)));
    guarded("background task", [&] { task(); });
  }).detach();
}

void GtkClock::inBackground(std::function<void()> work, std::function<void()> done) {
  struct Job {
    std::function<void()> work;
    std::function<void()> done;
  };
  auto* job = new Job{std::move(work), std::move(done)};
  // The completion comes on the main context, the thread-default one where the task is made.
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult*, gpointer data) {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        guarded("background completion", [&] { job->done(); });
      },
      job);
  g_task_set_task_data(task, job, nullptr);
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    guarded("background work", [&] { static_cast<Job*>(data)->work(); });
    g_task_return_boolean(task, TRUE);
  });
  g_object_unref(task);
}

}  // namespace pomelyn::gtk
