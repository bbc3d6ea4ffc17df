// A throw-away self-signed certificate for TLS tests.
#pragma once

#include <string>

namespace telmoro::test {

struct KeyAndCert {
    std::string key_pem;
    std::string cert_pem;
};

// An EC key and a certificate for "localhost" and 127.0.0.1, valid for a day.
KeyAndCert make_self_signed();

}  // namespace telmoro::test
