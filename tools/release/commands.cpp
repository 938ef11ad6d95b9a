#include "commands.hpp"

#include <filesystem>
#include <iostream>
#include <optional>

#include "arguments.hpp"
#include "authenticode.hpp"
#include "files.hpp"
#include "manifest_writer.hpp"
#include "packing.hpp"
#include "password.hpp"
#include "release_gate.hpp"
#include "secret_key.hpp"
#include "signing.hpp"
#include "update/minisign.hpp"
#include "update/version_statement.hpp"

namespace kestav::release {
namespace fs = std::filesystem;
namespace {

int failed(std::string_view text) {
  std::cerr << "kestav-release: " << text << "\n";
  return kExitFailed;
}

int usage(std::string_view command, std::string_view text) {
  std::cerr << "kestav-release " << command << ": " << text << "\n"
            << "Try: kestav-release " << command << " --help\n";
  return kExitUsage;
}

bool wantsHelp(const std::vector<std::string>& words) {
  for (const auto& word : words) {
    if (word == "--") break;
    if (word == "--help" || word == "-h") return true;
  }
  return false;
}

const Command& commandNamed(std::string_view name) {
  for (const auto& command : commands()) {
    if (command.name == name) return command;
  }
  std::abort();  // only called with the names below
}

// Parses the words, or prints the help or a usage error. Gives the exit code when
// the command should stop there.
// `operand`: what the one positional argument is ("ARCHIVE"), empty for none.
std::optional<int> parseOrStop(std::string_view name, const std::vector<std::string>& words,
                               const std::vector<OptionRule>& rules, std::string_view operand, Arguments& out) {
  if (wantsHelp(words)) {
    std::cout << commandNamed(name).help;
    return kExitOk;
  }
  auto parsed = parseArguments(words, rules);
  if (!parsed) return usage(name, parsed.error().text);
  const std::size_t expected = operand.empty() ? 0 : 1;
  if (parsed->positional.size() < expected) return usage(name, std::string(operand) + " is missing");
  if (parsed->positional.size() > expected) return usage(name, "unexpected argument " + parsed->positional.back());
  out = std::move(*parsed);
  return std::nullopt;
}

Result<RouteOptions> routeOptions(const Arguments& args) {
  RouteOptions route;
#ifdef _WIN32
  route.target = Target::Windows;
#endif
  if (const auto target = args.value("--target")) {
    if (*target == "windows") {
      route.target = Target::Windows;
    } else if (*target == "linux") {
      route.target = Target::Linux;
    } else {
      return fail("--target is windows or linux, not " + *target);
    }
  }
  if (const auto executable = args.value("--executable")) route.executableName = *executable;
  return route;
}

struct StatementOptions {
  std::string version;  // canonical
  std::string platform;
};

// --version and --platform of `sign`, which go together; none when neither is given.
Result<std::optional<StatementOptions>> statementOptions(const Arguments& args) {
  const auto version = args.value("--version");
  const auto platform = args.value("--platform");
  if (!version && !platform) return std::optional<StatementOptions>();
  if (!version || !platform) return fail("--version and --platform go together");
  auto parsed = releaseVersion(*version);
  if (!parsed) return fail(std::move(parsed).error());
  if (auto known = checkPlatformKey(*platform); !known) return fail(std::move(known).error());
  return std::optional<StatementOptions>(StatementOptions{parsed->text(), *platform});
}

// ---- pack --------------------------------------------------------------------------------

int pack(const std::vector<std::string>& words) {
  Arguments args;
  const std::vector<OptionRule> rules = {
      {"--output", "-o"}, {"--target", ""}, {"--executable", ""}, {"--force", "", false}};
  if (auto stop = parseOrStop("pack", words, rules, "DIR", args)) return *stop;
  const auto output = args.value("--output");
  if (!output) return usage("pack", "-o ARCHIVE.zip is required");
  auto route = routeOptions(args);
  if (!route) return usage("pack", route.error().text);
  const bool force = args.has("--force");

  if (auto writable = checkWritable(*output, force); !writable) return failed(writable.error().text);
  auto archive = packFolder(args.positional.front());
  if (!archive) return failed(archive.error().text);
  auto installs = checkInstallable(archive->bytes, *route);
  if (!installs) return failed(installs.error().text);
  const std::string_view bytes(reinterpret_cast<const char*>(archive->bytes.data()), archive->bytes.size());
  if (auto written = writeFile(*output, bytes, force); !written) return failed(written.error().text);
  std::cerr << "wrote " << *output << ": " << archive->entries << " entries; the shell " << *installs << "\n";
  return kExitOk;
}

// ---- sign --------------------------------------------------------------------------------

int sign(const std::vector<std::string>& words) {
  Arguments args;
  const std::vector<OptionRule> rules = {{"--secret-key", "-s"}, {"--trusted-comment", "-t"}, {"--legacy", "", false},
                                         {"--pubkey", "-p"},     {"--signature-file", "-x"},  {"--password-env", ""},
                                         {"--version", ""},      {"--platform", ""},          {"--force", "", false}};
  if (auto stop = parseOrStop("sign", words, rules, "ARCHIVE", args)) return *stop;
  auto statement = statementOptions(args);
  if (!statement) return usage("sign", statement.error().text);
  const fs::path archivePath = args.positional.front();
  const auto keyPath = args.value("--secret-key");
  if (!keyPath) return usage("sign", "-s SECRET.key is required");
  const fs::path signaturePath = args.value("--signature-file").value_or(displayPath(archivePath) + ".minisig");
  const bool force = args.has("--force");
  const SignatureForm form = args.has("--legacy") ? SignatureForm::Legacy : SignatureForm::Prehashed;

  if (auto writable = checkWritable(signaturePath, force); !writable) return failed(writable.error().text);
  auto archive = readBytes(archivePath);
  if (!archive) return failed(archive.error().text);
  const auto passwordEnv = args.value("--password-env");
  auto key = readSecretKeyFile(*keyPath, [&] { return readPassword("Password for " + *keyPath + ": ", passwordEnv); });
  if (!key) return failed(key.error().text);

  std::string comment =
      args.value("--trusted-comment").value_or(defaultTrustedComment(displayPath(archivePath.filename()), form));
  if (*statement) {
    const auto stated = update::readVersionStatement(comment);
    if (!stated.versions.empty() || !stated.platforms.empty()) {
      return usage("sign",
                   "the trusted comment states a version or platform already; --version and --platform add them");
    }
    comment += update::versionStatementFields((*statement)->version, (*statement)->platform);
  }
  auto signature = signatureFile(*archive, *key, comment, form);
  if (!signature) return failed(signature.error().text);
  const std::string signatureText = base64Text(*signature);
  if (*statement) {
    // Read back as the shell reads it before it asks the user.
    if (auto read = update::checkVersionStatement(signatureText, base64Text(key->publicKeyFile()),
                                                  (*statement)->version, (*statement)->platform, true);
        !read) {
      return failed("the shell would not read the version statement: " + read.error().text);
    }
  }

  // Checked the way the shell checks it, against the key's own public half and,
  // when given, against the public key the shell was built with.
  if (auto good = update::verifyUpdateSignature(*archive, signatureText, base64Text(key->publicKeyFile())); !good) {
    return failed("the new signature does not verify: " + good.error().text);
  }
  if (const auto pubkeyPath = args.value("--pubkey")) {
    auto pubkey = readText(*pubkeyPath);
    if (!pubkey) return failed(pubkey.error().text);
    if (auto good = update::verifyUpdateSignature(*archive, signatureText, asBase64Text(*pubkey)); !good) {
      return failed(*keyPath + " does not match " + *pubkeyPath + ": the shell would say \"" + good.error().text +
                    "\"");
    }
  }

  if (auto written = writeFile(signaturePath, *signature, force); !written) return failed(written.error().text);
  std::cerr << "wrote " << displayPath(signaturePath) << " ("
            << (form == SignatureForm::Legacy ? "legacy" : "prehashed") << ", key " << key->keyIdText();
  if (*statement) {
    std::cerr << ", stating version " << (*statement)->version << " for " << (*statement)->platform;
  } else {
    std::cerr << ", stating no version: a shell cannot tell it from an older release's (--version, --platform)";
  }
  std::cerr << "); the manifest's signature text follows\n";
  std::cout << signatureText << "\n";
  return kExitOk;
}

// ---- sign-windows ------------------------------------------------------------------------

int signWindows(const std::vector<std::string>& words) {
  Arguments args;
  const std::vector<OptionRule> rules = {{"--pkcs12", ""},    {"--password-env", ""}, {"--password-file", ""},
                                         {"--timestamp", ""}, {"--description", ""},  {"--url", ""}};
  if (auto stop = parseOrStop("sign-windows", words, rules, "FILE", args)) return *stop;
  const auto pkcs12 = args.value("--pkcs12");
  if (!pkcs12) return usage("sign-windows", "--pkcs12 CERTIFICATE.p12 is required");
  if (args.has("--password-env") && args.has("--password-file")) {
    return usage("sign-windows", "give --password-env or --password-file, not both");
  }
  AuthenticodeOptions options{.pkcs12 = *pkcs12,
                              .password = {},
                              .timestampUrl = args.value("--timestamp"),
                              .description = args.value("--description"),
                              .infoUrl = args.value("--url")};
  if (const auto passwordFile = args.value("--password-file")) {
    auto text = readText(*passwordFile);
    if (!text) return failed(text.error().text);
    options.password = text->substr(0, text->find_first_of("\r\n"));  // the first line
  } else {
    auto password = readPassword("Password for " + *pkcs12 + ": ", args.value("--password-env"));
    if (!password) return failed(password.error().text);
    options.password = std::move(*password);
  }
  const fs::path file = args.positional.front();
  auto signer = signAuthenticode(file, options);
  if (!signer) return failed(signer.error().text);
  std::cerr << "signed " << displayPath(file) << " for " << *signer
            << (options.timestampUrl ? ", time-stamped" : ", without a time stamp") << "; the signature verifies\n";
  return kExitOk;
}

// ---- manifest ----------------------------------------------------------------------------

Result<ManifestInput> manifestInput(const Arguments& args) {
  ManifestInput input;
  input.pubDate = args.value("--pub-date").value_or(nowRfc3339());
  if (args.has("--notes") && args.has("--notes-file")) return fail("give --notes or --notes-file, not both");
  if (const auto notes = args.value("--notes")) input.notes = *notes;
  if (const auto notesFile = args.value("--notes-file")) {
    auto notes = readText(*notesFile);
    if (!notes) return fail(notes.error().text);
    // A text file's last line end is not part of the notes the install question shows.
    while (!notes->empty() && (notes->back() == '\n' || notes->back() == '\r')) notes->pop_back();
    input.notes = std::move(*notes);
  }
  const auto version = args.value("--version");
  if (!version) return fail("--version is required");
  input.version = *version;

  // --url, --signature and --with-elevated-task belong to the --platform before them.
  std::vector<std::pair<ManifestArchive, std::vector<std::string>>> archives;  // with the options seen
  auto current = [&]() -> auto& {
    if (archives.empty()) archives.push_back({});
    return archives.back();
  };
  for (const auto& option : args.options) {
    if (option.name == "--platform") {
      archives.push_back({});
      archives.back().first.platform = option.value;
      continue;
    }
    if (option.name != "--url" && option.name != "--signature" && option.name != "--with-elevated-task") continue;
    auto& [archive, seen] = current();
    for (const auto& name : seen) {
      if (name == option.name) {
        const std::string where = archive.platform ? " for --platform " + *archive.platform : "";
        return fail(option.name + " is given twice" + where);
      }
    }
    seen.push_back(option.name);
    if (option.name == "--url") archive.url = option.value;
    if (option.name == "--with-elevated-task") archive.withElevatedTask = true;
    if (option.name == "--signature") {
      auto text = readText(option.value);
      if (!text) return fail(text.error().text);
      archive.signature = asBase64Text(*text);
    }
  }
  for (auto& [archive, seen] : archives) {
    const std::string where = archive.platform ? " for --platform " + *archive.platform : "";
    if (archive.url.empty()) return fail("--url is missing" + where);
    if (archive.signature.empty()) return fail("--signature is missing" + where);
    input.archives.push_back(std::move(archive));
  }
  return input;
}

int manifest(const std::vector<std::string>& words) {
  Arguments args;
  const std::vector<OptionRule> rules = {
      {"--version", ""},    {"--url", ""},         {"--signature", ""}, {"--notes", ""},
      {"--notes-file", ""}, {"--pub-date", ""},    {"--platform", ""},  {"--with-elevated-task", "", false},
      {"--output", "-o"},   {"--force", "", false}};
  if (auto stop = parseOrStop("manifest", words, rules, "", args)) return *stop;
  const auto output = args.value("--output");
  if (!output) return usage("manifest", "-o latest.json is required");
  const bool force = args.has("--force");
  if (auto writable = checkWritable(*output, force); !writable) return failed(writable.error().text);

  auto input = manifestInput(args);
  if (!input) return failed(input.error().text);
  auto text = writeManifest(*input);
  if (!text) return failed(text.error().text);
  if (auto written = writeFile(*output, *text, force); !written) return failed(written.error().text);
  std::cerr << "wrote " << *output << "\n";
  return kExitOk;
}

// ---- verify ------------------------------------------------------------------------------

int verify(const std::vector<std::string>& words) {
  Arguments args;
  const std::vector<OptionRule> rules = {
      {"--pubkey", "-p"}, {"--signature-file", "-x"}, {"--target", ""}, {"--executable", ""}};
  if (auto stop = parseOrStop("verify", words, rules, "ARCHIVE", args)) return *stop;
  const fs::path archivePath = args.positional.front();
  const auto pubkeyPath = args.value("--pubkey");
  if (!pubkeyPath) return usage("verify", "--pubkey KEY.pub is required");
  auto route = routeOptions(args);
  if (!route) return usage("verify", route.error().text);
  const fs::path signaturePath = args.value("--signature-file").value_or(displayPath(archivePath) + ".minisig");

  auto archive = readBytes(archivePath);
  if (!archive) return failed(archive.error().text);
  auto signature = readText(signaturePath);
  if (!signature) return failed(signature.error().text);
  auto pubkey = readText(*pubkeyPath);
  if (!pubkey) return failed(pubkey.error().text);

  if (auto good = update::verifyUpdateSignature(*archive, asBase64Text(*signature), asBase64Text(*pubkey)); !good) {
    return failed("the shell would refuse this archive: " + good.error().text);
  }
  auto installs = checkInstallable(*archive, *route);
  if (!installs) return failed(installs.error().text);
  std::cout << "good signature";
  // Verified above, so the comment reads.
  const auto stated = update::readVersionStatement(
      update::verifiedTrustedComment(asBase64Text(*signature), asBase64Text(*pubkey)).value_or(std::string()));
  if (stated.versions.size() == 1 && stated.platforms.size() == 1) {
    std::cout << ", stating version " << stated.versions.front() << " for " << stated.platforms.front();
  } else if (stated.versions.empty() && stated.platforms.empty()) {
    std::cout << ", stating no version";
  }
  std::cout << "; the shell " << *installs << "\n";
  return kExitOk;
}

// ---- check ---------------------------------------------------------------------------------

int check(const std::vector<std::string>& words) {
  Arguments args;
  const std::vector<OptionRule> rules = {{"--manifest", "-m"}, {"--platform", ""}, {"--executable", ""},
                                         {"--shipped", ""},    {"--ca-file", ""},  {"--url", ""}};
  if (auto stop = parseOrStop("check", words, rules, "ARCHIVE", args)) return *stop;
  const auto manifestPath = args.value("--manifest");
  if (!manifestPath) return usage("check", "--manifest latest.json is required");
  GateInput input;
  input.archive = args.positional.front();
  input.manifest = *manifestPath;
  input.platform = args.value("--platform");
  if (const auto executable = args.value("--executable")) input.executableName = *executable;
  for (const auto& option : args.options) {
    if (option.name == "--shipped") input.shippedShells.emplace_back(option.value);
  }
  if (const auto caFile = args.value("--ca-file")) input.caFile = *caFile;
  input.url = args.value("--url");

  auto held = checkRelease(input);
  if (!held) {
    std::cerr << "kestav-release: refused: " << held.error().text << "\n";
    return kExitFailed;
  }
  for (const auto& line : *held) std::cout << line << "\n";
  std::cout << "the release may be published\n";
  return kExitOk;
}

constexpr std::string_view kPackHelp =
    R"(Usage: kestav-release pack DIR -o ARCHIVE.zip [--target windows|linux] [--executable NAME] [--force]

Makes the update archive from the files in DIR, laid out as the shell installs it:
  windows  DIR holds the installer at its top level: one .msi (run by Windows
           Installer) or one .exe; the extension must be lower case.
  linux    DIR holds, at its top level, the new program named like the installed
           one (--executable, default kestav-admin), which replaces a program
           installed by hand; and/or the release's one .deb, which a program
           installed from that package takes through apt-get and pkexec. Put
           both in to serve both kinds of installation.
The target defaults to the system the tool runs on. The archive is unpacked with
the shell's own code before it is kept: an archive the shell would refuse, or from
which it would install nothing, is not written.

