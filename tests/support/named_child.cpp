// A process for the process-table tests to find: started under the name
// sought, it says "ready" on its standard output once it runs (so the kernel
// has its name, arguments and executable), then lives until its standard
// input reaches its end (its parent closed the pipe or died), and never
// longer than a minute.
#include <unistd.h>

#include <cerrno>

int main() {
    alarm(60);
    // A parent that does not wait for it may not read it: that is no fault.
    if (write(STDOUT_FILENO, "ready\n", 6) < 0) {
    }
    char buffer[64];
    ssize_t length;
    while ((length = read(STDIN_FILENO, buffer, sizeof buffer)) > 0 ||
           (length < 0 && errno == EINTR)) {
    }
    return 0;
}
