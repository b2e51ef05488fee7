/*
 * Checks how the manager decides whether a play goes through the stream-IO proxy, and what it
 * tells the proxy. A story installs a variant whose SDK parameters carry a FerrowConfig block and
 * runs checkFerrowParams; the tests then read the variant's switches, ferrowPlayInfo, the player's
 * options and the log. The cellular interface index is decided by a separate step and reaches the
 * proxy as network_handle. Most tests run without a module, where a forced PCDN schedule is the
 * way to get play information built. Cases that need a module share one child process, one global
 * manager and one static module state, so their order matters.
 */
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brio/global_manager.h>
#include <brio/media_vocabulary.h>
#include <brio/registry.h>

#include "platform/network_interfaces.h"
#include "platform/reachability.h"
#include "player/option.h"
#include "tests/support/child_process.h"
#include "tests/support/fixed_network.h"
#include "tests/support/manager_story.h"

namespace brio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Preferences = std::shared_ptr<KRPPlayerItemPreferences>;

/// The play information keys the stream-IO module is handed, all of them.
const std::vector<std::string> kPlayInfoKeys = {
    "ab_group_id",
    "fastopen",
    "ferrow_experiment_param",
    "ff_enable_internal_timeout",
    "http_is_enable_prepare",
    "http_keep_origin_agent",
    "http_keep_origin_host",
    "http_keep_redirect_ip",
    "http_read_block",
    "http_read_block_delay",
    "is_freeflow",
    "is_pcdn",
    "is_pcdn_up",
    "network_handle",
    "pcdn_io_type",
    "qznet_nqe_info",
    "socket_recv_buffer",
    "suggest_protocol",
    "trans_open_timeout",
};

// Anything but an object gives an empty list, so a dictionary that was never built fails the
// comparison of its keys instead of throwing.
std::vector<std::string> keysOf(const Value& dictionary) {
  std::vector<std::string> keys;
  if (dictionary.is_object()) {
    for (const auto& [key, value] : dictionary.items()) keys.push_back(key);
  }
  return keys;
}

/// A player over the scripted core, on Wi-Fi without a cellular interface unless a test says otherwise.
class FerrowStory : public ManagerStory {
 public:
  // Both network sources are replaced before a test body runs, so the results don't depend on the
  // interfaces of the machine.
  FerrowStory() {
    onNetwork(NetworkStatus::ReachableViaWiFi);
    withCellularInterface(0);
  }
  // The sources are set through free functions and would outlive the story, so they are taken back
  // here. Otherwise a later test would start on this one's network.
  ~FerrowStory() override {
    setNetworkInterfaceSource(nullptr);
    setReachability(nullptr);
  }

  // The empty body makes the class concrete, so that configureWithTheModule can create stories as
  // plain local objects. Classes made by TEST_F override it with the test itself.
  void TestBody() override {}

  void onNetwork(NetworkStatus status) { setReachability(std::make_shared<FixedReachability>(status)); }
  // Index 0 stands for a device without a cellular interface.
  void withCellularInterface(unsigned index) { setNetworkInterfaceSource(std::make_shared<CellularInterface>(index)); }

  /// Installs an item of one variant with these SDK parameters.
  Preferences useVariant(Value parameters, std::string_view format = KRPMediaFormatTypeFLV) {
    // The extension and the format type below come from the same argument, so the URL and the
    // declared format agree.
    const std::string url = fmt::format("http://127.0.0.1/live/stream.{}", format);
    auto variant = KRPPlayerItemPreferences::preferencesWithData({
        {KRPPreferencesDataKeyURL, url},
        {KRPPreferencesDataKeyMediaSourceType, KRPMediaSourceTypeMain},
        {KRPPreferencesDataKeyMediaFormatType, format},
        {KRPPreferencesDataKeyMediaResolutionType, KRPMediaResolutionTypeHD},
        {KRPPreferencesDataKeySDKParams, writeJson(parameters)},
    });
    // The item gets this single variant, so the step under test has no sibling to move to.
    useVariantItem({variant});
    return variant;
  }
  /// The variant of `parameters`, after the stream-IO step.
  Preferences configureWith(Value parameters, std::string_view format = KRPMediaFormatTypeFLV) {
    // Each call installs a new variant, but the manager, its log and the configure object live on.
    // Loops that look for log lines therefore clear the log first, and play information from an
    // earlier call can still be there.
    auto variant = useVariant(std::move(parameters), format);
    configure().checkFerrowParams();
    return variant;
  }

