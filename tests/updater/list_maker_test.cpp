// make_update_list with the served folder kept among the builds: its own
// output is never listed again, however the two folders are named, and a
// served folder that is the builds folder or holds it is refused untouched.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"
#include "tests/updater/published_list.h"
#include "tests/updater/update_test_support.h"

namespace {

using namespace update_test;

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Makes the symlink a case names as "NAME>TARGET", both below t; "" makes none.
bool make_link(const temp_dir& t, const std::string& link) {
  if (link.empty()) return true;
  size_t arrow = link.find('>');
  return symlink(t.file(link.substr(arrow + 1)).c_str(), t.file(link.substr(0, arrow)).c_str()) == 0;
}

struct inside_case {
  const char* name;
  const char* link;    // "" or a symlink made as "NAME>TARGET", both below the temporary folder
  const char* source;  // below the temporary folder
  const char* out;     // below the temporary folder
  std::vector<std::string> listed;  // after the second publish, in list order
};

// Two publishes with a new build added between them: the list names only the
// builds, newest first, and the served folder holds no copy of itself.
TEST(make_update_list, leaves_an_out_dir_inside_the_source_out_of_the_walk) {
  const inside_case cases[] = {
      {"site directly in the builds folder", "", "builds", "builds/site", {"client_1.100", "client_1.099"}},
      {"site deeper, beside builds of its own folder", "", "builds", "builds/data/site",
       {"data/levels", "client_1.100", "client_1.099"}},
      {"site given through a link to the builds folder", "link>builds", "builds", "link/site",
       {"client_1.100", "client_1.099"}},
      {"builds given through a link", "link>builds", "link", "builds/site", {"client_1.100", "client_1.099"}},
      {"a folder whose name only begins like the site is listed", "", "builds", "builds/site",
       {"site2/x", "client_1.100", "client_1.099"}},
  };
  for (const inside_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    t.write("builds/client_1.099", "old build");
    for (const std::string& name : c.listed)
      if (name != "client_1.100" && name != "client_1.099") t.write("builds/" + name, name);
    ASSERT_TRUE(make_link(t, c.link)) << c.link;
    const std::vector<std::string> args = {make_update_list_path(), t.file(c.source), t.file(c.out)};
    program_result first = run_tool(args);
    ASSERT_EQ(0, first.status) << first.output;
    t.write("builds/client_1.100", "new build");
    program_result second = run_tool(args);
    ASSERT_EQ(0, second.status) << second.output;

    bool read = false;
    EXPECT_EQ(c.listed, published_names(t.file(c.out) + "/" + kListName, &read));
    EXPECT_TRUE(read);
    const std::string out_name = std::string(c.out).substr(std::string(c.out).find('/') + 1);
    EXPECT_FALSE(exists(t.file(c.out) + "/" + out_name)) << "the site holds a copy of itself";
    EXPECT_TRUE(file_holds(t.file(c.out) + "/client_1.100", "new build"));
  }
}

struct refusal_case {
  const char* name;
  const char* link;  // "" or "NAME>TARGET", both below the temporary folder
  const char* out;   // below the temporary folder; the source is "builds"
};

TEST(make_update_list, refuses_an_out_dir_that_is_the_source_or_holds_it) {
  const refusal_case cases[] = {
      {"the builds folder itself", "", "builds"},
      {"the builds folder spelled otherwise", "", "builds/sub/../."},
      {"the folder that holds the builds", "", "."},
      {"a link to the builds folder", "served>builds", "served"},
      {"a link to the folder that holds the builds", "served>.", "served"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    t.write("builds/client_1.099", "old build");
    t.write("builds/sub/keep", "k");
    ASSERT_TRUE(make_link(t, c.link)) << c.link;
    program_result r = run_tool({make_update_list_path(), t.file("builds"), t.file(c.out)});
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("is SOURCE_DIR itself or a folder that holds it")) << r.output;
    // Nothing was written anywhere.
    EXPECT_FALSE(exists(t.file("builds/") + kListName));
    EXPECT_FALSE(exists(t.file(kListName)));
    EXPECT_FALSE(exists(t.file("client_1.099")));
  }
}

}  // namespace
