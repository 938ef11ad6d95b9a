// Compiles a pattern with PCRE2 and searches text with it. Copies of a Regex share one Code, which
// frees the compiled pattern when the last copy goes. The width must be defined before pcre2.h,
// which maps the plain pcre2_ names to their 8-bit versions by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "support/regex.hpp"

#include <pcre2.h>

namespace kestav {

struct Regex::Code {
  pcre2_code* code;
  explicit Code(pcre2_code* c) : code(c) {}
  // A copied Code would free the same pattern twice.
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
  ~Code() { pcre2_code_free(code); }
};

Result<Regex> Regex::compile(std::string_view pattern) {
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP,
                                   &errorCode, &errorOffset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(errorCode, message, sizeof message);
    return fail("regex parse error at offset " + std::to_string(errorOffset) + ": " +
                reinterpret_cast<const char*>(message));
  }
  // JIT is an optimisation only; matching works without it.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  Regex regex;
  regex.code_ = std::shared_ptr<const Code>(new Code(code));
  regex.pattern_ = std::string(pattern);
  return regex;
}

bool Regex::search(std::string_view subject) const {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  // Invalid UTF-8 in the subject simply does not match.
  const int rc =
      pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data, nullptr);
  pcre2_match_data_free(data);
  // No match and a failed match, such as one over PCRE2's match limit, are both negative, so both
  // give false.
  return rc >= 0;
}

}  // namespace kestav
