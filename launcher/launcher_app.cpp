// The launcher's start-up, run once on the GUI thread before the event loop:
// each step needs the ones before it (the log file needs the folder, the
// paths and the command line come before the window, the lock before the
// first update pass).
#include "launcher/launcher_app.h"

#include <cstdio>
#include <cstdlib>

#include <wx/display.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "launcher/background_picture.h"
#include "launcher/launcher_mw.h"
#include "launcher/launcher_state.h"
#include "launcher/settings.h"
#include "launcher/update_lock.h"
#include "net/tls_context.h"
#include "support/config_dir.h"
#include "support/files.h"
#include "support/log.h"
#include "support/words.h"
#include "widgets/bitmap.h"
#include "widgets/wx_string.h"

namespace {

constexpr const char game_name[] = "Quenvale";
constexpr const char frame_title[] = "Quenvale Launcher";
constexpr int frame_width = 480;
constexpr int frame_height = 300;
// Used in place of a display area that reports no size.
constexpr int fallback_display_width = 640;
constexpr int fallback_display_height = 480;

// The configuration folder followed by a file or folder inside it. The
// folder's path leads to the folder checked at set-up through no link another
// user could re-point, so every file built from it (the log, the settings,
// the manifest, the clients, the crash-detect file, the lock) lies there.
void set_config_path(vorl_fixed_string* path, const char* inside) {
  const char* directory = vorl_client_get_config_directory();
  path->clear();
  path->append(directory ? directory : "(null)");
  path->append(inside);
}

vorl_fixed_string argument_text(const wxString& argument) {
  vorl_fixed_string text;
  wx_string_to_fixed_string(argument, &text);
  return text;
}

void write_help(const wxString& program) {
  if (vorl_log_level <= 0) return;
  vorl_debug_printf("Syntax:\n");
  vorl_debug_printf("%s [-h] [-b] [-u] [-v]\n", argument_text(program).text);
  vorl_debug_printf("\n");
  vorl_debug_printf("Options are:\n");
  vorl_debug_printf("  -h   - this help screen\n");
  vorl_debug_printf("  -b   - switch to beta test mode\n");
  vorl_debug_printf("  -u   - switch out of beta test mode\n");
  vorl_debug_printf("  -v   - more verbose debug printing\n");
  vorl_debug_printf("\n");
}

// Options act as they are read, so what came before a "-h" or a bad
// argument (a saved beta flag) stays done.
void read_command_line(int argc, const wxCmdLineArgsArray& argv) {
  if (argc < 1) return;
  if (vorl_log_level > 0) vorl_debug_printf("Executable name '%s'.\n", argument_text(argv[0]).text);
  for (int i = 1; i < argc; ++i) {
    const vorl_fixed_string argument = argument_text(argv[i]);
    if (word_in_list(argument.text, "-h --help")) {
      write_help(argv[0]);
      exit(0);
    } else if (word_in_list(argument.text, "-b --beta")) {
      if (vorl_log_level > 0) vorl_debug_printf("Forcing beta test mode.\n");
      set_beta_test_enable(1);
    } else if (word_in_list(argument.text, "-u --unbeta")) {
      if (vorl_log_level > 0) vorl_debug_printf("Forcing non-beta test mode.\n");
      set_beta_test_enable(0);
    } else if (word_in_list(argument.text, "-v --verbose")) {
      if (vorl_log_level > 0) vorl_debug_printf("Setting verbose printing mode.\n");
      verbose_mode = 1;
    } else {
      if (vorl_log_level > 0)
        vorl_debug_printf("Sorry, unknown command line option '%s'.  Use '-h' for a list.\n", argument.text);
      exit(1);
    }
  }
}

// The client area of the display that holds the frame, with the fall-backs
// for a size that is not positive.
void read_display_size(wxWindow* frame) {
  // A frame on no display is given the primary one, as the toolkit's own
  // lookup does, instead of opening a display that does not exist.
  const int index = wxDisplay::GetFromWindow(frame);
  const wxDisplay display(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index));
  const wxRect area = display.GetClientArea();
  display_width = area.GetWidth();
  display_height = area.GetHeight();
  if (display_width < 1) {
    if (vorl_log_level > 0)
      vorl_debug_printf("Error in OnInit(), got bogus screen/display xsize of %d.  Setting to 640.\n", display_width);
    display_width = fallback_display_width;
  }
  if (display_height < 1) {
    if (vorl_log_level > 0)
      vorl_debug_printf("Error in OnInit(), got bogus screen/display ysize of %d.  Setting to 480.\n", display_height);
    display_height = fallback_display_height;
  }
  if (vorl_log_level > 1)
    vorl_debug_printf("OnInit(), got screen/display size of %d, %d.\n", display_width, display_height);
}

}  // namespace

