// Placing windows: in the middle of the display that shows them, or over
// another window.
#pragma once
#include <wx/window.h>

// Centres window on the client area of its display, placed as if the area
// began at (0, 0); a bogus area size falls back to 640 x 480.
void wx_center_window(wxWindow* window);
// The same for a client area of the size given (the step after the display
// has been read).
void wx_center_window_in_area(wxWindow* window, int area_width, int area_height);
// Centres window over reference and shows it (hiding it first when shown).
void wx_center_window_on(wxWindow* reference, wxWindow* window);
