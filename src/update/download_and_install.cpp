#include "update/download_and_install.hpp"

#include "update/download.hpp"
#include "update/minisign.hpp"

namespace kestav::update {

UpdateResult<InstallOutcome> downloadAndInstall(const UpdateOffer& offer, std::string_view publicKeyText,
                                                const Settings& settings, platform::SystemServices& system,
                                                const HttpOptions& http) {
  auto archive = downloadUpdate(offer.downloadUrl, offer.timeout, http);
  if (!archive) return fail(std::move(archive).error());
  if (auto verified = verifyUpdateSignature(*archive, offer.signature, publicKeyText); !verified) {
    return fail(std::move(verified).error());
  }
  return installFromArchive(*archive, offer.withElevatedTask, settings, system);
}

}  // namespace kestav::update
