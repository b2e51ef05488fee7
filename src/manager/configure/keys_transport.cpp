#include "manager/configure/sdk_keys.h"
#include "manager/manager_internals.h"
#include "net/network_tool.h"
#include "platform/value.h"
#include "player/option_numbers.h"
#include "stream/player_item.h"
#include "stream/preferences.h"

// The keys that shape a play's transport: time-out, protocol downgrade and retries, the QUIC and HTTPX engines'
// parameters and tuning values, MTU and certificates, sending-rate hints, socket and resolver values, and the
// connection switches of the controller, the item and its variant.
//
// The QUIC-family working values (configuration file, certificate verification, MTU) are only collected here; the
// step after the loop writes them, and only on the QUIC-family protocols.

namespace brio {
namespace {

/// The core's QUIC and HTTPX engines take their parameters as one JSON text each, written after the loop once
/// the configuration-file entry has been added.
void collectQuicParameters(SdkRun& run, const Value& value) { run.working.quicParams = value; }
void collectHttpxParameters(SdkRun& run, const Value& value) { run.working.httpxParams = value; }

/// The core paces its sending by the bandwidth the item's personal transport parameters carry; without a
/// bandwidth above 0 the hint is switched off (0 and 0), so that one from an earlier run doesn't linger.
void suggestSendingRate(SdkRun& run, const Value& value) {
  const int64_t mode = sdkInteger(value);
  if (mode != 1 && mode != 2) return;
  static const Value kNoParameters;
  const Value& personal = run.item ? run.item->currenPersonalTransParams() : kNoParameters;
  // A bandwidth of another kind than a number (a text, a dictionary) is absent, like a missing one.
  if (int32At(personal, "Bandwidth").value_or(0) > 0) {
    // The mode goes on as the stream gave it: its integer only decides whether it is 1 or 2.
    run.setOption(option::SuggestSendingRate, value);
    run.setOption(option::SuggestSendingBandwidth, Value(int64At(personal, "Bandwidth").value_or(0)));
  } else {
    run.setOption(option::SuggestSendingRate, Value(0));
    run.setOption(option::SuggestSendingBandwidth, Value(0));
  }
}

void sendNetworkClass(SdkRun& run, const Value& value) {
  if (sdkInteger(value) != 1) return;
  if (auto networkClass = KRPNetworkTool::getNetworkClass(); !networkClass.empty()) {
    run.setOption(option::NetworkClass, Value(std::move(networkClass)));
  }
}

constexpr SdkKeyRule kTransportRules[] = {
    {"NetworkTimeout", number, atLeast(1, toOption(option::NetworkTimeout))},
    {"quic", nonEmptyDictionary, collectQuicParameters},
    {"httpx", nonEmptyDictionary, collectHttpxParameters},
    {"EnableSaveSCFG", number,
     [](SdkRun& run, const Value& value) { run.working.saveConfigurationFile = sdkInteger32(value) == 1; }},
    {"ProtocolDowngrade", number, equalsOneToOption(option::ProtocolDowngrade)},
    {"ProtocolRetryTimes", number, clampedTo(0, int32ToOption(option::ProtocolRetryTimes))},
    {"EnableCertVerify", number,
     [](SdkRun& run, const Value& value) { run.working.certificateVerification = sdkInteger32(value) == 1; }},
    {"EnableMTUDiscovery", number,
     [](SdkRun& run, const Value& value) { run.working.mtuDiscovery = sdkInteger32(value); }},
    {"InitMTU", number, [](SdkRun& run, const Value& value) { run.working.initialMtu = sdkInteger32(value); }},
    {"InitRtt", number, atLeast32(1, givenToOption(option::InitRtt))},
    {"MaxCryptoRetransmissions", number, atLeast32(1, givenToOption(option::MaxCryptoRetransmissions))},
    {"MaxCryptoRetransmissionTimeMs", number, atLeast32(1, givenToOption(option::MaxCryptoRetransmissionTimeMs))},
    {"MaxRetransmissions", number, atLeast32(1, givenToOption(option::MaxRetransmissions))},
    {"MaxRetransmissionTimeMs", number, atLeast32(1, givenToOption(option::MaxRetransmissionTimeMs))},
    {"MaxAckDelay", number, atLeast32(1, givenToOption(option::MaxAckDelay))},
    {"EnableNetworkClass", number, sendNetworkClass},
    {"EnableSuggestSendingRate", number, suggestSendingRate},
    {"UdpRealSpeed", number, flagToOption(option::UdpRealSpeed)},
    {"PadHello", number, flagToOption(option::PadHello)},
    {"FixWillingAndAbleToWrite", number, flagToOption(option::FixWillingAndAbleToWrite)},
    {"FixProcessTimer", number, flagToOption(option::FixProcessTimer)},
    {"FixStreamFinAndRst", number, flagToOption(option::FixStreamFinAndRst)},
    {"QuicVersion", number, clampedTo(39, toOption(option::QuicVersion))},
    {"QuicReadBlockTimeout", number, atLeast32(0, givenToOption(option::QuicReadBlockTimeout))},
    {"QuicReadBlockMode", number, flagToOption(option::QuicReadBlockMode)},
    {"QuicTimerVersion", number, clampedTo(1, toOption(option::QuicTimerVersion))},
    {"QuicConfigOptimize", number, clampedTo(0, toOption(option::QuicConfigOptimize))},
    {"QuicSessionReceiveWindow", number, atLeast(16384, toOption(option::QuicSessionReceiveWindow))},
    {"QuicStreamReceiveWindow", number, atLeast(16384, toOption(option::QuicStreamReceiveWindow))},
    {"MinReceivedBeforeAckDecimation", number, atLeast32(1, givenToOption(option::MinReceivedBeforeAckDecimation))},
    {"SocketReceiveBufferSize", number, toOption(option::SocketReceiveBufferSize)},
    {"QzMPDnsParseEnable", number, toOption(option::QzMPDnsParseEnable)},
    {"QzMPDnsParseTimeout", number, toOption(option::QzMPDnsParseTimeout)},
    {"EnableCacheUrlIpAddressAfterStartRender", number,
     [](SdkRun& run, const Value& value) {
       internalsOf(run.manager).controller->shouldCacheUrlIPAddressAfterStartRender = sdkBoolean(value);
     }},
    {"EnableCloseIOImmediately", number, toOption(option::EnableCloseIOImmediately)},
    {"EnableHttpKeepOriginHost", number, toOption(option::EnableHttpKeepOriginHost)},
    {"EnableNetworkSwitching", number, setItemSwitch<&KRPPlayerItem::enableNetworkSwitching>},
    {"UseRedirected", number, setItemSwitch<&KRPPlayerItem::useRedirected>},
    {"EnableGetConnectionInfo", number, setVariantSwitch<&KRPPlayerItemPreferences::enableGetConnectionInfo>},
};

}  // namespace

std::span<const SdkKeyRule> transportKeyRules() { return kTransportRules; }

}  // namespace brio
