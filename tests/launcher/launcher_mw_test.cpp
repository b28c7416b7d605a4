// The launcher's window on a private Xvfb: its layout, the status lines of
// both views, the keys, the progress hand-over from another thread, and the
// tick that waits for the lock, gives up on a busy one and gates the boot.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>

#include "launcher/launcher_app.h"
#include "launcher/launcher_mw.h"
#include "launcher/launcher_state.h"
#include "launcher/settings.h"
#include "support/config_dir.h"
#include "support/lock_file.h"
#include "tests/common/child_process.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/widgets/canvas_probe.h"
#include "tests/widgets/wx_test_env.h"

namespace {

const std::string title = "Quenvale Launcher";

// The frame was closed: the toolkit destroys it when next idle.
bool closed(wxWindow* frame) { return frame->IsBeingDeleted() || wxTheApp->IsScheduledForDestruction(frame); }

// HOME is a temporary folder for the whole program, and the launcher's
// paths are built in it as start-up builds them.
class launcher_home : public testing::Environment {
 public:
  void SetUp() override {
    home_ = new temp_dir;
    setenv("HOME", home_->path().c_str(), 1);
    ASSERT_TRUE(vorl_client_set_up_config_directory("Quenvale"));
    const std::string config = vorl_client_get_config_directory();
    local_manifest_path.set((config + "/executables/update_manifest.lst").c_str());
    executables_directory.set((config + "/executables").c_str());
    crash_detect_file_path.set((config + "/bootname.txt").c_str());
    lock_file_path.set((config + "/executables/lock.tmp").c_str());
    ASSERT_EQ(0, mkdir(executables_directory.text, 0700));
    // Closing the last frame must not end a loop the tests do not run.
    wxTheApp->SetExitOnFrameDelete(false);
  }
  void TearDown() override { delete home_; }

