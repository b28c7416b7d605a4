// '#'-tagged record lists and keyword lists: exact bytes written, tables of
// files read, and a list written to a real file and read back.
#include "support/record_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log.h"
#include "support/unique_file.h"
#include "tests/common/log_capture.h"
#include "tests/support/category_bits.h"
#include "tests/common/temp_dir.h"
#include "tests/support/memory_stream.h"

namespace {

// A record as plain values, for building lists and comparing them.
struct record {
  // Exactly four numbers, one for each number an E line can carry: the constructor reads indexes 0
  // to 3 and records() always builds four, so a case with any other count cannot compare equal.
  std::vector<int> numbers;
  // Texts of the S, L and A lines; null means the line is absent, and a null text never matches an
  // empty one.
  const char* s;
  const char* l;
  const char* a;
};

// Compares texts by content rather than by pointer, so records read from a stream can be checked
// against string literals.
bool operator==(const record& x, const record& y) {
  auto same = [](const char* p, const char* q) {
    return (!p && !q) || (p && q && std::string(p) == q);
  };
  return x.numbers == y.numbers && same(x.s, y.s) && same(x.l, y.l) && same(x.a, y.a);
}

// Gives gtest a readable form of a record when an expectation fails, with NULL for absent texts.
std::ostream& operator<<(std::ostream& os, const record& r) {
  os << "{";
  for (int n : r.numbers) os << n << " ";
  return os << "s=" << (r.s ? r.s : "NULL") << " l=" << (r.l ? r.l : "NULL")
            << " a=" << (r.a ? r.a : "NULL") << "}";
}

// Owns a list for one test and gives every record back at the end.
class record_list {
 public:
  record_list() = default;
  // Builds the list through the library's own allocator and string copy, so free_extra_list in the
  // destructor can release every record and text.
  explicit record_list(const std::vector<record>& records) {
    for (const record& r : records) {
      extra_desc* d = new_extra_desc();
      for (int i = 0; i < 4; ++i) d->numbers[i] = r.numbers[i];
      d->s = vorl_strdup(r.s);
      d->l = vorl_strdup(r.l);
      d->a = vorl_strdup(r.a);
      // Appending keeps the order of the vector, which the expected output of each write case
      // depends on.
      append_extra_desc(&head, d);
    }
  }
  // Also frees whatever a library call left in head, including records that fget_extra_list or
  // copy_extra_list put there.
  ~record_list() { free_extra_list(&head); }
  // Two owners of one head would free the same records twice.
  record_list(const record_list&) = delete;
  record_list& operator=(const record_list&) = delete;

  // The returned texts point into the list's own records, so the snapshot is only valid while this
  // list lives.
  std::vector<record> records() const {
    std::vector<record> out;
    for (const extra_desc* d = head; d; d = d->next) {
      out.push_back({std::vector<int>(d->numbers, d->numbers + 4), d->s, d->l, d->a});
    }
    return out;
  }

