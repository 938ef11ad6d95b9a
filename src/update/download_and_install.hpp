#pragma once
// An accepted update from offer to installer: download into memory, verify the
// minisign signature, and only then unpack and install. Nothing of the download
// touches the disk before the signature has been verified.

#include <string_view>

#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "update/check.hpp"
#include "update/install.hpp"

namespace kestav::update {

// Runs on the update worker; reports nothing while it runs. `route` is the one chosen
// before the user was asked; `publicKeyText` is `updater.pubkey`.
UpdateResult<InstallOutcome> downloadAndInstall(const UpdateOffer& offer, const InstallRoute& route,
                                                std::string_view publicKeyText, const Settings& settings,
                                                platform::SystemServices& system, const HttpOptions& http = {});

}  // namespace kestav::update