  KRPManagerConfigure& configure() { return internals().configure; }
  // This refers to the field itself, so after another checkFerrowParams it shows the new values.
  // Copy it to compare before and after.
  const Value& playInfo() { return configure().ferrowPlayInfo; }
  /// The raw pointer the facade keeps for the option; null for none.
  void* pointerOption(OptionId identifier) {
    const auto option = internals().player()->optionForIdentifier(identifier);
    // get_if gives null when the option holds another type, so a missing option, one of the wrong
    // kind and a stored null pointer all come out as null.
    const auto* pointer = option ? std::get_if<void*>(&option->value()) : nullptr;
    return pointer ? *pointer : nullptr;
  }
};

// Gives the tests their suite name, while the story stays usable outside a test.
class Ferrow : public FerrowStory {};

// ---- The cellular interface -------------------------------------------------------------------------------------

TEST_F(Ferrow, APlayIsBoundToTheCellularInterfaceOnlyWhenItSwitchedToAnAvailableOne) {
  struct Case {
    const char* name;
    bool switching;
    bool usingCellular;
    bool switchedWithWifiOn;
    bool cellularDefault;
    unsigned interfaceIndex;
    // 0 means that the play isn't bound to an interface; the success counter must then stay as it
    // was.
    unsigned expectedIndex;
    const char* expectedLine;  // null: none of the lines
  };
  // Either cellular flag is enough: index 7 is taken with usingCellular alone, and 9 with
  // switchedToCellularWithWifiOn alone. The first row has both flags and a valid index, yet gives
  // 0 because switching is disabled.
  const Case cases[] = {
      {"switching disabled", false, true, true, false, 7, 0, "enableNetworkSwitching is false"},
      {"cellular not used", true, false, false, false, 7, 0, "has not triggered using cellular"},
      {"cellular is the default route", true, true, false, true, 7, 0, "cellular is default"},
      {"no cellular interface", true, true, false, false, 0, 0, "cellular is unavaliable"},
      {"using cellular", true, true, false, false, 7, 7, nullptr},
      {"switched to cellular with Wi-Fi on", true, false, true, false, 9, 9, nullptr},
  };
  const char* lines[] = {"enableNetworkSwitching is false", "has not triggered using cellular", "cellular is default",
                         "cellular is unavaliable"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useVariant(Value::object());
    // What the previous play decided is decided again.
    item()->cellularIndex = 3;
    // Both places start at 3, an index that no case expects, so a refusal has to write 0 over them
    // and can't pass by leaving them alone.
    internals().options.setOptionValue(Value(3), option::CellularInterfaceIndex);
    item()->succeedTimesOfNetworkSwitching = 4;
    item()->enableNetworkSwitching = c.switching;
    item()->usingCellular = c.usingCellular;
    item()->switchedToCellularWithWifiOn = c.switchedWithWifiOn;
    onNetwork(c.cellularDefault ? NetworkStatus::ReachableViaWWAN : NetworkStatus::ReachableViaWiFi);
    withCellularInterface(c.interfaceIndex);
    // Cleared after the setup, so that the counts below cover just the call under test.
    logs.clear();

    configure().getCellularIndexForNetworkSwitching();

    EXPECT_EQ(item()->cellularIndex, c.expectedIndex);
    EXPECT_EQ(optionValue(option::CellularInterfaceIndex), Value(c.expectedIndex));
    // The counter goes from 4 to 5 when an index was chosen, and a refusal leaves it at 4.
    EXPECT_EQ(item()->succeedTimesOfNetworkSwitching, c.expectedIndex != 0 ? 5 : 4);
    // All four lines are looked for in each case: a refusal has to log its own reason exactly once
    // and no other, and a bound play none of them.
    for (const char* line : lines) {
      const bool expected = c.expectedLine && std::string_view(line) == c.expectedLine;
      EXPECT_EQ(logs.count(2, line), expected ? 1u : 0u) << line;
    }
  }
}

