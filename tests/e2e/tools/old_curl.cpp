// A libcurl 7.84.0 as the shell meets it where the system's libcurl is that old. Put in
// front of the real library (LD_LIBRARY_PATH names the folder that holds this as
// libcurl.so.4), it passes every call the shell makes on to the real one (REAL_CURL),
// except that it tells version 7.84.0 and, as that version did, answers the options
// added since (numbers 318 and up: CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR,
// ...) with CURLE_UNKNOWN_OPTION, leaving them unset.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kFirstNewerOption = 318;

void* real(const char* name) {
  static void* library = dlopen(REAL_CURL, RTLD_NOW | RTLD_LOCAL);
  void* function = library != nullptr ? dlsym(library, name) : nullptr;
  if (function == nullptr) {
    std::fprintf(stderr, "old_curl: %s: %s\n", name, dlerror());
    std::abort();
  }
  return function;
}

}  // namespace

#define REAL(name) (reinterpret_cast<decltype(&name)>(real(#name)))

curl_version_info_data* curl_version_info(CURLversion age) {
  static curl_version_info_data old{};
  old = *REAL(curl_version_info)(age);
  old.version = "7.84.0";
  old.version_num = 0x075400;
  return &old;
}

CURLcode curl_global_init(long flags) { return REAL(curl_global_init)(flags); }
CURL* curl_easy_init() { return REAL(curl_easy_init)(); }
CURLcode curl_easy_perform(CURL* handle) { return REAL(curl_easy_perform)(handle); }
void curl_easy_cleanup(CURL* handle) { REAL(curl_easy_cleanup)(handle); }
const char* curl_easy_strerror(CURLcode code) { return REAL(curl_easy_strerror)(code); }
struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  return REAL(curl_slist_append)(list, text);
}
void curl_slist_free_all(struct curl_slist* list) { REAL(curl_slist_free_all)(list); }

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  std::va_list arguments;
  va_start(arguments, info);
  void* out = va_arg(arguments, void*);
  va_end(arguments);
  return REAL(curl_easy_getinfo)(handle, info, out);
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (option % 10000 >= kFirstNewerOption) return CURLE_UNKNOWN_OPTION;
  std::va_list arguments;
  va_start(arguments, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = REAL(curl_easy_setopt)(handle, option, va_arg(arguments, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    result = REAL(curl_easy_setopt)(handle, option, va_arg(arguments, curl_off_t));
  } else {  // data and function pointers, passed alike on the platforms that run this
    result = REAL(curl_easy_setopt)(handle, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return result;
}
