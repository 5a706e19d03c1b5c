// The glTF library's one call, with its exceptions caught.
#include "tools/gltfloader.h"

// Records

namespace
{
struct Files
{
    GltfLoaderReadFile pReadFile;
    void *pContext;
};
} // namespace

// Internal functions

// An image in a buffer view is handed over without a check that the view lies within its buffer:
// its bytes are left for the caller to take with that check. Others (data URIs, files) were read
// whole by the library itself.
static bool KeepEncoded(tinygltf::Image *pImage, const int, std::string *, std::string *, int, int,
                        const unsigned char *pBytes, int size, void *)
{
    pImage->width = pImage->height = -1;
    if (pImage->bufferView >= 0)
        return true;
    if (size < 0)
        return false;
    pImage->image.assign(pBytes, pBytes + size);
    return true;
}

static bool FileExists(const std::string &, void *)
{
    // Every name is looked up by the reader itself, which says what it refuses.
    return true;
}

static std::string ExpandFilePath(const std::string &path, void *)
{
    return path;
}

static bool ReadWholeFile(std::vector<unsigned char> *pOut, std::string *pError, const std::string &path, void *pFiles)
{
    const Files *pWhere = (const Files *)pFiles;
    std::string error;
    if (!pWhere->pReadFile || !pWhere->pReadFile(path, pOut, &error, pWhere->pContext))
    {
        if (pError)
            *pError += error.empty() ? "'" + path + "' is not read\n" : error + "\n";
        return false;
    }
    return true;
}

static bool WriteWholeFile(std::string *pError, const std::string &, const std::vector<unsigned char> &, void *)
{
    if (pError)
        *pError += "nothing is written\n";
    return false;
}

// Operations

bool GltfLoader_Load(const uint8_t *pData, size_t size, bool bBinary, GltfLoaderReadFile pReadFile, void *pContext,
                     tinygltf::Model *pModel, std::string *pError)
{
    if (size > 0xFFFFFFFFu)
    {
        *pError = "the file is larger than 4 GiB";
        return false;
    }
    try
    {
        Files files = {pReadFile, pContext};
        tinygltf::TinyGLTF loader;
        loader.SetImageLoader(KeepEncoded, nullptr);
        // Names are handed on as they stand: the reader decides what a name may reach.
        loader.SetFsCallbacks({FileExists, ExpandFilePath, ReadWholeFile, WriteWholeFile, &files});
        std::string error, warning;
        bool bLoaded = bBinary ? loader.LoadBinaryFromMemory(pModel, &error, &warning, pData, (unsigned)size, "")
                               : loader.LoadASCIIFromString(pModel, &error, &warning, (const char *)pData, (unsigned)size, "");
        if (!bLoaded)
            *pError = error.empty() ? std::string("not a glTF file the reader takes") : error;
        return bLoaded;
    }
    catch (...)
    {
        *pError = "malformed: the glTF reader gave up on it";
        *pModel = tinygltf::Model();
        return false;
    }
}