// ---- The stream-IO proxy without its module ---------------------------------------------------------------------

TEST_F(Ferrow, WithoutTheModuleAWantedProxyStaysOffAndTheLastPlayInformationStays) {
  // A recognisable value from before the step; finding it unchanged below proves that nothing was
  // built over it.
  configure().ferrowPlayInfo = Value{{"earlier", 1}};
  const auto variant = configureWith({{"FerrowConfig", {{"EnableFerrow", 1}, {"EnableP2P", 1}}}});
  // The origin flag keeps what the block asked for, and enableFerrow what the play really got.
  // ferrowLogInfo agrees with the request here, so it reports 1 although the proxy is off.
  EXPECT_TRUE(variant->enableFerrowOriginConfig);
  EXPECT_FALSE(variant->enableFerrow);
  EXPECT_TRUE(variant->enableFerrowP2p);
  EXPECT_EQ(variant->ferrowLogInfo,
            (Value{{"enable_ferrow_play", 1}, {"ferrow_p2p", 1}, {"ferrow_p2p_upload", 0}, {"enable_pcdn_rts", 0}}));
  EXPECT_EQ(playInfo(), (Value{{"earlier", 1}}));
  // The controller asks its delegate for it while it prepares a proxy URL.
  EXPECT_EQ(internals().events->getFerrowParamsIfNeeded(), (Value{{"earlier", 1}}));
  // Switches missing from the parameters are logged as 0.
  EXPECT_TRUE(logs.has(2, "schedule pcdn enable:0, config dn:0 up:0"));
}

TEST_F(Ferrow, ABlockThatIsNoDictionaryChangesNothing) {
  for (const Value& block : {Value("EnableFerrow"), Value(1), Value::array({1})}) {
    SCOPED_TRACE(writeJson(block));
    logs.clear();
    // The upload switch is on, yet without a usable block the schedule isn't even looked at, so no
    // schedule line may appear.
    const auto variant = configureWith({{"FerrowConfig", block}, {"PCDNUploadEnabled", 1}});
    EXPECT_FALSE(variant->enableFerrowOriginConfig);
    EXPECT_FALSE(variant->enableFerrow);
    EXPECT_EQ(variant->ferrowLogInfo,
              (Value{{"enable_ferrow_play", 0}, {"ferrow_p2p", 0}, {"ferrow_p2p_upload", 0}, {"enable_pcdn_rts", 0}}));
    EXPECT_FALSE(logs.has(2, "schedule pcdn"));
    EXPECT_EQ(playInfo(), Value::object());
  }
}

TEST_F(Ferrow, TheBlockSetsTheVariantsSwitchesAtOnceAndIgnoresValuesThatAreNoNumbers) {
  struct Case {
    const char* key;
    Value value;
    // A pointer to the member that the key should reach, so one loop can check different switches.
    bool KRPPlayerItemPreferences::*target;
    bool expected;
  };
  // The number 2 turns EnablePcdnGroupIdReport off just as 0 does, while the text "0" leaves it
  // true. EnableP2P shows the opposite start: the text "1" leaves it false. A value of the wrong
  // kind thus keeps the switch's default, whichever that is.
  const Case cases[] = {
      {"EnableQuic", 1, &KRPPlayerItemPreferences::enableFerrowSupprotQuic, true},
      {"EnablePcdnRts", 1, &KRPPlayerItemPreferences::enablePcdnUseRTS, true},
      {"EnableABR", true, &KRPPlayerItemPreferences::enableFerrowUseABR, true},
      {"EnablePcdnGroupIdReport", 0, &KRPPlayerItemPreferences::enablePcdnGroupIdReport, false},
      {"EnablePcdnGroupIdReport", 2, &KRPPlayerItemPreferences::enablePcdnGroupIdReport, false},
      {"EnablePcdnGroupIdReport", "0", &KRPPlayerItemPreferences::enablePcdnGroupIdReport, true},
      {"EnableFerrowCheckNodeOptimizer", 1, &KRPPlayerItemPreferences::enableFerrowCheckNodeOptimizer, true},
      {"EnableP2P", 1, &KRPPlayerItemPreferences::enableFerrowP2p, true},
      {"EnableP2P", "1", &KRPPlayerItemPreferences::enableFerrowP2p, false},
      {"EnableP2P", Value::object(), &KRPPlayerItemPreferences::enableFerrowP2p, false},
      // Set only when the play goes through the proxy, which it can't here.
      {"EnableNotifyFerrowFinishInAsync", 1, &KRPPlayerItemPreferences::enableNotifyFerrowFinishInAsync, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} = {}", c.key, writeJson(c.value)));
    const auto variant = configureWith({{"FerrowConfig", {{c.key, c.value}}}});
    // shared_ptr has no ->* operator, so the variant is dereferenced before the member pointer is
    // applied.
    EXPECT_EQ((*variant).*c.target, c.expected);
  }
}

