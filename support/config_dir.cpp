// Choice of the configuration directory. The launcher later runs the client
// images it keeps there, so the folder must be private to this user, and so
// must the way to it: every folder from "/" down, and every symbolic link on
// the way. One candidate lies in the shared "/tmp/", where anyone can create
// the name (or a link by that name) first.
#include "support/config_dir.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/fixed_string.h"
#include "support/log.h"
#include "support/unique_fd.h"

namespace {

constexpr int log_source = 81;

// As many links as the kernel's own lookup follows before ELOOP, so a loop
// of links ends the walk.
constexpr int max_links_followed = 40;

char* config_directory = nullptr;  // stays for the life of the process

// The user the checks speak for is the effective one: the one whose rights
// every open and every file created here use.
bool player_or_root(uid_t owner) { return owner == geteuid() || owner == 0; }

// A group only the player can be in: the player's primary group, naming no
// other member (the private group a Debian account gets). A group-writable
// folder of that group is as closed as one of mode 0755.
bool players_own_group(gid_t group) {
  const long passwd_size = sysconf(_SC_GETPW_R_SIZE_MAX), group_size = sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> passwd_buffer(passwd_size > 0 ? passwd_size : 16384);
  std::vector<char> group_buffer(group_size > 0 ? group_size : 16384);
  struct passwd player, *found_player = nullptr;
  struct group entry, *found_group = nullptr;
  if (getpwuid_r(geteuid(), &player, passwd_buffer.data(), passwd_buffer.size(), &found_player) != 0 ||
      !found_player || found_player->pw_gid != group)
    return false;
  if (getgrgid_r(group, &entry, group_buffer.data(), group_buffer.size(), &found_group) != 0 || !found_group)
    return false;
  for (char** member = found_group->gr_mem; *member; ++member)
    if (strcmp(*member, found_player->pw_name) != 0) return false;
  return true;
}

// A folder no other user can change: the player's or root's, and writable by
// no one else (by its group only when that group is the player's own).
bool closed_to_other_users(const struct stat& st) {
  return player_or_root(st.st_uid) && (st.st_mode & S_IWOTH) == 0 &&
         ((st.st_mode & S_IWGRP) == 0 || players_own_group(st.st_gid));
}

// A shared folder such as "/tmp": anyone may add entries, but only their
// owner (or the folder's, or root) may rename or remove them, so an entry of
// the player's or root's in it stays what it is.
bool sticky_of_player_or_root(const struct stat& st) {
  return player_or_root(st.st_uid) && (st.st_mode & S_ISVTX) != 0;
}

// The configuration folder itself: a directory of the player's own that
// group and others cannot write to.
bool private_folder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

struct identity {
  dev_t device;
  ino_t inode;
  bool operator==(const identity& other) const { return device == other.device && inode == other.inode; }
};

// One walk from "/" to a candidate, a name at a time, each entry opened with
// O_NOFOLLOW and judged by what was opened, never by a name looked up again.
// A folder is judged before anything in it is looked up or created.
class folder_walk {
 public:
  bool start();
  // Walks the components of path from the folder reached (from "/" when it
  // is absolute). Missing components of path itself are created (mode 0700)
  // when may_create is set; what a link leads to must exist.
  bool walk(const char* path, bool may_create);
  // The folder reached: its descriptor, and its identity for comparison.
  int folder() const { return here_.get(); }
  identity reached() const { return identity{here_stat_.st_dev, here_stat_.st_ino}; }
  bool followed_a_link() const { return links_ > 0; }
  // "/" and the names walked through: the folder reached without any link.
  std::string path() const;

 private:
  struct component {
    std::string name;
    bool may_create;
  };
  bool step(const component& c, std::vector<component>* pending);
  bool go_up();
  void push_components(const char* path, bool may_create, std::vector<component>* pending);

