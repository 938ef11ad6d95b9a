#pragma once
// Downloads of the web view: the core's rule decides whether one may start, and a kept
// one goes into a name that is free in the engine's download folder. The name is
// claimed (created empty, exclusively) before the engine is told to write there, since
// the engine replaces whatever file its result path names.

#include <WebView2.h>

#include <functional>
#include <string>

#include "platform/platform.hpp"

namespace kestav::platform::win32 {

// Decides the download `args` announces: cancels it unless `allowed` keeps it, and
// points a kept one at a free name it claimed. `topDocumentOrigin` is the real origin
// of the top-level document (empty when not known yet).
void decideDownload(ICoreWebView2DownloadStartingEventArgs* args, const std::string& topDocumentOrigin,
                    const std::function<bool(const DownloadSource&)>& allowed);

}  // namespace kestav::platform::win32
