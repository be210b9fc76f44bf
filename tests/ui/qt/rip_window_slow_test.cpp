// The real program in a real window under Xvfb, driven by keys only (xdotool): the menu bar reaches
// Convert/Rip files, a WAV is ripped to FLAC through the file dialog, and Esc during a conversion closes
// the program in order (settings written, the stopped file finished, no part file left).
// Skips when Xvfb or xdotool is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& words, const std::vector<std::string>& extra_env,
            const std::string& log = "/dev/null", int pass_fd = -1) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& extra : extra_env) {
      replaced = replaced || entry.substr(0, entry.find('=') + 1) == extra.substr(0, extra.find('=') + 1);
    }
    if (!replaced) env_strings.push_back(entry);
  }
  for (const auto& e : extra_env) env_strings.push_back(e);
  std::vector<char*> argv, envp;
  for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, pass_fd, 3);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

bool on_path(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

class RipWindow : public ::testing::Test {
 public:
  void SetUp() override {
    if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("sox")) GTEST_SKIP() << "Xvfb, xdotool or sox missing";
    // The program ends at start without a playback device and a CD drive: the test sound server gives the
    // one, an empty virtual drive the other.
    if (std::getenv("SORVIN_SOUND_SERVER") == nullptr) GTEST_SKIP() << "no test sound server (SORVIN_SOUND_SERVER)";
    root_ = fs::temp_directory_path() / ("sorvin-ripwindow-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* sub : {"pub/SVRegistration", "run", "cfg", "desk", "m", "drives/d0"})
      fs::create_directories(root_ / sub);
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(root_ / "cfg/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"" << (root_ / "desk").string() << "\"\n";
    // Xvfb picks a free display itself and writes its number to descriptor 3.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    xvfb_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {}, "/dev/null",
                  fds[1]);
    ::close(fds[1]);
    ASSERT_GT(xvfb_, 0);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not say its display";
    display_ = ":" + number;
    ASSERT_TRUE(eventually([this] { return xdo("getmouselocation") == 0; }, 10s)) << "Xvfb did not start";
    program_ = (fs::read_symlink("/proc/self/exe").parent_path() / "../../../src/ui/qt/sorvin").lexically_normal();
  }
  void TearDown() override {
    if (app_ > 0 && ::waitpid(app_, nullptr, WNOHANG) == 0) {
      ::kill(app_, SIGKILL);
      ::waitpid(app_, nullptr, 0);
    }
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      ::waitpid(xvfb_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Settings of a finished first run; `format` is the rip format index.
  void write_settings(int format) {
    std::ofstream out(settings(), std::ios::binary);
    const std::vector<std::string> lines = {"Sorvin4PropFile", "0", "0", "0", "5000", "Repeat", "Random", "3000",
                                            std::to_string(format), "2", "0", "MyDisc", "256", "EQ", "2", "0", "4",
                                            "8", "12", "16", "20", "24", "28", "32", "40", "-1", "1234", "255", "3",
                                            "1", "1", "1", "0", "0"};
    for (const auto& line : lines) out << line << "\r\n";
  }
  fs::path settings() const { return root_ / "pub/SVRegistration/Sorvin4Properties"; }
  fs::path ripped(const std::string& name) const { return root_ / "pub/Sorvin4/RippedFiles" / name; }
  int xdo(const std::string& args) {
    return std::system(("DISPLAY=" + display_ + " xdotool " + args + " >/dev/null 2>&1").c_str());
  }
  void keys(const std::string& args) {
    ASSERT_EQ(xdo("key --delay 80 " + args), 0);
    std::this_thread::sleep_for(1200ms);  // the window (and a dialog it opens) settles
  }
  void launch() {
    app_ = spawn({program_.string()}, {"DISPLAY=" + display_, "SORVIN_PUBLIC_DIR=" + (root_ / "pub").string(),
                                       "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
                                       "XDG_CONFIG_HOME=" + (root_ / "cfg").string(), "QT_QPA_PLATFORM=xcb",
                                       "SORVIN_VIRTUAL_DRIVES=" + (root_ / "drives").string()},
                 (root_ / "program.log").string());
    ASSERT_GT(app_, 0);
    ASSERT_TRUE(eventually([this] { return xdo("search --onlyvisible --name '^Sorvin$'") == 0; }, 30s))
        << std::ifstream(root_ / "program.log").rdbuf();
    std::this_thread::sleep_for(1500ms);
    xdo("search --onlyvisible --name '^Sorvin$' windowactivate --sync");
  }
  // Alt, arrows and Enter to File > Convert/Rip files; the notice; the dialog; No to "more files".
  void rip_by_keys(const fs::path& file) {
    keys("alt");
    keys("Down Down Down Down Down");
    keys("Return");  // Convert/Rip files: "Open the file you want to rip to another file format."
    keys("Return");  // OK: the open dialog
    ASSERT_EQ(xdo("type --delay 20 '" + file.string() + "'"), 0);
    keys("Return");  // Open: "Do you want to add more files to the list?"
    ASSERT_EQ(xdo("key n"), 0);
  }
  int wait_for_exit(std::chrono::seconds limit) {
    int status = -1;
    const bool ended = eventually([&] { return ::waitpid(app_, &status, WNOHANG) == app_; }, limit);
    if (!ended) return -1;
    app_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }
  bool no_part_files() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(ripped(""), ec)) {
      if (entry.path().filename().string().rfind(".sorvin-part", 0) == 0) return false;
    }
    return true;
  }

  fs::path root_, program_;
  std::string display_;
  pid_t xvfb_ = -1, app_ = -1;
};

TEST_F(RipWindow, AWavRippedToFlacByKeys) {
  write_settings(3);
  const fs::path wav = root_ / "m/tone.wav";
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth 2 sine 1000").c_str()), 0);
  launch();
  rip_by_keys(wav);
  ASSERT_TRUE(eventually([&] { return fs::exists(ripped("tone.flac")); }, 30s));
  std::this_thread::sleep_for(1s);
  keys("Return");  // "Ripping finished."
  EXPECT_EQ(std::system(("flac -t -s '" + ripped("tone.flac").string() + "'").c_str()), 0);
  EXPECT_TRUE(fs::equivalent(root_ / "desk/RippedFiles", ripped("")));
  EXPECT_TRUE(no_part_files());
  keys("ctrl+q");
  EXPECT_EQ(wait_for_exit(30s), 0);
}

TEST_F(RipWindow, EscDuringAConversionClosesInOrder) {
  write_settings(5);  // Musepack: an encoder that takes its time
  const fs::path wav = root_ / "m/long.wav";
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth 600 sine 1000").c_str()), 0);
  launch();
  rip_by_keys(wav);
  std::this_thread::sleep_for(1s);
  fs::remove(settings());  // the orderly close writes it again; an immediate end would not
  ASSERT_EQ(xdo("key Escape"), 0);
  // The run stops and says "Ripping finished."; after OK the program closes.
  std::this_thread::sleep_for(3s);
  keys("Return");
  EXPECT_EQ(wait_for_exit(60s), 0);
  EXPECT_TRUE(fs::exists(settings())) << "the close was not the orderly one";
  EXPECT_TRUE(fs::exists(ripped("long.mpc"))) << "the stopped entry is kept";
  EXPECT_TRUE(no_part_files());
}

}  // namespace
