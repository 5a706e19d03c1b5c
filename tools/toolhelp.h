// A tool's --help and --version, printed from one table per tool. The build makes each tool's
// manual page from the same text (cmake/manpage.cmake), so the two never disagree.
//
// The text has a fixed shape, which the manual page follows:
//
//     qnlevel - builds a level, its scene and textures, from its description
//
//     Usage: qnlevel DESCRIPTION.toml (--pak OUT.pak | --folder DATA_DIR) [options]
//            qnlevel --help | --version
//
//     A paragraph of description, wrapped at 78 columns.
//
//     Options:
//       --pak OUT.pak           write the level's pak file
//
// Adding an option, a table's key or a section is adding a row to the tool's tables. The first
// section (the options, or the commands) ends with --help and --version, which every tool has.
#pragma once

#include <cstddef>
#include <cstdio>

// A term and what it means: an option with its argument, a table of a description, a key.
struct ToolHelpItem
{
    const char *pTerm;
    const char *pText;
};

// A titled part: a paragraph (or none) and its items (or none).
struct ToolHelpSection
{
    const char *pTitle;
    const char *pText;
    const ToolHelpItem *pItems;
    size_t numberOfItems;
};

struct ToolHelp
{
    const char *pName;                 // "qnlevel"
    const char *pSummary;              // what the tool does, in a line
    const char *const *ppUsages;       // the arguments of each way to call it, after the name
    size_t numberOfUsages;
    const char *pDescription;          // paragraphs, separated by "\n\n"
    const ToolHelpSection *pSections;
    size_t numberOfSections;
};

#define TOOLHELP_SECTION(title, text, items) ToolHelpSection{title, text, items, sizeof(items) / sizeof(items[0])}
#define TOOLHELP_TEXT(title, text) ToolHelpSection{title, text, nullptr, 0}
// Where the guide to every tool is, in the source tree and installed.
#define TOOLHELP_TOOLS_GUIDE "The content tools: docs/tools.md, installed as /usr/share/doc/plim/docs/tools.md."

void ToolHelp_Print(const ToolHelp &help, FILE *pFile);   // the whole text
int ToolHelp_Usage(const ToolHelp &help);                 // the usage lines on standard error; returns 2
// --help or --version anywhere on the command line: printed, and true (the tool then ends with 0).
bool ToolHelp_Handle(const ToolHelp &help, int argc, char **argv);
