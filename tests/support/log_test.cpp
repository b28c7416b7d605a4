// The log filter, the debug log file's states and messages, and the
// descriptor sink with its limiter and number formatters.
#include "support/log.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

// Passed to posix_spawn so the exit witness runs with this process's environment.
extern char** environ;

namespace {

// Puts the debug log back to its state at process start (closed, no names,
// no failed flag) and restores the filter words, around each test.
class debug_log : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    reset();
    vorl_log_enabled = 1;
    vorl_log_mask = 0;
    vorl_log_level = 1;
  }
  // Level 0 drops every message, so nothing that closing or clearing the name reports can open a
  // new log. The open check is needed because a close while closed is itself reported, and that
  // report would open a log on standard output.
  static void reset() {
    int level = vorl_log_level;
    vorl_log_level = 0;
    if (vorl_client_debug_logfile_is_open()) vorl_client_debug_logfile_close();
    vorl_client_set_debug_logfile_name(nullptr);
    vorl_log_level = level;
  }
  // A fresh folder for each test, so the files of one test never meet another's.
  temp_dir dir_;
};

// Sends standard output (descriptor 1) to a file until restore().
class stdout_capture {
 public:
  // Flushing first sends output already held by stdio to the old standard output, not into the
  // file. The original descriptor 1 is kept in saved_; once dup2 points 1 at the file, the file's
  // own descriptor is no longer needed.
  explicit stdout_capture(const std::string& path) : path_(path) {
    fflush(stdout);
    saved_ = dup(1);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, 1);
    close(fd);
  }
  ~stdout_capture() { restore(); }
  // Puts standard output back and returns what reached it.
  std::string restore() {
    // The negative saved_ makes restore idempotent: a second call, or the destructor after an
    // explicit restore, only reads the file again. The flush moves stdio's held text into the file
    // before descriptor 1 is switched back.
    if (saved_ >= 0) {
      fflush(stdout);
      dup2(saved_, 1);
      close(saved_);
      saved_ = -1;
    }
    return temp_dir::read(path_);
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// F_GETFD fails with -1 on a descriptor that is not open, so a closed descriptor counts as not
// close-on-exec.
bool close_on_exec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC);
}

struct filter_case {
  const char* name;
  int enabled;
  int mask;
  int level;
  int bits;
  bool written;
};

// Traced cases: mask 0x4 with bits 0x6 leaves 0x2, written at level 1; bit 0x100 needs level 3
// even with a plain bit beside it (0x101 at level 1 is dropped); masking 0x100 out of 0x101 leaves
// 0x1, written at level 1; INT_MIN's sign bit counts as a plain bit.
TEST_F(debug_log, filter_writes_or_drops_by_enabled_mask_bits_and_level) {
  const filter_case cases[] = {
      {"plain bit at level 1", 1, 0, 1, 0x1, true},
      {"no bits", 1, 0, 5, 0, false},
      {"bits all masked", 1, 0x6, 5, 0x4, false},
      {"one bit left after mask", 1, 0x4, 1, 0x6, true},
      {"level 0 drops plain", 1, 0, 0, 0x2, false},
      {"negative level drops plain", 1, 0, -1, 0x2, false},
      {"verbose at level 2", 1, 0, 2, 0x100, false},
      {"verbose at level 3", 1, 0, 3, 0x100, true},
      {"verbose with plain bit at level 1", 1, 0, 1, 0x101, false},
      {"verbose with plain bit at level 3", 1, 0, 3, 0x101, true},
      {"verbose masked leaves plain bit", 1, 0x100, 1, 0x101, true},
      {"disabled", 0, 0, 5, 0x1, false},
      {"high bit at level 1", 1, 0, 1, 0x200, true},
      {"negative bits at level 1", 1, 0, 1, INT_MIN, true},
  };
  for (const filter_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture capture(c.level);
    if (!c.enabled) vorl_log_disable();
    vorl_log_set_mask(c.mask);
    vorl_log("message", c.bits, 1);
    EXPECT_EQ(capture.text(), c.written ? "message\n" : "");
  }
  vorl_log_disable();
  EXPECT_EQ(vorl_log_enabled.load(), 0);
  vorl_log_enable();
  EXPECT_EQ(vorl_log_enabled.load(), 1);
}

TEST_F(debug_log, null_text_is_written_as_null_marker) {
  log_capture capture;
  vorl_log(nullptr, 0x2, 1);
  EXPECT_EQ(capture.text(), "(null)\n");
}

