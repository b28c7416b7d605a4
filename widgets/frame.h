// The base of the system's top-level frames: a toolkit frame named after its
// title that takes the application-wide default icons when any were set.
#pragma once
#include <wx/frame.h>
#include <wx/iconbndl.h>

class vorl_frame : public wxFrame {
 public:
  // The window name becomes "vorl frame " followed by the title.
  vorl_frame(wxWindow* parent, int id, const wxString& title, const wxPoint& position,
             const wxSize& size, long style);
  virtual ~vorl_frame();
};

// The default icons of frames created from now on; frames that exist
// already keep theirs.
extern wxIconBundle vorl_frame_default_icons;
void vorl_frame_add_default_icon(const wxIcon& icon);
// The bundle once an icon was added, else NULL.
wxIconBundle* vorl_frame_get_default_icons();
