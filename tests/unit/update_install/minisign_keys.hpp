/*
 * Runs shell commands in a scratch folder that each object owns: the constructor creates the key
 * pair there, and every signing overwrites the previous content and signature. The text variants
 * are the whole files in base64, the form in which the verifier takes them.
 */
#pragma once
// Key pairs and signatures made by the real `minisign` command, at test time.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_files.hpp"

namespace kestav::test {

enum class SignatureForm { Legacy /* "Ed" */, Prehashed /* "ED" */ };

class MinisignKey {
 public:
  MinisignKey() {
    // -W makes a key without a password, so no later signing waits for input.
    run("minisign -G -W -p " + quoted(dir_ / "pub") + " -s " + quoted(dir_ / "sec") + " </dev/null >/dev/null");
  }
  std::string publicKeyFile() const { return readFile(dir_ / "pub"); }
  std::string publicKeyText() const { return encodeBase64(publicKeyFile()); }

  // The signature file for `content`; `trustedComment` is a plain word or phrase.
  std::string signatureFile(std::string_view content, SignatureForm form,
                            const std::string& trustedComment = "release 1.2.3") const {
    writeFile(dir_ / "archive", content);
    // The comment is put between single quotes for the shell and so must not contain one.
    run("minisign -S " + std::string(form == SignatureForm::Legacy ? "-l " : "") + "-s " + quoted(dir_ / "sec") +
        " -m " + quoted(dir_ / "archive") + " -x " + quoted(dir_ / "archive.sig") + " -t '" + trustedComment +
        "' </dev/null >/dev/null");
    return readFile(dir_ / "archive.sig");
  }
  std::string signatureText(std::string_view content, SignatureForm form = SignatureForm::Prehashed) const {
    return encodeBase64(signatureFile(content, form));
  }

 private:
  static std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
  static void run(const std::string& command) {
    // A non-fatal failure, as this also runs inside the constructor; the caller goes on.
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "command failed: " << command;
  }
  ScratchDir dir_;
};

}  // namespace kestav::test
