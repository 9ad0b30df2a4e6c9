/*
 * Runs the xclip-backed clipboard against a real X server started for each test, then reads the
 * selection back with a separate xclip process. This checks the bytes another program would
 * receive, not just that publishing reported success.
 */
#include <gtest/gtest.h>

#include "DesktopTestSupport/PrivateXServer.h"
#include "Pasteboard/ClipboardTools.h"
#include "Pasteboard/Pasteboard.h"
#include "Process/ProcessRunner.h"

namespace nimbrel {
namespace {

class XclipClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testing::PrivateXServer::start();
    // Skipping in SetUp keeps the test body from running, so server_ is not used while null.
    if (!server) GTEST_SKIP() << "No private X server: " << server.error().localizedDescription();
    server_ = std::move(*server);
    ProcessLaunch probe;
    probe.program = "xclip";
    probe.arguments = {"-version"};
    probe.input = "";
    // Running xclip once tells a machine without the tool from a real failure in the tests.
    auto ran = ProcessRunner::system().run(probe);
    if (!ran || !ran->succeeded()) GTEST_SKIP() << "xclip is not installed";
  }

  // What the X clipboard holds under `target`, read with `xclip -o`.
  std::string readBack(const std::string& target) {
    ProcessLaunch launch;
    launch.program = "xclip";
    launch.arguments = {"-display", server_->displayName(), "-selection", "clipboard", "-o", "-t",
                        target};
    launch.input = "";
    auto result = ProcessRunner::system().run(launch);
    // EXPECT does not stop the helper, so a failed read is reported here and then falls through to
    // the return below.
    EXPECT_TRUE(result && result->succeeded()) << (result ? result->errors : "cannot run xclip");
    return result ? result->output : "";
  }

  std::unique_ptr<testing::PrivateXServer> server_;
};

TEST_F(XclipClipboardTest, ACopyIsReadBackFromTheXClipboard) {
  Pasteboard pasteboard(makeXclipClipboard(ProcessRunner::system(), server_->displayName()));
  pasteboard.clearContents();
  pasteboard.setString("grüße from nimbrel", kPasteboardTypeString);
  // The error is streamed only when the assertion fails, which is when it holds a value.
  ASSERT_FALSE(pasteboard.lastMirrorError().has_value())
      << pasteboard.lastMirrorError()->localizedDescription();
  EXPECT_EQ(readBack("UTF8_STRING"), "grüße from nimbrel");

  PasteboardItem file;
  file.setString(kPasteboardTypeFileURL, "file:///tmp/a%20b.txt");
  pasteboard.clearContents();
  pasteboard.writeItems({file});
  // A file URL is offered as a URI list, so it comes back with CRLF added.
  EXPECT_EQ(readBack("text/uri-list"), "file:///tmp/a%20b.txt\r\n");
}

TEST_F(XclipClipboardTest, AFailingToolIsReportedWithItsMessage) {
  // A display nobody serves: xclip exits with its complaint.
  auto clipboard = makeXclipClipboard(ProcessRunner::system(), ":65000");
  auto published = clipboard->publish({"text/plain;charset=utf-8", "x"});
  ASSERT_FALSE(published.ok());
  EXPECT_NE(published.error().localizedDescription().find("xclip failed"), std::string::npos)
      << published.error().localizedDescription();
}

}  // namespace
}  // namespace nimbrel
