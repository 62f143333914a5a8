#include "shell/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/dac.h"
#include "platform/video.h"
#include "platform/png_output.h"

namespace vx {

std::string SaveScreenshot(const uint8_t* frame, const uint8_t* dac, std::string& error) {
    char name[32];
    for (int number = 1; number <= 999999; ++number) {
        std::snprintf(name, sizeof name, "veltrix-%04d.png", number);
        // O_EXCL: the number is ours only if the file did not exist, even
        // with another viewer saving in the same directory.
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            error = std::string("cannot create ") + name + ": " + std::strerror(errno);
            return "";
        }
        errno = 0;
        std::FILE* file = ::fdopen(fd, "wb");
        if (!file) ::close(fd);
        const bool written = file && WriteFramePng(file, frame, dac, 1);
        const int saved_errno = errno;
        if (!file || std::fclose(file) != 0 || !written) {
            error = std::string("cannot write ") + name + ": " + std::strerror(saved_errno ? saved_errno : EIO);
            ::unlink(name);
            return "";
        }
        return name;
    }
    error = "no free screenshot number left";
    return "";
}

void TakeScreenshot() {
    std::string error;
    const std::string name = SaveScreenshot(VideoScreen(), DacEntries(), error);
    ConsolePrint(name.empty() ? "screenshot not saved: " + error + "\n" : name + "\n");
}

}  // namespace vx
