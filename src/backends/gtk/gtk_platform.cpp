#include "backends/gtk/gtk_platform.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <csignal>
#include <string>

#include "backends/gtk/gtk_engine_helpers.hpp"
#include "backends/gtk/gtk_web_window.hpp"
#include "message-channel.js.hpp"
#include "support/process_exit.hpp"
#include "support/thread_check.hpp"

namespace kestav::platform {

namespace {
// The web engine reports a failure to start (missing helper programs, for one) with a
// fatal log message, after which GLib would abort: the window's handler decides
// instead, and before any window exists this is the shell's fatal exit.
GLogWriterOutput logWriter(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  if (level & G_LOG_LEVEL_ERROR) {
    const char* message = "unknown error";
    for (gsize i = 0; i < count; ++i) {
      if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
        message = static_cast<const char*>(fields[i].value);
    }
    gtk::GtkWebWindow::reportEngineFailure(message);
    fatal(std::string("the web engine failed: ") + message);
  }
  return g_log_writer_default(level, fields, count, nullptr);
}
}  // namespace

Result<std::unique_ptr<Platform>> makePlatform() {
  if (syscall(SYS_gettid) != getpid()) return fail("the event loop must be created on the main thread");
  g_log_set_writer_func(logWriter, nullptr, nullptr);
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  return std::unique_ptr<Platform>(std::make_unique<gtk::GtkPlatform>());
}

namespace gtk {

namespace {
Result<std::filesystem::path> readExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return path;
}
}  // namespace

GtkPlatform::GtkPlatform() : executable_(readExecutablePath()), loop_(g_main_loop_new(nullptr, FALSE)) {
  recordUiThread();
  // From here on these signals no longer end the process by their default action: each
  // becomes an end request, handled on the loop (also one that came during start-up).
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, &GtkPlatform::endSignalled, this);
}

GtkPlatform::~GtkPlatform() { g_main_loop_unref(loop_); }

void GtkPlatform::post(std::function<void()> task) {
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(task));
  if (!drainScheduled_) {
    drainScheduled_ = true;
    // Thread-safe; wakes the loop, which never polls.
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkPlatform::drain, this, nullptr);
  }
}

gboolean GtkPlatform::drain(gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(self->queueMutex_);
    tasks.swap(self->queue_);
    self->drainScheduled_ = false;
  }
  for (auto& task : tasks) task();
  return G_SOURCE_REMOVE;
}

int GtkPlatform::run() {
  requireUiThread();
  if (!loopEnded_) g_main_loop_run(loop_);
  return exitCode_;
}

void GtkPlatform::quit(int exitCode) {
  requireUiThread();
  // Once exit has been decided it is not revoked.
  if (quitting_) return;
  quitting_ = true;
  exitCode_ = exitCode;
  // The engine's helpers end once its last web view has gone; the network process writes
  // local storage and cookies to disk as it ends. The shell waits for them, so that none
  // outlives it and the profile is whole when the shell is started again.
  engineDeadline_ =
      g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(kEngineEndTimeout).count();
  if (endLoopOnceEngineEnded(this) == G_SOURCE_CONTINUE) {
    g_timeout_add(static_cast<guint>(kEngineEndPoll.count()), &GtkPlatform::endLoopOnceEngineEnded, this);
  }
}

void GtkPlatform::onEndRequested(std::function<void()> ended) {
  requireUiThread();
  endRequested_ = std::move(ended);
}

gboolean GtkPlatform::endSignalled(gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  // Told twice: the end does not wait any longer for the engine.
  if (self->quitting_) {
    self->endLoop();
  } else if (self->endRequested_) {
    self->endRequested_();
  }
  return G_SOURCE_CONTINUE;
}

gboolean GtkPlatform::endLoopOnceEngineEnded(gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  if (self->loopEnded_) return G_SOURCE_REMOVE;
  if (runningEngineHelpers() == 0) {
    self->endLoop();
    return G_SOURCE_REMOVE;
  }
  if (g_get_monotonic_time() < self->engineDeadline_) return G_SOURCE_CONTINUE;
  diagnostic("the web engine's helper processes did not end within " + std::to_string(kEngineEndTimeout.count()) +
             " s of the last window; the shell ends without them");
  self->endLoop();
  return G_SOURCE_REMOVE;
}

void GtkPlatform::endLoop() {
  loopEnded_ = true;
  g_main_loop_quit(loop_);
}

Result<std::unique_ptr<Window>> GtkPlatform::createWindow(const WindowOptions& options, WindowHandler& handler) {
  requireUiThread();
  return GtkWebWindow::create(options, handler);
}

std::string_view GtkPlatform::messageChannelScript() const { return scripts::messageChannel; }

}  // namespace gtk
}  // namespace kestav::platform