  -o, --output FILE   the archive to write
  --force             replace FILE if it exists
)";

constexpr std::string_view kSignHelp =
    R"(Usage: kestav-release sign ARCHIVE -s SECRET.key [--version V --platform KEY] [-t "trusted comment"]
                             [--legacy] [-p KEY.pub] [--force]

Signs ARCHIVE with a secret key made by `minisign -G`, writes ARCHIVE.minisig and
prints the base64 text of it, which is what the manifest's "signature" holds.
A password-protected key asks for its password on the terminal, or reads it from
the environment variable named by --password-env.

--version and --platform state, in the signed trusted comment, which release and
platform the archive is: "version:V" and "platform:KEY" follow minisign's own
fields, tab-separated. The shell reads them before it asks the user, and refuses
an offer of another version or for another platform (an older archive offered as
a newer release); `minisign -t` can write the same fields.

  -s, --secret-key FILE      the minisign secret key
  --version V                the release's version, as the manifest gives it
  --platform KEY             the platform of the archive (target-arch, for example
                             windows-x86_64 or linux-x86_64)
  -t, --trusted-comment TEXT signed along with the archive (one line), before the
                             statement; default: timestamp:<seconds>, file:<name>
                             and "hashed"
  --legacy                   sign the archive itself instead of its BLAKE2b-512 hash
  -p, --pubkey FILE          refuse to sign unless the key matches this public key
                             (the key the shell was built with)
  -x, --signature-file FILE  write the signature here instead of ARCHIVE.minisig
  --password-env NAME        take the password from environment variable NAME
  --force                    replace an existing signature file
)";