TEST_F(Ferrow, TheABGroupGoesIntoTheAccessLogAtOnce) {
  configureWith({{"FerrowConfig", {{"FerrowABGroupID", 17}}}});
  EXPECT_EQ(accessLog()->pcdnGroupIdList.safeCopyPcdnGroupList(), Value::array({17}));
  // The same group as text adds nothing, and the 17 of the first call must not show up in the
  // second one's list.
  configureWith({{"FerrowConfig", {{"FerrowABGroupID", "17"}}}});
  EXPECT_EQ(accessLog()->pcdnGroupIdList.safeCopyPcdnGroupList(), Value::array());
}

TEST_F(Ferrow, AForcedPcdnScheduleTurnsTheProxyOnUntilTheModuleGivesNoHandle) {
  struct Case {
    const char* name;
    // A null in one of these three leaves its key out of the parameters altogether, instead of
    // sending a JSON null.
    Value download;
    Value upload;
    Value configuredUpload;
    int64_t expectedGroup;
    bool expectedUpload;
  };
  // With the download switch on, the group is 2002 and the upload follows EnableP2pUp. Without it
  // the group is 2003 and the upload is on: in the last row the text "1" isn't a number, so
  // download counts as off, and upload 1 wins over the configured 0.
  const Case cases[] = {
      {"upload alone", nullptr, 1, nullptr, 2003, true},
      {"download keeps the configured upload off", 1, nullptr, 0, 2002, false},
      {"download keeps the configured upload on", 1, 1, 1, 2002, true},
      {"a download switch that is no number is off", "1", 1, 0, 2003, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The block asks for IO type 3 and group 5 so that the checks can see them replaced: a forced
    // schedule puts 8 and 2002 or 2003 in their place.
    Value parameters{{"FerrowConfig", {{"EnablePcdnSchedule", 1}, {"PcdnIOType", 3}, {"FerrowABGroupID", 5}}}};
    if (!c.download.is_null()) parameters["PCDNDownloadEnabled"] = c.download;
    if (!c.upload.is_null()) parameters["PCDNUploadEnabled"] = c.upload;
    if (!c.configuredUpload.is_null()) parameters["FerrowConfig"]["EnableP2pUp"] = c.configuredUpload;
    logs.clear();
    const auto variant = configureWith(parameters);

    // The comparison is ordered and complete, so a key that is added to or dropped from the play
    // information has to be changed in kPlayInfoKeys too, at its alphabetical place.
    EXPECT_THAT(keysOf(playInfo()), ElementsAreArray(kPlayInfoKeys));
    EXPECT_EQ(int64At(playInfo(), "ab_group_id"), c.expectedGroup);
    EXPECT_EQ(int64At(playInfo(), "pcdn_io_type"), 8);
    EXPECT_EQ(member(playInfo(), "is_pcdn"), Value(true));
    EXPECT_EQ(member(playInfo(), "is_pcdn_up"), Value(c.expectedUpload));
    EXPECT_EQ(member(playInfo(), "http_is_enable_prepare"), Value(1));
    EXPECT_TRUE(logs.has(2, fmt::format("schedule pcdn force happen, group id:{}", c.expectedGroup)));
    // Without the module there is no protocol handle, so the play doesn't go through the proxy after all.
    EXPECT_FALSE(variant->enableFerrow);
    // The option must not keep a pointer when no handle was given.
    EXPECT_EQ(pointerOption(option::FerrowProtocolHandle), nullptr);
    EXPECT_TRUE(logs.has(2, "ferrow proxy not support format:flv, protocol:tcp, set protocol handle failure"));
    // The log information still says 1 for the play although enableFerrow ended as false.
    // ferrow_p2p is 1 without any EnableP2P in the block, so the forced schedule turns it on.
    EXPECT_EQ(variant->ferrowLogInfo, (Value{{"enable_ferrow_play", 1},
                                             {"ferrow_p2p", 1},
                                             {"ferrow_p2p_upload", c.expectedUpload ? 1 : 0},
                                             {"enable_pcdn_rts", 0}}));
  }
}

TEST_F(Ferrow, AScheduleWithoutEitherPcdnSwitchIsNotForced) {
  const auto variant = configureWith({{"FerrowConfig", {{"EnablePcdnSchedule", 1}}}, {"PCDNUploadEnabled", 0}});
  EXPECT_TRUE(logs.has(2, "schedule pcdn enable:1, config dn:0 up:0"));
  EXPECT_FALSE(logs.has(2, "schedule pcdn force happen"));
  // The block has no EnableFerrow, so with the schedule not forced nothing asks for the proxy, and
  // no play information is built.
  EXPECT_FALSE(variant->enableFerrowOriginConfig);
  EXPECT_EQ(playInfo(), Value::object());
}

TEST_F(Ferrow, ThePlayInformationTakesTheBlocksValuesOfTheRightKindOnly) {
  // 1e30 lies far beyond the largest int64_t, about 9.2e18, so the delay has to stop at this
  // limit. A plain cast of such a double would be undefined behaviour.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* key;
    Value value;
    const char* field;
    // Compared together with its kind: http_read_block is a number, http_keep_origin_agent a
    // boolean and ferrow_experiment_param JSON text.
    Value expected;
  };
  // A value of the wrong kind gives the field's default, not an error: the text "250" leaves the
  // delay at -1, and an array leaves the internal timeout false. The experiment parameter must be
  // a dictionary, which is written out as text; one that is text already becomes "{}". The last
  // key has no field here, so http_read_block keeps its 0.
  const Case cases[] = {
      {"EnableHttpReadBlock", 1, "http_read_block", 1},
      {"EnableHttpReadBlock", true, "http_read_block", 1},
      {"EnableHttpReadBlock", 2, "http_read_block", 0},
      {"EnableHttpReadBlock", "1", "http_read_block", 0},
      {"HttpReadBlockDelay", 250, "http_read_block_delay", 250},
      {"HttpReadBlockDelay", 1e30, "http_read_block_delay", kMax},
      {"HttpReadBlockDelay", "250", "http_read_block_delay", -1},
      {"EnableHttpKeepOriginAgent", 1, "http_keep_origin_agent", true},
      {"EnableHttpKeepRedirectIP", 1, "http_keep_redirect_ip", true},
      {"EnableFerrowTimeoutInternal", 1, "ff_enable_internal_timeout", true},
      {"EnableFerrowTimeoutInternal", Value::array({1}), "ff_enable_internal_timeout", false},
      {"FerrowExperimentParam", {{"bucket", "b"}, {"n", 2}}, "ferrow_experiment_param", R"({"bucket":"b","n":2})"},
      {"FerrowExperimentParam", R"({"bucket":"b"})", "ferrow_experiment_param", "{}"},
      {"EnableQuicMinVersion", 1, "http_read_block", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} = {}", c.key, writeJson(c.value)));
    // A forced schedule builds the play information even without the module.
    configureWith({{"FerrowConfig", {{"EnablePcdnSchedule", 1}, {c.key, c.value}}}, {"PCDNUploadEnabled", 1}});
    EXPECT_EQ(member(playInfo(), c.field), c.expected);
  }
}

