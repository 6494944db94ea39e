// The vgpview tool as a user runs it: a recorded stream in a file, a PNG out, read back with
// libpng and compared with what the viewer library shows.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "png_io.h"
#include "stream_player.h"
#include "viewer_streams.h"

namespace {

using namespace viewer_streams;

// Gives each test its own scratch folder and runs the vgpview program through the shell, so exit
// codes and output are tested as a caller sees them.
class VgpviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folders.
    dir_ = ::testing::TempDir() + "vgpview_test_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Leftovers of an earlier run are removed first, so a test that expects no output file cannot
    // be misled by an old one. The single quotes let the path contain spaces.
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str()), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string path(const char* name) const { return dir_ + "/" + name; }

  // The stream is closed when the function returns, which flushes the bytes before the tool opens
  // the file.
  void write(const char* name, const Bytes& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // Exit status of vgpview with these arguments; its standard output in *output.
  int run(const std::string& args, std::string* output = nullptr) const {
    const std::string outFile = path("stdout.txt");
    // Error output is sent to the same file, so *output holds both kinds of text. Each run
    // overwrites the text of the run before.
    const std::string command = std::string(VGPVIEW_PATH) + " " + args + " >'" + outFile + "' 2>&1";
    const int status = std::system(command.c_str());
    if (output) {
      std::ifstream in(outFile);
      std::stringstream text;
      text << in.rdbuf();
      *output = text.str();
    }
    // std::system returns a wait status, not the exit code. A tool killed by a signal gives -1,
    // which matches none of the expected codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
};

struct Png {
  int width = 0, height = 0;
  Bytes rgb;
};

// A failed read marks the test as failed but does not stop it; the caller still gets a Png back.
Png readPng(const std::string& path) {
  Png png;
  std::string error;
  if (!readRgbPng(path.c_str(), &png.width, &png.height, &png.rgb, &error)) {
    ADD_FAILURE() << path << ": " << error;
  }
  return png;
}

// Builds a palette session: configuration, palette, pixel bands, then one message with two areas.
// The obscured area covers x 10 to 29 and y 10 to 24, the other everything from x 50 on, and both
// are clipped on small screens. On a 21x9 screen both lie wholly outside, so all its pixels stay
// shared.
Bytes eightBitSession(const HostScreen& screen) {
  std::vector<Bytes> messages{gateway(screen.width, screen.height, 8), palette()};
  for (const Bytes& m : screenInBands(screen, false, true, 2048)) messages.push_back(m);
  ScreenDataMaker maker;
  maker.area(10, 10, 20, 15, VGP_SCREEN_OBSCURED);
  maker.area(50, 0, 1000, 1000, VGP_SCREEN_NOT_SHARED);
  messages.push_back(maker.finish());
  return streamOf(messages);
}

TEST_F(VgpviewTest, WritesThePictureTheViewerShows) {
  const HostScreen screen(70, 40);
  const Bytes stream = eightBitSession(screen);
  write("s.vgp", stream);
  std::string output;
  ASSERT_EQ(run("'" + path("s.vgp") + "' '" + path("out.png") + "' --summary", &output), 0)
      << output;
  // The second record starts at byte 10, after a 4-byte length and the 6-byte configuration.
  EXPECT_NE(output.find("#1 @0 GatewayConfig 70x40 8-bit, 6 bytes: drawn\n#2 @10 Palette"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("refused\n"), std::string::npos) << output;
  // The leading space matters: without it, a count such as 10 refused would match too.
  EXPECT_NE(output.find(" 0 refused"), std::string::npos) << output;

  ViewerPicture picture;
  // The same bytes are played in this process, so the library's picture is the reference for the
  // tool's file.
  playVgpStream(stream.data(), stream.size(), &picture);
  const Png png = readPng(path("out.png"));
  EXPECT_EQ(png.width, 70);
  EXPECT_EQ(png.height, 40);
  ASSERT_EQ(png.rgb, picture.rgb());
  const Bytes& rgb = png.rgb;
  // Spot checks of what the picture holds: shared pixels in palette colours, both hatches.
  const uint8_t index = screen.indices[5 * 70 + 5];
  // The test palette gives entry i the red value i, so the red byte equals the index. Pixel (5, 5)
  // lies outside both areas.
  EXPECT_EQ(rgb[(5 * 70 + 5) * 3], index);
  const ViewerRgb obscured = viewerHatchColour(ViewerPixelState::kObscured, 12, 12);
  EXPECT_EQ(rgb[(12 * 70 + 12) * 3], obscured.r);
  const ViewerRgb notShared = viewerHatchColour(ViewerPixelState::kNotShared, 60, 3);
  // Three bytes a pixel, and + 1 picks green: (3 * 70 + 60) * 3 + 1 = 811.
  EXPECT_EQ(rgb[(3 * 70 + 60) * 3 + 1], notShared.g);
}

TEST_F(VgpviewTest, APpmNameGetsTheRawPixels) {
  const HostScreen screen(21, 9);
  const Bytes stream = eightBitSession(screen);
  write("s.vgp", stream);
  std::string output;
  ASSERT_EQ(run("'" + path("s.vgp") + "' '" + path("out.ppm") + "'", &output), 0) << output;
  ViewerPicture picture;
  playVgpStream(stream.data(), stream.size(), &picture);
  std::ifstream in(path("out.ppm"), std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string header = "P6\n21 9\n255\n";
  // After the text header come only the pixels, 21 * 9 * 3 = 567 bytes.
  ASSERT_EQ(file.size(), header.size() + picture.rgb().size());
  EXPECT_EQ(file.substr(0, header.size()), header);
  EXPECT_EQ(Bytes(file.begin() + ptrdiff_t(header.size()), file.end()), picture.rgb());
}

TEST_F(VgpviewTest, ATruncatedStreamFailsButStillShowsWhatCameBefore) {
  const HostScreen screen(30, 20);
  Bytes stream = eightBitSession(screen);
  // The last record holds the two areas, 21 bytes. Losing 2 of them cuts only that record, so the
  // configuration, palette and bands still play.
  stream.resize(stream.size() - 2);
  write("cut.vgp", stream);
  std::string output;
  // The exit code reports the truncation although the picture is written.
  EXPECT_EQ(run("'" + path("cut.vgp") + "' '" + path("cut.png") + "'", &output), 1);
  EXPECT_NE(output.find("stream truncated"), std::string::npos) << output;
  EXPECT_NE(output.find("ends inside the record at byte"), std::string::npos) << output;
  EXPECT_EQ(readPng(path("cut.png")).width, 30);
}

TEST_F(VgpviewTest, RefusesWhatItCannotRead) {
  std::string output;
  EXPECT_EQ(run("'" + path("missing.vgp") + "' '" + path("x.png") + "'", &output), 1);
  EXPECT_NE(output.find("cannot open"), std::string::npos) << output;
  // A folder given as the input fails with the same code as a missing file.
  EXPECT_EQ(run("'" + dir_ + "' '" + path("x.png") + "'", &output), 1) << output;
  // Wrong usage has its own code, 2: first too few arguments, then a third one that is not an
  // accepted option.
  EXPECT_EQ(run("'" + path("missing.vgp") + "'"), 2);
  EXPECT_EQ(run("a b c"), 2);

  // A stream that never configures a screen has no picture to write.
  write("none.vgp", streamOf({Bytes{VGP_REGAIN_LOCAL_CONTROL}}));
  // The stream itself plays without a refusal; code 4 means only that there is no picture, and no
  // file may be left behind.
  EXPECT_EQ(run("'" + path("none.vgp") + "' '" + path("none.png") + "'", &output), 4) << output;
  EXPECT_NE(output.find("1 messages, 0 refused"), std::string::npos) << output;
  EXPECT_FALSE(std::ifstream(path("none.png")).good());

  // A PNG that cannot be created.
  write("ok.vgp", streamOf({gateway(2, 2, 24)}));
  // Input and picture are fine here, so code 3 stands for the failed write alone.
  EXPECT_EQ(run("'" + path("ok.vgp") + "' '" + dir_ + "/no/such/dir/x.png'", &output), 3) << output;
}

TEST_F(VgpviewTest, AfterHostingStopsThePictureBeforeTheStopIsWritten) {
  const HostScreen screen(16, 16);
  Bytes stream = eightBitSession(screen);
  const Bytes stop = gateway(0, 0, 8);
  // The stop is appended after the session, so the picture is already empty when playback ends and
  // the tool has to write the one kept from before.
  appendVgpStreamRecord(&stream, stop.data(), stop.size());
  write("stopped.vgp", stream);
  std::string output;
  ASSERT_EQ(run("'" + path("stopped.vgp") + "' '" + path("stopped.png") + "'", &output), 0)
      << output;
  EXPECT_NE(output.find("hosting stopped at message"), std::string::npos) << output;
  const Png png = readPng(path("stopped.png"));
  ASSERT_EQ(png.width, 16);
  // Pixel (0, 0) is outside the obscured area, so its red value is its palette index again.
  EXPECT_EQ(png.rgb[0], screen.indices[0]);
}

}  // namespace
