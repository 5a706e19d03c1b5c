#include "launcher/screenshot.h"

#include "qnengine/qnfilemanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnplatform.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

// Constants

#define SCREENSHOT_PATH_LENGTH 1024
#define SCREENSHOT_PICTURES_FOLDER "Plim"
#define SCREENSHOT_PLAYER_FOLDER "screenshots"
// Names are the time to the second; pictures within one second are numbered after it.
#define SCREENSHOT_MAX_NUMBER 100

// Records

struct ScreenshotOutput
{
    FILE *pFile;
    bool bFailed;
};

// Internal functions

static void Screenshot_WriteBytes(void *pContext, void *pData, int size)
{
    ScreenshotOutput *pOutput = (ScreenshotOutput *)pContext;
    if (size > 0 && std::fwrite(pData, (size_t)size, 1, pOutput->pFile) != 1)
        pOutput->bFailed = true;
}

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

// Encodes the picture into an open file and closes it.
static bool Screenshot_WritePNG(FILE *pFile, const unsigned char *pRGB, int width, int height)
{
    ScreenshotOutput output = {pFile, false};
    bool bEncoded = stbi_write_png_to_func(Screenshot_WriteBytes, &output, width, height, 3, pRGB, width * 3) != 0;
    bool bClosed = std::fclose(pFile) == 0;
    return bEncoded && !output.bFailed && bClosed;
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

bool Screenshot_Write(const char *pPath)
{
    int width, height;
    unsigned char *pRGB = Screenshot_ReadRGB(&width, &height);
    FILE *pFile = pRGB ? std::fopen(pPath, "wb") : nullptr;
    bool bWritten = pFile && Screenshot_WritePNG(pFile, pRGB, width, height);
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
    char folder[SCREENSHOT_PATH_LENGTH], path[SCREENSHOT_PATH_LENGTH], hostPath[SCREENSHOT_PATH_LENGTH];
    if (!Screenshot_GetFolder(folder, sizeof(folder)) || !qnPlatform_CreateFolders(folder))
    {
        std::printf("\nCould not save a screenshot: no folder '%s'.\n", folder);
        std::free(pRGB);
        return false;
    }

    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm *pLocal = std::localtime(&now);
    if (!pLocal || std::strftime(stamp, sizeof(stamp), "plim-%Y%m%d-%H%M%S", pLocal) == 0)
        std::snprintf(stamp, sizeof(stamp), "plim");
    FILE *pFile = nullptr;
    for (int number = 1; !pFile && number <= SCREENSHOT_MAX_NUMBER; ++number)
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
        pFile = qnPlatform_OpenFile(path, "wb");
        if (!pFile)
            break;
    }
    if (!qnPlatform_ResolvePath(path, true, hostPath, sizeof(hostPath)))
        std::snprintf(hostPath, sizeof(hostPath), "%s", path);
    bool bWritten = pFile && Screenshot_WritePNG(pFile, pRGB, width, height);
    std::free(pRGB);
    if (!bWritten)
    {
        // Half a picture is no picture.
        if (pFile)
            std::remove(hostPath);
        std::printf("\nCould not save a screenshot to '%s'.\n", hostPath);
        return false;
    }
    std::printf("Screenshot saved to '%s'.\n", hostPath);
    return true;
}
