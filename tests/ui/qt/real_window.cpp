/*
 * Runs the real program and a private Xvfb as child processes and drives them with xdotool through
 * the shell. SetUp builds a private root, starts Xvfb with -displayfd so it reports its display
 * number through a pipe, and polls until xdotool can reach that display. launch then starts the
 * program on that display, with environment variables pointing into the root and output appended
 * to program.log. Every key and window query goes through xdo, which sets DISPLAY for each call.
 * wait_for_exit reaps the program and clears app_, so TearDown only kills a program that is still
 * running, then stops Xvfb and deletes the root.
 */
#include "real_window.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// The parent's environment is copied into the child's environment unless a variable is overridden.
extern char** environ;

namespace sorvin::ui::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& words, const std::vector<std::string>& extra_env, const std::string& log,
            int pass_fd) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& extra : extra_env) {
      // Variables are matched by name with the '=': "DISPLAY=:5" is dropped when extra_env holds
      // "DISPLAY=:7", since both prefixes are "DISPLAY=".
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
  // stdout is opened on the log in append mode first; the dup2 that follows makes stderr share
  // that same descriptor.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // dup2 clears close-on-exec on descriptor 3, so an O_CLOEXEC pipe end still reaches the child
  // while its original descriptor closes.
  if (pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, pass_fd, 3);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0], so bare tool names such as "Xvfb" work.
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
  // One last check after the limit, so a condition that turns true during the final sleep still
  // counts.
  return done();
}

bool on_path(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

void RealWindowTest::SetUp() {
  if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("sox")) GTEST_SKIP() << "Xvfb, xdotool or sox missing";
  // The program ends at start without a playback device and a CD drive: the test sound server gives the
  // one, an empty virtual drive the other.
  if (std::getenv("SORVIN_SOUND_SERVER") == nullptr) {
    GTEST_SKIP() << "no test sound server (source scripts/sound-server.sh and call sound_server_start)";
  }
  ASSERT_EQ(std::system("pactl info >/dev/null 2>&1"), 0) << "SORVIN_SOUND_SERVER is set but the server does not answer";
  // The root is named after this process's id; remove_all clears what an earlier run with the same
  // id left.
  root_ = fs::temp_directory_path() / ("sorvin-window-" + std::to_string(::getpid()));
  fs::remove_all(root_);
  for (const char* sub : {"pub/SVRegistration", "run", "cfg", "desk", "m", "drives/d0"}) fs::create_directories(root_ / sub);
  // The program's XDG_RUNTIME_DIR, restricted to the owner.
  fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(root_ / "cfg/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"" << (root_ / "desk").string() << "\"\n";
  // Xvfb picks a free display itself and writes its number to descriptor 3.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // The pipe's write end becomes Xvfb's descriptor 3; closing the parent's copy lets the read
  // below see end of file if Xvfb dies without writing.
  xvfb_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {}, "/dev/null", fds[1]);
  ::close(fds[1]);
  ASSERT_GT(xvfb_, 0);
  std::string number;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not say its display";
  display_ = ":" + number;
  // getmouselocation only succeeds once the server accepts connections.
  ASSERT_TRUE(eventually([this] { return xdo("getmouselocation") == 0; }, 10s)) << "Xvfb did not start";
  // The program is found relative to the test binary: three folders up, then src/ui/qt/sorvin.
  program_ = (fs::read_symlink("/proc/self/exe").parent_path() / "../../../src/ui/qt/sorvin").lexically_normal();
}

void RealWindowTest::TearDown() {
  // waitpid with WNOHANG returns 0 only while the child still runs.
  if (app_ > 0 && ::waitpid(app_, nullptr, WNOHANG) == 0) {
    ::kill(app_, SIGKILL);
    ::waitpid(app_, nullptr, 0);
  }
  if (xvfb_ > 0) {
    ::kill(xvfb_, SIGTERM);
    ::waitpid(xvfb_, nullptr, 0);
  }
  std::error_code ec;
  if (!root_.empty()) fs::remove_all(root_, ec);
}

void RealWindowTest::write_settings(int format, int rate, int bits) {
  std::ofstream out(settings(), std::ios::binary);
  // Lines are joined by CRLF; format is the ninth line (index 8, as the Esc test reads it back),
  // rate and bits the 30th and 31st.
  const std::vector<std::string> lines = {"Sorvin4PropFile", "0", "0", "0", "5000", "Repeat", "Random", "3000",
                                          std::to_string(format), "2", "0", "MyDisc", "256", "EQ", "2", "0", "4",
                                          "8", "12", "16", "20", "24", "28", "32", "40", "-1", "1234", "255", "3",
                                          std::to_string(rate), std::to_string(bits), "0", "0", "0"};
  for (const auto& line : lines) out << line << "\r\n";
}

fs::path RealWindowTest::settings() const { return root_ / "pub/SVRegistration/Sorvin4Properties"; }
fs::path RealWindowTest::ripped(const std::string& name) const { return root_ / "pub/Sorvin4/RippedFiles" / name; }
fs::path RealWindowTest::temp_folder() const { return root_ / "run/sorvin"; }

int RealWindowTest::xdo(const std::string& args) {
  // Returns system()'s status, 0 when xdotool succeeded; its output is discarded.
  return std::system(("DISPLAY=" + display_ + " xdotool " + args + " >/dev/null 2>&1").c_str());
}

void RealWindowTest::keys(const std::string& args) {
  ASSERT_EQ(xdo("key --delay 80 " + args), 0);
  std::this_thread::sleep_for(1200ms);  // the window (and a dialog it opens) settles
}

bool RealWindowTest::window_shown(const std::string& name_pattern) {
  // The pattern is a regular expression for the window title; xdotool exits 0 only when a visible
  // match exists.
  return xdo("search --onlyvisible --name '" + name_pattern + "'") == 0;
}

bool RealWindowTest::wait_window(const std::string& name_pattern, bool shown, std::chrono::seconds limit) {
  return eventually([&] { return window_shown(name_pattern) == shown; }, limit);
}

void RealWindowTest::launch() {
  app_ = spawn({program_.string()}, {"DISPLAY=" + display_, "SORVIN_PUBLIC_DIR=" + (root_ / "pub").string(),
                                     "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
                                     "XDG_CONFIG_HOME=" + (root_ / "cfg").string(), "QT_QPA_PLATFORM=xcb",
                                     "SORVIN_VIRTUAL_DRIVES=" + (root_ / "drives").string()},
               (root_ / "program.log").string());
  ASSERT_GT(app_, 0);
  ASSERT_TRUE(wait_window("^Sorvin$", true)) << program_log();
  std::this_thread::sleep_for(1500ms);
  // Its result is ignored: a failed activation shows up in the keys sent later.
  xdo("search --onlyvisible --name '^Sorvin$' windowactivate --sync");
}

void RealWindowTest::file_menu(int entry) {
  keys("alt");
  // Entry n sends n + 1 Downs, so RecordFile (entry 5) gets six.
  std::string downs = "Down";
  for (int i = 0; i < entry; ++i) downs += " Down";
  keys(downs);
  keys("Return");
}

int RealWindowTest::wait_for_exit(std::chrono::seconds limit) {
  int status = -1;
  const bool ended = eventually([&] { return ::waitpid(app_, &status, WNOHANG) == app_; }, limit);
  if (!ended) return -1;
  app_ = -1;
  // A program ended by SIGTERM (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string RealWindowTest::program_log() const {
  std::ifstream in(root_ / "program.log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace sorvin::ui::testing
