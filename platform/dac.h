// VGA colour registers: 256 entries of 6-bit red, green, blue, written
// through the port protocol, with the DAC's own advance after each blue.
#pragma once

#include <cstdint>

namespace vx {

void DacWriteIndex(uint8_t entry);  // port 3C8h: first entry to write
void DacWriteData(uint8_t value);   // port 3C9h: next component (low 6 bits kept)
void DacReadIndex(uint8_t entry);   // port 3C7h: set the read index
const uint8_t* DacEntries();        // the 768 component bytes, entry 0 first
void DacReset();                    // all entries zero, write index 0

}  // namespace vx
