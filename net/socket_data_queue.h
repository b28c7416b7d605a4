// A first-in, first-out byte queue built from fixed-size buffers. Buffers read
// to the end go back to one process-wide pool instead of being freed, so a
// queue that is filled and drained again and again allocates nothing.
#pragma once

#include "support/fixed_string.h"

// One block of a queue's list, or of the pool of free blocks.
struct private_socket_queue_buffer {
  static constexpr int data_size = 4072;

  int length;        // bytes written into data (0 to data_size)
  int position;      // index of the next byte to read (0 to length)
  private_socket_queue_buffer* next;
  char data[data_size];

  // The pool's top buffer, or a new one when the pool is empty; NULL only when
  // memory runs out. Comes back empty, unlinked, with a NUL as its first byte.
  static private_socket_queue_buffer* get_buffer();
  // Pushes every buffer of *list onto the pool, first buffer first; *list
  // becomes NULL.
  static void release_list(private_socket_queue_buffer** list);
};

// Not thread-safe: the pool has no lock, so every queue of the process must be
// used by one thread at a time.
struct vorl_socket_data_queue {
  private_socket_queue_buffer* head = nullptr;
  // The buffer that takes the next byte; NULL when there is none or the last
  // buffer is full.
  private_socket_queue_buffer* tail = nullptr;
  // Largest number of buffers the queue may grow to; 0 or below: no limit.
  // Owners that want a limit store it here.
  int buffer_limit = -1;
  int buffer_count = 0;
  // 1 after an append was refused because of buffer_limit.
  int full = 0;

  vorl_socket_data_queue() = default;
  ~vorl_socket_data_queue();
  vorl_socket_data_queue(const vorl_socket_data_queue&) = delete;
  vorl_socket_data_queue& operator=(const vorl_socket_data_queue&) = delete;

  int try_create_new_buffer();
  int add_char(char c);
  // Both return the number of bytes taken; they stop at the first refusal.
  int add_data(const void* data, int count);
  int add_text(const char* text);
  int is_empty();
  // Removes up to capacity bytes into dest; returns their number.
  int read_block(void* dest, int capacity);
  // Removes one line (the line feed is removed, not copied); returns the
  // number of bytes copied into dest.
  int get_line(vorl_fixed_string* dest);
  // Copies every unread byte into dest without removing it; 1 when all fit.
  int copy_text_without_remove(vorl_fixed_string* dest);
  int get_data_length();
  // Bytes that may still be added; -1 when there is no limit.
  int get_remaining_space();
  void clear();

 private:
  void release_head();
  int take_bytes(const char* more_buffers_warning, char* dest, int capacity, vorl_fixed_string* line);
};
