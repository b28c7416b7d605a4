// The XML writer: every piece of output goes through put_string, one call per
// piece, so a subclass sees the document in small pieces and nothing is
// buffered above it.
#include "support/xml_writer.h"

#include <cstring>

#include "support/log.h"

namespace {

constexpr int xml_source = 6;
constexpr int bits_resource = 0x1;
constexpr int bits_misuse = 0x4;
constexpr int bits_content = 0x40;

// Each line of a CDATA section holds 32 bytes as 64 hex digits; the reader skips every character
// that is not a hex digit, so these line breaks do not affect the decoded bytes.
constexpr int cdata_bytes_per_line = 32;

void log_xml(const char* text, int bits) { vorl_log(text, bits, xml_source); }

}  // namespace

// Tags still open are freed here without any closing tags being written.
vorl_xml_writer::~vorl_xml_writer() {
  while (tag_stack) {
    vorl_xml_stack_entry* entry = tag_stack;
    tag_stack = entry->next;
    delete entry;
  }
}

// The declaration names ISO-8859-1, and write_string passes every byte through unchanged apart
// from the three escapes.
int vorl_xml_writer::write_header() {
  return put_string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n");
}

void vorl_xml_writer::write_indent() {
  // Two spaces per level; a depth of 0 or below writes nothing.
  for (int level = 0; level < depth; ++level) put_string("  ");
}

// Indentation, "<", the escaped name and the attribute text as given.
void vorl_xml_writer::write_opening(const char* name, const char* attributes) {
  write_indent();
  put_string("<");
  write_string(name);
  if (attributes) {
    put_string(" ");
    put_string(attributes);
  }
}

int vorl_xml_writer::write_newline() { return put_string("\n"); }

// The tag is pushed before it is written, and depth rises only afterwards, so the opening tag is
// indented at its parent's level. For example, write_tag("x", 0, NULL), write_string("5"),
// end_tag("x", 0) gives "<x>5</x>\n" on one line.
void vorl_xml_writer::write_tag(const char* name, int newline, const char* attributes) {
  if (!name) {
    log_xml("Error in vorl_xml_writer::write_tag(), NULL tag.\n", bits_misuse);
    return;
  }
  tag_stack = new vorl_xml_stack_entry(name, tag_stack);
  write_opening(name, attributes);
  put_string(newline ? ">\n" : ">");
  ++depth;
}

int vorl_xml_writer::end_tag(const char* name, int indent) {
  // Depth drops even when the stack is empty, which is how it can go below 0.
  --depth;
  if (indent && depth > 0) write_indent();
  put_string("</");
  if (!tag_stack) {
    log_xml("Error in vorl_xml_writer::end_tag(), tag stack empty.\n", bits_misuse);
    write_string("_BOGUS_ENDING_TAG_");
  } else {
    vorl_xml_stack_entry* entry = tag_stack;
    tag_stack = entry->next;
    if (name && strcmp(name, entry->name) != 0) {
      log_xml("Warning in vorl_xml_writer::end_tag(), tried to close wrong tag.\n", bits_content);
    }
    // The document stays well nested: the open tag is closed, never the one asked for.
    write_string(entry->name);
    delete entry;
  }
  // Only the result of this last piece is returned, not a total for the closing tag.
  return put_string(">\n");
}

void vorl_xml_writer::write_string(const char* text) {
  if (!text) {
    log_xml("Error in vorl_xml_writer::write_string(), NULL data.\n", bits_misuse);
    return;
  }
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '<':
        put_string("&lt;");
        break;
      case '>':
        put_string("&gt;");
        break;
      case '&':
        put_string("&amp;");
        break;
      default: {
        // One put_string call per plain character.
        const char piece[2] = {*p, '\0'};
        put_string(piece);
      }
    }
  }
}

// Nothing is pushed and depth stays as it is, so no end_tag belongs to an empty tag.
int vorl_xml_writer::write_empty_tag(const char* name, const char* attributes) {
  write_opening(name, attributes);
  return put_string(" />\n");
}

void vorl_xml_writer::write_cdata(const unsigned char* data, int length) {
  static const char hex_digits[] = "0123456789abcdef";
  put_string("<![CDATA[\n");
  for (int i = 0; i < length; ++i) {
    // Each byte becomes two lowercase digits, high nibble first: 0xA7 gives "a7".
    const char pair[3] = {hex_digits[data[i] >> 4], hex_digits[data[i] & 0xf], '\0'};
    put_string(pair);
    if ((i + 1) % cdata_bytes_per_line == 0) put_string("\n");
  }
  // A final line break is added only after a partial line: a length of 64 already ended with one
  // at byte 64, and a length of 0 writes an empty section.
  if (length > 0 && length % cdata_bytes_per_line != 0) put_string("\n");
  put_string("]]>\n");
}

vorl_xml_file_writer::vorl_xml_file_writer(FILE* file) : file(file) {
  if (!file) {
    log_xml("Error in vorl_xml_file_writer::vorl_xml_file_writer(), NULL file handle.\n",
            bits_resource);
  }
}

vorl_xml_file_writer::~vorl_xml_file_writer() { file = nullptr; }

int vorl_xml_file_writer::put_string(const char* text) {
  // A writer built without a stream writes nothing and reports a failed write.
  if (!file || !text) return -1;
  return fprintf(file, "%s", text);
}
