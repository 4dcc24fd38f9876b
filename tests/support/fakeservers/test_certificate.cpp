#include "tests/support/fakeservers/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace fakeservers {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// A P-256 key and a certificate for the names, signed by `issuer` (self-signed when
// none); `authority` makes it a CA that signs others.
TestCertificate build(const std::filesystem::path& dir, const std::vector<std::string>& names,
                      const TestCertificate* issuer, bool authority) {
  std::filesystem::create_directories(dir);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "key");
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  check(cert != nullptr, "certificate");
  std::unique_ptr<X509, decltype(&X509_free)> issuerCert(nullptr, X509_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> issuerKey(nullptr, EVP_PKEY_free);
  if (issuer) {
    FILE* f = std::fopen(issuer->certFile.c_str(), "r");
    check(f != nullptr, "read issuer");
    issuerCert.reset(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    f = std::fopen(issuer->keyFile.c_str(), "r");
    check(f != nullptr, "read issuer key");
    issuerKey.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    check(issuerCert && issuerKey, "issuer");
  }
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::rand() & 0x7fffffff) + 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  const char* cn = authority && names.empty() ? "orvane test authority" : "orvane test peer";
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuerCert ? X509_get_subject_name(issuerCert.get()) : name);
  std::string san;
  for (const auto& n : names) san += (san.empty() ? "" : ",") + n;
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuerCert ? issuerCert.get() : cert.get(), cert.get(), nullptr, nullptr, 0);
  auto add = [&](int nid, const std::string& value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  };
  if (authority) {
    add(NID_basic_constraints, "critical,CA:TRUE");
    add(NID_key_usage, "critical,digitalSignature,keyCertSign");
  } else {
    add(NID_basic_constraints, "critical,CA:FALSE");
    add(NID_key_usage, "critical,digitalSignature");
  }
  if (!names.empty() || !authority) add(NID_ext_key_usage, "serverAuth");
  add(NID_subject_key_identifier, "hash");
  if (issuerCert) add(NID_authority_key_identifier, "keyid:always");
  if (!san.empty()) add(NID_subject_alt_name, san);
  check(X509_sign(cert.get(), issuerKey ? issuerKey.get() : key.get(), EVP_sha256()) > 0, "sign");

  TestCertificate out{dir / "cert.pem", dir / "key.pem"};
  FILE* f = std::fopen(out.certFile.c_str(), "w");
  check(f != nullptr, "write certificate");
  PEM_write_X509(f, cert.get());
  std::fclose(f);
  f = std::fopen(out.keyFile.c_str(), "w");
  check(f != nullptr, "write key");
  ::chmod(out.keyFile.c_str(), 0600);
  PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  return out;
}

}  // namespace

TestCertificate TestCertificate::make(const std::filesystem::path& dir, const std::vector<std::string>& names) {
  return build(dir, names, nullptr, true);
}

TestCertificate TestCertificate::makeAuthority(const std::filesystem::path& dir) { return build(dir, {}, nullptr, true); }

TestCertificate TestCertificate::makeSignedBy(const std::filesystem::path& dir, const std::vector<std::string>& names,
                                              const TestCertificate& authority) {
  return build(dir, names, &authority, false);
}

const TestCertificate& TestCertificate::loopback() {
  static std::once_flag once;
  static TestCertificate* cert = nullptr;
  std::call_once(once, [] {
    const char* home = std::getenv("ORVANE_HOME");
    std::filesystem::path base = home ? home : std::filesystem::temp_directory_path();
    cert = new TestCertificate(make(base / "test-certificates" / "loopback", {"IP:127.0.0.1", "DNS:localhost"}));
  });
  return *cert;
}

}  // namespace fakeservers
