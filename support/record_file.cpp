// Record lists and keyword lists on top of the line readers. The records come
// from one process-wide pool and are never given back to the system.
#include "support/record_file.h"

#include <cstring>

#include "support/bulk_allocate.h"
#include "support/fixed_string.h"
#include "support/line_reader.h"
#include "support/log.h"
#include "support/number_rows.h"
#include "support/words.h"

namespace {

constexpr int record_bits = 0x2;
constexpr int record_source = 1;
// Texts are read into buffers of this size, so each keeps at most 16383 bytes.
constexpr int text_buffer_size = 16384;

// The free list starts empty; new_extra_desc refills the pool the first time it is needed.
vorl_bulk_pool extra_desc_pool = {nullptr, "struct extra_desc", 65536,
                                  static_cast<int>(sizeof(extra_desc))};

// The order of the lines within one record; a line whose kind does not come
// later than the previous line's starts a new record.
enum record_line_kind { no_line, e_line, a_line, s_line, l_line };

// Any old text is freed before the copy is stored, so a field that is set twice does not leak.
void replace_text(char** field, const char* text) {
  vorl_free_and_null(field);
  *field = vorl_strdup(text);
}

extra_desc* append_new_record(extra_desc** list) {
  extra_desc* d = new_extra_desc();
  append_extra_desc(list, d);
  return d;
}

}  // namespace

// The next-free link is read out of the record before the record is zeroed, because zeroing would
// wipe the link.
extra_desc* new_extra_desc() {
  if (!extra_desc_pool.free_list) extra_desc_pool.refill();
  extra_desc* d = static_cast<extra_desc*>(extra_desc_pool.free_list);
  // A free record's first 8 bytes hold the next free record.
  memcpy(&extra_desc_pool.free_list, d, sizeof extra_desc_pool.free_list);
  *d = extra_desc{};
  return d;
}

// The texts are freed first. The record's first bytes then take the old head of the free list, and
// the record becomes the new head. d->next is left as it is.
void free_extra_desc(extra_desc* d) {
  if (!d) return;
  vorl_free_and_null(&d->s);
  vorl_free_and_null(&d->l);
  vorl_free_and_null(&d->a);
  memcpy(d, &extra_desc_pool.free_list, sizeof extra_desc_pool.free_list);
  extra_desc_pool.free_list = d;
}

void free_extra_list(extra_desc** list) {
  if (!list) return;
  extra_desc* d = *list;
  while (d) {
    // next is read before the record goes back to the pool, where it can be handed out again.
    extra_desc* next = d->next;
    free_extra_desc(d);
    d = next;
  }
  *list = nullptr;
}

// tail always points at the link still to be filled, so the copies keep the order of src. The last
// copy's next stays NULL from new_extra_desc. An empty src leaves *d NULL and returns NULL.
extra_desc* copy_extra_list(extra_desc** d, const extra_desc* src) {
  free_extra_list(d);
  extra_desc** tail = d;
  for (const extra_desc* from = src; from; from = from->next) {
    extra_desc* copy = new_extra_desc();
    memcpy(copy->numbers, from->numbers, sizeof copy->numbers);
    copy->s = vorl_strdup(from->s);
    copy->l = vorl_strdup(from->l);
    copy->a = vorl_strdup(from->a);
    *tail = copy;
    tail = &copy->next;
  }
  return *d;
}

// A NULL list pointer is ignored. Each append walks the whole list to its end.
void append_extra_desc(extra_desc** list, extra_desc* d) {
  if (!list) return;
  extra_desc** tail = list;
  while (*tail) tail = &(*tail)->next;
  *tail = d;
}

// An E line is written when a number is non-zero or the record has no texts, so every record
// yields at least one line and is read back as a record of its own. For example, numbers {3, 0, 5,
// 0} give "#E 3 0 5". Lines come out in the order E, A, S, L, which is the order that
// fget_extra_list groups into one record.
int fprint_extra_list(FILE* stream, const extra_desc* list) {
  for (const extra_desc* d = list; d; d = d->next) {
    const int* n = d->numbers;
    bool no_texts = !d->s && !d->l && !d->a;
    if (no_texts || n[0] || n[1] || n[2] || n[3]) {
      // Trailing zero numbers are left out.
      fprintf(stream, "#E %d", n[0]);
      if (n[3]) {
        fprintf(stream, " %d %d %d", n[1], n[2], n[3]);
      } else if (n[2]) {
        fprintf(stream, " %d %d", n[1], n[2]);
      } else if (n[1]) {
        fprintf(stream, " %d", n[1]);
      }
      fprintf(stream, "\n");
    }
    if (d->a) fprintf(stream, "#A %s\n", d->a);
    if (d->s) fprintf(stream, "#S %s\n", d->s);
    if (d->l) fprintf(stream, "#L %s;\n", d->l);
  }
  return fprintf(stream, "#end\n");
}

// A record starts at the first line and at each line whose kind does not come later than the
// previous one. For example, "#E 1", "#S x", "#A y" give two records, the second holding only a.
// End of input, "end" or a bad tag stops the reading, and records read so far stay in the list.
int fget_extra_list(FILE* stream, extra_desc** list) {
  free_extra_list(list);
  int count = 0;
  record_line_kind last = no_line;
  extra_desc* current = nullptr;
  char tag[text_buffer_size];
  char text[text_buffer_size];
  for (;;) {
    if (!fget_tag(stream, tag, sizeof tag)) return count;
    if (word_equal_nullsafe(tag, "end")) return count;
    record_line_kind kind;
    // Only the first character is tested, so any tag starting with E, A, S or L is accepted.
    switch (tag[0]) {
      case 'E':
        kind = e_line;
        break;
      case 'A':
        kind = a_line;
        break;
      case 'S':
        kind = s_line;
        break;
      case 'L':
        kind = l_line;
        break;
      default: {
        vorl_fixed_string message;
        message.append("Error in fget_extra_list(), invalid tag '");
        message.append(tag);
        message.append("' found.");
        vorl_log(message.text, record_bits, record_source);
        fget_extra_list_error_hook();
        return count;
      }
    }
    if (last == no_line || last >= kind) {
      current = append_new_record(list);
      ++count;
    }
    last = kind;
    switch (kind) {
      case e_line: {
        // Numbers that fget_block leaves alone stay zero; only the record's four numbers are
        // copied.
        int numbers[vorl_block_numbers] = {};
        fget_block(stream, numbers);
        memcpy(current->numbers, numbers, sizeof current->numbers);
        break;
      }
      case a_line:
      case s_line:
        // A failed read stores an empty text rather than leaving the field NULL.
        if (!fget_line(stream, text, sizeof text)) text[0] = '\0';
        replace_text(kind == a_line ? &current->a : &current->s, text);
        break;
      case l_line:
        if (!fget_long(stream, text, sizeof text)) text[0] = '\0';
        replace_text(&current->l, text);
        break;
      case no_line:
        break;
    }
  }
}

// Each '#' line gives a key, and the value read after it ends at a tilde. Reading stops at end of
// input or at the key "END", not at "end" as in fget_extra_list.
void fget_keyword_list(FILE* stream, extra_desc** list) {
  free_extra_list(list);
  char key[text_buffer_size];
  char value[text_buffer_size];
  for (;;) {
    if (!fget_hash_line(stream, key, sizeof key)) return;
    if (word_equal_nullsafe(key, "END")) return;
    extra_desc* d = append_new_record(list);
    d->s = vorl_strdup(key);
    fget_tilde_string(stream, value, sizeof value);
    d->l = vorl_strdup(value);
  }
}
