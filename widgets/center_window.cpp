// Window centring on a display's client area or over another window.
#include "widgets/center_window.h"

#include <wx/display.h>

#include "support/log.h"

void wx_center_window(wxWindow* window) {
  // A window on no display (not yet mapped, or off every screen) is given
  // the primary display's area, as the toolkit's own window-to-display
  // lookup does, instead of opening a display that does not exist.
  const int index = wxDisplay::GetFromWindow(window);
  wxDisplay display(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index));
  const wxRect area = display.GetClientArea();
  wx_center_window_in_area(window, area.GetWidth(), area.GetHeight());
}

void wx_center_window_in_area(wxWindow* window, int area_width, int area_height) {
  if (area_width <= 0) {
    if (vorl_log_level > 0)
      vorl_debug_printf("Error in wx_center_window(), got bogus screen/display xsize of %d.  Setting to 640.\n",
                        area_width);
    area_width = 640;
  }
  if (area_height <= 0) {
    if (vorl_log_level > 0)
      vorl_debug_printf("Error in wx_center_window(), got bogus screen/display ysize of %d.  Setting to 480.\n",
                        area_height);
    area_height = 480;
  }
  if (vorl_log_level > 1)
    vorl_debug_printf("wx_center_window(), got screen/display size of %d, %d.\n", area_width, area_height);
  const wxSize size = window->GetSize();
  // The five-argument SetSize is the toolkit's DoSetSize, which is not
  // public: -1 keeps the size, flags 0 take -1 as "keep" for x and y too.
  window->SetSize((area_width - size.GetWidth()) / 2, (area_height - size.GetHeight()) / 2, -1, -1, 0);
}

void wx_center_window_on(wxWindow* reference, wxWindow* window) {
  const wxSize reference_size = reference->GetSize();
  const wxPoint reference_position = reference->GetPosition();
  const wxSize size = window->GetSize();
  window->SetSize(reference_position.x + (reference_size.GetWidth() - size.GetWidth()) / 2,
                  reference_position.y + (reference_size.GetHeight() - size.GetHeight()) / 2, -1, -1, 0);
  if (window->IsShown()) window->Show(false);
  window->Show(true);
}
