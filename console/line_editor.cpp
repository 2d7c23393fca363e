/*
 * Runs a one-line field by changing the text and the screen cell together on each key, with c
 * following the column just after the text.
 */
#include "console/line_editor.h"

#include <string>

#include "console/console.h"
#include "console/text_console.h"

void EditLine(int column, int row, int width, Text<80>& text, KeyCode& key) {
  const int start = column;
  WriteAt(start, row, text);
  int c = start + static_cast<int>(text.size());
  KeyCode k = 0;
  do {
    MoveCursor(c, row);
    WaitKey();  // fills key, which is LastKey
    k = key;
    if (k == KeyEsc || k == KeyEnter) {
      // ends the edit below
    } else if (k == KeyLeft || k == KeyBackspace) {
      if (c > start) {
        --c;
        text = text.str().substr(0, text.size() - 1);
        WriteAt(c, row, " ");
      }
    } else if (c < start + width && KeyChar(k) >= 32) {
      const char ch = static_cast<char>(KeyChar(k));
      text = text.str() + ch;
      WriteAt(c, row, std::string(1, ch));
      ++c;
    }
  } while (k != KeyEsc && k != KeyEnter && k != KeyF1);
}
