#pragma once
// Starts a program that lives on by itself: in a session of its own, with an
// empty signal mask and default signal dispositions (the caller's, a JVM's,
// must not leak into it), with no descriptor of the caller's but 0-2, reaped
// by a thread of the caller so that no zombie stays behind. The caller never
// learns its exit status.
#include <sys/types.h>

namespace platform::detail {

// `streams` becomes the program's standard input and output; with -1 its
// standard input is /dev/null and its output the caller's. 0 when the program
// was started, otherwise the error number.
int spawnDetached(const char* program, char* const arguments[], char* const environment[],
                  int streams = -1);

// As spawnDetached, with `notice` (unless -1) as the program's descriptor 3,
// and left unreaped, so that /proc keeps it, running or ended, until the
// caller hands `pid` to reapInBackground.
int spawnUnreaped(const char* program, char* const arguments[], char* const environment[],
                  int streams, int notice, pid_t& pid);
void reapInBackground(pid_t pid);

}  // namespace platform::detail
