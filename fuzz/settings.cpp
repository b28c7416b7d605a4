// "launcher.cfg" from outside, loaded as at start-up in a configuration folder
// of its own. After every load the file is either left exactly as it was
// (it was written by this very version) or is the launcher's own six lines
// with the flag now held; never anything in between.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzz/fuzz_input.h"
#include "launcher/settings.h"
#include "support/config_dir.h"

namespace {

std::string config_file;

void remove_config_folder() {
  const char* dir = vorl_client_get_config_directory();
  if (!dir) return;
  unlink(config_file.c_str());
  rmdir(dir);
  std::string home = dir;
  rmdir(home.substr(0, home.rfind('/')).c_str());
}

bool set_up_once() {
  static const bool ok = [] {
    char home[] = "/tmp/qvfuzz.XXXXXX";
    if (!mkdtemp(home)) return false;
    setenv("HOME", home, 1);
    if (!vorl_client_set_up_config_directory("Quenvale")) return false;
    config_file = std::string(vorl_client_get_config_directory()) + "/launcher.cfg";
    atexit(remove_config_folder);
    return true;
  }();
  return ok;
}

std::string read_file(const std::string& path) {
  std::string bytes;
  vorl_unique_file file(fopen(path.c_str(), "rbe"));
  if (!file.valid()) abort();
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, file.get())) > 0) bytes.append(block, n);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  if (!set_up_once()) abort();
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    vorl_unique_file file(fopen(config_file.c_str(), "wbe"));
    if (!file.valid() || fwrite(input.data(), 1, input.size(), file.get()) != input.size()) abort();
  }
  load_system_config_file();

  const std::string after = read_file(config_file);
  const char* stored = get_stored_launcher_version();
  if (stored && std::string(stored) == launcher_version_text) {
    if (after != input) abort();
    return 0;
  }
  const std::string own = std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n") +
                          "<launcher_config>\n  <launcher_version>" + launcher_version_text +
                          "</launcher_version>\n  <beta_test_enable>" +
                          std::to_string(get_beta_test_enable()) +
                          "</beta_test_enable>\n</launcher_config>\n\n";
  if (after != own) abort();
  return 0;
}
