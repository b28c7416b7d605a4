// A TCP port on 127.0.0.1 that was free a moment ago, for servers a test
// starts as separate programs. 0 when none could be had.
#pragma once

int free_loopback_port();
