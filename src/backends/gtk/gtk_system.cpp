// The system facilities of the GTK backend: dialogs, opening links, processes and
// well-known folders.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <utility>

#include "backends/gtk/gtk_platform.hpp"
#include "backends/gtk/gtk_web_window.hpp"
#include "support/thread_check.hpp"

namespace kestav::platform::gtk {
namespace {

std::string takeError(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// A NULL-terminated argument vector that owns its texts, so it stays valid for as
// long as the object lives, whatever the caller's arguments were made of.
class Argv {
 public:
  Argv(const std::filesystem::path& program, const std::vector<std::string>& args) {
    texts_.reserve(args.size() + 1);
    texts_.push_back(program.string());
    texts_.insert(texts_.end(), args.begin(), args.end());
    for (auto& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  Argv(const Argv&) = delete;
  Argv& operator=(const Argv&) = delete;

  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace

void GtkPlatform::showQuestion(const Question& question, Window* owner, std::function<void(bool)> answered) {
  requireUiThread();
  GtkWindow* parent = owner ? static_cast<GtkWebWindow*>(owner)->gtkWindow() : nullptr;
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (question.level == DialogLevel::Warning) type = GTK_MESSAGE_WARNING;
  if (question.level == DialogLevel::Error) type = GTK_MESSAGE_ERROR;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, question.buttonLabels ? GTK_BUTTONS_NONE : GTK_BUTTONS_YES_NO, "%s",
                                             question.message.c_str());
  if (question.buttonLabels) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), question.buttonLabels->first.c_str(), GTK_RESPONSE_YES);
    gtk_dialog_add_button(GTK_DIALOG(dialog), question.buttonLabels->second.c_str(), GTK_RESPONSE_NO);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
  // Answers exactly once: a dialog destroyed without a response (its owner went away) is a "no".
  struct Pending {
    std::function<void(bool)> answered;
    void answer(bool yes) {
      if (auto done = std::exchange(answered, nullptr)) done(yes);
    }
  };
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        // Esc and the close box give DELETE_EVENT: a "no".
        static_cast<Pending*>(data)->answer(response == GTK_RESPONSE_YES);
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      new Pending{std::move(answered)},
      +[](gpointer data, GClosure*) {
        auto* pending = static_cast<Pending*>(data);
        pending->answer(false);
        delete pending;
      },
      GConnectFlags{});
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

Status GtkPlatform::open(const OpenRequest& request) {
  GError* error = nullptr;
  if (!request.program) {
    if (!g_app_info_launch_default_for_uri(request.path.c_str(), nullptr, &error)) return fail(takeError(error));
    return {};
  }
  // The program gets the URL as one argument; no shell is involved.
  Argv argv(*request.program, {request.path});
  if (!g_spawn_async(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL),
                     nullptr, nullptr, nullptr, &error)) {
    return fail(takeError(error));
  }
  return {};
}

Status GtkPlatform::startProcess(const std::filesystem::path& program, const std::vector<std::string>& args) {
  GError* error = nullptr;
  Argv argv(program, args);
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    return fail(takeError(error));
  }
  return {};
}

Result<ProcessResult> GtkPlatform::runProcess(const std::filesystem::path& program,
                                              const std::vector<std::string>& args, bool captureOutput) {
  GError* error = nullptr;
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  Argv argv(program, args);
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                    captureOutput ? &out : nullptr, captureOutput ? &err : nullptr, &status, &error)) {
    return fail(takeError(error));
  }
  ProcessResult result;
  if (out) result.output += out;
  if (err) result.output += err;
  g_free(out);
  g_free(err);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

Status GtkPlatform::moveFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) return fail(ec.message());
  return {};
}

Result<std::filesystem::path> GtkPlatform::currentExecutable() const { return executable_; }

std::filesystem::path GtkPlatform::tempDir() const { return g_get_tmp_dir(); }

std::optional<std::filesystem::path> GtkPlatform::localDataDir() const {
  const char* dir = g_get_user_data_dir();
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return std::filesystem::path(dir);
}

std::optional<std::string> GtkPlatform::environmentVariable(std::string_view name) const {
  const char* value = g_getenv(std::string(name).c_str());
  if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  return std::string(value);
}

std::string GtkPlatform::uiLanguage() const {
  // "de_DE.UTF-8@euro" -> "de-DE"; the C locale means no preference: English.
  const char* const* names = g_get_language_names();
  std::string name = names && names[0] ? names[0] : "C";
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX" || name.empty()) return "en-US";
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

}  // namespace kestav::platform::gtk
