#include "authenticode.hpp"

#include <system_error>
#include <vector>

#include "child_process.hpp"
#include "files.hpp"

namespace kestav::release {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSystemRoots = "/etc/ssl/certs/ca-certificates.crt";

// The last lines a program wrote, on one line, for an error text.
std::string said(const ChildResult& result) {
  std::string text = result.errors.empty() ? result.output : result.errors;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.size() > 600) text = "..." + text.substr(text.size() - 600);
  std::string line;
  for (const char c : text) {
    if (c == '\r') continue;
    line += c == '\n' ? std::string("; ") : std::string(1, c);
  }
  return line;
}

// The certificates in the PKCS#12 file (the signer's and any chain it carries), as PEM.
Result<std::string> certificates(const AuthenticodeOptions& options) {
  auto run = runChild({"openssl", "pkcs12", "-in", displayPath(options.pkcs12), "-nokeys", "-passin", "stdin"},
                      options.password + "\n");
  if (!run) return fail(run.error().text);
  if (run->exitCode != 0) return fail("cannot read " + displayPath(options.pkcs12) + ": " + said(*run));
  return run->output;
}

std::string signerSubject(const std::string& verifyOutput) {
  const auto at = verifyOutput.find("Subject: ");
  if (at == std::string::npos) return "?";
  const auto start = at + 9;
  return verifyOutput.substr(start, verifyOutput.find('\n', start) - start);
}

struct RemovedAtEnd {
  fs::path path;
  ~RemovedAtEnd() {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

// osslsigncode verify against the system's roots and `extra` (PEM certificates).
Result<ChildResult> verifyAgainst(const fs::path& file, const std::string& extra, bool timestamped) {
  std::string trusted = extra;
  if (auto roots = readText(kSystemRoots)) trusted = *roots + "\n" + trusted;
  const RemovedAtEnd trustFile{stagingPathFor(fs::temp_directory_path() / "kestav-release-trusted.pem")};
  if (auto written = writeFile(trustFile.path, trusted, false); !written) return fail(written.error().text);
  std::vector<std::string> verify = {"osslsigncode",    "verify",  "-in",
                                     displayPath(file), "-CAfile", displayPath(trustFile.path)};
  if (timestamped) verify.insert(verify.end(), {"-TSA-CAfile", displayPath(trustFile.path)});
  return runChild(verify, "");
}

}  // namespace

Result<std::string> signAuthenticode(const fs::path& file, const AuthenticodeOptions& options) {
  if (auto readable = readBytes(file); !readable) return fail(readable.error().text);
  auto chain = certificates(options);
  if (!chain) return fail(chain.error().text);

  const RemovedAtEnd signedCopy{stagingPathFor(file)};
  std::vector<std::string> sign = {"osslsigncode", "sign", "-pkcs12", displayPath(options.pkcs12),
                                   "-readpass",    "-",    "-h",      "sha256"};
  if (options.description) sign.insert(sign.end(), {"-n", *options.description});
  if (options.infoUrl) sign.insert(sign.end(), {"-i", *options.infoUrl});
  if (options.timestampUrl) sign.insert(sign.end(), {"-ts", *options.timestampUrl});
  sign.insert(sign.end(), {"-in", displayPath(file), "-out", displayPath(signedCopy.path)});
  auto signing = runChild(sign, options.password);
  if (!signing) return fail(signing.error().text);
  if (signing->exitCode != 0) return fail("osslsigncode could not sign " + displayPath(file) + ": " + said(*signing));

  // Trusted for the check: the system's roots and the certificate's own chain, so that
  // a publisher's self-made certificate verifies as well as one a public authority issued.
  auto check = verifyAgainst(signedCopy.path, *chain, options.timestampUrl.has_value());
  if (!check) return fail(check.error().text);
  if (check->exitCode != 0) {
    return fail("the new signature of " + displayPath(file) + " does not verify: " + said(*check));
  }
  if (auto moved = moveIntoPlace(signedCopy.path, file, true); !moved) return fail(moved.error().text);
  return signerSubject(check->output);
}

Result<std::string> verifyAuthenticode(const fs::path& file, const std::optional<fs::path>& caFile) {
  std::string extra;
  if (caFile) {
    auto certificates = readText(*caFile);
    if (!certificates) return fail(certificates.error().text);
    extra = std::move(*certificates);
  }
  auto check = verifyAgainst(file, extra, true);
  if (!check) return fail(check.error().text);
  if (check->exitCode != 0) return fail(said(*check));
  return signerSubject(check->output);
}

}  // namespace kestav::release
