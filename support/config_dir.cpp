// Choice of the configuration directory. The launcher later runs the client
// images it keeps there, so the folder must be private to this user, and so
// must the way to it: every folder from "/" down, and every symbolic link on
// the way. One candidate lies in the shared "/tmp/", where anyone can create
// the name (or a link by that name) first.
#include "support/config_dir.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// An access list as the kernel hands it out: a 4-byte version, then 8-byte
// entries of tag, permissions and id, all little-endian. The attribute's
// size is capped by the kernel at 64 KiB, so a longer answer is no list.
constexpr const char access_list_attribute[] = "system.posix_acl_access";
constexpr uint32_t access_list_version = 2;
constexpr size_t access_list_header_size = 4;
constexpr size_t access_list_entry_size = 8;
constexpr size_t max_access_list_size = 65536;
// The tags an access list holds; any other makes it one not understood.
enum access_list_tag : uint16_t {
  acl_user_obj = 0x01,   // the owner, as in the mode
  acl_user = 0x02,       // a named user
  acl_group_obj = 0x04,  // the owning group
  acl_group = 0x08,      // a named group
  acl_mask = 0x10,       // the most any named entry or the owning group gets
  acl_other = 0x20,      // everyone else, as in the mode
};
constexpr uint16_t acl_write = 0x02;

char* config_directory = nullptr;  // stays for the life of the process

// Why each candidate the last set-up passed over was refused, as reported,
// held until the log in the folder chosen can take them too. Never freed,
// like the path.
std::vector<std::string>& held_refusals() {
  static std::vector<std::string>* held = new std::vector<std::string>;
  return *held;
}

std::string error_text(int error) { return std::string(strerror(error)); }

