// Comma-separated tables: the lexical rules as a table of texts and the grids they give, the cell
// converters, loading through the file manager, and input that is not a table at all.
#include "qnengine/qncsvdatabase.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "tests/testfolder.h"
#include "tools/pakwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

// Outer vector by row, inner by cell text, so whole tables compare in one check. An empty Grid
// stands for "no table", which differs from a table holding one empty cell, {{""}}.
typedef std::vector<std::vector<std::string>> Grid;

// Gives the tests a fresh 8 MB pool and file manager each time, and fails a test that leaves a
// block allocated, so a table made here has to be destroyed before its test ends.
struct CSVDatabaseTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(qnMemoryManager_Init(8 << 20));
        ASSERT_TRUE(qnFileManager_Init());
    }
    void TearDown() override
    {
        qnFileManager_Shutdown();
        // The count is taken between the two shutdowns: after the file manager's, so that nothing
        // it held is blamed on the test, and before the memory manager's, while there is still a
        // pool to ask.
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u) << "the table leaked";
        qnMemoryManager_Shutdown();
        // Some tests point the platform at a folder of their own; unset here, it does not carry
        // over into the next test.
        qnPlatform_SetBaseFolder(nullptr);
    }
};

// Copies the cells into strings, so the result outlives the table. Rows are read to the width of
// the whole table, so a row shorter than the widest shows up padded with empty strings.
Grid GridOf(const qnCSVDatabase *pTable)
{
    Grid grid;
    for (uint32_t row = 0; row < qnCSVDatabase_GetNumberOfRows(pTable); ++row)
    {
        grid.emplace_back();
        for (uint32_t column = 0; column < qnCSVDatabase_GetNumberOfColumns(pTable); ++column)
            grid.back().push_back(qnCSVDatabase_GetCellString(qnCSVDatabase_GetCell(pTable, row, column)));
    }
    return grid;
}

// The grid of a text, or an empty grid when no table results.
Grid Parse(const std::string &text)
{
    // The length is passed along with the bytes, so zero bytes inside the text reach the parser
    // instead of ending it early.
    qnCSVDatabase *pTable = qnCSVDatabase_Parse(text.data(), (uint32_t)text.size());
    if (!pTable)
        return {};
    Grid grid = GridOf(pTable);
    // Safe to destroy at this point only because GridOf has copied the cells; left out, the block
    // would be counted as a leak in TearDown.
    qnCSVDatabase_Destroy(pTable);
    return grid;
}

