// Pictures for maps in other formats: PNG, JPEG, BMP, TGA, GIF89a (its
// first frame) and WebP, decoded to RGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/picture_data.h"

namespace vx {

enum class PictureFormat { kGif87a, kImported, kUnknown };

// By content (the signature), then by extension (TGA has no signature).
PictureFormat DetectPictureFormat(const std::string& file);

// For messages: "GIF87a, GIF89a, PNG, JPEG, BMP, TGA, WebP".
extern const char kPictureFormats[];

// The decoded picture. Any problem (unreadable, unsupported, empty,
// truncated, larger than the size cap) is RejectFile naming the file.
Picture ImportPicture(const std::string& file);
Picture ImportPictureBytes(const uint8_t* data, size_t size, const std::string& file);

}  // namespace vx
