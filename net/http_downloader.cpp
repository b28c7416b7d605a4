// The HTTP downloader: one GET over one connection, the body to a file or to
// the owner's callback, through one 8192-byte buffer whatever the size.
#include "net/http_downloader.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "support/clock.h"
#include "support/files.h"
#include "support/log.h"
#include "support/unique_fd.h"

namespace {

constexpr int log_source = 11;
constexpr int wait_ms = 5000;
constexpr int buffer_size = 8192;

constexpr long long ns_per_ms = 1000000;

// Timed in nanoseconds, not milliseconds: two readings cut to whole
// milliseconds can differ by the limit when only limit - 1 ms and a fraction
// have passed, and the download would give up early.
int64_t silence_deadline(int64_t last_progress, int limit) { return last_progress + limit * ns_per_ms; }

// The next wait: 5000 ms, or what is left of the silence limit when less,
// rounded up so that a wait that runs out has reached the limit.
int next_wait(int64_t last_progress, int limit) {
  int left = vorl_ms_until(silence_deadline(last_progress, limit));
  return left >= wait_ms ? wait_ms : left;
}

bool silent_too_long(int64_t last_progress, int limit) {
  return vorl_monotonic_ns() >= silence_deadline(last_progress, limit);
}

// What arrived in the last crawl span, counted in slices of a sixtieth of the
// span: the sum of the current slice and the sixty before it covers between
// one span and one span plus a slice, so a server is never judged on less
// than a whole span, and the meter needs no memory of single reads. A span of
// 0 or less turns the judgement off.
class crawl_meter {
 public:
  crawl_meter(int span_ms, int64_t start)
      : start_(start),
        span_(span_ms > 0 ? span_ms * ns_per_ms : 0),
        width_(span_ / slices > 0 ? span_ / slices : 1) {}

  void add(int64_t now, int bytes) {
    advance(now);
    counts_[head_ % ring] += bytes;
    total_ += bytes;
  }

  // A whole span has passed since the start and less than min_bytes arrived
  // in the last one.
  bool crawling(int64_t now, int min_bytes) {
    if (span_ == 0) return false;
    advance(now);
    return now - start_ >= span_ && total_ < min_bytes;
  }

  // The wait until the next slice begins, when the judgement may change.
  int ms_to_next_slice() const { return span_ == 0 ? INT_MAX : vorl_ms_until(start_ + (head_ + 1) * width_); }

 private:
  static constexpr int64_t slices = 60;
  static constexpr int64_t ring = slices + 1;

  void advance(int64_t now) {
    int64_t slice = (now - start_) / width_;
    if (slice - head_ >= ring) {
      for (long long& c : counts_) c = 0;
      total_ = 0;
      head_ = slice;
      return;
    }
    while (head_ < slice) {
      ++head_;
      total_ -= counts_[head_ % ring];
      counts_[head_ % ring] = 0;
    }
  }

  int64_t start_;
  int64_t span_;
  int64_t width_;
  int64_t head_ = 0;  // the slice now being filled, counted from the start
  long long counts_[ring] = {};
  long long total_ = 0;
};

// The average since the response began, judged once the first span has
// passed: every second since the start must have brought min_per_second
// bytes. The crawl meter looks only at the last span, so a server that keeps
// just above it could go on for ever; this one holds it to the whole time.
// The moment the count falls short is known from the count itself, so a
// wait can end exactly there. A span of 0 or less turns the judgement off.
class average_meter {
 public:
  average_meter(int span_ms, int min_per_second, int64_t start)
      : start_(start), span_(span_ms > 0 ? span_ms * ns_per_ms : 0), min_per_second_(min_per_second) {}

  void add(int bytes) { total_ += bytes; }

  bool below(int64_t now) const { return span_ != 0 && now >= deadline(); }

  // The wait until the count, unless more arrives, falls short.
  int ms_to_deadline() const { return span_ == 0 ? INT_MAX : vorl_ms_until(deadline()); }

 private:
  // total_ bytes cover total_ * 1000 / min_per_second_ ms, and the first
  // millisecond past those falls short. Whole milliseconds keep total_ * 1000
  // far from overflow for any count a connection can bring; a count that
  // covers more than a century is judged again in a century.
  int64_t deadline() const {
    constexpr int64_t century_ms = 100LL * 365 * 24 * 3600 * 1000;
    if (min_per_second_ <= 0) return INT64_MAX;
    int64_t covered_ms = total_ * 1000 / min_per_second_ + 1;
    if (covered_ms > century_ms) covered_ms = century_ms;
    int64_t covered = covered_ms * ns_per_ms;
    return start_ + (covered > span_ ? covered : span_);
  }

