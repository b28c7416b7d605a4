// The XML reader: tags and element texts read byte by byte through get_char,
// with the open tags kept on a stack so that closing tags can be matched.
#include "support/xml_reader.h"

#include <cstring>

#include "support/fixed_string.h"
#include "support/log.h"
#include "support/words.h"

namespace {

constexpr int xml_source = 6;
constexpr int bits_resource = 0x1;
constexpr int bits_misuse = 0x4;
constexpr int bits_content = 0x40;
constexpr int bits_header = 0x80;

// Local buffers: closing tags read after a text and blocks passed over by
// skip_data; the number form of read_data (its closing tag included).
constexpr int tag_buffer_size = 1000;
constexpr int number_buffer_size = 100;

void log_xml(const char* text, int bits) { vorl_log(text, bits, xml_source); }

bool is_printable_ascii(int c) { return c >= 0x20 && c <= 0x7e; }

void skip_blanks(const char** p) {
  while (**p == ' ') ++*p;
}

// The check every operation with a caller's buffer starts with; each passes
// its own two messages.
bool destination_usable(const void* dest, int size, const char* null_message,
                        const char* small_message) {
  if (!dest) {
    log_xml(null_message, bits_misuse);
    return false;
  }
  if (size <= 0) {
    log_xml(small_message, bits_misuse);
    return false;
  }
  return true;
}

int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The two attributes of the declaration, with the warnings that belong to each.
struct header_attribute {
  const char* name;
  const char* no_value;
  const char* no_opening_quote;
  const char* no_closing_quote;
};

const header_attribute header_attributes[2] = {
    {"version",
     "Warning in vorl_xml_reader::check_xml_header_string(), 'version' tag found, but no version.",
     "Warning in vorl_xml_reader::check_xml_header_string(), 'version' tag found, but no opening "
     "version quote.",
     "Warning in vorl_xml_reader::check_xml_header_string(), 'version' tag found, but no closing "
     "version quote."},
    {"encoding",
     "Warning in vorl_xml_reader::check_xml_header_string(), 'encoding' tag found, but no encoding.",
     "Warning in vorl_xml_reader::check_xml_header_string(), 'encoding' tag found, but no opening "
     "encoding quote.",
     "Warning in vorl_xml_reader::check_xml_header_string(), 'encoding' tag found, but no closing "
     "encoding quote."},
};

}  // namespace

vorl_xml_reader::~vorl_xml_reader() {
  while (tag_stack) {
    vorl_xml_stack_entry* entry = tag_stack;
    tag_stack = entry->next;
    delete entry;
  }
}

int vorl_xml_reader::next_byte() {
  if (pending_byte_ >= 0) {
    int c = pending_byte_;
    pending_byte_ = -1;
    return c;
  }
  int c = get_char();
  return c < 0 ? -1 : c;
}

// A refused element text has consumed the "<" of the element's closing tag;
// giving it back leaves that closing tag pending, so the caller's next
// read_tag pops the element and returns 0 instead of skipping past it.
void vorl_xml_reader::give_back_open_bracket(int bracket) {
  if (bracket == '<') pending_byte_ = '<';
}

bool vorl_xml_reader::skip_to_open_bracket() {
  for (;;) {
    int c = next_byte();
    if (c < 0) return false;
    if (c == '<') return true;
  }
}

void vorl_xml_reader::push_tag(const char* text) {
  tag_stack = new vorl_xml_stack_entry(text, tag_stack);
}

int vorl_xml_reader::check_xml_header_string(const char* text) {
  if (!word_equal_nullsafe(text, "<?xml")) {
    log_xml("Warning in vorl_xml_reader::check_xml_header_string(), missing opening '<?xml' tag.",
            bits_header);
    return 0;
  }
  const char* p = next_arg(text);
  if (!p) {
    log_xml("Warning in vorl_xml_reader::check_xml_header_string(), didn't get either version or "
            "encoding.",
            bits_header);
    return 0;
  }
  bool seen[2] = {false, false};
  for (;;) {
    int which = -1;
    for (int i = 0; i < 2; ++i) {
      size_t length = strlen(header_attributes[i].name);
      if (strncmp(p, header_attributes[i].name, length) == 0) {
        which = i;
        p += length;
        break;
      }
    }
    if (which < 0) {
      log_xml("Warning in vorl_xml_reader::check_xml_header_string(), unknown tag found.",
              bits_header);
      return 0;
    }
    const header_attribute& attribute = header_attributes[which];
    skip_blanks(&p);
    if (*p != '=') {
      log_xml(attribute.no_value, bits_header);
      return 0;
    }
    ++p;
    skip_blanks(&p);
    if (*p != '"') {
      log_xml(attribute.no_opening_quote, bits_header);
      return 0;
    }
    const char* closing = strchr(p + 1, '"');
    if (!closing) {
      log_xml(attribute.no_closing_quote, bits_header);
      return 0;
    }
    p = closing + 1;
    skip_blanks(&p);
    seen[which] = true;
    if (*p == '\0' || (p[0] == '?' && p[1] == '>')) break;
  }
  if (seen[0] && seen[1]) return 1;
  if (seen[0]) {
    log_xml("Warning in vorl_xml_reader::check_xml_header_string(), didn't get encoding.",
            bits_header);
  } else {
    log_xml("Warning in vorl_xml_reader::check_xml_header_string(), didn't get version.",
            bits_header);
  }
  return 0;
}

