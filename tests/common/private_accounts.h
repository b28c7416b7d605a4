// The system's accounts as one test gives them: a passwd and a group file,
// put over the system's by bind mounts so that every look-up sees them, and
// the bytes of a POSIX access list as the kernel stores it.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <sys/types.h>

#include "tests/common/temp_dir.h"

class private_accounts {
 public:
  // Lines added to root's and nobody's entries (and root's and nogroup's).
  private_accounts(const std::string& passwd_lines, const std::string& group_lines);
  // Undoes the mounts, when this process made them.
  ~private_accounts();
  private_accounts(const private_accounts&) = delete;
  private_accounts& operator=(const private_accounts&) = delete;

  // Mounts the files over /etc/passwd and /etc/group. The caller's mount
  // namespace must be private, so the machine keeps its own. false, with
  // errno, when it could not.
  bool mount_over_system();

 private:
  temp_dir files_;
  pid_t mounted_by_ = -1;
};

// One entry of an access list: tag (0x01 owner, 0x02 named user, 0x04 owning
// group, 0x08 named group, 0x10 mask, 0x20 others), permissions (4 read,
// 2 write, 1 search) and the id of a named user or group.
struct access_list_entry {
  uint16_t tag, permissions;
  uint32_t id;
};
constexpr uint32_t access_list_no_id = 0xffffffff;

// The "system.posix_acl_access" attribute holding these entries: version 2,
// then each entry, little-endian. The kernel wants them in tag order.
std::string access_list_bytes(std::initializer_list<access_list_entry> entries);
