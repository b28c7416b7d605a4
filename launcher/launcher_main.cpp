// The launcher's entry: the toolkit's entry function creates the application
// through the factory registered here, runs its start-up and the event loop.
#include <wx/app.h>
#include <wx/init.h>

#include "launcher/launcher_app.h"
#include "launcher/launcher_state.h"

// Registered during static initialisation, as the toolkit's application
// macros do; kept in this file so the executable always links the factory.
static wxAppInitializer launcher_app_initializer(launcher_create_app);

int main(int argc, char** argv) {
  // Before anything changes it: the client is started with this.
  launcher_start_state.record();
  keep_toolkit_off_opengl();
  return wxEntry(argc, argv);
}
