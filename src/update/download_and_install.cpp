#include "update/download_and_install.hpp"

#include "update/download.hpp"
#include "update/minisign.hpp"

namespace kestav::update {

UpdateResult<InstallOutcome> downloadAndInstall(const UpdateOffer& offer, std::string_view publicKeyText,
                                                const Settings& settings, platform::SystemServices& system,
                                                const HttpOptions& http) {
  return downloadUpdate(offer.downloadUrl, offer.timeout, http).and_then([&](const ByteBuffer& archive) {
    // Only a verified archive reaches the disk.
    return verifyUpdateSignature(archive, offer.signature, publicKeyText).and_then([&] {
      return installFromArchive(archive, offer.withElevatedTask, settings, system);
    });
  });
}

}  // namespace kestav::update
