// One open tag of the XML reader or writer: a node of the stack that lets
// closing tags be matched (reader) and written (writer).
#pragma once

#include <cstring>

struct vorl_xml_stack_entry {
  // The tag text, cut to 999 characters so an over-long tag can never overrun it.
  char name[1000];
  vorl_xml_stack_entry* next;

  vorl_xml_stack_entry(const char* text, vorl_xml_stack_entry* below) : next(below) {
    size_t length = strnlen(text, sizeof name - 1);
    memcpy(name, text, length);
    name[length] = '\0';
  }
};