  // Public so tests can hand &head to library functions that replace the whole list.
  extra_desc* head = nullptr;
};

struct write_case {
  const char* name;
  std::vector<record> records;
  std::string expected;
};

TEST(fprint_extra_list, lines_per_record) {
  // Numbers are written up to the last nonzero one, all zeros with no texts become "#E 0", and all
  // zeros with a text leave the E line out. Lines come in the order E, A, S, L, and an L text ends
  // with ';'. In "two records" the second record has no E line, so its S line follows the first
  // record's E line as if both were one record.
  const write_case cases[] = {
      {"numbers with a zero in the middle, and s", {{{5, 0, 7, 0}, "name", nullptr, nullptr}},
       "#E 5 0 7\n#S name\n#end\n"},
      {"all zero without texts", {{{0, 0, 0, 0}, nullptr, nullptr, nullptr}}, "#E 0\n#end\n"},
      {"all zero with only a", {{{0, 0, 0, 0}, nullptr, nullptr, "x"}}, "#A x\n#end\n"},
      {"every line", {{{1, 2, 3, 4}, "s text", "long\ntext", "a text"}},
       "#E 1 2 3 4\n#A a text\n#S s text\n#L long\ntext;\n#end\n"},
      {"only the last number", {{{0, 0, 0, -9}, nullptr, "l", nullptr}}, "#E 0 0 0 -9\n#L l;\n#end\n"},
      {"second number only", {{{0, 3, 0, 0}, "s", nullptr, nullptr}}, "#E 0 3\n#S s\n#end\n"},
      {"two records", {{{1, 0, 0, 0}, nullptr, nullptr, nullptr}, {{0, 0, 0, 0}, "w", nullptr, nullptr}},
       "#E 1\n#S w\n#end\n"},
      {"empty list", {}, "#end\n"},
  };
  for (const write_case& c : cases) {
    SCOPED_TRACE(c.name);
    record_list list(c.records);
    memory_output out;
    // Every case expects 5, from the empty list to two records, so the return value counts neither
    // records nor bytes.
    EXPECT_EQ(fprint_extra_list(out.get(), list.head), 5);
    EXPECT_EQ(out.text(), c.expected);
  }
}

struct read_case {
  const char* name;
  std::string input;
  int count;
  std::vector<record> records;
  std::string rest;
  std::string log;
};

TEST(fget_extra_list, records_read) {
  const std::vector<int> zero = {0, 0, 0, 0};
  // A record ends when a tag comes that is not later than the previous tag in the order E, A, S,
  // L; for example, S after L starts a second record. An L text runs to ';' across line ends, and
  // S text keeps trailing spaces. On an invalid tag, reading stops just after the tag letter and
  // one more byte, keeps the records already read, and logs the tag.
  const read_case cases[] = {
      {"a line of a kind not later than the last starts a record",
       "#E 1\n#A x\n#S y\n#L z;\n#S w\n#end\nafter", 2,
       {{{1, 0, 0, 0}, "y", "z", "x"}, {zero, "w", nullptr, nullptr}}, "after", ""},
      {"numbers then an A line make one record", "#E 1 2\n#A x\n#end\n", 1,
       {{{1, 2, 0, 0}, nullptr, nullptr, "x"}}, "", ""},
      {"numbers beyond the fourth are ignored", "#E 1 2 3 4 5 6\n#end\n", 1, {{{1, 2, 3, 4}, nullptr,
       nullptr, nullptr}}, "", ""},
      {"two E lines make two records", "#E 1\n#E 2\n#end", 2,
       {{{1, 0, 0, 0}, nullptr, nullptr, nullptr}, {{2, 0, 0, 0}, nullptr, nullptr, nullptr}}, "", ""},
      {"a long text spans lines", "#L one\ntwo;\n#A next\n#end\n", 2,
       {{zero, nullptr, "one\ntwo", nullptr}, {zero, nullptr, nullptr, "next"}}, "", ""},
      {"bytes before '#' are skipped", "junk #S a b  \nmore junk#end\n", 1,
       {{zero, "a b  ", nullptr, nullptr}}, "", ""},
      {"#END ends the list", "#S x\n#END\n#S y\n", 1, {{zero, "x", nullptr, nullptr}}, "#S y\n", ""},
      {"#End ends the list", "#S x\n#End\n#S y\n", 1, {{zero, "x", nullptr, nullptr}}, "#S y\n", ""},
      {"end of stream without #end", "#S x\n", 1, {{zero, "x", nullptr, nullptr}}, "", ""},
      {"only the tag's first letter counts", "#Sxyz v\n#end\n", 1, {{zero, "v", nullptr, nullptr}},
       "", ""},
      {"lowercase tag is invalid", "#E 1\n#s x\n#E 2\n#end\n", 1,
       {{{1, 0, 0, 0}, nullptr, nullptr, nullptr}}, "x\n#E 2\n#end\n",
       "Error in fget_extra_list(), invalid tag 's' found.\n"},
      {"unknown tag keeps the records before it", "#A x\n#Q junk\n#S y\n", 1,
       {{zero, nullptr, nullptr, "x"}}, "junk\n#S y\n",
       "Error in fget_extra_list(), invalid tag 'Q' found.\n"},
      {"empty tag is invalid", "# E\n", 0, {}, "E\n",
       "Error in fget_extra_list(), invalid tag '' found.\n"},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture log;
    memory_input input(c.input);
    record_list list;
    // The count is the number of records now in the list; it is 0 when the first tag is invalid.
    EXPECT_EQ(fget_extra_list(input.get(), &list.head), c.count);
    EXPECT_EQ(list.records(), c.records);
    EXPECT_EQ(input.rest(), c.rest);
    // Valid input logs nothing; each invalid tag gives exactly one error line.
    EXPECT_EQ(log.text(), c.log);
  }
}

// The same invalid-tag error as in records_read, checked for the category bits it is logged under
// rather than for its text alone.
TEST(fget_extra_list, invalid_tag_message_carries_the_run_time_bit) {
  expect_category_bits({"invalid tag",
                        [] {
                          memory_input input("#S x\n#Q\n");
                          record_list list;
                          fget_extra_list(input.get(), &list.head);
                        },
                        {{0x2, "Error in fget_extra_list(), invalid tag 'Q' found."}}});
}

// Old records are dropped rather than appended to; the new record gets zero numbers even though
// the old one had nines.
TEST(fget_extra_list, empties_the_list_first) {
  record_list list({{{9, 9, 9, 9}, "old", "old", "old"}});
  memory_input input("#S new\n#end\n");
  EXPECT_EQ(fget_extra_list(input.get(), &list.head), 1);
  EXPECT_EQ(list.records(), std::vector<record>({{{0, 0, 0, 0}, "new", nullptr, nullptr}}));
}

// 20000 bytes in, 16383 kept in the record; the overflow warning echoes only 10239 of them.
TEST(fget_extra_list, text_kept_to_16383_bytes) {
  log_capture log;
  const std::string long_text(20000, 'q');
  memory_input input("#S " + long_text + "\n#end\n");
  record_list list;
  EXPECT_EQ(fget_extra_list(input.get(), &list.head), 1);
  ASSERT_NE(list.head, nullptr);
  EXPECT_EQ(std::string(list.head->s), std::string(16383, 'q'));
  // The log cuts the echoed text at its own limit, line end included.
  EXPECT_EQ(log.text(), "Warning in fget_line(), string overflow.  String was:\n" +
                            std::string(10239, 'q'));
}

// Values at both ends of the int range, and an empty L text that must come back as "" and not
// null.
TEST(record_file, list_written_to_a_file_and_read_back) {
  const std::vector<record> records = {
      {{1, -2, 3, 2147483647}, "server.pem", "line one\nline two", "key.pem"},
      {{0, 0, 0, 0}, "only s", nullptr, nullptr},
      {{-2147483647 - 1, 0, 0, 0}, nullptr, "", nullptr},
      {{0, 0, 0, 0}, nullptr, nullptr, "only a"},
      // Last: an E line alone would take the texts of a following record
      // whose first line is A, S or L.
      {{0, 0, 0, 0}, nullptr, nullptr, nullptr},
  };
  temp_dir dir;
  const std::string path = dir.file("records.txt");
  {
    record_list list(records);
    // The 'e' in the mode is the glibc flag for close-on-exec.
    vorl_unique_file out(fopen(path.c_str(), "we"));
    ASSERT_TRUE(out.valid());
    EXPECT_GT(fprint_extra_list(out.get(), list.head), 0);
    // Writer and list both end with this scope, so the file is complete before it is opened for
    // reading.
    EXPECT_EQ(out.reset(), 0);
  }
  vorl_unique_file in(fopen(path.c_str(), "re"));
  ASSERT_TRUE(in.valid());
  record_list read;
  // Five records back, proving the all-zero last record still produced its own line.
  EXPECT_EQ(fget_extra_list(in.get(), &read.head), 5);
  EXPECT_EQ(read.records(), records);
}

// The destination's old record is replaced, not kept in front of the copies.
TEST(copy_extra_list, copies_values_and_order) {
  record_list src({{{1, 2, 3, 4}, "s", nullptr, "a"}, {{5, 0, 0, 0}, nullptr, "l", nullptr}});
  record_list dest({{{7, 7, 7, 7}, "old", nullptr, nullptr}});
  extra_desc* first = copy_extra_list(&dest.head, src.head);
  EXPECT_EQ(first, dest.head);
  EXPECT_EQ(dest.records(), src.records());
  // New records with their own texts.
  EXPECT_NE(dest.head, src.head);
  // Distinct text pointers show the texts were duplicated as well, not shared with the source.
  EXPECT_NE(dest.head->s, src.head->s);
  // Copying an empty source empties the destination and returns null.
  EXPECT_EQ(copy_extra_list(&dest.head, nullptr), nullptr);
  EXPECT_EQ(dest.head, nullptr);
}

TEST(append_extra_desc, hangs_the_record_after_the_last) {
  record_list list;
  extra_desc* first = new_extra_desc();
  extra_desc* second = new_extra_desc();
  // On an empty list the record becomes the head.
  append_extra_desc(&list.head, first);
  EXPECT_EQ(list.head, first);
  // Later records go after the current last one, and the appended record keeps a null next.
  append_extra_desc(&list.head, second);
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(second->next, nullptr);
  append_extra_desc(nullptr, new_extra_desc());  // does nothing; the record is leaked to the pool
}

TEST(new_extra_desc, records_come_back_zeroed_and_the_pool_refills) {
  // More records than one 65536-byte block holds.
  std::vector<extra_desc*> taken;
  // Each record is written to after checking it starts zeroed, so the check made on reuse shows
  // the clearing happens when a record is handed out again.
  for (int i = 0; i < 3000; ++i) {
    extra_desc* d = new_extra_desc();
    EXPECT_EQ(d->numbers[0] | d->numbers[1] | d->numbers[2] | d->numbers[3], 0);
    EXPECT_EQ(d->s, nullptr);
    EXPECT_EQ(d->l, nullptr);
    EXPECT_EQ(d->a, nullptr);
    EXPECT_EQ(d->next, nullptr);
    d->numbers[0] = i + 1;
    d->s = vorl_strdup("text");
    taken.push_back(d);
  }
  // All 3000 records go back to the pool before one is taken again.
  for (extra_desc* d : taken) free_extra_desc(d);
  // The last one given back is the first one taken again, cleared.
  extra_desc* again = new_extra_desc();
  // The last record freed is the first one handed out again.
  EXPECT_EQ(again, taken.back());
  EXPECT_EQ(again->numbers[0], 0);
  EXPECT_EQ(again->s, nullptr);
  free_extra_desc(again);
}

TEST(fget_keyword_list, keys_and_tilde_ended_values) {
  // All three end lines stop the list; words after "#End" on the same line are skipped, and
  // reading resumes at the next line.
  const char* ends[] = {"#END", "#end", "#End more words"};
  for (const char* end : ends) {
    SCOPED_TRACE(end);
    // A key is the rest of its '#' line. A '~' directly before a line end closes the value, so
    // "b~" gives "b", but "~~" before a line end and "~R" stay in the text, together with the line
    // ends before the closing '~'.
    memory_input input(std::string("#alpha\nvalue one\nline ~Rtwo~~\n~\n#beta key\nb~\n") + end +
                       "\n#gamma\nx~\n");
    record_list list;
    fget_keyword_list(input.get(), &list.head);
    const std::vector<record> expected = {
        {{0, 0, 0, 0}, "alpha", "value one\nline ~Rtwo~~\n", nullptr},
        {{0, 0, 0, 0}, "beta key", "b", nullptr},
    };
    EXPECT_EQ(list.records(), expected);
    EXPECT_EQ(input.rest(), "#gamma\nx~\n");
  }
}

TEST(fget_keyword_list, end_of_stream_ends_the_list_and_old_records_go) {
  record_list list({{{1, 1, 1, 1}, "old", nullptr, nullptr}});
  memory_input input("#k\nv");
  fget_keyword_list(input.get(), &list.head);
  // The stream ending closes the value without a '~', and the old record is gone.
  EXPECT_EQ(list.records(), std::vector<record>({{{0, 0, 0, 0}, "k", "v", nullptr}}));
}

}  // namespace
