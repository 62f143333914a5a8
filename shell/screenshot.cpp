#include "shell/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/dac.h"
#include "platform/video.h"
#include "tools/support/png_output.h"

namespace vx {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    PutU32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uint32_t crc = 0xffffffffu;
    for (size_t i = start; i < out.size(); ++i) crc = kCrcTable[(crc ^ out[i]) & 0xff] ^ (crc >> 8);
    PutU32(out, crc ^ 0xffffffffu);
}

// The scanlines (filter 0, one index byte per pixel) as a zlib stream of
// stored blocks: no compressor needed, and 64 KB is small enough.
std::vector<uint8_t> StoredZlib(const uint8_t* frame) {
    std::vector<uint8_t> raw;
    raw.reserve(kHeight * (kWidth + 1));
    for (int y = 0; y < kHeight; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), frame + y * kWidth, frame + (y + 1) * kWidth);
    }
    std::vector<uint8_t> z{0x78, 0x01};
    for (size_t pos = 0; pos < raw.size();) {
        const size_t n = std::min<size_t>(raw.size() - pos, 65535);
        const bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos), raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    }
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutU32(z, b << 16 | a);
    return z;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::vector<uint8_t> EncodeScreenPng(const uint8_t* frame, const uint8_t* dac) {
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    PutU32(header, kWidth);
    PutU32(header, kHeight);
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit palette indices
    PutChunk(png, "IHDR", header);
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 768; ++i) palette[i] = Dac6To8(dac[i] & 63);
    PutChunk(png, "PLTE", palette);
    PutChunk(png, "IDAT", StoredZlib(frame));
    PutChunk(png, "IEND", {});
    return png;
}

std::string SaveScreenshot(const uint8_t* frame, const uint8_t* dac, std::string& error) {
    const std::vector<uint8_t> png = EncodeScreenPng(frame, dac);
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
        const bool written = WriteAll(fd, png);
        const int saved_errno = errno;
        if (::close(fd) != 0 || !written) {
            error = std::string("cannot write ") + name + ": " + std::strerror(written ? errno : saved_errno);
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
