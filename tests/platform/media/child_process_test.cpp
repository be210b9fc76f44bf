// The child process of an encoder tool: argument vector, data through the pipes both ways at once, exit
// status and messages, and the bounds on a child that stops reading or goes silent.
#include "platform/media/child_process.h"

#include <gtest/gtest.h>

#include <chrono>

namespace sorvin::media {
namespace {

TEST(ChildProcess, PassesDataBothWaysWithoutBlockingOnFullPipes) {
  std::vector<std::uint8_t> received;
  ChildProcess child = ChildProcess::start({"cat"}, [&](const std::uint8_t* data, std::size_t size) {
    received.insert(received.end(), data, data + size);
  });
  // Far more than a pipe holds, so cat's output must be read while its input is written.
  std::vector<std::uint8_t> sent(3 << 20);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7);
  child.write_input(sent.data(), sent.size());
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(received, sent);
  EXPECT_FALSE(child.running());
}

TEST(ChildProcess, ArgumentsAreNeverInterpretedByAShell) {
  std::string received;
  ChildProcess child = ChildProcess::start({"echo", "$(id); `id` | x > y"}, [&](const std::uint8_t* data,
                                                                                std::size_t size) {
    received.append(reinterpret_cast<const char*>(data), size);
  });
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(received, "$(id); `id` | x > y\n");
}

TEST(ChildProcess, ReportsStatusMessagesAndFailures) {
  EXPECT_THROW(ChildProcess::start({"sorvin-no-such-program"}, {}), ChildProcessError);

  ChildProcess failing = ChildProcess::start({"ls", "/sorvin/no/such/path"}, {});
  EXPECT_NE(failing.finish(), 0);
  EXPECT_NE(failing.messages().find("/sorvin/no/such/path"), std::string::npos) << failing.messages();

  // A child that ends without reading: writing fails (no SIGPIPE ends this process) or is absorbed.
  ChildProcess deaf = ChildProcess::start({"true"}, {});
  std::vector<std::uint8_t> data(4 << 20, 1);
  try {
    deaf.write_input(data.data(), data.size());
  } catch (const ChildProcessError&) {
  }
  EXPECT_EQ(deaf.finish(), 0);

  // A silent child is ended after the idle limit instead of being waited for without end.
  const auto start = std::chrono::steady_clock::now();
  ChildProcess silent = ChildProcess::start({"sleep", "30"}, {}, std::chrono::milliseconds(200));
  EXPECT_THROW(silent.finish(), ChildProcessError);
  EXPECT_FALSE(silent.running());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace sorvin::media
