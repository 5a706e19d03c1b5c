// The player's trial records and best runs: any bytes read as a record's table give a record that
// keeps the record's own rules (no best, or a best that its rising splits end on), which is
// written and read back the same; read as a run, they give at most an hour of frames in which
// every button newly pressed is held. Nothing is left behind.
#include "fuzz/fuzzsupport.h"
#include "game/ghostplayercontroller.h"
#include "game/trialrecords.h"
#include "qnengine/qncsvdatabase.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"

#include <cstring>
#include <filesystem>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport_StartCore(4 << 20);
    std::filesystem::create_directories(FuzzSupport_Folder() + "records");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const uint32_t baseline = FuzzSupport_UsedBlocks();
    // The number of gates after the start, from the input too, so that every count is met.
    const uint32_t numberOfSplits = size ? pData[0] % (TRIAL_MAX_GATES + 1) : 1;
    char error[160];
    if (qnCSVDatabase *pTable = qnCSVDatabase_Parse((const char *)pData, (uint32_t)size))
    {
        TrialRecord record;
        if (TrialRecords_ParseRecord(pTable, numberOfSplits, &record, error, sizeof(error)))
        {
            FuzzSupport_Check(record.bestTime <= TRIAL_MAX_TIME, "a best time past an hour");
            FuzzSupport_Check(!record.bestTime || (record.numberOfSplits == numberOfSplits && numberOfSplits &&
                                                   record.splits[numberOfSplits - 1] == record.bestTime && record.runs),
                              "a best that its splits do not end on");
            for (uint32_t i = 1; record.bestTime && i < record.numberOfSplits; ++i)
                FuzzSupport_Check(record.splits[i] > record.splits[i - 1], "splits that do not rise");
            TrialRecordKey key;
            TrialRecords_MakeKey("Level", "Trial", "Character", &key);
            FuzzSupport_Check(TrialRecords_Write(&key, &record), "a record that cannot be written back");
            TrialRecord again;
            const bool bRead = TrialRecords_Read(&key, numberOfSplits, &again);
            FuzzSupport_Check((bRead || !record.bestTime) && std::memcmp(&again, &record, sizeof(record)) == 0,
                              "a record written reads back otherwise");
        }
        else
        {
            FuzzSupport_CheckPrintable(error, "what is wrong with a record");
        }
        qnCSVDatabase_Destroy(pTable);
    }
    uint32_t numberOfFrames = 0;
    if (GhostButtons *pButtons = TrialRecords_ParseRun((const char *)pData, (uint32_t)size, &numberOfFrames, error,
                                                       sizeof(error)))
    {
        FuzzSupport_Check(numberOfFrames > 0 && numberOfFrames < TRIALRECORDS_MAX_RUN_FRAMES, "a run of no or too many frames");
        for (uint32_t i = 0; i < numberOfFrames; ++i)
            FuzzSupport_Check((pButtons[i].pressed & ~pButtons[i].held) == 0, "a button pressed but not held");
        qnFREE(pButtons);
    }
    else
    {
        FuzzSupport_CheckPrintable(error, "what is wrong with a run");
    }
    FuzzSupport_CheckBlocks(baseline, "records read and written");
    return 0;
}
