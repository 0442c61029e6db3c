#include "net/client_tls.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>

namespace net {

SSL_CTX* ClientTlsContext() {
  static SSL_CTX* context = [] {
    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    if (!made) return made;
    SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(made);
    SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_OFF);
    return made;
  }();
  return context;
}

bool ExpectPeer(SSL* session, std::string_view host) {
  std::string name(host);
  if (name.empty()) return false;
  in_addr v4;
  in6_addr v6;
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1 || inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
    X509_VERIFY_PARAM* param = SSL_get0_param(session);
    return X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
  }
  if (SSL_set1_host(session, name.c_str()) != 1) return false;
  return SSL_set_tlsext_host_name(session, name.c_str()) == 1;
}

}  // namespace net