TEST_F(Ferrow, ThePlayInformationCarriesThePlayersValuesAndTheVariantsProtocol) {
  playURL();
  // The scripted core is told its answers by numeric option key, while the tests name options by
  // identifier.
  const auto keyOf = [](OptionId identifier) { return static_cast<int32_t>(KRPOption::keyForIdentifier(identifier)); };
  core()->answerInt(keyOf(option::SocketReceiveBufferSize), 262144);
  core()->answerInt(keyOf(option::NetworkTimeout), 1000);
  internals().NEQInfo = Value{{"rtt", 40}};
  const auto variant = item()->preferences();
  // This variant comes from playURL and not from useVariant, so its format and options are set by
  // hand before the step reads them.
  variant->setFormatType(KRPMediaFormatTypeFLV);
  variant->options =
      Value{{"FerrowConfig", {{"EnablePcdnSchedule", 1}}}, {"PCDNUploadEnabled", 1}, {"SuggestProtocol", "tcp"}};
  // The index that the network switching step stores on the item is passed on as network_handle.
  // It is read while the play information is built, so it must be settled before
  // checkFerrowParams.
  item()->cellularIndex = 6;
  configure().checkFerrowParams();
  EXPECT_EQ(member(playInfo(), "socket_recv_buffer"), Value(262144));
  EXPECT_EQ(member(playInfo(), "trans_open_timeout"), Value(1));
  EXPECT_EQ(member(playInfo(), "network_handle"), Value(6));
  // The dictionary travels as JSON text inside the play information; a null one becomes the word
  // "none", as checked below.
  EXPECT_EQ(member(playInfo(), "qznet_nqe_info"), Value(R"({"rtt":40})"));
  EXPECT_EQ(member(playInfo(), "suggest_protocol"), Value("tcp"));
  EXPECT_EQ(member(playInfo(), "is_freeflow"), Value(0));
  EXPECT_EQ(member(playInfo(), "http_keep_origin_host"), Value(false));
  EXPECT_EQ(member(playInfo(), "fastopen"), Value(false));

  // The smallest timeout that counts is pinned from both sides: 1000 came out as 1 above, and 999
  // gives 5000, which is also the value of a play whose timeout was never set.
  core()->answerInt(keyOf(option::NetworkTimeout), 999);
  internals().NEQInfo = nullptr;
  configure().checkFerrowParams();
  EXPECT_EQ(member(playInfo(), "trans_open_timeout"), Value(5000));
  EXPECT_EQ(member(playInfo(), "qznet_nqe_info"), Value("none"));
}

