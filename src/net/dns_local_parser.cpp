#include "net/dns_local_parser.h"

#include <system_error>
#include <thread>

#include "platform/dispatch_queue.h"
#include "support/errors.h"

namespace brio {
namespace {

Error resolutionError(const char* message) {
  return Error{kLiveErrorDomain, -100010, Value{{kLiveErrorMessageKey, message}}};
}

}  // namespace

void KRPLocalDNSParser::start() {
  resolutionSucceeded = false;
  canceled = false;
  auto self = std::static_pointer_cast<KRPLocalDNSParser>(shared_from_this());
  try {
    std::thread([self = std::move(self)] {
      nameCurrentThread("brio.dns");
      self->parseHostname();
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the run goes on here: a caller would rather wait than never hear back.
    parseHostname();
  }
}

void KRPLocalDNSParser::cancel() { canceled = true; }

void KRPLocalDNSParser::parseHostname() {
  if (hostname().empty()) {
    if (const auto delegate = this->delegate()) delegate->parserDidFinishParsingHostname(*this, {}, IPAddresses{}, {});
    return;
  }

  std::optional<IPAddresses> addresses;
  std::optional<Error> error;
  {
    auto host = hostResolver()->createWithName(hostname());
    host->setClient([this](HostResolution& resolution, HostInfoType type, const HostStreamError& streamError) {
      KRPResolutionHostClientCallBack(&resolution, type, &streamError, this);
    });
    HostStreamError startError;
    if (!host->startInfoResolution(HostInfoType::Addresses, startError) || startError.domain != 0) {
      error = resolutionError("CFHostStartInfoResolution failed");
    } else {
      for (int pass = 0; pass < kMaximumPasses && !resolutionSucceeded && !canceled; ++pass) {
        host->runFor(kPassLength);
      }
      if (!resolutionSucceeded) {
        error = resolutionError("resolution time out");
      } else if (auto resolved = host->addressing(); resolved && !resolved->empty()) {
        addresses = resolvedAddressesWithAddressArrayRef(resolved);
      } else {
        error = resolutionError("CFHostGetAddressing failed");
      }
    }
    host->setClient(nullptr);
  }

  const auto delegate = this->delegate();
  if (!delegate) return;
  delegate->parserDidFinishParsingHostname(*this, hostname(), addresses, error);
  if (!error && addresses) delegate->parserDidGetRecordWithHostname(*this, hostname(), *addresses, kTimeToLive);
}

std::optional<IPAddresses> KRPLocalDNSParser::resolvedAddressesWithAddressArrayRef(
    const std::optional<std::vector<SocketAddressData>>& addresses) {
  if (!addresses) return std::nullopt;
  IPAddresses texts;
  for (const auto& address : *addresses) {
    if (auto text = numericHost(address)) texts.push_back(std::move(*text));
  }
  return texts;
}

void KRPResolutionHostClientCallBack(HostResolution*, HostInfoType, const HostStreamError* error, void* info) {
  if (!info) return;
  const bool succeeded = !error || (error->domain == 0 && error->code == 0);
  static_cast<KRPLocalDNSParser*>(info)->resolutionSucceeded = succeeded;
}

}  // namespace brio
