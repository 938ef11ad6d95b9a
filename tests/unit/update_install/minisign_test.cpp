/*
 * Checks signature verification against keys and signatures from the real tool. Good inputs are
 * tried first, in both signature forms and with harmless differences in layout. The damaged ones
 * follow: a table changes one thing at a time, either in the lines of the files or in their base64
 * text, and compares the exact error. Each input therefore passes through two layers, the outer
 * base64 of the whole file and the inner base64 of single lines, and the helpers take these apart
 * and put them together again.
 */
#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "minisign_keys.hpp"
#include "support/base64.hpp"

namespace kestav::update {
namespace {

using test::bytesOf;
using test::encodeBase64;
using test::MinisignKey;
using test::SignatureForm;

// The search resumes behind the inserted text. Turning "\n" into "\r\n" in "a\nb" finds 1, then
// continues at 3; without the skip it would find the same line feed again and never end. `from`
// must not be empty.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Only text ended by a line feed counts as a line: "a\nb\n" gives two, and a rest without one is
// dropped. joinLines restores such a file exactly.
std::vector<std::string> splitLines(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(file.substr(start, end - start));
  }
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string file;
  for (const auto& line : lines) file += line + "\n";
  return file;
}

// Decodes a key or signature line, changes it and encodes it again.
std::string editLineBytes(const std::string& line, const std::function<void(std::string&)>& edit) {
  auto bytes = base64::decodeOptionalPadding(line);
  EXPECT_TRUE(bytes.has_value());
  // Changing the decoded bytes keeps the line valid base64, so the verifier gets past the decoding
  // and meets the intended fault.
  edit(*bytes);
  return encodeBase64(*bytes);
}

class SignatureVerification : public ::testing::Test {
 protected:
  // The keys are shared by the whole suite, because making a pair runs an external command. Tests
  // must not change them and work on copies of the files.
  static void SetUpTestSuite() {
    key_ = new MinisignKey;
    otherKey_ = new MinisignKey;
  }
  static void TearDownTestSuite() {
    delete key_;
    delete otherKey_;
  }
  static MinisignKey* key_;
  static MinisignKey* otherKey_;
  const std::string archive_ = "PK\x03\x04 an update archive, not a real one \x00\xff" + std::string(5000, 'x');
};
MinisignKey* SignatureVerification::key_ = nullptr;
MinisignKey* SignatureVerification::otherKey_ = nullptr;

TEST_F(SignatureVerification, AcceptsBothFormsMadeByMinisign) {
  for (const auto form : {SignatureForm::Legacy, SignatureForm::Prehashed}) {
    const auto file = key_->signatureFile(archive_, form);
    // Makes sure the tool really produced the requested form: the signature line is the second
    // one, and its first two decoded bytes name the algorithm.
    EXPECT_EQ(base64::decodeOptionalPadding(splitLines(file)[1])->substr(0, 2),
              form == SignatureForm::Legacy ? "Ed" : "ED");
    const auto result = verifyUpdateSignature(bytesOf(archive_), encodeBase64(file), key_->publicKeyText());
    EXPECT_TRUE(result.ok()) << result.error().text;
  }
}

TEST_F(SignatureVerification, EmptyArchiveCanBeSigned) {
  const auto result = verifyUpdateSignature({}, key_->signatureText(""), key_->publicKeyText());
  EXPECT_TRUE(result.ok()) << result.error().text;
}

TEST_F(SignatureVerification, ReadsCrLfFilesAndIgnoresExtraLines) {
  for (const auto form : {SignatureForm::Legacy, SignatureForm::Prehashed}) {
    const auto signature = key_->signatureFile(archive_, form);
    const auto publicKey = key_->publicKeyFile();
    // Each variant is applied before the outer base64, so the encoding itself stays correct and
    // only the line handling is tested.
    const std::pair<std::string, std::string> variants[] = {
        {replaceAll(signature, "\n", "\r\n"), replaceAll(publicKey, "\n", "\r\n")},
        {signature + "fifth line\nsixth\n", publicKey + "third line\n"},
        {signature.substr(0, signature.size() - 1), publicKey.substr(0, publicKey.size() - 1)},  // no final LF
    };
    for (const auto& [sig, pub] : variants) {
      const auto result = verifyUpdateSignature(bytesOf(archive_), encodeBase64(sig), encodeBase64(pub));
      EXPECT_TRUE(result.ok()) << result.error().text;
    }
  }
}

// One fault per case; `signature` and `publicKey` are the files (before the outer
// base64) unless the case edits the encoded texts.
struct Tamper {
  std::string name;
  // Runs first, on the files split into lines; joining and encoding them follows.
  std::function<void(std::string& archive, std::vector<std::string>& sigLines, std::vector<std::string>& keyLines)>
      editFiles;
  // Runs last, on the encoded texts, for faults in the outer base64 or for replacing a whole
  // input.
  std::function<void(std::string& sigText, std::string& keyText)> editTexts;
  // The full error text, in which "{last}" is filled in after the edits.
  std::string expected;
};

TEST_F(SignatureVerification, TamperedInputsFailWithExactTexts) {
  const std::string sigFile = key_->signatureFile(archive_, SignatureForm::Prehashed);
  const std::string otherPublicKey = otherKey_->publicKeyText();
  const auto noFileEdit = [](std::string&, std::vector<std::string>&, std::vector<std::string>&) {};
  const auto noTextEdit = [](std::string&, std::string&) {};

  // Signature lines are 0 untrusted comment, 1 signature, 2 trusted comment, 3 global signature;
  // key lines are 0 comment, 1 key. The prefix "trusted comment: " has 17 characters, so
  // substr(17) removes it all and erase(16, 1) just its space. The key line holds 42 bytes, a
  // multiple of three, and therefore needs no padding. The byte numbers in the decoding errors are
  // decimal: 10 line feed, 13 carriage return, 32 space.
  const std::vector<Tamper> cases = {
      {"one archive byte", [](auto& archive, auto&, auto&) { archive[10] ^= 1; }, noTextEdit,
       "Verify signature error: InvalidSignature"},
      {"one trusted comment character", [](auto&, auto& sig, auto&) { sig[2].back() ^= 1; }, noTextEdit,
       "Verify signature error: InvalidSignature"},
      {"global signature byte",
       [](auto&, auto& sig, auto&) { sig[3] = editLineBytes(sig[3], [](std::string& b) { b[5] ^= 1; }); }, noTextEdit,
       "Verify signature error: InvalidSignature"},
      {"another key", noFileEdit, [&](auto&, auto& key) { key = otherPublicKey; },
       "Verify signature error: UnexpectedKeyId"},
      {"trusted comment prefix missing", [](auto&, auto& sig, auto&) { sig[2] = sig[2].substr(17); }, noTextEdit,
       "Verify signature error: InvalidEncoding"},
      {"trusted comment prefix without space", [](auto&, auto& sig, auto&) { sig[2].erase(16, 1); }, noTextEdit,
       "Verify signature error: InvalidEncoding"},
      {"signature line with trailing space", [](auto&, auto& sig, auto&) { sig[1] += " "; }, noTextEdit,
       "Verify signature error: InvalidEncoding"},
      {"signature line too short",
       [](auto&, auto& sig, auto&) { sig[1] = editLineBytes(sig[1], [](std::string& b) { b.pop_back(); }); },
       noTextEdit, "Verify signature error: InvalidEncoding"},
      {"global signature line missing", [](auto&, auto& sig, auto&) { sig.pop_back(); }, noTextEdit,
       "Verify signature error: InvalidEncoding"},
      {"key line missing", [](auto&, auto&, auto& key) { key.pop_back(); }, noTextEdit,
       "Verify signature error: InvalidEncoding"},
      {"key line with padding it does not need", [](auto&, auto&, auto& key) { key[1] += "="; }, noTextEdit,
       "Verify signature error: InvalidEncoding"},
      {"key algorithm",
       [](auto&, auto&, auto& key) { key[1] = editLineBytes(key[1], [](std::string& b) { b[1] = 'x'; }); }, noTextEdit,
       "Verify signature error: UnsupportedAlgorithm"},
      {"signature algorithm",
       [](auto&, auto& sig, auto&) { sig[1] = editLineBytes(sig[1], [](std::string& b) { b[0] = 'e'; }); }, noTextEdit,
       "Verify signature error: UnsupportedAlgorithm"},
      {"empty signature", noFileEdit, [](auto& sig, auto&) { sig.clear(); }, "Verify signature error: InvalidEncoding"},
      {"empty key", noFileEdit, [](auto&, auto& key) { key.clear(); }, "Verify signature error: InvalidEncoding"},
      // "{last}" stands for the offset of the last character of the edited text.
      {"signature text with trailing newline", noFileEdit, [](auto& sig, auto&) { sig += "\n"; },
       "Signature decoding error: Invalid byte 10, offset {last}."},
      {"signature text with trailing space", noFileEdit, [](auto& sig, auto&) { sig += " "; },
       "Signature decoding error: Invalid byte 32, offset {last}."},
      {"signature text without padding", noFileEdit,
       [](auto& sig, auto&) {
         // Base64 has padding only when the file's size is not a multiple of three; this confirms
         // that there is some to strip.
         ASSERT_EQ(sig.back(), '=');
         while (sig.back() == '=') sig.pop_back();
       },
       "Signature decoding error: Invalid padding"},
      {"key text with a line break inside", noFileEdit, [](auto&, auto& key) { key.insert(8, "\r\n"); },
       "Signature decoding error: Invalid byte 13, offset 8."},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh copies for each case, so that no fault carries over into the next.
    std::string archive = archive_;
    auto sigLines = splitLines(sigFile);
    auto keyLines = splitLines(key_->publicKeyFile());
    c.editFiles(archive, sigLines, keyLines);
    std::string sigText = encodeBase64(joinLines(sigLines));
    std::string keyText = encodeBase64(joinLines(keyLines));
    c.editTexts(sigText, keyText);

    // Taken after the edits: a text that has grown to 401 characters reports offset 400. For the
    // empty signature the subtraction wraps around, but that case has no placeholder, so the
    // number is not used.
    const std::string expected = replaceAll(c.expected, "{last}", std::to_string(sigText.size() - 1));
    const auto result = verifyUpdateSignature(bytesOf(archive), sigText, keyText);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text, expected);
  }
}

