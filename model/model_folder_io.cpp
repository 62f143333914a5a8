/*
 * Opens files for Assimp, for reading only: the model itself, and its references by the folder
 * rule. Exists and Open sort a name the same three ways: the exact model name, a reference that is
 * not wanted and goes on the ignored list, or a reference handed to OpenInsideFolder. Refuse keeps
 * the reason when that last way turns a name down. An opened descriptor passes to a FolderStream,
 * which closes it when deleted.
 */
#include "model/model_folder_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <assimp/IOStream.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/inside_folder.h"

namespace vx {
namespace {

// Assimp's stream on a descriptor we opened; reads only.
class FolderStream : public Assimp::IOStream {
public:
    FolderStream(int fd, size_t size) : fd_(fd), size_(size) {}
    ~FolderStream() override { close(fd_); }

    // Counts whole items, as fread does: with 10 bytes left, a request for 3 items of 4 bytes
    // returns 2, though the position moves by all 10. The loop is there because read() may give
    // less than asked; an error ends it just as the end of the file does.
    size_t Read(void* buffer, size_t size, size_t count) override {
        if (size == 0 || count == 0) return 0;
        // Keeps size * count from wrapping round.
        if (count > SIZE_MAX / size) count = SIZE_MAX / size;
        const size_t want = size * count;
        size_t have = 0;
        char* p = static_cast<char*>(buffer);
        while (have < want) {
            const ssize_t n = read(fd_, p + have, want - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        return have / size;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    // lseek allows a position past the end, so that succeeds and the next Read returns 0.
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        const int whence = origin == aiOrigin_SET ? SEEK_SET : origin == aiOrigin_CUR ? SEEK_CUR : SEEK_END;
        return lseek(fd_, static_cast<off_t>(offset), whence) < 0 ? aiReturn_FAILURE : aiReturn_SUCCESS;
    }
    size_t Tell() const override {
        const off_t at = lseek(fd_, 0, SEEK_CUR);
        return at < 0 ? 0 : static_cast<size_t>(at);
    }
    size_t FileSize() const override { return size_; }
    void Flush() override {}

private:
    int fd_;
    size_t size_;
};

}  // namespace

ModelFolderIO::ModelFolderIO(const std::string& model_file, bool references)
    : model_(model_file), folder_(ModelFolderOf(model_file)), references_(references) {}

// Compared as text: for a model "m.obj", the name "./m.obj" is a reference.
bool ModelFolderIO::IsModel(const std::string& file) const { return file == model_; }

// As the model names it: without the model's own folder in front, which
// the readers put there.
std::string ModelFolderIO::AsNamed(const std::string& file) const {
    std::string named = file;
    const size_t slash = model_.find_last_of('/');
    if (slash != std::string::npos && named.compare(0, slash + 1, model_, 0, slash + 1) == 0)
        named = named.substr(slash + 1);
    // For a model "in/m.obj", "in/.//x.bin" has been cut to ".//x.bin" by now and becomes "x.bin"
    // here.
    while (named.rfind("./", 0) == 0) {
        const size_t next = named.find_first_not_of('/', 1);
        named = next == std::string::npos ? "" : named.substr(next);
    }
    return named;
}

// "../x", "a/../../x": out of the folder by its words alone, whether or
// not the file is there.
bool ModelFolderIO::ClimbsOut(const std::string& file) const {
    const std::string named = AsNamed(file);
    // "a/../../x" takes the depth through 1, 0 and -1 and is out; "a/../x" goes 1, 0, 1 and stays
    // in.
    int depth = 0;
    for (size_t at = 0; at <= named.size();) {
        size_t end = named.find('/', at);
        if (end == std::string::npos) end = named.size();
        const std::string part = named.substr(at, end - at);
        if (part == "..") {
            if (--depth < 0) return true;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        at = end + 1;
    }
    return false;
}

// A reader puts the model's folder in front of an absolute reference too.
bool ModelFolderIO::IsAbsolute(const std::string& file) const {
    // With the model "in/m.gltf", "/tmp/x.bin" may arrive as "in//tmp/x.bin"; AsNamed cuts "in/"
    // and the leading slash shows again.
    const std::string named = AsNamed(file);
    return !named.empty() && named[0] == '/';
}

// Where a reference is looked for: a relative name that the reader did not
// put the model's folder in front of (a model read from memory, a texture)
// is the model's neighbour, wherever the program runs.
std::string ModelFolderIO::Located(const std::string& file) const {
    const size_t slash = model_.find_last_of('/');
    // A model named without a folder sits in the working directory, so relative names already
    // point beside it.
    if (slash == std::string::npos || file.empty() || file[0] == '/') return file;
    if (file.compare(0, slash + 1, model_, 0, slash + 1) == 0) return file;
    return model_.substr(0, slash + 1) + file;
}

void ModelFolderIO::Refuse(const std::string& file, const std::string& problem) const {
    if (!refusal_.empty()) return;
    refusal_ = "the reference \"" + AsNamed(file) + "\" " +
               (IsAbsolute(file)  ? "is an absolute path, outside the model's folder"
                : ClimbsOut(file) ? "is outside the model's folder"
                                  : problem);
}

bool ModelFolderIO::Exists(const char* file) const {
    if (!file) return false;
    const std::string name(file);
    if (IsModel(name)) return access(file, F_OK) == 0;
    if (!references_) {
        ignored_.push_back(AsNamed(name));
        return false;
    }
    std::string problem;
    // Opened and closed again, so that the answer follows the same rule as Open.
    const int fd = OpenInsideFolder(folder_, Located(name), problem);
    if (fd < 0) {
        if (problem != "does not exist" || IsAbsolute(name) || ClimbsOut(name)) Refuse(name, problem);
        return false;
    }
    close(fd);
    return true;
}

Assimp::IOStream* ModelFolderIO::Open(const char* file, const char* mode) {
    if (!file || !mode || std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+')) return nullptr;
    const std::string name(file);
    std::string problem;
    int fd = -1;
    if (IsModel(name)) {
        // A problem with the model itself gives null and is not kept as a refusal.
        fd = OpenRegularFile(name, problem);
    } else if (!references_) {
        ignored_.push_back(AsNamed(name));
        return nullptr;
    } else {
        fd = OpenInsideFolder(folder_, Located(name), problem);
        // A file that is merely missing gives null and no refusal, so a reader may probe for
        // optional ones; a path that is outside by its words is refused even if nothing lies
        // there.
        if (fd < 0 && (problem != "does not exist" || IsAbsolute(name) || ClimbsOut(name))) Refuse(name, problem);
    }
    if (fd < 0) return nullptr;
    struct stat st;
    fstat(fd, &st);
    return new FolderStream(fd, static_cast<size_t>(st.st_size));
}

void ModelFolderIO::Close(Assimp::IOStream* stream) { delete stream; }

}  // namespace vx