// A text as a report may print it: each control character escaped (\n, \r
// and \t by their letters, any other as \xHH) and a backslash doubled, so
// that a name another user chose (a folder in /tmp, say) never starts a line
// of its own in the player's output or log, and an escaped text reads back
// one way only. Other bytes, those of UTF-8 included, stay as they are.
std::string escaped(const std::string& text) {
  static const char hex_digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += hex_digits[byte >> 4];
      out += hex_digits[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// A buffer for the reentrant account look-ups, of the size the system
// suggests.
std::vector<char> lookup_buffer(int which) {
  const long size = sysconf(which);
  return std::vector<char>(size > 0 ? static_cast<size_t>(size) : 16384);
}

// "user NAME (uid N)", or "user N" for an id no account bears.
std::string user_text(uid_t user) {
  std::vector<char> buffer = lookup_buffer(_SC_GETPW_R_SIZE_MAX);
  struct passwd entry, *found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return "user " + std::string(found->pw_name) + " (uid " + std::to_string(user) + ")";
  return "user " + std::to_string(user);
}

// "group NAME (gid N)", or "group N" for an id no group bears.
std::string group_text(gid_t group) {
  std::vector<char> buffer = lookup_buffer(_SC_GETGR_R_SIZE_MAX);
  struct group entry, *found = nullptr;
  if (getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return "group " + std::string(found->gr_name) + " (gid " + std::to_string(group) + ")";
  return "group " + std::to_string(group);
}

// The user the checks speak for is the effective one: the one whose rights
// every open and every file created here use.
bool player_or_root(uid_t owner) { return owner == geteuid() || owner == 0; }

// Whether an account other than the player's, of all the system lists, has
// this primary group: then its user shares whatever the group may write.
bool another_account_has_primary_group(gid_t group) {
  std::vector<char> buffer = lookup_buffer(_SC_GETPW_R_SIZE_MAX);
  struct passwd entry, *found = nullptr;
  bool shared = false;
  setpwent();
  for (;;) {
    const int error = getpwent_r(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);  // the same entry is read again
      continue;
    }
    if (error != 0 || !found) {
      // The end of the list, or a list that cannot be read whole: then no
      // one can say the group is the player's alone.
      shared = error != ENOENT;
      break;
    }
    if (found->pw_gid == group && found->pw_uid != geteuid()) {
      shared = true;
      break;
    }
  }
  endpwent();
  return shared;
}

// A group only the player can be in: the private group a Debian account
// gets. It is the player's primary group and bears the player's login name,
// names no other member, and no other account has it as primary group (a
// group such as "users", every account's primary group, names no members
// either). A group-writable folder of that group is as closed as one of
// mode 0755.
bool players_own_group(gid_t group) {
  std::vector<char> passwd_buffer = lookup_buffer(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> group_buffer = lookup_buffer(_SC_GETGR_R_SIZE_MAX);
  struct passwd player, *found_player = nullptr;
  struct group entry, *found_group = nullptr;
  if (getpwuid_r(geteuid(), &player, passwd_buffer.data(), passwd_buffer.size(), &found_player) != 0 ||
      !found_player || found_player->pw_gid != group)
    return false;
  if (getgrgid_r(group, &entry, group_buffer.data(), group_buffer.size(), &found_group) != 0 || !found_group ||
      strcmp(found_group->gr_name, found_player->pw_name) != 0)
    return false;
  for (char** member = found_group->gr_mem; *member; ++member)
    if (strcmp(*member, found_player->pw_name) != 0) return false;
  return !another_account_has_primary_group(group);
}

uint16_t little_endian_16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t little_endian_32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The folder's access list into *list: 0, ENODATA when it has none, or the
// error. Read through the descriptor's own /proc link: the attribute calls
// take no O_PATH descriptor, and the link leads to the very folder opened,
// where a path looked up again might not.
int read_access_list(int folder, std::vector<unsigned char>* list) {
  const std::string link = "/proc/self/fd/" + std::to_string(folder);
  for (int attempt = 0; attempt < 4; ++attempt) {  // the list may change between the two calls
    const ssize_t size = getxattr(link.c_str(), access_list_attribute, nullptr, 0);
    if (size < 0) return errno;
    if (static_cast<size_t>(size) > max_access_list_size) return E2BIG;
    list->assign(static_cast<size_t>(size) + 1, 0);
    const ssize_t got = getxattr(link.c_str(), access_list_attribute, list->data(), list->size());
    if (got >= 0 && static_cast<size_t>(got) <= static_cast<size_t>(size)) {
      list->resize(static_cast<size_t>(got));
      return 0;
    }
    if (got < 0 && errno != ERANGE) return errno;
  }
  return ERANGE;
}

// Which groups an entry that writes may name and still leave the folder closed.
enum class group_writers {
  players_own,  // the player's own private group (a folder on the way)
  none,         // none at all (the configuration folder itself)
};

// Who, by this access list, may write to the folder besides its owner and
// root: "" for no one. The mask bounds every named entry and the owning
// group's; a list that is not understood counts as open.
std::string access_list_writer(const std::vector<unsigned char>& list, gid_t owning_group, group_writers groups) {
  const auto group_may_write = [groups](gid_t group) {
    return groups == group_writers::players_own && players_own_group(group);
  };
  const size_t size = list.size();
  if (size < access_list_header_size || (size - access_list_header_size) % access_list_entry_size != 0 ||
      little_endian_32(list.data()) != access_list_version)
    return "has an access list that is not understood";
  bool mask_lets_write = true;  // no mask: the list holds the mode's entries only
  for (size_t at = access_list_header_size; at < size; at += access_list_entry_size)
    if (little_endian_16(&list[at]) == acl_mask) mask_lets_write = (little_endian_16(&list[at + 2]) & acl_write) != 0;
  for (size_t at = access_list_header_size; at < size; at += access_list_entry_size) {
    const uint16_t tag = little_endian_16(&list[at]);
    const bool writes = (little_endian_16(&list[at + 2]) & acl_write) != 0;
    const uint32_t id = little_endian_32(&list[at + 4]);
    switch (tag) {
      case acl_user_obj:
      case acl_mask:
        break;
      case acl_user:
        if (writes && mask_lets_write && !player_or_root(id))
          return "lets " + user_text(id) + " write through its access list";
        break;
      case acl_group_obj:
        if (writes && mask_lets_write && !group_may_write(owning_group))
          return "is writable by " + group_text(owning_group);
        break;
      case acl_group:
        if (writes && mask_lets_write && !group_may_write(id))
          return "lets " + group_text(id) + " write through its access list";
        break;
      case acl_other:
        if (writes) return "is writable by others";
        break;
      default:
        return "has an access list that is not understood";
    }
  }
  return "";
}

// Why other users could change what the folder holds, or "" when none can:
// it must be the player's or root's and writable by no one else (by its
// group only when that group is the player's own, and by no entry of an
// access list).
std::string why_open_to_others(int folder, const struct stat& st) {
  if (!player_or_root(st.st_uid)) return "belongs to " + user_text(st.st_uid);
  if ((st.st_mode & S_IWOTH) != 0) return "is writable by others";
  // With an access list the group bits are its mask: clear, no named entry
  // and not the owning group may write, and the list need not be read.
  if ((st.st_mode & S_IWGRP) == 0) return "";
  std::vector<unsigned char> list;
  const int error = read_access_list(folder, &list);
  if (error == ENODATA || error == EOPNOTSUPP)
    return players_own_group(st.st_gid) ? "" : "is writable by " + group_text(st.st_gid);
  if (error != 0) return "has an access list that cannot be read (" + error_text(error) + ")";
  return access_list_writer(list, st.st_gid, group_writers::players_own);
}

// A shared folder such as "/tmp": anyone may add entries, but only their
// owner (or the folder's, or root) may rename or remove them, so an entry of
// the player's or root's in it stays what it is.
bool sticky_of_player_or_root(const struct stat& st) {
  return player_or_root(st.st_uid) && (st.st_mode & S_ISVTX) != 0;
}

// Why the configuration folder itself is not a directory of the player's own
// that no one else can write to, or "". No group may write to it, not even
// the player's own. With an access list its group bits are the list's mask,
// which may be open for the player's own entry alone (drwxrwx--- for
// "user:anna:rwx" and "group::---"): then the list tells who may write, by
// the same rule (no entry for another user, none for any group).
std::string why_not_private(int folder, const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != geteuid()) return "belongs to " + user_text(st.st_uid);
  if ((st.st_mode & S_IWOTH) != 0) return "is writable by others";
  if ((st.st_mode & S_IWGRP) == 0) return "";
  std::vector<unsigned char> list;
  const int error = read_access_list(folder, &list);
  if (error == ENODATA || error == EOPNOTSUPP) return "is writable by " + group_text(st.st_gid);
  if (error != 0) return "has an access list that cannot be read (" + error_text(error) + ")";
  return access_list_writer(list, st.st_gid, group_writers::none);
}

struct identity {
  dev_t device;
  ino_t inode;
  bool operator==(const identity& other) const { return device == other.device && inode == other.inode; }
};

// One walk from "/" to a candidate, a name at a time, each entry opened with
// O_NOFOLLOW and judged by what was opened, never by a name looked up again.
// A folder is judged before anything in it is looked up or created. A walk
// that stops says why: what on the way failed, and how.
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
  // Whether an entry of the player's or root's in the folder reached stays
  // what it is against other users: the folder is closed to them, or sticky
  // and the player's or root's. When it is not, why() says so.
  bool keeps_entries();
  // "/" and the names walked through: the folder reached without any link.
  std::string path() const;
  // Why the walk stopped.
  const std::string& why() const { return why_; }

 private:
  struct component {
    std::string name;
    bool may_create;
  };
  bool step(const component& c, std::vector<component>* pending);
  bool go_up();
  void push_components(const char* path, bool may_create, std::vector<component>* pending);
  // The path of an entry of the folder reached, for the reports.
  std::string entry_path(const std::string& name) const;
  bool refuse(std::string why) {
    why_ = std::move(why);
    return false;
  }

  vorl_unique_fd here_;
  struct stat here_stat_ = {};
  std::vector<std::string> names_;
  std::vector<identity> trail_;  // of "/" and each folder in names_, for ".."
  int links_ = 0;
  bool closed_ = false;  // the folder reached is closed to others (keeps_entries)
  std::string why_;
};

bool folder_walk::keeps_entries() {
  const std::string open_to_others = why_open_to_others(here_.get(), here_stat_);
  closed_ = open_to_others.empty();
  if (!closed_ && !sticky_of_player_or_root(here_stat_)) return refuse("the folder '" + path() + "' " + open_to_others);
  return true;
}

bool folder_walk::start() {
  here_.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!here_.valid() || fstat(here_.get(), &here_stat_) != 0)
    return refuse("'/' cannot be opened (" + error_text(errno) + ")");
  names_.clear();
  trail_.assign(1, identity{here_stat_.st_dev, here_stat_.st_ino});
  return true;
}

