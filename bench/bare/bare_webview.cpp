// The baseline of the whole-process benchmarks: one GTK window with one web view and
// nothing else. Its web context is set up like the shell's (a website data manager
// with a data folder and persistent cookies), so that a comparison shows what the
// shell itself adds on top of the web engine.
//
//   kestav-bare-webview <page URL>
//
// On the first finished load it prints "load-finished <seconds>" (the monotonic clock,
// CLOCK_MONOTONIC) on standard output; it then stays open until it is killed.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr int kWidth = 1440;
constexpr int kHeight = 900;

WebKitWebContext* makeContext() {
  gchar* data = g_build_filename(g_get_user_data_dir(), "kestav-bare-webview", nullptr);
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

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer reported) {
  auto* done = static_cast<bool*>(reported);
  if (event != WEBKIT_LOAD_FINISHED || *done) return;
  *done = true;
  std::printf("load-finished %.6f\n", static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestav-bare-webview <page URL>\n");
    return 2;
  }
  WebKitWebContext* context = makeContext();
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_object_unref(context);

  static bool reported = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), &reported);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_main();
  return 0;
}
