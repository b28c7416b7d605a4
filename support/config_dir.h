// The configuration directory: the one process-wide folder that holds every
// file the launcher keeps. Chosen once at start-up from a base name.
#pragma once

class vorl_fixed_string;

// Chooses, creates and proves writable the first usable candidate:
// $HOME/.<name>, .<name>, /tmp/<name>, <name>. 1 when one was chosen.
int vorl_client_set_up_config_directory(const char* name);

// The chosen path (owned here; neither free nor change it), or NULL before a
// successful set-up: the candidate as written, or, when links led to the
// folder, the folder's own path from "/", so every later open reaches the
// folder that was checked.
const char* vorl_client_get_config_directory();

// Tests one candidate: creates it (mode 0700) when missing, proves it
// writable, and accepts it only when it is a directory owned by this
// (effective) user and writable by no group and no other user (an access
// list may name only this user or root as a writer), reached through folders
// no other user can change: each the user's or root's and writable by no one
// else (by its group only when that is the user's own private group, by no
// entry of an access list), or sticky (such as "/tmp/") with the next entry
// the user's or root's. Missing folders on the way are created only there. A
// symbolic link on the way counts as what it leads to, except in a folder that
// others may write to, where it is refused. A refused candidate is reported at
// the default level with what on the way failed and why, each control
// character in a name written escaped (\n, \x1b) and a backslash as \\.
int vorl_client_check_config_directory(const char* path);

// Judges the folder at path and the way to it as the way to a configuration
// folder is judged, for a file the user keeps there that no other user may
// replace or rename: the folder and every folder above it must be the user's
// or root's and writable by no one else (by its group only when that is the
// user's own private group, by no entry of an access list), or sticky (such
// as "/tmp") with the next entry the user's or root's. Nothing is created. 1,
// or 0 with the reason in *why when given ("the folder '/srv/drop' is
// writable by others"), names escaped as in the refusals.
int vorl_check_folder_keeps_entries(const char* path, vorl_fixed_string* why);

// Reports again why each candidate the last set-up passed over was refused.
// The set-up runs before any log is named, so its reports reach standard
// output only; the launcher calls this once the log in the folder chosen is
// open, so they are found there too.
void vorl_client_report_config_directory_refusals();

// Changes the working directory to the configuration directory; 1 on success.
int vorl_client_cd_to_config_directory();
