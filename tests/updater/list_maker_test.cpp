// make_update_list as an update-server operator runs it: its own output is
// never listed again, however the folders are named or mounted; a served
// folder that is the builds folder or holds it is refused untouched; a copy
// is replaced in one step, never written through a link, and left alone when
// it is already the same; a file too large for the list, a folder it cannot
// read, or limits other than the updater's stop the run before anything is
// written.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/child_process.h"
#include "tests/common/temp_dir.h"
#include "tests/support/path_checks.h"
#include "tests/updater/list_maker_runs.h"
#include "tests/updater/published_list.h"
#include "tests/updater/update_test_support.h"
#include "updater/remote_manifest_fetch.h"

namespace {

using namespace update_test;

bool is_regular_file(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Makes the link a case names as "NAME>TARGET" (symbolic) or "NAME=TARGET"
// (hard), both below t; "" makes none.
bool make_link(const temp_dir& t, const std::string& link) {
  if (link.empty()) return true;
  size_t mark = link.find_first_of(">=");
  const std::string name = t.file(link.substr(0, mark)), target = t.file(link.substr(mark + 1));
  if (link[mark] == '=') return ::link(target.c_str(), name.c_str()) == 0;
  return symlink(target.c_str(), name.c_str()) == 0;
}

bool make_folder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }

struct inside_case {
  const char* name;
  const char* link;    // "" or a symlink made as "NAME>TARGET", both below the temporary folder
  const char* source;  // below the temporary folder
  const char* out;     // below the temporary folder
  std::vector<std::string> listed;  // after the second publish, in list order
};

// Publishes source into out twice, a new build added between the two runs,
// and checks the list names exactly listed, newest first, and that out holds
// the new build but no copy of itself (out_name: out's name seen from source).
void expect_two_publishes_list(const temp_dir& t, const std::string& source, const std::string& out,
                               const std::string& out_name, const std::vector<std::string>& listed) {
  const std::vector<std::string> args = {make_update_list_path(), source, out};
  program_result first = run_tool(args);
  ASSERT_EQ(0, first.status) << first.output;
  t.write("builds/client_1.100", "new build");
  program_result second = run_tool(args);
  ASSERT_EQ(0, second.status) << second.output;

  bool read = false;
  EXPECT_EQ(listed, published_names(out + "/" + kListName, &read));
  EXPECT_TRUE(read);
  EXPECT_FALSE(path_exists(out + "/" + out_name)) << "the site holds a copy of itself";
  EXPECT_TRUE(file_holds(out + "/client_1.100", "new build"));
}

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
    const std::string out_name = std::string(c.out).substr(std::string(c.out).find('/') + 1);
    expect_two_publishes_list(t, t.file(c.source), t.file(c.out), out_name, c.listed);
  }
}

// The served folder bound into the builds folder, as "mount --bind" puts it
// there: the walk knows it by device and inode and leaves it out.
TEST(make_update_list, leaves_a_site_bound_inside_the_source_out_of_the_walk) {
  if (!private_mounts_problem().empty()) GTEST_SKIP() << private_mounts_problem();
  temp_dir t;
  t.write("builds/client_1.099", "old build");
  ASSERT_TRUE(make_folder(t.file("www")));
  ASSERT_TRUE(make_folder(t.file("builds/site")));
  bind_mount bound(t.file("www"), t.file("builds/site"));
  ASSERT_TRUE(bound.ok()) << bound.problem();
  expect_two_publishes_list(t, t.file("builds"), t.file("www"), "site", {"client_1.100", "client_1.099"});
}