void keep_toolkit_off_opengl() { setenv("GDK_GL", "disable", 1); }

wxAppConsole* launcher_create_app() {
  wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "your program");
  return new launcher_app;
}

int launcher_ssl_startup_check() {
  if (init_ssl()) return 1;
  if (vorl_log_level > 0) vorl_debug_printf("Boot failed, SSL startup is broken.\n");
  return 0;
}

void load_background_picture() {
  // A decoder warning would otherwise open a message box over the launcher.
  const wxLogNull quiet;
  wxMemoryInputStream stream(launcher_background_png, launcher_background_png_size);
  const wxImage image(stream, wxBITMAP_TYPE_PNG);
  background_bitmap = new vorl_bitmap(image);
}

// The base OnInit is not called: its command-line parser would refuse the
// launcher's own options.
bool launcher_app::OnInit() {
  if (!vorl_client_set_up_config_directory(game_name)) {
    printf("Boot failed, unable to get at system config directory.\n");
    exit(1);
  }
  vorl_fixed_string log_path;
  set_config_path(&log_path, "/morvik_launcher_log.txt");
  // A refused candidate's report, made while no log was named, opened the
  // log on standard output: closed again, so the folder's own log can be
  // named and get those reports too.
  if (vorl_client_debug_logfile_is_open()) vorl_client_debug_logfile_close();
  vorl_client_set_debug_logfile_name(log_path.text);
  if (vorl_log_level > 2)
    vorl_debug_printf("--------------------------- LAUNCHER START --------------------------\n");
  vorl_client_report_config_directory_refusals();

  launcher_ssl_startup_check();
  load_system_config_file();

  set_config_path(&local_manifest_path, "/executables/update_manifest.lst");
  set_config_path(&executables_directory, "/executables");
  set_config_path(&crash_detect_file_path, "/bootname.txt");

  read_command_line(argc, argv);

  wxImage::AddHandler(new wxPNGHandler);
  load_background_picture();

  // Constructing the frame starts the window's timer; no tick runs before
  // the event loop does.
  launcher_frame* frame = new launcher_frame(frame_title, wxDefaultPosition, wxSize(frame_width, frame_height));
  read_display_size(frame);
  // Placed as if the client area began at (0, 0). -1 is a position like any
  // other here, not "keep the old one".
  frame->SetSize((display_width - frame_width) / 2, (display_height - frame_height) / 2, -1, -1,
                 wxSIZE_ALLOW_MINUS_ONE);
  frame->Show(true);
  // Without a window manager only this gives the frame the keyboard.
  frame->Raise();
  SetTopWindow(frame);

  set_config_path(&lock_file_path, "/executables/lock.tmp");
  // Creates the folder and its "executables" folder; the lock file itself is
  // made by the open below.
  vorl_recursive_mkdir(lock_file_path.text, 0700, NULL);
  if (take_update_lock()) {
    frame->main_window.start_updater_thread();
  } else if (vorl_log_level > 1) {
    vorl_debug_printf("OnInit(), unable to get updater file lock.\n");
  }
  return true;
}

int launcher_app::OnExit() {
  if (vorl_log_level > 2)
    vorl_debug_printf("--------------------------- LAUNCHER EXIT --------------------------\n");
  return 0;
}
