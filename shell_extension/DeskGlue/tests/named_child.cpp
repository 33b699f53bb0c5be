// A process for the lookup tests to find: copied under the name sought, it
// lives until its standard input reaches its end (its parent closed the pipe
// or died), and never longer than a minute.
#include <unistd.h>

#include <cerrno>

int main() {
    alarm(60);
    char buffer[64];
    ssize_t length;
    while ((length = read(STDIN_FILENO, buffer, sizeof buffer)) > 0 ||
           (length < 0 && errno == EINTR)) {
    }
    return 0;
}
