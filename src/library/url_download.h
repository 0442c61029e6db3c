// Downloads for the file stream object's URL paths: the whole resource is
// read into a spill stream before the open returns, as a blocking URL
// stream would.
//
// Only http and https are fetched, redirects included (never to another
// scheme); TLS peers and host names are verified; the connection must be
// made within the connect time-out and the transfer may not stall longer
// than the idle time-out; an HTTP error status fails the download instead
// of giving the error page as the content.
#pragma once

#include <string_view>

#include "com/com_ptr.h"
#include "com/interfaces.h"

namespace library {

struct DownloadLimits {
  long connectSeconds = 30;
  long idleSeconds = 60;
};

// The stream is positioned at 0. Failures: E_ACCESSDENIED for another
// scheme; the Win32 errors of file not found (404, 410), connection refused,
// host not found and time-out; E_ACCESSDENIED for 401 and 403;
// INET_E_DOWNLOAD_FAILURE for every other failure (TLS verification too).
com::HRESULT DownloadUrl(std::string_view url, com::ComPtr<com::IStream>* out, const DownloadLimits& limits = {});

constexpr com::HRESULT INET_E_DOWNLOAD_FAILURE = com::MakeHresult(0x800C0008);

}  // namespace library
