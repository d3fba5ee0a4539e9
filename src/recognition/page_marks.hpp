// Where the symbols of a page that fell short are: those read and the places
// that looked like a symbol but gave no code. Kept in points of the page as
// it is shown (origin top left), so that any zoom can draw them.
#pragma once

#include <vector>

namespace orvalis::recognition {

struct MarkBox {
    double x = 0, y = 0, width = 0, height = 0;  // points
};

struct PageMarks {
    int page = 0;                  // from 1
    double width = 0, height = 0;  // the page as shown, in points
    std::vector<MarkBox> read;     // every symbol read
    std::vector<MarkBox> unread;   // every place found but not read, in reading order
};

}  // namespace orvalis::recognition
