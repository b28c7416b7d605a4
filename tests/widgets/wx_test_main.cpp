// The main of every window test program: starts Xvfb on a display number it
// picks itself, runs the toolkit on it, runs the tests and ends the server by
// its process id. Toolkit assertions fail the running test.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "tests/common/xvfb_server.h"
#include "tests/widgets/wx_test_env.h"

namespace {

class test_app : public wxApp {
 public:
  bool OnInit() override { return true; }
};

void fail_on_assert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg) {
  ADD_FAILURE() << "toolkit assertion " << file.utf8_str() << ":" << line << " in "
                << func.utf8_str() << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

xvfb_server xvfb;

}  // namespace

const std::string& test_display_name() { return xvfb.display(); }

std::vector<unsigned char> capture_test_screen(const std::string& work_dir) { return xvfb.capture(work_dir); }

void pump_events(int ms) {
  pump_until([] { return false; }, ms);
}

bool pump_until(const std::function<bool()>& done, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    wxTheApp->Yield(true);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(5000);
  }
}

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  if (!xvfb.start()) {
    std::fprintf(stderr, "could not start Xvfb\n");
    return 1;
  }
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  unsetenv("WAYLAND_DISPLAY");
  // No accessibility bus: it would outlive the test.
  setenv("NO_AT_BRIDGE", "1", 1);

  wxSetAssertHandler(fail_on_assert);
  wxApp::SetInstance(new test_app);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "could not start the toolkit on %s\n", xvfb.display().c_str());
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  xvfb.stop();
  return result;
}