TEST_F(SignatureVerification, DecodedTextMustBeUtf8) {
  // The bytes 0xff and 0xfe cannot occur in UTF-8. The base64 around them is valid, so decoding
  // succeeds and the text check is what fails.
  const std::string badKey = encodeBase64("untrusted comment: \xff\xfe\n");
  const auto keyResult = verifyUpdateSignature(bytesOf(archive_), key_->signatureText(archive_), badKey);
  ASSERT_FALSE(keyResult.ok());
  EXPECT_EQ(keyResult.error().kind, UpdaterErrorKind::SignatureUtf8);
  EXPECT_TRUE(keyResult.error().text.starts_with(
      "The signature " + badKey + " could not be decoded, please check if it is a valid base64 string. "))
      << keyResult.error().text;

  // The key is read first; the signature's own text is named when it is at fault.
  const std::string badSignature = encodeBase64("\xc3\x28");
  const auto sigResult = verifyUpdateSignature(bytesOf(archive_), badSignature, key_->publicKeyText());
  ASSERT_FALSE(sigResult.ok());
  EXPECT_TRUE(sigResult.error().text.starts_with("The signature " + badSignature + " could not be decoded"));
}

TEST_F(SignatureVerification, KeyFaultsComeBeforeSignatureFaults) {
  // Both inputs are bad. The signature would give a decoding error, but the empty key's
  // InvalidEncoding is reported, so the key is fully parsed before the signature is even decoded.
  const auto result = verifyUpdateSignature(bytesOf(archive_), "not base64!", "");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, "Verify signature error: InvalidEncoding");
}

}  // namespace
}  // namespace kestav::update