TEST_F(Ferrow, AnUnreliableQuicVariantSuggestsQuicToTheProxy) {
  // The download switch is here to force the schedule, because without a module nothing else
  // builds the play information that is checked.
  configureWith({{"FerrowConfig", {{"EnablePcdnSchedule", 1}}},
                 {"PCDNDownloadEnabled", 1},
                 {"SuggestProtocol", KRPMediaProtocolTypeQUICU}},
                KRPMediaFormatTypeLLASH);
  EXPECT_EQ(member(playInfo(), "suggest_protocol"), Value("quic"));
}

TEST_F(Ferrow, AVariantTheProxyCantPlayBuildsNoPlayInformation) {
  const auto variant = configureWith({{"FerrowConfig", {{"EnablePcdnSchedule", 1}}}, {"PCDNDownloadEnabled", 1}},
                                     KRPMediaFormatTypeM3U8);
  EXPECT_FALSE(variant->enableFerrow);
  EXPECT_EQ(playInfo(), Value::object());
  // The format is refused before the handle is asked for, so the schedule, though it could be
  // forced, leads neither to play information nor to a handle failure in the log.
  EXPECT_FALSE(logs.has(2, "set protocol handle failure"));
  EXPECT_EQ(int64At(variant->ferrowLogInfo, "enable_ferrow_play"), 1);
}

// ---- With a started stream-IO module ----------------------------------------------------------------------------
// The module is installed when the global manager is made, once per process, so these run in a process of their own.

