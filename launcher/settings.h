// The two settings kept between runs in "launcher.cfg" in the configuration
// folder: the version of the launcher that last wrote the file and the beta
// test flag. The flag lives here and is read by every thread.
#pragma once

class vorl_xml_reader;

// The launcher's own version: written to "launcher.cfg", shown in the options
// view and passed to the game client.
constexpr const char launcher_version_text[] = "1.098-g64-rc4";

// Reads "launcher.cfg" once at start-up, then rewrites it unless it was
// written by this very version (a missing, damaged or older file included).
void load_system_config_file();
// Reads the children of a launcher_config element whose opening tag the
// reader has just read; ends after its closing tag.
void load_launcher_config_block(vorl_xml_reader* reader);
// Writes the whole file from the version and the flag, replacing the old one
// only once the new one is complete.
void save_system_config_file();

// Any non-zero value means beta mode; safe from any thread.
int get_beta_test_enable();
// Stores the flag and saves the file when it changed.
void set_beta_test_enable(int value);

// The version text last read from the file, or NULL; owned here.
const char* get_stored_launcher_version();
const char* get_launcher_version();
