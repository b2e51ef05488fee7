/*
 * Captures what a DNS resolver reports, so that a test can check it afterwards from its own
 * thread. DNSRecorder turns a callback into one DNSEvent, which add() stamps and appends under a
 * mutex; the readers return copies made under the same mutex. DNSRelaySpy instead sits in the
 * delivery path and hands the outcome to the test through a promise.
 */
#pragma once

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <brio/run_loop.h>

#include "net/dns_parsing.h"

namespace brio::test {

/// What a resolver told its delegate, in order.
struct DNSEvent {
  enum Kind { Finished, Canceled, CacheOfHost, Record } kind;
  std::string hostname;
  std::optional<IPAddresses> addresses;
  std::optional<Error> error;
  // Set only by CacheOfHost events; in the other kinds false is just the default, not a cache
  // miss. The same goes for timeToLive outside Record events.
  bool hitted = false;
  double timeToLive = 0;
  bool onMainThread = false;
};

class DNSRecorder : public KRPDNSParserDelegate {
 public:
  void parserDidFinishParsingHostname(KRPDNSParsing&, const std::string& hostname,
                                      const std::optional<IPAddresses>& addresses,
                                      const std::optional<Error>& error) override {
    add({.kind = DNSEvent::Finished, .hostname = hostname, .addresses = addresses, .error = error});
  }
  void parserDidCancelParsingHostname(KRPDNSParsing&, const std::string& hostname) override {
    add({.kind = DNSEvent::Canceled, .hostname = hostname});
  }
  void parserCacheOfHost(KRPDNSParsing&, const std::string& hostname, bool hitted) override {
    add({.kind = DNSEvent::CacheOfHost, .hostname = hostname, .hitted = hitted});
  }
  void parserDidGetRecordWithHostname(KRPDNSParsing&, const std::string& hostname, const IPAddresses& addresses,
                                      double timeToLive) override {
    add({.kind = DNSEvent::Record, .hostname = hostname, .addresses = addresses, .timeToLive = timeToLive});
  }

  std::vector<DNSEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  size_t count() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }
  /// The first result, or nothing.
  std::optional<DNSEvent> finished() const {
    std::lock_guard lock(mutex_);
    for (const auto& event : events_) {
      if (event.kind == DNSEvent::Finished) return event;
    }
    return std::nullopt;
  }

 private:
  void add(DNSEvent event) {
    // Must be read here, on the thread that made the callback; a reader asking later would learn
    // about its own thread.
    event.onMainThread = main_loop::isCurrent();
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }

  mutable std::mutex mutex_;
  std::vector<DNSEvent> events_;
};

/// Stands between a resolver and its facade: passes the result on, and then tells the test it has, so that a
/// test can act between a result's arrival and its delivery.
class DNSRelaySpy : public KRPDNSParserDelegate {
 public:
  // Holds the facade weakly, so the spy does not prolong its life.
  explicit DNSRelaySpy(std::weak_ptr<KRPDNSParserDelegate> facade) : facade_(std::move(facade)) {}

  void parserDidFinishParsingHostname(KRPDNSParsing& parser, const std::string& hostname,
                                      const std::optional<IPAddresses>& addresses,
                                      const std::optional<Error>& error) override {
    if (const auto facade = facade_.lock()) facade->parserDidFinishParsingHostname(parser, hostname, addresses, error);
    // Set even when the facade is already gone, so a waiting test is released. A promise takes one
    // value, so one spy serves a single result.
    passed_.set_value(error);
  }
  // A cancellation goes no further than this: the facade is not told and the promise stays unset.
  void parserDidCancelParsingHostname(KRPDNSParsing&, const std::string&) override {}

  /// The error of the result passed on, once it has been.
  std::future<std::optional<Error>> passed() { return passed_.get_future(); }

 private:
  std::weak_ptr<KRPDNSParserDelegate> facade_;
  std::promise<std::optional<Error>> passed_;
};

}  // namespace brio::test
