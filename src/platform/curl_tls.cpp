#include "platform/curl_tls.h"

namespace brio {

void requireVerifiedTls(CURL* easy, std::string_view trustedCertificates) {
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (trustedCertificates.empty()) return;
  // Copied by libcurl, so the text need not outlive the call.
  curl_blob blob{.data = const_cast<char*>(trustedCertificates.data()),
                 .len = trustedCertificates.size(),
                 .flags = CURL_BLOB_COPY};
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
}

}  // namespace brio
