/* The yardstick for `voxtrail find` and `voxtrail duplicates`: walks the folders given
 * and opens and reads every regular file once, on one thread, into one buffer. It does
 * nothing with the bytes but add them up, so that the reading cannot be left out. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned char buffer[1 << 20];
static unsigned long long total, files;

static void readFile(int dirFd, const char* name) {
    const int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; i += 64) total += buffer[i];
    }
    ++files;
    close(fd);
}

static void walk(int parentFd, const char* name) {
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    struct dirent* d;
    while ((d = readdir(dir)) != NULL) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
        if (d->d_type == DT_DIR) {
            walk(dirfd(dir), d->d_name);
        } else if (d->d_type == DT_REG) {
            readFile(dirfd(dir), d->d_name);
        }
    }
    closedir(dir);
}

int main(int argc, char** argv) {
    for (int a = 1; a < argc; ++a) walk(AT_FDCWD, argv[a]);
    printf("%llu files, sum %llu\n", files, total);
    return 0;
}
