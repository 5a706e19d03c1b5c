// The glTF library behind a boundary: tinygltf parses a glTF file (JSON, .gltf) or a binary one
// (.glb) into its model, throwing C++ exceptions on some malformed input, which nothing else
// here uses. This one call is compiled with exceptions and turns every exception into a failure
// with a message, so a file can never end the tool. Images are not decoded here (the caller gets
// their encoded bytes in Image::image, with Image::width -1; an image in a buffer view has none,
// and the caller takes its bytes from the view after checking it), and files a .gltf names are read
// only through pReadFile, which may refuse them.
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <string>
#include <vector>

// Reads the file `name` (as the .gltf names it, not decoded) into pData; false with why in pError.
using GltfLoaderReadFile = bool (*)(const std::string &name, std::vector<uint8_t> *pData, std::string *pError,
                                    void *pContext);

bool GltfLoader_Load(const uint8_t *pData, size_t size, bool bBinary, GltfLoaderReadFile pReadFile, void *pContext,
                     tinygltf::Model *pModel, std::string *pError);