constexpr std::string_view kSignWindowsHelp =
    R"(Usage: kestav-release sign-windows FILE --pkcs12 CERTIFICATE.p12 [--password-env NAME | --password-file FILE]
                                  [--timestamp URL] [--description TEXT] [--url URL]

Signs a Windows program or package (the shell's .exe, the .msi) with Authenticode,
in place, from the publisher's code-signing certificate and key in a PKCS#12 file,
then verifies the new signature against the certificate's chain and the system's
roots; the file is replaced only when it verifies. Runs osslsigncode and openssl,
which are given the password on their standard input, never on a command line.
Sign the .exe before it goes into the .msi, then sign the .msi.

  --pkcs12 FILE          the certificate with its private key
  --password-env NAME    the certificate's password, from environment variable NAME
  --password-file FILE   the certificate's password: the first line of FILE
                         (without either, it is asked on the terminal)
  --timestamp URL        an RFC 3161 time-stamp server, so that the signature stays
                         valid after the certificate expires
  --description TEXT     the name Windows shows for the signed program
  --url URL              the publisher's web address shown with it
)";

constexpr std::string_view kManifestHelp =
    R"(Usage: kestav-release manifest --version V --url URL --signature FILE [options] -o latest.json
       kestav-release manifest --version V --platform KEY --url URL --signature FILE
                               [--platform KEY --url URL --signature FILE ...] [options] -o latest.json

