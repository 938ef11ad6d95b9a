#include "backends/win32/file_drop.hpp"

#include <shellapi.h>

#include <algorithm>

#include "backends/win32/text.hpp"

namespace kestav::platform::win32 {

std::vector<std::string> FileDropTarget::filePaths(IDataObject* data) {
  std::vector<std::string> paths;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (data == nullptr || FAILED(data->GetData(&format, &medium))) return paths;
  if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      std::wstring path(length + 1, L'\0');
      DragQueryFileW(drop, i, path.data(), length + 1);
      path.resize(length);
      paths.push_back(utf8(path));
    }
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return paths;
}

namespace {

// How often the attached windows are searched for engine windows that appeared since:
// nothing announces them, nor a drop target an engine window registers.
constexpr UINT kRefreshMs = 250;

// The attached targets; UI thread only, as drag and drop registration is.
std::vector<FileDropTarget*>& attached() {
  static std::vector<FileDropTarget*> targets;
  return targets;
}
UINT_PTR refreshTimer = 0;

void CALLBACK refreshAll(HWND, UINT, UINT_PTR, DWORD) {
  for (FileDropTarget* target : std::vector(attached())) target->refresh();
}

BOOL CALLBACK takeNew(HWND window, LPARAM target) {
  reinterpret_cast<FileDropTarget*>(target)->take(window);
  return TRUE;
}

}  // namespace

void FileDropTarget::take(HWND window) {
  if (std::ranges::find(windows_, window) != windows_.end()) return;
  // A window the shell holds keeps its target: an engine that registers its own there
  // later is refused by the system.
  RevokeDragDrop(window);
  if (SUCCEEDED(RegisterDragDrop(window, this))) windows_.push_back(window);
}

void FileDropTarget::refresh() {
  if (root_ == nullptr) return;
  // Forgets windows that are gone, so that a new one with the same handle is taken.
  std::erase_if(windows_, [](HWND window) { return !IsWindow(window); });
  take(root_);
  EnumChildWindows(root_, takeNew, reinterpret_cast<LPARAM>(this));
}

void FileDropTarget::attach(HWND window) {
  root_ = window;
  refresh();
  attached().push_back(this);
  if (refreshTimer == 0) refreshTimer = SetTimer(nullptr, 0, kRefreshMs, refreshAll);
}

void FileDropTarget::detach() {
  std::erase(attached(), this);
  if (attached().empty() && refreshTimer != 0) {
    KillTimer(nullptr, refreshTimer);
    refreshTimer = 0;
  }
  for (HWND window : windows_) RevokeDragDrop(window);
  windows_.clear();
  root_ = nullptr;
}

HRESULT FileDropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  auto paths = filePaths(data);
  carriesFiles_ = !paths.empty();
  if (effect) *effect = carriesFiles_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  if (carriesFiles_) report_({FileDropKind::Hovered, std::move(paths)});
  return S_OK;
}

HRESULT FileDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
  if (effect) *effect = carriesFiles_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return S_OK;
}

HRESULT FileDropTarget::DragLeave() {
  if (carriesFiles_) report_({FileDropKind::Cancelled, {}});
  carriesFiles_ = false;
  return S_OK;
}

HRESULT FileDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  auto paths = filePaths(data);
  carriesFiles_ = false;
  if (effect) *effect = paths.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
  if (!paths.empty()) report_({FileDropKind::Dropped, std::move(paths)});
  return S_OK;
}

}  // namespace kestav::platform::win32
