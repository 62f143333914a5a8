/*
 * Hashes a file in pieces of at most 64 KiB, so that a large one need not fit in memory, and gives
 * the digest as tagged text or a fixed word on failure.
 */
#include "shell/file_checksum.h"

#include <nettle/sha2.h>

#include <cstdio>
#include <memory>

namespace vx {

std::string FileChecksum(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return "unreadable";
    sha256_ctx context;
    sha256_init(&context);
    unsigned char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) sha256_update(&context, n, buffer);
    if (std::ferror(file.get())) return "unreadable";  // a folder, a read error
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static const char digits[] = "0123456789abcdef";
    std::string text = "sha256:";
    for (uint8_t b : digest) {
        // The high four bits come first: the byte 0x3f becomes "3f".
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace vx