Writes the update manifest the update server answers the shell's check with. With
--platform, the archive options that follow belong to that platform (target-arch,
for example windows-x86_64 or linux-x86_64); without it the manifest has the flat
form. The shell's own manifest reader checks the result before it is written.

  --version V             the release's semantic version (a leading v is dropped)
  --url URL               where the shell downloads the archive (https or http)
  --signature FILE        ARCHIVE.minisig, or a file holding its base64 text
  --with-elevated-task    install through the elevated scheduled task (Windows)
  --platform KEY          start the entry of another platform
  --notes TEXT            release notes shown in the install question
  --notes-file FILE       the same, read from FILE
  --pub-date DATE         RFC 3339 publication date; default: now, in UTC
  -o, --output FILE       the manifest to write
  --force                 replace FILE if it exists
)";

constexpr std::string_view kVerifyHelp =
    R"(Usage: kestav-release verify ARCHIVE --pubkey KEY.pub [-x SIGNATURE] [--target windows|linux] [--executable NAME]

Says what the shell would say about ARCHIVE: checks ARCHIVE.minisig against the
public key with the shell's own verification (the texts are the shell's), then
unpacks the archive with the shell's own code and names what it would install.
KEY.pub may also hold the base64 text the shell is built with.

  -p, --pubkey FILE          minisign public key, or its base64 text
  -x, --signature-file FILE  the signature, or its base64 text; default ARCHIVE.minisig
  --target, --executable     as for pack
)";