std::string folder_walk::path() const {
  std::string text;
  for (const std::string& name : names_) text += "/" + name;
  return text.empty() ? "/" : text;
}

std::string folder_walk::entry_path(const std::string& name) const {
  return names_.empty() ? "/" + name : path() + "/" + name;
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
  if (!parent.valid() || fstat(parent.get(), &st) != 0)
    return refuse("the folder above '" + path() + "' cannot be opened (" + error_text(errno) + ")");
  if (!(identity{st.st_dev, st.st_ino} == trail_[trail_.size() - 2]))
    return refuse("the folder '" + path() + "' was moved during the check");
  here_ = std::move(parent);
  here_stat_ = st;
  names_.pop_back();
  trail_.pop_back();
  return true;
}

bool folder_walk::step(const component& c, std::vector<component>* pending) {
  if (c.name == ".") return true;
  if (c.name == "..") return go_up();
  if (!keeps_entries()) return false;
  const bool closed = closed_;
  const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  vorl_unique_fd entry(openat(here_.get(), c.name.c_str(), flags));
  if (!entry.valid() && errno == ENOENT && c.may_create) {
    // Another user may win the name in a shared folder first: whatever the
    // open then finds is judged like anything else.
    if (mkdirat(here_.get(), c.name.c_str(), 0700) != 0 && errno != EEXIST)
      return refuse("'" + entry_path(c.name) + "' cannot be created (" + error_text(errno) + ")");
    entry.reset(openat(here_.get(), c.name.c_str(), flags));
  }
  struct stat st;
  if (!entry.valid() || fstat(entry.get(), &st) != 0)
    return refuse("'" + entry_path(c.name) + "' cannot be opened (" + error_text(errno) + ")");
  // In a shared folder only an entry of the player's or root's stays put.
  if (!closed && !player_or_root(st.st_uid))
    return refuse("'" + entry_path(c.name) + "' in the shared folder '" + path() + "' belongs to " +
                  user_text(st.st_uid));
  if (S_ISLNK(st.st_mode)) {
    // A link in a folder others may write to can have been planted there.
    if ((here_stat_.st_mode & S_IWOTH) != 0)
      return refuse("'" + entry_path(c.name) + "' is a link in the folder '" + path() + "', which others can write to");
    if (++links_ > max_links_followed)
      return refuse("the way holds more than " + std::to_string(max_links_followed) + " links (the next is '" +
                    entry_path(c.name) + "')");
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t length = readlinkat(entry.get(), "", target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size())
      return refuse("the link '" + entry_path(c.name) + "' cannot be read" +
                    (length < 0 ? " (" + error_text(errno) + ")" : std::string()));
    target[static_cast<size_t>(length)] = '\0';
    if (target[0] == '/' && !start()) return false;
    push_components(target.data(), false, pending);
    return true;
  }
  if (!S_ISDIR(st.st_mode)) return refuse("'" + entry_path(c.name) + "' is not a folder");
  here_ = std::move(entry);
  here_stat_ = st;
  names_.push_back(c.name);
  trail_.push_back(identity{st.st_dev, st.st_ino});
  return true;
}

