// The DAC model shared by both backends: the port protocol of the VGA
// colour registers, with the write index advancing after every blue.
#include <cstring>

#include "platform/dac.h"

namespace vx {
namespace {
uint8_t dac[768];
uint8_t write_entry = 0;
int component = 0;  // 0 red, 1 green, 2 blue
}  // namespace

void DacWriteIndex(uint8_t entry) {
    write_entry = entry;
    component = 0;
}

void DacWriteData(uint8_t value) {
    dac[write_entry * 3 + component] = value & 63;
    if (++component == 3) {
        component = 0;
        write_entry = static_cast<uint8_t>(write_entry + 1);
    }
}

void DacReadIndex(uint8_t) {
    // Nothing is read back; a write to 3C7h only resets the component counter.
    component = 0;
}

const uint8_t* DacEntries() { return dac; }

void DacReset() {
    std::memset(dac, 0, sizeof dac);
    write_entry = 0;
    component = 0;
}

}  // namespace vx
