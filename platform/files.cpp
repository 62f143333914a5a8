/*
 * Asks the system about files by name and reads them whole or up to a limit into the caller's
 * vector. Both readers empty the vector first, so bytes of an earlier read never stay behind.
 * FindDataFile tries the name itself, then each data folder in turn; the folder list is worked out
 * at the first lookup that needs it and then kept, unless SetDataFolders has put its own there.
 */
#include "platform/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

namespace vx {

bool FileIsRegular(const std::string& name) {
    // stat follows links, so a link to a regular file counts as one.
    struct stat st;
    return !name.empty() && stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FileProblem(const std::string& name) {
    if (name.empty()) return "no file name";
    struct stat st;
    if (stat(name.c_str(), &st) != 0) {
        if (errno == ENOENT) return "no such file";
        if (errno == ENOTDIR) return "a part of the path is not a directory";
        return std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    return "";
}

bool FileIsEmpty(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

bool FileReadAll(const std::string& name, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    // fread gives 0 at the end and on an error alike; only ferror tells them apart, and it must be
    // asked before the file is closed.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

FileRead FileReadUpTo(const std::string& name, std::vector<uint8_t>& bytes, size_t max_bytes) {
    bytes.clear();
    // Checked before fopen, which would wait on a FIFO until something writes to it.
    if (!FileIsRegular(name)) return FileRead::kCannotRead;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return FileRead::kCannotRead;
    uint8_t chunk[65536];
    size_t n;
    // Stops one byte past the limit: with max_bytes 10 at most 11 bytes are read, and the eleventh
    // only proves there is more and is cut off below.
    while (bytes.size() <= max_bytes &&
           (n = std::fread(chunk, 1, std::min(sizeof chunk, max_bytes + 1 - bytes.size()), f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) return FileRead::kCannotRead;
    if (bytes.size() <= max_bytes) return FileRead::kWhole;
    bytes.resize(max_bytes);
    return FileRead::kLonger;
}

std::vector<std::string> InstalledDataFolders() {
    std::vector<std::string> folders;
    std::error_code error;
    // The link leads to the running executable: /opt/v/bin/veltrix gives /opt/v/share/veltrix and,
    // last, /opt/v/assets. If it cannot be read, both are left out.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) folders.push_back((exe.parent_path().parent_path() / "share" / "veltrix").string());
#ifdef VELTRIX_DATADIR
    if (folders.empty() || folders.front() != VELTRIX_DATADIR) folders.push_back(VELTRIX_DATADIR);
#endif
    // Run from a build tree (build/veltrix): the source's assets beside it.
    if (!error) folders.push_back((exe.parent_path().parent_path() / "assets").string());
    return folders;
}

namespace {
std::optional<std::vector<std::string>> data_folders;  // the installed ones until set
}  // namespace

void SetDataFolders(const std::vector<std::string>& folders) { data_folders = folders; }

std::string FindDataFile(const std::string& name) {
    if (FileIsRegular(name)) return name;
    // A list set to empty still counts as set, so then no folder is searched.
    if (!data_folders) data_folders = InstalledDataFolders();
    for (const std::string& folder : *data_folders) {
        const std::string path = folder + "/" + name;
        if (FileIsRegular(path)) return path;
    }
    return name;
}

}  // namespace vx
