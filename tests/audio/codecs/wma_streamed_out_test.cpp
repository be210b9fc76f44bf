// The Windows Media network writer, read back over HTTP on the loopback address by ffmpeg.
#include <atomic>
#include <chrono>
#include <thread>

#include "audio/codecs/wma_streamed_out.h"
#include "codec_test_support.h"
#include "memory_input.h"
#include "platform/exec/main_executor.h"

namespace sorvin {
namespace {

using codec_test::TempDir;

// A source that holds its first block back until `gate` says so (at most 20 s), so the client is connected
// before any packet is sent.
class GatedInput : public codec_test::MemoryInput {
 public:
  // Describes the PCM as 16-bit stereo at 44,100 Hz, matching the WAV the test makes, so the byte
  // count read back converts to seconds with 4 bytes per frame.
  GatedInput(std::vector<std::uint8_t> pcm, std::function<bool()> gate)
      : MemoryInput(pcm, 16, 2, 44100, static_cast<std::int64_t>(pcm.size())), gate_(std::move(gate)) {}

 protected:
  // Only the first delivery waits: it polls the gate every 10 ms until it opens or 20 s pass, then
  // hands out blocks as MemoryInput does. On a timeout it goes on anyway, so a failed connect
  // shows as failed expectations rather than a hung test.
  void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override {
    if (!opened_) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!gate_() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Set even after a timeout, so later blocks never wait again.
      opened_ = true;
    }
    MemoryInput::GetDataInternal(Buffer, Bytes);
  }

 private:
  std::function<bool()> gate_;
  bool opened_ = false;
};

TEST(WmaStreamedOut, ServesTheStreamOverHttpWithConnectEvents) {
  LoopExecutor executor;
  // Connect and disconnect handlers run on this thread only when the test pumps the executor with
  // run_until below. It is removed only after `out` is destroyed at the closing brace.
  install_main_executor(&executor);
  TempDir dir;
  const std::string source = dir.file("source.wav");
  codec_test::make_wav(source, 16, 2, 3.0);
  const std::vector<std::uint8_t> pcm = codec_test::wave_pcm(source);
  {
    TWMStreamedOut out;
    out.DesiredBitrate(128);
    // Port 0 lets the writer bind any free port; ServingPort reports the one it got, and is polled
    // below until it is non-zero.
    ASSERT_TRUE(out.set_property("Port", "0"));
    ASSERT_TRUE(out.set_property("MaxClients", "2"));
    std::atomic<int> connected{0}, disconnected{0};
    out.SetOnClientConnected([&](TWMAOut&) { ++connected; });
    out.SetOnClientDisconnected([&](TWMAOut&) { ++disconnected; });
    TConnectionInfo seen;
    // The gate opens on the first connection and copies its info while it is still listed, because
    // after the client leaves the count is back to 0.
    GatedInput input(pcm, [&] {
      if (out.GetConnectionsCount() == 0) return false;
      seen = out.GetConnectionInfo(0);
      return true;
    });
    out.SetInput(&input);
    out.Run();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (out.ServingPort() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::uint16_t port = out.ServingPort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(out.GetURL().rfind("http://", 0), 0u);
    const std::string raw = dir.file("client.raw");
    codec_test::ToolResult result;
    std::thread client([&] {
      result = codec_test::run_tool({"ffmpeg", "-v", "error", "-y", "-i", "http://127.0.0.1:" + std::to_string(port), "-f",
                                     "s16le", raw});
    });
    // OnClientConnected must fire once before the client is joined. The disconnect is awaited only
    // after the stream has ended.
    EXPECT_TRUE(executor.run_until([&] { return connected.load() == 1; }, std::chrono::seconds(30)));
    client.join();
    EXPECT_TRUE(executor.run_until([&] { return disconnected.load() == 1 && !out.IsBusy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_STREQ(seen.IP, "127.0.0.1");
    EXPECT_NE(seen.Port, 0u);
    EXPECT_EQ(out.ExceptionMessage(), "");
    EXPECT_EQ(out.GetConnectionsCount(), 0u);
    EXPECT_EQ(out.GetURL(), "");
    // The client heard the whole stream (the encoder pads its last frame).
    const double seconds = static_cast<double>(codec_test::read_file(raw).size()) / (44100 * 4);
    EXPECT_NEAR(seconds, 3.0, 0.15);
    // `input` was declared after `out`, so it is destroyed first at the closing brace. Detaching
    // it here keeps `out` from holding a pointer to a dead input.
    out.SetInput(nullptr);
  }
  install_main_executor(nullptr);
}

}  // namespace
}  // namespace sorvin
