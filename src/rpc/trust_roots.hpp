// The certificates a TLS channel trusts.
#pragma once

#include <string>

namespace telmoro::rpc {

// PEM text: the files named by SSL_CERT_FILE / SSL_CERT_DIR when either is
// set, else the system store; always followed by the built-in public roots.
std::string trust_roots_pem();

// Number of certificates in PEM text.
std::size_t count_certificates(const std::string& pem);

}  // namespace telmoro::rpc
