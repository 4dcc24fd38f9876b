// Certificates made at run time for the TLS fake servers: the client
// under test points its CA file at them. Nothing is read from or written to the
// system's certificate stores.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fakeservers {

struct TestCertificate {
  std::filesystem::path certFile;  // PEM; doubles as the CA file
  std::filesystem::path keyFile;   // PEM, mode 0600

  // Makes a P-256 key and a certificate for the given subject names ("IP:127.0.0.1",
  // "DNS:localhost") in `dir`. Throws std::runtime_error on an OpenSSL failure.
  static TestCertificate make(const std::filesystem::path& dir, const std::vector<std::string>& names);
  // A private CA (a self-signed certificate that signs others, with no subject names)
  // and a server certificate for the names signed by it, as a company's CA issues one.
  static TestCertificate makeAuthority(const std::filesystem::path& dir);
  static TestCertificate makeSignedBy(const std::filesystem::path& dir, const std::vector<std::string>& names,
                                      const TestCertificate& authority);
  // One certificate for 127.0.0.1 and localhost per test binary, under the test home.
  static const TestCertificate& loopback();
};

}  // namespace fakeservers