TEST_F(CSVDatabaseTest, LexicalRules)
{
    // Nine characters longer than a cell keeps: 40 go in and the first 31 are expected back.
    const std::string forty(40, 'Q');
    struct Case
    {
        const char *pWhy;
        // A std::string and not a plain pointer, because two cases hold zero bytes and give their
        // length outright: "a,b\r\nc\r\n" is 8 bytes, and three zeros after it make 11.
        std::string text;
        Grid grid;
    } cases[] = {
        {"a row, folded to capitals", "NAME,value\r\n", {{"NAME", "VALUE"}}},
        {"rows of 2, 5 and 3 fields", "a,b\r\n1,2,3,4,5\r\nx,y,z\r\n",
         {{"A", "B", "", "", ""}, {"1", "2", "3", "4", "5"}, {"X", "Y", "Z", "", ""}}},
        {"empty fields between and before", "a,,c\r\n,b\r\n", {{"A", "", "C"}, {"", "B", ""}}},
        {"a trailing comma adds no field", "a,b,\r\nc\r\n", {{"A", "B"}, {"C", ""}}},
        {"a comma alone is one empty field", ",\r\nx\r\n", {{""}, {"X"}}},
        {"a comment line is no row", "# key,value\r\na,b\r\n", {{"A", "B"}}},
        {"a '#' in the third field drops the whole line", "a,b,#c,d,e,f\r\ne,f\r\n", {{"E", "F"}}},
        {"a '#' inside a field is text", "a#b,c\r\n", {{"A#B", "C"}}},
        {"quotes keep commas and are not kept", "\"x,y\",z\r\n", {{"X,Y", "Z"}}},
        {"text after the closing quote is ignored", "\"ab\"cd,e\r\n", {{"AB", "E"}}},
        {"an open quote ends at the line", "\"ab\r\nc\r\n", {{"AB"}, {"C"}}},
        {"leading blanks skipped, trailing kept", "  a  ,\tb\r\n", {{"A  ", "B"}}},
        {"a long field is cut to 31 characters", forty + ",x\r\n", {{forty.substr(0, 31), "X"}}},
        {"CR alone ends lines; empty lines are no rows", "\r\r\na\r\rb", {{"A"}, {"B"}}},
        {"LF alone ends a line as CR LF does", "a\nb,c\n", {{"A", ""}, {"B", "C"}}},
        {"CR LF, CR and LF mixed in one table", "a,b\r\nc\rd\ne\n\r", {{"A", "B"}, {"C", ""}, {"D", ""}, {"E", ""}}},
        {"a comment and a quoted field end at LF", "# k,v\n\"ab\nc\n", {{"AB"}, {"C"}}},
        {"a UTF-8 byte order mark is no part of the first cell", "\xEF\xBB\xBF# table\r\nk,v\r\n", {{"K", "V"}}},
        {"the last line needs no line end", "k,v", {{"K", "V"}}},
        {"the text ends at zero bytes that end the file", std::string("a,b\r\nc\r\n\0\0\0", 11), {{"A", "B"}, {"C", ""}}},
        {"a zero byte with text after it: no table", std::string("a,b\r\nc\0d\r\n", 10), {}},
        // The sizing pass counts a line of blanks as a row that the filling pass never fills:
        // the table gets an empty row at its end.
        {"a line of blanks adds an empty last row", "a\r\n  \t\r\nb\r\n", {{"A"}, {"B"}, {""}}},
        {"only a comment: no table", "# nothing\r\n", {}},
        {"empty text: no table", "", {}},
    };
    // The check does not stop the loop, so one run reports every rule that fails. Where the
    // expected grid is {}, the parser has to return null.
    for (const Case &c : cases)
        EXPECT_EQ(Parse(c.text), c.grid) << c.pWhy;
}

TEST_F(CSVDatabaseTest, CellsOutsideTheGridAreNull)
{
    // Two rows of five bytes each make the length of 10. The indices run from 0 to 1 both ways, so
    // (1, 1) is the last cell, and 2 is the first index outside in either direction.
    qnCSVDatabase *pTable = qnCSVDatabase_Parse("a,b\r\nc,d\r\n", 10);
    ASSERT_NE(pTable, nullptr);
    EXPECT_NE(qnCSVDatabase_GetCell(pTable, 1, 1), nullptr);
    EXPECT_EQ(qnCSVDatabase_GetCell(pTable, 2, 0), nullptr);
    EXPECT_EQ(qnCSVDatabase_GetCell(pTable, 0, 2), nullptr);
    qnCSVDatabase_Destroy(pTable);
}

TEST_F(CSVDatabaseTest, Converters)
{
    struct Case
    {
        const char *pText;
        bool bBool;
        int32_t integer;
        // In 16.16, so the number times 65536: 1.5 gives 98304, and 0.15 gives 9830.4, cut to
        // 9830. The integer converter stops at the 'E' of "1E1" and gives 1, while this one reads
        // the exponent and gives 10 * 65536 = 655360.
        qnFixed fixed;
    } cases[] = {
        {"TRUE", true, 0, 0},
        {"1", false, 1, 65536},
        {"YES", false, 0, 0},
        {"", false, 0, 0},
        {"1.5", false, 1, 98304},
        {"-0.25", false, 0, -16384},
        {"2.5", false, 2, 163840},
        {"0.15", false, 0, 9830},           // truncated toward zero
        {"-0.15", false, 0, -9830},
        {"  -7X", false, -7, -458752},      // leading blanks and a sign; stops at the first non-digit
        {"1E1", false, 1, 655360},          // exponents are read
        {"32767.99", false, 32767, 2147482992},
        {"40000", false, 40000, INT32_MAX}, // outside 16.16: held to the range
        {"-40000", false, -40000, INT32_MIN},
        {"99999999999", false, INT32_MAX, INT32_MAX},
        {"-99999999999", false, INT32_MIN, INT32_MIN},
        {"1E400", false, 1, INT32_MAX},
        {"NAN", false, 0, 0},
    };
    for (const Case &c : cases)
    {
        // Filled by hand to test the converters apart from the parser. Nothing folds the text to
        // capitals on this way, so the cases are written in capitals, as a loaded table would hold
        // them.
        qnCSVCell cell = {};
        std::snprintf(cell.text, sizeof(cell.text), "%s", c.pText);
        EXPECT_EQ(qnCSVDatabase_GetCellBool(&cell), c.bBool) << c.pText;
        EXPECT_EQ(qnCSVDatabase_GetCellInt(&cell), c.integer) << c.pText;
        EXPECT_EQ(qnCSVDatabase_GetCellFixed(&cell), c.fixed) << c.pText;
    }
    // "true" in a file is a capital TRUE once loaded.
    EXPECT_EQ(Parse("true\r\n"), Grid({{"TRUE"}}));
}

