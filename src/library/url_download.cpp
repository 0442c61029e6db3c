#include "library/url_download.h"

// libcurl is opened when the first download starts: linked at start-up it
// would bring two dozen libraries into every run, downloads or not. Only
// its types and constants come from the header.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "com/codepage.h"
#include "com/win32_error.h"
#include "library/spill_stream.h"
#include "library/stream_path.h"

namespace library {

namespace {

// The libcurl functions a download uses.
struct Curl {
  CURL* (*easyInit)();
  CURLcode (*easySetopt)(CURL*, CURLoption, ...);
  CURLcode (*easyPerform)(CURL*);
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
  void (*easyCleanup)(CURL*);
};

// The library, opened and initialised once; null when it cannot be loaded.
const Curl* LoadCurl() {
  static const Curl* loaded = []() -> const Curl* {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    auto globalInit = reinterpret_cast<CURLcode (*)(long)>(dlsym(library, "curl_global_init"));
    static Curl curl{
        reinterpret_cast<CURL* (*)()>(dlsym(library, "curl_easy_init")),
        reinterpret_cast<CURLcode (*)(CURL*, CURLoption, ...)>(dlsym(library, "curl_easy_setopt")),
        reinterpret_cast<CURLcode (*)(CURL*)>(dlsym(library, "curl_easy_perform")),
        reinterpret_cast<CURLcode (*)(CURL*, CURLINFO, ...)>(dlsym(library, "curl_easy_getinfo")),
        reinterpret_cast<void (*)(CURL*)>(dlsym(library, "curl_easy_cleanup")),
    };
    if (!globalInit || !curl.easyInit || !curl.easySetopt || !curl.easyPerform || !curl.easyGetinfo ||
        !curl.easyCleanup || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      return nullptr;
    return &curl;
  }();
  return loaded;
}

struct Transfer {
  com::ComPtr<SpillStream> target;
  com::HRESULT writeStatus = com::S_OK;
};

size_t OnBody(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  size_t bytes = size * count;
  com::ULONG written = 0;
  transfer->writeStatus = transfer->target->Write(data, static_cast<com::ULONG>(bytes), &written);
  // Anything short of all of it makes libcurl stop with a write error.
  return com::SUCCEEDED(transfer->writeStatus) ? written : 0;
}

com::HRESULT StatusOfHttpCode(long code) {
  if (code == 404 || code == 410) return com::HRESULT_FROM_WIN32(com::ERROR_FILE_NOT_FOUND);
  if (code == 401 || code == 403) return com::E_ACCESSDENIED;
  return INET_E_DOWNLOAD_FAILURE;
}

com::HRESULT StatusOfCurlCode(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return com::E_ACCESSDENIED;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return com::HRESULT_FROM_WIN32(com::WSAHOST_NOT_FOUND);
    case CURLE_COULDNT_CONNECT: return com::HRESULT_FROM_WIN32(com::ERROR_CONNECTION_REFUSED);
    case CURLE_OPERATION_TIMEDOUT: return com::HRESULT_FROM_WIN32(com::ERROR_TIMEOUT);
    case CURLE_OUT_OF_MEMORY: return com::E_OUTOFMEMORY;
    default: return INET_E_DOWNLOAD_FAILURE;
  }
}

}  // namespace

com::HRESULT DownloadUrl(std::string_view url, com::ComPtr<com::IStream>* out, const DownloadLimits& limits) {
  std::u16string wide = com::Utf8ToUtf16(url);
  if (!HasUrlScheme(wide)) return com::E_INVALIDARG;
  std::string_view scheme = url.substr(0, url.find(':'));
  if (!com::EqualsIgnoreCaseAscii(scheme, "http") && !com::EqualsIgnoreCaseAscii(scheme, "https"))
    return com::E_ACCESSDENIED;
  const Curl* library = LoadCurl();
  if (!library) return INET_E_DOWNLOAD_FAILURE;
  CURL* curl = library->easyInit();
  if (!curl) return com::E_OUTOFMEMORY;
  auto curl_easy_setopt = library->easySetopt;
  Transfer transfer{SpillStream::Create(SpillStream::kDefaultThreshold)};
  std::string text(url);
  curl_easy_setopt(curl, CURLOPT_URL, text.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
  // Idle time-out: less than one byte a second for that long ends it.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.idleSeconds);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  CURLcode code = library->easyPerform(curl);
  long httpCode = 0;
  library->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &httpCode);
  library->easyCleanup(curl);
  if (code == CURLE_HTTP_RETURNED_ERROR) return StatusOfHttpCode(httpCode);
  if (code == CURLE_WRITE_ERROR && com::FAILED(transfer.writeStatus)) return transfer.writeStatus;
  if (code != CURLE_OK) return StatusOfCurlCode(code);
  com::HRESULT hr = transfer.target->Seek(0, com::STREAM_SEEK_SET, nullptr);
  if (com::FAILED(hr)) return hr;
  *out = com::ComPtr<com::IStream>(static_cast<com::IStream*>(transfer.target.get()));
  return com::S_OK;
}

}  // namespace library
