// A recording owner for HTTP engine tests: every callback leaves an event in
// one text ("received 200|data hello|complete|close|"), runs of body data
// merged, so a stream fed in any pieces can be compared with the same text.
#pragma once
#include <string>

#include "net/http_data_processor.h"

struct engine_recorder {
  std::string events;
  int data_calls = 0;
  int tx_calls = 0;
  int message_received_result = 1;
  int data_result = 1;
  // Body the tx callback hands out in pieces of at most piece bytes, then -1.
  std::string tx_body;
  size_t tx_position = 0;
  int tx_piece = 8192;
  // Queued outgoing bytes seen when on_message_received ran.
  int queued_at_received = -1;

  void attach(vorl_http_data_processor_oline& e) {
    e.user = this;
    e.on_close = [](vorl_http_data_processor_oline*, void* u) { static_cast<engine_recorder*>(u)->add("close"); };
    e.on_message_received = [](vorl_http_data_processor_oline* en, void* u) {
      auto* r = static_cast<engine_recorder*>(u);
      r->add(en->status ? "received " + std::to_string(en->status) : "received " + std::string(en->method));
      r->queued_at_received = en->tx_queue.get_data_length();
      return r->message_received_result;
    };
    e.on_message_complete = [](vorl_http_data_processor_oline*, void* u) {
      static_cast<engine_recorder*>(u)->add("complete");
      return 1;
    };
    e.on_content_data = [](vorl_http_data_processor_oline*, void* u, const unsigned char* d, int n) {
      auto* r = static_cast<engine_recorder*>(u);
      ++r->data_calls;
      std::string bytes(reinterpret_cast<const char*>(d), static_cast<size_t>(n));
      if (r->last_was_data)
        r->events.insert(r->events.size() - 1, bytes);  // before the closing '|'
      else
        r->add("data " + bytes);
      r->last_was_data = true;
      return r->data_result;
    };
    e.on_tx_data = [](vorl_http_data_processor_oline*, void* u, char* buffer, int maximum) {
      auto* r = static_cast<engine_recorder*>(u);
      ++r->tx_calls;
      if (r->tx_position >= r->tx_body.size()) return -1;
      size_t n = r->tx_body.size() - r->tx_position;
      if (n > static_cast<size_t>(r->tx_piece)) n = static_cast<size_t>(r->tx_piece);
      if (n > static_cast<size_t>(maximum)) n = static_cast<size_t>(maximum);
      r->tx_body.copy(buffer, n, r->tx_position);
      r->tx_position += n;
      return static_cast<int>(n);
    };
  }

  void add(const std::string& event) {
    events += event + "|";
    last_was_data = false;
  }
  bool last_was_data = false;
};

// Everything the engine has queued to send, drained through get_tx_data.
inline std::string drain(vorl_http_data_processor_oline& e) {
  std::string out;
  char buffer[1000];
  for (int i = 0; i < 100000; ++i) {
    int n = e.get_tx_data(buffer, sizeof(buffer));
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

inline int feed_text(vorl_http_data_processor_oline& e, const std::string& bytes) {
  return e.feed(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}