// Walks from "/" to path (a relative one through the working folder's own
// path, which must still be the working folder), creating what is missing
// when may_create is set. *why gets the reason when the walk stops.
bool walk_to(folder_walk* walk, const char* path, bool may_create, std::string* why) {
  if (!walk->start()) {
    *why = walk->why();
    return false;
  }
  if (*path != '/') {
    std::vector<char> cwd(PATH_MAX);
    while (!getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE) {
        *why = "the working folder cannot be named (" + error_text(errno) + ")";
        return false;
      }
      cwd.resize(cwd.size() * 2);
    }
    if (!walk->walk(cwd.data(), false)) {
      *why = walk->why();
      return false;
    }
    struct stat working;
    if (stat(".", &working) != 0 || !(walk->reached() == identity{working.st_dev, working.st_ino})) {
      *why = "the working folder is no longer '" + std::string(cwd.data()) + "'";
      return false;
    }
  }
  if (!walk->walk(*path ? path : ".", may_create)) {
    *why = walk->why();
    return false;
  }
  return true;
}

// Walks to path, creating what is missing, checks the folder reached and
// proves it writable. *use gets the path that reaches it through no link:
// path as written when no link was followed, else the folder's path from
// "/". *why gets the reason of a refusal, when there is one to give.
bool private_writable_directory(const char* path, vorl_fixed_string* use, std::string* why) {
  if (!path) return vorl_create_and_check_writeable_directory(path, 0700, nullptr) != 0;
  folder_walk walk;
  if (!walk_to(&walk, path, true, why)) return false;
  struct stat st;
  if (fstat(walk.folder(), &st) != 0) {
    *why = "the folder '" + walk.path() + "' cannot be read (" + error_text(errno) + ")";
    return false;
  }
  const std::string not_private = why_not_private(walk.folder(), st);
  if (!not_private.empty()) {
    *why = "the folder '" + walk.path() + "' " + not_private;
    return false;
  }
  if (!vorl_check_writeable_folder(walk.folder())) {
    *why = "the folder '" + walk.path() + "' cannot be written (" + error_text(errno) + ")";
    return false;
  }
  use->clear();
  use->append(walk.followed_a_link() ? walk.path().c_str() : path);
  if (use->length < vorl_fixed_string::capacity) return true;
  *why = "the path of the folder '" + walk.path() + "' is too long";
  return false;
}

