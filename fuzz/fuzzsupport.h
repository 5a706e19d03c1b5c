// Shared pieces of the fuzz targets: the engine started once per process, a
// scratch folder in memory-backed storage for readers that only take files,
// small valid files for readers that follow references, and the checks that
// turn a fault the sanitizers cannot see (a block or a pool record never given
// back, a broken promise of a result) into a crash the fuzzer records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct qnFileStream;

// Starts the memory manager (a pool of that size) and the file manager.
void FuzzSupport_StartCore(uint32_t memoryPoolSize);
// Starts the whole engine on an offscreen window with an OpenGL context.
void FuzzSupport_StartEngine(uint32_t memoryPoolSize);

// The scratch folder (made on first use, removed at exit), with a trailing '/';
// it is also the platform's base folder, with no data path, so that the engine
// opens "name" as that file.
const std::string &FuzzSupport_Folder(void);
void FuzzSupport_WriteFile(const char *pName, const void *pData, size_t size);

// A DXT1 DDS file of one solid colour (width and height multiples of 4).
std::vector<uint8_t> FuzzSupport_MakeDDS(uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue);

// A read-only stream over bytes in memory, counting bytes as pak streams do; close frees the stream only.
qnFileStream *FuzzSupport_OpenMemory(const uint8_t *pData, size_t size);

// Blocks the memory manager has handed out now, to compare with later.
uint32_t FuzzSupport_UsedBlocks(void);
// Traps (after saying what) when the memory manager holds more blocks than it did.
void FuzzSupport_CheckBlocks(uint32_t baseline, const char *pWhere);
// Traps (after saying what) unless the condition holds.
void FuzzSupport_Check(bool bCondition, const char *pWhat);
// Traps (after saying what) when the text holds a byte outside printable ASCII.
void FuzzSupport_CheckPrintable(const char *pText, const char *pWhat);