// A folder beside the builds whose name merely begins like theirs, or like
// which theirs begins, is neither the builds folder, nor holds it, nor lies
// inside it.
TEST(make_update_list, a_sibling_whose_name_begins_alike_is_an_ordinary_out_dir) {
  const struct {
    const char* name;
    const char* out;  // beside "builds"
  } cases[] = {
      {"the site named as the start of the builds' name", "build"},
      {"the site named as the builds' name and more", "builds-site"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    t.write("builds/client_1.099", "old build");
    expect_two_publishes_list(t, t.file("builds"), t.file(c.out), "builds", {"client_1.100", "client_1.099"});
    EXPECT_TRUE(file_holds(t.file("builds/client_1.099"), "old build"));
  }
}

// Runs the list maker on t's "builds" (client_1.099 and sub/keep) into out and
// expects it refused before anything is written: status 1, the reason, no
// list anywhere, the builds whole.
void expect_refused_untouched(const temp_dir& t, const std::string& out) {
  program_result r = run_tool({make_update_list_path(), t.file("builds"), out});
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("is SOURCE_DIR itself or a folder that holds it")) << r.output;
  EXPECT_FALSE(path_exists(t.file("builds/") + kListName));
  EXPECT_FALSE(path_exists(t.file(kListName)));
  EXPECT_FALSE(path_exists(t.file("client_1.099")));
  EXPECT_TRUE(file_holds(t.file("builds/client_1.099"), "old build"));
  EXPECT_TRUE(file_holds(t.file("builds/sub/keep"), "k"));
}

void write_refusal_builds(const temp_dir& t) {
  t.write("builds/client_1.099", "old build");
  t.write("builds/sub/keep", "k");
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
    write_refusal_builds(t);
    ASSERT_TRUE(make_link(t, c.link)) << c.link;
    expect_refused_untouched(t, t.file(c.out));
  }
}

