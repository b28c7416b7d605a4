// The shared list line parser, and the local manifest's load, prune, update
// and atomic save.
#include "updater/file_manifest.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace {

// The exact comment block and blank line that save_file writes before the entries; load_file skips
// them when reading back.
const std::string kHeader =
    "# This is an automatically generated file - do not modify\n"
    "# It contains a list of the files currently managed by the\n"
    "# updater.  Changing or deleting it may cause your next\n"
    "# update to download far more things than it needs.\n"
    "\n";
// A 32-character hash field made only of lowercase hex digits.
const std::string kToken = "0123456789abcdef0123456789abcdef";

struct parse_case {
  const char* label;
  std::string line;
  // The expected return of rym_parse_manifest_line: 1 when the line is accepted or skipped, 0 on a
  // syntax error.
  int result;
  bool has_entry;
  std::string hash;
  int size;
  std::string name;
  const char* message;  // the syntax message's problem part, or nullptr
};

// The hash field must start with ten characters from 0-9 and a-f. An upper-case letter, a blank or
// the end of the line among those ten is a syntax error. After them the field runs to the next
// blank or tab, so "!" and a carriage return become part of it.
std::vector<parse_case> parse_cases() {
  // A size of "12abc" reads as 12, and "+" with no digits reads as 0. But "-" with no digits,
  // letters, or no size at all is an error. The name is the rest of the line after blanks. Names
  // with a control byte, a leading slash, or a ".." component (between / or \), and names whose
  // saved line would pass 1023 characters, return 1 with no entry and no message.
  return {
      {"empty line", "", 1, false, "", 0, "", nullptr},
      {"blanks only", " \t  ", 1, false, "", 0, "", nullptr},
      {"comment after blanks", "  \t# a comment 12 x", 1, false, "", 0, "", nullptr},
      {"plain entry", kToken + " 12 game.bin", 1, true, kToken, 12, "game.bin", nullptr},
      {"leading blanks and tabs", " \t" + kToken + "\t 7 \t a", 1, true, kToken, 7, "a", nullptr},
      {"ten hex then any printable kept whole", "0123456789ABC!xyz 3 f", 1, true, "0123456789ABC!xyz", 3,
       "f", nullptr},
      {"carriage return belongs to the token", "0123456789\r 3 f", 1, true, "0123456789\r", 3, "f", nullptr},
      {"upper case in first ten", "012345678A 3 f", 0, false, "", 0, "", " - bad or missing hash field for line:"},
      {"blank in first ten", "01234 6789 3 f", 0, false, "", 0, "", " - bad or missing hash field for line:"},
      {"line ends in first ten", "012345678", 0, false, "", 0, "", " - bad or missing hash field for line:"},
      {"size with trailing letters", kToken + " 12abc n", 1, true, kToken, 12, "n", nullptr},
      {"plus and letter reads as zero", kToken + " +x n", 1, true, kToken, 0, "n", nullptr},
      {"negative size accepted", kToken + " -5 n", 1, true, kToken, -5, "n", nullptr},
      {"minus and letter", kToken + " -x n", 0, false, "", 0, "", " - bad or missing file size for line:"},
      {"no size", kToken, 0, false, "", 0, "", " - bad or missing file size for line:"},
      {"letters for size", kToken + " abc n", 0, false, "", 0, "", " - bad or missing file size for line:"},
      {"no name", kToken + " 12", 0, false, "", 0, "", " - missing file name for line:"},
      {"only blanks after size", kToken + " 12  \t ", 0, false, "", 0, "", " - missing file name for line:"},
      {"name keeps inner and trailing spaces", kToken + " 1 my  file  ", 1, true, kToken, 1, "my  file  ",
       nullptr},
      // Control bytes would not survive a save and a reload, or a request.
      {"tab in a name left out", kToken + " 1 my\tfile", 1, false, "", 0, "", nullptr},
      {"carriage return in a name left out", kToken + " 1 a/b\r", 1, false, "", 0, "", nullptr},
      {"escape byte in a name left out", kToken + " 1 a\x1b[0m", 1, false, "", 0, "", nullptr},
      {"delete byte in a name left out", kToken + " 1 a\x7f", 1, false, "", 0, "", nullptr},
      {"bytes above 0x7f accepted", kToken + " 1 caf\xc3\xa9", 1, true, kToken, 1, "caf\xc3\xa9", nullptr},
      // The saved line is "%s %10d %s": 32 + 1 + 10 + 1 + 979 = 1023.
      {"longest name whose line reads back whole", kToken + " 1 " + std::string(979, 'k'), 1, true, kToken, 1,
       std::string(979, 'k'), nullptr},
      {"one character longer left out", kToken + " 1 " + std::string(980, 'k'), 1, false, "", 0, "", nullptr},
      {"wide size counts too", kToken + " -1234567890 " + std::string(979, 'k'), 1, false, "", 0, "", nullptr},
      {"absolute name left out", kToken + " 1 /etc/x", 1, false, "", 0, "", nullptr},
      {"dot dot first left out", kToken + " 1 ../x", 1, false, "", 0, "", nullptr},
      {"dot dot inside left out", kToken + " 1 a/../../x", 1, false, "", 0, "", nullptr},
      {"dot dot last left out", kToken + " 1 a/..", 1, false, "", 0, "", nullptr},
      {"dot dot alone left out", kToken + " 1 ..", 1, false, "", 0, "", nullptr},
      {"dot dot between backslashes left out", kToken + " 1 a\\..\\..\\x", 1, false, "", 0, "", nullptr},
      {"dot dot only part of a component", kToken + " 1 a..b/..c/d..", 1, true, kToken, 1, "a..b/..c/d..",
       nullptr},
      {"leading dot accepted", kToken + " 1 .hidden/./x", 1, true, kToken, 1, ".hidden/./x", nullptr},
  };
}

