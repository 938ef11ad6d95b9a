#include "backends/gtk/gtk_message_reply.hpp"

#include <utility>

#include "support/thread_check.hpp"

namespace kestav::platform::gtk {

GtkMessageReply::GtkMessageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

GtkMessageReply::~GtkMessageReply() {
  requireUiThread();
  webkit_script_message_reply_unref(reply_);
  g_object_unref(context_);
}

void GtkMessageReply::send(std::string text) {
  requireUiThread();
  if (std::exchange(sent_, true)) return;
  // From the bytes and their length: a large answer is not measured again for its end.
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
}

}  // namespace kestav::platform::gtk