// The same folders reached through a bind mount, which no path string shows:
// the builds would be opened for writing before they are read.
TEST(make_update_list, refuses_a_bind_mount_of_the_source_or_of_a_folder_that_holds_it) {
  if (!private_mounts_problem().empty()) GTEST_SKIP() << private_mounts_problem();
  const struct {
    const char* name;
    const char* bound;  // below the temporary folder, bound onto its folder "www"
  } cases[] = {
      {"the builds folder", "builds"},
      {"the folder that holds the builds", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    write_refusal_builds(t);
    ASSERT_TRUE(make_folder(t.file("www")));
    bind_mount bound(t.file(c.bound), t.file("www"));
    ASSERT_TRUE(bound.ok()) << bound.problem();
    expect_refused_untouched(t, t.file("www"));
  }
}

// The served folder made of hard links to the builds ("cp -al"): publishing
// into it, and publishing a new build, never empties or changes a build.
TEST(make_update_list, keeps_builds_whole_in_a_site_of_hard_links_to_them) {
  temp_dir t;
  t.write("builds/client_1.099", "old build");
  t.write("builds/data/levels", "levels");
  ASSERT_EQ(0, system(("cp -al '" + t.file("builds") + "' '" + t.file("site") + "'").c_str()));
  const std::vector<std::string> publish = {make_update_list_path(), t.file("builds"), t.file("site")};
  program_result first = run_tool(publish);
  ASSERT_EQ(0, first.status) << first.output;
  EXPECT_TRUE(file_holds(t.file("builds/client_1.099"), "old build"));
  EXPECT_TRUE(file_holds(t.file("builds/data/levels"), "levels"));

  t.write("builds/client_1.100", "new build");
  program_result second = run_tool(publish);
  ASSERT_EQ(0, second.status) << second.output;
  EXPECT_TRUE(file_holds(t.file("builds/client_1.099"), "old build"));
  EXPECT_TRUE(file_holds(t.file("builds/data/levels"), "levels"));
  EXPECT_TRUE(file_holds(t.file("site/client_1.100"), "new build"));
  EXPECT_EQ((std::vector<std::string>{"data/levels", "client_1.100", "client_1.099"}),
            published_names(t.file("site/") + kListName));
}

struct link_case {
  const char* name;
  // Planted below the temporary folder before the publish: "NAME>TARGET" a
  // symbolic link, "NAME=TARGET" a hard link, to the operator's file
  // "victim" or folder "elsewhere".
  const char* link;
  int status;
  const char* replaced;  // with status 0: the site's path that now holds the build, or nullptr
};

// A link in the served folder, left by hand or planted there, is replaced or
// refused, never written through: the file or folder it points at stays as
// it was.
TEST(make_update_list, never_writes_through_a_link_in_the_site) {
  const link_case cases[] = {
      {"a symbolic link at a build's place", "site/client_1.099>victim", 0, "site/client_1.099"},
      {"a hard link at a build's place", "site/client_1.099=victim", 0, "site/client_1.099"},
      {"a symbolic link at a name the list was once written under",
       "site/manifest_linux64_executables.txt.gz.tmp>victim", 0, nullptr},
      {"a symbolic link where a folder of builds goes", "site/data>elsewhere", 1, nullptr},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    t.write("builds/client_1.099", "old build");
    t.write("builds/data/levels", "levels");
    t.write("victim", "the operator's own file");
    ASSERT_TRUE(make_folder(t.file("elsewhere")));
    ASSERT_TRUE(make_folder(t.file("site")));
    ASSERT_TRUE(make_link(t, c.link)) << c.link;
    program_result r = run_tool({make_update_list_path(), t.file("builds"), t.file("site")});
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_TRUE(file_holds(t.file("victim"), "the operator's own file"));
    EXPECT_FALSE(path_exists(t.file("elsewhere/levels")));
    if (c.replaced) {
      EXPECT_TRUE(is_regular_file(t.file(c.replaced)));
      EXPECT_TRUE(file_holds(t.file(c.replaced), "old build"));
    }
    if (c.status != 0) {
      EXPECT_NE(std::string::npos, r.output.find("OUT_DIR holds data, which is not a folder")) << r.output;
      EXPECT_FALSE(path_exists(t.file("site/") + kListName));
      EXPECT_FALSE(path_exists(t.file("site/client_1.099"))) << "a copy was written before the refusal";
    }
  }
}

// A copy that is already the same is not written again; a changed one is a
// new file renamed into place, so a reader of the old one keeps it whole.
TEST(make_update_list, leaves_a_same_copy_alone_and_replaces_a_changed_one_in_one_step) {
  temp_dir t;
  t.write("builds/client_1.099", "old build");
  t.write("builds/data/levels", "levels");
  const std::vector<std::string> publish = {make_update_list_path(), t.file("builds"), t.file("site")};
  ASSERT_EQ(0, run_tool(publish).status);
  struct stat same_before, changed_before;
  ASSERT_EQ(0, stat(t.file("site/client_1.099").c_str(), &same_before));
  ASSERT_EQ(0, stat(t.file("site/data/levels").c_str(), &changed_before));
  const int reader = open(t.file("site/data/levels").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  t.write("builds/data/levels", "levels, rebuilt");
  program_result second = run_tool(publish);
  ASSERT_EQ(0, second.status) << second.output;
  struct stat same_after, changed_after;
  ASSERT_EQ(0, stat(t.file("site/client_1.099").c_str(), &same_after));
  ASSERT_EQ(0, stat(t.file("site/data/levels").c_str(), &changed_after));
  EXPECT_EQ(same_before.st_ino, same_after.st_ino);
  EXPECT_TRUE(same_before.st_mtim.tv_sec == same_after.st_mtim.tv_sec &&
              same_before.st_mtim.tv_nsec == same_after.st_mtim.tv_nsec)
      << "the unchanged copy was written again";
  EXPECT_NE(changed_before.st_ino, changed_after.st_ino) << "the changed copy was rewritten in place";
  EXPECT_TRUE(file_holds(t.file("site/data/levels"), "levels, rebuilt"));
  char old_bytes[32] = {};
  EXPECT_EQ(6, pread(reader, old_bytes, sizeof old_bytes, 0));
  EXPECT_STREQ("levels", old_bytes);
  close(reader);
}

// A build rebuilt to the same size with other bytes is copied again: a copy
// is kept only when its digest matches too, else every download of it would
// fail its digest.
TEST(make_update_list, copies_a_build_rebuilt_to_the_same_size_again) {
  temp_dir t;
  t.write("builds/client_1.099", "first build");
  const std::vector<std::string> publish = {make_update_list_path(), t.file("builds"), t.file("site")};
  ASSERT_EQ(0, run_tool(publish).status);
  t.write("builds/client_1.099", "other build");
  program_result second = run_tool(publish);
  ASSERT_EQ(0, second.status) << second.output;
  EXPECT_TRUE(file_holds(t.file("site/client_1.099"), "other build"));
  EXPECT_EQ(list_line("client_1.099", "other build"), published_text(t.file("site/") + kListName));
}


// What the list maker publishes is served by a web server whose worker runs
// as a user of its own (nginx as www-data, as Debian installs it), whatever
// the operator's umask: copies and the list 0644, folders 0755; a copy kept
// from a run under a tighter umask is opened up; a copy that is a hard link
// to a build is copied anew, and the build keeps its mode.
TEST(make_update_list, publishes_a_site_a_web_server_of_its_own_user_can_read_whatever_the_umask) {
  SKIP_WITHOUT_PRIVATE_NETWORK();
  nginx_options options = update_server::port_80();
  options.user = "www-data";
  const struct {
    const char* name;
    std::vector<const char*> umasks;  // one run under each, in turn
    bool site_of_links;  // the builds (mode 0600) hard-linked into the site first
  } cases[] = {
      {"umask 027", {"027"}, false},
      {"umask 077", {"077"}, false},
      {"published under 077, then again under 022", {"077", "022"}, false},
      {"builds of mode 0600 hard-linked into the site", {"022"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    update_server server(options);
    ASSERT_TRUE(server.ok()) << server.error_log();
    temp_dir t, player;
    t.write("builds/client_1.099", "old build");
    t.write("builds/data/levels", "levels");
    const std::string site = server.path();
    if (c.site_of_links) {
      ASSERT_EQ(0, chmod(t.file("builds/client_1.099").c_str(), 0600));
      ASSERT_EQ(0, system(("cp -al '" + t.file("builds/client_1.099") + "' '" + t.file("builds/data") + "' '" + site +
                           "'").c_str()));
    }
    for (const char* umask : c.umasks) {
      program_result made = run_list_maker(umask, t.file("builds"), site);
      ASSERT_EQ(0, made.status) << made.output;
    }
    for (const char* name : {kListName, "client_1.099", "data/levels"})
      EXPECT_EQ(0644u, path_mode(site + "/" + name)) << name;
    EXPECT_EQ(0755u, path_mode(site + "/data"));

    const std::string dest = player.file("exe");
    program_result pass = run_tool({rym_update_path(), kHost, kRoot, kListName, dest + "/update_manifest.lst", dest,
                                    dest + "/download.tmp"});
    EXPECT_EQ(0, pass.status) << pass.output << server.error_log();
    EXPECT_TRUE(file_holds(dest + "/client_1.099", "old build"));
    EXPECT_TRUE(file_holds(dest + "/data/levels", "levels"));
    if (c.site_of_links) {
      EXPECT_EQ(0600u, path_mode(t.file("builds/client_1.099")));
      EXPECT_TRUE(file_holds(t.file("builds/client_1.099"), "old build"));
    }
  }
}

// A list maker run held at a known point: as it begins to copy the build
// named held_build (its new copy open below OUT_DIR, the builds before it in
// the list already copied), it makes control/held and waits until
// control/release appears. The tool runs unchanged; only its copy step is
// wrapped from outside.
std::vector<std::string> held_run(const temp_dir& control, const char* held_build, const std::string& source,
                                  const std::string& out) {
  return {"python3", "-c",
          "import os, runpy, sys, time\n"
          "tool, held_build, held, release, source, out = sys.argv[1:]\n"
          "main = runpy.run_path(tool, run_name='held')['main']\n"
          "space = main.__globals__\n"
          "digest_of = space['digest_of']\n"
          "def held_digest_of(readable, copy_to=None):\n"
          "    if copy_to is not None and os.path.basename(readable.name) == held_build:\n"
          "        open(held, 'w').close()\n"
          "        while not os.path.exists(release):\n"
          "            time.sleep(0.005)\n"
          "    return digest_of(readable, copy_to)\n"
          "space['digest_of'] = held_digest_of\n"
          "sys.exit(main([tool, source, out]))\n",
          make_update_list_path(), held_build, control.file("held"), control.file("release"), source, out};
}

// A first run held as it begins to copy the build "big", and a second run
// started once it is held and after before_second(); while_waiting() runs
// once the second says it waits (or has ended), and then the first is
// released. Both must end with status 0; returns what the second said.
std::string second_run_beside_a_held_first(const temp_dir& t, const temp_dir& control, const std::string& site,
                                           const std::function<void()>& before_second,
                                           const std::function<void()>& while_waiting) {
  child_process first;
  EXPECT_TRUE(first.start(held_run(control, "big", t.file("builds"), site), t.file("first.out")));
  EXPECT_TRUE(wait_until([&] { return path_exists(control.file("held")); }, 20000))
      << temp_dir::read(t.file("first.out"));

  before_second();
  child_process second;
  EXPECT_TRUE(second.start({make_update_list_path(), t.file("builds"), site}, t.file("second.out")));
  int first_status = -1, second_status = -1;
  bool second_ended = false;
  wait_until(
      [&] {
        second_ended = second.wait_exit(0, &second_status);
        return second_ended || temp_dir::read(t.file("second.out")).find("waiting") != std::string::npos;
      },
      20000);
  while_waiting();
  control.write("release", "");
  EXPECT_TRUE(first.wait_exit(30000, &first_status));
  if (!second_ended) {
    EXPECT_TRUE(second.wait_exit(30000, &second_status));
  }
  EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0) << temp_dir::read(t.file("first.out"));
  EXPECT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0) << temp_dir::read(t.file("second.out"));
  return temp_dir::read(t.file("second.out"));
}

// A run still copying a big build while a second run publishes a fix: the
// second waits for the first, saying so, and then walks the builds again,
// so that it publishes the fix and a build added while it waited, and the
// list names what the site holds. The lock is never listed, not even when
// the site is published again as builds.
TEST(make_update_list, a_second_run_waits_for_the_first_and_publishes_what_is_current) {
  temp_dir t, control;
  t.write("builds/fix", "the old fix");
  t.write("builds/big", "a big build");
  const std::string site = t.file("site");
  EXPECT_EQ("make_update_list: another run is publishing into " + site + "; waiting for it to end\n",
            second_run_beside_a_held_first(
                t, control, site, [&] { t.write("builds/fix", "the new fix, longer"); },
                [&] { t.write("builds/added", "added while the second waited"); }));
  EXPECT_EQ(list_line("fix", "the new fix, longer") + list_line("big", "a big build") +
                list_line("added", "added while the second waited"),
            published_text(site + "/" + kListName));
  EXPECT_TRUE(file_holds(site + "/fix", "the new fix, longer"));
  EXPECT_TRUE(file_holds(site + "/added", "added while the second waited"));

  program_result mirrored = run_tool({make_update_list_path(), site, t.file("mirror")});
  ASSERT_EQ(0, mirrored.status) << mirrored.output;
  EXPECT_EQ((std::vector<std::string>{"fix", "big", "added"}), published_names(t.file("mirror/") + kListName));
}

// The lock is held by what the run opened, not by the process: a build that
// is another name of the site's lock (a hard link among the builds), read
// and closed while the run copies, leaves it held, and a second run waits.
TEST(make_update_list, a_build_that_is_another_name_of_the_lock_leaves_it_held) {
  temp_dir t, control;
  t.write("builds/big", "a big build");
  const std::string site = t.file("site");
  ASSERT_EQ(0, run_tool({make_update_list_path(), t.file("builds"), site}).status);
  ASSERT_EQ(0, link((site + "/.make_update_list.lock").c_str(), t.file("builds/the_lock").c_str()));
  t.write("builds/big", "a big build, rebuilt");
  EXPECT_EQ("make_update_list: another run is publishing into " + site + "; waiting for it to end\n",
            second_run_beside_a_held_first(t, control, site, [] {}, [] {}))
      << "the second run did not wait";
}

// What runs killed while they copied leave below OUT_DIR is removed by the
// next run, and nothing else: a name only like theirs stays, and so does
// what lies in another site below, which has a lock of its own.
TEST(make_update_list, removes_what_killed_runs_left_and_nothing_else) {
  temp_dir t, control;
  t.write("builds/client_1.099", "old build");
  t.write("builds/data/levels", "levels");
  const std::string site = t.file("site");
  const std::vector<std::string> publish = {make_update_list_path(), t.file("builds"), site};
  ASSERT_EQ(0, run_tool(publish).status);

  t.write("builds/data/levels", "levels, rebuilt");
  child_process killed;
  ASSERT_TRUE(killed.start(held_run(control, "levels", t.file("builds"), site), t.file("killed.out")));
  ASSERT_TRUE(wait_until([&] { return path_exists(control.file("held")); }, 20000))
      << temp_dir::read(t.file("killed.out"));
  ASSERT_TRUE(killed.kill_now());
  std::vector<std::string> left;
  for (const std::string& name : folder_entries(site + "/data"))
    if (name.rfind(".make_update_list.", 0) == 0) left.push_back("data/" + name);
  ASSERT_EQ(1u, left.size()) << "the killed run left no temporary file";

  const struct {
    std::string name;  // below the site
    bool removed;
  } planted[] = {
      {left[0], true},
      {".make_update_list.0123456789abcdef.tmp", true},
      {"gone/.make_update_list.00112233445566ff.tmp", true},  // in a folder no build needs any more
      {".make_update_list.tmp", false},
      {".make_update_list.release-notes-v2.tmp", false},
      {"data/.make_update_list.0123456789abcdef.tmp.keep", false},
      {"notes.tmp", false},
      {"other_site/.make_update_list.lock", false},
      {"other_site/.make_update_list.fedcba9876543210.tmp", false},
  };
  for (const auto& p : planted)
    if (!path_exists(site + "/" + p.name)) t.write("site/" + p.name, "");
  program_result r = run_tool(publish);
  ASSERT_EQ(0, r.status) << r.output;
  for (const auto& p : planted) EXPECT_EQ(!p.removed, path_exists(site + "/" + p.name)) << p.name;
  EXPECT_EQ(list_line("data/levels", "levels, rebuilt") + list_line("client_1.099", "old build"),
            published_text(site + "/" + kListName));
}

// Makes a file immutable (chattr +i), or mutable again; false, with errno,
// where the filesystem or the user cannot.
bool set_immutable(const std::string& path, bool immutable) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  const int error = errno;
  close(fd);
  errno = error;
  return done;
}

// A rename refused once everything is staged (an immutable copy or list):
// the copies are renamed into place first and the list last, so the old
// list stays and never names a copy that is not in place; copies renamed
// before the refusal stay, nothing staged is left behind, and the next run
// puts the site right.
TEST(make_update_list, a_rename_refused_at_the_end_leaves_the_old_list) {
  const struct {
    const char* name;
    const char* immutable;  // below the site
    std::vector<std::string> renamed;  // the copies in place after the refused run
  } cases[] = {
      {"a changed copy", "client_1.099", {"client_1.100"}},
      {"the list", kListName, {"client_1.100", "client_1.099"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    t.write("builds/client_1.099", "old build");
    const std::string site = t.file("site");
    const std::vector<std::string> publish = {make_update_list_path(), t.file("builds"), site};
    ASSERT_EQ(0, run_tool(publish).status);
    const std::string old_list = published_text(site + "/" + kListName);
    t.write("builds/client_1.099", "old build, rebuilt");
    t.write("builds/client_1.100", "new build");
    if (!set_immutable(site + "/" + c.immutable, true)) {
      std::printf("skipped \"%s\": cannot make a file immutable here (%s)\n", c.name, strerror(errno));
      continue;
    }
    program_result refused = run_tool(publish);
    set_immutable(site + "/" + c.immutable, false);
    EXPECT_EQ(1, refused.status);
    EXPECT_EQ("make_update_list: cannot put " + std::string(c.immutable) + " in place: Operation not permitted\n",
              refused.output);
    EXPECT_EQ(old_list, published_text(site + "/" + kListName)) << "the list was replaced";
    EXPECT_EQ(std::find(c.renamed.begin(), c.renamed.end(), "client_1.099") != c.renamed.end(),
              file_holds(site + "/client_1.099", "old build, rebuilt"));
    EXPECT_TRUE(file_holds(site + "/client_1.100", "new build"));
    std::vector<std::string> left = folder_entries(site);
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::string>{".make_update_list.lock", "client_1.099", "client_1.100", kListName}), left)
        << "something staged was left";

    program_result next = run_tool(publish);
    ASSERT_EQ(0, next.status) << next.output;
    EXPECT_EQ(list_line("client_1.100", "new build") + list_line("client_1.099", "old build, rebuilt"),
              published_text(site + "/" + kListName));
    EXPECT_TRUE(file_holds(site + "/client_1.099", "old build, rebuilt"));
  }
}

// What the filesystem does under a run that no step of it expects (here a
// folder renamed away just before the copies are renamed into place) ends
// it in one line and status 1, not a traceback, and the old list stays.
TEST(make_update_list, a_folder_taken_away_under_the_run_ends_it_in_one_line) {
  temp_dir t;
  t.write("builds/client_1.099", "old build");
  t.write("builds/data/levels", "levels");
  const std::string site = t.file("site");
  ASSERT_EQ(0, run_tool({make_update_list_path(), t.file("builds"), site}).status);
  const std::string old_list = published_text(site + "/" + kListName);
  t.write("builds/client_1.100", "new build");
  // A folder that lacks read for others is opened again as the run ends, to
  // be given it.
  ASSERT_EQ(0, chmod((site + "/data").c_str(), 0700));
  list_maker_runner runner;
  list_maker_request r;
  r.source = t.file("builds");
  r.out = site;
  r.hook = "commit = tool['commit']\n"
           "def moved_first(*args):\n"
           "    os.rename('" + site + "/data', '" + site + "/moved')\n"
           "    return commit(*args)\n"
           "tool['commit'] = moved_first\n";
  program_result moved = runner.run(r);
  EXPECT_EQ(1, moved.status);
  EXPECT_EQ("make_update_list: data: No such file or directory\n", moved.output);
  EXPECT_EQ(old_list, published_text(site + "/" + kListName));
}

// A build of 2 GiB or more cannot be listed: it is refused before any file
// is copied, the smaller ones included.
TEST(make_update_list, refuses_a_file_of_2_GiB_before_copying_anything) {
  temp_dir t;
  t.write("builds/client_1.099", "old build");
  t.write("builds/big", "");
  ASSERT_EQ(0, truncate(t.file("builds/big").c_str(), 1LL << 31));  // sparse: no disk taken
  program_result r = run_tool({make_update_list_path(), t.file("builds"), t.file("site")});
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("file too large for the list (2 GiB or more): big")) << r.output;
  EXPECT_FALSE(path_exists(t.file("site/big")));
  EXPECT_FALSE(path_exists(t.file("site/client_1.099")));
  EXPECT_FALSE(path_exists(t.file("site/") + kListName));
}

