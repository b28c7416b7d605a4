// The socket data queue: buffer boundaries, limits, lines, the pool.
#include "net/socket_data_queue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/common/log_capture.h"

namespace {

// B is the byte capacity of one queue buffer. The boundary tests write and read counts just around
// it.
constexpr int B = private_socket_queue_buffer::data_size;

// Produces n bytes cycling through 'a' to 'z', starting seed letters in, so any reordering shows
// as wrong letters; pattern(3, 2) is "cde".
std::string pattern(int n, int seed = 0) {
  std::string s(static_cast<size_t>(n), '\0');
  for (int i = 0; i < n; i++) s[static_cast<size_t>(i)] = static_cast<char>('a' + (i + seed) % 26);
  return s;
}

// Reads the queue in chunks of block bytes until read_block returns 0 or less, and returns
// everything read, in order.
std::string drain(vorl_socket_data_queue& q, int block) {
  std::string out;
  std::vector<char> buf(static_cast<size_t>(block));
  for (int n; (n = q.read_block(buf.data(), block)) > 0;) out.append(buf.data(), static_cast<size_t>(n));
  return out;
}

TEST(SocketDataQueue, NewQueueHasTheDocumentedValues) {
  vorl_socket_data_queue q;
  EXPECT_EQ(q.head, nullptr);
  EXPECT_EQ(q.tail, nullptr);
  // A buffer_limit of -1 means no limit, and get_remaining_space reports -1 for that case.
  EXPECT_EQ(q.buffer_limit, -1);
  EXPECT_EQ(q.buffer_count, 0);
  EXPECT_EQ(q.full, 0);
  EXPECT_EQ(q.is_empty(), 1);
  EXPECT_EQ(q.get_data_length(), 0);
  EXPECT_EQ(q.get_remaining_space(), -1);
  char c;
  EXPECT_EQ(q.read_block(&c, 1), 0);
}

// Filling exactly one buffer leaves tail null, so the next add has to open a second buffer rather
// than write into the full one.
TEST(SocketDataQueue, FullBufferLeavesTailNullAndNextByteOpensAnother) {
  vorl_socket_data_queue q;
  std::string data = pattern(B);
  ASSERT_EQ(q.add_data(data.data(), B), B);
  EXPECT_EQ(q.buffer_count, 1);
  EXPECT_EQ(q.tail, nullptr);
  EXPECT_EQ(q.head->length, B);
  ASSERT_EQ(q.add_char('!'), 1);
  EXPECT_EQ(q.buffer_count, 2);
  EXPECT_EQ(q.tail, q.head->next);

  // Reading the first buffer to its end releases it to the pool.
  private_socket_queue_buffer* first = q.head;
  std::string out(static_cast<size_t>(B), '\0');
  // Consuming all B bytes of the head releases it, which drops buffer_count from 2 to 1 while the
  // single '!' stays queued.
  ASSERT_EQ(q.read_block(&out[0], B), B);
  EXPECT_EQ(out, data);
  EXPECT_EQ(q.buffer_count, 1);
  EXPECT_NE(q.head, first);
  EXPECT_EQ(q.get_data_length(), 1);
  EXPECT_EQ(drain(q, 10), "!");
  // The pool hands the released buffer out again.
  private_socket_queue_buffer* again = private_socket_queue_buffer::get_buffer();
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->length, 0);
  EXPECT_EQ(again->position, 0);
  EXPECT_EQ(again->next, nullptr);
  EXPECT_EQ(again->data[0], '\0');
  // release_list returns the buffer to the pool and nulls the caller's pointer.
  private_socket_queue_buffer::release_list(&again);
  EXPECT_EQ(again, nullptr);
}

// A partly filled head that has been read to its end is kept rather than released, so new text is
// appended into it after position 100.
TEST(SocketDataQueue, ReadToTheEndPartialBufferTakesTheNextBytes) {
  vorl_socket_data_queue q;
  std::string a = pattern(100);
  q.add_data(a.data(), 100);
  EXPECT_EQ(drain(q, 64), a);
  ASSERT_NE(q.head, nullptr);
  EXPECT_EQ(q.head->position, 100);
  EXPECT_EQ(q.is_empty(), 1);
  EXPECT_EQ(q.get_data_length(), 0);
  private_socket_queue_buffer* same = q.head;
  q.add_text("0123456789");
  EXPECT_EQ(q.head, same);
  EXPECT_EQ(q.buffer_count, 1);
  char out[64];
  ASSERT_EQ(q.read_block(out, sizeof(out)), 10);
  EXPECT_EQ(std::string(out, 10), "0123456789");
}

