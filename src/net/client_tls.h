// The process's client TLS context, used by every outgoing TLS connection
// (Socket.SSLConnect, Smtp.SSLConnect).
//
// Rules:
//  1. TLS 1.2 or later only.
//  2. The peer's chain is verified against OpenSSL's default store, which
//     SSL_CERT_FILE and SSL_CERT_DIR replace (tests point them at their own
//     certificate authority).
//  3. The name or address the script connected to must match the peer's
//     certificate; a name is also sent as SNI (an address is not: SNI
//     carries host names only).
#pragma once

#include <string_view>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace net {

// Made on first use; null only when OpenSSL could not make it.
SSL_CTX* ClientTlsContext();

// Sets the expected peer identity on a new client session; false when the
// identity cannot be set (the handshake must then not be tried).
bool ExpectPeer(SSL* session, std::string_view host);

}  // namespace net