TEST_F(CSVDatabaseTest, LoadsFromDiskAndFromAPak)
{
    std::string folder = TestFolder_Make();
    qnPlatform_SetBaseFolder(folder.c_str());
    qnFileManager_SetDataPath("data");
    const std::string text = "# table\r\nname,speed\r\nrunner,0.15\r\n";
    ASSERT_TRUE(TestFolder_Write(folder + "data/tables/t.csv", text));
    ASSERT_TRUE(TestFolder_Write(folder + "data/empty.csv", ""));
    const Grid expected = {{"NAME", "SPEED"}, {"RUNNER", "0.15"}};

    // The pushed folder goes between the data path and the file name, so "t.csv" is looked for as
    // data\tables\t.csv; the message checked below shows the same composition.
    qnFileManager_PushFilePath("tables");
    qnCSVDatabase *pTable = qnCSVDatabase_Load("t.csv");
    ASSERT_NE(pTable, nullptr);
    EXPECT_EQ(GridOf(pTable), expected);
    qnCSVDatabase_Destroy(pTable);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(qnCSVDatabase_Load("missing.csv"), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nFailed to open file 'data\\tables\\missing.csv'.\n");
    // Popped first because empty.csv lies directly in the data folder. That file does open, but
    // holds no table, so the result is null as for a missing one.
    qnFileManager_PopFilePath();
    EXPECT_EQ(qnCSVDatabase_Load("empty.csv"), nullptr);

    // The same table read from a pak chunk through a memory stream.
    std::string error;
    // The chunk is named in capitals with a backslash, while the load asks for "t.csv" under
    // "tables": the two have to meet in spite of the difference in case.
    ASSERT_TRUE(PakWriter_Write((folder + "data/t.pak").c_str(),
                                {{"TABLES\\T.CSV", std::vector<uint8_t>(text.begin(), text.end())}}, &error))
        << error;
    ASSERT_TRUE(qnFileManager_OpenPakFile("t.pak", false));
    qnFileManager_PushFilePath("tables");
    pTable = qnCSVDatabase_Load("t.csv");
    qnFileManager_PopFilePath();
    // Closed before the cells are compared, so the table has to stand on its own memory and not on
    // the pak's.
    qnFileManager_ClosePakFile();
    ASSERT_NE(pTable, nullptr);
    EXPECT_EQ(GridOf(pTable), expected);
    qnCSVDatabase_Destroy(pTable);
}

// The table and its cells are one block: a load refuses, naming the file, a table the pool has no
// room for, and never leaves the memory manager to refuse a request of its own.
TEST_F(CSVDatabaseTest, ATableIsLoadedOnlyWhereThePoolHoldsAllOfIt)
{
    std::string folder = TestFolder_Make();
    qnPlatform_SetBaseFolder(folder.c_str());
    qnFileManager_SetDataPath(nullptr);
    const std::string text = "a,b\r\nc,d\r\n";
    ASSERT_TRUE(TestFolder_Write(folder + "t.csv", text));
    // The text below is a table of 2 rows and 2 columns, hence four cells; the refusal message has
    // to name the size of these and the record together.
    const uint32_t cells = 4 * qnCSV_CELL_SIZE;
    const uint32_t table = (uint32_t)sizeof(qnCSVDatabase) + cells;
    struct Case
    {
        const char *pWhy;
        uint32_t room;   // left in the pool once the stream and the text are taken
        bool bLoads;
    } cases[] = {
        {"room for the record and its cells", table, true},
        {"room for the cells and less than the record", cells + 8, false},
        {"room for the text alone", 0, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        // Rounds a size up to the next multiple of the alignment, which has to be a power of two
        // for the mask to work. With an alignment of 8, the 10 bytes of text would count as (10 +
        // 7) & ~7 = 16.
        auto rounded = [](uint32_t size) { return (size + qnMEMORY_ALIGNMENT - 1) & ~(uint32_t)(qnMEMORY_ALIGNMENT - 1); };
        const uint32_t taken = rounded((uint32_t)sizeof(qnFileStream)) + rounded((uint32_t)text.size()) + c.room;
        // Takes all of the largest free block but the bytes the load is meant to find: the stream,
        // the text and the room of the case.
        void *pFiller = qnMALLOC(qnMemoryManager_GetLargestFreeBlock() - taken);
        ASSERT_NE(pFiller, nullptr);
        // Read after the filler is allocated and compared once the load is over. An unchanged
        // count shows that the load measured the room itself before asking for the block.
        const uint32_t refused = qnMemoryManager_GetUsage()->refusedRequests;
        qnFileManager_ClearFaults();
        ::testing::internal::CaptureStdout();
        qnCSVDatabase *pTable = qnCSVDatabase_Load("t.csv");
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(pTable != nullptr, c.bLoads) << out;
        if (pTable)
        {
            EXPECT_EQ(GridOf(pTable), Grid({{"A", "B"}, {"C", "D"}}));
            EXPECT_STREQ(qnCSVDatabase_GetFile(pTable), "'t.csv'") << "named as its faults are";
            qnCSVDatabase_Destroy(pTable);
        }
        else
            EXPECT_NE(out.find("\nFile 't.csv': too large for the engine: a table of 2 rows and 2 columns needs " +
                               std::to_string(table) + " bytes"),
                      std::string::npos)
                << out;
        EXPECT_EQ(qnMemoryManager_GetUsage()->refusedRequests, refused) << "no request refused with a source line: " << out;
        // Given back in every case, since the next one sizes its filler from the largest free
        // block again.
        qnFREE(pFiller);
    }
}

// A player's copy of a table (among the player files) laid over the shipped one.
TEST_F(CSVDatabaseTest, APlayersCopyReplacesRowsByTheirFirstCellAndAddsTheRest)
{
    const std::string shipped = "# shipped\r\nRUN,0.15\r\nJUMP,S\r\nQUIT,F5\r\n";
    struct Case
    {
        const char *pWhy;
        // Null writes no file at all, while "" writes an empty one, which is a fault to be
        // reported.
        const char *pPlayers;   // null: the player has none
        // The merged table is as wide as the wider of the two: FLY with three cells gives each
        // shipped row an empty third one.
        Grid grid;
        // A piece of the expected message; "" demands that nothing is printed.
        const char *pSaid;
    } cases[] = {
        {"no copy of the player's", nullptr, {{"RUN", "0.15"}, {"JUMP", "S"}, {"QUIT", "F5"}}, ""},
        {"one row changed where it stands", "jump,space\r\n", {{"RUN", "0.15"}, {"JUMP", "SPACE"}, {"QUIT", "F5"}}, ""},
        {"a line ended by LF alone, as an editor writes it", "jump,space\n",
         {{"RUN", "0.15"}, {"JUMP", "SPACE"}, {"QUIT", "F5"}}, ""},
        {"a row of its own comes after, wider", "FLY,F2,X\r\nRUN,0.2\r\n",
         {{"RUN", "0.2", ""}, {"JUMP", "S", ""}, {"QUIT", "F5", ""}, {"FLY", "F2", "X"}}, ""},
        {"of a key twice the first replaces, the second follows", "RUN,1\r\nRUN,2\r\n",
         {{"RUN", "1"}, {"JUMP", "S"}, {"QUIT", "F5"}, {"RUN", "2"}}, ""},
        {"a copy that is no table is said, and the shipped rows stand", "",
         {{"RUN", "0.15"}, {"JUMP", "S"}, {"QUIT", "F5"}}, "empty"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        const std::string folder = TestFolder_Make();
        qnPlatform_SetBaseFolder(folder.c_str());
        qnFileManager_SetDataPath("data");
        qnFileManager_SetPlayerPath((folder + "home").c_str());
        ASSERT_TRUE(TestFolder_Write(folder + "data/tables/t.csv", shipped));
        if (c.pPlayers)
        {
            ASSERT_TRUE(TestFolder_Write(folder + "home/tables/t.csv", c.pPlayers));
        }
        qnFileManager_PushFilePath("tables");
        qnFileManager_ClearFaults();
        ::testing::internal::CaptureStdout();
        qnCSVDatabase *pTable = qnCSVDatabase_LoadLayered("t.csv");
        const std::string said = ::testing::internal::GetCapturedStdout();
        qnFileManager_PopFilePath();
        ASSERT_NE(pTable, nullptr);
        EXPECT_EQ(GridOf(pTable), c.grid);
        qnCSVDatabase_Destroy(pTable);
        // This check does the work for the silent cases, as searching for "" in the next one
        // succeeds whatever was printed.
        EXPECT_EQ(said.empty(), !c.pSaid[0]) << said;
        EXPECT_NE(said.find(c.pSaid), std::string::npos) << said;
    }
    // Without the shipped table there is none.
    qnFileManager_PushFilePath("tables");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(qnCSVDatabase_LoadLayered("other.csv"), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Failed to open file 'data\\tables\\other.csv'"), std::string::npos);
    qnFileManager_PopFilePath();
    // TearDown resets only the base folder by name, so the player path is cleared here.
    qnFileManager_SetPlayerPath(nullptr);
}

TEST_F(CSVDatabaseTest, InputThatIsNoTableGivesADefinedResult)
{
    // One line of 100,000 characters: one cell, cut.
    Grid grid = Parse(std::string(100000, 'z'));
    ASSERT_EQ(grid.size(), 1u);
    EXPECT_EQ(grid[0], std::vector<std::string>({std::string(31, 'Z')}));

    // Many fields on one line: as many columns.
    std::string commas;
    // The text ends in a comma, which adds no field: 5000 columns, not 5001.
    for (int i = 0; i < 5000; ++i)
        commas += "v,";
    grid = Parse(commas);
    ASSERT_EQ(grid.size(), 1u);
    EXPECT_EQ(grid[0].size(), 5000u);

    // Binary bytes (no zero byte, so the whole text is scanned): every cell within 31
    // characters, every row as wide as the grid.
    std::mt19937 random(99);
    // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
    for (int round = 0; round < 50; ++round)
    {
        std::string bytes(2000 + random() % 2000, ' ');
        for (char &c : bytes)
        {
            static const char s_likely[] = {'\r', '\n', ',', '"', '#', ' ', '\t'};
            // About two bytes in three are characters with a meaning to the parser, to make
            // quotes, comments and line ends collide often. The rest run from 1 to 255, leaving
            // out zero, which with text after it would give no table.
            c = random() % 3 ? s_likely[random() % sizeof(s_likely)] : (char)(1 + random() % 255);
        }
        qnCSVDatabase *pTable = qnCSVDatabase_Parse(bytes.data(), (uint32_t)bytes.size());
        // Null is an accepted outcome for such bytes, and leaves nothing to destroy.
        if (!pTable)
            continue;
        for (uint32_t row = 0; row < qnCSVDatabase_GetNumberOfRows(pTable); ++row)
        {
            for (uint32_t column = 0; column < qnCSVDatabase_GetNumberOfColumns(pTable); ++column)
                ASSERT_LE(std::strlen(qnCSVDatabase_GetCellString(qnCSVDatabase_GetCell(pTable, row, column))), 31u);
        }
        qnCSVDatabase_Destroy(pTable);
    }
}

} // namespace
