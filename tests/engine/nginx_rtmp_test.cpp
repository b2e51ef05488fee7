/*
 * Runs one nginx and one looping ffmpeg publisher for the whole suite, then plays the stream they
 * serve through the engine, once over RTMP and once as HLS. SetUpTestSuite picks the ports, writes
 * the configuration and starts both processes into a shared State; SetUp then turns an absent
 * installation into a skip and a failed start into a failed assertion. Each test makes its own
 * item and player, and TearDown closes that player while the servers are still up.
 * TearDownTestSuite ends the processes after the last test.
 */
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core_keys.h"
#include "platform/media_engine.h"
#include "tests/support/generated_media.h"
#include "tests/support/live_origin.h"
#include "tests/support/wait.h"

// RTMP and HLS from nginx with its RTMP module, fed by the ffmpeg program, both started here on loopback ports and
// ended by their process ids.

namespace brio {
namespace {

namespace fs = std::filesystem;

constexpr char kRtmpModule[] = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
constexpr char kNginx[] = "/usr/sbin/nginx";

/// A loopback port that nothing listens on right now.
int freePort() {
  // The port in `address` is still 0 at bind, which lets the kernel choose a free one; getsockname
  // then reads back the choice. If either call fails the result stays 0.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// Makes a real connection and drops it at once, so it can be polled while a server is still
// starting.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

/// A program run with its output discarded, ended with SIGTERM when this goes, and sent the same should the test
/// program die first.
class ChildProcess {
 public:
  // `argv` points into the strings of `arguments`, which is taken by value and so lives until the
  // fork; the child then works on its own copy of that memory. execvp finds the end of the list by
  // the closing null.
  explicit ChildProcess(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    // Only the child comes in here. If execvp returns it has failed, and _exit ends the child
    // without running the exit handlers and buffered output it inherited from the test program.
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~ChildProcess() {
    // After a failed fork the id is -1, and kill would take that as every process the user may
    // signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Blocks until the program has gone, so its port and open files are released once the
    // destructor returns.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // A copy would signal and reap the same process id a second time.
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// False once the program has ended.
  bool running() const {
    // With WNOHANG, waitpid answers 0 while the child runs. Once it has ended, the first call gets
    // its id and reaps it, and later calls get -1, so the answer stays false.
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

class NginxRtmp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A null state_ is how SetUp learns that the tests are to be skipped.
    if (!fs::exists(kNginx) || !fs::exists(kRtmpModule)) return;
    state_ = new State();
    State& s = *state_;
    s.rtmpPort = freePort();
    s.httpPort = freePort();
    const fs::path root = s.directory.directory();
    fs::create_directories(root / "hls");
    fs::create_directories(root / "logs");
    // Doubled braces come out single, while names such as {root} are filled in. `daemon off` and
    // `master_process off` keep nginx in the very process that ChildProcess started, so its id is
    // the right one to signal and wait for. The stream is a temporary, so the file is flushed and
    // closed at the end of this statement, before nginx reads it.
    std::ofstream(root / "nginx.conf") << fmt::format(R"(load_module {module};
daemon off;
master_process off;
pid {root}/nginx.pid;
error_log {root}/logs/error.log warn;
events {{ worker_connections 64; }}
rtmp {{
  server {{
    listen 127.0.0.1:{rtmp};
    application live {{
      live on;
      record off;
      hls on;
      hls_path {root}/hls;
      hls_fragment 1s;
      hls_playlist_length 6s;
    }}
  }}
}}
http {{
  access_log off;
  client_body_temp_path {root}/tmp_body;
  proxy_temp_path {root}/tmp_proxy;
  fastcgi_temp_path {root}/tmp_fastcgi;
  uwsgi_temp_path {root}/tmp_uwsgi;
  scgi_temp_path {root}/tmp_scgi;
  types {{ application/vnd.apple.mpegurl m3u8; video/mp2t ts; }}
  server {{
    listen 127.0.0.1:{http};
    location /hls/ {{ root {root}; add_header Cache-Control no-cache; }}
  }}
}}
)",
                                                      fmt::arg("module", kRtmpModule), fmt::arg("root", root.string()),
                                                      fmt::arg("rtmp", s.rtmpPort), fmt::arg("http", s.httpPort));
    s.nginx = std::make_unique<ChildProcess>(std::vector<std::string>{
        kNginx, "-p", root.string(), "-c", (root / "nginx.conf").string(), "-e", (root / "logs/error.log").string()});
    // The wait also ends when nginx exits, so a rejected configuration is reported at once instead
    // of after the full timeout. The second look at running() tells the two outcomes apart.
    if (!test::runUntil([&] { return accepts(s.rtmpPort) || !s.nginx->running(); }) || !s.nginx->running()) {
      s.failure = "nginx did not start: " + test::fileContent(root / "logs/error.log");
      return;
    }
    // `-re` sends at the fixture's own pace, `-stream_loop -1` repeats it without end and `-c
    // copy` passes the packets on without encoding them again. The stream name `test` also names
    // the HLS playlist.
    s.publisher = std::make_unique<ChildProcess>(std::vector<std::string>{
        "ffmpeg", "-nostdin", "-re", "-stream_loop", "-1", "-i", test::mediaFixture("live_720p30.flv"), "-c", "copy",
        "-f", "flv", fmt::format("rtmp://127.0.0.1:{}/live/test", s.rtmpPort)});
  }
  static void TearDownTestSuite() {
    delete state_;
    state_ = nullptr;
  }

  void SetUp() override {
    if (!state_) GTEST_SKIP() << "nginx with its RTMP module (" << kRtmpModule << ") is not installed";
    ASSERT_TRUE(state_->failure.empty()) << state_->failure;
  }

  void TearDown() override {
    // A test that was skipped or failed early has no player. Draining after close lets work queued
    // on the main loop run while the fixture's members still exist.
    if (player) player->close();
    test::drainMainLoop();
  }

  /// Plays `url` until a few pictures of the fixture's size have been shown.
  void playsPictures(const std::string& url) {
    item = std::make_shared<QzAVPlayerItem>(url);
    player = mediaEngine().playerWithItem(item, Value::object());
    player->setValue(core_key::kNoAudioDevice, core_key::AudioRenderDeviceType);
    player->prepare();
    player->play();
    // A failed ASSERT leaves only this helper, not the test that called it. `player` is set by
    // then, so the caller may go on using it.
    ASSERT_TRUE(
        test::runUntil([&] { return item->status.get() == ItemStatus::FirstFrameRendered; }, std::chrono::seconds(60)))
        << "status " << static_cast<int>(item->status.get());
    const auto picture = player->videoOutput().get();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 1280);
    EXPECT_EQ(picture->height, 720);
    // It goes on playing, in real time.
    ASSERT_TRUE(test::runUntil([&] { return player->currentTime() >= 1000; }, std::chrono::seconds(30)));
    EXPECT_NE(item->status.get(), ItemStatus::Failed);
    EXPECT_TRUE(state_->publisher->running());
  }

  // `directory` is declared first and so destroyed last, after the destructor's body has ended
  // both processes that use files in it.
  struct State {
    test::GeneratedMedia directory;
    int rtmpPort = 0;
    int httpPort = 0;
    std::string failure;
    std::unique_ptr<ChildProcess> nginx;
    std::unique_ptr<ChildProcess> publisher;
    ~State() {
      // The publisher goes before its server.
      publisher.reset();
      nginx.reset();
    }
  };
  static State* state_;

  std::shared_ptr<QzAVPlayerItem> item;
  std::shared_ptr<QzAVPlayer> player;
};

NginxRtmp::State* NginxRtmp::state_ = nullptr;

TEST_F(NginxRtmp, PlaysTheLiveStreamOverRtmp) {
  playsPictures(fmt::format("rtmp://127.0.0.1:{}/live/test", state_->rtmpPort));
  EXPECT_EQ(player->getIntValue(-1, core_key::VideoCodec), 0);
}

TEST_F(NginxRtmp, PlaysTheSameStreamAsHls) {
  // The playlist is named after the published stream. Since the HTTP location /hls/ has the
  // generated directory as its root, /hls/test.m3u8 is served from this same path.
  const fs::path playlist = state_->directory.directory() / "hls" / "test.m3u8";
  // The module writes its playlist once the first fragments are complete.
  ASSERT_TRUE(test::runUntil([&] { return fs::exists(playlist); }, std::chrono::seconds(60)));
  playsPictures(fmt::format("http://127.0.0.1:{}/hls/test.m3u8", state_->httpPort));
}

}  // namespace
}  // namespace brio
