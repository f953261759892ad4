#pragma once

// The grammar checker's whole interface. Both functions may be called from
// several threads at once.
#ifdef __cplusplus
extern "C" {
#endif

// Corrects a NUL-terminated UTF-8 text. Returns a newly allocated corrected
// text that the caller releases with grammar_free_string, or NULL for a NULL
// or invalid UTF-8 input (or a result that would hold a NUL byte).
char* grammar_correct(const char* text);

// Releases a text from grammar_correct; NULL is ignored.
void grammar_free_string(char* text);

#ifdef __cplusplus
}
#endif
