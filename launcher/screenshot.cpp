#include "launcher/screenshot.h"

#include "qnengine/qnfilemanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnplatform.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

// Constants

#define SCREENSHOT_PATH_LENGTH 1024
#define SCREENSHOT_PICTURES_FOLDER "Plim"
#define SCREENSHOT_PLAYER_FOLDER "screenshots"
// Names are the time to the second; pictures within one second are numbered after it.
#define SCREENSHOT_MAX_NUMBER 100

// Internal functions

// The frame as rows of RGB bytes, top row first (free it); null when it cannot be read.
static unsigned char *Screenshot_ReadRGB(int *pWidth, int *pHeight)
{
    int width = *pWidth = qnGraphicsDevice_GetWidth();
    int height = *pHeight = qnGraphicsDevice_GetHeight();
    if (width <= 0 || height <= 0)
        return nullptr;
    const size_t numberOfPixels = (size_t)width * (size_t)height;
    qnColour *pPixels = (qnColour *)std::malloc(numberOfPixels * sizeof(qnColour));
    unsigned char *pRGB = (unsigned char *)std::malloc(numberOfPixels * 3);
    bool bRead = pPixels && pRGB && qnGraphicsDevice_ReadPixels(0, 0, width, height, pPixels);
    if (bRead)
    {
        // The frame's rows run bottom-up, PNG rows top-down; the picture keeps
        // colour only, as the window shows it.
        for (int y = 0; y < height; ++y)
        {
            const qnColour *pRow = pPixels + (size_t)(height - 1 - y) * (size_t)width;
            unsigned char *pOut = pRGB + (size_t)y * (size_t)width * 3;
            for (int x = 0; x < width; ++x)
            {
                pOut[x * 3 + 0] = pRow[x].r;
                pOut[x * 3 + 1] = pRow[x].g;
                pOut[x * 3 + 2] = pRow[x].b;
            }
        }
    }
    std::free(pPixels);
    if (!bRead)
    {
        std::free(pRGB);
        return nullptr;
    }
    return pRGB;
}

// Encodes the picture in memory and writes it whole to a host path, so that a file that cannot
// be written (a missing folder, a full disk) is noticed and no part of it is left.
static bool Screenshot_WritePNG(const char *pHostPath, const unsigned char *pRGB, int width, int height,
                                const char **ppError)
{
    std::vector<uint8_t> png;
    auto append = [](void *pContext, void *pData, int size) {
        std::vector<uint8_t> *pBytes = (std::vector<uint8_t> *)pContext;
        pBytes->insert(pBytes->end(), (uint8_t *)pData, (uint8_t *)pData + size);
    };
    if (!stbi_write_png_to_func(append, &png, width, height, 3, pRGB, width * 3))
    {
        *ppError = "cannot be written: the picture cannot be encoded";
        return false;
    }
    if (!qnFileManager_WriteHostFile(pHostPath, png.data(), png.size()))
    {
        *ppError = qnFileManager_GetFault();
        return false;
    }
    return true;
}

// The folder in the engine's path form: the pictures folder's own, or the player's files.
static bool Screenshot_GetFolder(char *pFolder, size_t folderSize)
{
    char pictures[SCREENSHOT_PATH_LENGTH];
    int length;
    if (qnPlatform_GetPicturesFolder(pictures, sizeof(pictures)))
        length = std::snprintf(pFolder, folderSize, "%s%s", pictures, SCREENSHOT_PICTURES_FOLDER);
    else if (qnFileManager_GetWritePath()[0])
        length = std::snprintf(pFolder, folderSize, "%s\\%s", qnFileManager_GetWritePath(), SCREENSHOT_PLAYER_FOLDER);
    else
        length = std::snprintf(pFolder, folderSize, "%s", SCREENSHOT_PLAYER_FOLDER);
    return length > 0 && (size_t)length < folderSize;
}

// Operations

bool Screenshot_Write(const char *pPath, const char **ppError)
{
    const char *pError = nullptr;
    if (!ppError)
        ppError = &pError;
    *ppError = "cannot be written: the frame cannot be read back";
    int width, height;
    unsigned char *pRGB = Screenshot_ReadRGB(&width, &height);
    bool bWritten = pRGB && Screenshot_WritePNG(pPath, pRGB, width, height, ppError);
    std::free(pRGB);
    return bWritten;
}

bool Screenshot_Save(void)
{
    int width, height;
    unsigned char *pRGB = Screenshot_ReadRGB(&width, &height);
    if (!pRGB)
    {
        std::printf("\nCould not save a screenshot: the window is smaller than the picture.\n");
        return false;
    }
    // Messages name the folder as the host does, in one form.
    char folder[SCREENSHOT_PATH_LENGTH], hostFolder[SCREENSHOT_PATH_LENGTH], path[SCREENSHOT_PATH_LENGTH],
        hostPath[SCREENSHOT_PATH_LENGTH];
    if (!Screenshot_GetFolder(folder, sizeof(folder)) || !qnPlatform_ResolvePath(folder, true, hostFolder, sizeof(hostFolder)))
    {
        std::printf("\nCould not save a screenshot: the folder's path is too long.\n");
        std::free(pRGB);
        return false;
    }
    const bool bMade = qnPlatform_CreateFolders(folder);
    if (!bMade || !qnPlatform_IsFolderWritable(folder))
    {
        std::printf("\nCould not save a screenshot in '%s': %s.\n", hostFolder,
                    bMade ? "the folder is not writable" : qnPlatform_GetFileError());
        std::free(pRGB);
        return false;
    }

    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm *pLocal = std::localtime(&now);
    if (!pLocal || std::strftime(stamp, sizeof(stamp), "plim-%Y%m%d-%H%M%S", pLocal) == 0)
        std::snprintf(stamp, sizeof(stamp), "plim");
    bool bNamed = false;
    for (int number = 1; !bNamed && number <= SCREENSHOT_MAX_NUMBER; ++number)
    {
        int length = number == 1 ? std::snprintf(path, sizeof(path), "%s\\%s.png", folder, stamp)
                                 : std::snprintf(path, sizeof(path), "%s\\%s-%d.png", folder, stamp, number);
        if (length <= 0 || (size_t)length >= sizeof(path))
            break;
        // A picture already there is never written over.
        if (FILE *pExisting = qnPlatform_OpenFile(path, "rb"))
        {
            std::fclose(pExisting);
            continue;
        }
        bNamed = qnPlatform_ResolvePath(path, true, hostPath, sizeof(hostPath));
    }
    const char *pError = "cannot be named";
    bool bWritten = bNamed && Screenshot_WritePNG(hostPath, pRGB, width, height, &pError);
    std::free(pRGB);
    if (!bWritten)
    {
        std::printf("\nCould not save a screenshot in '%s': %s.\n", hostFolder, pError);
        return false;
    }
    std::printf("Screenshot saved to '%s'.\n", hostPath);
    return true;
}
