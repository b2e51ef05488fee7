// Certificates for the loopback HTTPS server, made with OpenSSL at run time so that none is ever committed and
// none outlives the test run.

#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "tests/support/http_server.h"

namespace brio::test {
namespace {

// Lets unique_ptr own OpenSSL objects, with the overload chosen by pointer type, so that whatever
// was made before a failed check is released when the exception unwinds.
struct Free {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(BIO* bio) const { BIO_free(bio); }
  void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Certificate = std::unique_ptr<X509, Free>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("making a test certificate failed: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  return key;
}

// The context names both certificates because some values are computed from them: "hash" from the
// subject's public key, "keyid" from the issuer's key identifier.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, Free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  // The certificate stores a copy of the extension, so the local one is still freed here. The
  // position -1 appends, and the value doubles as the error text.
  check(extension && X509_add_ext(certificate, extension.get(), -1) == 1, value);
}

/// Signed by `issuer` with `issuerKey`; a null issuer makes it sign itself.
Certificate newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey) {
  Certificate certificate(X509_new());
  check(certificate != nullptr, "certificate");
  X509* made = certificate.get();
  // X.509 versions are stored counting from zero, so 2 means version 3, the one that allows
  // extensions.
  X509_set_version(made, 2);

  unsigned char serial[8];
  // Random serials keep certificates of one issuer name distinct from run to run.
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  serial[0] &= 0x7f;  // Positive.
  uint64_t number = 0;
  // The first byte ends up highest: 0x12 followed by 0x34 gives 0x1234. With its top bit cleared,
  // the number stays below 2^63.
  for (const unsigned char byte : serial) number = number << 8 | byte;
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(made), number);

  // An hour back, so that a clock a little behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(made), -3600);
  // Valid for two days from now, 172800 seconds.
  X509_gmtime_adj(X509_getm_notAfter(made), 2 * 24 * 3600);
  // Must come before the extensions, since the subject key identifier is a hash of this key.
  X509_set_pubkey(made, key);
  // Points into the certificate, so it isn't freed separately and changes to it take effect
  // directly.
  X509_NAME* subject = X509_get_subject_name(made);
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Brio tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                             0);
  // The name is copied. For a self-signed certificate the subject must be complete by now, or the
  // issuer would lack its entries.
  X509_set_issuer_name(made, issuer ? X509_get_subject_name(issuer) : subject);

  X509* signer = issuer ? issuer : made;
  if (issuer) {
    addExtension(made, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(made, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(made, signer, NID_ext_key_usage, "serverAuth");
    // Clients check the host against these entries, with addresses listed as IP and not as DNS
    // names, so a new loopback name has to be added here.
    addExtension(made, signer, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
  } else {
    // Without the CA flag, clients would reject the server certificate that this one signs.
    addExtension(made, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(made, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  // Comes before the authority key identifier, because a self-signed certificate is its own issuer
  // and the next line reads this value back from it.
  addExtension(made, signer, NID_subject_key_identifier, "hash");
  addExtension(made, signer, NID_authority_key_identifier, "keyid:always");
  // Signing comes last because the signature covers everything set above. The call returns the
  // signature's length, so success is above zero and not exactly 1.
  check(X509_sign(made, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signature");
  return certificate;
}

// Runs an OpenSSL PEM writer, which returns 1 on success, against a memory buffer.
template <class Write>
std::string pem(Write&& write) {
  std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
  check(bio && write(bio.get()) == 1, "PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The data belongs to the BIO, so it is copied before the BIO is freed on return.
  return std::string(data, static_cast<size_t>(size));
}

// The authority signs itself first, and its key then signs the server's certificate. That key
// isn't returned, so nothing more can be signed in its name afterwards.
TestAuthority makeAuthority(const char* name) {
  const Key authorityKey = newKey();
  const Certificate authority = newCertificate(authorityKey.get(), name, nullptr, nullptr);
  const Key serverKey = newKey();
  const Certificate server = newCertificate(serverKey.get(), "127.0.0.1", authority.get(), authorityKey.get());
  return TestAuthority{
      .certificate = pem([&](BIO* bio) { return PEM_write_bio_X509(bio, authority.get()); }),
      .serverCertificate = pem([&](BIO* bio) { return PEM_write_bio_X509(bio, server.get()); }),
      .serverKey = pem([&](BIO* bio) {
        // A null cipher writes the key unencrypted, so the server can load it without a
        // passphrase.
        return PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
      }),
  };
}

}  // namespace

const TestAuthority& testAuthority() {
  // Initialised by the first caller while others wait, so servers and clients in one process agree
  // on the same authority.
  static const TestAuthority authority = makeAuthority("Brio Test Authority");
  return authority;
}

// Its key is new on each call, so a client that trusts only the shared authority can't verify what
// it signed.
TestAuthority untrustedAuthority() { return makeAuthority("Brio Untrusted Authority"); }

}  // namespace brio::test
