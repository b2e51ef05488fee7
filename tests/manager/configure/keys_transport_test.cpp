/*
 * Covers the transport parameters: timeouts, QUIC settings, the sending-rate hint, the network
 * class and the connection switches. Where a key may be ignored, the option is first filled with a
 * marker, so that an ignored key can be told from one that wrote 0. The QUIC-family keys write no
 * option by themselves, so those tests inspect the working values returned by the run. Network
 * state comes from a fake reachability object that is installed for one test and withdrawn at its
 * end.
 */
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manager/configure/sdk_keys.h"
#include "platform/reachability.h"
#include "tests/manager/configure/sdk_key_story.h"

namespace brio::test {
namespace {

// Answers from its two public fields at the time of the call, so a test can install one object and
// change the network between two keys just by assigning to them.
struct FakeReachability final : QzReachability {
  NetworkStatus status = NetworkStatus::NotReachable;
  CellularGeneration generation = 0;

  NetworkStatus currentReachabilityStatus() const override { return status; }
  CellularGeneration currentCellularConnectionForDataService() const override { return generation; }
  // The service number is disregarded: any service reports the same generation.
  CellularGeneration currentCellularConnectionForService(int32_t) const override { return generation; }
};

/// A player with an item of the default stream, and one key at a time applied to it as a variant's parameter.
class TransportKeys : public SdkKeyStory<> {
 protected:
  TransportKeys() { useURL(); }
};

/// What an option holds before a case, to tell an ignored key from one that wrote.
constexpr int64_t kUntouched = 777;

TEST_F(TransportKeys, FloorsIgnoreTheKeyWhileClampsRaiseTheValue) {
  struct Case {
    const char* key;
    Value value;
    OptionId option;
    Value written;  // null: the key is ignored and the option keeps what it held
  };
  // A floor drops a value below it, while a clamp replaces it with the nearest allowed one: a
  // receive window of 16383 is ignored, but "QuicVersion" 38 is raised to 39. The floors differ in
  // whether 0 passes, as "MaxAckDelay" ignores it and "QuicReadBlockTimeout" accepts it.
  // "ProtocolDowngrade" is neither kind: 1 or true gives 1, and a 2 gives 0 instead of being
  // limited to 1.
  const Case cases[] = {
      {"NetworkTimeout", 0, option::NetworkTimeout, nullptr},
      {"NetworkTimeout", 5000.9, option::NetworkTimeout, 5000},
      {"QuicVersion", 38, option::QuicVersion, 39},
      {"QuicVersion", 43, option::QuicVersion, 43},
      {"QuicTimerVersion", -7, option::QuicTimerVersion, 1},
      {"QuicConfigOptimize", -1, option::QuicConfigOptimize, 0},
      {"ProtocolRetryTimes", -3, option::ProtocolRetryTimes, 0},
      // Read as a 32-bit integer, so a count past its range saturates rather than wrapping below the clamp.
      {"ProtocolRetryTimes", 4294967296.0, option::ProtocolRetryTimes, std::numeric_limits<int32_t>::max()},
      {"QuicSessionReceiveWindow", 16383, option::QuicSessionReceiveWindow, nullptr},
      {"QuicSessionReceiveWindow", 16384, option::QuicSessionReceiveWindow, 16384},
      {"QuicStreamReceiveWindow", 1 << 20, option::QuicStreamReceiveWindow, 1 << 20},
      {"MaxAckDelay", 0, option::MaxAckDelay, nullptr},
      // The QUIC counters and delays pass the number on as it came, a fraction included.
      {"MaxAckDelay", 25.5, option::MaxAckDelay, 25.5},
      {"QuicReadBlockTimeout", -1, option::QuicReadBlockTimeout, nullptr},
      {"QuicReadBlockTimeout", 0, option::QuicReadBlockTimeout, 0},
      {"ProtocolDowngrade", 2, option::ProtocolDowngrade, 0},
      {"ProtocolDowngrade", true, option::ProtocolDowngrade, 1},
      {"PadHello", -4, option::PadHello, 1},
  };
  for (const auto& [key, value, option, written] : cases) {
    SCOPED_TRACE(::testing::Message() << key << " " << value.dump());
    // Several rows share one option, so the marker is written again each time; an ignored key
    // would otherwise show the number of an earlier row.
    internals().options.setOptionValue(Value(kUntouched), option);
    apply(key, value);
    EXPECT_EQ(optionValue(option), written.is_null() ? Value(kUntouched) : written);
  }
}

TEST_F(TransportKeys, SendingRateHintCarriesThePersonalBandwidthOrSwitchesOff) {
  struct Case {
    const char* name;
    Value mode;
    Value personal;  // the item's personal transport parameters; null for none
    Value rate;      // options 303 and 304 afterwards; null: both untouched
    Value bandwidth;
  };
  // Modes 1 and 2 write both options: the mode and the bandwidth if the bandwidth is a number
  // above 0, or else 0 twice. Modes 0 and 3 write neither. The bandwidth loses its fraction, 800.7
  // becoming 800, whereas the mode keeps it.
  const Case cases[] = {
      {"mode 2 with a bandwidth", 2, {{"Bandwidth", 3000}}, 2, 3000},
      {"mode 1 with a bandwidth", 1, {{"Bandwidth", 800.7}}, 1, 800},
      // The mode passes as it came, while its integer decides whether it is one.
      {"a fractional mode", 2.5, {{"Bandwidth", 3000}}, 2.5, 3000},
      {"no personal parameters", 2, nullptr, 0, 0},
      {"no bandwidth among them", 1, {{"Other", 5}}, 0, 0},
      {"a bandwidth of 0", 1, {{"Bandwidth", 0}}, 0, 0},
      {"a bandwidth given as text", 2, {{"Bandwidth", "3000"}}, 0, 0},
      {"a bandwidth in a dictionary", 2, {{"Bandwidth", {{"value", 3000}}}}, 0, 0},
      // Past 32 bits the test of "above 0" saturates, and the option still gets the whole number.
      {"a bandwidth past 32 bits", 2, {{"Bandwidth", 5000000000LL}}, 2, 5000000000LL},
      {"mode 3", 3, {{"Bandwidth", 3000}}, nullptr, nullptr},
      {"mode 0", 0, {{"Bandwidth", 3000}}, nullptr, nullptr},
  };
  for (const auto& [name, mode, personal, rate, bandwidth] : cases) {
    SCOPED_TRACE(name);
    // The bandwidth comes from the item and not from the key's own value, so it must be in place
    // before the key is applied. A null here also removes what the row before had set.
    item()->updateCurrentPersonalTransParams(personal);
    // Both options get the marker because the key writes them as a pair; marking only one would
    // miss a row that touches the other.
    internals().options.setOptionValue(Value(kUntouched), option::SuggestSendingRate);
    internals().options.setOptionValue(Value(kUntouched), option::SuggestSendingBandwidth);
    apply("EnableSuggestSendingRate", mode);
    EXPECT_EQ(optionValue(option::SuggestSendingRate), rate.is_null() ? Value(kUntouched) : rate);
    EXPECT_EQ(optionValue(option::SuggestSendingBandwidth), bandwidth.is_null() ? Value(kUntouched) : bandwidth);
  }
}

TEST_F(TransportKeys, NetworkClassIsSentOnlyWhenAskedForWithOne) {
  const auto reachability = std::make_shared<FakeReachability>();
  // Installed before the first key, as the network class is worked out from the reachability while
  // "EnableNetworkClass" is applied.
  setReachability(reachability);
  struct Case {
    NetworkStatus status;
    CellularGeneration generation;
    Value value;
    Value sent;  // null: option 271 untouched
  };
  // Cellular access is named by its generation, so 4 becomes "4G", and the generation has no
  // influence on "WIFI". Being offline is still reported, as "NONE". A value of 2 sends nothing:
  // the key wants exactly 1.
  const Case cases[] = {
      {NetworkStatus::ReachableViaWiFi, 0, 1, "WIFI"},  {NetworkStatus::ReachableViaWWAN, 4, 1, "4G"},
      {NetworkStatus::NotReachable, 0, 1, "NONE"},      {NetworkStatus::ReachableViaWiFi, 0, 2, nullptr},
      {NetworkStatus::ReachableViaWiFi, 0, 0, nullptr},
  };
  for (const auto& [status, generation, value, sent] : cases) {
    SCOPED_TRACE(::testing::Message() << value.dump() << " " << sent.dump());
    reachability->status = status;
    reachability->generation = generation;
    // The marker is a number while the classes are texts, so a class that was really sent can
    // never be mistaken for it.
    internals().options.setOptionValue(Value(kUntouched), option::NetworkClass);
    apply("EnableNetworkClass", value);
    EXPECT_EQ(optionValue(option::NetworkClass), sent.is_null() ? Value(kUntouched) : sent);
  }
  // Withdraws the fake, so that it does not stay in force after this test.
  setReachability(nullptr);
}

TEST_F(TransportKeys, QuicFamilyValuesAreCollectedForTheStepsAfterTheLoop) {
  const SdkWorkingValues untouched;
  struct Case {
    const char* key;
    Value value;
    // A predicate instead of an expected value, because the keys fill fields of different types:
    // booleans, 32-bit integers and dictionaries.
    std::function<bool(const SdkWorkingValues&)> holds;
  };
  // The two switches are on when the integer part is 1, so 1.9 is on and 2 is off. The MTU numbers
  // saturate at the 32-bit limits, and text leaves "InitMTU" at its default of -1. For "quic" and
  // "httpx", an empty dictionary or a list leaves the parameters null.
  const Case cases[] = {
      {"EnableSaveSCFG", 1, [](const auto& w) { return w.saveConfigurationFile; }},
      {"EnableSaveSCFG", 2, [](const auto& w) { return !w.saveConfigurationFile; }},
      {"EnableCertVerify", 1.9, [](const auto& w) { return w.certificateVerification; }},
      {"EnableCertVerify", 0, [](const auto& w) { return !w.certificateVerification; }},
      {"EnableMTUDiscovery", 0, [](const auto& w) { return w.mtuDiscovery == 0; }},
      {"EnableMTUDiscovery", 1e12, [](const auto& w) { return w.mtuDiscovery == std::numeric_limits<int32_t>::max(); }},
      {"InitMTU", 1500, [](const auto& w) { return w.initialMtu == 1500; }},
      {"InitMTU", -2e12, [](const auto& w) { return w.initialMtu == std::numeric_limits<int32_t>::min(); }},
      {"InitMTU", "1500", [](const auto& w) { return w.initialMtu == -1; }},
      {"quic",
       {{"cc", "bbr"}, {"TZNcfg", 1}},
       [](const auto& w) {
         // Checks the "httpx" side as well, so that parameters stored under the wrong protocol
         // would fail the row.
         return w.quicParams == Value{{"cc", "bbr"}, {"TZNcfg", 1}} && w.httpxParams.is_null();
       }},
      {"quic", Value::object(), [](const auto& w) { return w.quicParams.is_null(); }},
      {"httpx",
       {{"h3", 1}},
       [](const auto& w) {
         return w.httpxParams == Value{{"h3", 1}} && w.quicParams.is_null();
       }},
      {"httpx", Value::array({1}), [](const auto& w) { return w.httpxParams.is_null(); }},
  };
  for (const auto& [key, value, holds] : cases) {
    SCOPED_TRACE(::testing::Message() << key << " " << value.dump());
    // Each call returns the working values of its own run, so no row sees what an earlier one
    // collected.
    EXPECT_TRUE(holds(apply(key, value)));
  }
  // None of them writes an option by itself: the QUIC-family protocols decide after the loop.
  EXPECT_EQ(optionValue(option::InitMTU), Value());
  EXPECT_EQ(optionValue(option::QuicParams), Value());
}

TEST_F(TransportKeys, ConnectionSwitchesOfControllerItemAndVariant) {
  struct Case {
    const char* key;
    Value value;
    bool expected;
  };
  // The controller's switch reads any non-zero number as on; the others want exactly 1.
  const Case cases[] = {
      {"EnableCacheUrlIpAddressAfterStartRender", 0, false},
      {"EnableCacheUrlIpAddressAfterStartRender", 0.5, true},
      {"EnableNetworkSwitching", 1, true},
      {"EnableNetworkSwitching", 2, false},
      {"EnableNetworkSwitching", 1.8, true},
      {"UseRedirected", 1, true},
      {"UseRedirected", -1, false},
      {"EnableGetConnectionInfo", 1, true},
      {"EnableGetConnectionInfo", 0, false},
  };
  // The switches live in different objects, so each key is paired with a function that reads its
  // own property. The functions capture by reference and look the value up when called, after the
  // key has been applied.
  const std::map<std::string, std::function<bool()>> property = {
      {"EnableCacheUrlIpAddressAfterStartRender", [&] { return controller().shouldCacheUrlIPAddressAfterStartRender; }},
      {"EnableNetworkSwitching", [&] { return item()->enableNetworkSwitching; }},
      {"UseRedirected", [&] { return item()->useRedirected; }},
      {"EnableGetConnectionInfo", [&] { return internals().preferences()->enableGetConnectionInfo; }},
  };
  // The rows of one key act on the same objects without a reset, so "EnableNetworkSwitching" at 2
  // must turn off what the 1 before it turned on.
  for (const auto& [key, value, expected] : cases) {
    SCOPED_TRACE(::testing::Message() << key << " " << value.dump());
    apply(key, value);
    // A key without a reader makes at() throw std::out_of_range, so a row with a new key needs an
    // entry in the map too.
    EXPECT_EQ(property.at(key)(), expected);
  }
}

TEST_F(TransportKeys, ItemAndVariantKeysDoNothingWithoutAnItem) {
  const Value options = Value::object();
  // The run gets null in place of an item and a variant, while the player keeps the item that the
  // fixture gave it.
  SdkRun run{*player, options, nullptr, nullptr};
  for (const char* key : {"EnableNetworkSwitching", "UseRedirected", "EnableGetConnectionInfo"}) {
    applySdkKey(run, key, 1);
  }
  // Mode 1 asks for the hint, but without an item there is no personal bandwidth. That counts as a
  // bandwidth of 0, so both options are written as 0 and not left alone.
  applySdkKey(run, "EnableSuggestSendingRate", 1);
  // Looks at the player's own item: the keys must not fall back to it when the run carries none.
  EXPECT_FALSE(item()->enableNetworkSwitching);
  EXPECT_FALSE(item()->useRedirected);
  EXPECT_EQ(optionValue(option::SuggestSendingRate), 0);
  EXPECT_EQ(optionValue(option::SuggestSendingBandwidth), 0);
}

}  // namespace
}  // namespace brio::test
