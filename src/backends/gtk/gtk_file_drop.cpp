#include "backends/gtk/gtk_file_drop.hpp"

namespace kestav::platform::gtk {
namespace {
std::vector<std::string> filePaths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    // Items that are not local files are skipped.
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}
}  // namespace

FileDropTracker::FileDropTracker(GtkWidget* view, std::function<void(const FileDrop&)> report)
    : view_(view), report_(std::move(report)), targets_(gtk_target_list_new(nullptr, 0)) {
  gtk_target_list_add_uri_targets(targets_, 0);
  // Connected before the web view's own class handlers run; handled drags stop there.
  g_signal_connect(view_, "drag-motion", G_CALLBACK(onMotion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(onLeave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(onDrop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(onData), this);
}

FileDropTracker::~FileDropTracker() {
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_target_list_unref(targets_);
}

bool FileDropTracker::isFileDrag(GdkDragContext* context) const {
  // Drags that start in the page itself stay the page's business.
  if (gtk_drag_get_source_widget(context) == view_) return false;
  return gtk_drag_dest_find_target(view_, context, targets_) != GDK_NONE;
}

gboolean FileDropTracker::onMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* self = static_cast<FileDropTracker*>(data);
  if (!self->isFileDrag(context)) return FALSE;
  if (self->hovering_ != context && !self->dataRequested_) {
    self->dataRequested_ = true;
    self->dropping_ = false;
    gtk_drag_get_data(self->view_, context, gtk_drag_dest_find_target(self->view_, context, self->targets_), time);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void FileDropTracker::onLeave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
  auto* self = static_cast<FileDropTracker*>(data);
  if (self->hovering_ != context) return;
  g_signal_stop_emission_by_name(self->view_, "drag-leave");
  // GTK sends a leave right before a drop: decide once this event has been handled.
  g_idle_add(
      +[](gpointer tracker) -> gboolean {
        auto* t = static_cast<FileDropTracker*>(tracker);
        if (t->hovering_ != nullptr && !t->dropping_) {
          t->hovering_ = nullptr;
          t->dataRequested_ = false;
          t->report_({FileDropKind::Cancelled, {}});
        }
        return G_SOURCE_REMOVE;
      },
      self);
}

gboolean FileDropTracker::onDrop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* self = static_cast<FileDropTracker*>(data);
  if (!self->isFileDrag(context)) return FALSE;
  self->dropping_ = true;
  gtk_drag_get_data(self->view_, context, gtk_drag_dest_find_target(self->view_, context, self->targets_), time);
  return TRUE;
}

void FileDropTracker::onData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                             guint time, gpointer data) {
  auto* self = static_cast<FileDropTracker*>(data);
  if (!self->isFileDrag(context)) return;
  g_signal_stop_emission_by_name(self->view_, "drag-data-received");
  auto paths = filePaths(selection);
  if (self->dropping_) {
    self->hovering_ = nullptr;
    self->dataRequested_ = false;
    self->dropping_ = false;
    gtk_drag_finish(context, TRUE, FALSE, time);
    self->report_({FileDropKind::Dropped, std::move(paths)});
  } else if (self->hovering_ != context) {
    self->hovering_ = context;
    self->report_({FileDropKind::Hovered, std::move(paths)});
  }
}

}  // namespace kestav::platform::gtk
