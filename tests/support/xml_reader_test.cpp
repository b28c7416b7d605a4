// The XML reader over tables of documents: each case reads a document with a
// script of operations and checks every result, the exact log, the open-tag
// stack afterwards and the input left unread.
#include "support/xml_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/log.h"
#include "support/xml_writer.h"
#include "tests/common/log_capture.h"
#include "tests/support/category_bits.h"
#include "tests/support/memory_stream.h"

namespace {

// This prefix opens every warning the reader logs; errors begin 'Error in' instead.
const std::string W = "Warning in vorl_xml_reader::";

// tag_stack is walked from its head, so names come top first, as read_case::stack lists them.
std::vector<std::string> stack_names(const vorl_xml_reader& reader) {
  std::vector<std::string> names;
  for (const vorl_xml_stack_entry* e = reader.tag_stack; e; e = e->next) names.push_back(e->name);
  return names;
}

// Runs one operation per script letter and describes each outcome:
// T read_tag, D read_data (text), N read_data (number), S skip_data.
std::vector<std::string> run_script(vorl_xml_reader& reader, const char* script, int text_size) {
  std::vector<std::string> results;
  for (const char* op = script; *op; ++op) {
    switch (*op) {
      case 'T': {
        char tag[2000];
        int r = reader.read_tag(tag, sizeof tag);
        results.push_back(r ? "T1:" + std::string(tag) : "T0");
        break;
      }
      case 'D': {
        std::vector<char> text(text_size);
        int r = reader.read_data(text.data(), text_size);
        // Only a successful read is taken as a terminated string; a refusal records D0 without
        // looking at the buffer.
        results.push_back(r ? "D1:" + std::string(text.data()) : "D0");
        break;
      }
      case 'N': {
        // 77 shows whether a refused number left value alone, as the 'N0:77' results require.
        int value = 77;
        int r = reader.read_data(&value);
        results.push_back((r ? "N1:" : "N0:") + std::to_string(value));
        break;
      }
      case 'S':
        reader.skip_data();
        results.push_back("S");
        break;
    }
  }
  return results;
}

// Runs op on a file reader over document (fresh each call).
std::function<void()> on_reader(std::string document,
                                std::function<void(vorl_xml_reader&)> op) {
  // document and op are captured by value, and each run builds its own stream and reader. So the
  // function can be kept and run repeatedly, each time from the start of the document.
  return [document, op] {
    memory_input input(document);
    vorl_xml_file_reader reader(input.get());
    op(reader);
  };
}

std::function<void()> on_script(std::string document, const char* script) {
  // Results are discarded; callers of this form look only at the log.
  return on_reader(document, [script](vorl_xml_reader& r) { run_script(r, script, 100); });
}

// A table row holds the document, the script of letters, the expected result strings, the exact
// log, the stack top first and the unread input.
struct read_case {
  const char* name;
  std::string document;
  const char* script;
  std::vector<std::string> results;
  std::string log;
  std::vector<std::string> stack;  // top first
  std::string rest;
  // This is the size given to read_data for D, placed last so most rows can leave it out.
  int text_size = 1000;
};

TEST(vorl_xml_reader, documents_read_with_scripts) {
  // 1200 characters is longer than 999, so the stacked name is cut while the 2000-byte tag buffer
  // gets the tag whole.
  const std::string long_tag(1200, 'x');
  // read_tag skips text before a tag and stacks the whole tag text, attributes included. A closing
  // tag pops the top entry whatever its name and makes read_tag return 0. read_data refuses tab,
  // line feed and bytes from 0x80 silently, leaving the closing tag for the next read_tag. A
  // refused number instead logs a warning and has its closing tag read. Comments and empty-element
  // tags are stacked and never closed.
  const read_case cases[] = {
      {"tag with attributes after stray text; its closing name differs from the stacked text",
       "\r\n  stray text <n a='1'>x</n>", "TT", {"T1:n a='1'", "T0"},
       W + "pop_stack_entry() - popped tag 'n' did not match expected tag 'n a='1''.\n", {}, ""},
      {"closing tag with nothing open pops nothing", "</a><b>", "T", {"T0"}, "", {}, "<b>"},
      {"mismatched closing tag still pops the top entry", "<a><b></c>", "TTT",
       {"T1:a", "T1:b", "T0"},
       W + "pop_stack_entry() - popped tag 'c' did not match expected tag 'b'.\n", {"a"}, ""},
      {"children loop ends at the parent's closing tag", "<cfg>\n  <a>1</a>\n  <b>x</b>\n</cfg>\n",
       "TTDTDT", {"T1:cfg", "T1:a", "D1:1", "T1:b", "D1:x", "T0"}, "", {}, "\n"},
      {"entities decoded", "<t>a &amp; b&lt;c&gt;</t>", "TD", {"T1:t", "D1:a & b<c>"}, "", {}, ""},
      {"unknown entity kept with a warning", "<t>A&B</t>", "TD", {"T1:t", "D1:A&B"},
       W + "compact_string(), unknown '&' conversion found?\n", {}, ""},
      {"quot is no entity here", "<t>&quot;&amp</t>", "TD", {"T1:t", "D1:&quot;&amp"},
       W + "compact_string(), unknown '&' conversion found?\n" + W +
           "compact_string(), unknown '&' conversion found?\n",
       {}, ""},
      {"text is stored without trimming", "<t>  two words </t>", "TD", {"T1:t", "D1:  two words "},
       "", {}, ""},
      {"empty text", "<t></t>", "TD", {"T1:t", "D1:"}, "", {}, ""},
      {"tab refused silently; next read_tag pops the element", "<t>a\tb</t><u>", "TDT",
       {"T1:t", "D0", "T0"}, "", {}, "<u>"},
      {"line feed refused likewise", "<t>a\nb</t><u>", "TDT", {"T1:t", "D0", "T0"}, "", {}, "<u>"},
      {"byte from 0x80 refused likewise", "<t>caf\xe9</t><u>", "TDT", {"T1:t", "D0", "T0"}, "", {},
       "<u>"},
      {"refused text inside a parent: read_tag returns 0 at its closing tag, the parent stays open",
       "<cfg><a>x\ty</a><b>ok</b></cfg>", "TTDTTDT",
       {"T1:cfg", "T1:a", "D0", "T0", "T1:b", "D1:ok", "T0"}, "", {}, ""},
      {"text cut to size - 1; bytes beyond are dropped untested", "<t>abcdef\x01\t</t><u>", "TD",
       {"T1:t", "D1:abc"}, "", {}, "<u>", 4},
      {"text of size 1 keeps nothing", "<t>abc</t>", "TD", {"T1:t", "D1:"}, "", {}, "", 1},
      {"number", "<n>-12</n>", "TN", {"T1:n", "N1:-12"}, "", {}, ""},
      {"lone plus sign reads as 0", "<n>+</n>", "TN", {"T1:n", "N1:0"}, "", {}, ""},
      {"number followed by letters", "<n>12abc</n>", "TN", {"T1:n", "N1:12"}, "", {}, ""},
      // A refused number, unlike a refused text, has its closing tag read
      // and its element popped: the next read_tag reads what follows.
      {"leading space is no number; its closing tag is read all the same", "<n> 1</n><m>", "TNT",
       {"T1:n", "N0:77", "T1:m"}, W + "read_data(int) - got non-number' 1'.\n", {"m"}, ""},
      {"bad number inside a parent: the next sibling is read", "<cfg><w>abc</w><h>7</h></cfg>",
       "TTNTNT", {"T1:cfg", "T1:w", "N0:77", "T1:h", "N1:7", "T0"},
       W + "read_data(int) - got non-number'abc'.\n", {}, ""},
      {"bad number's closing tag of another name pops it with a warning", "<n>x</m><k>", "TNT",
       {"T1:n", "N0:77", "T1:k"},
       W + "read_data(int) - got non-number'x'.\n" + W +
           "pop_stack_entry() - popped tag 'm' did not match expected tag 'n'.\n",
       {"k"}, ""},
      {"unprintable number text refused silently", "<n>1\t</n>", "TNT", {"T1:n", "N0:77", "T0"},
       "", {}, ""},
      {"missing closing bracket of a tag", "<t>x</t><abc", "TDT", {"T1:t", "D1:x", "T0"},
       W + "read_block(), file corruption - got EOF before trailing bracket.\n", {}, ""},
      {"text without its closing tag", "<t>abc", "TD", {"T1:t", "D0"},
       W + "read_block(), file corruption - got EOF before trailing bracket.\n", {"t"}, ""},
      {"number without its closing tag", "<t>12", "TN", {"T1:t", "N0:77"},
       W + "read_block(), file corruption - got EOF before trailing bracket.\n", {"t"}, ""},
      {"tag ended by a second open bracket", "<a<b>", "T", {"T1:a"},
       W + "read_block(), got second open bracket?\n", {"a"}, "b>"},
      {"text ended by a closing bracket", "<t>a>b</t>", "TD", {"T1:t", "D1:a"},
       W + "read_block(), got second closing bracket?\n" + W +
           "read_block(), got second open bracket?\n" + W +
           "pop_stack_entry() - got bad closing tag 'b'?\n" + W +
           "pop_stack_entry() - popped tag 'b' did not match expected tag 't'.\n",
       {}, "/t>"},
      {"unprintable tag refused without a message", "<a\tb><c>", "TT", {"T0", "T1:c"}, "", {"c"},
       ""},
      {"comment returned as an opening tag", "<!-- note --><a>", "T", {"T1:!-- note --"}, "",
       {"!-- note --"}, "<a>"},
      {"empty-element tag is an opening tag never closed", "<b/>", "T", {"T1:b/"}, "", {"b/"}, ""},
      {"end of input before any tag", "just text", "T", {"T0"}, "", {}, ""},
      {"over-long tag stacked cut to 999 characters", "<" + long_tag + ">", "T",
       {"T1:" + long_tag}, "", {std::string(999, 'x')}, ""},
      {"skip_data over text, children, a comment and an empty-element tag",
       "<outer>x<a>y</a><!-- note --><b/></b>z</outer><next>", "TS", {"T1:outer", "S"},
       W + "pop_stack_entry() - popped tag 'b' did not match expected tag 'b/'.\n", {}, "<next>"},
      {"skip_data of an inner element keeps the outer one", "<o><i><j>q</j></i><k>", "TTS",
       {"T1:o", "T1:i", "S"}, "", {"o"}, "<k>"},
      {"skip_data with nothing open", "<a>", "S", {"S"},
       "Error in vorl_xml_reader::skip_data() - you must read at least the opening tag before "
       "skipping data.\n",
       {}, "<a>"},
      {"skip_data reaching the end of input", "<a><b>", "TS", {"T1:a", "S"},
       W + "skip_data() - unable to read chunk?\n", {"b", "a"}, ""},
      {"skip_data over an unprintable block", "<a>x<b\tc>", "TS", {"T1:a", "S"},
       W + "skip_data() - unable to read block?\n", {"a"}, ""},
      {"skip_data over a stray closing bracket", "<a>x > y</a>", "TS", {"T1:a", "S"},
       W + "skip_chunk(), got closing bracket?\n", {}, ""},
  };
  // Each case gets its own log capture, stream and reader, and is judged on results, log, stack
  // and unread input together.
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture log;
    memory_input input(c.document);
    vorl_xml_file_reader reader(input.get());
    EXPECT_EQ(run_script(reader, c.script, c.text_size), c.results);
    // The log must match exactly, including several warnings from one malformed read, as 'a>b</t>'
    // gives four.
    EXPECT_EQ(log.text(), c.log);
    EXPECT_EQ(stack_names(reader), c.stack);
    // rest shows how far reading went. A '<' that ends a tag is consumed, so '<a<b>' leaves 'b>'.
    EXPECT_EQ(input.rest(), c.rest);
  }
}

