// The launcher's window: the frame, the picture with its three status lines
// and the download bar, the keys, and the 20 ms tick that takes the update
// lock, gives up on a busy one and boots the client once the pass is done.
#include "launcher/launcher_mw.h"

#include <cstdio>
#include <cstdlib>

#include <wx/font.h>

#include "launcher/boot.h"
#include "launcher/executable_updater.h"
#include "launcher/launcher_state.h"
#include "launcher/settings.h"
#include "launcher/update_lock.h"
#include "support/config_dir.h"
#include "support/log.h"
#include "support/process.h"
#include "support/thread.h"

namespace {

constexpr int timer_id = 1;
// Not a real timer: the updater thread's progress reports arrive as timer
// events with this id through the pending-event queue.
constexpr int progress_event_id = 2;
constexpr int tick_ms = 20;
// The boot waits for the first tick past this, so the window is seen.
constexpr int boot_after_ms = 1000;
// A lock still busy after this much counted time belongs to another
// launcher that is downloading: give up instead of queueing behind it.
constexpr int lock_give_up_ms = 3000;

constexpr int status_line_count = 3;
constexpr int status_x = 10;
constexpr int status_first_y = 230;
constexpr int status_row_height = 15;
constexpr int status_width = 460;
// The toolkit's default font on GTK 3 needs 17 pixels, more than the
// 15-pixel rows; 12 pixels fit one row with its descenders and some room for
// a wider system font.
constexpr int status_font_pixels = 12;

// Keys by the toolkit's key-down code (letters in upper case).
constexpr int key_escape = 27;
constexpr int key_beta = 'B';
constexpr int key_quit = 'Q';

// The labels get the text exactly: the toolkit would read '&' in a
// configuration path as a mnemonic marker, and text that is not UTF-8 is
// shown byte by byte rather than dropped.
void set_line(wxStaticText* line, const char* text) {
  wxString label = wxString::FromUTF8(text);
  if (label.empty() && *text) label = wxString(text, wxConvISO8859_1);
  line->SetLabelText(label);
}

const char* config_directory_text() {
  const char* directory = vorl_client_get_config_directory();
  return directory ? directory : "(null)";
}

// Destroying the only top-level frame ends the event loop once the toolkit
// has deleted it; the timer is stopped first so no tick runs in between. Not
// a close request: that is the player's, and ends the process at once.
void stop_and_close(launcher_mw* window) {
  window->timer.Stop();
  wxGetTopLevelParent(window)->Destroy();
}

// Takes the update lock and, when this launcher now holds it, starts a pass.
// Left negative when another launcher holds it, which the tick retries; one
// that cannot be used at all is not retried (see update_lock.h).
void take_lock_and_start_updater(launcher_mw* window) {
  if (!take_update_lock()) return;
  if (vorl_log_level > 1) vorl_debug_printf("OnTimer(), late start of updater thread.\n");
  window->start_updater_thread();
}

}  // namespace

wxBEGIN_EVENT_TABLE(launcher_frame, vorl_frame)
  EVT_CLOSE(launcher_frame::OnClose)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(launcher_mw, vorl_embedded_window)
  EVT_TIMER(timer_id, launcher_mw::OnTimer)
  EVT_TIMER(progress_event_id, launcher_mw::OnProgress)
  EVT_KEY_DOWN(launcher_mw::OnKeyDown)
wxEND_EVENT_TABLE()

launcher_frame::launcher_frame(const wxString& title, const wxPoint& position, const wxSize& size)
    : vorl_frame(NULL, -1, title, position, size, wxFRAME_TOOL_WINDOW | wxCLIP_CHILDREN | wxWANTS_CHARS),
      main_window(this, -1, title, position, size, wxNO_BORDER) {}

// The member window is destroyed before the frame's base, which therefore
// never finds it among the children it deletes.
launcher_frame::~launcher_frame() {}

// Every close request, whenever it comes (before the updater thread exists,
// during a pass, with the boot due) and however it is made, forced or not.
void launcher_frame::OnClose(wxCloseEvent&) { vorl_exit_now(0); }

launcher_mw::launcher_mw(wxWindow* parent, int id, const wxString& name, const wxPoint& position,
                         const wxSize& size, long style)
    : vorl_embedded_window(parent, id, name, position, size, style),
      options_view(0),
      timer(this, timer_id),
      elapsed_ms(0),
      status_text{},
      progress_bar(NULL) {
  const wxFont status_font(wxSize(0, status_font_pixels), wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL,
                           wxFONTWEIGHT_NORMAL);
  for (int i = 0; i < status_line_count; ++i) {
    status_text[i] = new wxStaticText(this, -1, name, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE,
                                      "staticText");
    status_text[i]->SetFont(status_font);
  }
  SetBackgroundColour(*wxBLACK);

  progress_bar = new vorl_progress_bar(this, -1, "Downloader progress bar");
  progress_bar->set_background_colour(32, 32, 32);
  progress_bar->set_bar_colour(128, 128, 128);
  progress_bar->set_size_and_position(10, 280, 460, 10);
  progress_bar->Show();

  for (int i = 0; i < status_line_count; ++i) {
    status_text[i]->Move(status_x, status_first_y + status_row_height * i);
    status_text[i]->SetSize(wxSize(status_width, status_row_height));
  }
  // Only this window takes keys: a click on the bar or a line must not move
  // the focus where Escape, 'B' and 'Q' would go unheard.
  progress_bar->SetCanFocus(false);
  for (int i = 0; i < status_line_count; ++i) status_text[i]->SetCanFocus(false);

  options_view = 0;
  elapsed_ms = 0;
  launcher_mw_constructed = 1;
  timer.Start(tick_ms, wxTIMER_CONTINUOUS);
  SetFocus();
}