  vorl_unique_fd here_;
  struct stat here_stat_ = {};
  std::vector<std::string> names_;
  std::vector<identity> trail_;  // of "/" and each folder in names_, for ".."
  int links_ = 0;
};

bool folder_walk::start() {
  here_.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!here_.valid() || fstat(here_.get(), &here_stat_) != 0) return false;
  names_.clear();
  trail_.assign(1, identity{here_stat_.st_dev, here_stat_.st_ino});
  return true;
}

std::string folder_walk::path() const {
  std::string text;
  for (const std::string& name : names_) text += "/" + name;
  return text.empty() ? "/" : text;
}

// Pushed in reverse, so the first component is taken first.
void folder_walk::push_components(const char* path, bool may_create, std::vector<component>* pending) {
  std::vector<component> in_order;
  for (const char* p = path; *p;) {
    const char* end = strchr(p, '/');
    if (!end) end = p + strlen(p);
    if (end > p) in_order.push_back(component{std::string(p, end), may_create});
    p = *end ? end + 1 : end;
  }
  pending->insert(pending->end(), in_order.rbegin(), in_order.rend());
}

bool folder_walk::walk(const char* path, bool may_create) {
  if (*path == '/' && !start()) return false;
  std::vector<component> pending;
  push_components(path, may_create, &pending);
  while (!pending.empty()) {
    const component c = pending.back();
    pending.pop_back();
    if (!step(c, &pending)) return false;
  }
  return true;
}

// ".." of a folder reached by name is the one walked through before it,
// unless it was moved meanwhile: then the walk is refused.
bool folder_walk::go_up() {
  if (names_.empty()) return true;  // "/.." is "/"
  vorl_unique_fd parent(openat(here_.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (!parent.valid() || fstat(parent.get(), &st) != 0) return false;
  if (!(identity{st.st_dev, st.st_ino} == trail_[trail_.size() - 2])) return false;
  here_ = std::move(parent);
  here_stat_ = st;
  names_.pop_back();
  trail_.pop_back();
  return true;
}

bool folder_walk::step(const component& c, std::vector<component>* pending) {
  if (c.name == ".") return true;
  if (c.name == "..") return go_up();
  const bool closed = closed_to_other_users(here_stat_);
  if (!closed && !sticky_of_player_or_root(here_stat_)) return false;
  const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  vorl_unique_fd entry(openat(here_.get(), c.name.c_str(), flags));
  if (!entry.valid() && errno == ENOENT && c.may_create) {
    // Another user may win the name in a shared folder first: whatever the
    // open then finds is judged like anything else.
    if (mkdirat(here_.get(), c.name.c_str(), 0700) != 0 && errno != EEXIST) return false;
    entry.reset(openat(here_.get(), c.name.c_str(), flags));
  }
  struct stat st;
  if (!entry.valid() || fstat(entry.get(), &st) != 0) return false;
  // In a shared folder only an entry of the player's or root's stays put.
  if (!closed && !player_or_root(st.st_uid)) return false;
  if (S_ISLNK(st.st_mode)) {
    // A link in a folder others may write to can have been planted there.
    if ((here_stat_.st_mode & S_IWOTH) != 0 || ++links_ > max_links_followed) return false;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t length = readlinkat(entry.get(), "", target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) return false;
    target[static_cast<size_t>(length)] = '\0';
    if (target[0] == '/' && !start()) return false;
    push_components(target.data(), false, pending);
    return true;
  }
  if (!S_ISDIR(st.st_mode)) return false;
  here_ = std::move(entry);
  here_stat_ = st;
  names_.push_back(c.name);
  trail_.push_back(identity{st.st_dev, st.st_ino});
  return true;
}

// Walks to path (a relative one through the working folder's own path, which
// must still be the working folder), creating what is missing, checks the
// folder reached and proves it writable. *use gets the path that reaches it
// through no link: path as written when no link was followed, else the
// folder's path from "/".
bool private_writable_directory(const char* path, vorl_fixed_string* use) {
  if (!path) return vorl_create_and_check_writeable_directory(path, 0700, nullptr) != 0;
  folder_walk walk;
  if (!walk.start()) return false;
  if (*path != '/') {
    std::vector<char> cwd(PATH_MAX);
    while (!getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE) return false;
      cwd.resize(cwd.size() * 2);
    }
    struct stat working;
    if (!walk.walk(cwd.data(), false) || stat(".", &working) != 0 ||
        !(walk.reached() == identity{working.st_dev, working.st_ino}))
      return false;
  }
  if (!walk.walk(*path ? path : ".", true)) return false;
  struct stat st;
  if (fstat(walk.folder(), &st) != 0 || !private_folder(st) || !vorl_check_writeable_folder(walk.folder()))
    return false;
  use->clear();
  use->append(walk.followed_a_link() ? walk.path().c_str() : path);
  return use->length < vorl_fixed_string::capacity;
}

// One candidate's check and its report; *use as private_writable_directory gives it.
int check_candidate(const char* path, vorl_fixed_string* use) {
  vorl_fixed_string text;
  text.append("Checking config directory: ");
  text.append(path);
  int result = private_writable_directory(path, use) ? 1 : 0;
  if (!result) text.append(" [FAIL]");
  vorl_log(text.text, 0x100, log_source);
  return result;
}

}  // namespace