// The limit includes the newline: 10238 characters plus the newline fill 10239, while 10239 or
// more characters lose the newline and are cut to 10239.
TEST_F(debug_log, message_is_cut_to_10239_characters) {
  log_capture capture;
  const struct {
    int length;
    std::string written;
  } cases[] = {
      {10238, std::string(10238, 'm') + "\n"},
      {10239, std::string(10239, 'm')},
      {20000, std::string(10239, 'm')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    capture.clear();
    vorl_log(std::string(static_cast<size_t>(c.length), 'm').c_str(), 0x2, 1);
    EXPECT_EQ(capture.text(), c.written);
  }
  // vorl_debug_printf adds nothing of its own.
  capture.clear();
  vorl_debug_printf("%d-%s", 7, "x");
  EXPECT_EQ(capture.text(), "7-x");
}

// No name is set, so the first message opens a duplicate of descriptor 1; the "using STDOUT"
// report appears only because the level is 3. Because the log writes through its own duplicate,
// everything it wrote landed in stdout.txt. Setting a name afterwards is refused, so late.txt is
// never written.
TEST_F(debug_log, first_message_without_names_uses_standard_output) {
  stdout_capture out(dir_.file("stdout.txt"));
  vorl_log_level = 3;
  vorl_log("first", 0x2, 1);
  vorl_client_set_debug_logfile_name(dir_.file("late.txt").c_str());
  vorl_log("second", 0x2, 1);
  const char* name = vorl_client_get_debug_logfile_name();
  int fd = vorl_client_get_debug_logfile()->descriptor;
  std::string written = out.restore();

  EXPECT_EQ(written,
            "vorl_client_try_open_debug_logfile() - using STDOUT.\n"
            "first\n"
            "Error in vorl_client_set_debug_logfile_name(), logfile already open.\n"
            "second\n");
  EXPECT_EQ(name, nullptr);
  // Descriptors 0 to 2 are open in the test process, so a duplicate of 1 gets a number above 2.
  EXPECT_GT(fd, 2);  // a duplicate, not descriptor 1 itself
  EXPECT_TRUE(close_on_exec(fd));
  EXPECT_FALSE(temp_dir::read(dir_.file("late.txt")).size());
}

TEST_F(debug_log, named_file_opens_close_on_exec_and_reports_at_level_3) {
  std::string path = dir_.file("named.txt");
  vorl_client_set_debug_logfile_name(path.c_str());
  vorl_log_level = 3;
  vorl_log("hello", 0x2, 1);
  EXPECT_EQ(temp_dir::read(path),
            "vorl_client_try_open_debug_logfile() opened logfile '" + path + "'\nhello\n");
  EXPECT_STREQ(vorl_client_get_debug_logfile_name(), path.c_str());
  EXPECT_EQ(vorl_client_debug_logfile_is_open(), 1);
  EXPECT_EQ(vorl_client_debug_logfile_failed(), 0);
  EXPECT_TRUE(close_on_exec(vorl_client_get_debug_logfile()->descriptor));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // umask can only be read by setting it, so the old mask is set back at once. The log asks for
  // 0644, and the umask removes bits from that.
  mode_t mask = umask(0);  // read the process's umask and put it back
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);

  // An existing log is appended to, not truncated.
  vorl_client_debug_logfile_close();
  vorl_client_set_debug_logfile_name(path.c_str());
  vorl_log_level = 1;
  vorl_log("again", 0x2, 1);
  EXPECT_EQ(temp_dir::read(path),
            "vorl_client_try_open_debug_logfile() opened logfile '" + path +
                "'\nhello\nagain\n");
}

// The capture's log is already open, so each of these calls is refused. Its report goes into that
// same log, and both names stay as they were.
TEST_F(debug_log, misuse_is_reported_and_changes_nothing) {
  log_capture capture;
  std::string path = capture.path();
  vorl_client_try_open_debug_logfile();
  vorl_client_set_debug_logfile_name("/elsewhere");
  vorl_client_set_autoopen_debug_logfile_name("elsewhere");
  EXPECT_EQ(capture.text(),
            "Error in vorl_client_try_open_debug_logfile(), logfile already open.\n"
            "Error in vorl_client_set_debug_logfile_name(), logfile already open.\n"
            "Error in vorl_client_set_autoopen_debug_logfile_name(), logfile already open.\n");
  EXPECT_STREQ(vorl_client_get_debug_logfile_name(), path.c_str());
  EXPECT_EQ(vorl_client_get_autoopen_debug_logfile_name(), nullptr);
}

