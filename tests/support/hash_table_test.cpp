// The string and block hashes, the chained hash table and its snapshot.
#include "support/hash_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/hash.h"
#include "tests/common/log_capture.h"
#include "tests/support/failing_malloc.h"

namespace {

// Fixed outputs pin both hashes, so a change to either function fails here. The string hash of ""
// and the block hash of zero bytes differ.
TEST(hash, KnownValues) {
  struct hash_case {
    const char* name;
    uint32_t got;
    uint32_t expected;
  };
  const hash_case cases[] = {
      {"string, empty", vorl_string_hash(""), 0x1AAD0981u},
      {"string, abc", vorl_string_hash("abc"), 0x4AF578A2u},
      {"block, zero bytes", vorl_block_hash("", 0), 0xC6B3FF46u},
      {"block, abc", vorl_block_hash("abc", 3), 0x98E230CCu},
  };
  for (const hash_case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(hash, StringHashStopsAtTheNulAndBlockHashDoesNot) {
  const char bytes[] = {'a', 'b', 'c', '\0', 'x'};
  EXPECT_EQ(vorl_string_hash(bytes), vorl_string_hash("abc"));
  // The block hash takes all five bytes, including the NUL and the 'x' after it.
  EXPECT_NE(vorl_block_hash(bytes, 5), vorl_block_hash("abc", 3));
}

// A named thing, hashed and matched by its name.
struct named {
  std::string name;
};

// The thing hash and the key hash must agree for a thing and its name, because add files a thing
// by hash_named and find looks it up by hash_key.
uint32_t hash_named(const void* thing) { return vorl_string_hash(static_cast<const named*>(thing)->name.c_str()); }
uint32_t hash_key(const void* key) { return vorl_string_hash(static_cast<const char*>(key)); }
// Returns nonzero when the thing's name equals the key text; std::string compares against a C
// string by content.
int named_matches(const void* thing, const void* key) {
  return static_cast<const named*>(thing)->name == static_cast<const char*>(key);
}
// Sends every thing and every key to bucket 7.
uint32_t hash_seven(const void*) { return 7; }

// Things are held through unique_ptr, so each named keeps its address while the vector grows and
// the pointers in the table stay valid.
class hash_table_test : public ::testing::Test {
 protected:
  hash_table_test() : table(hash_named, hash_key, named_matches) {}
  ~hash_table_test() override { table.destroy(); }

  named* make(const std::string& name) {
    things.push_back(std::make_unique<named>(named{name}));
    return things.back().get();
  }
  void add_many(int n, const char* prefix) {
    // Names are the prefix followed by the index, such as file0 to file128 for 129 things.
    for (int i = 0; i < n; i++) table.add(make(prefix + std::to_string(i)));
  }

  std::vector<std::unique_ptr<named>> things;
  vorl_void_pointer_hash_table table;
};

TEST_F(hash_table_test, StartsWith256EmptyBuckets) {
  EXPECT_EQ(table.capacity, 256u);
  // The mask is the capacity less one, so the bucket of a hash is its low eight bits here.
  EXPECT_EQ(table.mask, 255u);
  EXPECT_EQ(table.count, 0u);
  ASSERT_NE(table.buckets, nullptr);
  for (uint32_t b = 0; b < 256; b++) EXPECT_EQ(table.buckets[b], nullptr);
  EXPECT_EQ(table.find("anything"), nullptr);
}

TEST_F(hash_table_test, FindsWhatWasAdded) {
  named* a = make("client_0001");
  named* b = make("client_0002");
  table.add(a);
  table.add(b);
  EXPECT_EQ(table.count, 2u);
  EXPECT_EQ(table.find("client_0001"), a);
  EXPECT_EQ(table.find("client_0002"), b);
  EXPECT_EQ(table.find("client_0003"), nullptr);
  // Things live in the bucket of their cached hash.
  uint32_t h = vorl_string_hash("client_0001");
  ASSERT_NE(table.buckets[h & table.mask], nullptr);
  // The node keeps the full hash, not just the bucket index, which lets an expansion re-file it
  // without hashing again.
  EXPECT_EQ(table.buckets[h & table.mask]->hash, h);
}

// The table doubles at the start of an add that finds more than half as many things as buckets:
// 129 > 128 at capacity 256 on the 130th add, and 257 > 256 at 512 on the 258th.
TEST_F(hash_table_test, TheOneHundredThirtiethAddExpandsFirst) {
  add_many(129, "file");
  EXPECT_EQ(table.capacity, 256u);
  table.add(make("file129"));
  EXPECT_EQ(table.capacity, 512u);
  EXPECT_EQ(table.mask, 511u);
  EXPECT_EQ(table.count, 130u);
  add_many(127, "more");
  EXPECT_EQ(table.capacity, 512u);  // 257 things in 512 buckets: the next add expands
  table.add(make("last"));
  EXPECT_EQ(table.capacity, 1024u);
  // Every thing is still found after two doublings have re-filed it.
  for (const auto& thing : things) EXPECT_EQ(table.find(thing->name.c_str()), thing.get()) << thing->name;
}

TEST_F(hash_table_test, AmongThingsOfOneKeyTheLastAddedIsFoundUntilAnExpansionReversesThem) {
  named* first = make("same");
  named* second = make("same");
  table.add(first);
  table.add(second);
  EXPECT_EQ(table.count, 2u);
  // Both things match the key, and the second one added is the one found.
  EXPECT_EQ(table.find("same"), second);
  // The 128 fillers make 130 things, so the last filler's add doubles the table, and after that
  // the first thing is the one found.
  add_many(128, "filler");
  EXPECT_EQ(table.capacity, 512u);
  EXPECT_EQ(table.find("same"), first);
}

TEST_F(hash_table_test, ADuplicatePointerIsRefused) {
  log_capture log;
  named* a = make("twice");
  table.add(a);
  // The second add of the same pointer is refused and logged, and the count stays 1.
  table.add(a);
  EXPECT_EQ(table.count, 1u);
  EXPECT_EQ(log.text(), "Error in vorl_void_pointer_hash_table::add(), attempt to add duplicate thing.\n");
  // remove returns 1 when it unlinks the thing and 0 when the thing is not there.
  EXPECT_EQ(table.remove(a), 1);
  EXPECT_EQ(table.find("twice"), nullptr);
}

// Every thing lands in bucket 7, and 52 things stay well under the 129 that would double 256
// buckets, so the chain only grows. The 52nd add finds 51 nodes, logs that count and still links
// the thing.
TEST(hash_table_crowded, ABucketOfMoreThanFiftyIsReportedAndStillTakesTheThing) {
  log_capture log;
  vorl_void_pointer_hash_table table(hash_seven, hash_seven, named_matches);
  std::vector<named> things(52);
  for (int i = 0; i < 51; i++) {
    things[i].name = "n" + std::to_string(i);
    table.add(&things[i]);
  }
  EXPECT_EQ(log.text(), "") << "an add onto 50 nodes is not reported";
  things[51].name = "n51";
  table.add(&things[51]);
  EXPECT_EQ(log.text(), "Error in vorl_void_pointer_hash_table::add(), found 51 things in bucket 7.\n");
  EXPECT_EQ(table.count, 52u);
  EXPECT_EQ(table.find("n51"), &things[51]);
  EXPECT_EQ(table.find("n0"), &things[0]);
  // Tests outside the fixture destroy their table by hand.
  table.destroy();
}

TEST_F(hash_table_test, Remove) {
  named* a = make("a");
  named* b = make("b");
  named* stranger = make("a");
  table.add(a);
  table.add(b);
  // remove matches by pointer, so a different thing with the same key is not removed.
  EXPECT_EQ(table.remove(stranger), 0) << "same key, other pointer";
  EXPECT_EQ(table.count, 2u);
  EXPECT_EQ(table.remove(a), 1);
  EXPECT_EQ(table.count, 1u);
  EXPECT_EQ(table.find("a"), nullptr);
  EXPECT_EQ(table.remove(a), 0);
  EXPECT_EQ(table.find("b"), b);
}

// With every thing in bucket 7 the five form one chain. Each pass removes a different position in
// a fresh table, reusing the same five nameds.
TEST(hash_table_chain, RemoveUnlinksFromAnyPlaceInTheChain) {
  std::vector<named> things(5);
  for (int gone = 0; gone < 5; gone++) {
    vorl_void_pointer_hash_table table(hash_seven, hash_seven, named_matches);
    for (int i = 0; i < 5; i++) {
      things[i].name = std::to_string(i);
      table.add(&things[i]);
    }
    EXPECT_EQ(table.remove(&things[gone]), 1) << gone;
    EXPECT_EQ(table.count, 4u);
    for (int i = 0; i < 5; i++) {
      EXPECT_EQ(table.find(things[i].name.c_str()), i == gone ? nullptr : &things[i]) << gone << " " << i;
    }
    table.destroy();
  }
}

// Counts the calls of each hash, to show which operations hash what.
int thing_hash_calls = 0;
int key_hash_calls = 0;
// Global counters count the calls the table makes through its callbacks.
uint32_t counted_thing_hash(const void* thing) {
  thing_hash_calls++;
  return hash_named(thing);
}
uint32_t counted_key_hash(const void* key) {
  key_hash_calls++;
  return hash_key(key);
}

TEST(hash_table_calls, ExpansionReusesTheCachedHashesAndRemoveHashesAnew) {
  std::vector<named> things(130);
  vorl_void_pointer_hash_table table(counted_thing_hash, counted_key_hash, named_matches);
  thing_hash_calls = key_hash_calls = 0;
  for (int i = 0; i < 130; i++) {
    things[i].name = "t" + std::to_string(i);
    table.add(&things[i]);
  }
  ASSERT_EQ(table.capacity, 512u);
  EXPECT_EQ(thing_hash_calls, 130) << "one hash per add; the expansion hashes nothing again";
  EXPECT_EQ(key_hash_calls, 0);

  thing_hash_calls = key_hash_calls = 0;
  EXPECT_EQ(table.find("t7"), &things[7]);
  EXPECT_EQ(table.find("none"), nullptr);
  // find hashes only the key, once per call.
  EXPECT_EQ(key_hash_calls, 2);
  EXPECT_EQ(thing_hash_calls, 0);

  // remove looks where the thing hashes now: a thing whose key changed since
  // it was added is not found in its new bucket.
  named& moved = things[3];
  std::string old_name = moved.name;
  // The bucket index uses the current mask, which is 511 after the doubling.
  uint32_t old_bucket = vorl_string_hash(old_name.c_str()) & table.mask;
  // Renames until the new name falls in another bucket, trying renamed0, renamed1 and so on.
  for (int i = 0; (vorl_string_hash(moved.name.c_str()) & table.mask) == old_bucket; i++) {
    moved.name = "renamed" + std::to_string(i);
  }
  thing_hash_calls = 0;
  EXPECT_EQ(table.remove(&moved), 0);
  // remove hashed the thing once rather than using its cached hash.
  EXPECT_EQ(thing_hash_calls, 1);
  EXPECT_EQ(table.count, 130u);
  moved.name = old_name;
  // With the old name restored, the thing hashes to its bucket again and is unlinked.
  EXPECT_EQ(table.remove(&moved), 1);
  EXPECT_EQ(table.count, 129u);
  table.destroy();
}

// 200 adds double the table once, at the 130th, and stop short of the 258th, so the capacity is
// 512. clear empties the chains but keeps that size.
TEST_F(hash_table_test, ClearKeepsTheBuckets) {
  add_many(200, "x");
  table.clear();
  EXPECT_EQ(table.count, 0u);
  EXPECT_EQ(table.capacity, 512u);
  EXPECT_EQ(table.find("x1"), nullptr);
  named* again = make("x1");
  table.add(again);
  EXPECT_EQ(table.find("x1"), again);
}

TEST_F(hash_table_test, DestroyClearsTheCallbacks) {
  add_many(10, "y");
  table.destroy();
  EXPECT_EQ(table.buckets, nullptr);
  // The fixture's destructor then calls destroy again on the emptied table.
  EXPECT_EQ(table.thing_hash, nullptr);
  EXPECT_EQ(table.key_hash, nullptr);
  EXPECT_EQ(table.match, nullptr);
}

TEST_F(hash_table_test, SnapshotOfAnEmptyTable) {
  // An empty table allocates nothing: items stays null and count stays 0.
  vorl_void_pointer_hash_table_contents contents;
  contents.add(table);
  EXPECT_EQ(contents.items, nullptr);
  EXPECT_EQ(contents.count, 0);
  contents.destroy();
}

TEST_F(hash_table_test, SnapshotHoldsEveryThingOnceInBucketOrder) {
  // 300 things double the table twice, to 1024 buckets, so the order check below uses mask 1023.
  add_many(300, "z");
  vorl_void_pointer_hash_table_contents contents;
  contents.add(table);
  ASSERT_EQ(contents.count, 300);
  // A set of the pointers has 300 members only if no thing is listed twice.
  std::set<void*> seen(contents.items, contents.items + contents.count);
  EXPECT_EQ(seen.size(), 300u);
  for (int i = 1; i < contents.count; i++) {
    // Recomputes each thing's bucket. Along the snapshot, bucket numbers must never fall.
    uint32_t before = hash_named(contents.items[i - 1]) & table.mask;
    uint32_t here = hash_named(contents.items[i]) & table.mask;
    EXPECT_LE(before, here);
  }
  // Taken again, the snapshot replaces the first one.
  contents.add(table);
  EXPECT_EQ(contents.count, 300);
  contents.destroy();
  EXPECT_EQ(contents.count, 0);
  EXPECT_EQ(contents.items, nullptr);
}

// The cached count is faked. The snapshot walks the chains, logs the mismatch and stores the
// smaller of the two counts: 3 found when 5 was cached, and 2 when 2 was cached.
TEST_F(hash_table_test, SnapshotReportsACountThatDisagrees) {
  add_many(3, "w");
  struct count_case {
    uint32_t cached;
    int stored;
    const char* message;
  };
  const count_case cases[] = {
      {5, 3, "Error in vorl_void_pointer_hash_table_contents::add(), found 3 things but cached table count was 5.\n"},
      {2, 2, "Error in vorl_void_pointer_hash_table_contents::add(), found 3 things but cached table count was 2.\n"},
  };
  for (const count_case& c : cases) {
    log_capture log;
    table.count = c.cached;
    vorl_void_pointer_hash_table_contents contents;
    contents.add(table);
    EXPECT_EQ(contents.count, c.stored);
    EXPECT_EQ(log.text(), c.message);
    contents.destroy();
  }
  // The true count is restored before the fixture destroys the table.
  table.count = 3;
}

TEST(hash_table_alloc, AFailedConstructorLeavesATableThatRefusesQuietly) {
  if (!failing_malloc_available()) GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
  log_capture log;
  // The allocation made to fail is the constructor's array of 256 bucket pointers.
  failing_malloc::fail_next(256 * sizeof(void*));
  vorl_void_pointer_hash_table table(hash_named, hash_key, named_matches);
  failing_malloc::disarm();
  EXPECT_EQ(log.text(), "Error in vorl_void_pointer_hash_table(), initial table alloc failed.\n");
  EXPECT_EQ(table.buckets, nullptr);
  // With no buckets, add, find and remove change nothing and find nothing.
  named a{"a"};
  table.add(&a);
  EXPECT_EQ(table.count, 0u);
  EXPECT_EQ(table.find("a"), nullptr);
  EXPECT_EQ(table.remove(&a), 0);
  table.destroy();
}

TEST_F(hash_table_test, AFailedExpansionKeepsTheOldTable) {
  if (!failing_malloc_available()) GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
  add_many(129, "v");
  log_capture log;
  // Fails the 512-bucket array that the 130th add would allocate.
  failing_malloc::fail_next(512 * sizeof(void*));
  named* extra = make("extra");
  table.add(extra);
  failing_malloc::disarm();
  EXPECT_EQ(log.text(),
            "Error in vorl_void_pointer_hash_table::expand_hash_table(), unable to allocate table of size 512.  Using "
            "old table.\n");
  EXPECT_EQ(table.capacity, 256u);
  EXPECT_EQ(table.mask, 255u);
  EXPECT_EQ(table.count, 130u);
  // The thing is still added, into the old 256 buckets.
  EXPECT_EQ(table.find("extra"), extra);
  // The next add tries again and succeeds.
  table.add(make("after"));
  // 130 things still exceed 128, so this add tries the doubling again.
  EXPECT_EQ(table.capacity, 512u);
  for (const auto& thing : things) EXPECT_EQ(table.find(thing->name.c_str()), thing.get());
}

}  // namespace
