/* The yardstick for `voxtrail names`: the same lines for several banks, as plainly as C
 * allows: one read() of the listed bytes per bank and one 64 KiB output buffer. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum {
    kListedBytes = 4102, /* header and 32 voices up to the last name */
    kHeaderSize = 6,
    kVoiceSize = 128,
    kNameOffset = 118,
    kNameLength = 10,
    kOutSize = 1 << 16,
};

static char out[kOutSize];
static size_t used;

static void flushOut(void) {
    size_t done = 0;
    while (done < used) {
        const ssize_t n = write(1, out + done, used - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += (size_t)n;
    }
    used = 0;
}

static void put(unsigned char c) {
    if (used == kOutSize) flushOut();
    out[used++] = (char)c;
}

/* Printable ASCII as is, 0x80..0xFF as Latin-1 in UTF-8, other bytes as \xNN. */
static void putShown(const unsigned char* s, size_t n) {
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = s[i];
        if (b >= 0x20 && b <= 0x7E) {
            put(b);
        } else if (b >= 0x80) {
            put((unsigned char)(0xC0 | (b >> 6)));
            put((unsigned char)(0x80 | (b & 0x3F)));
        } else {
            put('\\');
            put('x');
            put((unsigned char)hex[b >> 4]);
            put((unsigned char)hex[b & 0xF]);
        }
    }
}

int main(int argc, char** argv) {
    unsigned char bank[kListedBytes];
    int status = 0;
    for (int a = 1; a < argc; ++a) {
        const int fd = open(argv[a], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fprintf(stderr, "names_ref: %s: %s\n", argv[a], strerror(errno));
            status = 1;
            continue;
        }
        ssize_t got = read(fd, bank, sizeof bank);
        if (got < 0) got = 0;
        memset(bank + got, 0xFF, sizeof bank - (size_t)got);
        close(fd);
        const size_t pathLength = strlen(argv[a]);
        for (int k = 0; k < 32; ++k) {
            const unsigned char* name = bank + kHeaderSize + k * kVoiceSize + kNameOffset;
            const unsigned char* zero = memchr(name, 0, kNameLength);
            putShown((const unsigned char*)argv[a], pathLength);
            put(':');
            put(k + 1 < 10 ? ' ' : (unsigned char)('0' + (k + 1) / 10));
            put((unsigned char)('0' + (k + 1) % 10));
            put(' ');
            put(' ');
            putShown(name, zero ? (size_t)(zero - name) : kNameLength);
            put('\n');
        }
    }
    flushOut();
    return status;
}
