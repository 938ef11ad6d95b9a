// kestav-release: makes, signs, describes and checks update releases of the shell.
#include <iostream>
#include <string>
#include <vector>

#include "commands.hpp"
#include "support/target.hpp"

namespace {

constexpr std::string_view kVersion = KESTAV_RELEASE_VERSION;

void printHelp() {
  std::cout << "Usage: kestav-release COMMAND [options]\n\n"
               "Publishes updates of the KESTAV管理端 shell: the update archive, its minisign\n"
               "signature and the manifest the update server answers with. Keys are made with\n"
               "`minisign -G`; this tool never writes a secret key.\n\nCommands:\n";
  for (const auto& command : kestav::release::commands()) {
    const std::size_t width = 14;
    std::cout << "  " << command.name << std::string(command.name.size() < width ? width - command.name.size() : 1, ' ')
              << command.summary << "\n";
  }
  // The example is this build's own release for Linux, where the tool's checks run, so
  // that it runs as printed with the shell built beside the tool.
  const std::string version(kVersion);
  const std::string platform = "linux-" + std::string(kestav::targetArch());
  const std::string archive = "kestav-admin-" + version + "-" + platform + ".zip";
  std::cout << "\nkestav-release COMMAND --help describes one command.\n"
               "A typical release of this version, for Linux (release/ holds the shell built with\n"
               "minisign.pub's key, and its .deb for installs from the package):\n"
            << "  kestav-release pack release/ -o " << archive << " --target linux\n"
            << "  kestav-release sign " << archive << " -s minisign.key -p minisign.pub \\\n"
            << "      --version " << version << " --platform " << platform << "\n"
            << "  kestav-release manifest --version " << version << " --platform " << platform << " \\\n"
            << "      --url https://example.com/" << archive << " \\\n"
            << "      --signature " << archive << ".minisig -o latest.json\n"
            << "  kestav-release check " << archive << " --manifest latest.json\n"
            << "sign states the version and platform in the signature; check is the gate that refuses a\n"
               "release the shells would reject or that would strand them. For Windows, release/ holds\n"
               "the signed .msi and its own signature (kestav-release sign on the .msi, after\n"
               "sign-windows and before pack: the elevated task installs only a package whose\n"
               "signature it verifies); pack with\n"
               "--target windows and name the platform windows-x86_64 (README: Publishing for\n"
               "Windows). Windows programs and packages are signed with\n"
               "Authenticode before they are packed (the program before the .msi is built):\n"
               "  kestav-release sign-windows kestav-admin.exe --pkcs12 publisher.p12 --password-env P12_PASSWORD\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestav::release;
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (words.empty()) {
    printHelp();
    return kExitUsage;
  }
  const std::string& name = words.front();
  if (name == "--help" || name == "-h" || name == "help") {
    if (words.size() > 1) {
      for (const auto& command : commands()) {
        if (command.name == words[1]) {
          std::cout << command.help;
          return kExitOk;
        }
      }
    }
    printHelp();
    return kExitOk;
  }
  if (name == "--version") {
    std::cout << "kestav-release " << kVersion << "\n";
    return kExitOk;
  }
  for (const auto& command : commands()) {
    if (command.name == name) return command.run({words.begin() + 1, words.end()});
  }
  std::cerr << "kestav-release: unknown command " << name << "\nTry: kestav-release --help\n";
  return kExitUsage;
}
