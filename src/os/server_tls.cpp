#include "os/server_tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <climits>
#include <memory>
#include <mutex>
#include <string_view>

namespace os {

namespace {

std::mutex& LoadLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

Bio MemoryBio(std::string_view bytes) {
  if (bytes.size() > INT32_MAX) return nullptr;
  return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

bool LoadCertificateChain(SSL_CTX* context, std::string_view pem) {
  Bio bio = MemoryBio(pem);
  if (!bio) return false;
  X509* certificate = PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr);
  if (!certificate) return false;
  bool used = SSL_CTX_use_certificate(context, certificate) == 1;
  X509_free(certificate);
  if (!used) return false;
  SSL_CTX_clear_chain_certs(context);
  while (X509* next = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    if (SSL_CTX_add0_chain_cert(context, next) != 1) {
      X509_free(next);
      return false;
    }
  }
  return true;
}

bool LoadPrivateKey(SSL_CTX* context, std::string_view pem) {
  Bio bio = MemoryBio(pem);
  if (!bio) return false;
  // No password callback: an encrypted key fails instead of asking a terminal.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr);
  if (!key) return false;
  bool used = SSL_CTX_use_PrivateKey(context, key) == 1;
  EVP_PKEY_free(key);
  return used;
}

}  // namespace

SSL_CTX* ServerTlsContext() {
  static SSL_CTX* context = [] {
    SSL_CTX* made = SSL_CTX_new(TLS_server_method());
    if (made) {
      SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
      SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_SERVER);
    }
    return made;
  }();
  return context;
}

bool LoadServerCredentials(std::string_view keyPem, std::string_view certificatePem) {
  SSL_CTX* context = ServerTlsContext();
  if (!context) return false;
  std::lock_guard<std::mutex> guard(LoadLock());
  bool loaded = LoadCertificateChain(context, certificatePem) && LoadPrivateKey(context, keyPem) &&
                SSL_CTX_check_private_key(context) == 1;
  // The reasons stay out of this thread's queue, where a later TLS call
  // would take them for its own.
  ERR_clear_error();
  return loaded;
}

}  // namespace os
