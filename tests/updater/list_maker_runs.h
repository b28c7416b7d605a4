// The list maker run as operators run it: under their own umask, and as
// another user of the machine, who shares a group with the first or not.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/updater/update_test_support.h"

namespace update_test {

// The command line of a list maker run under umask; as the user uid when it
// is not 0 (root), with the group of the same number and the supplementary
// groups given ("" for none).
inline std::vector<std::string> list_maker_run(const char* umask, const std::string& source, const std::string& out,
                                               uid_t uid = 0, const std::string& groups = "") {
  std::vector<std::string> args;
  if (uid != 0)
    args = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
            groups.empty() ? std::string("--clear-groups") : "--groups=" + groups};
  for (const std::string& arg : {std::string("/bin/sh"), std::string("-c"),
                                 std::string("umask ") + umask + " && exec \"$0\" \"$@\"", make_update_list_path(),
                                 source, out})
    args.push_back(arg);
  return args;
}

}  // namespace update_test
