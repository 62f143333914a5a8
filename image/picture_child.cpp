/*
 * Passes a picture out of a child process as two tables in a byte reply, and rebuilds it on the
 * parent's side.
 */
#include "image/picture_child.h"

#include <cstdint>
#include <vector>

#include "core/fatal_error.h"
#include "sandbox/child_process.h"
#include "sandbox/reply_codec.h"

namespace vx {

Picture RunPictureInChild(const std::function<Picture()>& work, const std::string& file,
                          unsigned long long file_bytes) {
    const std::vector<char> reply = RunInChild(
        [&] {
            const Picture picture = work();
            std::vector<char> out;
            AppendTable(out, std::vector<int32_t>{picture.width, picture.height});
            AppendTable(out, picture.rgba);
            return out;
        },
        file, file_bytes);
    size_t at = 0;
    // Tables are read in the order the child appended them: dimensions, then pixels.
    const std::vector<int32_t> size = TakeTable<int32_t>(reply, at, file);
    Picture picture;
    picture.rgba = TakeTable<uint8_t>(reply, at, file);
    // The count is tested before size[0] and size[1] are read, and the signs before the casts; two
    // positive int32 values times 4 cannot wrap 64 bits.
    if (size.size() != 2 || size[0] <= 0 || size[1] <= 0 ||
        picture.rgba.size() != 4ull * static_cast<uint64_t>(size[0]) * static_cast<uint64_t>(size[1]))
        RejectFile(file, "the importer's reply is cut short");
    picture.width = size[0];
    picture.height = size[1];
    return picture;
}

}  // namespace vx
