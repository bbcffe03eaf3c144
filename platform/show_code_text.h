// The launch code written as text in the environment variable CMDSHOW,
// the form in which a POSIX host hands a show code to a program (and in
// which the tests state the launch code on every host).
#pragma once

// The show code a start with CMDSHOW = `text` delivers: a start without
// one (null or empty text) delivers 10; a decimal number is cut to the 16
// bits Windows carries; anything else is said on stderr and treated like
// a missing code.
int show_code_from_text(const char* text);
