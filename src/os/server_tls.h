// The process's server TLS context: the credentials the TCP and HTTP
// servers offer to their clients.
//
// One context exists from the first use to the end of the process. It speaks
// TLS 1.2 or later only. Shell.LoadPrivateKey fills it: certificate first,
// then the private key, then the check that the two belong together; a step
// that fails leaves what earlier steps loaded in place. Servers take a
// reference to the context for each connection, so loading new credentials
// while they run affects only later handshakes.
//
// Thread safety: OpenSSL 3 locks its own objects; loadLock_ keeps two
// loads from interleaving their three steps.
#pragma once

#include <string_view>

typedef struct ssl_ctx_st SSL_CTX;

namespace os {

// The context (never null after the first call; made on first use).
SSL_CTX* ServerTlsContext();

// Loads PEM credentials (the files' bytes, so that they may come from the
// application package) into the context; true when all three steps worked.
// The certificate text may carry a chain after the server's certificate.
bool LoadServerCredentials(std::string_view keyPem, std::string_view certificatePem);

}  // namespace os
