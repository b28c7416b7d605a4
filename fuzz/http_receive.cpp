// The HTTP engine's receive side fed bytes from a peer, as the downloader
// feeds it: a GET (or a HEAD) is started and drained, then the peer's bytes
// arrive in blocks and what the engine queues is drained after each. The
// first byte chooses the request (or none: the server end) and HTTP/1.0, the
// second the block size. A body never delivers more bytes than its
// Content-Length announced.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "net/http_data_processor.h"

namespace {

struct fuzz_owner {
  bool closed = false;
  bool chunked = false;
  int announced = -1;
  long long delivered = 0;
};

fuzz_owner* owner_of(void* user) { return static_cast<fuzz_owner*>(user); }

void drain(vorl_http_data_processor_oline& engine) {
  char buffer[512];
  for (int i = 0; i < 1000 && engine.get_tx_data(buffer, sizeof buffer) > 0; ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  const int mode = in.take_byte();
  const int block = in.take_byte();

  fuzz_owner owner;
  vorl_http_data_processor_oline engine;
  engine.user = &owner;
  engine.force_http_1_0 = (mode & 4) != 0;
  engine.on_close = [](vorl_http_data_processor_oline*, void* user) { owner_of(user)->closed = true; };
  engine.on_message_received = [](vorl_http_data_processor_oline* e, void* user) {
    fuzz_owner* o = owner_of(user);
    o->announced = e->content_length;
    o->chunked = e->chunked_receive != 0;
    o->delivered = 0;
    return 1;
  };
  engine.on_content_data = [](vorl_http_data_processor_oline*, void* user, const unsigned char* bytes,
                              int length) {
    fuzz_owner* o = owner_of(user);
    if (length < 0 || (length > 0 && !bytes)) abort();
    o->delivered += length;
    if (!o->chunked && o->announced >= 0 && o->delivered > o->announced) abort();
    return 1;
  };
  engine.on_message_complete = [](vorl_http_data_processor_oline*, void*) { return 1; };
  engine.on_tx_data = [](vorl_http_data_processor_oline*, void*, char*, int) { return -1; };
  engine.send_connection_close = 1;
  switch (mode & 3) {
    case 0: engine.start_http_GET("example.test", "list/files.gz"); break;
    case 1: engine.start_http_HEAD("example.test", "index.html"); break;
    default: break;  // the server end: requests arrive
  }
  drain(engine);

  // The peer's bytes in a block of their own, so that a read past a block
  // is seen.
  const uint8_t* bytes = in.rest();
  size_t left = in.rest_size();
  const size_t piece = block ? static_cast<size_t>(block) : (left ? left : 1);
  while (left > 0 && !owner.closed) {
    size_t n = left < piece ? left : piece;
    fuzz_buffer copy(n);
    memcpy(copy.get(), bytes, n);
    int fed = engine.feed(reinterpret_cast<const unsigned char*>(copy.get()), static_cast<int>(n));
    drain(engine);
    if (fed <= 0) break;
    bytes += n;
    left -= n;
  }
  if (!owner.closed) engine.finish_input();
  return 0;
}