int vorl_xml_reader::read_block(char* dest, int size, int is_tag) {
  int bracket = -1;
  return read_block_to_bracket(dest, size, is_tag, &bracket);
}

// read_block that also tells which bracket ended the block (-1 at the end of input).
int vorl_xml_reader::read_block_to_bracket(char* dest, int size, int is_tag, int* bracket) {
  *bracket = -1;
  if (!destination_usable(dest, size, "Error in vorl_xml_reader::read_block(), NULL dest?",
                          "Error in vorl_xml_reader::read_block(), dest is too small?")) {
    return 0;
  }
  int stored = 0;
  int unprintable = 0;
  int c;
  for (;;) {
    c = next_byte();
    if (c < 0) {
      dest[stored] = '\0';
      log_xml("Warning in vorl_xml_reader::read_block(), file corruption - got EOF before trailing "
              "bracket.",
              bits_content);
      return 0;
    }
    if (c == '<' || c == '>') break;
    // Bytes beyond the destination are read and dropped, and not tested.
    if (stored < size - 1) {
      dest[stored++] = static_cast<char>(c);
      if (!is_printable_ascii(c)) ++unprintable;
    }
  }
  *bracket = c;
  if (is_tag && c == '<') {
    log_xml("Warning in vorl_xml_reader::read_block(), got second open bracket?", bits_content);
  } else if (!is_tag && c == '>') {
    log_xml("Warning in vorl_xml_reader::read_block(), got second closing bracket?", bits_content);
  }
  dest[stored] = '\0';
  if (unprintable) return 0;
  compact_string(dest);
  return 1;
}

void vorl_xml_reader::compact_string(char* text) {
  if (!text) return;
  const char* from = text;
  char* to = text;
  while (*from) {
    if (*from != '&') {
      *to++ = *from++;
    } else if (strncmp(from, "&lt;", 4) == 0) {
      *to++ = '<';
      from += 4;
    } else if (strncmp(from, "&gt;", 4) == 0) {
      *to++ = '>';
      from += 4;
    } else if (strncmp(from, "&amp;", 5) == 0) {
      *to++ = '&';
      from += 5;
    } else {
      log_xml("Warning in vorl_xml_reader::compact_string(), unknown '&' conversion found?",
              bits_content);
      *to++ = *from++;
    }
  }
  *to = '\0';
}

int vorl_xml_reader::skip_chunk() {
  for (;;) {
    int c = next_byte();
    if (c < 0) return 0;
    if (c == '<') return 1;
    if (c == '>') {
      log_xml("Warning in vorl_xml_reader::skip_chunk(), got closing bracket?", bits_content);
    }
  }
}

int vorl_xml_reader::read_tag(char* dest, int size) {
  if (!destination_usable(dest, size, "Error in vorl_xml_reader::read_tag(), NULL dest?",
                          "Error in vorl_xml_reader::read_tag(), dest is too small?")) {
    return 0;
  }
  // Whatever stands before the tag (line ends, indentation, stray text) does not matter.
  if (!skip_to_open_bracket()) return 0;
  if (!read_block(dest, size, 1)) return 0;
  if (dest[0] == '/') {
    pop_stack_entry(dest);
    return 0;
  }
  push_tag(dest);
  return 1;
}

void vorl_xml_reader::pop_stack_entry(const char* text) {
  if (!text) return;
  const char* closing_name = text;
  if (text[0] == '/') {
    closing_name = text + 1;
  } else {
    vorl_fixed_string message;
    message.append("Warning in vorl_xml_reader::pop_stack_entry() - got bad closing tag '");
    message.append(text);
    message.append("'?");
    log_xml(message.text, bits_content);
  }
  if (!tag_stack) return;
  // The stack follows the number of closing tags, not their names: the top
  // entry goes even when the names differ.
  vorl_xml_stack_entry* entry = tag_stack;
  tag_stack = entry->next;
  if (strcmp(closing_name, entry->name) != 0) {
    vorl_fixed_string message;
    message.append("Warning in vorl_xml_reader::pop_stack_entry() - popped tag '");
    message.append(closing_name);
    message.append("' did not match expected tag '");
    message.append(entry->name);
    message.append("'.");
    log_xml(message.text, bits_content);
  }
  delete entry;
}

