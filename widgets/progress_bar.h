// A two-colour horizontal bar showing a percentage. Another thread may store
// the value; the GUI thread repaints only when the value differs from the one
// it drew last.
#pragma once
#include <atomic>

#include "widgets/embedded_window.h"

class vorl_progress_bar : public vorl_embedded_window {
 public:
  // A 20 x 20 borderless bar at 0 %; the owner places it with
  // set_size_and_position.
  vorl_progress_bar(wxWindow* parent, int id, const wxString& name);
  virtual ~vorl_progress_bar();

  void redraw(int full) override;
  void draw(vorl_bitmap* canvas) override;

  // Take effect at the next paint, which they do not request.
  void set_bar_colour(int r, int g, int b);
  void set_background_colour(int r, int g, int b);

  // Stores the value and repaints unless it equals the value drawn last.
  void set_value(double percent);
  void refresh_if_changed();
  // Stores the value only: the one operation another thread may call.
  void set_value_no_refresh(double percent);

  double drawn_percent;                // -1 until the first paint; GUI thread only
  std::atomic<double> value_percent;   // shared with the updater thread
  vorl_colour bar_colour;              // default (0, 255, 0)
  vorl_colour background_colour;       // default (0, 0, 0)
};
