/* The least a client can do for the command's work, the floor its figures are measured
 * against: connect, then for each line send it with CR LF and read one line back, written to
 * standard output, then close. Plain POSIX sockets and stdio, nothing else.
 * Usage: line_floor HOST PORT TEXT   (one query)
 *        line_floor HOST PORT        (each line of standard input, in lock-step) */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static char received[65536];
static size_t held; /* bytes of received not yet taken */

static int exchange(int s, const char* text, size_t length)
{
    char line[4096];
    if (length + 2 > sizeof line)
        return -1;
    memcpy(line, text, length);
    memcpy(line + length, "\r\n", 2);
    if (send(s, line, length + 2, 0) != (ssize_t)(length + 2))
        return -1;
    for (;;) {
        char* end = memchr(received, '\n', held);
        if (end) {
            size_t taken = (size_t)(end - received) + 1;
            if (fwrite(received, 1, taken, stdout) != taken || fflush(stdout) != 0)
                return -1;
            memmove(received, received + taken, held - taken);
            held -= taken;
            return 0;
        }
        ssize_t got = recv(s, received + held, sizeof received - held, 0);
        if (got <= 0)
            return -1;
        held += (size_t)got;
    }
}

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(argv[2]));
    if (inet_pton(AF_INET, argv[1], &address.sin_addr) != 1)
        return 2;
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0 || connect(s, (struct sockaddr*)&address, sizeof address) != 0)
        return 3;
    if (argc == 4) {
        if (exchange(s, argv[3], strlen(argv[3])) != 0)
            return 4;
    } else {
        char line[4096];
        while (fgets(line, sizeof line, stdin)) {
            size_t length = strcspn(line, "\r\n");
            if (exchange(s, line, length) != 0)
                return 4;
        }
    }
    shutdown(s, SHUT_WR);
    close(s);
    return 0;
}