TEST(ManifestLineParser, CasesTable) {
  for (const parse_case& c : parse_cases()) {
    SCOPED_TRACE(c.label);
    log_capture log;
    // The entry pointer starts non-null, so each case shows that the parser stores nullptr
    // whenever it makes no entry.
    rym_file_entry* entry = reinterpret_cast<rym_file_entry*>(1);
    EXPECT_EQ(c.result, rym_parse_manifest_line("file manifest", c.line.c_str(), &entry));
    ASSERT_EQ(c.has_entry, entry != nullptr);
    if (entry) {
      EXPECT_EQ(c.hash, entry->hash);
      EXPECT_EQ(c.size, entry->size);
      EXPECT_EQ(c.name, entry->name);
      EXPECT_EQ(nullptr, entry->next);
      // A returned entry belongs to the caller.
      delete entry;
    }
    if (c.message)
      EXPECT_EQ("Syntax error in file manifest" + std::string(c.message) + "\n" + c.line + "\n", log.text());
    else
      EXPECT_EQ("", log.text());
  }
}

TEST(ManifestLineParser, LongHashFieldLeavesTheLineOutAndSourceNamed) {
  // Its line could never be read back from the manifest whole.
  std::string token = "abcdef0123" + std::string(7000, 'z');
  std::string line = token + " 4 name";
  rym_file_entry* entry = reinterpret_cast<rym_file_entry*>(1);
  // The ten leading hex digits pass the field check, but the 7000-character token makes the line
  // too long. The line is left out with result 1 and no entry.
  ASSERT_EQ(1, rym_parse_manifest_line("downloaded data", line.c_str(), &entry));
  EXPECT_EQ(nullptr, entry);

  log_capture log;
  EXPECT_EQ(0, rym_parse_manifest_line(nullptr, "xyz", &entry));
  // A NULL source name is printed as "(null)".
  EXPECT_EQ("Syntax error in (null) - bad or missing hash field for line:\nxyz\n", log.text());
}

