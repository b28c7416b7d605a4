// Small text helpers shared by the HTTP engine's sources: bounded copies into
// the record's fixed fields, and the guard that keeps a caller's text from
// ending a start or header line early.
#pragma once
#include <cstddef>

// Copies at most n bytes of text (stopping at its NUL) into a field of size
// bytes, cut silently to size - 1 characters; false when it was cut.
bool http_copy_cut(char* field, int size, const char* text, size_t n = static_cast<size_t>(-1));

// True when text holds a CR or LF. Such a text would end the line it is
// written into and let the caller's input add lines of its own.
bool http_has_line_break(const char* text);

// Logs the refusal of such a text (what names it: "host", "path"...) for the
// operation op, without quoting the text.
void http_report_line_break(const char* op, const char* what);
