#include "update/download_and_install.hpp"

#include "update/download.hpp"
#include "update/minisign.hpp"

namespace kestav::update {

UpdateResult<InstallOutcome> downloadAndInstall(const UpdateOffer& offer, const InstallRoute& route,
                                                std::string_view publicKeyText, const Settings& settings,
                                                platform::SystemServices& system, const HttpOptions& http) {
  auto archive = downloadUpdate(offer.downloadUrl, http);
  if (!archive) return fail(std::move(archive).error());
  const ByteBuffer& bytes = *archive;
  // Only a verified archive reaches the disk.
  if (auto verified = verifyUpdateSignature(bytes, offer.signature, publicKeyText); !verified) {
    return fail(std::move(verified).error());
  }
  return installFromArchive(bytes, {route, offer.withElevatedTask, offer.version}, settings, system);
}

}  // namespace kestav::update