// Lists a folder's names, leaving out "." and "..", sorted. An unopenable folder gives an empty
// list. Used to prove a failed save leaves no stray files.
std::vector<std::string> folder_names(const std::string& path) {
  std::vector<std::string> out;
  DIR* d = opendir(path.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

class ManifestFile : public testing::Test {
 protected:
  std::string manifest_path() const { return dir.file("update_manifest.lst"); }
  // Builds a heap entry with copied strings, owned by the test; add_or_update does not take it
  // over.
  static std::unique_ptr<rym_file_entry> make(const char* name, const char* hash, int size) {
    std::unique_ptr<rym_file_entry> e(new rym_file_entry);
    e->name = strdup(name);
    e->hash = strdup(hash);
    e->size = size;
    return e;
  }
  // Entry names in list order, from head to tail.
  static std::vector<std::string> names(const rym_file_manifest& m) {
    std::vector<std::string> out;
    for (const rym_file_entry* e = m.entries; e; e = e->next) out.push_back(e->name);
    return out;
  }
  temp_dir dir;
};

TEST_F(ManifestFile, SaveWritesHeaderAndNewestFirstAndReloads) {
  rym_file_manifest m;
  auto a = make("first", kToken.c_str(), 5);
  auto b = make("sub dir/second  ", (kToken + "ff").c_str(), 1234567890);
  m.add_or_update(a.get());
  // The entry added last ends up at the head, so b is saved first.
  m.add_or_update(b.get());
  ASSERT_EQ(1, m.save_file(manifest_path().c_str()));
  // Sizes are right-aligned in ten columns, so 5 becomes nine blanks then "5". The name's two
  // trailing blanks survive.
  EXPECT_EQ(kHeader + kToken + "ff 1234567890 sub dir/second  \n" + kToken + "          5 first\n",
            temp_dir::read(manifest_path()));

  rym_file_manifest loaded;
  // load_file returns the number of entries read and keeps the file's order.
  ASSERT_EQ(2, loaded.load_file(manifest_path().c_str()));
  EXPECT_EQ((std::vector<std::string>{"sub dir/second  ", "first"}), names(loaded));
  // find matches by name: after the update below changes hash and size, find(a) still returns the
  // entry.
  rym_file_entry* found = loaded.find(b.get());
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(1234567890, found->size);
  EXPECT_EQ(kToken + "ff", found->hash);

  // An update keeps the entry's place and takes the new token and size.
  auto a2 = make("first", "aaaaaaaaaa-new", 9);
  loaded.add_or_update(a2.get());
  EXPECT_EQ((std::vector<std::string>{"sub dir/second  ", "first"}), names(loaded));
  EXPECT_STREQ("aaaaaaaaaa-new", loaded.find(a.get())->hash);
  EXPECT_EQ(9, loaded.find(a.get())->size);
  EXPECT_STREQ("first", a2->name);  // the given entry stays the caller's
}

TEST_F(ManifestFile, ShortTokenIsReportedAndWrittenAllTheSame) {
  rym_file_manifest m;
  auto e = make("x", "0123456789", 1);
  m.add_or_update(e.get());
  log_capture log;
  ASSERT_EQ(1, m.save_file(manifest_path().c_str()));
  // A hash field shorter than expected is reported, but save_file still writes the line and
  // returns 1.
  EXPECT_EQ("Error in rym_file_manifest::save_file(), file 'x' had short hash len of 10.\n\n", log.text());
  EXPECT_EQ(kHeader + "0123456789          1 x\n", temp_dir::read(manifest_path()));
}

TEST_F(ManifestFile, LoadCases) {
  rym_file_manifest m;
  // A file that cannot be opened gives -1.
  EXPECT_EQ(-1, m.load_file(dir.file("missing").c_str()));

  // CR LF ends give empty lines, which carry nothing; a name listed twice
  // loads twice and saves twice.
  dir.write("crlf", kHeader + kToken + " 1 a\r\n" + kToken + " 2 b\r\n" + kToken + " 3 a\n");
  // The count is 3: the duplicate name "a" is loaded as its own entry, not merged.
  ASSERT_EQ(3, m.load_file(dir.file("crlf").c_str()));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "a"}), names(m));
  ASSERT_EQ(1, m.save_file(manifest_path().c_str()));
  rym_file_manifest again;
  // The saved copy reloads with all three entries, so the duplicate survives a save.
  EXPECT_EQ(3, again.load_file(manifest_path().c_str()));

  // Loading another file replaces the contents.
  dir.write("header_only", kHeader);
  // A file with only comments and blanks returns 0 and empties the three-entry list loaded before.
  EXPECT_EQ(0, m.load_file(dir.file("header_only").c_str()));
  EXPECT_EQ(nullptr, m.entries);
  auto a = make("a", kToken.c_str(), 1);
  EXPECT_EQ(nullptr, m.find(a.get()));

  // Past the 1023rd character a line is dropped, with the reader's warning;
  // the cut line still parses, but its name is left out: saved again as
  // "%s %10d %s" it would be cut once more.
  std::string long_line = kToken + " 4 " + std::string(1100, 'n');
  dir.write("long", kHeader + long_line + "\n" + kToken + " 5 after\n");
  {
    log_capture long_log;
    ASSERT_EQ(1, m.load_file(dir.file("long").c_str()));
    EXPECT_EQ((std::vector<std::string>{"after"}), names(m));
    EXPECT_EQ("Warning in fget_line(), string overflow.  String was:\n" + long_line.substr(0, 1023) + "\n",
              long_log.text());
  }

  // A syntax error keeps the entries read before it.
  dir.write("bad", kToken + " 1 a\n" + kToken + " 2 b\nnot a line\n" + kToken + " 3 c\n");
  log_capture log;
  // load_file stops at the bad line and returns -1. The entries before it stay, and "c" after it
  // is never read.
  EXPECT_EQ(-1, m.load_file(dir.file("bad").c_str()));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), names(m));
  EXPECT_EQ("Syntax error in file manifest - bad or missing hash field for line:\nnot a line\n", log.text());
}

