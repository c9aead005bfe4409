#pragma once

// A plugin that must never be loaded: the moment its library is loaded, it appends its kind to
// the file named by PINGARNYA_MARKER_FILE. It offers nothing Qt could use, so Qt sets it
// aside after loading it and goes on with its own.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#define PINGARNYA_MARKER_PLUGIN(AKind)                                              \
    __attribute__((constructor)) static void LeaveMarker() {                        \
        const char* path = std::getenv("PINGARNYA_MARKER_FILE");                    \
        if (path == nullptr) return;                                                \
        const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666); \
        if (fd < 0) return;                                                         \
        static const char kind[] = AKind "\n";                                      \
        (void)!write(fd, kind, sizeof kind - 1);                                    \
        close(fd);                                                                  \
    }
