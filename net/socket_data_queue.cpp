// The socket data queue and its process-wide pool of free buffers.
#include "net/socket_data_queue.h"

#include <climits>
#include <new>

#include "support/log.h"

namespace {

constexpr int log_source = 2;
constexpr int fixed_string_full = 5999;

// Free buffers, a singly linked stack. Never given back to the system, so it
// holds as many buffers as were ever in use at once. No lock: see the header.
private_socket_queue_buffer* free_pool = nullptr;

}  // namespace

private_socket_queue_buffer* private_socket_queue_buffer::get_buffer() {
  private_socket_queue_buffer* b = free_pool;
  if (b)
    free_pool = b->next;
  else
    b = new (std::nothrow) private_socket_queue_buffer;
  if (!b) return nullptr;
  b->length = 0;
  b->position = 0;
  b->next = nullptr;
  b->data[0] = '\0';
  return b;
}

void private_socket_queue_buffer::release_list(private_socket_queue_buffer** list) {
  private_socket_queue_buffer* b = *list;
  while (b) {
    private_socket_queue_buffer* next = b->next;
    b->next = free_pool;
    free_pool = b;
    b = next;
  }
  *list = nullptr;
}

vorl_socket_data_queue::~vorl_socket_data_queue() { clear(); }

int vorl_socket_data_queue::try_create_new_buffer() {
  if (buffer_limit > 0 && buffer_count >= buffer_limit) {
    full = 1;
    return 0;
  }
  private_socket_queue_buffer* b = private_socket_queue_buffer::get_buffer();
  if (!b) {
    vorl_log("Error in vorl_socket_data_queue::try_create_new_buffer(), memory allocation fail in "
             "private_socket_queue_buffer::get_buffer().",
             0x1, log_source);
    return 0;
  }
  full = 0;
  if (!head) {
    head = b;
  } else {
    private_socket_queue_buffer* last = head;
    while (last->next) last = last->next;
    last->next = b;
  }
  tail = b;
  buffer_count++;
  return 1;
}

int vorl_socket_data_queue::add_char(char c) {
  if (!tail) try_create_new_buffer();
  if (!tail) return 0;
  tail->data[tail->length++] = c;
  // A full buffer takes no more; the next byte opens a new one.
  if (tail->length == private_socket_queue_buffer::data_size) tail = nullptr;
  return 1;
}

int vorl_socket_data_queue::add_data(const void* data, int count) {
  const char* bytes = static_cast<const char*>(data);
  int taken = 0;
  while (taken < count && add_char(bytes[taken])) taken++;
  return taken;
}

int vorl_socket_data_queue::add_text(const char* text) {
  int taken = 0;
  while (text[taken] != '\0' && add_char(text[taken])) taken++;
  return taken;
}

int vorl_socket_data_queue::is_empty() {
  if (!head) return 1;
  if (head->next) return 0;
  return head->position >= head->length ? 1 : 0;
}

void vorl_socket_data_queue::release_head() {
  private_socket_queue_buffer* b = head;
  head = b->next;
  b->next = nullptr;
  if (b == tail) tail = nullptr;
  private_socket_queue_buffer::release_list(&b);
  buffer_count--;
  full = 0;
}

// The shared drain loop of read_block (line NULL: up to capacity bytes into
// dest) and get_line (one line into line). The caller has checked that head
// holds unread bytes.
int vorl_socket_data_queue::take_bytes(const char* more_buffers_warning, char* dest, int capacity,
                                       vorl_fixed_string* line) {
  int count = 0;
  while (line || count < capacity) {
    private_socket_queue_buffer* b = head;
    if (b->position >= b->length) {
      // Only an empty buffer made by a bare try_create_new_buffer gets here.
      if (b->next) vorl_log(more_buffers_warning, 0x4, log_source);
      break;
    }
    char c = b->data[b->position++];
    bool stop = false;
    if (!line) {
      dest[count++] = c;
    } else if (c == '\n') {
      stop = true;
    } else {
      line->append_char(c);
      count++;
      if (line->length >= fixed_string_full) {
        vorl_log("Warning in vorl_socket_data_queue::get_line(), dest buffer full.", 0x4, log_source);
        stop = true;
      }
    }
    if (b->position == b->length) {
      if (b->length == private_socket_queue_buffer::data_size) {
        // Read to the end and full: it can take no more bytes, so it goes back
        // to the pool at once.
        release_head();
        if (!head) break;
      } else {
        // A partly filled buffer stays as head and takes the next bytes
        // written; it must be the last one.
        if (b->next) vorl_log(more_buffers_warning, 0x4, log_source);
        break;
      }
    }
    if (stop) break;
  }
  return count;
}

int vorl_socket_data_queue::read_block(void* dest, int capacity) {
  if (!head) return 0;
  if (head->position >= head->length) {
    if (head->next)
      vorl_log("Warning in vorl_socket_data_queue::read_block(), top buffer empty in list of other buffers.",
               0x4, log_source);
    return 0;
  }
  return take_bytes("Warning in vorl_socket_data_queue::read_block(), more buffers in list than expected.",
                    static_cast<char*>(dest), capacity, nullptr);
}

int vorl_socket_data_queue::get_line(vorl_fixed_string* dest) {
  if (!head) return 0;
  if (head->position >= head->length) {
    if (head->next)
      vorl_log("Warning in vorl_socket_data_queue::get_line(), top buffer empty in list of other buffers.",
               0x4, log_source);
    return 0;
  }
  dest->clear();
  return take_bytes("Warning in vorl_socket_data_queue::get_line(), more buffers in list than expected.",
                    nullptr, 0, dest);
}

int vorl_socket_data_queue::copy_text_without_remove(vorl_fixed_string* dest) {
  if (!head) return 1;
  if (head->position >= head->length) {
    if (head->next)
      vorl_log("Warning in vorl_socket_data_queue::copy_text_without_remove(), top buffer empty in list "
               "of other buffers.",
               0x4, log_source);
    return 0;
  }
  dest->clear();
  for (private_socket_queue_buffer* b = head; b; b = b->next) {
    for (int i = b->position; i < b->length; i++) {
      if (b->data[i] == '\0') {
        vorl_log("Warning in vorl_socket_data_queue::copy_text_without_remove(), bailing on data zero.", 0x4,
                 log_source);
        return 0;
      }
      dest->append_char(b->data[i]);
      if (dest->length >= fixed_string_full) {
        vorl_log("Warning in vorl_socket_data_queue::copy_text_without_remove(), dest buffer full.", 0x4,
                 log_source);
        return 0;
      }
    }
  }
  return 1;
}

int vorl_socket_data_queue::get_data_length() {
  if (!head || head->position >= head->length) return 0;
  int total = 0;
  for (private_socket_queue_buffer* b = head; b; b = b->next) total += b->length - b->position;
  return total;
}

int vorl_socket_data_queue::get_remaining_space() {
  if (buffer_limit < 0) return -1;
  long long space = static_cast<long long>(buffer_limit) * private_socket_queue_buffer::data_size;
  for (private_socket_queue_buffer* b = head; b; b = b->next) space -= b->length;
  if (space < 0) {
    vorl_log("Warning in vorl_socket_data_queue::get_remaining_space(), negative available space?", 0x4,
             log_source);
    return 0;
  }
  return space > INT_MAX ? INT_MAX : static_cast<int>(space);
}

void vorl_socket_data_queue::clear() {
  private_socket_queue_buffer::release_list(&head);
  tail = nullptr;
  buffer_count = 0;
  full = 0;
}
