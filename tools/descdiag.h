// Places in a description and the messages about them, shared by the tools that read TOML
// descriptions (qnlevel, qnchar). Every message names the file and the place:
// "file:line:column: message", or "file: message" for what has no place of its own.
#pragma once

#include <string>
#include <vector>

// A place in a description; line 0 for the file as a whole. A tool that reads several files names
// the file in each place; one that reads a single file leaves it "" for the diagnostics' file name.
struct DescPlace
{
    std::string file;
    int line = 0;
    int column = 0;
};

// Messages gathered while reading and building, each "file:line:column: text".
struct DescDiag
{
    std::string fileName;                // of places that name no file
    std::vector<std::string> messages;
    int warnings = 0;                    // messages that are warnings ("file:line:column: warning: ...")
};

void DescDiag_Error(DescDiag *pDiag, const DescPlace &place, const std::string &text); // adds one placed message
void DescDiag_Warning(DescDiag *pDiag, const DescPlace &place, const std::string &text); // the same, as a warning
std::string DescDiag_Text(const DescDiag &diag);                  // all messages, one a line
