// The XML writer's exact bytes, its misuse messages, the pieces it hands to
// put_string, and a document written and read back.
#include "support/xml_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log.h"
#include "support/xml_reader.h"
#include "tests/common/log_capture.h"
#include "tests/support/category_bits.h"
#include "tests/support/memory_stream.h"

namespace {

// Records each piece and answers with a chosen result.
class recording_writer : public vorl_xml_writer {
 public:
  int put_string(const char* text) override {
    pieces.push_back(text);
    return result;
  }
  std::vector<std::string> pieces;
  int result = 7;
};

// The indent flag decides layout: "a" (1) puts a line feed after its opening tag and indents its
// children two spaces per level, while "b" (0) keeps its text on the same line. end_tag returns 2,
// the length of its last piece ">\n".
TEST(vorl_xml_writer, nested_tags_attributes_and_escaped_text) {
  log_capture log;
  memory_output out;
  // The writer's output lands in the memory stream, and out.text() returns everything written so
  // far.
  vorl_xml_file_writer writer(out.get());
  writer.write_tag("a", 1, nullptr);
  writer.write_tag("b", 0, "x='1'");
  writer.write_string("1<2 & 3");
  EXPECT_EQ(writer.end_tag("b", 0), 2);
  EXPECT_EQ(writer.end_tag("a", 1), 2);
  EXPECT_EQ(out.text(), "<a>\n  <b x='1'>1&lt;2 &amp; 3</b>\n</a>\n");
  // Each write_tag pushes a stack entry and each end_tag pops one, so two opens and two closes
  // bring depth back to 0 and empty the stack.
  EXPECT_EQ(writer.depth, 0);
  EXPECT_EQ(writer.tag_stack, nullptr);
  EXPECT_EQ(log.text(), "");
}

TEST(vorl_xml_writer, header_indent_empty_tag_and_newline) {
  log_capture log;
  memory_output out;
  vorl_xml_file_writer writer(out.get());
  // The header is written as one piece, so the result is that piece's 44 bytes, line feed
  // included.
  EXPECT_EQ(writer.write_header(), 44);
  writer.write_tag("root", 1, nullptr);
  writer.write_tag("list", 1, nullptr);
  // Attribute text is written as given, so "a&b" stays unescaped. The result 4 is the length of
  // the last piece " />\n".
  EXPECT_EQ(writer.write_empty_tag("item", "k=\"a&b\""), 4);
  // At depth 2 write_indent writes four spaces and no line feed, so write_newline ends that line,
  // giving a line that holds only blanks.
  writer.write_indent();
  EXPECT_EQ(writer.write_newline(), 1);
  writer.end_tag("list", 1);
  writer.end_tag("root", 1);
  EXPECT_EQ(out.text(),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
            "<root>\n"
            "  <list>\n"
            "    <item k=\"a&b\" />\n"
            "    \n"
            "  </list>\n"
            "</root>\n");
  EXPECT_EQ(log.text(), "");
}

TEST(vorl_xml_writer, escapes_markup_but_not_quotes_and_passes_other_bytes) {
  memory_output out;
  vorl_xml_file_writer writer(out.get());
  // Only <, & and > are escaped; quotes, tab, line feed and byte 0xe9 pass through as they are.
  writer.write_string("<\"'&>\t\n\xe9");
  EXPECT_EQ(out.text(), "&lt;\"'&amp;&gt;\t\n\xe9");
}

TEST(vorl_xml_writer, end_tag_with_nothing_open_writes_the_bogus_name) {
  log_capture log;
  memory_output out;
  vorl_xml_file_writer writer(out.get());
  // With nothing open, end_tag still writes a closing tag under a placeholder name and still
  // lowers depth.
  writer.end_tag("x", 1);
  EXPECT_EQ(writer.depth, -1);
  // Later tags are indented one level less.
  writer.write_tag("c", 0, nullptr);
  writer.write_tag("d", 0, nullptr);
  // At depth -1 no indentation is written, and both tags use flag 0, so neither gets a line feed.
  EXPECT_EQ(out.text(), "</_BOGUS_ENDING_TAG_>\n<c><d>");
  // Each logged message is followed by a blank line: its text ends in a line feed and another line
  // feed follows it.
  EXPECT_EQ(log.text(), "Error in vorl_xml_writer::end_tag(), tag stack empty.\n\n");
}

TEST(vorl_xml_writer, end_tag_closes_the_open_tag_not_the_one_asked_for) {
  log_capture log;
  memory_output out;
  vorl_xml_file_writer writer(out.get());
  writer.write_tag("y", 0, nullptr);
  // end_tag pops the stack and writes the stacked name "y", whatever name it was asked for, and
  // only warns about the difference.
  writer.end_tag("x", 0);
  EXPECT_EQ(out.text(), "<y></y>\n");
  EXPECT_EQ(log.text(), "Warning in vorl_xml_writer::end_tag(), tried to close wrong tag.\n\n");
  // A NULL expected name is no mismatch.
  log.clear();
  writer.write_tag("z", 0, nullptr);
  writer.end_tag(nullptr, 0);
  EXPECT_EQ(log.text(), "");
}

TEST(vorl_xml_writer, null_arguments) {
  log_capture log;
  memory_output out;
  vorl_xml_file_writer writer(out.get());
  // A NULL tag is rejected before anything is written or pushed.
  writer.write_tag(nullptr, 1, "a='1'");
  EXPECT_EQ(writer.depth, 0);
  EXPECT_EQ(writer.tag_stack, nullptr);
  writer.write_string(nullptr);
  // The NULL name goes through write_string, which logs the second write_string message and writes
  // nothing. The NULL attributes are skipped silently, so only "< />\n" comes out.
  writer.write_empty_tag(nullptr, nullptr);
  EXPECT_EQ(out.text(), "< />\n");
  EXPECT_EQ(log.text(),
            "Error in vorl_xml_writer::write_tag(), NULL tag.\n\n"
            "Error in vorl_xml_writer::write_string(), NULL data.\n\n"
            "Error in vorl_xml_writer::write_string(), NULL data.\n\n");
}

// The tag name, the attribute text and the line end each go out as separate pieces. Text is split
// around every escaped character: "x", "&lt;", "y".
TEST(vorl_xml_writer, every_piece_goes_through_put_string_alone) {
  recording_writer writer;
  writer.write_tag("a", 0, "k='v'");
  writer.write_string("x<y");
  // end_tag returns the last put_string result unchanged, here the recording writer's 7.
  EXPECT_EQ(writer.end_tag("a", 1), 7);
  const std::vector<std::string> expected = {"<", "a", " ", "k='v'", ">", "x", "&lt;",
                                             "y", "</", "a", ">\n"};
  EXPECT_EQ(writer.pieces, expected);
  // The results of put_string are passed on, not looked at.
  writer.result = -1;
  EXPECT_EQ(writer.write_header(), -1);
  EXPECT_EQ(writer.write_newline(), -1);
  // With NULL attributes, the last piece still decides the result.
  EXPECT_EQ(writer.write_empty_tag("e", nullptr), -1);
}

// Each case gives its label, the byte count passed to write_cdata, and the exact output expected.
struct cdata_case {
  const char* name;
  int length;
  std::string expected;
};

// Each byte is written as two lowercase hex digits, 32 bytes (64 characters) to a line. For
// example, 33 bytes give one full line, then "20" for byte 32 on a second line. A zero or negative
// length writes only the opening and closing markers.
TEST(vorl_xml_writer, write_cdata_lines_of_32_bytes) {
  const std::string line32 = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  const cdata_case cases[] = {
      {"nothing", 0, "<![CDATA[\n]]>\n"},
      {"negative length", -3, "<![CDATA[\n]]>\n"},
      {"one byte", 1, "<![CDATA[\n00\n]]>\n"},
      {"exactly one line", 32, "<![CDATA[\n" + line32 + "\n]]>\n"},
      {"33 bytes", 33, "<![CDATA[\n" + line32 + "\n20\n]]>\n"},
  };
  unsigned char data[40];
  // Each byte holds its own index, so its hex form shows its position: byte 32 prints as "20".
  for (int i = 0; i < 40; ++i) data[i] = static_cast<unsigned char>(i);
  for (const cdata_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_output out;
    vorl_xml_file_writer writer(out.get());
    // Depth is forced to 2, yet the expected output has no leading blanks.
    writer.depth = 2;  // no indentation in a section
    writer.write_cdata(data, c.length);
    EXPECT_EQ(out.text(), c.expected);
  }
  memory_output out;
  vorl_xml_file_writer writer(out.get());
  // 0xff must print as "ff": two digits per byte, with no sign extension.
  const unsigned char high[] = {0xff, 0xa5};
  writer.write_cdata(high, 2);
  EXPECT_EQ(out.text(), "<![CDATA[\nffa5\n]]>\n");
}

TEST(vorl_xml_writer, null_stream) {
  log_capture log;
  // The constructor logs the NULL stream but still builds a writer, and put_string on it then
  // reports failure with a negative value.
  vorl_xml_file_writer writer(nullptr);
  EXPECT_EQ(log.text(), "Error in vorl_xml_file_writer::vorl_xml_file_writer(), NULL file handle.\n\n");
  EXPECT_LT(writer.put_string("x"), 0);
}

TEST(vorl_xml_writer, destruction_leaves_the_stream_open) {
  memory_output out;
  {
    vorl_xml_file_writer writer(out.get());
    writer.write_tag("a", 1, nullptr);
    writer.write_tag("b", 1, nullptr);
    // Two entries still open: the destructor deletes them (the leak check sees it).
  }
  // The stream still takes writes after the writer is gone, so the destructor did not close it.
  fputs("after", out.get());
  // The destructor writes no closing tags: output stops after "<b>\n".
  EXPECT_EQ(out.text(), "<a>\n  <b>\nafter");
}

// Each message carries its one category bit: masking that bit alone drops
// it, masking every other bit keeps it.
TEST(vorl_xml_writer, message_categories) {
  // Each case names the message, gives its category bit, and gives a function that provokes that
  // message once.
  struct category_case {
    const char* name;
    int bit;
    void (*provoke)(vorl_xml_writer&);
  };
  const category_case cases[] = {
      {"misuse", 0x4, [](vorl_xml_writer& w) { w.end_tag(nullptr, 0); }},
      {"content", 0x40,
       [](vorl_xml_writer& w) {
         w.write_tag("a", 0, nullptr);
         w.end_tag("b", 0);
       }},
  };
  for (const category_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture log;
    // The same writer is provoked twice. Both provocations leave its stack empty again, so the
    // second run meets the same state as the first.
    recording_writer writer;
    vorl_log_set_mask(c.bit);
    c.provoke(writer);
    EXPECT_EQ(log.text(), "");
    vorl_log_set_mask(~c.bit);
    c.provoke(writer);
    EXPECT_NE(log.text(), "");
  }
  log_capture log;
  // The constructor's NULL-stream message is the one in category 0x1.
  vorl_log_set_mask(0x1);
  vorl_xml_file_writer dropped(nullptr);
  EXPECT_EQ(log.text(), "");
  vorl_log_set_mask(~0x1);
  vorl_xml_file_writer kept(nullptr);
  EXPECT_NE(log.text(), "");
}

// Every message of the writer with its text (which ends in a line feed of its
// own) and its one category bit.
TEST(vorl_xml_writer, every_message_carries_its_category_bit) {
  // Each case pairs a label and code that provokes messages with the list of (bit, text) messages
  // expected; expect_category_bits runs and checks each case.
  const message_bits_case cases[] = {
      {"NULL text", [] { recording_writer().write_string(nullptr); },
       {{0x4, "Error in vorl_xml_writer::write_string(), NULL data.\n"}}},
      {"NULL tag", [] { recording_writer().write_tag(nullptr, 1, nullptr); },
       {{0x4, "Error in vorl_xml_writer::write_tag(), NULL tag.\n"}}},
      {"nothing open", [] { recording_writer().end_tag("x", 1); },
       {{0x4, "Error in vorl_xml_writer::end_tag(), tag stack empty.\n"}}},
      {"wrong tag closed",
       [] {
         recording_writer writer;
         writer.write_tag("a", 0, nullptr);
         writer.end_tag("b", 0);
       },
       {{0x40, "Warning in vorl_xml_writer::end_tag(), tried to close wrong tag.\n"}}},
      {"writer without a stream", [] { vorl_xml_file_writer writer(nullptr); },
       {{0x1, "Error in vorl_xml_file_writer::vorl_xml_file_writer(), NULL file handle.\n"}}},
  };
  for (const message_bits_case& c : cases) expect_category_bits(c);
}

// What the writer writes, the reader reads back: a settings-like document.
TEST(vorl_xml_round_trip, written_document_reads_back) {
  log_capture log;
  memory_output out;
  {
    vorl_xml_file_writer writer(out.get());
    writer.write_header();
    writer.write_tag("launcher_config", 1, nullptr);
    writer.write_tag("beta", 0, nullptr);
    writer.write_string("1");
    writer.end_tag("beta", 0);
    writer.write_tag("name", 0, "lang='en'");
    // The reader must turn &amp;, &lt; and &gt; back into the original text.
    writer.write_string("Tom & <Jerry>");
    writer.end_tag("name", 0);
    writer.write_tag("window", 1, nullptr);
    writer.write_tag("width", 0, nullptr);
    writer.write_string("-480");
    writer.end_tag("width", 0);
    writer.end_tag("window", 1);
    writer.end_tag("launcher_config", 1);
  }
  memory_input input(out.text());
  char line[256];
  // The header line is read with fgets before the reader is built, and its line feed is stripped
  // before check_xml_header_string sees it.
  ASSERT_NE(fgets(line, sizeof line, input.get()), nullptr);
  line[strcspn(line, "\n")] = '\0';
  vorl_xml_file_reader reader(input.get());
  EXPECT_EQ(reader.check_xml_header_string(line), 1);
  char tag[64];
  char text[64];
  int number = 0;
  ASSERT_EQ(reader.read_tag(tag, sizeof tag), 1);
  EXPECT_STREQ(tag, "launcher_config");
  ASSERT_EQ(reader.read_tag(tag, sizeof tag), 1);
  EXPECT_STREQ(tag, "beta");
  // read_data(int*) parses the element's text as a number and also consumes the closing tag, so
  // the next read_tag meets the following opening tag.
  EXPECT_EQ(reader.read_data(&number), 1);
  EXPECT_EQ(number, 1);
  ASSERT_EQ(reader.read_tag(tag, sizeof tag), 1);
  // read_tag hands back the whole tag contents, attribute included, and that full text is what
  // gets stacked.
  EXPECT_STREQ(tag, "name lang='en'");
  EXPECT_EQ(reader.read_data(text, sizeof text), 1);
  EXPECT_STREQ(text, "Tom & <Jerry>");
  ASSERT_EQ(reader.read_tag(tag, sizeof tag), 1);
  EXPECT_STREQ(tag, "window");
  ASSERT_EQ(reader.read_tag(tag, sizeof tag), 1);
  EXPECT_EQ(reader.read_data(&number), 1);
  EXPECT_EQ(number, -480);
  // read_tag returns 0 for a closing tag and again at end of input.
  EXPECT_EQ(reader.read_tag(tag, sizeof tag), 0);  // </window>
  EXPECT_EQ(reader.read_tag(tag, sizeof tag), 0);  // </launcher_config>
  EXPECT_EQ(reader.tag_stack, nullptr);
  EXPECT_EQ(reader.read_tag(tag, sizeof tag), 0);  // end of input
  // The name's closing tag differs from its stacked text with the attribute.
  EXPECT_EQ(log.text(),
            "Warning in vorl_xml_reader::pop_stack_entry() - popped tag 'name' did not match "
            "expected tag 'name lang='en''.\n");
}

}  // namespace
