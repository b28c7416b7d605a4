// The HTTP engine's receive side fed bytes from a peer, as the downloader
// feeds it: a GET (or a HEAD) is started and drained, then the peer's bytes
// arrive in blocks and what the engine queues is drained at the end. The
// first byte chooses the request (or none: the server end) and HTTP/1.0, the
// second the block size. A body never delivers more or, when complete, fewer
// bytes than its Content-Length announced, and the blocks' boundaries change
// nothing: fed whole, the same bytes give the same messages, bodies and end.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "net/http_data_processor.h"

namespace {

struct fuzz_owner {
  bool closed = false;
  bool chunked = false;
  int announced = -1;
  long long delivered = 0;
  // What the engine reported, up to the connection's end.
  std::string events;
};

fuzz_owner* owner_of(void* user) { return static_cast<fuzz_owner*>(user); }

void drain(vorl_http_data_processor_oline& engine) {
  char buffer[512];
  for (int i = 0; i < 1000 && engine.get_tx_data(buffer, sizeof buffer) > 0; ++i) {
  }
}

void attach(vorl_http_data_processor_oline& engine, fuzz_owner* owner) {
  engine.user = owner;
  engine.on_close = [](vorl_http_data_processor_oline*, void* user) {
    fuzz_owner* o = owner_of(user);
    if (!o->closed) o->events += "|close";
    o->closed = true;
  };
  engine.on_message_received = [](vorl_http_data_processor_oline* e, void* user) {
    fuzz_owner* o = owner_of(user);
    o->announced = e->content_length;
    o->chunked = e->chunked_receive != 0;
    o->delivered = 0;
    if (!o->closed) o->events += "|received " + std::to_string(e->status) + " " + e->method + "|";
    return 1;
  };
  engine.on_content_data = [](vorl_http_data_processor_oline*, void* user, const unsigned char* bytes,
                              int length) {
    fuzz_owner* o = owner_of(user);
    if (length < 0 || (length > 0 && !bytes)) abort();
    o->delivered += length;
    if (!o->chunked && o->announced >= 0 && o->delivered > o->announced) abort();
    if (!o->closed) o->events.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    return 1;
  };
  // A body cut short by a length must never count as complete.
  engine.on_message_complete = [](vorl_http_data_processor_oline*, void* user) {
    fuzz_owner* o = owner_of(user);
    if (o->delivered > 0 && !o->chunked && o->announced >= 0 && o->delivered != o->announced) abort();
    if (!o->closed) o->events += "|complete";
    return 1;
  };
  engine.on_tx_data = [](vorl_http_data_processor_oline*, void*, char*, int) { return -1; };
}

// Feeds bytes in blocks of piece bytes (each in a heap block of its own, so
// that a read past a block is seen) until the end, a failure or the close.
std::string run(int mode, const uint8_t* bytes, size_t left, size_t piece) {
  fuzz_owner owner;
  vorl_http_data_processor_oline engine;
  attach(engine, &owner);
  engine.force_http_1_0 = (mode & 4) != 0;
  engine.send_connection_close = 1;
  switch (mode & 3) {
    case 0: engine.start_http_GET("example.test", "list/files.gz"); break;
    case 1: engine.start_http_HEAD("example.test", "index.html"); break;
    default: break;  // the server end: requests arrive
  }
  drain(engine);
  int fed = 1;
  while (left > 0 && !owner.closed) {
    size_t n = left < piece ? left : piece;
    fuzz_buffer copy(n);
    memcpy(copy.get(), bytes, n);
    fed = engine.feed(reinterpret_cast<const unsigned char*>(copy.get()), static_cast<int>(n));
    if (fed <= 0) break;
    bytes += n;
    left -= n;
  }
  // Drained only now: a server engine told "Connection: close" in a request
  // closes at the first drain that finds its queue empty, even in the middle
  // of that request, so drains between blocks would make the blocks matter.
  drain(engine);
  if (!owner.closed) {
    engine.finish_input();
    owner.events += "|end " + std::to_string(fed);
  }
  return owner.events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  const int mode = in.take_byte();
  const int block = in.take_byte();
  const uint8_t* bytes = in.rest();
  size_t left = in.rest_size();
  std::string whole = run(mode, bytes, left, left ? left : 1);
  if (block && static_cast<size_t>(block) < left) {
    std::string pieces = run(mode, bytes, left, static_cast<size_t>(block));
    if (pieces != whole) {
      fprintf(stderr, "whole:  %s\npieces: %s\n", whole.c_str(), pieces.c_str());
      abort();
    }
  }
  return 0;
}
