// "launcher.cfg": loading it at start-up, saving it whole when the version or
// the beta flag changes, and the beta flag itself.
#include "launcher/settings.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "support/atomic_file.h"
#include "support/config_dir.h"
#include "support/fixed_string.h"
#include "support/line_reader.h"
#include "support/log.h"
#include "support/unique_file.h"
#include "support/words.h"
#include "support/xml_reader.h"
#include "support/xml_writer.h"

namespace {

// The first line (the declaration), tag texts and the version text are read
// into buffers of this size, so a version keeps at most 999 characters.
constexpr int line_buffer_size = 1000;
// Room for the flag printed with "%d".
constexpr int number_text_size = 100;

std::atomic<int> beta_test_enable{0};
char* stored_launcher_version = nullptr;

// The file's path in the configuration folder; false (and a log line made
// from no_directory_message) when there is no folder.
bool build_config_path(vorl_fixed_string* path, const char* no_directory_message) {
  const char* directory = vorl_client_get_config_directory();
  if (!directory) {
    if (vorl_log_level > 0) vorl_debug_printf("%s", no_directory_message);
    return false;
  }
  path->append(directory);
  path->append("/");
  path->append("launcher.cfg");
  return true;
}

void report_write_failure(const char* path) {
  if (vorl_log_level > 0)
    vorl_debug_printf(
        "Error in save_system_config_file(), unable to write to system config file '%s'.\n",
        path);
}

// The six lines after the declaration; failures show up in the stream's
// error state, which the commit looks at.
void write_settings_body(vorl_xml_file_writer* writer) {
  writer->write_tag("launcher_config", 1, nullptr);
  writer->write_tag("launcher_version", 0, nullptr);
  writer->write_string(launcher_version_text);
  writer->end_tag(nullptr, 0);
  writer->write_tag("beta_test_enable", 0, nullptr);
  char number[number_text_size];
  snprintf(number, sizeof number, "%d", beta_test_enable.load());
  writer->write_string(number);
  writer->end_tag(nullptr, 0);
  writer->end_tag(nullptr, 1);
  writer->write_newline();
}

}  // namespace

void load_launcher_config_block(vorl_xml_reader* reader) {
  char tag[line_buffer_size];
  while (reader->read_tag(tag, sizeof tag) == 1) {
    if (word_equal_nullsafe(tag, "launcher_version")) {
      char version[line_buffer_size];
      version[0] = '\0';
      // Kept even when the reader refuses the text: the buffer then holds it
      // as far as it was stored.
      reader->read_data(version, sizeof version);
      vorl_free_and_null(&stored_launcher_version);
      stored_launcher_version = vorl_strdup(version);
    } else if (word_equal_nullsafe(tag, "beta_test_enable")) {
      int value = beta_test_enable.load();
      if (reader->read_data(&value)) beta_test_enable.store(value);
    } else {
      reader->skip_data();
    }
  }
}

void load_system_config_file() {
  vorl_fixed_string path;
  if (!build_config_path(&path, "Unable to load system config - no config file directory.\n"))
    return;
  if (vorl_log_level > 2)
    vorl_debug_printf("load_system_config_file() - using core config file name '%s'.\n",
                      path.text);

  vorl_unique_file file(fopen(path.text, "rbe"));
  if (!file.valid()) {
    if (vorl_log_level > 0)
      vorl_debug_printf("Unable to load system config - cannot open config file '%s'.\n",
                        path.text);
  } else {
    char line[line_buffer_size];
    line[0] = '\0';
    fget_line(file.get(), line, sizeof line);
    vorl_xml_file_reader reader(file.get());
    if (!reader.check_xml_header_string(line)) {
      if (vorl_log_level > 0)
        vorl_debug_printf("Warning in load_system_config_file() - bad XML header, bailing.\n");
    } else {
      char tag[line_buffer_size];
      while (reader.read_tag(tag, sizeof tag) == 1) {
        if (word_equal_nullsafe(tag, "launcher_config")) {
          load_launcher_config_block(&reader);
        } else {
          if (vorl_log_level > 0)
            vorl_debug_printf("load_system_config_file() got unknown tag '%s'\n", tag);
          reader.skip_data();
        }
      }
    }
  }

  if (stored_launcher_version && strcmp(stored_launcher_version, launcher_version_text) == 0)
    return;
  save_system_config_file();
}

void save_system_config_file() {
  vorl_fixed_string path;
  if (!build_config_path(&path, "Unable to save system config - no config file directory.\n"))
    return;
  // Written beside the old file and renamed over it only when whole, so a
  // crash or a full disk never leaves a cut file that would lose the flag.
  vorl_atomic_file out;
  if (!out.open(path.text)) {
    if (vorl_log_level > 0)
      vorl_debug_printf("Unable to save system config - cannot open config file '%s'.\n",
                        path.text);
    return;
  }
  {
    vorl_xml_file_writer writer(out.stream());
    if (writer.write_header() <= 0) {
      report_write_failure(path.text);
      return;  // the temporary file is removed; the old file stays
    }
    if (vorl_log_level > 2) vorl_debug_printf("Saving system config to file '%s'.\n", path.text);
    write_settings_body(&writer);
  }
  if (!out.commit()) report_write_failure(path.text);
  fflush(nullptr);
}

int get_beta_test_enable() { return beta_test_enable.load(); }

void set_beta_test_enable(int value) {
  int old = beta_test_enable.exchange(value);
  if (old != value) save_system_config_file();
}

const char* get_stored_launcher_version() { return stored_launcher_version; }

const char* get_launcher_version() { return launcher_version_text; }