// The report opens a new log with no name, which goes to standard output. At the default level 1
// there is no "using STDOUT" line before it.
TEST_F(debug_log, close_while_closed_is_reported_through_a_new_log) {
  stdout_capture out(dir_.file("stdout.txt"));
  vorl_client_debug_logfile_close();
  std::string written = out.restore();
  EXPECT_EQ(written, "Error in vorl_client_debug_logfile_close(), no logfile open.\n");
}

// Closing also drops the name, so the next message does not reopen named.txt and falls back to
// standard output instead.
TEST_F(debug_log, after_close_the_next_message_goes_to_standard_output) {
  std::string path = dir_.file("named.txt");
  vorl_client_set_debug_logfile_name(path.c_str());
  vorl_log("to file", 0x2, 1);
  vorl_client_debug_logfile_close();
  EXPECT_EQ(vorl_client_debug_logfile_is_open(), 0);

  stdout_capture out(dir_.file("stdout.txt"));
  vorl_log("to stdout", 0x2, 1);
  std::string written = out.restore();
  EXPECT_EQ(written, "to stdout\n");
  EXPECT_EQ(temp_dir::read(path), "to file\n");
  EXPECT_EQ(vorl_client_get_debug_logfile_name(), nullptr);
}

// While the failed flag is set, messages are dropped and nothing falls back to standard output,
// not even a report. Setting a new name is what lets the next message try to open again.
TEST_F(debug_log, failed_open_silences_the_log_until_a_name_is_set) {
  std::string missing = dir_.file("no/such/folder/log.txt");
  stdout_capture out(dir_.file("stdout.txt"));
  vorl_client_set_debug_logfile_name(missing.c_str());
  vorl_log_level = 3;
  vorl_log("lost", 0x2, 1);
  vorl_log("lost too", 0x2, 1);
  int failed = vorl_client_debug_logfile_open_failed();
  int open = vorl_client_debug_logfile_is_open();
  // Closing in the failed state is misuse and keeps the flag.
  vorl_client_debug_logfile_close();
  int still_failed = vorl_client_debug_logfile_failed();
  std::string written = out.restore();

  EXPECT_EQ(written, "");  // no fall-back to standard output
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(open, 0);
  EXPECT_EQ(still_failed, 1);
  EXPECT_STREQ(vorl_client_get_debug_logfile_name(), missing.c_str());

  // An explicit try in the failed state tries again at once with the same name.
  vorl_client_try_open_debug_logfile();
  EXPECT_EQ(vorl_client_debug_logfile_failed(), 1);

  std::string good = dir_.file("good.txt");
  vorl_client_set_debug_logfile_name(good.c_str());
  EXPECT_EQ(vorl_client_debug_logfile_is_open(), 0);  // setting does not open
  vorl_log("back", 0x2, 1);
  EXPECT_EQ(temp_dir::read(good),
            "vorl_client_try_open_debug_logfile() opened logfile '" + good + "'\nback\n");
  EXPECT_EQ(vorl_client_debug_logfile_failed(), 0);
}

// The process id keeps the name apart from other runs, and the unlink removes any file left by an
// earlier run. The name is set before link.txt exists; this works because the file is opened only
// by the first message.
TEST_F(debug_log, autoopen_name_opens_under_tmp_without_following_links) {
  std::string name = "qvtest_debug_log_" + std::to_string(getpid());
  std::string full = "/tmp/" + name;
  unlink(full.c_str());
  vorl_client_set_autoopen_debug_logfile_name(name.c_str());
  EXPECT_STREQ(vorl_client_get_autoopen_debug_logfile_name(), name.c_str());
  EXPECT_EQ(vorl_client_debug_logfile_is_open(), 0);
  vorl_log("in tmp", 0x2, 1);
  EXPECT_STREQ(vorl_client_get_debug_logfile_name(), full.c_str());
  EXPECT_STREQ(vorl_client_get_autoopen_debug_logfile_name(), name.c_str());
  vorl_client_debug_logfile_close();
  EXPECT_EQ(temp_dir::read(full), "in tmp\n");
  EXPECT_EQ(vorl_client_get_autoopen_debug_logfile_name(), nullptr);  // close frees both
  unlink(full.c_str());

  // A link planted under /tmp is refused: the log fails and the target stays empty.
  std::string target = dir_.file("target.txt");
  dir_.write("target.txt", "");
  ASSERT_EQ(symlink(target.c_str(), full.c_str()), 0);
  vorl_client_set_autoopen_debug_logfile_name(name.c_str());
  vorl_log("must not land", 0x2, 1);
  EXPECT_EQ(vorl_client_debug_logfile_failed(), 1);
  EXPECT_EQ(temp_dir::read(target), "");
  unlink(full.c_str());

  // A name the caller gives as a full path is its own choice and is followed.
  vorl_client_set_debug_logfile_name(dir_.file("link.txt").c_str());
  ASSERT_EQ(symlink(target.c_str(), dir_.file("link.txt").c_str()), 0);
  vorl_log("through link", 0x2, 1);
  EXPECT_EQ(temp_dir::read(target), "through link\n");
}

