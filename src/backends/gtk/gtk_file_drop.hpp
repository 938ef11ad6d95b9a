#pragma once
// Native handling of files dragged onto the web view: the window reports hover,
// drop and cancel with the file paths, and the web view never opens the file.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace kestav::platform::gtk {

class FileDropTracker {
 public:
  FileDropTracker(GtkWidget* view, std::function<void(const FileDrop&)> report);
  ~FileDropTracker();

 private:
  static gboolean onMotion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void onLeave(GtkWidget*, GdkDragContext*, guint, gpointer);
  static gboolean onDrop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void onData(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer);
  bool isFileDrag(GdkDragContext* context) const;

  GtkWidget* view_;
  std::function<void(const FileDrop&)> report_;
  GtkTargetList* targets_;
  GdkDragContext* hovering_ = nullptr;  // the drag currently reported as hovering
  bool dropping_ = false;
  bool dataRequested_ = false;
};

}  // namespace kestav::platform::gtk
