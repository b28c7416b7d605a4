// Writer of the small XML subset the launcher's settings file uses: indented
// tags, escaped text and hexadecimal CDATA, with a stack of the open tags so
// that closing tags are written by the writer itself.
#pragma once

#include <cstdio>

#include "support/xml_stack_entry.h"

class vorl_xml_writer {
 public:
  vorl_xml_writer() = default;
  vorl_xml_writer(const vorl_xml_writer&) = delete;
  vorl_xml_writer& operator=(const vorl_xml_writer&) = delete;

  // Writes one piece of output; the number of bytes written or negative on failure.
  virtual int put_string(const char* text) = 0;
  // Deletes the entries still open; the output is neither flushed nor closed.
  virtual ~vorl_xml_writer();

  int write_header();
  void write_tag(const char* name, int newline, const char* attributes);
  int end_tag(const char* name, int indent);
  void write_string(const char* text);
  int write_empty_tag(const char* name, const char* attributes);
  void write_indent();
  int write_newline();
  void write_cdata(const unsigned char* data, int length);

  // Tags opened by write_tag and not yet closed; the indentation level. It may
  // go below 0 when end_tag is called with nothing open.
  int depth = 0;
  vorl_xml_stack_entry* tag_stack = nullptr;

 private:
  void write_opening(const char* name, const char* attributes);
};

// A writer over a stdio stream that the caller opens, flushes and closes.
class vorl_xml_file_writer : public vorl_xml_writer {
 public:
  explicit vorl_xml_file_writer(FILE* file);
  ~vorl_xml_file_writer() override;

  int put_string(const char* text) override;

  FILE* file;
};