// With buffer_limit 1, only the first B of the 5000 bytes are taken and full is set; adds return 0
// until a read frees the buffer.
TEST(SocketDataQueue, BufferLimitRefusesAndReadingClearsFull) {
  vorl_socket_data_queue q;
  q.buffer_limit = 1;
  std::string data = pattern(5000);
  EXPECT_EQ(q.add_data(data.data(), 5000), B);
  EXPECT_EQ(q.full, 1);
  EXPECT_EQ(q.get_remaining_space(), 0);
  EXPECT_EQ(q.add_char('x'), 0);
  std::string out(static_cast<size_t>(B), '\0');
  ASSERT_EQ(q.read_block(&out[0], B), B);
  // Reading the whole buffer leaves 0 buffers and clears full. The limit then allows one new
  // buffer: remaining space is B, then B - 3 after "abc".
  EXPECT_EQ(q.full, 0);
  EXPECT_EQ(q.buffer_count, 0);
  EXPECT_EQ(q.get_remaining_space(), B);
  EXPECT_EQ(q.add_text("abc"), 3);
  EXPECT_EQ(q.get_remaining_space(), B - 3);
}

TEST(SocketDataQueue, ReadBlockOfZeroRemovesNothing) {
  vorl_socket_data_queue q;
  q.add_text("abc");
  char c;
  // A zero-byte read returns 0, the same result as an empty queue; the length check shows that the
  // data stayed.
  EXPECT_EQ(q.read_block(&c, 0), 0);
  EXPECT_EQ(q.get_data_length(), 3);
}

// Every split of a three-buffer stream into writes and reads gives the bytes
// back in order, whatever block sizes meet the buffer boundaries.
TEST(SocketDataQueue, BytesSurviveEveryBlockSizeAcrossBoundaries) {
  // 3 * B + 17 bytes span four buffers, the last one partial. Each block size lands just before,
  // on or just after a boundary.
  std::string data = pattern(3 * B + 17, 5);
  for (int write_block : {1, 7, B - 1, B, B + 1, 3 * B + 17}) {
    for (int read_block : {1, 13, B - 1, B, B + 1, 4 * B}) {
      vorl_socket_data_queue q;
      for (size_t at = 0; at < data.size(); at += static_cast<size_t>(write_block)) {
        // The last write of a pass is shorter when the data length is not a multiple of
        // write_block.
        int n = static_cast<int>(std::min(data.size() - at, static_cast<size_t>(write_block)));
        ASSERT_EQ(q.add_data(data.data() + at, n), n);
      }
      EXPECT_EQ(q.get_data_length(), static_cast<int>(data.size()));
      EXPECT_EQ(drain(q, read_block), data) << write_block << "/" << read_block;
      EXPECT_EQ(q.is_empty(), 1);
      // Once the queue is drained, at most the partly used last buffer remains.
      EXPECT_LE(q.buffer_count, 1);
    }
  }
}

TEST(SocketDataQueue, InterleavedWritesAndReadsKeepOrder) {
  vorl_socket_data_queue q;
  std::string expected, got;
  char buf[1000];
  for (int round = 0; round < 40; round++) {
    std::string chunk = pattern(997 + round * 31, round);
    ASSERT_EQ(q.add_data(chunk.data(), static_cast<int>(chunk.size())), static_cast<int>(chunk.size()));
    expected += chunk;
    // Precedence makes this 700 + ((round * 17) % 300), at most 999 bytes, which fits buf. For
    // example, round 20 reads 700 + 40 = 740 bytes.
    int n = q.read_block(buf, 700 + round * 17 % 300);
    got.append(buf, static_cast<size_t>(n));
  }
  // Writes of 997 to 2206 bytes outpace the reads, so the remainder is drained at the end.
  got += drain(q, 333);
  EXPECT_EQ(got, expected);
}

// 5000 bytes take two buffers, so the length has to be summed across the list.
TEST(SocketDataQueue, GetDataLengthCountsAcrossBuffers) {
  vorl_socket_data_queue q;
  std::string data = pattern(5000);
  q.add_data(data.data(), 5000);
  EXPECT_EQ(q.buffer_count, 2);
  EXPECT_EQ(q.get_data_length(), 5000);
  EXPECT_EQ(q.is_empty(), 0);
}

