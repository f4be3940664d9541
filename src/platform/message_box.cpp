#include "platform/message_box.h"

namespace platform {

std::string mshtaExpression(std::string_view message) {
    // Double quotes would end the script's string: they become single quotes. A line feed
    // closes the string, appends a line break and opens a new string.
    std::string text;
    for (char c : message) {
        if (c == '"')
            text += '\'';
        else if (c == '\n')
            text += "\" & vbCrLf & \"";
        else
            text += c;
    }
    return "vbscript:msgbox(\"" + text + "\",16,\"Skeinfold - Error\")(window.close)";
}

}  // namespace platform
