/*
 * Saves a 256-colour frame with its palette as a numbered PNG and reports the outcome.
 * TakeScreenshot passes the current screen to SaveScreenshot, which claims a number by creating
 * the file, fills it and returns its path, or an empty string with the reason in the error
 * argument. The folder is state kept between calls.
 */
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

namespace {
std::string screenshot_folder;
}  // namespace

// "." is stored as empty so that the reported name is plain "veltrix-0001.png", without a "./"
// before it.
void SetScreenshotFolder(const std::string& folder) { screenshot_folder = folder == "." ? "" : folder; }

std::string SaveScreenshot(const uint8_t* frame, const uint8_t* dac, std::string& error) {
    std::string prefix = screenshot_folder;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    for (int number = 1; number <= 999999; ++number) {
        char number_text[32];
        std::snprintf(number_text, sizeof number_text, "veltrix-%04d.png", number);
        const std::string path = prefix + number_text;
        const char* name = path.c_str();
        // O_EXCL: the number is ours only if the file did not exist, even
        // with another viewer saving in the same directory.
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        // Any other failure, such as a missing folder, would meet the next numbers too, so the
        // search stops.
        if (fd < 0) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            return "";
        }
        errno = 0;
        std::FILE* file = ::fdopen(fd, "wb");
        if (!file) ::close(fd);
        const bool written = file && WriteFramePng(file, frame, dac, 1);
        // Kept before fclose can change errno; zero is later reported as EIO.
        const int saved_errno = errno;
        // fclose comes before the test of written, so the file is closed even after a failed
        // write, and a failed final flush counts as a failure too.
        if (!file || std::fclose(file) != 0 || !written) {
            error = "cannot write " + path + ": " + std::strerror(saved_errno ? saved_errno : EIO);
            ::unlink(name);
            return "";
        }
        return path;
    }
    error = "no free screenshot number left";
    return "";
}

void TakeScreenshot() {
    std::string error;
    const std::string name = SaveScreenshot(VideoScreen(), DacEntries(), error);
    ConsolePrint(name.empty() ? "screenshot not saved: " + error + "\n" : name + "\n");
    VideoShowMessage(name.empty() ? "screenshot not saved: " + error : "saved " + name);
}

}  // namespace vx