// A folder among the builds that the tool cannot read would leave its files
// out of the list: the run stops, naming it, and the old list stays.
TEST(make_update_list, stops_at_a_folder_it_cannot_read) {
  const struct {
    const char* name;
    const char* folder;  // made unreadable, below the temporary folder
  } cases[] = {
      {"a folder among the builds", "builds/data"},
      {"a folder deeper down", "builds/data/levels"},
      {"the builds folder itself", "builds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    t.write("builds/client_1.099", "old build");
    t.write("builds/data/levels/one", "one");
    const std::vector<std::string> publish = {make_update_list_path(), t.file("builds"), t.file("site")};
    ASSERT_EQ(0, run_tool(publish).status);
    const std::vector<std::string> listed = published_names(t.file("site/") + kListName);

    t.write("builds/client_1.100", "new build");
    ASSERT_EQ(0, chmod(t.file(c.folder).c_str(), 0));
    program_result r = run_tool(without_access_override(publish));
    ASSERT_EQ(0, chmod(t.file(c.folder).c_str(), 0700));
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos,
              r.output.find("cannot read the folder " + t.file(c.folder) + ": Permission denied"))
        << r.output;
    EXPECT_EQ(listed, published_names(t.file("site/") + kListName));
    EXPECT_FALSE(path_exists(t.file("site/client_1.100")));
  }
}

// The tool's limits on a list are the updater's own: a list the updater
// would refuse is never published.
TEST(make_update_list, limits_a_list_as_the_updater_does) {
  program_result limits = run_tool({"python3", "-c",
                                    "import runpy, sys\n"
                                    "tool = runpy.run_path(sys.argv[1], run_name='limits')\n"
                                    "print(tool['MAX_LIST_TEXT'], tool['MAX_LIST_ENTRIES'])\n",
                                    make_update_list_path()});
  EXPECT_EQ(std::to_string(http_fetch_remote_manifest_data::default_max_inflated_bytes) + " " +
                std::to_string(http_fetch_remote_manifest_data::default_max_records) + "\n",
            limits.output);
}

}  // namespace

UPDATE_TEST_MAIN_IN_PRIVATE_NETWORK()
