// Pull-style reader of the small XML subset the launcher's settings file uses:
// one tag or one element text at a time, with a stack of the open tags so that
// closing tags are matched. No document tree is built.
#pragma once

#include <cstdio>

#include "support/xml_stack_entry.h"

class vorl_xml_reader {
 public:
  vorl_xml_reader() = default;
  vorl_xml_reader(const vorl_xml_reader&) = delete;
  vorl_xml_reader& operator=(const vorl_xml_reader&) = delete;

  // The next byte of input (0 to 255), or -1 at the end of the input.
  virtual int get_char() = 0;
  // Deletes the entries still open; the input is left as it stands.
  virtual ~vorl_xml_reader();

  // Checks the document's first line (the XML declaration); 1/0.
  int check_xml_header_string(const char* text);
  // Reads the next tag: 1 for an opening tag (pushed), 0 otherwise (a closing
  // tag pops the stack).
  int read_tag(char* dest, int size);
  // Reads the current element's text, then its closing tag; 1/0. A refused
  // text (a byte outside 0x20..0x7E) leaves the closing tag pending: the next
  // read_tag meets it, pops the element and returns 0, as at the parent's own
  // closing tag. A caller's loop over the children (while read_tag returns 1)
  // thus ends there with the parent still open, and the loop above it reads
  // the remaining children as its own tags: in the settings file the block
  // ends at such a value, the settings after it are skipped as unknown tags,
  // and the block's closing tag ends the reading of the file.
  int read_data(char* dest, int size);
  // The same for a decimal number; the int is left unchanged when refused. A
  // text that is no number still has its closing tag read and the element
  // popped; an unprintable one leaves it pending like the text form.
  int read_data(int* dest);
  // Skips the rest of the current element, nested elements included.
  void skip_data();
  // Reads a hexadecimal CDATA section; the number of bytes stored, 0 on failure.
  int read_cdata(unsigned char* dest, int size);
  // Reads input up to the next "<" or ">"; is_tag is 1 for a tag, 0 for text.
  int read_block(char* dest, int size, int is_tag);
  // Passes over input up to and including the next "<"; 0 at the end of input.
  int skip_chunk();
  // Decodes "&lt;", "&gt;" and "&amp;" in place.
  void compact_string(char* text);
  // Pops the open-tag stack for a closing tag, warning about mismatches.
  void pop_stack_entry(const char* text);

  vorl_xml_stack_entry* tag_stack = nullptr;

 private:
  // Every byte is taken through here, so that a bracket a refused element
  // text has already consumed can be handed out once more.
  int next_byte();
  int read_block_to_bracket(char* dest, int size, int is_tag, int* bracket);
  void give_back_open_bracket(int bracket);
  void push_tag(const char* text);
  // Consumes input up to and including the next "<"; false at the end of input.
  bool skip_to_open_bracket();

  // A "<" given back after a refused element text, or -1.
  int pending_byte_ = -1;
};

// A reader over a stdio stream that the caller opens, positions and closes.
class vorl_xml_file_reader : public vorl_xml_reader {
 public:
  explicit vorl_xml_file_reader(FILE* file);
  ~vorl_xml_file_reader() override;

  int get_char() override;

  FILE* file;
};
