// The application object and its start-up: configuration folder, log file,
// settings, command line, background picture, the centred frame, the update
// lock and the first update pass.
#pragma once
#include <wx/app.h>

class launcher_app : public wxApp {
 public:
  // Returns true whenever it returns: every failure ends the process.
  bool OnInit() override;
  int OnExit() override;
};

// The application factory the toolkit's entry calls; registered by the
// executable's main source.
wxAppConsole* launcher_create_app();

// Sets up the process-wide TLS context; 0 (after logging it) on failure.
int launcher_ssl_startup_check();

// The launcher draws only 2-D pixels, but GTK 3 sets up OpenGL when it opens
// the display and so loads a software GL driver of some 50 MiB that nothing
// here uses. Called before the toolkit starts, after the start state is
// recorded: the game client is booted with the player's own setting.
void keep_toolkit_off_opengl();

// Decodes the built-in picture into background_bitmap.
void load_background_picture();
