#pragma once
// Files dragged over the web view: reported as hover, drop and cancel with their
// paths, and never handed to the engine, which would open the file in the page. The
// engine's own windows get this drop target in place of theirs.

#include <ole2.h>

#include <functional>
#include <vector>

#include "backends/win32/com.hpp"
#include "platform/platform.hpp"

namespace kestav::platform::win32 {

class FileDropTarget final : public ComObject<IDropTarget, IID_IDropTarget> {
 public:
  explicit FileDropTarget(std::function<void(const FileDrop&)> report) : report_(std::move(report)) {}

  // Takes over drops for `window` and every window inside it, now and later.
  void attach(HWND window);
  // Gives them back.
  void detach();
  // Takes over the windows inside the attached one that it does not hold yet.
  void refresh();
  void take(HWND window);

  // The file paths a drag carries; empty when it carries no files.
  static std::vector<std::string> filePaths(IDataObject* data);

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

 private:
  std::function<void(const FileDrop&)> report_;
  HWND root_ = nullptr;
  std::vector<HWND> windows_;
  bool carriesFiles_ = false;
};

}  // namespace kestav::platform::win32
