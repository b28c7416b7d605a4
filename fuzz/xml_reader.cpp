// The XML reader over a settings file from outside, driven as a loading
// caller drives it: the first line goes to the declaration check, then a loop
// over read_tag in which the first letter of each opening tag chooses what is
// read next (d: text, n: number, c: CDATA, s: skipped; anything else has
// children, read by the same loop). The first three bytes choose the sizes of
// the tag, text and CDATA buffers.
#include "fuzz/fuzz_input.h"
#include "support/xml_reader.h"

namespace {

class memory_xml_reader : public vorl_xml_reader {
 public:
  memory_xml_reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int get_char() override { return position_ < size_ ? data_[position_++] : -1; }
  bool at_end() const { return position_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  const int tag_size = in.take_byte() % 48;  // 0 included: refused
  const int text_size = in.take_byte() % 48;
  const int cdata_size = in.take_byte() % 48;

  // The declaration line is read by the caller, not through the reader.
  const uint8_t* body = in.rest();
  size_t left = in.rest_size();
  size_t line_length = 0;
  while (line_length < left && body[line_length] != '\n') ++line_length;
  fuzz_text header(body, line_length);
  if (line_length < left) ++line_length;

  memory_xml_reader reader(body + line_length, left - line_length);
  reader.check_xml_header_string(header.get());

  fuzz_buffer tag(static_cast<size_t>(tag_size));
  fuzz_buffer text(static_cast<size_t>(text_size));
  fuzz_buffer cdata(static_cast<size_t>(cdata_size));
  // Every step reads at least one byte unless the input has ended, so the
  // loop needs no more steps than there are bytes.
  for (size_t step = 0; step <= left + 1 && !reader.at_end(); ++step) {
    if (!reader.read_tag(tag.get(), tag_size)) continue;
    int number = 0;
    switch (tag.get()[0]) {
      case 'd': reader.read_data(text.get(), text_size); break;
      case 'n': reader.read_data(&number); break;
      case 'c': reader.read_cdata(reinterpret_cast<unsigned char*>(cdata.get()), cdata_size); break;
      case 's': reader.skip_data(); break;
      default: break;
    }
  }
  // Leaving open tags on the stack is the destructor's to clean up.
  return 0;
}