  int64_t start_;
  int64_t span_;
  int min_per_second_;
  long long total_ = 0;
};

void report_write_failed() {
  vorl_log(
      "Warning in vorl_http_downloader::callback_content_data_received(), unable to write all data to disk.  "
      "Bailing.",
      0x2, log_source);
}

// head + the file name + "'.  Aborting download."; returns 0.
int report_about_file(const char* head, const char* file_name) {
  vorl_fixed_string message;
  message.append(head);
  message.append(file_name);
  message.append("'.  Aborting download.");
  vorl_log(message.text, 0x2, log_source);
  return 0;
}

vorl_http_downloader* owner(void* user) { return static_cast<vorl_http_downloader*>(user); }

// Opens the destination for the body as the downloader's settings say;
// *created tells whether this download made the file, which decides whether
// a failed read may delete it later; the file made is also held open in
// d->created. NULL when it cannot be opened.
FILE* open_destination(vorl_http_downloader* d, int* created) {
  const char* name = d->destination.text;
  FILE* file = nullptr;
  if (d->create_private_destination) {
    vorl_unique_fd fd(vorl_create_private_file(name));
    if (fd.valid()) file = fdopen(fd.get(), "wb");
    if (file) fd.release();
  } else {
    // Exclusive creation tells whether the file is ours without a race.
    file = fopen(name, "wxbe");
    if (!file && errno == EEXIST) {
      *created = 0;
      return fopen(name, "wbe");
    }
  }
  *created = file != nullptr;
  if (file) d->created.reset(fcntl(fileno(file), F_DUPFD_CLOEXEC, 0));
  return file;
}

}  // namespace

vorl_http_downloader::vorl_http_downloader()
    : use_ssl(0),
      port(0),
      has_address(0),
      expected(-1),
      received(0),
      data_callback(nullptr),
      progress_callback(nullptr),
      user_data(nullptr),
      silence_limit_ms(default_silence_limit_ms),
      crawl_span_ms(default_crawl_span_ms),
      crawl_min_bytes(default_crawl_min_bytes),
      average_span_ms(default_average_span_ms),
      average_min_bytes_per_second(default_average_min_bytes_per_second),
      max_body_bytes(-1),
      create_private_destination(0),
      completed(0),
      created_file(0) {
  memset(&address, 0, sizeof(address));
}

vorl_http_downloader::~vorl_http_downloader() = default;

int vorl_http_downloader::set_connection(const char* host, int port_number, int use_tls) {
  if (!host) {
    vorl_log("Error in vorl_http_downloader::set_connection(), NULL host name.", 0x4, log_source);
    return 0;
  }
  use_ssl = use_tls;
  port = port_number;
  has_address = vorl_resolve_host(host, &address);
  return has_address;
}

int vorl_http_downloader::download(const char* host, const char* path, const char* destination_name) {
  if (!host) {
    vorl_log("Error in vorl_http_downloader::download(), NULL host.", 0x4, log_source);
    return 0;
  }
  if (!path) {
    vorl_log("Error in vorl_http_downloader::download(), NULL path.", 0x4, log_source);
    return 0;
  }
  if (!destination_name) {
    vorl_log("Error in vorl_http_downloader::download(), NULL destination file name.", 0x4, log_source);
    return 0;
  }
  if (data_callback) {
    vorl_log(
        "Error in vorl_http_downloader::download(), attempt to do file based download after setting data "
        "callback.",
        0x4, log_source);
    return 0;
  }
  destination.set(destination_name);
  return download(host, path);
}

int vorl_http_downloader::download(const char* host, const char* path) {
  completed = 0;
  created_file = 0;
  created.reset();
  int result = run(host, path);
  // Whatever happened, the destination is complete and closed on return.
  close_file();
  return result;
}

int vorl_http_downloader::run(const char* host, const char* path) {
  if (destination.length == 0 && !data_callback) {
    vorl_log(
        "Error in vorl_http_downloader::download(), NULL destination file name and NULL download data "
        "callback.",
        0x4, log_source);
    return 0;
  }
  int connected = 0;
  if (has_address) {
    if (use_ssl) {
      socket.enable_ssl();
      socket.set_server_name(host);  // the name the server's certificate must prove
    } else {
      socket.disable_ssl();
    }
    connected = socket.connect_with_timeout(&address, port, wait_ms) > 0;
  }
  if (!connected) {
    vorl_log("Error in vorl_http_downloader::download(), connect failed.", 0x80, log_source);
    socket.close();
    return 0;
  }

  vorl_http_data_processor_oline engine;
  engine.user = this;
  engine.on_close = callback_connection_close;
  engine.on_message_received = callback_message_received;
  engine.on_content_data = callback_content_data_received;
  engine.on_message_complete = callback_message_complete;
  engine.on_tx_data = callback_content_body_get_tx_data;
  engine.send_connection_close = 1;
  if (!engine.start_http_GET(host, path)) {
    vorl_log("Error in vorl_http_downloader::download(), unable to start HTTP GET?", 0x2, log_source);
    socket.close();
    return 0;
  }
  char buffer[buffer_size];
  return exchange(engine, buffer, buffer_size);
}

