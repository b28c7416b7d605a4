// Loopback ports for tests: one that was free a moment ago, for servers a
// test starts as separate programs, and one held so that connects are refused.
#pragma once

#include "support/unique_fd.h"

// A TCP port on 127.0.0.1 that was free a moment ago. 0 when none could be had.
int free_loopback_port();

// A TCP port on 127.0.0.1 bound but not listening, held for the object's
// life: a connect to it is refused, and no server started meanwhile by a test
// running beside this one, in this suite or another, can take the port (as it
// could a port closed again). port is 0 when none could be bound.
struct refusing_port {
  refusing_port();
  vorl_unique_fd fd;
  int port = 0;
};
