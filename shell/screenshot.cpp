/*
 * Saves a frame as a numbered PNG in a folder held in one file-wide string. SaveScreenshot finds a
 * free number, writes through an OutputFile and commits without replacing; TakeScreenshot hands it
 * the current screen and reports the outcome on the console and over the picture.
 * MakeScreenshotFolder only creates a directory: SetScreenshotFolder must still be called to
 * select it.
 */
#include "shell/screenshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/dac.h"
#include "platform/png_output.h"
#include "platform/video.h"

namespace vx {

namespace {

std::string screenshot_folder;

std::string NumberedName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "veltrix-%04d.png", number);
    return name;
}

// lstat does not follow links, so a link whose target is gone still counts as a taken name.
bool FileExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string MakeScreenshotFolder(const std::string& folder) {
    if (folder.empty()) return "";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // create_directories also returns false for a folder that already existed, so success is
    // judged by what stands there now; error only supplies the reason.
    if (std::filesystem::is_directory(folder)) return "";
    if (std::filesystem::exists(folder)) return "not a folder (a file of that name is in the way)";
    return "cannot make the folder (" + (error ? error.message() : std::string("no reason given")) + ")";
}

void SetScreenshotFolder(const std::string& folder) { screenshot_folder = folder == "." ? "" : folder; }
const std::string& ScreenshotFolder() { return screenshot_folder; }

std::string SaveScreenshot(const uint8_t* frame, const uint8_t* dac, std::string& error) {
    std::string prefix = screenshot_folder;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    // The picture is made whole in a temporary file first; the number is
    // ours only if its name is still free when that file takes it, even
    // with another viewer saving in the same folder.
    int number = 1;
    for (int attempts = 0; attempts < 1000 && number <= 999999; ++attempts) {
        while (number <= 999999 && FileExists(prefix + NumberedName(number))) ++number;
        if (number > 999999) break;
        const std::string path = prefix + NumberedName(number);
        OutputFile out;
        if (!out.Open(path)) {
            error = out.error();
            return "";
        }
        if (!WriteFramePng(out.stream(), frame, dac, 1)) {
            // A write can fail with errno still 0; EIO then stands in, so that the message does
            // not end in "Success".
            error = "cannot write " + path + ": " + std::strerror(errno ? errno : EIO);
            return "";
        }
        if (out.Commit(false)) return path;
        // EEXIST means the name was taken after the search: with 0001 and 0002 present, a lost
        // 0003 leads to another try from 0004. Other errors end the attempt.
        if (out.error_number() != EEXIST) {
            error = out.error();
            return "";
        }
        ++number;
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