// get_line returns the line's length without its line feed. Trailing text with no line feed comes
// back as a line too.
TEST(SocketDataQueue, GetLineSplitsOnLineFeeds) {
  vorl_socket_data_queue q;
  vorl_fixed_string line;
  q.add_text("abc\ndef");
  EXPECT_EQ(q.get_line(&line), 3);
  EXPECT_STREQ(line.text, "abc");
  EXPECT_EQ(q.get_data_length(), 3);
  EXPECT_EQ(q.get_line(&line), 3);
  EXPECT_STREQ(line.text, "def");
  EXPECT_EQ(q.is_empty(), 1);

  q.add_text("\n");
  line.set("untouched?");
  // A lone line feed yields an empty line: the destination is cleared and 0 is returned. The empty
  // queue below also gives 0 but keeps the destination.
  EXPECT_EQ(q.get_line(&line), 0);
  EXPECT_STREQ(line.text, "");
  EXPECT_EQ(q.is_empty(), 1);

  // An empty queue leaves the destination alone.
  line.set("kept");
  EXPECT_EQ(q.get_line(&line), 0);
  EXPECT_STREQ(line.text, "kept");

  // A carriage return is an ordinary byte of the line.
  q.add_text("x\r\ny");
  EXPECT_EQ(q.get_line(&line), 2);
  EXPECT_STREQ(line.text, "x\r");
}

TEST(SocketDataQueue, GetLineAcrossABufferBoundaryReleasesTheFullBuffer) {
  vorl_socket_data_queue q;
  std::string first = pattern(B - 1);
  // The B - 1 bytes plus the line feed fill the first buffer exactly, so consuming the line also
  // empties a full buffer.
  q.add_data(first.data(), B - 1);
  q.add_text("\nnext line\n");
  vorl_fixed_string line;
  EXPECT_EQ(q.get_line(&line), B - 1);
  EXPECT_EQ(std::string(line.text), first);
  // The line feed was the last byte of the full first buffer: it is gone.
  EXPECT_EQ(q.buffer_count, 1);
  // 9 is "next line" without its line feed.
  EXPECT_EQ(q.get_line(&line), 9);
  EXPECT_STREQ(line.text, "next line");
}

TEST(SocketDataQueue, GetLineStopsWhenTheDestinationIsFull) {
  log_capture log;
  vorl_socket_data_queue q;
  std::string long_line = pattern(7000);
  q.add_data(long_line.data(), 7000);
  q.add_char('\n');
  vorl_fixed_string line;
  // The destination holds at most 5999 characters, so the 7000-byte line comes back in two calls.
  EXPECT_EQ(q.get_line(&line), 5999);
  EXPECT_EQ(std::string(line.text), long_line.substr(0, 5999));
  EXPECT_EQ(log.text(), "Warning in vorl_socket_data_queue::get_line(), dest buffer full.\n");
  // 1002 is the 1001 bytes left of the line plus its line feed.
  EXPECT_EQ(q.get_data_length(), 1002);
  EXPECT_EQ(q.get_line(&line), 1001);
  EXPECT_EQ(std::string(line.text), long_line.substr(5999));
  EXPECT_EQ(q.is_empty(), 1);
}

TEST(SocketDataQueue, CopyTextWithoutRemove) {
  log_capture log;
  vorl_socket_data_queue q;
  vorl_fixed_string dest;
  dest.set("as it was");
  // An empty queue returns 1 and leaves dest unchanged. 1 means all the queued text fit; 0 means
  // the copy stopped early.
  EXPECT_EQ(q.copy_text_without_remove(&dest), 1);
  EXPECT_STREQ(dest.text, "as it was");

  std::string text = pattern(B + 10);
  q.add_data(text.data(), static_cast<int>(text.size()));
  EXPECT_EQ(q.copy_text_without_remove(&dest), 1);
  EXPECT_EQ(std::string(dest.text), text);
  EXPECT_EQ(q.get_data_length(), B + 10);
  EXPECT_EQ(log.text(), "");

  q.clear();
  q.add_data("ab\0cd", 5);
  // Copying stops at the embedded zero byte, so only "ab" arrives.
  EXPECT_EQ(q.copy_text_without_remove(&dest), 0);
  EXPECT_STREQ(dest.text, "ab");
  EXPECT_EQ(log.text(), "Warning in vorl_socket_data_queue::copy_text_without_remove(), bailing on data zero.\n");

  // Exactly 5999 bytes still count as a full destination.
  log.clear();
  q.clear();
  std::string fill = pattern(5999);
  q.add_data(fill.data(), 5999);
  // Every byte was copied, as dest.length shows, yet the result is 0 because 5999 counts as full.
  EXPECT_EQ(q.copy_text_without_remove(&dest), 0);
  EXPECT_EQ(dest.length, 5999);
  EXPECT_EQ(log.text(), "Warning in vorl_socket_data_queue::copy_text_without_remove(), dest buffer full.\n");
}

