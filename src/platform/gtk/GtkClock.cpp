#include "platform/gtk/GtkClock.h"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/gtk/Handles.h"

namespace pomelyn::gtk {

namespace {

struct Job {
  std::function<void()> work;
  std::function<void()> done;
};

// The thread of prompt work: started at the first, then kept. After a work it watches for the
// next for a while (spinFor) before it sleeps: a page that awaits each reply sends its next
// message a few hundred microseconds after it, and a sleeping thread takes tens of microseconds
// to wake. Its completion is queued on the main context as GTask's are.
class PromptThread {
 public:
  // Never destroyed: the thread may be waiting on it when the process ends.
  static PromptThread& shared() {
    static auto* const thread = new PromptThread;
    return *thread;
  }

  void give(Job job) {
    {
      const std::lock_guard lock(mutex);
      jobs.push_back(std::move(job));
      count.store(jobs.size(), std::memory_order_release);
      if (!started) {
        started = true;
        std::thread([this] { run(); }).detach();
      }
    }
    wake.notify_one();
  }

 private:
  static constexpr gint64 spinFor = 500;  // µs

  void run() {
    for (;;) {
      const gint64 until = g_get_monotonic_time() + spinFor;
      while (count.load(std::memory_order_acquire) == 0 && g_get_monotonic_time() < until) {
        std::this_thread::yield();
      }
      Job job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return !jobs.empty(); });
        job = std::move(jobs.front());
        jobs.pop_front();
        count.store(jobs.size(), std::memory_order_release);
      }
      guarded("background work", [&] { job.work(); });
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            guarded("background completion", [&] { static_cast<Job*>(data)->done(); });
            return G_SOURCE_REMOVE;
          },
          new Job(std::move(job)), [](gpointer data) { delete static_cast<Job*>(data); });
    }
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  std::atomic<size_t> count{0};  // jobs.size(), watched without the lock
  bool started = false;
};

}  // namespace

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

void GtkClock::inBackgroundPromptly(std::function<void()> work, std::function<void()> done) {
  PromptThread::shared().give({std::move(work), std::move(done)});
}

}  // namespace pomelyn::gtk
