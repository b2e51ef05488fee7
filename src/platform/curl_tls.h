#pragma once

#include <string_view>

#include <curl/curl.h>

namespace brio {

/// Makes a transfer verify its peer's certificate and name, always. `trustedCertificates` (PEM) replaces the
/// system's authorities when it isn't empty; nothing switches verification off.
void requireVerifiedTls(CURL* easy, std::string_view trustedCertificates);

}  // namespace brio
