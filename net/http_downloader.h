// Fetches one resource with a single HTTP GET and waits until the transfer has
// ended, handing the body to a file (created only for a 200 answer) or to the
// owner's data callback. One connection per download, closed afterwards.
#pragma once

#include <cstdio>
#include <memory>
#include <netinet/in.h>

#include "net/http_data_processor.h"
#include "net/tcp_socket.h"
#include "support/fixed_string.h"
#include "support/unique_fd.h"
#include "support/unique_file.h"

class vorl_http_downloader {
 public:
  // Returns 0 to stop the download (it fails), data_complete when the owner
  // has all it wants, any other value to go on.
  typedef int (*data_callback_fn)(void* user, const void* data, int length);
  // expected is -1 when the server announced no length.
  typedef void (*progress_callback_fn)(void* user, int done, int expected);

  // The longest time a download waits for the server without any progress.
  static constexpr int default_silence_limit_ms = 60000;
  // A response must bring at least this many bytes in every span of this
  // length until it is complete: a server that trickles a byte now and then
  // fails within a span, however fast it began.
  static constexpr int default_crawl_span_ms = 60000;
  static constexpr int default_crawl_min_bytes = 1024;
  // After its first minute a response must also have averaged this many
  // bytes a second since it began: the crawl floor alone lets a server send
  // 20 bytes a second for ever, which holds an update pass, and with it the
  // start of the installed client, for weeks. A player's link of a few KiB a
  // second passes, and the first minute leaves a slow start its chance.
  static constexpr int default_average_span_ms = 60000;
  static constexpr int default_average_min_bytes_per_second = 1024;
  // Body bytes are gathered into blocks of this size before they are written
  // to the destination file, so small body blocks cost no system call each.
  static constexpr int file_buffer_size = 64 * 1024;
  // A data callback's answer when the body it was given holds everything the
  // owner wants (a compressed stream that has ended): reading stops, the
  // connection is closed and the download counts as complete, so a server
  // that sends on without end cannot keep it running.
  static constexpr int data_complete = 2;

  int use_ssl;
  int port;
  sockaddr_in address;
  int has_address;                  // a look-up into address has succeeded
  vorl_fixed_string destination;    // file mode when not empty (and no data_callback)
  std::unique_ptr<char[]> file_buffer;  // file's stdio buffer, file_buffer_size bytes; outlives file
  vorl_unique_file file;            // the destination while a body is being written
  int expected;                     // announced body length, -1 when none
  int received;                     // body bytes of this response so far
  vorl_tcp_socket socket;
  data_callback_fn data_callback;   // set by the owner; selects callback mode
  progress_callback_fn progress_callback;
  void* user_data;
  // A server that sends nothing (or takes nothing) for this long fails the
  // download like a read error; tests shorten it.
  int silence_limit_ms;
  // Less than crawl_min_bytes of response in any crawl_span_ms before the
  // response is complete fails the download like a silent server; tests
  // shorten the span, and a span of 0 or less turns the check off.
  int crawl_span_ms;
  int crawl_min_bytes;
  // Once average_span_ms have passed since the response began (the request
  // sent, as for the crawl span), fewer response bytes than
  // average_min_bytes_per_second for every second since then fail the
  // download like a silent server; tests shorten the span, and a span of 0 or
  // less turns the check off.
  int average_span_ms;
  int average_min_bytes_per_second;
  // The most body bytes accepted; -1 (the default) for no limit, 0 accepts
  // none. A longer body fails at the block that brings the first byte too
  // many, and nothing of that block is written or handed over.
  int max_body_bytes;
  // 0 (the default): a destination that exists already is emptied and
  // written where its path leads. 1: the destination is only ever created
  // anew, exclusively, with access for its user alone (0600); anything at its
  // name, whoever put it there (a file, a link, a fifo), fails the download
  // and is left as it is. For a temporary file in a folder others may write,
  // where a file someone else made must never be written or installed.
  int create_private_destination;
  int completed;                    // a 200 response has completed in this download
  int created_file;                 // this download created the destination file
  // The file this download created, held open by a descriptor of its own
  // (for writing) until the owner takes it or the next download begins. An
  // owner that judges the file afterwards by its name compares what it
  // opened with this very file, which keeps its device and inode while it is
  // open (vfat numbers an inode anew once it leaves the cache).
  vorl_unique_fd created;

  vorl_http_downloader();
  ~vorl_http_downloader();
  vorl_http_downloader(const vorl_http_downloader&) = delete;
  vorl_http_downloader& operator=(const vorl_http_downloader&) = delete;

  int set_connection(const char* host, int port_number, int use_tls);
  // Runs the GET in the mode that the fields select; 1 when a 200 response
  // arrived whole, else 0.
  int download(const char* host, const char* path);
  // File mode: the body goes to destination_name.
  int download(const char* host, const char* path, const char* destination_name);

  // Engine callbacks; each gets the downloader as its user word.
  static void callback_connection_close(vorl_http_data_processor_oline* engine, void* user);
  static int callback_message_received(vorl_http_data_processor_oline* engine, void* user);
  static int callback_content_data_received(vorl_http_data_processor_oline* engine, void* user,
                                            const unsigned char* data, int length);
  static int callback_message_complete(vorl_http_data_processor_oline* engine, void* user);
  static int callback_content_body_get_tx_data(vorl_http_data_processor_oline* engine, void* user,
                                               char* buffer, int maximum);

 private:
  int run(const char* host, const char* path);
  int exchange(vorl_http_data_processor_oline& engine, char* buffer, int size);
  int receive(vorl_http_data_processor_oline& engine, char* buffer, int size);
  int close_file();
  int finished();
  enum { read_error, read_silent, read_crawling, read_below_average };
  void read_failed(int why);
};