int vorl_http_downloader::exchange(vorl_http_data_processor_oline& engine, char* buffer, int size) {
  int64_t last_progress = vorl_monotonic_ns();
  while (socket.get_state() & vorl_tcp_socket::state_connected) {
    int n = engine.get_tx_data(buffer, size);
    if (n <= 0) break;
    for (int done = 0; done < n;) {
      int w = socket.write_with_timeout(buffer + done, n - done, next_wait(last_progress, silence_limit_ms));
      if (w < 0) {
        vorl_log("Error in vorl_http_downloader::download(), blocking write failed.", 0x2, log_source);
        socket.close();
        return 0;
      }
      if (w == 0) {
        if (silent_too_long(last_progress, silence_limit_ms)) {
          read_failed(read_silent);
          socket.close();
          return 0;
        }
        continue;
      }
      done += w;
      last_progress = vorl_monotonic_ns();
    }
  }

  return receive(engine, buffer, size);
}

int vorl_http_downloader::receive(vorl_http_data_processor_oline& engine, char* buffer, int size) {
  int64_t last_progress = vorl_monotonic_ns();
  crawl_meter meter(crawl_span_ms, last_progress);
  average_meter average(average_span_ms, average_min_bytes_per_second, last_progress);
  for (;;) {
    if (!(socket.get_state() & vorl_tcp_socket::state_connected)) {
      // on_close ended the connection after a complete response
      socket.close();
      return finished();
    }
    int64_t now = vorl_monotonic_ns();
    if (meter.crawling(now, crawl_min_bytes)) {
      read_failed(read_crawling);
      socket.close();
      return 0;
    }
    if (average.below(now)) {
      read_failed(read_below_average);
      socket.close();
      return 0;
    }
    // While data streams in it is usually there already: a read that does
    // not wait first saves one system call per block.
    int n = socket.nonblocking_read(buffer, size);
    if (n == 0) {
      int wait = next_wait(last_progress, silence_limit_ms);
      int slice = meter.ms_to_next_slice();
      if (slice < wait) wait = slice;
      int judged = average.ms_to_deadline();
      if (judged < wait) wait = judged;
      n = socket.read_with_timeout(buffer, size, wait);
    }
    if (n == 0) {
      if (silent_too_long(last_progress, silence_limit_ms)) {
        read_failed(read_silent);
        socket.close();
        return 0;
      }
      continue;
    }
    if (n < 0) {
      if (socket.read_error == 0) {  // the server closed the connection
        engine.finish_input();
        socket.close();
        return finished();
      }
      read_failed(read_error);
      socket.close();
      return 0;
    }
    last_progress = vorl_monotonic_ns();
    meter.add(last_progress, n);
    average.add(n);
    int fed = engine.feed(reinterpret_cast<const unsigned char*>(buffer), n);
    if (fed < 0) {
      vorl_log("Error in vorl_http_downloader::download(), http data fetch failed.", 0x2, log_source);
      socket.close();
      return 0;
    }
    if (fed == 0) {
      socket.close();
      return finished();
    }
  }
}

// The end of the connection: a success only when a 200 response arrived whole.
int vorl_http_downloader::finished() {
  if (completed) return 1;
  vorl_log("Error in vorl_http_downloader::download(), connection ended before a complete response.", 0x2,
           log_source);
  return 0;
}

// A read that failed, or a server silent or too slow for too long, which
// fail the same way with their own messages.
void vorl_http_downloader::read_failed(int why) {
  int whole = received == expected;
  if (why == read_silent) {
    vorl_log("Error in vorl_http_downloader::download(), server silent for too long, giving up.", 0x2, log_source);
  } else if (why == read_crawling) {
    vorl_log("Error in vorl_http_downloader::download(), server too slow, giving up.", 0x2, log_source);
  } else if (why == read_below_average) {
    vorl_log("Error in vorl_http_downloader::download(), server too slow on average, giving up.", 0x2, log_source);
  } else if (progress_callback) {
    if (whole)
      vorl_log("Error in vorl_http_downloader::download(), blocking read failed but all data received.", 0x2,
               log_source);
    else
      vorl_log("Error in vorl_http_downloader::download(), blocking read failed, not all bytes read.", 0x2,
               log_source);
  } else if (whole) {
    vorl_log("Error in vorl_http_downloader::download(), blocking read failed but file seems ok.  Keeping file.",
             0x2, log_source);
  } else {
    vorl_log(
        "Error in vorl_http_downloader::download(), blocking read failed, unknown file state.  Deleting file.",
        0x2, log_source);
  }
  // Without a progress report the owner cannot tell a partial file: it goes,
  // but only a file this download created is ours to delete.
  if (!progress_callback && !whole && !data_callback && destination.length > 0 && created_file) {
    close_file();
    unlink(destination.text);
  }
}

