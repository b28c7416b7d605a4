// Fetches one file with the library's HTTP downloader, the way the updater
// does: for tests, benchmarks and for checking an update server by hand. The
// debug log goes to standard output.
//
//   vorl_http_get HOST PORT PATH DEST
//
// Exit status 0 when the download succeeded, else 1.
#include <csignal>
#include <cstdio>

#include "net/http_downloader.h"
#include "support/words.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: vorl_http_get HOST PORT PATH DEST\n");
    return 1;
  }
  int port = 0;
  if (!parse_number(argv[2], &port) || port < 1 || port > 65535) {
    fprintf(stderr, "vorl_http_get: bad port '%s'\n", argv[2]);
    return 1;
  }
  // A server that closes early must not end the program through SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  vorl_http_downloader downloader;
  downloader.set_connection(argv[1], port, 0);
  return downloader.download(argv[1], argv[3], argv[4]) == 1 ? 0 : 1;
}
