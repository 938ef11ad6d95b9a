// kestav-release: makes, signs, describes and checks update releases of the shell.
#include <iostream>
#include <string>
#include <vector>

#include "commands.hpp"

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
  std::cout << "\nkestav-release COMMAND --help describes one command.\n"
               "A typical release, for Windows (release/ holds the signed .msi):\n"
               "  kestav-release pack release/ -o kestav-admin-1.2.0-windows-x86_64.zip --target windows\n"
               "  kestav-release sign kestav-admin-1.2.0-windows-x86_64.zip -s minisign.key -p minisign.pub\n"
               "  kestav-release manifest --version 1.2.0 --platform windows-x86_64 \\\n"
               "      --url https://example.com/kestav-admin-1.2.0-windows-x86_64.zip \\\n"
               "      --signature kestav-admin-1.2.0-windows-x86_64.zip.minisig -o latest.json\n"
               "For Linux, release/ holds the stripped kestav-admin and the .deb; pack with\n"
               "--target linux, and name the platform linux-x86_64 (README: Publishing for Linux).\n"
               "Windows programs and packages are signed with Authenticode before they are packed:\n"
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
