#pragma once
// The engine's reply to one script message of the bridge's isolated world: the text
// resolves the Promise that the world's postMessage returned, in the document that
// posted, and nowhere else (a document that has gone has no such Promise).

#include <webkit2/webkit2.h>

#include <string>

#include "platform/platform.hpp"

namespace kestav::platform::gtk {

class GtkMessageReply final : public MessageReply {
 public:
  // Holds `reply` and `context`, the script context of the received message's value,
  // in which the reply's value is made.
  GtkMessageReply(WebKitScriptMessageReply* reply, JSCContext* context);
  // Unsent, the engine replies with undefined.
  ~GtkMessageReply() override;
  GtkMessageReply(const GtkMessageReply&) = delete;
  GtkMessageReply& operator=(const GtkMessageReply&) = delete;

  void send(std::string text) override;

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool sent_ = false;
};

}  // namespace kestav::platform::gtk
