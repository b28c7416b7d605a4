// Conversion of toolkit strings to ASCII text.
#include "widgets/wx_string.h"

#include "support/fixed_string.h"
#include "support/translit.h"

namespace {

// The strict UTF-8 form of text, in a buffer of its own that frees itself;
// a string the toolkit cannot convert gives the empty text.
class utf8_copy {
 public:
  explicit utf8_copy(const wxString& text) : bytes_(text.mb_str(wxMBConvStrictUTF8())) {}
  const char* text() const { return bytes_.data() ? bytes_.data() : ""; }

 private:
  wxCharBuffer bytes_;
};

}  // namespace

void wx_string_to_fixed_string(const wxString& text, vorl_fixed_string* destination) {
  utf8_copy utf8(text);
  utf8_to_ascii(utf8.text(), destination);
}

int wx_string_to_buffer(const wxString& text, char* buffer, int size) {
  utf8_copy utf8(text);
  return utf8_to_ascii_buffer(utf8.text(), buffer, size);
}
