// Detached threads, sleeping and the counting semaphore, over POSIX threads.
#include "support/thread.h"

#include <cstdlib>
#include <ctime>

#include "support/log.h"

namespace {

// Allocated by the starter and released by the new thread, which owns it.
struct start_record {
  // The function to run and its argument, copied in by vorl_thread_create before the thread
  // starts.
  void* (*function)(void*);
  void* argument;
};

// Runs on the new thread: calls function with its argument, discards the result, then frees the
// record it was handed, which stays valid for the whole call.
void* run_start_record(void* raw) {
  start_record* record = static_cast<start_record*>(raw);
  record->function(record->argument);
  free(record);
  return nullptr;
}

}  // namespace

int vorl_thread_create(const char* /*name*/, void* (*function)(void*), void* argument) {
  bool started = false;
  start_record* record = static_cast<start_record*>(malloc(sizeof(start_record)));
  if (record != nullptr) {
    record->function = function;
    record->argument = argument;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    // On success the new thread owns record and frees it; being detached, it is never joined and
    // its resources go when it ends.
    started = pthread_create(&thread, &attributes, run_start_record, record) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!started) {
    vorl_log("Error in vorl_thread_create(), thread create failed?", 1, 7);
    // No thread took the record, so it is freed here; when malloc failed record is null and free
    // does nothing.
    free(record);
    return 0;
  }
  return 1;
}

void vorl_sleep_ms(int ms) {
  if (ms <= 0) return;
  struct timespec duration;
  duration.tv_sec = ms / 1000;
  // The remainder keeps tv_nsec below one second: 1500 ms gives 1 s and 500000000 ns.
  duration.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  nanosleep(&duration, nullptr);
}

vorl_thread_blocker::vorl_thread_blocker() : counter(0) {
  pthread_mutex_init(&mutex, nullptr);
  pthread_cond_init(&condition, nullptr);
}

vorl_thread_blocker::~vorl_thread_blocker() {
  if (counter != 0) {
    vorl_log("Error in ~vorl_thread_blocker(), unblock counter was nonzero on destruct?", 2, 7);
    return;
  }
  pthread_cond_destroy(&condition);
  pthread_mutex_destroy(&mutex);
}

void vorl_thread_blocker::unblock() {
  pthread_mutex_lock(&mutex);
  // Signalling before the increment is harmless: a woken waiter cannot read counter until the
  // mutex is released below.
  pthread_cond_signal(&condition);
  counter++;
  pthread_mutex_unlock(&mutex);
}

void vorl_thread_blocker::block() {
  pthread_mutex_lock(&mutex);
  while (counter <= 0) pthread_cond_wait(&condition, &mutex);
  counter--;
  pthread_mutex_unlock(&mutex);
}
