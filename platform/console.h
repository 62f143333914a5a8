// Text console (80 x 25). Rows and columns count from 1.
#pragma once

#include <string>

namespace vx {

void ConsoleClear();                          // clear the screen, cursor to row 1, column 1
void ConsolePrintLine(const std::string& s);  // print s, then end the line
void ConsolePrint(const std::string& s);      // print s without ending the line
void ConsoleSetCursor(int row, int column);   // move the cursor
bool ConsoleReadLine(std::string& line);      // read the user's answer line (echoed); false at end of input

}  // namespace vx