struct ModuleState {
  // The hooks lock this around the state they use, since they may be called from a thread other
  // than the test's.
  std::mutex mutex;
  bool answersHandle = true;
  std::vector<Value> prepared;  // the play information of every prepare, parsed
};
// A function-local static, so the hooks, which are lambdas without captures, can reach the same
// state as the test.
ModuleState& moduleState() {
  static ModuleState state;
  return state;
}
/// What the module hands out as its protocol handle.
int protocolHandle = 0;

class StreamIOModule : public BrioPlayerGlobalModule {
 public:
  void install(BrioPlayerGlobalManager&, BrioPlayerGlobalHooks& hooks) override {
    // 0 counts as a successful start: ferrowStartSuccess() is expected to be true after it.
    hooks.ferrowStart = [](const Value&) -> int64_t { return 0; };
    // The return type is spelled out because the two returns differ in type, and a lambda can't
    // deduce a common one.
    hooks.ferrowGetValue = [](uint64_t number, std::optional<std::string_view> key) -> Value {
      std::lock_guard lock(moduleState().mutex);
      // The handle is given just for this number asked without a key; any other question gets
      // null.
      if (number == 50007 && !key && moduleState().answersHandle) return BrioPlayerPointerValue(&protocolHandle);
      return nullptr;
    };
    hooks.ferrowPrepare = [](std::optional<std::string_view>, std::string_view playInfo) {
      std::lock_guard lock(moduleState().mutex);
      moduleState().prepared.push_back(parseJsonObject(playInfo));
    };
  }
};