launcher_mw::~launcher_mw() {
  for (int i = status_line_count - 1; i >= 0; --i) delete status_text[i];
}

void launcher_mw::redraw(int) { refresh_no_erase(); }

void launcher_mw::draw(vorl_bitmap* target) { target->DrawBitmapUseAlpha(background_bitmap, 0, 0); }

void launcher_mw::update_status_text() {
  for (int i = 0; i < status_line_count; ++i) status_text[i]->SetForegroundColour(*wxWHITE);
  const int beta = get_beta_test_enable();

  vorl_fixed_string config_line;
  if (beta) {
    config_line.append("Config Dir: ");
    config_line.append(config_directory_text());
  }
  set_line(status_text[0], config_line.text);

  if (options_view) {
    vorl_fixed_string version_line;
    version_line.append("Launcher Version: ");
    version_line.append(launcher_version_text);
    if (beta) version_line.append(" - beta test mode enabled");
    set_line(status_text[1], version_line.text);
    set_line(status_text[2], beta ? "Press 'escape' to continue, 'b' to leave BETA TEST mode."
                                  : "Press 'escape' to continue, 'b' to enter BETA TEST mode.");
    return;
  }

  set_line(status_text[1], beta ? "(beta test mode - press 'escape' for options)" : "(press 'escape' for options)");
  const double percent = progress_bar->value_percent.load();
  if (percent > 0.0) {
    char progress_line[256];
    snprintf(progress_line, sizeof progress_line, "Downloading - %.1f%%", percent);
    set_line(status_text[2], progress_line);
  } else {
    set_line(status_text[2], updater_started ? "Checking for updates..." : "");
  }
}

// Runs on the updater thread. The event is built from the tick timer only
// for its owner (both constant since construction) and then carries id 2;
// the queue takes the heap copy, as AddPendingEvent would.
void launcher_mw::post_download_progress(double percent) {
  progress_bar->set_value_no_refresh(percent);
  wxTimerEvent event(timer);
  event.SetId(progress_event_id);
  event.SetEventObject(this);
  QueueEvent(event.Clone());
}

void launcher_mw::OnProgress(wxTimerEvent&) {
  progress_bar->refresh_if_changed();
  update_status_text();
}

void launcher_mw::start_updater_thread() {
  updater_finished = 0;
  if (!vorl_thread_create("executable updater", executable_updater_thread, this)) {
    if (vorl_log_level > 0) vorl_debug_printf("Launcher failed to spawn download thread, aborting.\n");
    exit(1);
  }
  updater_started = 1;
  update_status_text();
}

void launcher_mw::OnTimer(wxTimerEvent&) {
  if (!launcher_mw_constructed) {
    if (vorl_log_level > 0) vorl_debug_printf("launcher_mw::OnTimer() - constructor not finished?\n");
    return;
  }
  timer_tick();
}

void launcher_mw::timer_tick() {
  elapsed_ms += tick_ms;
  vorl_embedded_window_animate_all(tick_ms);

  if (updater_lock_fd < 0 && !update_lock_unusable) {
    take_lock_and_start_updater(this);
    if (updater_lock_fd >= 0) return;
    if (elapsed_ms <= lock_give_up_ms) return;
    if (vorl_log_level > 0) vorl_debug_printf("\n");
    if (vorl_log_level > 0)
      vorl_debug_printf("Sorry, it looks like there's another version of the launcher downloading\n");
    if (vorl_log_level > 0) vorl_debug_printf("updates right now.  Please try again when it's finished.\n");
    if (vorl_log_level > 0) vorl_debug_printf("\n");
    stop_and_close(this);
    return;
  }

  if (elapsed_ms <= boot_after_ms || !updater_finished || options_view) return;
  boot_game_client();
  stop_and_close(this);
}

void launcher_mw::OnKeyDown(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case key_escape:
      toggle_options();
      break;
    case key_beta:
      toggle_beta_mode();
      break;
    case key_quit:
      // The updater thread may be inside the library's statics: end without
      // running their destructors.
      vorl_exit_now(0);
    default:
      break;
  }
  event.Skip();
}

void launcher_mw::toggle_beta_mode() {
  set_beta_test_enable(get_beta_test_enable() ? 0 : 1);
  update_status_text();
  if (!updater_finished) return;
  // A finished pass released the lock: fetch the builds of the new mode.
  take_lock_and_start_updater(this);
}

void launcher_mw::toggle_options() {
  options_view = options_view ? 0 : 1;
  update_status_text();
}
