/*
 * Checks that log lines, levels and configurations given to the log manager arrive at the host's
 * writer, and that levels and configurations also move the library's own level. Each fixture test
 * puts a fresh recorder behind the process-wide forwarding writer, calls the manager's static
 * functions, then compares what the recorder stored. Lines can come from other threads, so the
 * recorder's lists are filled and read under its mutex. The last test needs no writer, as it looks
 * only at a default configuration.
 */
#include <mutex>
#include <vector>

#include <gmock/gmock.h>

#include <brio/log_manager.h>

#include "support/tool.h"
#include "tests/support/log_writer.h"

namespace brio {
namespace {

struct Write {
  uint64_t level;
  std::string tag;
  std::string fileName;
  int32_t line;
  // Empty for lines that came through the overload without a function, and also when the function
  // pointer was null.
  std::optional<std::string> function;
  std::string log;
  friend bool operator==(const Write&, const Write&) = default;
};

// Each test has a writer of its own. Lines that the library logs for itself also arrive here, from other threads.
class RecordingWriter : public BrioPlayerLogWriter {
 public:
  void setLogConfiguration(const BrioPlayerLogConfig& config) override {
    std::lock_guard lock(mutex);
    configurations.push_back(config.description());
  }
  void setLogLevel(uint64_t level) override {
    std::lock_guard lock(mutex);
    levels.push_back(level);
  }
  void writeLogLevel(uint64_t level, std::string_view tag, const char* fileName, int32_t line,
                     std::string_view log) override {
    std::lock_guard lock(mutex);
    // Lines with other tags are dropped here, because the tests match the whole list exactly and a
    // stray line would break them.
    if (tag == "test") writes.push_back({level, std::string(tag), fileName, line, std::nullopt, std::string(log)});
  }
  void writeLogLevel(uint64_t level, std::string_view tag, const char* fileName, int32_t line, const char* function,
                     const LogBlock& logBlock) override {
    // Formatting runs before the lock is taken, so the mutex is not held while the block executes.
    const std::string first = logBlock();
    const std::string again = logBlock();  // The arguments must survive a second formatting.
    std::lock_guard lock(mutex);
    EXPECT_EQ(first, again);
    writes.push_back({level, std::string(tag), fileName, line,
                      function ? std::optional<std::string>(function) : std::nullopt, first});
  }

  std::mutex mutex;
  std::vector<std::string> configurations;
  std::vector<uint64_t> levels;
  std::vector<Write> writes;
};

class LogManager : public testing::Test {
 protected:
  // The level is process-wide, so a test that changed it would otherwise affect the next one.
  void TearDown() override { KRPTool::setLogLevel(2); }

  // Returns a copy made under the lock, so matching can go on while other threads still write.
  std::vector<Write> writes() {
    std::lock_guard lock(recorder->mutex);
    return recorder->writes;
  }

  std::shared_ptr<RecordingWriter> recorder = std::make_shared<RecordingWriter>();
  // Must stay below `recorder`: members are built in order, and this one takes the recorder at
  // construction. It is also destroyed first, which ends the forwarding.
  test::LogWriterInUse writerInUse{recorder};
};

TEST_F(LogManager, LinesReachTheWriterWithTheirSource) {
  BrioPlayerLogManager::writeLogLevel(3, "test", "three");
  BrioPlayerLogManager::writeLogLevel(4, "test", "player.cpp", 12, "four");
  BrioPlayerLogManager::writeLogLevel(2, "test", "manager.cpp", "play", 40, "%s: %d of %u", "tries", -1, 5u);
  BrioPlayerLogManager::writeLogLevel(1, "test", nullptr, 7, "%05.1f%%", 2.5);
  // A missing or null file name arrives as "", and a missing line number as 1. In the last line,
  // "%05.1f" pads 2.5 with zeros to five characters, "002.5".
  EXPECT_THAT(writes(), testing::ElementsAre(Write{3, "test", "", 1, std::nullopt, "three"},
                                             Write{4, "test", "player.cpp", 12, std::nullopt, "four"},
                                             Write{2, "test", "manager.cpp", 40, "play", "tries: -1 of 5"},
                                             Write{1, "test", "", 7, std::nullopt, "002.5%"}));
}

TEST_F(LogManager, LevelsUpToFiveAlsoSetTheLibrarysOwnLevel) {
  struct Case {
    uint64_t level;
    unsigned long libraryLevel;
  };
  KRPTool::setLogLevel(2);
  // The order matters: 6 leaves the 4 set before it, and UINT64_MAX leaves the 5, while the writer
  // still gets all five values.
  for (const Case c : {Case{4, 4}, Case{6, 4}, Case{0, 0}, Case{5, 5}, Case{UINT64_MAX, 5}}) {
    BrioPlayerLogManager::setLogLevel(c.level);
    EXPECT_EQ(shouldLogToConsoleLevel, c.libraryLevel) << c.level;
  }
  std::lock_guard lock(recorder->mutex);
  EXPECT_THAT(recorder->levels, testing::ElementsAre(4, 6, 0, 5, UINT64_MAX));
}

TEST_F(LogManager, ConfigurationGoesToTheWriterAndItsLevelToTheLibrary) {
  BrioPlayerLogConfig config;
  config.logPath = "/var/log/app";
  config.logLevel = 3;
  config.deviceID = "device-1";
  BrioPlayerLogManager::setLogConfiguration(config);
  EXPECT_EQ(shouldLogToConsoleLevel, 3u);
  std::lock_guard lock(recorder->mutex);
  EXPECT_THAT(recorder->configurations,
              testing::ElementsAre("logPath: /var/log/app,maxLogSizeM: 100,singleLogSizeM: 2,logExpireTimeS: 604800,"
                                   "enableConsole: 1,enableLogFile: 1,logLevel: 3,queryUrl: (null),"
                                   "deviceID: device-1,"));
}

TEST(LogConfig, DefaultsLiveInTheUsersDataDirectory) {
  const BrioPlayerLogConfig config;
  EXPECT_THAT(config.logPath, testing::EndsWith("Mirklog"));
  // The expected prefix is built from `logPath` itself, since the directory differs between users
  // and machines.
  EXPECT_THAT(config.description(), testing::StartsWith("logPath: " + config.logPath + ",maxLogSizeM: 100,"));
  EXPECT_EQ(config.logLevel, 1u);
  EXPECT_EQ(config.intervalMs, 120000u);
  EXPECT_EQ(config.logExpireTimeS, 604800u);
}

}  // namespace
}  // namespace brio
