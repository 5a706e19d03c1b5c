// Placed messages of the description readers.
#include "tools/descdiag.h"

// Operations

void DescDiag_Error(DescDiag *pDiag, const DescPlace &place, const std::string &text)
{
    std::string message = place.file.empty() ? pDiag->fileName : place.file;
    if (place.line > 0)
        message += ":" + std::to_string(place.line) + ":" + std::to_string(place.column);
    pDiag->messages.push_back(message + ": " + text);
}

void DescDiag_Warning(DescDiag *pDiag, const DescPlace &place, const std::string &text)
{
    // Sharing the error path keeps warnings and errors in one list, in the order they arose; only
    // the counter tells them apart.
    DescDiag_Error(pDiag, place, "warning: " + text);
    pDiag->warnings++;
}

std::string DescDiag_Text(const DescDiag &diag)
{
    std::string text;
    for (const std::string &message : diag.messages)
        text += message + "\n";
    return text;
}