// Closes the destination when it is open; 0 when the last of its data could
// not be written.
int vorl_http_downloader::close_file() {
  return file.reset() == 0;
}

void vorl_http_downloader::callback_connection_close(vorl_http_data_processor_oline*, void* user) {
  owner(user)->socket.close();
}

int vorl_http_downloader::callback_message_received(vorl_http_data_processor_oline* engine, void* user) {
  vorl_http_downloader* d = owner(user);
  if (d->destination.length > 0 && !d->data_callback) {
    d->received = 0;
    d->expected = engine->content_length;
    if (engine->status == 200) {
      d->file.reset(open_destination(d, &d->created_file));
      if (d->file.valid()) {
        // Body blocks may be a byte each (one-byte chunks): gathered in a
        // buffer of our own size, a full disk is seen at the write that
        // did not fit or at the closing flush, which is checked.
        if (!d->file_buffer) d->file_buffer.reset(new (std::nothrow) char[file_buffer_size]);
        if (d->file_buffer) setvbuf(d->file.get(), d->file_buffer.get(), _IOFBF, file_buffer_size);
        return 1;
      }
      return report_about_file(
          "Warning in vorl_http_downloader::callback_message_received(), unable to open output file '",
          d->destination.text);
    }
    return report_about_file("Warning in vorl_http_downloader::callback_message_received(), download failed for file '",
                             d->destination.text);
  }
  if (!d->data_callback) {
    vorl_log(
        "Error in vorl_http_downloader::callback_message_received(), NULL destination file name and NULL "
        "download data callback.",
        0x4, log_source);
    return 0;
  }
  d->received = 0;
  d->expected = engine->content_length;
  if (engine->status == 200) return 1;
  vorl_log("Warning in vorl_http_downloader::callback_message_received(), download failed in callback mode.", 0x2,
           log_source);
  return 0;
}

int vorl_http_downloader::callback_content_data_received(vorl_http_data_processor_oline* engine, void* user,
                                                         const unsigned char* data, int length) {
  vorl_http_downloader* d = owner(user);
  if (length < 1) return 0;
  if (d->max_body_bytes >= 0 && length > d->max_body_bytes - d->received) {
    vorl_fixed_string message;
    message.append_printf(
        "Warning in vorl_http_downloader::callback_content_data_received(), body longer than the %d bytes "
        "accepted.  Bailing.",
        d->max_body_bytes);
    vorl_log(message.text, 0x2, log_source);
    return 0;
  }
  if (d->received == 0 && d->progress_callback) d->progress_callback(d->user_data, 0, d->expected);
  // A body without a length may pass the largest int; the count stays there.
  int total = d->received > INT_MAX - length ? INT_MAX : d->received + length;
  if (d->data_callback) {
    int go_on = d->data_callback(d->user_data, data, length);
    d->received = total;
    if (d->progress_callback) d->progress_callback(d->user_data, d->received, d->expected);
    if (go_on == data_complete) {
      // Only a 200 answer reaches the callback. What follows in this block
      // or on the connection belongs to nothing the owner wants.
      d->completed = 1;
      engine->discard_input = 1;
      d->socket.close();
    }
    return go_on;
  }
  if (!d->file.valid()) {
    vorl_log(
        "Warning in vorl_http_downloader::callback_content_data_received(), attempt to download data via "
        "callback, only no callback set.",
        0x2, log_source);
    return 0;
  }
  if (fwrite(data, 1, static_cast<size_t>(length), d->file.get()) < static_cast<size_t>(length)) {
    report_write_failed();
    return 0;
  }
  d->received = total;
  if (d->progress_callback) d->progress_callback(d->user_data, d->received, d->expected);
  return 1;
}

int vorl_http_downloader::callback_message_complete(vorl_http_data_processor_oline* engine, void* user) {
  vorl_http_downloader* d = owner(user);
  // Closing writes the last buffered bytes and may report that they did not
  // fit; a file that did not reach the disk whole is no success.
  if (!d->close_file()) {
    report_write_failed();
    return 0;
  }
  d->completed = engine->status == 200;
  return 1;
}

int vorl_http_downloader::callback_content_body_get_tx_data(vorl_http_data_processor_oline*, void*, char*, int) {
  vorl_log(
      "Error in vorl_http_downloader::callback_content_body_get_tx_data(), this callback should never be "
      "invoked.",
      0x4, log_source);
  return -1;
}