constexpr std::string_view kCheckHelp =
    R"(Usage: kestav-release check ARCHIVE --manifest latest.json [--platform KEY] [--shipped SHELL ...]
                             [--ca-file CERTS.pem] [--url URL] [--executable NAME]

The release gate, run before anything is published: refuses, with one line that
says why, a release that the shells would reject or that would strand them. It
  - reads the manifest with the shell's own reader (either form, every entry) and
    takes the archive's entry (--platform, or the only one);
  - unpacks ARCHIVE with the shell's own code and finds the shells it installs (for
    Linux the program and the one in the .deb, which must be the package and version
    the shell installs; for Windows the .exe in the .msi);
  - reads the update key, the version and the statement rule from that shell (the
    record every build carries) and verifies the manifest's signature with that
    key: a shell built without a key, or with another, would take no later update;
  - requires every signature in the manifest to state the manifest's version and
    its own platform (kestav-release sign --version --platform);
  - requires the versions to agree: the manifest's, the shell's and, for Windows,
    the .exe's version resource and the package's ProductVersion;
  - for Windows, requires valid Authenticode signatures on the .exe inside the
    package and on the package (signed before they were packed);
  - for Windows, verifies the package's own signature beside it (PACKAGE.msi.minisig,
    made by kestav-release sign before packing) with the shell's key, which the
    elevated task's program in the package must carry too; required when the
    manifest sends the package to the elevated task (with_elevated_task);
  - with --shipped, checks that each shell already out there (its program file)
    would offer this release and verify it, with its own key and rule;
  - with --url, downloads URL as the shell does and requires exactly ARCHIVE's bytes.

  -m, --manifest FILE   the manifest the update server will answer with
  --platform KEY        the archive's platform (target-arch); needed in the flat form
                        and when the manifest has several entries
  --shipped SHELL       a shipped shell's program (kestav-admin, kestav-admin.exe);
                        may be given several times
  --ca-file FILE        Authenticode roots to trust besides the system's (PEM), for a
                        publisher's own certificate authority
  --url URL             where the archive is (or will be) served
  --executable NAME     the shell's program name, default kestav-admin
Needs dpkg-deb for a .deb, and msitools, exiftool (libimage-exiftool-perl) and
osslsigncode for Windows releases.
)";

}  // namespace

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"pack", "make the update archive from a release folder", kPackHelp, pack},
      {"sign", "sign an archive with a minisign secret key", kSignHelp, sign},
      {"sign-windows", "sign a Windows .exe or .msi with Authenticode", kSignWindowsHelp, signWindows},
      {"manifest", "write the update manifest (latest.json)", kManifestHelp, manifest},
      {"verify", "check an archive and its signature as the shell would", kVerifyHelp, verify},
      {"check", "the release gate: refuse a release the shells would reject", kCheckHelp, check},
  };
  return all;
}

}  // namespace kestav::release