struct header_case {
  const char* name;
  const char* line;
  int result;
  const char* warning;  // after "Warning in vorl_xml_reader::check_xml_header_string(), "
};

// The check reads only the string it is given. '<?xml' comes first in any case, then version and
// encoding, both required. Each needs '=' (blanks allowed around it) and a double-quoted value, in
// either order and repeatable. Any other attribute, or one after a tab, is an unknown tag, and
// text after '?>' is never examined.
TEST(vorl_xml_reader, check_xml_header_string) {
  const header_case cases[] = {
      {"the writer's declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 1, nullptr},
      {"capitals, encoding first, spaces around equals",
       "<?XML encoding = \"any-name\" version  =\"1.0\"?>", 1, nullptr},
      {"line ends after the last quote", "<?xml version=\"1.0\" encoding=\"x\"", 1, nullptr},
      {"attribute given twice", "<?xml version=\"1\" version=\"2\" encoding=\"x\"?>", 1, nullptr},
      {"nothing after ?> is examined", "<?xml version=\"1\" encoding=\"x\"?> junk", 1, nullptr},
      {"single quotes", "<?xml version='1.0' encoding='x'?>", 0,
       "'version' tag found, but no opening version quote."},
      {"only a version", "<?xml version=\"1.0\"?>", 0, "didn't get encoding."},
      {"only an encoding", "<?xml encoding=\"x\"?>", 0, "didn't get version."},
      {"standalone declaration", "<?xml version=\"1.0\" encoding=\"x\" standalone=\"yes\"?>", 0,
       "unknown tag found."},
      {"tab before an attribute", "<?xml version=\"1\"\tencoding=\"x\"", 0, "unknown tag found."},
      {"empty line", "", 0, "missing opening '<?xml' tag."},
      {"blank before <?xml", " <?xml version=\"1.0\" encoding=\"x\"?>", 0,
       "missing opening '<?xml' tag."},
      {"other first word", "<?xm version=\"1.0\"", 0, "missing opening '<?xml' tag."},
      {"nothing after <?xml", "<?xml  ", 0, "didn't get either version or encoding."},
      {"version without equals", "<?xml version \"1.0\"", 0,
       "'version' tag found, but no version."},
      {"longer name starting with version", "<?xml versions=\"1\"", 0,
       "'version' tag found, but no version."},
      {"version not closed", "<?xml version=\"1.0", 0,
       "'version' tag found, but no closing version quote."},
      {"encoding without equals", "<?xml encoding x", 0, "'encoding' tag found, but no encoding."},
      {"encoding unquoted", "<?xml encoding=x", 0,
       "'encoding' tag found, but no opening encoding quote."},
      {"encoding not closed", "<?xml encoding=\"x", 0,
       "'encoding' tag found, but no closing encoding quote."},
      {"NULL line", nullptr, 0, "missing opening '<?xml' tag."},
  };
  // Each line is checked on its own reader over '<a>', so any read from the stream would show in
  // rest.
  for (const header_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture log;
    memory_input input("<a>");
    vorl_xml_file_reader reader(input.get());
    EXPECT_EQ(reader.check_xml_header_string(c.line), c.result);
    std::string expected;
    if (c.warning) {
      // Warnings share one prefix, so the table keeps only their tails.
      expected = W + "check_xml_header_string(), " + c.warning + "\n";
    }
    EXPECT_EQ(log.text(), expected);
    // The check neither opens entries nor reads the stream, which still holds '<a>'.
    EXPECT_EQ(reader.tag_stack, nullptr);
    EXPECT_EQ(input.rest(), "<a>");
    // Each warning is also checked to carry the header bit 0x80 alone, on a reader over empty
    // input.
    if (c.warning) {
      const char* line = c.line;
      expect_category_bits({c.name,
                            on_reader("", [line](vorl_xml_reader& r) {
                              r.check_xml_header_string(line);
                            }),
                            {{0x80, W + "check_xml_header_string(), " + c.warning}}});
    }
  }
}

// Each null destination or too-small size is refused before anything is read, with an error
// message in call order; sizes 0 and -1 both count as too small.
TEST(vorl_xml_reader, misuse_is_refused_with_its_message) {
  log_capture log;
  memory_input input("<a>text</a>");
  vorl_xml_file_reader reader(input.get());
  char buf[8];
  int value = 5;
  unsigned char bytes[8];
  EXPECT_EQ(reader.read_tag(nullptr, 8), 0);
  EXPECT_EQ(reader.read_tag(buf, 0), 0);
  EXPECT_EQ(reader.read_data(nullptr, 8), 0);
  EXPECT_EQ(reader.read_data(buf, -1), 0);
  EXPECT_EQ(reader.read_data(static_cast<int*>(nullptr)), 0);
  EXPECT_EQ(reader.read_cdata(nullptr, 8), 0);
  EXPECT_EQ(reader.read_cdata(bytes, 0), 0);
  EXPECT_EQ(reader.read_block(nullptr, 8, 1), 0);
  EXPECT_EQ(reader.read_block(buf, 0, 1), 0);
  // The refused number call must not write value.
  EXPECT_EQ(value, 5);
  const std::string E = "Error in vorl_xml_reader::";
  EXPECT_EQ(log.text(), E + "read_tag(), NULL dest?\n" + E + "read_tag(), dest is too small?\n" +
                            E + "read_data(char[]), NULL dest?\n" + E +
                            "read_data(char[]), dest is too small?\n" + E +
                            "read_data(int), NULL dest?\n" + E + "read_cdata(), NULL dest?\n" + E +
                            "read_cdata(), dest is too small?\n" + E +
                            "read_block(), NULL dest?\n" + E + "read_block(), dest is too small?\n");
  // Nothing was read.
  EXPECT_EQ(input.rest(), "<a>text</a>");
}

// Without a stream the constructor logs an error, yet the reader stays usable: get_char answers -1
// and read_tag answers 0.
TEST(vorl_xml_reader, null_stream_reads_as_empty_input) {
  log_capture log;
  vorl_xml_file_reader reader(nullptr);
  EXPECT_EQ(log.text(), "Error in vorl_xml_file_reader::vorl_xml_file_reader(), NULL file handle.\n");
  EXPECT_EQ(reader.get_char(), -1);
  char tag[16];
  EXPECT_EQ(reader.read_tag(tag, sizeof tag), 0);
}

// Decoding is done in place in one pass, so '&amp;lt;' becomes '&lt;' and not '<'.
TEST(vorl_xml_reader, compact_string_and_pop_stack_entry_directly) {
  log_capture log;
  memory_input input("");
  vorl_xml_file_reader reader(input.get());
  char text[] = "&lt;&gt;&amp;&amp;lt;";
  reader.compact_string(text);
  EXPECT_STREQ(text, "<>&&lt;");
  EXPECT_EQ(log.text(), "");

  // A closing text without '/' is reported; with nothing open nothing more happens.
  reader.pop_stack_entry("x");
  EXPECT_EQ(log.text(), W + "pop_stack_entry() - got bad closing tag 'x'?\n");
}

TEST(vorl_xml_reader, messages_with_a_variable_text_are_cut_at_5999_characters) {
  log_capture log;
  memory_input input("");
  vorl_xml_file_reader reader(input.get());
  const std::string text(7000, 'q');
  // 7000 characters push the message past the log's cut, so only its first 5999 characters and the
  // newline are kept.
  reader.pop_stack_entry(text.c_str());
  const std::string message = W + "pop_stack_entry() - got bad closing tag '" + text + "'?";
  EXPECT_EQ(log.text(), message.substr(0, 5999) + "\n");
}

// Destroying the reader must neither close nor rewind the stream; reading stopped after '<a><b>',
// so 'rest' remains.
TEST(vorl_xml_reader, destruction_leaves_the_stream_open_and_where_it_stood) {
  memory_input input("<a><b>rest");
  {
    vorl_xml_file_reader reader(input.get());
    char tag[8];
    ASSERT_EQ(reader.read_tag(tag, sizeof tag), 1);
    ASSERT_EQ(reader.read_tag(tag, sizeof tag), 1);
    // Two entries still open: the destructor deletes them (the leak check sees it).
  }
  EXPECT_EQ(input.rest(), "rest");
}

// This pairs a message category's bit with a function that logs a message of it.
struct category_case {
  const char* name;
  int bit;
  std::function<void()> provoke;
};

// Each message carries its one category bit: masking that bit alone drops
// it, masking every other bit keeps it.
TEST(vorl_xml_reader, message_categories) {
  // document is read with script on a fresh reader; the results are not looked at.
  auto read_after = [](const char* document, const char* script) {
    memory_input input(document);
    vorl_xml_file_reader reader(input.get());
    run_script(reader, script, 100);
  };
  // The bits as these cases use them are 0x80 header, 0x40 content, 0x4 misuse and 0x1 a missing
  // stream.
  const category_case cases[] = {
      {"header", 0x80,
       [] {
         memory_input input("");
         // A temporary reader checking an empty line logs the header warning.
         vorl_xml_file_reader(input.get()).check_xml_header_string("");
       }},
      {"content", 0x40, [&] { read_after("<t>&x</t>", "TD"); }},
      {"misuse", 0x4, [&] { read_after("", "S"); }},
      {"missing stream", 0x1, [] { vorl_xml_file_reader reader(nullptr); }},
  };
  for (const category_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture log;
    // The same function runs twice: once with only the category's bit set, where its message must
    // be dropped, and once with every other bit set, where it must be logged.
    vorl_log_set_mask(c.bit);
    c.provoke();
    EXPECT_EQ(log.text(), "");
    vorl_log_set_mask(~c.bit);
    c.provoke();
    EXPECT_NE(log.text(), "");
  }
}

// Every message of the reader with its text and its one category bit.
TEST(vorl_xml_reader, every_message_carries_its_category_bit) {
  const std::string E = "Error in vorl_xml_reader::";
  // Each case pairs a provoking function with the messages it must log, each with its bit.
  const message_bits_case cases[] = {
      {"unknown entity", on_script("<t>A&B</t>", "TD"),
       {{0x40, W + "compact_string(), unknown '&' conversion found?"}}},
      {"closing text without '/'", on_reader("", [](vorl_xml_reader& r) { r.pop_stack_entry("x"); }),
       {{0x40, W + "pop_stack_entry() - got bad closing tag 'x'?"}}},
      {"mismatched closing tag", on_script("<a></b>", "TT"),
       {{0x40, W + "pop_stack_entry() - popped tag 'b' did not match expected tag 'a'."}}},
      {"closing bracket between tags", on_script("<a>x > y</a>", "TS"),
       {{0x40, W + "skip_chunk(), got closing bracket?"}}},
      {"read_block misuse",
       on_reader("<a>",
                 [](vorl_xml_reader& r) {
                   char buf[8];
                   r.read_block(nullptr, 8, 1);
                   // Size 0 is too small whatever the last argument.
                   r.read_block(buf, 0, 0);
                 }),
       {{0x4, E + "read_block(), NULL dest?"}, {0x4, E + "read_block(), dest is too small?"}}},
      {"end of input before the bracket", on_script("<t>abc", "TD"),
       {{0x40, W + "read_block(), file corruption - got EOF before trailing bracket."}}},
      {"tag ended by '<'", on_script("<a<b>", "T"),
       {{0x40, W + "read_block(), got second open bracket?"}}},
      {"text ended by '>'",
       on_reader("a>b<",
                 [](vorl_xml_reader& r) {
                   char buf[8];
                   // With 0 as the last argument the block is read as text, so the '>' met before
                   // any '<' is reported.
                   r.read_block(buf, sizeof buf, 0);
                 }),
       {{0x40, W + "read_block(), got second closing bracket?"}}},
      {"read_tag misuse",
       on_reader("<a>",
                 [](vorl_xml_reader& r) {
                   char buf[8];
                   r.read_tag(nullptr, 8);
                   // A negative size is refused as zero is.
                   r.read_tag(buf, -1);
                 }),
       {{0x4, E + "read_tag(), NULL dest?"}, {0x4, E + "read_tag(), dest is too small?"}}},
      {"skip_data with nothing open", on_script("<a>", "S"),
       {{0x4, E + "skip_data() - you must read at least the opening tag before skipping data."}}},
      {"skip_data at the end of input", on_script("<a>x", "TS"),
       {{0x40, W + "skip_data() - unable to read chunk?"}}},
      {"skip_data over an unprintable block", on_script("<a>x<b\tc>", "TS"),
       {{0x40, W + "skip_data() - unable to read block?"}}},
      {"read_data misuse",
       on_reader("<a>",
                 [](vorl_xml_reader& r) {
                   char buf[8];
                   r.read_data(nullptr, 8);
                   r.read_data(buf, 0);
                   r.read_data(static_cast<int*>(nullptr));
                 }),
       {{0x4, E + "read_data(char[]), NULL dest?"},
        {0x4, E + "read_data(char[]), dest is too small?"},
        {0x4, E + "read_data(int), NULL dest?"}}},
      {"no number", on_script("<n>abc</n>", "TN"),
       {{0x40, W + "read_data(int) - got non-number'abc'."}}},
      {"read_cdata misuse",
       on_reader("<a>",
                 [](vorl_xml_reader& r) {
                   unsigned char buf[8];
                   r.read_cdata(nullptr, 8);
                   r.read_cdata(buf, 0);
                 }),
       {{0x4, E + "read_cdata(), NULL dest?"}, {0x4, E + "read_cdata(), dest is too small?"}}},
      {"no CDATA header",
       on_reader("<not cdata>",
                 [](vorl_xml_reader& r) {
                   unsigned char buf[16];
                   r.read_cdata(buf, sizeof buf);
                 }),
       {{0x40, W + "read_cdata(), did not get ![CDATA[ header."}}},
      {"reader without a stream", [] { vorl_xml_file_reader reader(nullptr); },
       {{0x1, "Error in vorl_xml_file_reader::vorl_xml_file_reader(), NULL file handle."}}},
  };
  for (const message_bits_case& c : cases) expect_category_bits(c);
}

// The hexadecimal CDATA section as the writer writes it, read back inside an element.
class cdata_reading : public ::testing::Test {
 protected:
  // The 33 bytes are i*7+200 stored as unsigned char, which wraps past 255 (i=8 gives 256, stored
  // as 0). So both high and low values go through the hexadecimal form.
  void SetUp() override {
    for (int i = 0; i < 33; ++i) bytes_.push_back(static_cast<unsigned char>(i * 7 + 200));
    memory_output out;
    vorl_xml_file_writer writer(out.get());
    writer.write_tag("e", 1, nullptr);
    writer.write_cdata(bytes_.data(), static_cast<int>(bytes_.size()));
    writer.end_tag("e", 1);
    // '<next>' after the writer's output shows where reading stopped.
    input_ = std::make_unique<memory_input>(out.text() + "<next>");
  }

  // Reads the element's opening tag, then the section into a destination of size bytes.
  int read_section(unsigned char* dest, int size) {
    // Each call makes a fresh reader. The element's opening tag is read first, since read_cdata
    // runs after it.
    reader_ = std::make_unique<vorl_xml_file_reader>(input_->get());
    char tag[8];
    EXPECT_EQ(reader_->read_tag(tag, sizeof tag), 1);
    return reader_->read_cdata(dest, size);
  }

  // These are the bytes written, kept to compare with what is read back.
  std::vector<unsigned char> bytes_;
  std::string document_;
  std::unique_ptr<memory_input> input_;
  std::unique_ptr<vorl_xml_file_reader> reader_;
};

// With room to spare, all 33 bytes arrive and their count is returned. The closing '</e>' is read
// and popped, leaving the writer's line feed and '<next>'.
TEST_F(cdata_reading, larger_destination_gets_every_byte_and_the_closing_tag_is_consumed) {
  log_capture log;
  unsigned char dest[64] = {};
  EXPECT_EQ(read_section(dest, sizeof dest), 33);
  EXPECT_EQ(std::vector<unsigned char>(dest, dest + 33), bytes_);
  EXPECT_EQ(reader_->tag_stack, nullptr);
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(input_->rest(), "\n<next>");
}

// With exactly 33 bytes, decoding stops after the last byte. The rest of the section is then
// skipped with the skip_chunk warning, yet the element is still closed.
TEST_F(cdata_reading, exact_destination_stops_after_the_last_byte) {
  log_capture log;
  unsigned char dest[33] = {};
  EXPECT_EQ(read_section(dest, sizeof dest), 33);
  EXPECT_EQ(std::vector<unsigned char>(dest, dest + 33), bytes_);
  EXPECT_EQ(reader_->tag_stack, nullptr);
  EXPECT_EQ(log.text(), W + "skip_chunk(), got closing bracket?\n");
  EXPECT_EQ(input_->rest(), "\n<next>");
}

// The header '![CDATA[' has eight characters, and a destination under nine bytes never matches it.
// So even this well-formed section gives 0 with the header warning.
TEST_F(cdata_reading, destination_below_nine_bytes_never_matches_the_header) {
  log_capture log;
  unsigned char dest[8];
  EXPECT_EQ(read_section(dest, sizeof dest), 0);
  EXPECT_EQ(log.text(), W + "read_cdata(), did not get ![CDATA[ header.\n");
}

struct cdata_case {
  const char* name;
  std::string document;  // read after the opening tag <e>
  int result;
  std::vector<unsigned char> bytes;
  std::string log;
};

// Hex digits are read in either case, two per byte, and an odd final digit is dropped, so 'AbF'
// gives 0xab and count 1. End of input while decoding gives 0 though the decoded bytes are already
// in dest. End of input before or inside the header gives 0 without a message.
TEST(vorl_xml_reader, read_cdata_cases) {
  const cdata_case cases[] = {
      {"capital digits, an odd digit dropped", "<![CDATA[\nAbF\n]]></e>", 1, {0xab}, ""},
      {"not a CDATA section", "<x>1</x></e>", 0, {}, W + "read_cdata(), did not get ![CDATA[ header.\n"},
      {"end of input while decoding", "<![CDATA[\n0102", 0, {0x01, 0x02}, ""},
      {"end of input in the header", "<![CDA", 0, {}, ""},
      {"end of input before any <", "\n", 0, {}, ""},
  };
  for (const cdata_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture log;
    // '<e>' is put in front so every document is read after an opening tag, as read_cdata expects.
    memory_input input("<e>" + c.document);
    vorl_xml_file_reader reader(input.get());
    char tag[8];
    ASSERT_EQ(reader.read_tag(tag, sizeof tag), 1);
    unsigned char dest[16] = {};
    int r = reader.read_cdata(dest, sizeof dest);
    EXPECT_EQ(r, c.result);
    // Bytes are compared only up to the expected count. A failed read may still have written some,
    // as '0102' shows.
    EXPECT_EQ(std::vector<unsigned char>(dest, dest + c.bytes.size()), c.bytes);
    EXPECT_EQ(log.text(), c.log);
  }
}

}  // namespace
