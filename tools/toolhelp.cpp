/*
 * Prints a tool's help, usage and version from the tables it passes in. ToolHelp_Handle scans the
 * command line and prints the full text or the version, while ToolHelp_Usage writes only the usage
 * lines for a bad call. Both texts share one usage printer, and all running text passes through
 * one word wrapper that tracks the output column.
 */
#include "tools/toolhelp.h"

#include <cstring>
#include <iterator>

// Constants

#define TOOLHELP_WIDTH 78
#define TOOLHELP_TERM_COLUMN 2
// A term of up to 22 characters shares its line with the text, as 2 + 22 + 2 = 26.
#define TOOLHELP_TEXT_COLUMN 26

// Module globals

static constexpr ToolHelpItem s_standardItems[] = {
    {"--help", "show this text"},
    {"--version", "show the version"},
};

// Internal functions

// Words of the text from the column on, each line beginning at the indent; a line of its own
// for each "\n" in the text.
static void ToolHelp_Wrap(FILE *pFile, const char *pText, size_t column, size_t indent)
{
    const char *p = pText;
    while (*p)
    {
        while (*p == ' ')
            ++p;
        if (*p == '\n')
        {
            std::fprintf(pFile, "\n%*s", (int)indent, "");
            column = indent;
            ++p;
            continue;
        }
        // Zero here means the text ended in spaces, as newlines were handled above.
        size_t length = std::strcspn(p, " \n");
        if (!length)
            break;
        // The 1 counts the space before the word: at column 70 a word of 7 still fits and one of 8
        // wraps. A word at the start of a line is never moved, so one too long for any line is
        // printed whole rather than looping.
        if (column > indent && column + 1 + length > TOOLHELP_WIDTH)
        {
            std::fprintf(pFile, "\n%*s", (int)indent, "");
            column = indent;
        }
        else if (column > indent)
        {
            std::fputc(' ', pFile);
            ++column;
        }
        std::fwrite(p, 1, length, pFile);
        column += length;
        p += length;
    }
    std::fputc('\n', pFile);
}

// Paragraphs apart by a blank line, each wrapped from the first column.
static void ToolHelp_PrintParagraphs(FILE *pFile, const char *pText)
{
    while (*pText)
    {
        const char *pEnd = std::strstr(pText, "\n\n");
        size_t length = pEnd ? (size_t)(pEnd - pText) : std::strlen(pText);
        char paragraph[2048];
        std::snprintf(paragraph, sizeof(paragraph), "%.*s", (int)length, pText);
        ToolHelp_Wrap(pFile, paragraph, 0, 0);
        pText += length;
        if (*pText)
        {
            // Steps over the two newlines; the single one printed next makes the blank line, since
            // the wrapper already ended the paragraph's last line.
            pText += 2;
            std::fputc('\n', pFile);
        }
    }
}

static void ToolHelp_PrintUsages(const ToolHelp &help, FILE *pFile)
{
    for (size_t i = 0; i < help.numberOfUsages; ++i)
        std::fprintf(pFile, "%s %s %s\n", i ? "      " : "Usage:", help.pName, help.ppUsages[i]);
    std::fprintf(pFile, "%s %s --help | --version\n", help.numberOfUsages ? "      " : "Usage:", help.pName);
}

// Operations

void ToolHelp_Print(const ToolHelp &help, FILE *pFile)
{
    std::fprintf(pFile, "%s - %s\n\n", help.pName, help.pSummary);
    ToolHelp_PrintUsages(help, pFile);
    if (help.pDescription)
    {
        std::fputc('\n', pFile);
        ToolHelp_PrintParagraphs(pFile, help.pDescription);
    }
    for (size_t s = 0; s < help.numberOfSections; ++s)
    {
        const ToolHelpSection &section = help.pSections[s];
        std::fprintf(pFile, "\n%s:\n", section.pTitle);
        if (section.pText)
            ToolHelp_PrintParagraphs(pFile, section.pText);
        if (section.pText && section.numberOfItems)
            std::fputc('\n', pFile);
        // Every tool's own two close its first list.
        const size_t numberOfItems = section.numberOfItems + (s == 0 ? std::size(s_standardItems) : 0);
        // Indices past the section's own items run on into the standard ones, so in the first
        // section both kinds share the same layout code.
        for (size_t i = 0; i < numberOfItems; ++i)
        {
            const ToolHelpItem &item =
                i < section.numberOfItems ? section.pItems[i] : s_standardItems[i - section.numberOfItems];
            // A long term stands on a line of its own, its text below it.
            size_t column = TOOLHELP_TERM_COLUMN + std::strlen(item.pTerm);
            std::fprintf(pFile, "%*s%s", TOOLHELP_TERM_COLUMN, "", item.pTerm);
            if (!item.pText[0])
            {
                std::fputc('\n', pFile);
                continue;
            }
            if (column + 2 > TOOLHELP_TEXT_COLUMN)
            {
                std::fputc('\n', pFile);
                // The cursor is back at the line's start, so the padding below becomes the full 26
                // columns.
                column = 0;
            }
            std::fprintf(pFile, "%*s", (int)(TOOLHELP_TEXT_COLUMN - column), "");
            ToolHelp_Wrap(pFile, item.pText, TOOLHELP_TEXT_COLUMN, TOOLHELP_TEXT_COLUMN);
        }
    }
}

int ToolHelp_Usage(const ToolHelp &help)
{
    ToolHelp_PrintUsages(help, stderr);
    return 2;
}

bool ToolHelp_Handle(const ToolHelp &help, int argc, char **argv)
{
    // Starts after the program's name. The first match wins, even where the word was meant as
    // another option's value.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            ToolHelp_Print(help, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0)
        {
            std::printf("%s %s (Plim)\n", help.pName, PLIM_VERSION);
            return true;
        }
    }
    return false;
}
