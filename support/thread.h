// Threads and sleeping: detached threads that run one function, a millisecond
// sleep, and a counting semaphore.
#pragma once
#include <pthread.h>

// Starts a detached thread that runs function(argument); the function's result
// is ignored and the thread is never joined. name is not used. 1 when started.
int vorl_thread_create(const char* name, void* (*function)(void*), void* argument);

// One sleep; not resumed when a signal cuts it short. ms <= 0 returns at once.
void vorl_sleep_ms(int ms);

// A counting semaphore: block() returns only after consuming one unblock(),
// and unblock() never waits.
class vorl_thread_blocker {
 public:
  pthread_mutex_t mutex;
  pthread_cond_t condition;
  int counter;  // unblocks not yet consumed; guarded by mutex

  vorl_thread_blocker();
  // Leaves mutex and condition alone when unblocks were never consumed.
  ~vorl_thread_blocker();
  vorl_thread_blocker(const vorl_thread_blocker&) = delete;
  vorl_thread_blocker& operator=(const vorl_thread_blocker&) = delete;

  void unblock();
  void block();
};