 private:
  temp_dir* home_ = nullptr;
};
testing::Environment* const home_environment = testing::AddGlobalTestEnvironment(new launcher_home);

// The update lock held by another process (lockf locks belong to a process,
// so a second descriptor of this one would be granted it).
class lock_holder {
 public:
  lock_holder() {
    int ready[2];
    if (pipe(ready) != 0 || pipe(hold_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(hold_[1]);
      const char taken = vorl_lock_file_open(lock_file_path.text) >= 0 ? 'y' : 'n';
      if (write(ready[1], &taken, 1) != 1) _exit(1);
      char c;
      while (read(hold_[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(hold_[0]);
    char taken = 'n';
    held_ = read(ready[0], &taken, 1) == 1 && taken == 'y';
    close(ready[0]);
  }
  ~lock_holder() {
    close(hold_[1]);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }

 private:
  int hold_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool held_ = false;
};

std::string line(const launcher_mw& window, int i) {
  return window.status_text[i]->GetLabelText().ToStdString();
}

std::string config_dir_line() { return std::string("Config Dir: ") + vorl_client_get_config_directory(); }

bool send_key(launcher_mw* window, int code) {
  wxKeyEvent event(wxEVT_KEY_DOWN);
  event.m_keyCode = code;
  event.SetEventObject(window);
  event.SetId(window->GetId());
  window->GetEventHandler()->ProcessEvent(event);
  return event.GetSkipped();
}

// A fresh frame for every test, shown and holding the update lock itself as
// after a normal start; its timer is stopped so the test drives the ticks.
class launcher_window : public testing::Test {
 protected:
  void SetUp() override {
    set_beta_test_enable(0);
    updater_started = 0;
    updater_finished = 0;
    updater_lock_fd = vorl_lock_file_open(lock_file_path.text);
    ASSERT_GE(updater_lock_fd, 0);
    frame = new launcher_frame(title, wxDefaultPosition, wxSize(480, 300));
    window = &frame->main_window;
    window->timer.Stop();
    frame->SetSize(720, 390, -1, -1, wxSIZE_ALLOW_MINUS_ONE);
    frame->Show(true);
    frame->Raise();
  }
  void TearDown() override {
    if (!closing()) frame->Destroy();
    pump_events(30);
    if (updater_lock_fd >= 0) vorl_lock_file_close(updater_lock_fd);
    updater_lock_fd = -1;
    set_beta_test_enable(0);
  }
  void ticks(int count) {
    for (int i = 0; i < count && !closing(); ++i) window->timer_tick();
  }
  bool closing() const { return closed(frame); }

  launcher_frame* frame = nullptr;
  launcher_mw* window = nullptr;
};

TEST_F(launcher_window, frame_and_window_are_laid_out_as_designed) {
  EXPECT_EQ(wxFRAME_TOOL_WINDOW | wxCLIP_CHILDREN | wxWANTS_CHARS, frame->GetWindowStyleFlag());
  EXPECT_EQ(title, frame->GetTitle().ToStdString());
  EXPECT_EQ(wxSize(480, 300), window->GetSize());
  EXPECT_EQ(480, window->canvas->GetWidth());
  EXPECT_EQ(300, window->canvas->GetHeight());
  EXPECT_EQ(*wxBLACK, window->GetBackgroundColour());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(wxPoint(10, 230 + 15 * i), window->status_text[i]->GetPosition());
    EXPECT_EQ(wxSize(460, 15), window->status_text[i]->GetSize());
    EXPECT_EQ("staticText", window->status_text[i]->GetName().ToStdString());
    // The row must hold the text: GTK 3's default font would be cut off.
    EXPECT_LE(window->status_text[i]->GetBestSize().GetHeight(), 15);
  }
  EXPECT_EQ(wxPoint(10, 280), window->progress_bar->GetPosition());
  EXPECT_EQ(wxSize(460, 10), window->progress_bar->GetSize());
  EXPECT_EQ("Downloader progress bar", window->progress_bar->GetName().ToStdString());
  EXPECT_EQ(128, window->progress_bar->bar_colour.r);
  EXPECT_EQ(32, window->progress_bar->background_colour.g);
  EXPECT_EQ(1, window->timer.GetId());
  EXPECT_EQ(20, window->timer.GetInterval());
  EXPECT_FALSE(window->timer.IsOneShot());
  EXPECT_EQ(1, launcher_mw_constructed);
  EXPECT_EQ(0, window->elapsed_ms);
  EXPECT_EQ(0, window->options_view);
}

TEST_F(launcher_window, timer_runs_from_construction_and_lines_show_the_title_until_the_first_update) {
  launcher_frame* fresh = new launcher_frame(title, wxDefaultPosition, wxSize(480, 300));
  EXPECT_TRUE(fresh->main_window.timer.IsRunning());
  fresh->main_window.timer.Stop();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(title, line(fresh->main_window, i));
  fresh->Destroy();
}

// The three lines for each view, beta flag, thread state and bar value.
TEST_F(launcher_window, status_lines_for_both_views) {
  struct status_case {
    const char* name;
    int beta;
    int options;
    int started;
    double percent;
    std::string lines[3];
  };
  const std::string normal = "(press 'escape' for options)";
  const std::string normal_beta = "(beta test mode - press 'escape' for options)";
  const std::string version = "Launcher Version: 1.098-g64-rc4";
  const std::string enter = "Press 'escape' to continue, 'b' to enter BETA TEST mode.";
  const std::string leave = "Press 'escape' to continue, 'b' to leave BETA TEST mode.";
  const status_case cases[] = {
      {"nothing started yet", 0, 0, 0, 0.0, {"", normal, ""}},
      {"thread started, nothing downloaded", 0, 0, 1, 0.0, {"", normal, "Checking for updates..."}},
      {"a negative value counts as none", 0, 0, 1, -3.0, {"", normal, "Checking for updates..."}},
      {"one decimal", 0, 0, 1, 12.34, {"", normal, "Downloading - 12.3%"}},
      {"value without a started thread", 0, 0, 0, 0.05, {"", normal, "Downloading - 0.1%"}},
      {"complete", 0, 0, 1, 100.0, {"", normal, "Downloading - 100.0%"}},
      {"beta, normal view", 1, 0, 1, 0.0, {config_dir_line(), normal_beta, "Checking for updates..."}},
      {"options view", 0, 1, 1, 42.0, {"", version, enter}},
      {"beta, options view", 1, 1, 0, 0.0, {config_dir_line(), version + " - beta test mode enabled", leave}},
  };
  for (const status_case& c : cases) {
    SCOPED_TRACE(c.name);
    set_beta_test_enable(c.beta);
    window->options_view = c.options;
    updater_started = c.started;
    window->progress_bar->set_value_no_refresh(c.percent);
    window->update_status_text();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(c.lines[i], line(*window, i)) << "line " << i + 1;
      EXPECT_EQ(*wxWHITE, window->status_text[i]->GetForegroundColour());
    }
  }
}

// The updater thread only stores the value and queues the event; the labels
// and the bar change when the GUI thread handles it.
TEST_F(launcher_window, progress_from_another_thread_reaches_bar_and_line_through_the_queue) {
  updater_started = 1;
  std::thread updater([this] { window->post_download_progress(12.34); });
  updater.join();
  EXPECT_EQ(12.34, window->progress_bar->value_percent.load());
  EXPECT_EQ(title, line(*window, 2)) << "a label was touched before the event was handled";
  EXPECT_TRUE(pump_until([&] { return line(*window, 2) == "Downloading - 12.3%"; }, 3000));
  EXPECT_EQ("(press 'escape' for options)", line(*window, 1));
  EXPECT_TRUE(pump_until([&] { return window->progress_bar->drawn_percent == 12.34; }, 3000))
      << "the bar was not repainted";
}

TEST_F(launcher_window, escape_toggles_the_options_view_and_every_key_is_skipped) {
  updater_started = 1;
  EXPECT_TRUE(send_key(window, 27));
  EXPECT_EQ(1, window->options_view);
  EXPECT_EQ("Launcher Version: 1.098-g64-rc4", line(*window, 1));
  EXPECT_TRUE(send_key(window, 27));
  EXPECT_EQ(0, window->options_view);
  EXPECT_EQ("Checking for updates...", line(*window, 2));

  // Other keys, lower-case codes included (the toolkit reports letters in
  // upper case), change nothing.
  for (int code : {int{'X'}, int{'b'}, int{'q'}, int{WXK_RETURN}, int{WXK_SPACE}}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(send_key(window, code));
    EXPECT_EQ(0, window->options_view);
    EXPECT_EQ(0, get_beta_test_enable());
  }
}

TEST_F(launcher_window, b_flips_and_saves_the_beta_flag_without_a_new_pass_while_one_runs) {
  updater_started = 1;
  updater_finished = 0;
  const int lock = updater_lock_fd;
  EXPECT_TRUE(send_key(window, 'B'));
  EXPECT_EQ(1, get_beta_test_enable());
  EXPECT_EQ(config_dir_line(), line(*window, 0));
  EXPECT_EQ(lock, updater_lock_fd) << "the running pass's lock was taken again";
  const std::string saved = temp_dir::read(std::string(vorl_client_get_config_directory()) + "/launcher.cfg");
  EXPECT_NE(std::string::npos, saved.find("<beta_test_enable>1</beta_test_enable>")) << saved;

  EXPECT_TRUE(send_key(window, 'B'));
  EXPECT_EQ(0, get_beta_test_enable());
  EXPECT_EQ("", line(*window, 0));
}

// After a finished pass 'B' re-takes the lock for a new one; another
// launcher holding it leaves the descriptor negative for the tick to retry.
TEST_F(launcher_window, b_after_a_finished_pass_with_the_lock_busy_leaves_it_to_the_tick) {
  vorl_lock_file_close(updater_lock_fd);
  lock_holder other;
  ASSERT_TRUE(other.held());
  updater_finished = 1;
  updater_started = 1;
  log_capture log(2);
  send_key(window, 'B');
  EXPECT_EQ(1, get_beta_test_enable());
  EXPECT_LT(updater_lock_fd, 0);
  EXPECT_EQ(std::string::npos, log.text().find("late start")) << "no pass may start without the lock";
  ticks(1);
  EXPECT_FALSE(closing());
}

// How a forked child ended that had written buffered output and registered
// an at-exit handler before it ran an action.
struct child_end {
  int status = -1;      // exit status, or -1 when it did not exit
  std::string written;  // the buffered output as it reached the file
  bool at_exit_ran = false;
};

// Runs action in a forked child; when the action returns, the child exits
// with the status it returns.
child_end end_of_child(const std::function<int()>& action) {
  temp_dir dir;
  const std::string buffered = dir.file("buffered.txt");
  static std::string marker_path;
  marker_path = dir.file("atexit_ran");
  child_end end;
  const pid_t pid = fork();
  if (pid < 0) return end;
  if (pid == 0) {
    FILE* out = fopen(buffered.c_str(), "w");
    if (!out) _exit(2);
    fputs("written before", out);
    atexit([] {
      const int fd = open(marker_path.c_str(), O_WRONLY | O_CREAT, 0600);
      if (fd >= 0) close(fd);
    });
    _exit(action());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return end;
  end.status = WEXITSTATUS(status);
  end.written = temp_dir::read(buffered);
  end.at_exit_ran = access(marker_path.c_str(), F_OK) == 0;
  return end;
}

// 'Q' ends the process at once with status 0: buffered output is flushed,
// but no at-exit handler runs (the updater thread may still use what they
// would destroy).
TEST_F(launcher_window, q_ends_the_process_with_status_0_flushing_but_without_exit_handlers) {
  const child_end end = end_of_child([&] {
    send_key(window, 'Q');
    return 3;  // the key returned
  });
  EXPECT_EQ(0, end.status);
  EXPECT_EQ("written before", end.written);
  EXPECT_FALSE(end.at_exit_ran) << "an at-exit handler ran";
}

// A close request ends the process as 'Q' does, however it reaches the frame
// and before any updater thread exists: the frame is never destroyed, since a
// running pass would go on posting its progress to it.
TEST_F(launcher_window, a_close_request_ends_the_process_as_q_does_and_leaves_the_frame_alone) {
  struct close_case {
    const char* name;
    void (*close)(launcher_frame*);
  };
  const close_case cases[] = {
      {"the window manager's request", [](launcher_frame* f) { f->Close(false); }},
      {"a forced close", [](launcher_frame* f) { f->Close(true); }},
      {"a close event sent to the frame",
       [](launcher_frame* f) {
         wxCloseEvent event(wxEVT_CLOSE_WINDOW, f->GetId());
         event.SetEventObject(f);
         event.SetCanVeto(true);
         f->ProcessWindowEvent(event);
       }},
  };
  for (const close_case& c : cases) {
    SCOPED_TRACE(c.name);
    const child_end end = end_of_child([&] {
      c.close(frame);
      return closed(frame) ? 3 : 4;
    });
    EXPECT_EQ(0, end.status) << "3: the frame was closed and the process went on; 4: nothing happened";
    EXPECT_EQ("written before", end.written);
    EXPECT_FALSE(end.at_exit_ran) << "an at-exit handler ran";
  }
}

// The boot needs all three: more than 1000 ms counted, the pass finished and
// the options view closed. With nothing installed it returns, and the window
// closes.
TEST(launcher_tick, boot_runs_only_past_1000_ms_with_the_pass_finished_and_the_options_closed) {
  struct gate_case {
    const char* name;
    int elapsed_before;  // the tick adds 20
    int finished;
    int options;
    bool boots;
  };
  const gate_case cases[] = {
      {"1000 ms counted is not enough", 980, 1, 0, false},
      {"first tick past 1000 ms", 1000, 1, 0, true},
      {"pass still running", 5000, 0, 0, false},
      {"options view open", 5000, 1, 1, false},
      {"long after", 60000, 1, 0, true},
  };
  for (const gate_case& c : cases) {
    SCOPED_TRACE(c.name);
    updater_lock_fd = vorl_lock_file_open(lock_file_path.text);
    ASSERT_GE(updater_lock_fd, 0);
    updater_finished = c.finished;
    launcher_frame* frame = new launcher_frame(title, wxDefaultPosition, wxSize(480, 300));
    launcher_mw& window = frame->main_window;
    window.timer.Stop();
    window.timer.Start(20);  // running, as in a real start; the test ticks by hand
    window.elapsed_ms = c.elapsed_before;
    window.options_view = c.options;
    {
      log_capture log;
      window.timer_tick();
      EXPECT_EQ(c.elapsed_before + 20, window.elapsed_ms);
      const bool booted = log.text().find("Sorry, no executables found - cannot start game.\n") != std::string::npos;
      EXPECT_EQ(c.boots, booted) << log.text();
      EXPECT_EQ(c.boots, closed(frame));
      EXPECT_EQ(!c.boots, window.timer.IsRunning());
    }
    window.timer.Stop();
    if (!closed(frame)) frame->Destroy();
    pump_events(30);
    vorl_lock_file_close(updater_lock_fd);
    updater_lock_fd = -1;
  }
  updater_finished = 0;
}

TEST_F(launcher_window, boot_comes_at_the_51st_tick_at_the_earliest) {
  updater_finished = 1;
  log_capture log;
  ticks(50);
  EXPECT_FALSE(closing());
  EXPECT_EQ("", log.text());
  ticks(1);
  EXPECT_TRUE(closing());
  EXPECT_EQ(1020, window->elapsed_ms);
}

// Another launcher keeps the lock: the tick retries it and gives up only
// when more than 3000 ms are counted, at the 151st tick.
TEST_F(launcher_window, busy_lock_is_retried_and_given_up_after_3000_ms_counted) {
  vorl_lock_file_close(updater_lock_fd);
  updater_lock_fd = -1;
  lock_holder other;
  ASSERT_TRUE(other.held());
  window->timer.Start(20);  // running, as in a real start; the test ticks by hand
  log_capture log;
  ticks(150);
  EXPECT_EQ(3000, window->elapsed_ms);
  EXPECT_FALSE(closing());
  EXPECT_LT(updater_lock_fd, 0);
  EXPECT_EQ(0, updater_started);
  EXPECT_EQ("", log.text());
  ticks(1);
  EXPECT_TRUE(closing());
  EXPECT_FALSE(window->timer.IsRunning());
  EXPECT_EQ(
      "\n"
      "Sorry, it looks like there's another version of the launcher downloading\n"
      "updates right now.  Please try again when it's finished.\n"
      "\n",
      log.text());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(title, line(*window, i)) << "the lines changed";
}

// A lock that cannot be used at all is not another launcher: its reason is
// logged once, no pass starts, and the boot follows at the usual tick, both
// when the tick meets it and when 'B' asks for a new pass after one ended.
class unusable_lock : public launcher_window {
 protected:
  void SetUp() override {
    launcher_window::SetUp();
    vorl_lock_file_close(updater_lock_fd);
    updater_lock_fd = -1;
    kept_path_.assign(lock_file_path);
    lock_file_path.set((std::string(vorl_client_get_config_directory()) + "/no_such_folder/lock.tmp").c_str());
    window->timer.Start(20);  // running, as in a real start; the test ticks by hand
  }
  void TearDown() override {
    lock_file_path.assign(kept_path_);
    update_lock_unusable = 0;
    updater_finished = 0;
    launcher_window::TearDown();
  }
  std::string reason_line() const {
    return std::string("Unable to use the update lock '") + lock_file_path.text +
           "' - No such file or directory; starting without an update.\n";
  }
  // The boot ran: with nothing installed it says so and the window closes.
  bool booted_once_after_one_reason(const std::string& log) const {
    const std::string boot = "\nSorry, no executables found - cannot start game.\n";
    return log.rfind(reason_line(), 0) == 0 && log.find(reason_line(), 1) == std::string::npos &&
           log.find(boot) == reason_line().size() && log.find("late start") == std::string::npos;
  }

 private:
  vorl_fixed_string kept_path_;
};

TEST_F(unusable_lock, the_tick_logs_it_once_and_boots_at_the_51st_tick_without_a_pass) {
  log_capture log(2);
  ticks(50);
  EXPECT_FALSE(closing());
  EXPECT_EQ(reason_line(), log.text());
  EXPECT_EQ(0, updater_started) << "a pass started without the lock";
  ticks(1);
  EXPECT_TRUE(closing()) << log.text();
  EXPECT_TRUE(booted_once_after_one_reason(log.text())) << log.text();
}

TEST_F(unusable_lock, b_after_a_finished_pass_logs_it_again_and_the_boot_still_follows) {
  updater_started = 1;
  updater_finished = 1;
  log_capture log(2);
  send_key(window, 'B');
  EXPECT_EQ(1, get_beta_test_enable());
  EXPECT_EQ(reason_line(), log.text());
  EXPECT_EQ(1, updater_finished);
  ticks(51);
  EXPECT_TRUE(closing()) << log.text();
  EXPECT_TRUE(booted_once_after_one_reason(log.text())) << log.text();
}

TEST_F(launcher_window, timer_event_before_construction_ends_only_logs) {
  launcher_mw_constructed = 0;
  log_capture log;
  wxTimerEvent event(window->timer);
  window->GetEventHandler()->ProcessEvent(event);
  launcher_mw_constructed = 1;
  EXPECT_EQ("launcher_mw::OnTimer() - constructor not finished?\n", log.text());
  EXPECT_EQ(0, window->elapsed_ms);
  window->GetEventHandler()->ProcessEvent(event);
  EXPECT_EQ(20, window->elapsed_ms);
}

// Real input through the X server: a click on the bar or a line must not
// take the keyboard from the window.
TEST_F(launcher_window, keys_still_reach_the_window_after_a_click_on_the_bar_or_a_line) {
  temp_dir dir;
  ASSERT_TRUE(pump_until([&] { return frame->IsShownOnScreen(); }, 3000));
  pump_events(200);
  const wxPoint origin = frame->GetScreenPosition();
  const struct {
    const char* name;
    wxPoint at;
  } clicks[] = {{"bar", {40, 285}}, {"line 2", {40, 252}}};
  int expected_view = 0;
  for (const auto& click : clicks) {
    SCOPED_TRACE(click.name);
    ASSERT_EQ(0, run_program({"xdotool", "mousemove", std::to_string(origin.x + click.at.x),
                              std::to_string(origin.y + click.at.y), "click", "1"},
                             dir.file("xdotool.log")));
    pump_events(100);
    ASSERT_EQ(0, run_program({"xdotool", "key", "Escape"}, dir.file("xdotool.log")));
    expected_view = 1 - expected_view;
    EXPECT_TRUE(pump_until([&] { return window->options_view == expected_view; }, 3000));
  }
  ASSERT_EQ(0, run_program({"xdotool", "key", "b"}, dir.file("xdotool.log")));
  EXPECT_TRUE(pump_until([] { return get_beta_test_enable() == 1; }, 3000));
}

// The built-in picture keeps its alpha channel and leaves the status band
// dark enough for white text.
TEST(launcher_picture, built_in_background_decodes_with_alpha_and_a_dark_status_band) {
  if (!background_bitmap) {
    wxImage::AddHandler(new wxPNGHandler);
    load_background_picture();
  }
  ASSERT_NE(nullptr, background_bitmap);
  ASSERT_TRUE(background_bitmap->IsOk());
  EXPECT_EQ(480, background_bitmap->GetWidth());
  EXPECT_EQ(300, background_bitmap->GetHeight());
  ASSERT_TRUE(background_bitmap->HasAlpha());
  EXPECT_EQ(0, pixel_at(*background_bitmap, 0, 0)[3]);
  EXPECT_EQ(0, pixel_at(*background_bitmap, 479, 299)[3]);
  EXPECT_EQ(255, pixel_at(*background_bitmap, 240, 150)[3]);
  int brightest = 0;
  for (int y = 228; y < 278; ++y) {
    for (int x = 10; x < 470; ++x) {
      const rgba p = pixel_at(*background_bitmap, x, y);
      brightest = std::max({brightest, p[0], p[1], p[2]});
    }
  }
  EXPECT_LT(brightest, 64) << "white status text would be hard to read";

  // The window paints the picture onto its canvas.
  updater_lock_fd = -1;
  launcher_frame* frame = new launcher_frame(title, wxDefaultPosition, wxSize(480, 300));
  frame->main_window.timer.Stop();
  frame->main_window.draw(frame->main_window.canvas);
  const rgba source = pixel_at(*background_bitmap, 240, 60);
  const rgba shown = pixel_at(*frame->main_window.canvas, 240, 60);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(source[i] * 255 >> 8, shown[i]);
  EXPECT_EQ(0, pixel_at(*frame->main_window.canvas, 0, 0)[0]);
  frame->Destroy();
  pump_events(30);
}

}  // namespace