int vorl_client_check_config_directory(const char* path) {
  vorl_fixed_string use;
  return check_candidate(path, &use);
}

int vorl_client_set_up_config_directory(const char* name) {
  if (!name) return 0;
  if (config_directory) {
    vorl_log(
        "Error in vorl_client_set_up_config_directory(), attempt to change config directory path "
        "after initial configuration.",
        0x4, log_source);
    vorl_fixed_string text;
    text.append("Old path '");
    text.append(config_directory);
    text.append("', new base name '");
    text.append(name);
    text.append("'");
    vorl_log(text.text, 0x100, log_source);
  }
  const char* home = getenv("HOME");
  if (!home) {
    vorl_log(
        "Error in vorl_client_set_up_config_directory(), unable to fetch home directory - please "
        "set HOME environment variable and restart.",
        0x4, log_source);
    return 0;
  }
  vorl_fixed_string candidates[4];
  candidates[0].append(home);
  candidates[0].append("/.");
  candidates[0].append(name);
  candidates[1].append(".");
  candidates[1].append(name);
  candidates[2].append("/tmp/");
  candidates[2].append(name);
  candidates[3].append(name);
  for (const vorl_fixed_string& candidate : candidates) {
    // Kept is the path that reaches the checked folder without a link, so a
    // link re-pointed later cannot move any file the launcher opens.
    vorl_fixed_string use;
    if (!check_candidate(candidate.text, &use)) continue;
    vorl_free_and_null(&config_directory);
    config_directory = vorl_strdup(use.text);
    vorl_fixed_string text;
    text.append("vorl_client_set_up_config_directory() - got final config directory '");
    text.append(config_directory);
    text.append("'");
    vorl_log(text.text, 0x100, log_source);
    return 1;
  }
  vorl_log("vorl_client_set_up_config_directory() - Giving up.  Cannot create config directory.",
           0x10, log_source);
  return 0;
}

const char* vorl_client_get_config_directory() { return config_directory; }

int vorl_client_cd_to_config_directory() {
  if (!config_directory) return 0;
  if (chdir(config_directory) == 0) return 1;
  switch (errno) {
    case EACCES:
      vorl_log("Error in vorl_client_cd_to_config_directory(), failed due to access permissions.",
               0x4, log_source);
      break;
    case ENOTDIR:
      vorl_log("Error in vorl_client_cd_to_config_directory(), target path is not a directory.",
               0x4, log_source);
      break;
    case ENOENT:
      vorl_log("Error in vorl_client_cd_to_config_directory(), target path does not exist.", 0x4,
               log_source);
      break;
    default:
      break;
  }
  return 0;
}
