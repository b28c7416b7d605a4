// Frames and their application-wide default icons.
#include "widgets/frame.h"

wxIconBundle vorl_frame_default_icons;

namespace {
// Set once the first default icon is added; stays set.
int default_icons_registered = 0;
}  // namespace

vorl_frame::vorl_frame(wxWindow* parent, int id, const wxString& title, const wxPoint& position,
                       const wxSize& size, long style)
    : wxFrame() {
  Create(parent, id, title, position, size, style, title);
  SetName(wxString("vorl frame ") + title);
  if (wxIconBundle* icons = vorl_frame_get_default_icons()) SetIcons(*icons);
}

vorl_frame::~vorl_frame() {}

void vorl_frame_add_default_icon(const wxIcon& icon) {
  vorl_frame_default_icons.AddIcon(icon);
  default_icons_registered = 1;
}

wxIconBundle* vorl_frame_get_default_icons() {
  return default_icons_registered ? &vorl_frame_default_icons : NULL;
}
