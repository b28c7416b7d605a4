// The launcher's only window: a borderless 480 x 300 tool frame holding the
// main window, which paints the background picture, shows three status lines
// and the download bar, reacts to Escape, 'B' and 'Q', and runs the 20 ms
// timer that retries the update lock and starts the boot.
#pragma once
#include <wx/stattext.h>
#include <wx/timer.h>

#include "widgets/embedded_window.h"
#include "widgets/frame.h"
#include "widgets/progress_bar.h"

class launcher_mw : public vorl_embedded_window {
 public:
  launcher_mw(wxWindow* parent, int id, const wxString& name, const wxPoint& position,
              const wxSize& size, long style);
  virtual ~launcher_mw();

  void redraw(int full) override;
  void draw(vorl_bitmap* canvas) override;

  void update_status_text();
  // The one operation the updater thread calls: stores the percentage in the
  // bar and queues a timer event with id 2 for the GUI thread.
  void post_download_progress(double percent);
  void start_updater_thread();
  void timer_tick();
  void toggle_beta_mode();
  void toggle_options();

  void OnTimer(wxTimerEvent& event);
  void OnProgress(wxTimerEvent& event);
  void OnKeyDown(wxKeyEvent& event);

  int options_view;
  wxTimer timer;
  int elapsed_ms;
  wxStaticText* status_text[3];
  vorl_progress_bar* progress_bar;

 private:
  wxDECLARE_EVENT_TABLE();
};

class launcher_frame : public vorl_frame {
 public:
  launcher_frame(const wxString& title, const wxPoint& position, const wxSize& size);
  virtual ~launcher_frame();

  // A close request (the window manager's close button or Alt+F4) ends the
  // launcher at once, as 'Q' does: the updater thread may be posting to this
  // window, which must therefore never be destroyed while it runs.
  void OnClose(wxCloseEvent& event);

  launcher_mw main_window;

 private:
  wxDECLARE_EVENT_TABLE();
};
