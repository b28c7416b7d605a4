// Detached threads, sleeping and the counting semaphore.
#include "support/thread.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/common/log_capture.h"

// Thread creation fails on demand: this program's own pthread_create comes
// first in symbol lookup and passes every other call on to the real one.
namespace {
// Set to ask for one refused creation; exchange(0) in the hook clears it, so only the next
// creation fails.
std::atomic<int> refuse_thread_creation{0};
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
  using real_create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  // RTLD_NEXT finds the next pthread_create after this one, the real one; being static, the lookup
  // happens only once.
  static real_create real = reinterpret_cast<real_create>(dlsym(RTLD_NEXT, "pthread_create"));
  // EAGAIN is the error code pthread_create uses for a lack of resources.
  if (refuse_thread_creation.exchange(0)) return EAGAIN;
  return real(thread, attributes, start, argument);
}

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Filled in by the thread; done is signalled last, so once block() returns the test can read the
// other fields.
struct run_record {
  vorl_thread_blocker done;
  void* seen_argument = nullptr;
  bool detached = false;
};

void* record_and_signal(void* argument) {
  run_record* record = static_cast<run_record*>(argument);
  record->seen_argument = argument;
  int state = 0;
  pthread_attr_t attributes;
  // pthread_getattr_np is a glibc call; if it fails, state keeps its initial value.
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getdetachstate(&attributes, &state);
    pthread_attr_destroy(&attributes);
  }
  record->detached = state == PTHREAD_CREATE_DETACHED;
  record->done.unblock();
  return record;
}

TEST(thread, RunsTheFunctionWithItsArgumentOnADetachedThread) {
  run_record record;
  // Success returns 1 and failure returns 0, as the next test expects.
  ASSERT_EQ(vorl_thread_create("worker", record_and_signal, &record), 1);
  record.done.block();
  EXPECT_EQ(record.seen_argument, &record);
  EXPECT_TRUE(record.detached);
}

TEST(thread, AFailedCreationIsReportedAndKeepsNoStartRecord) {
  log_capture log;
  run_record record;
  refuse_thread_creation = 1;
  EXPECT_EQ(vorl_thread_create("worker", record_and_signal, &record), 0);
  EXPECT_EQ(log.text(), "Error in vorl_thread_create(), thread create failed?\n");
  // The start record was released (the leak checker of the sanitizer build
  // would report it otherwise) and the function never ran.
  EXPECT_EQ(record.seen_argument, nullptr);
}

// Each thread unblocks once, so n blocks wait for all n threads; s stays on this stack frame until
// then, so it outlives every thread. The lambda captures nothing, so it converts to a plain
// function pointer, and all state travels through the argument.
TEST(thread, ManyThreadsEachRunOnce) {
  const int n = 50;
  std::atomic<int> runs{0};
  vorl_thread_blocker all_done;
  struct shared {
    std::atomic<int>* runs;
    vorl_thread_blocker* all_done;
  } s{&runs, &all_done};
  for (int i = 0; i < n; i++) {
    ASSERT_EQ(vorl_thread_create("worker",
                                 [](void* p) -> void* {
                                   shared* s = static_cast<shared*>(p);
                                   s->runs->fetch_add(1);
                                   s->all_done->unblock();
                                   return nullptr;
                                 },
                                 &s),
              1);
  }
  for (int i = 0; i < n; i++) all_done.block();
  EXPECT_EQ(runs.load(), n);
}

TEST(sleep, SleepsForTheMilliseconds) {
  struct sleep_case {
    int ms;
    double at_least;
    double below;
  };
  // Each case has a lower and an upper bound on the time taken; the upper bounds leave room for
  // scheduling delays. Zero and negative times return at once.
  const sleep_case cases[] = {{1500, 1.5, 2.5}, {20, 0.02, 1.0}, {0, 0.0, 0.05}, {-1000, 0.0, 0.05}};
  for (const sleep_case& c : cases) {
    clock_type::time_point start = clock_type::now();
    vorl_sleep_ms(c.ms);
    double elapsed = seconds_since(start);
    EXPECT_GE(elapsed, c.at_least) << c.ms;
    EXPECT_LT(elapsed, c.below) << c.ms;
  }
}

TEST(blocker, CountsUnblocksAheadOfBlocks) {
  vorl_thread_blocker blocker;
  blocker.unblock();
  blocker.unblock();
  // Unblocks without waiters are counted ahead, so the next blocks return at once.
  EXPECT_EQ(blocker.counter, 2);
  blocker.block();
  blocker.block();
  EXPECT_EQ(blocker.counter, 0);

  // A third block waits until the next unblock.
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    blocker.block();
    returned = true;
  });
  // Gives the waiter time to reach block(), so an early return would show up here.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(returned.load());
  blocker.unblock();
  waiter.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(blocker.counter, 0);
}

// A blocker destroyed with its count at zero is silent; one left at 1 logs an error.
TEST(blocker, DestroyedWithUnconsumedUnblocksIsReported) {
  log_capture log;
  {
    vorl_thread_blocker clean;
    clean.unblock();
    clean.block();
  }
  EXPECT_EQ(log.text(), "");
  {
    vorl_thread_blocker left_over;
    left_over.unblock();
  }
  EXPECT_EQ(log.text(), "Error in ~vorl_thread_blocker(), unblock counter was nonzero on destruct?\n");
}

}  // namespace