TEST_F(ManifestFile, RemoveMissingFilesKeepsOnlyRegularFilesOfTheListedSize) {
  // Only "right" has the listed size of 5. "wrong_size" holds 4 bytes, "missing" does not exist,
  // and "folder" is a directory, not a regular file.
  dir.write("root/right", "12345");
  dir.write("root/wrong_size", "1234");
  dir.write("root/folder/inside", "x");
  dir.write("list", kToken + " 5 right\n" + kToken + " 5 wrong_size\n" + kToken + " 5 missing\n" +
                        kToken + " 4096 folder\n" + kToken + " 1 folder/inside\n");
  rym_file_manifest m;
  ASSERT_EQ(5, m.load_file(dir.file("list").c_str()));
  // Three of the five entries are dropped, and the result, 2, equals the number of entries left.
  EXPECT_EQ(2, m.remove_missing_files(dir.file("root").c_str()));
  EXPECT_EQ((std::vector<std::string>{"right", "folder/inside"}), names(m));
  auto gone = make("missing", kToken.c_str(), 5);
  EXPECT_EQ(nullptr, m.find(gone.get()));

  // An empty or NULL root looks names up from the working directory.
  ASSERT_EQ(0, chdir(dir.file("root").c_str()));
  rym_file_manifest relative;
  ASSERT_EQ(5, relative.load_file(dir.file("list").c_str()));
  EXPECT_EQ(2, relative.remove_missing_files(""));
  // Reloaded because the previous call already pruned the list.
  ASSERT_EQ(5, relative.load_file(dir.file("list").c_str()));
  EXPECT_EQ(2, relative.remove_missing_files(nullptr));
  ASSERT_EQ(0, chdir("/"));
}

TEST_F(ManifestFile, FailedSaveLeavesTheOldFileWholeAndNoLeftovers) {
  rym_file_manifest m;
  auto e = make("x", kToken.c_str(), 1);
  m.add_or_update(e.get());
  // A first successful save leaves an old file to compare against after the failures.
  ASSERT_EQ(1, m.save_file(manifest_path().c_str()));
  std::string before = temp_dir::read(manifest_path());

  // A folder in the file's place cannot be replaced: the save fails and
  // reports it, and nothing is left behind.
  dir.write("blocked/inner", "");
  std::string blocked = dir.file("blocked");
  log_capture log;
  // save_file returns 0 and logs the path it could not save.
  EXPECT_EQ(0, m.save_file(blocked.c_str()));
  EXPECT_EQ("Error in rym_file_manifest::save_file() - unable to save file '" + blocked + "'.\n", log.text());
  // A folder that cannot hold the temporary file: the same.
  std::string unreachable = dir.file("blocked/inner/m.lst");
  // Here "blocked/inner" is a plain file, so nothing can be created beneath it.
  EXPECT_EQ(0, m.save_file(unreachable.c_str()));

  // The earlier manifest is untouched by either failed save.
  EXPECT_EQ(before, temp_dir::read(manifest_path()));
  // Only the blocking folder and the real manifest remain, so no temporary file is left behind in
  // either place.
  EXPECT_EQ((std::vector<std::string>{"blocked", "update_manifest.lst"}), folder_names(dir.path()));
  EXPECT_EQ((std::vector<std::string>{"inner"}), folder_names(dir.file("blocked")));
}

}  // namespace
