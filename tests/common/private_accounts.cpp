// The test's own accounts and access lists (see private_accounts.h).
#include "tests/common/private_accounts.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

private_accounts::private_accounts(const std::string& passwd_lines, const std::string& group_lines) {
  // root and nobody come first, and the caller's lines follow them.
  files_.write("passwd", "root:x:0:0:root:/root:/bin/sh\nnobody:x:65534:65534::/nonexistent:/bin/false\n" +
                             passwd_lines);
  files_.write("group", "root:x:0:\nnogroup:x:65534:\n" + group_lines);
  // Read by whichever user the test then acts as.
  chmod(files_.path().c_str(), 0755);
}

private_accounts::~private_accounts() {
  // A forked child inherits this object. Comparing pids ensures only the process that mounted
  // undoes the mounts; MNT_DETACH unmounts even while a file there is open.
  if (mounted_by_ != getpid()) return;
  umount2("/etc/group", MNT_DETACH);
  umount2("/etc/passwd", MNT_DETACH);
}

bool private_accounts::mount_over_system() {
  if (mount(files_.file("passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) return false;
  // Set right after the first mount, so a failed group mount still has passwd unmounted.
  mounted_by_ = getpid();
  return mount(files_.file("group").c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
}

std::string access_list_bytes(std::initializer_list<access_list_entry> entries) {
  std::string bytes;
  // Writes the value least significant byte first: put(2, 4) gives 02 00 00 00.
  const auto put = [&](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xff);
  };
  put(2, 4);
  for (const access_list_entry& e : entries) {
    // Each entry takes 8 bytes, so two entries give 4 + 16 = 20 bytes.
    put(e.tag, 2);
    put(e.permissions, 2);
    put(e.id, 4);
  }
  return bytes;
}
