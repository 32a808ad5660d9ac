/* The floor of writing many banks: reads files of 4104-byte banks back to back and writes
 * each bank to a file of its own in OUTDIR, then flushes the file system once. What
 * `voxtrail convert` of the same files does at least, with none of its checks.
 * Usage: write_banks OUTDIR FILE... */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBank = 4104 };

static unsigned char *readAll(const char *path, size_t *size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return NULL;
    unsigned char *bytes = malloc((size_t)st.st_size);
    size_t got = 0;
    while (bytes != NULL && got < (size_t)st.st_size) {
        ssize_t n = read(fd, bytes + got, (size_t)st.st_size - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    *size = got;
    return bytes;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: write_banks OUTDIR FILE...\n");
        return 2;
    }
    int dir = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 1;
    unsigned long written = 0;
    for (int i = 2; i < argc; ++i) {
        size_t size = 0;
        unsigned char *bytes = readAll(argv[i], &size);
        if (bytes == NULL) return 1;
        for (size_t at = 0; at + kBank <= size; at += kBank) {
            char name[64];
            snprintf(name, sizeof name, "out-%05lu.syx", ++written);
            int fd = openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0 || write(fd, bytes + at, kBank) != kBank || close(fd) != 0) return 1;
        }
        free(bytes);
    }
    if (syncfs(dir) != 0) return 1;
    close(dir);
    printf("%lu banks\n", written);
    return 0;
}
