// manpage: a program's manual page, made at build time from its --help and --version, so the
// two say the same. Not installed.
//   manpage PROGRAM SECTION DATE OUTPUT
// The help has the shape tools/toolhelp.h prints: "NAME - summary", a blank line, "Usage:"
// lines, then paragraphs and sections ("Options:" at the left edge) of items ("  --term" with
// its text from column 26, continued below it) and paragraphs.
#include <cstdio>
#include <string>
#include <vector>

// Constants

static constexpr size_t kTextColumn = 26;

// Internal functions

static bool RunProgram(const std::string &command, std::string *pOutput)
{
    FILE *pPipe = popen(command.c_str(), "r");
    if (!pPipe)
        return false;
    char buffer[4096];
    size_t length;
    while ((length = std::fread(buffer, 1, sizeof(buffer), pPipe)) > 0)
        pOutput->append(buffer, length);
    return pclose(pPipe) == 0;
}

static std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Text as roff reads it: backslashes kept, the hyphens of options as minus signs, and no line
// taken for a request.
static std::string Escape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        const bool bOptionDash = c == '-' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '-' ||
                                              text[i - 1] == '[' || text[i - 1] == '(' || text[i - 1] == '|');
        if (c == '\\')
            out += "\\e";
        else if (bOptionDash)
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out = "\\&" + out;
    return out;
}

static std::string Upper(std::string text)
{
    for (char &c : text)
        c = c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
    return text;
}

static bool IsHeading(const std::string &line)
{
    return line.size() > 1 && line.back() == ':' && line[0] >= 'A' && line[0] <= 'Z' &&
           line.find(". ") == std::string::npos && line.size() < 40;
}

// Operations

int main(int argc, char **argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: manpage PROGRAM SECTION DATE OUTPUT\n");
        return 2;
    }
    const std::string program = argv[1], section = argv[2], date = argv[3], outputPath = argv[4];
    std::string help, version;
    if (!RunProgram("'" + program + "' --help", &help) || !RunProgram("'" + program + "' --version", &version))
    {
        std::fprintf(stderr, "manpage: %s --help or --version failed\n", program.c_str());
        return 1;
    }
    while (!version.empty() && version.back() == '\n')
        version.pop_back();
    const std::vector<std::string> lines = SplitLines(help);
    const size_t dash = lines.empty() ? std::string::npos : lines[0].find(" - ");
    if (dash == std::string::npos)
    {
        std::fprintf(stderr, "manpage: %s --help does not begin with 'NAME - summary'\n", program.c_str());
        return 1;
    }
    const std::string name = lines[0].substr(0, dash);

    std::string page = ".TH " + Upper(name) + " " + section + " \"" + date + "\" \"" + version + "\" \"Plim\"\n";
    page += ".SH NAME\n" + Escape(name) + " \\- " + Escape(lines[0].substr(dash + 3)) + "\n";
    size_t i = 1;
    while (i < lines.size() && lines[i].empty())
        ++i;
    page += ".SH SYNOPSIS\n";
    for (bool bFirst = true; i < lines.size() && !lines[i].empty(); ++i, bFirst = false)
    {
        std::string usage = lines[i].substr(lines[i].find_first_not_of(' ', bFirst ? 6 : 0));
        const size_t space = usage.find(' ');
        page += std::string(bFirst ? "" : ".br\n") + ".B " + Escape(usage.substr(0, space)) + "\n";
        if (space != std::string::npos)
            page += Escape(usage.substr(space + 1)) + "\n";
    }

    page += ".SH DESCRIPTION\n";
    bool bParagraph = false;   // a paragraph's text has begun
    for (; i < lines.size(); ++i)
    {
        const std::string &line = lines[i];
        if (line.empty())
        {
            bParagraph = false;
            continue;
        }
        if (IsHeading(line))
        {
            page += ".SH " + Upper(line.substr(0, line.size() - 1)) + "\n";
            bParagraph = false;
            continue;
        }
        if (line.size() > kTextColumn && line.compare(0, kTextColumn, std::string(kTextColumn, ' ')) == 0)
        {
            page += Escape(line.substr(kTextColumn)) + "\n";
            continue;
        }
        if (line.size() > 2 && line[0] == ' ' && line[1] == ' ' && line[2] != ' ')
        {
            // An item: its term, then its text from the text column (or on the lines below).
            std::string term = line.substr(2), text;
            if (line.size() > kTextColumn && line[kTextColumn - 1] == ' ')
            {
                term = line.substr(2, kTextColumn - 2);
                text = line.substr(kTextColumn);
            }
            while (!term.empty() && term.back() == ' ')
                term.pop_back();
            page += ".TP\n" + std::string(term[0] == '-' ? ".B " : "") + Escape(term) + "\n";
            if (!text.empty())
                page += Escape(text) + "\n";
            bParagraph = false;
            continue;
        }
        if (!bParagraph)
            page += ".PP\n";
        page += Escape(line) + "\n";
        bParagraph = true;
    }

    FILE *pFile = std::fopen(outputPath.c_str(), "wb");
    if (!pFile || std::fwrite(page.data(), 1, page.size(), pFile) != page.size() || std::fclose(pFile) != 0)
    {
        std::fprintf(stderr, "manpage: cannot write %s\n", outputPath.c_str());
        return 1;
    }
    return 0;
}
