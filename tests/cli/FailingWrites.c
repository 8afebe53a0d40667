/* Preloaded into the program by the tests: writes into regular files of the
 * folder named by CADRELUNE_TEST_FAILING_FOLDER fail with EIO, as a disk
 * that stops taking data would make them fail. Everything else passes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int InFailingFolder(int fd)
{
    const char* folder = getenv("CADRELUNE_TEST_FAILING_FOLDER");
    struct stat st;
    if (folder == NULL || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) {
        return 0;
    }
    path[n] = '\0';
    return strncmp(path, folder, strlen(folder)) == 0;
}

ssize_t write(int fd, const void* data, size_t count)
{
    static ssize_t (*next)(int, const void*, size_t);
    if (next == NULL) {
        next = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    }
    if (InFailingFolder(fd)) {
        errno = EIO;
        return -1;
    }
    return next(fd, data, count);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset)
{
    static ssize_t (*next)(int, const void*, size_t, off64_t);
    if (next == NULL) {
        next = (ssize_t (*)(int, const void*, size_t, off64_t))dlsym(RTLD_NEXT, "pwrite64");
    }
    if (InFailingFolder(fd)) {
        errno = EIO;
        return -1;
    }
    return next(fd, data, count, offset);
}