// open_tmp_debug_logfile opens at once, unlike setting a name. A null name gives standard output
// and leaves the name null.
TEST_F(debug_log, open_tmp_builds_path_or_uses_standard_output) {
  std::string name = "qvtest_tmp_log_" + std::to_string(getpid());
  std::string full = "/tmp/" + name;
  unlink(full.c_str());
  vorl_client_open_tmp_debug_logfile(name.c_str());
  EXPECT_EQ(vorl_client_debug_logfile_is_open(), 1);
  EXPECT_STREQ(vorl_client_get_debug_logfile_name(), full.c_str());
  vorl_client_debug_logfile_close();
  unlink(full.c_str());

  vorl_client_open_tmp_debug_logfile(nullptr);
  EXPECT_EQ(vorl_client_debug_logfile_is_open(), 1);
  EXPECT_EQ(vorl_client_get_debug_logfile_name(), nullptr);
  vorl_client_debug_logfile_close();

  // The path is built in a fixed string: a long name is cut at 5999
  // characters (and such a path cannot be opened, so the log fails).
  std::string long_name(7000, 'n');
  vorl_client_open_tmp_debug_logfile(long_name.c_str());
  EXPECT_EQ(vorl_client_debug_logfile_failed(), 1);
  // "/tmp/" takes 5 of the 5999 characters, so 5994 of the 7000 'n' remain.
  EXPECT_EQ(std::string(vorl_client_get_debug_logfile_name()),
            ("/tmp/" + long_name).substr(0, 5999));
}

// With 0 closed, open returns the lowest free descriptor, 0. The test checks that the log treats 0
// as an open descriptor; stdin is put back afterwards.
TEST_F(debug_log, descriptor_0_counts_as_open) {
  std::string path = dir_.file("zero.txt");
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  close(0);
  vorl_client_set_debug_logfile_name(path.c_str());
  vorl_log("on zero", 0x2, 1);
  int fd = vorl_client_get_debug_logfile()->descriptor;
  vorl_client_debug_logfile_close();
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(fd, 0);
  EXPECT_EQ(temp_dir::read(path), "on zero\n");
}

