#include "platform/win32/file_drop.hpp"

#include <shellapi.h>

#include "platform/win32/text.hpp"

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
BOOL CALLBACK takeOver(HWND window, LPARAM target) {
  auto* self = reinterpret_cast<FileDropTarget*>(target);
  RevokeDragDrop(window);
  if (SUCCEEDED(RegisterDragDrop(window, self))) self->taken(window);
  return TRUE;
}
}  // namespace

void FileDropTarget::attach(HWND window) {
  takeOver(window, reinterpret_cast<LPARAM>(this));
  EnumChildWindows(window, takeOver, reinterpret_cast<LPARAM>(this));
}

void FileDropTarget::detach() {
  for (HWND window : windows_) RevokeDragDrop(window);
  windows_.clear();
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
