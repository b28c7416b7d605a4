// The progress bar: the filled part in the bar colour, the rest in the
// background colour, repainted only when the value changed.
#include "widgets/progress_bar.h"

vorl_progress_bar::vorl_progress_bar(wxWindow* parent, int id, const wxString& name)
    : vorl_embedded_window(parent, id, name, wxDefaultPosition, wxSize(20, 20), wxBORDER_NONE),
      drawn_percent(-1.0),
      value_percent(0.0),
      bar_colour{0, 255, 0},
      background_colour{0, 0, 0} {}

vorl_progress_bar::~vorl_progress_bar() {}

void vorl_progress_bar::redraw(int) { refresh_no_erase(); }

void vorl_progress_bar::draw(vorl_bitmap* target) {
  const wxSize size = GetSize();
  const wxSize border = GetWindowBorderSize();
  const int width = size.GetWidth() - border.GetWidth();
  const int height = size.GetHeight() - border.GetHeight();
  const double p = value_percent.load();
  // Clamped in floating point before the conversion to pixels, so NaN,
  // infinities and huge values give an empty or a full bar.
  double shown = p;
  if (!(shown > 0.0)) shown = 0.0;
  if (shown > 100.0) shown = 100.0;
  int filled = static_cast<int>(width * shown / 100.0);
  if (filled > width) filled = width;
  if (filled < 0) filled = 0;
  if (filled > 0) target->DrawFilledRectangle(0, 0, filled - 1, height - 1, &bar_colour);
  if (filled < width) target->DrawFilledRectangle(filled, 0, width - 1, height - 1, &background_colour);
  // The value read above, so one stored meanwhile still counts as changed.
  drawn_percent = p;
}

void vorl_progress_bar::set_bar_colour(int r, int g, int b) { bar_colour = {r, g, b}; }

void vorl_progress_bar::set_background_colour(int r, int g, int b) { background_colour = {r, g, b}; }

// A NaN never equals anything, so a NaN value always counts as changed.
void vorl_progress_bar::set_value(double percent) {
  value_percent.store(percent);
  if (!(percent == drawn_percent)) refresh_no_erase();
}

void vorl_progress_bar::refresh_if_changed() {
  if (!(value_percent.load() == drawn_percent)) refresh_no_erase();
}

void vorl_progress_bar::set_value_no_refresh(double percent) { value_percent.store(percent); }
