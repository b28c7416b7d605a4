// Small ownership helpers the library calls and the launcher supplies, and
// the hook the record reader calls after an invalid tag.
#include <cstdlib>
#include <cstring>

#include "support/log.h"

char* vorl_strdup(const char* text) { return text ? strdup(text) : nullptr; }

void vorl_free_and_null(char** p) {
  if (!p || !*p) return;
  free(*p);
  *p = nullptr;
}

void vorl_free_and_null_void(void** p) {
  if (!p || !*p) return;
  free(*p);
  *p = nullptr;
}

void fget_extra_list_error_hook() {}