void configureWithTheModule() {
  // This must come before defaultManager() is called, because the global manager installs the
  // module when it is made. Provided later, the module would never be asked.
  registry::provide<BrioPlayerGlobalModule>(kFerrowModuleInstaller, [] { return std::make_shared<StreamIOModule>(); });
  auto& global = BrioPlayerGlobalManager::defaultManager();
  global.enableUseFerrow = true;
  global.start();
  EXPECT_TRUE(global.ferrowStartSuccess());
  // The flag is text here and arrives in the play information as the number 1. Without this
  // setting is_freeflow is 0.
  global.setAppInfo({{"live_sdk_io_config", {{"app_info", {{"is_freeflow", "1"}}}}}});

  {
    SCOPED_TRACE("a wanted proxy with the module's handle");
    // Each block scopes its own story, so one story's destructor clears the network sources before
    // the next constructor sets them again.
    FerrowStory story;
    const auto variant =
        story.configureWith({{"FerrowConfig", {{"EnableFerrow", 1}, {"EnableNotifyFerrowFinishInAsync", 1}}}});
    EXPECT_TRUE(variant->enableFerrow);
    // The same key left this switch false in the test without a module, where the play couldn't go
    // through the proxy.
    EXPECT_TRUE(variant->enableNotifyFerrowFinishInAsync);
    EXPECT_EQ(story.pointerOption(option::FerrowProtocolHandle), &protocolHandle);
    // The whole dictionary is compared, which pins the defaults of a play without a forced
    // schedule: http_is_enable_prepare is 0, where a forced one has 1, and both PCDN flags are
    // false.
    EXPECT_EQ(story.playInfo(), (Value{
                                    {"http_is_enable_prepare", 0},
                                    {"http_read_block", 0},
                                    {"http_read_block_delay", -1},
                                    {"socket_recv_buffer", 0},
                                    {"http_keep_origin_host", false},
                                    {"http_keep_origin_agent", false},
                                    {"network_handle", 0},
                                    {"http_keep_redirect_ip", false},
                                    {"trans_open_timeout", 5000},
                                    {"ff_enable_internal_timeout", false},
                                    {"is_pcdn", false},
                                    {"is_pcdn_up", false},
                                    {"ab_group_id", 0},
                                    {"pcdn_io_type", 0},
                                    {"fastopen", false},
                                    {"suggest_protocol", "tcp"},
                                    {"is_freeflow", 1},
                                    {"qznet_nqe_info", "none"},
                                    {"ferrow_experiment_param", "{}"},
                                }));
    // Wanting the proxy isn't enough to set this option; the FLV adaptation below does.
    EXPECT_FALSE(story.optionValue(option::PcdnEnabled).is_number());
  }
  {
    SCOPED_TRACE("a module without a handle for the stream");
    moduleState().answersHandle = false;
    FerrowStory story;
    const auto variant = story.configureWith({{"FerrowConfig", {{"EnableFerrow", 1}}}});
    EXPECT_FALSE(variant->enableFerrow);
    EXPECT_TRUE(story.logs.has(2, "ferrow proxy not support format:flv, protocol:tcp, set protocol handle failure"));
    EXPECT_EQ(story.pointerOption(option::FerrowProtocolHandle), nullptr);
    EXPECT_EQ(int64At(story.playInfo(), "ab_group_id"), 0) << "built before the handle was asked for";
    // The state outlives this block, and the blocks after it need the handle again.
    moduleState().answersHandle = true;
  }
  {
    SCOPED_TRACE("PCDN adapted to FLV, without and with the container configuration");
    FerrowStory story;
    const auto variant = story.useVariant({{"FerrowConfig", {{"EnableFerrow", 1}}}});
    // The value has to be set between installing the variant and running the step, which is why
    // configureWith isn't used.
    variant->enablePcdnAndFlvAdapt = 2;
    story.configure().checkFerrowParams();
    EXPECT_EQ(story.optionValue(option::PcdnEnabled), Value(1));
    EXPECT_EQ(story.optionValue(option::PcdnAndFlvAdapt), Value(2));
    EXPECT_TRUE(story.optionValue(option::PcdnWatchThreshold).is_null());
    EXPECT_TRUE(story.optionValue(option::PcdnH2pCache).is_null());

    // The container configuration is JSON text within the settings. Its threshold is text on
    // purpose: the variant keeps "500" as it came, while the player's option gets the number 500.
    global.setSelkoSettings(
        {{"live_sdk_io_config", {{"pcdn_container_conf", R"({"h2p_cache": 3000, "watch_threshold": "500"})"}}}});
    story.configure().checkFerrowParams();
    EXPECT_EQ(variant->pcdnH2pCache, Value(3000));
    EXPECT_EQ(variant->pcdnWatchThreshold, Value("500"));
    EXPECT_EQ(story.optionValue(option::PcdnWatchThreshold), Value(500));
    EXPECT_EQ(story.optionValue(option::PcdnH2pCache), Value(3000));
    // The settings belong to the global manager and not to the story, so they are removed before
    // the next block.
    global.setSelkoSettings(nullptr);
  }
  {
    SCOPED_TRACE("the module is handed the play information when the stream plays");
    FerrowStory story;
    story.configureWith({{"FerrowConfig", {{"EnableFerrow", 1}, {"HttpReadBlockDelay", 120}, {"PcdnIOType", 4}}}});
    story.playUntilCoreHasItem();
    // Taken after the play, because the prepare hook needs the same mutex and would wait forever
    // if it were held here. Being declared after the story, the lock is also released before the
    // story is destroyed.
    std::lock_guard lock(moduleState().mutex);
    // The list is never cleared, so a size of 1 also shows that the earlier blocks, which
    // configured without playing, prepared nothing.
    EXPECT_EQ(moduleState().prepared.size(), 1u);
    // A failed expectation doesn't end the function, and back() on an empty vector would be
    // undefined.
    const Value prepared = moduleState().prepared.empty() ? Value() : moduleState().prepared.back();
    EXPECT_EQ(int64At(prepared, "http_read_block_delay"), 120);
    EXPECT_EQ(int64At(prepared, "pcdn_io_type"), 4);
    EXPECT_EQ(textAt(prepared, "ferrow_experiment_param"), "{}");
    // The URL isn't among the keys that the configure step writes, so it has been added on the way
    // to the module.
    EXPECT_TRUE(hasMember(prepared, "url"));
  }

  // The last story is out of scope by now, so the module stops after the players that used it are
  // gone.
  global.stop();
}

// No fixture is used, since a story made first could create the global manager before the module
// is provided.
TEST(FerrowWithModule, AStartedModuleServesThePlayItWasConfiguredFor) {
  expectCleanInChildProcess(configureWithTheModule);
}

}  // namespace
}  // namespace brio::test