void vorl_xml_reader::skip_data() {
  if (!tag_stack) {
    log_xml("Error in vorl_xml_reader::skip_data() - you must read at least the opening tag before "
            "skipping data.",
            bits_misuse);
    return;
  }
  // Only entries above this one are popped on the way, so the pointer stays
  // valid until its own closing tag is met.
  const vorl_xml_stack_entry* skipped = tag_stack;
  char block[tag_buffer_size];
  for (;;) {
    if (!skip_chunk()) {
      log_xml("Warning in vorl_xml_reader::skip_data() - unable to read chunk?", bits_content);
      return;
    }
    if (!read_block(block, sizeof block, 1)) {
      log_xml("Warning in vorl_xml_reader::skip_data() - unable to read block?", bits_content);
      return;
    }
    if (block[0] == '!') continue;
    if (block[0] == '/') {
      bool done = tag_stack == skipped;
      pop_stack_entry(block);
      if (done) return;
      continue;
    }
    push_tag(block);
  }
}

int vorl_xml_reader::read_data(char* dest, int size) {
  if (!destination_usable(dest, size, "Error in vorl_xml_reader::read_data(char[]), NULL dest?",
                          "Error in vorl_xml_reader::read_data(char[]), dest is too small?")) {
    return 0;
  }
  int bracket = -1;
  if (!read_block_to_bracket(dest, size, 0, &bracket)) {
    give_back_open_bracket(bracket);
    return 0;
  }
  char closing[tag_buffer_size];
  read_block(closing, sizeof closing, 1);
  pop_stack_entry(closing);
  return 1;
}

int vorl_xml_reader::read_data(int* dest) {
  if (!dest) {
    log_xml("Error in vorl_xml_reader::read_data(int), NULL dest?", bits_misuse);
    return 0;
  }
  char text[number_buffer_size];
  int bracket = -1;
  if (!read_block_to_bracket(text, sizeof text, 0, &bracket)) {
    give_back_open_bracket(bracket);
    return 0;
  }
  int value = 0;
  const int accepted = parse_number(text, &value);
  if (accepted) {
    *dest = value;
  } else {
    vorl_fixed_string message;
    message.append("Warning in vorl_xml_reader::read_data(int) - got non-number'");
    message.append(text);
    message.append("'.");
    log_xml(message.text, bits_content);
  }
  // Unlike a refused text, a text that is merely no number ends its element
  // here: the closing tag is read and popped either way, so a caller's loop
  // over the children goes on with the next one.
  read_block(text, sizeof text, 1);
  pop_stack_entry(text);
  return accepted;
}

int vorl_xml_reader::read_cdata(unsigned char* dest, int size) {
  if (!destination_usable(dest, size, "Error in vorl_xml_reader::read_cdata(), NULL dest?",
                          "Error in vorl_xml_reader::read_cdata(), dest is too small?")) {
    return 0;
  }
  if (!skip_to_open_bracket()) return 0;

  static const char cdata_header[] = "![CDATA[";
  constexpr int header_length = sizeof cdata_header - 1;
  char header[header_length];
  int got = 0;
  int c;
  while (got < header_length && got < size - 1) {
    c = next_byte();
    if (c < 0) return 0;
    header[got++] = static_cast<char>(c);
  }
  if (got != header_length || memcmp(header, cdata_header, header_length) != 0) {
    log_xml("Warning in vorl_xml_reader::read_cdata(), did not get ![CDATA[ header.", bits_content);
    return 0;
  }

  int stored = 0;
  int high = -1;  // the first digit of a pair still waiting for its second
  while (stored < size) {
    c = next_byte();
    if (c < 0) return 0;
    if (c == '<' || c == '>') break;
    int digit = hex_digit_value(c);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      dest[stored++] = static_cast<unsigned char>(high << 4 | digit);
      high = -1;
    }
  }
  // The section itself was never stacked: this skips to the closing tag of
  // the element that holds it.
  skip_data();
  return stored;
}

vorl_xml_file_reader::vorl_xml_file_reader(FILE* file) : file(file) {
  if (!file) {
    log_xml("Error in vorl_xml_file_reader::vorl_xml_file_reader(), NULL file handle.",
            bits_resource);
  }
}

vorl_xml_file_reader::~vorl_xml_file_reader() { file = nullptr; }

int vorl_xml_file_reader::get_char() {
  // A reader built without a stream reads as an empty input.
  if (!file) return -1;
  return fgetc(file);
}
