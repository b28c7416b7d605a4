// Embedded windows: the canvas that follows the window's size, the paint path
// that copies it to the screen, and the animation list and its passes.
#include "widgets/embedded_window.h"

#include <wx/dcclient.h>

#include "support/log.h"

vorl_embedded_window* vorl_embedded_window_animation_list = NULL;

namespace {

// A pass in progress. Callbacks may take windows out of the list or destroy
// them, also the one the pass would call next; removal keeps the pass's
// cursor on a listed window and destruction tells the pass not to touch the
// window whose callback is running.
struct animation_pass {
  vorl_embedded_window* current;
  vorl_embedded_window* next;
  bool current_destroyed;
  animation_pass* outer;  // a pass started from inside a callback
};

animation_pass* active_passes = NULL;

bool is_listed(const vorl_embedded_window* window) {
  for (vorl_embedded_window* w = vorl_embedded_window_animation_list; w; w = w->animation_next)
    if (w == window) return true;
  return false;
}

}  // namespace

wxBEGIN_EVENT_TABLE(vorl_embedded_window, wxWindow)
  EVT_PAINT(vorl_embedded_window::OnPaint)
  EVT_SIZE(vorl_embedded_window::OnSize)
  EVT_ERASE_BACKGROUND(vorl_embedded_window::OnEraseBackground)
wxEND_EVENT_TABLE()

vorl_embedded_window::vorl_embedded_window(wxWindow* parent, int id, const wxString& name,
                                           const wxPoint& position, const wxSize& size, long style)
    : wxWindow(parent, id, position, size, style, name),
      canvas(new vorl_bitmap(size.GetWidth() > 1 ? size.GetWidth() : 1,
                             size.GetHeight() > 1 ? size.GetHeight() : 1)),
      animation_next(NULL) {}

vorl_embedded_window::~vorl_embedded_window() {
  for (animation_pass* pass = active_passes; pass; pass = pass->outer)
    if (pass->current == this) pass->current_destroyed = true;
  remove_from_animation_list();
  delete canvas;
}

int vorl_embedded_window::animation_callback(int) {
  if (vorl_log_level > 0)
    vorl_debug_printf("Error in vorl_embedded_window::animation_callback(), this handler should never be called.\n");
  return 0;
}

int vorl_embedded_window::remake_canvas(int width, int height) {
  const wxSize current = GetSize();
  if (current.GetWidth() == width && current.GetHeight() == height) return 0;
  delete canvas;
  canvas = new vorl_bitmap(width, height);
  return 1;
}

void vorl_embedded_window::set_size_and_position(int x, int y, int width, int height) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  // The canvas follows only sizes set here: a size change from elsewhere
  // (the toolkit, a window manager) keeps the old canvas.
  const int full = remake_canvas(width, height);
  DoSetSize(x, y, width, height, wxSIZE_AUTO);
  redraw(full);
}

void vorl_embedded_window::set_size(int width, int height) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  const int full = remake_canvas(width, height);
  DoSetSize(-1, -1, width, height, 0);
  redraw(full);
}

void vorl_embedded_window::redraw_all() { redraw(1); }

void vorl_embedded_window::Refresh(bool erase_background, const wxRect* rect) {
  wxWindow::Refresh(erase_background, rect);
}

void vorl_embedded_window::refresh_no_erase() { Refresh(false, NULL); }

void vorl_embedded_window::add_to_animation_list() {
  if (is_listed(this)) return;
  animation_next = vorl_embedded_window_animation_list;
  vorl_embedded_window_animation_list = this;
}

void vorl_embedded_window::remove_from_animation_list() {
  if (!is_listed(this)) return;
  for (animation_pass* pass = active_passes; pass; pass = pass->outer)
    if (pass->next == this) pass->next = animation_next;
  vorl_embedded_window** link = &vorl_embedded_window_animation_list;
  while (*link != this) link = &(*link)->animation_next;
  *link = animation_next;
  animation_next = NULL;
}

void vorl_embedded_window::OnPaint(wxPaintEvent&) {
  // The paint context must exist for the whole handler, drawn into or not,
  // or the toolkit keeps asking for the same paint.
  wxPaintDC dc(this);
  if (IsShown()) {
    draw(canvas);
    dc.DrawBitmap(*canvas, 0, 0, false);
  }
}

// Handled and not passed on: the canvas follows only set_size_and_position
// and set_size.
void vorl_embedded_window::OnSize(wxSizeEvent&) {}

// Nothing: the paint covers the window with the canvas, and erasing first
// would only make it flicker.
void vorl_embedded_window::OnEraseBackground(wxEraseEvent&) {}

void vorl_embedded_window_animate_all(int milliseconds) {
  animation_pass pass = {vorl_embedded_window_animation_list, NULL, false, active_passes};
  active_passes = &pass;
  while (pass.current) {
    pass.next = pass.current->animation_next;
    pass.current_destroyed = false;
    const int result = pass.current->animation_callback(milliseconds);
    if (result == 0 && !pass.current_destroyed) pass.current->remove_from_animation_list();
    pass.current = pass.next;
  }
  active_passes = pass.outer;
}
