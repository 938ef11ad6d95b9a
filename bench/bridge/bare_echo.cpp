// The baseline of the bridge benchmarks: the simplest possible page -> native -> page
// round trip. One GTK window with one web view (its web context set up like the shell's,
// as in bare_webview.cpp); the page posts a text through a main-world script message
// handler named "echo", and native evaluates, at once and on the same thread,
//
//   window.__bareAnswer(<text>)                      for a text starting with "{"
//   window.__bareAnswer(JSON.parse('<rest>'))        for a text "P<rest>"
//
// with, for the second form, a backslash put before every backslash and single quote
// of the rest (the encoding the shell uses for large answers). The page sends JSON
// texts, so the first form is an object literal. A text "W<rest>" is answered like
// "<rest>", but by way of a worker thread that posts the script back to the UI loop:
// the thread hop that the shell's module commands take, measured on its own. A text
// "Q<rest>" is a question: a modal dialog titled "soak question" over the window, as
// the shell shows the page's questions, and "<rest>" is answered once it is closed.
// A second main-world handler, "echoReply", answers each text through the message's own
// reply (the text itself, which the page reads with JSON.parse): the engine's way back
// that the shell takes on this engine, without the shell's isolated world and page API.
//
//   kestav-bare-echo <page URL>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr int kWidth = 1440;
constexpr int kHeight = 900;

WebKitWebContext* makeContext() {
  gchar* data = g_build_filename(g_get_user_data_dir(), "kestav-bare-echo", nullptr);
  gchar* cache = g_build_filename(data, "cache", nullptr);
  gchar* cookies = g_build_filename(data, "cookies.sqlite", nullptr);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), cookies,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  g_free(cookies);
  g_free(cache);
  g_free(data);
  return context;
}

std::string answerScript(std::string_view text) {
  std::string script = "window.__bareAnswer(";
  if (text.starts_with('P')) {
    text.remove_prefix(1);
    script.reserve(text.size() + 64);
    script += "JSON.parse('";
    for (char c : text) {
      if (c == '\\' || c == '\'') script += '\\';
      script += c;
    }
    script += "')";
  } else {
    script += text;
  }
  script += ')';
  return script;
}

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// One worker thread: it turns texts into answer scripts and posts each back to the
// UI loop with g_idle_add, which wakes the loop.
class Worker {
 public:
  explicit Worker(WebKitWebView* view) : view_(view), thread_([this] { loop(); }) { thread_.detach(); }

  void submit(std::string text) {
    {
      std::lock_guard lock(mutex_);
      texts_.push_back(std::move(text));
    }
    wake_.notify_one();
  }

 private:
  struct Answer {
    WebKitWebView* view;
    std::string script;
  };

  void loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return !texts_.empty(); });
      std::string text = std::move(texts_.front());
      texts_.pop_front();
      lock.unlock();
      g_idle_add(
          +[](gpointer data) -> gboolean {
            auto* answer = static_cast<Answer*>(data);
            evaluate(answer->view, answer->script);
            delete answer;
            return G_SOURCE_REMOVE;
          },
          new Answer{view_, answerScript(text)});
      lock.lock();
    }
  }

  WebKitWebView* view_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> texts_;
  std::thread thread_;
};

struct Question {
  WebKitWebView* view;
  std::string text;
};

void ask(WebKitWebView* view, std::string text) {
  auto* parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_INFO, GTK_BUTTONS_YES_NO, "%s", "Soak question?");
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  gtk_window_set_title(GTK_WINDOW(dialog), "soak question");
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer data) {
        auto* question = static_cast<Question*>(data);
        evaluate(question->view, answerScript(question->text));
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      new Question{view, std::move(text)}, +[](gpointer data, GClosure*) { delete static_cast<Question*>(data); },
      GConnectFlags{});
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

void onEcho(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* raw = jsc_value_to_string(value);
  std::string text(raw);
  g_free(raw);
  if (text.starts_with('Q')) {
    ask(WEBKIT_WEB_VIEW(view), text.substr(1));
    return;
  }
  if (text.starts_with('W')) {
    static Worker* worker = new Worker(WEBKIT_WEB_VIEW(view));  // never ends: its thread waits on it
    worker->submit(text.substr(1));
    return;
  }
  evaluate(WEBKIT_WEB_VIEW(view), answerScript(text));
}

// The reply's value made in the message's own script context, as the shell makes it.
gboolean onReplyEcho(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  if (!jsc_value_is_string(value)) return FALSE;
  gchar* text = jsc_value_to_string(value);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
  g_free(text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestav-bare-echo <page URL>\n");
    return 2;
  }
  WebKitWebContext* context = makeContext();
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
  g_signal_connect(ucm, "script-message-received::echo", G_CALLBACK(onEcho), view);
  webkit_user_content_manager_register_script_message_handler(ucm, "echo");
  g_signal_connect(ucm, "script-message-with-reply-received::echoReply", G_CALLBACK(onReplyEcho), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "echoReply", nullptr);
  g_object_unref(context);  // the view holds both from here on
  g_object_unref(ucm);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_main();
  return 0;
}