// One candidate's check and its reports: the check line when verbose, and
// at the default level why a candidate is refused, also kept in *refusal.
// *use as private_writable_directory gives it.
int check_candidate(const char* path, vorl_fixed_string* use, std::string* refusal) {
  vorl_fixed_string text;
  text.append("Checking config directory: ");
  text.append(path);
  std::string why;
  int result = private_writable_directory(path, use, &why) ? 1 : 0;
  if (!result) text.append(" [FAIL]");
  vorl_log(text.text, 0x100, log_source);
  refusal->clear();
  if (result || why.empty()) return result;
  // The reason's own words hold no control character or backslash: only
  // the names in it are changed by the escaping.
  vorl_fixed_string report;
  report.append("Warning in vorl_client_check_config_directory(), cannot use '");
  report.append(escaped(path).c_str());
  report.append("': ");
  report.append(escaped(why).c_str());
  report.append(".");
  vorl_log(report.text, 0x2, log_source);
  *refusal = report.text;
  return result;
}

}  // namespace

int vorl_client_check_config_directory(const char* path) {
  vorl_fixed_string use;
  std::string refusal;
  return check_candidate(path, &use, &refusal);
}

int vorl_check_folder_keeps_entries(const char* path, vorl_fixed_string* why) {
  folder_walk walk;
  std::string reason;
  if (path && walk_to(&walk, path, false, &reason) && walk.keeps_entries()) return 1;
  if (reason.empty()) reason = path ? walk.why() : "no folder was named";
  if (why) {
    why->clear();
    why->append(escaped(reason).c_str());
  }
  return 0;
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
  held_refusals().clear();
  for (const vorl_fixed_string& candidate : candidates) {
    // Kept is the path that reaches the checked folder without a link, so a
    // link re-pointed later cannot move any file the launcher opens.
    vorl_fixed_string use;
    std::string refusal;
    if (!check_candidate(candidate.text, &use, &refusal)) {
      if (!refusal.empty()) held_refusals().push_back(refusal);
      continue;
    }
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

void vorl_client_report_config_directory_refusals() {
  for (const std::string& refusal : held_refusals()) vorl_log(refusal.c_str(), 0x2, log_source);
}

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