// A descriptor opened read-only on /dev/null makes every write fail. Only the first failure in a
// run is reported into the debug log ("b" adds nothing), and a success clears write_failed so the
// next failure ("d") is reported again.
TEST_F(debug_log, write_failure_is_reported_once_per_run_of_failures) {
  log_capture capture;
  int bad = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int good = open(dir_.file("sink.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(bad, 0);
  ASSERT_GE(good, 0);
  const char* report = "Error in vorl_signal_safe_logfile::write(), write failed.\n";
  {
    vorl_signal_safe_logfile sink;
    sink.descriptor = bad;
    EXPECT_EQ(sink.write("a"), 0);
    EXPECT_EQ(sink.write_failed, 1);
    EXPECT_EQ(sink.write("b"), 0);
    EXPECT_EQ(capture.text(), report);

    sink.descriptor = good;
    EXPECT_EQ(sink.write("c"), 1);
    EXPECT_EQ(sink.write_failed, 0);
    sink.descriptor = bad;
    EXPECT_EQ(sink.write("d"), 0);
    EXPECT_EQ(capture.text(), std::string(report) + report);
    EXPECT_EQ(sink.nesting_depth, 0);
  }  // closes bad
  close(good);
  EXPECT_EQ(temp_dir::read(dir_.file("sink.txt")), "c");
}

// The debug log's own descriptor is made read-only, so its failure report is written into itself
// and fails too. The test checks that this ends with nesting_depth back at 0 and nothing in the
// capture. The read-only descriptor is closed and the saved one put back before "kept".
TEST_F(debug_log, failing_debug_log_reports_into_itself_without_looping) {
  log_capture capture;
  vorl_signal_safe_logfile* log = vorl_client_get_debug_logfile();
  int saved = log->descriptor;
  log->descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
  vorl_log("lost", 0x2, 1);
  EXPECT_EQ(log->write_failed, 1);
  EXPECT_EQ(log->nesting_depth, 0);
  close(log->descriptor);
  log->descriptor = saved;
  vorl_log("kept", 0x2, 1);
  EXPECT_EQ(log->write_failed, 0);
  EXPECT_EQ(capture.text(), "kept\n");
}

TEST_F(debug_log, recursion_limiter_refuses_the_26th_nested_write) {
  log_capture capture;
  vorl_signal_safe_logfile* log = vorl_client_get_debug_logfile();
  // As the 25th nested write: its limiter report, written through the same
  // object one level deeper, is refused; its own text is written.
  log->nesting_depth = 24;
  EXPECT_EQ(log->write("25th"), 1);
  EXPECT_EQ(log->nesting_depth, 24);
  // At depth 25 the write is refused outright: it returns 0, writes nothing and leaves the depth
  // unchanged.
  log->nesting_depth = 25;
  EXPECT_EQ(log->write("26th"), 0);
  EXPECT_EQ(log->nesting_depth, 25);
  log->nesting_depth = 0;
  EXPECT_EQ(capture.text(), "25th");

  // On another sink the limiter's report reaches the debug log.
  std::string path = dir_.file("sink.txt");
  vorl_signal_safe_logfile sink;
  ASSERT_EQ(sink.open(path.c_str()), 1);
  sink.nesting_depth = 24;
  EXPECT_EQ(sink.write("own"), 1);
  EXPECT_EQ(capture.text(),
            "25thError in vorl_signal_safe_logfile::write(), recursion limiter triggered.\n");
  EXPECT_EQ(temp_dir::read(path), "own");
}

// A null text is written as "(null)", as vorl_log does.
TEST_F(debug_log, sink_open_use_stdout_close_and_null_text) {
  std::string path = dir_.file("sink.txt");
  vorl_signal_safe_logfile sink;
  EXPECT_EQ(sink.descriptor, -1);
  ASSERT_EQ(sink.open(path.c_str()), 1);
  int first = sink.descriptor;
  EXPECT_TRUE(close_on_exec(first));
  EXPECT_EQ(sink.write(nullptr), 1);
  EXPECT_EQ(sink.write("|"), 1);

  ASSERT_EQ(sink.use_stdout(), 1);  // closes the file first
  struct stat sink_stat, out_stat, file_stat;
  ASSERT_EQ(fstat(sink.descriptor, &sink_stat), 0);
  ASSERT_EQ(fstat(1, &out_stat), 0);
  ASSERT_EQ(stat(path.c_str(), &file_stat), 0);
  EXPECT_EQ(sink_stat.st_ino, out_stat.st_ino);
  EXPECT_EQ(sink_stat.st_dev, out_stat.st_dev);
  // dup may hand back the number the closed file had, so the old descriptor can be checked as
  // closed only when the number changed.
  if (sink.descriptor != first) {
    EXPECT_EQ(fcntl(first, F_GETFD), -1);
  }
  EXPECT_TRUE(close_on_exec(sink.descriptor));
  sink.close();
  EXPECT_EQ(sink.descriptor, -1);
  sink.close();  // closing a closed sink does nothing

  // A failed open leaves the sink closed at -1 and returns 0.
  EXPECT_EQ(sink.open(dir_.file("no/such/dir").c_str()), 0);
  EXPECT_EQ(sink.descriptor, -1);
  EXPECT_EQ(temp_dir::read(path), "(null)|");
}

// Hex numbers get a "0x" prefix and lowercase digits, with no padding. INT_MIN is written in full,
// so it takes 11 characters.
TEST_F(debug_log, numbers_are_written_without_printf) {
  std::string path = dir_.file("numbers.txt");
  vorl_signal_safe_logfile sink;
  ASSERT_EQ(sink.open(path.c_str()), 1);
  const int ints[] = {0, 7, -1, 10, INT_MAX, INT_MIN};
  for (int v : ints) {
    EXPECT_EQ(sink.write_int(v), 1);
    sink.write(" ");
  }
  const uint64_t hexes[] = {0, 255, 0x10, 0xdeadbeef, UINT64_MAX};
  for (uint64_t v : hexes) {
    EXPECT_EQ(sink.write_hex(v), 1);
    sink.write(" ");
  }
  EXPECT_EQ(temp_dir::read(path),
            "0 7 -1 10 2147483647 -2147483648 0x0 0xff 0x10 0xdeadbeef 0xffffffffffffffff ");

  char buffer[32];
  EXPECT_EQ(vorl_signal_safe_logfile::format_int_decimal(buffer, INT_MIN), 11);
  EXPECT_STREQ(buffer, "-2147483648");
  EXPECT_EQ(vorl_signal_safe_logfile::format_int(buffer, 0), 1);
  EXPECT_STREQ(buffer, "0");
  memset(buffer, 'z', sizeof buffer);
  // The return value is the end position, not the digit count: 3 digits written from offset 3 end
  // at 6. No NUL follows, so the byte after them is still 'z'.
  EXPECT_EQ(vorl_signal_safe_logfile::format_decimal_digits(buffer, 3, 905), 6);
  EXPECT_EQ(std::string(buffer, 7), "zzz905z");  // no NUL
}

// Printable bytes, space and '\n' are kept, and every other byte becomes '.'. Here that means
// 0x01, 0x7f and 0xff become '.'.
TEST_F(debug_log, dump_text_shows_printable_bytes_at_level_2) {
  log_capture capture(2);
  const char text[] = {'a', '\x01', '\n', 'b', '\x7f', '\xff', '~', ' ', 'Z'};
  vorl_debug_dump_text(text, 8);  // not NUL-terminated; the 'Z' is not read
  EXPECT_EQ(capture.text(), "a.\nb..~ ");
}

// stdout is a file, so "pending" would stay in stdio's buffer. Seeing it in the file right after
// each call shows that the call flushed stdio, even though level 1 writes no dump. A null text
// with length 0 flushes too.
TEST_F(debug_log, dump_text_at_level_1_writes_nothing_but_flushes_stdio) {
  log_capture capture(1);
  stdout_capture out(dir_.file("stdout.txt"));
  fputs("pending", stdout);  // held in stdio's buffer: stdout is a file now
  vorl_debug_dump_text("text", 4);
  std::string before_restore = temp_dir::read(dir_.file("stdout.txt"));
  fputs("+", stdout);
  vorl_debug_dump_text(nullptr, 0);
  std::string after_empty = temp_dir::read(dir_.file("stdout.txt"));
  out.restore();
  EXPECT_EQ(before_restore, "pending");
  EXPECT_EQ(after_empty, "pending+");
  EXPECT_EQ(capture.text(), "");
}

// Both free helpers accept a pointer to a null pointer and a null pointer.
// fget_extra_list_error_hook is only called; nothing about it is checked.
TEST_F(debug_log, ownership_utilities) {
  EXPECT_EQ(vorl_strdup(nullptr), nullptr);
  char* copy = vorl_strdup("text");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "text");
  vorl_free_and_null(&copy);
  EXPECT_EQ(copy, nullptr);
  vorl_free_and_null(&copy);     // pointer to NULL
  vorl_free_and_null(nullptr);   // NULL pointer

  void* block = malloc(16);
  vorl_free_and_null_void(&block);
  EXPECT_EQ(block, nullptr);
  vorl_free_and_null_void(&block);
  vorl_free_and_null_void(nullptr);
  fget_extra_list_error_hook();
}

// Each line must be 3000 copies of its first character. Any interleaving of the two threads'
// messages breaks a line or the count of 400.
TEST_F(debug_log, messages_of_two_threads_are_never_mixed) {
  log_capture capture;
  constexpr int lines = 200;
  auto writer = [](char c) {
    std::string text(3000, c);
    for (int i = 0; i < lines; ++i) vorl_log(text.c_str(), 0x2, 1);
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  std::string all = capture.text();
  int count = 0;
  for (size_t pos = 0; pos < all.size(); ++count) {
    size_t end = all.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = all.substr(pos, end - pos);
    ASSERT_EQ(line, std::string(3000, line[0]));
    pos = end + 1;
  }
  EXPECT_EQ(count, 2 * lines);
}

// The witness program, whose path comes from QV_LOG_EXIT_WITNESS, gets the log path as its only
// argument. Its at-exit handler must find the log still open and write into the same file.
TEST_F(debug_log, log_stays_usable_while_the_process_exits) {
  std::string path = dir_.file("exit.txt");
  std::string program = QV_LOG_EXIT_WITNESS;
  char* argv[] = {program.data(), path.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(temp_dir::read(path), "logged before exit\nlogged while exiting, log still open\n");
}

}  // namespace