// try_create_new_buffer appends a buffer behind a head that is neither full nor unread. add_text
// alone does not build that list, as the read-to-the-end test shows. Each reader then refuses and
// logs, and get_data_length returns 0 without logging even though "cd" is queued.
TEST(SocketDataQueue, BrokenInvariantsAreReported) {
  log_capture log;
  vorl_socket_data_queue q;
  // A second buffer behind a head that is read to the end but not full.
  q.add_text("ab");
  char buf[8];
  ASSERT_EQ(q.read_block(buf, 8), 2);
  ASSERT_EQ(q.try_create_new_buffer(), 1);
  q.add_text("cd");
  vorl_fixed_string dest;
  EXPECT_EQ(q.read_block(buf, 8), 0);
  EXPECT_EQ(q.get_line(&dest), 0);
  EXPECT_EQ(q.copy_text_without_remove(&dest), 0);
  EXPECT_EQ(q.get_data_length(), 0);
  EXPECT_EQ(log.text(),
            "Warning in vorl_socket_data_queue::read_block(), top buffer empty in list of other buffers.\n"
            "Warning in vorl_socket_data_queue::get_line(), top buffer empty in list of other buffers.\n"
            "Warning in vorl_socket_data_queue::copy_text_without_remove(), top buffer empty in list of "
            "other buffers.\n");

  // The same list with one unread byte: reading it reaches the broken spot.
  log.clear();
  q.clear();
  q.add_text("a");
  ASSERT_EQ(q.try_create_new_buffer(), 1);
  q.add_text("b");
  // read_block returns the one unread byte and then logs on meeting the extra buffer. The queue is
  // rebuilt so that get_line meets the same list and returns the line "a".
  EXPECT_EQ(q.read_block(buf, 8), 1);
  q.clear();
  q.add_text("a");
  ASSERT_EQ(q.try_create_new_buffer(), 1);
  q.add_text("b");
  EXPECT_EQ(q.get_line(&dest), 1);
  EXPECT_EQ(log.text(),
            "Warning in vorl_socket_data_queue::read_block(), more buffers in list than expected.\n"
            "Warning in vorl_socket_data_queue::get_line(), more buffers in list than expected.\n");
}

// Remaining space is the limit times B minus every byte written into held buffers, read or not.
// After writing 5 and reading 3 it is 2 * B - 5, not 2 * B - 2.
TEST(SocketDataQueue, RemainingSpaceCountsBytesAlreadyRead) {
  log_capture log;
  vorl_socket_data_queue q;
  q.buffer_limit = 2;
  EXPECT_EQ(q.get_remaining_space(), 2 * B);
  q.add_text("hello");
  char buf[3];
  q.read_block(buf, 3);
  EXPECT_EQ(q.get_remaining_space(), 2 * B - 5);
  // A limit lowered below what is held.
  std::string data = pattern(B);
  q.add_data(data.data(), B);
  q.buffer_limit = 1;
  // A limit below what is held gives a negative difference, which is logged and returned as 0.
  EXPECT_EQ(q.get_remaining_space(), 0);
  EXPECT_EQ(log.text(), "Warning in vorl_socket_data_queue::get_remaining_space(), negative available space?\n");
}

// Buffers freed by clear or by the destructor go to the shared pool, so the next get_buffer calls
// return those same addresses.
TEST(SocketDataQueue, ClearAndDestructorGiveBuffersToThePool) {
  std::set<private_socket_queue_buffer*> used;
  {
    vorl_socket_data_queue q;
    std::string data = pattern(3 * B);
    q.add_data(data.data(), 3 * B);
    ASSERT_EQ(q.buffer_count, 3);
    for (private_socket_queue_buffer* b = q.head; b; b = b->next) used.insert(b);
    q.buffer_limit = 7;
    // full is forced to 1 to show that clear resets it, while the buffer_limit of 7 survives.
    q.full = 1;
    q.clear();
    EXPECT_EQ(q.head, nullptr);
    EXPECT_EQ(q.tail, nullptr);
    EXPECT_EQ(q.buffer_count, 0);
    EXPECT_EQ(q.full, 0);
    EXPECT_EQ(q.buffer_limit, 7);
  }
  // The next three buffers come from the pool, not from the allocator.
  private_socket_queue_buffer* list = nullptr;
  for (int i = 0; i < 3; i++) {
    private_socket_queue_buffer* b = private_socket_queue_buffer::get_buffer();
    EXPECT_EQ(used.count(b), 1u);
    // Linking through next lets one release_list call return all three.
    b->next = list;
    list = b;
  }
  private_socket_queue_buffer::release_list(&list);

  // A queue destroyed with data in it returns its buffers too.
  private_socket_queue_buffer* held;
  {
    vorl_socket_data_queue q;
    q.add_text("bye");
    held = q.head;
  }
  private_socket_queue_buffer* b = private_socket_queue_buffer::get_buffer();
  EXPECT_EQ(b, held);
  private_socket_queue_buffer::release_list(&b);
}

}  // namespace
