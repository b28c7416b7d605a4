// The base of the system's custom windows: a toolkit window that owns an
// off-screen canvas of its own size, lets its subclass draw into it on every
// paint and copies it to the screen in one operation. Windows may also join a
// process-wide list that a timer calls periodically for animation.
#pragma once
#include <wx/window.h>

#include "widgets/bitmap.h"

class vorl_embedded_window : public wxWindow {
 public:
  // The canvas takes the size argument, at least 1 x 1 (a default size of
  // -1 x -1 gives 1 x 1). The window is not put into the animation list.
  vorl_embedded_window(wxWindow* parent, int id, const wxString& name, const wxPoint& position,
                       const wxSize& size, long style);
  virtual ~vorl_embedded_window();

  // The subclass's hook after a size change (full = 1 when the canvas was
  // made anew, else 0) and for redraw_all.
  virtual void redraw(int full) = 0;
  // The subclass draws its content into the canvas it is given.
  virtual void draw(vorl_bitmap* canvas) = 0;
  // Called on each animation pass while listed; non-zero stays in the list.
  virtual int animation_callback(int milliseconds);
  // Sizes of 0 or less count as 1. A new canvas is made only when the size
  // differs from the window's current one.
  virtual void set_size_and_position(int x, int y, int width, int height);
  virtual void set_size(int width, int height);
  virtual void redraw_all();

  void Refresh(bool erase_background = true, const wxRect* rect = NULL) override;
  // Repaints the whole window without erasing its background first.
  void refresh_no_erase();

  void add_to_animation_list();
  void remove_from_animation_list();

  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnEraseBackground(wxEraseEvent& event);

  vorl_bitmap* canvas;  // owned; never NULL
  vorl_embedded_window* animation_next;

 private:
  // Makes a new canvas when the size changes; returns 1 when it did.
  int remake_canvas(int width, int height);

  wxDECLARE_EVENT_TABLE();
};

// The head of the animation list, linked through animation_next; NULL when
// empty. Used on the GUI thread only.
extern vorl_embedded_window* vorl_embedded_window_animation_list;

// One animation pass: every listed window's animation_callback; a window
// whose callback returns 0 leaves the list.
void vorl_embedded_window_animate_all(int milliseconds);
